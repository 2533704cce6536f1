#include "crypto/random.hpp"

#include "platform/file.hpp"

namespace vltx {

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  if (n > 0) platform::fill_random(out);
  return out;
}

SecretBytes random_secret(std::size_t n) {
  SecretBytes out(n);
  if (n > 0) platform::fill_random(out.span());
  return out;
}

}  // namespace vltx

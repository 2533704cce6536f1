/*
 * Returns n bytes from platform::fill_random in a plain or a secret buffer, leaving the source
 * untouched when n is zero.
 */
#include "crypto/random.hpp"

#include "platform/file.hpp"

namespace vltx::crypto {

base::Bytes random_bytes(std::size_t n) {
  base::Bytes out(n);
  if (n > 0) platform::fill_random(out);
  return out;
}

base::SecretBytes random_secret(std::size_t n) {
  base::SecretBytes out(n);
  if (n > 0) platform::fill_random(out.span());
  return out;
}

}  // namespace vltx::crypto

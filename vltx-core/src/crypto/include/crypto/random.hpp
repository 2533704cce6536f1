// Fresh random values from the operating system's source. There is no error
// value: a failing source stops the process with a fatal message.
#pragma once

#include <cstddef>

#include "base/codec.hpp"
#include "base/secret.hpp"

namespace vltx::crypto {

// n bytes; n = 0 gives an empty result without calling the source.
base::Bytes random_bytes(std::size_t n);
// The same, for values that are secrets (key shares, file keys).
base::SecretBytes random_secret(std::size_t n);

}  // namespace vltx::crypto

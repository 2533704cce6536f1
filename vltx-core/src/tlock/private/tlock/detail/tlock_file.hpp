// The tlock file: an age v1 file whose one `tlock` stanza
//   -> tlock <round> <chain hash>
// carries the IBE ciphertext of the age file key for that round. This is the
// layer under the public interface, with the random inputs passed in so that
// tests can reproduce reference files byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/codec.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::tlock::detail {

struct EncryptionRandomness {
  std::span<const std::uint8_t> file_key;  // 16 bytes
  std::span<const std::uint8_t> sigma;     // 16 bytes, the IBE's sigma
  std::span<const std::uint8_t> nonce;     // 16 bytes, the payload nonce
};

base::Result<base::Bytes> encrypt_with(std::span<const std::uint8_t> public_key, std::string_view chain_hash, std::uint64_t round,
                                       std::span<const std::uint8_t> plaintext, const EncryptionRandomness& randomness);

}  // namespace vltx::tlock::detail

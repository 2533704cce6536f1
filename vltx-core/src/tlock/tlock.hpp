// Time-lock encryption to a drand round (the published tlock scheme):
// identity-based encryption on BLS12-381 with the round's beacon signature as
// the decryption key, wrapped in a binary age v1 file with one `tlock` stanza.
//
// Compatibility: files made here decrypt with the reference implementations,
// and theirs decrypt here, given the round's signature from the drand network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/codec.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::tlock {

inline constexpr std::size_t kSignatureSize = 48;  // compressed G1 point
inline constexpr std::size_t kPublicKeySize = 96;  // compressed G2 point

// Encrypts `plaintext` to `round` of the chain with the group public key
// `public_key` and hash `chain_hash` (64 lower-case hex digits, written into
// the stanza). Returns the binary (unarmoured) age file.
Result<Bytes> encrypt(std::span<const std::uint8_t> public_key, std::string_view chain_hash, std::uint64_t round,
                      std::span<const std::uint8_t> plaintext);

// Decrypts an age file whose `tlock` stanza names `chain_hash`, with the
// round's 48-byte beacon signature. Fails on a wrong signature, a changed
// stanza, a bad header MAC, a damaged, truncated or extended payload.
Result<SecretBytes> decrypt(std::string_view chain_hash, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> age_file);

// Whether `signature` is the chain's beacon signature of `round`:
// e(signature, G2) == e(H(SHA-256(round)), public_key). False for malformed
// points, points off the curve or outside the subgroup, and infinity.
bool verify_beacon(std::span<const std::uint8_t> public_key, std::uint64_t round,
                   std::span<const std::uint8_t> signature);

}  // namespace vltx::tlock

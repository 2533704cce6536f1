// Time-lock encryption to a drand round (the published tlock scheme):
// identity-based encryption on BLS12-381 with the round's beacon signature as
// the decryption key, wrapped in a binary age v1 file with one `tlock` stanza.
//
// Compatibility: files made here decrypt with the reference implementations,
// and theirs decrypt here, given the round's signature from the drand network.
// Only the binary (unarmoured) form is read and written.
//
// Errors are one self-contained English text that names the failed step
// (callers add their own prefix). Inputs are caller-owned spans. The only
// state is constant tables built on first use (thread-safe), so any thread
// may call any function.
#pragma once

#include <array>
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
// `public_key` and hash `chain_hash` (64 hex digits, written into the stanza
// in lower case). Returns the binary (unarmoured) age file. Fails for a
// malformed chain hash and for a public key that is not a valid G2 point
// (or is the point at infinity).
base::Result<base::Bytes> encrypt(std::span<const std::uint8_t> public_key, std::string_view chain_hash, std::uint64_t round,
                                  std::span<const std::uint8_t> plaintext);

// Decrypts an age file whose one `tlock` stanza names `chain_hash` (64 hex
// digits, either case), with the round's 48-byte beacon signature. Fails on a
// wrong signature, a stanza for another chain, no or several tlock stanzas, a
// changed stanza, a bad header MAC, a damaged, truncated or extended payload.
// The signature is not checked against the chain's key here (verify_beacon
// does that); a signature of another round simply fails to decrypt.
base::Result<base::SecretBytes> decrypt(std::string_view chain_hash, std::span<const std::uint8_t> signature,
                                        std::span<const std::uint8_t> age_file);

// What an age file's one tlock stanza names: the round and the chain hash
// (its 32 bytes).
struct Target {
  std::uint64_t round = 0;
  std::array<std::uint8_t, 32> chain{};
};

// The target of an age file, read without any key. Fails where decrypt would
// fail on the file's form (not an age file, no or several tlock stanzas, a
// malformed round, chain hash or stanza body), with decrypt's texts.
base::Result<Target> read_target(std::span<const std::uint8_t> age_file);

// Whether `signature` is the chain's beacon signature of `round`:
// e(signature, G2) == e(H(SHA-256(round)), public_key). False for malformed
// points, points off the curve or outside the subgroup, and infinity.
bool verify_beacon(std::span<const std::uint8_t> public_key, std::uint64_t round,
                   std::span<const std::uint8_t> signature);

}  // namespace vltx::tlock

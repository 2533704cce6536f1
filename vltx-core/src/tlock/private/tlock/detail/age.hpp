// The age v1 file format (age-encryption.org/v1), binary form: a text header
// of recipient stanzas closed by an HMAC, then a 16-byte nonce and the payload
// in ChaCha20-Poly1305 STREAM chunks of 64 KiB.
//
//   age-encryption.org/v1
//   -> type arg...            one line per stanza, then its body in unpadded
//   <base64 body lines>       Base64, 64 characters a line, the last shorter
//   --- <base64 HMAC>
//   nonce || chunk_0 || ... || chunk_n (each chunk ciphertext || 16-byte tag)
//
// The parser accepts the canonical encoding only (the one the writer makes),
// so whatever it parses writes back to the same bytes and the MAC, computed
// over the re-written header like the reference implementation does, covers
// exactly the bytes read. The header may not exceed kAgeMaxHeaderSize; no
// allocation depends on a number read from the file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::tlock::detail {

inline constexpr std::size_t kAgeFileKeySize = 16;
inline constexpr std::size_t kAgeNonceSize = 16;
inline constexpr std::size_t kAgeChunkSize = 64 * 1024;
inline constexpr std::size_t kAgeTagSize = 16;
inline constexpr std::size_t kAgeMaxHeaderSize = 64 * 1024;

struct AgeStanza {
  std::string type;
  std::vector<std::string> args;
  base::Bytes body;
};

struct AgeHeader {
  std::vector<AgeStanza> stanzas;
  std::array<std::uint8_t, 32> mac{};
};

struct AgeFile {
  AgeHeader header;
  // The rest of the file after the header: nonce and chunks.
  std::span<const std::uint8_t> payload;
};

// Splits a binary age file into its header and payload; checks the header's
// syntax, not its MAC.
base::Result<AgeFile> parse_age_file(std::span<const std::uint8_t> file);

// The header from the version line through "---": the bytes the MAC covers.
std::string age_header_without_mac(const std::vector<AgeStanza>& stanzas);
// The whole header, MAC line included.
std::string age_header_text(const AgeHeader& header);

// HMAC-SHA-256 under HKDF-SHA-256(file key, salt empty, info "header").
std::array<std::uint8_t, 32> age_header_mac(std::span<const std::uint8_t> file_key, std::string_view without_mac);

// nonce || STREAM chunks of plaintext under HKDF-SHA-256(file key, nonce,
// "payload"); an empty plaintext is one empty final chunk.
base::Bytes age_seal_payload(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> nonce,
                             std::span<const std::uint8_t> plaintext);

// The inverse; fails on a short nonce, a damaged, reordered, truncated or
// extended chunk sequence, and an empty last chunk after full ones.
base::Result<base::SecretBytes> age_open_payload(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> payload);

}  // namespace vltx::tlock::detail

// The archive file format: a 10-byte preamble, the JSON header and, behind it,
// the sealed chunk stream (crypto/stream.hpp).
//
//   offset 0   4 bytes  magic "VLTX"
//   offset 4   2 bytes  version 1, little-endian
//   offset 6   4 bytes  header length L, little-endian, 1 to 1,048,576
//   offset 10  L bytes  the header as UTF-8 JSON, no terminator
//   10 + L     ...      the chunks, up to and including the final one
//
// Compatibility: these bytes, the JSON text that serialize_header writes and
// the header hash are frozen; archives written today must open for ever. A
// reader keeps the header bytes exactly as stored, because the hash that every
// chunk is bound to covers those bytes, not a re-serialisation.
//
// Every function here is a plain function of its arguments. Errors of
// read_file_header are general errors with one fixed text and no context;
// nothing partial is returned.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/codec.hpp"
#include "base/instant.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "crypto/kdf.hpp"  // Argon2Params, kKeyCheckSize

namespace vltx::format {

// "VLTX" read as one little-endian 32-bit value.
inline constexpr std::uint32_t kMagic = 0x58544C56;
inline constexpr std::uint16_t kFileVersion = 1;
inline constexpr std::uint16_t kHeaderFormat = 1;
inline constexpr std::size_t kPreambleSize = 10;
inline constexpr std::uint32_t kMaxHeaderLength = 1 << 20;
inline constexpr std::size_t kNoncePrefixSize = 19;
inline constexpr std::string_view kCompressionZstd = "zstd";

// The drand chain and round that the key share is time-locked to.
struct DrandRef {
  std::string chain_hash;  // 64 hexadecimal digits; written in lower case
  std::uint64_t round = 0;
  bool operator==(const DrandRef&) const = default;
};

// The header record, members in the order of the JSON text.
struct Header {
  std::uint16_t format = kHeaderFormat;
  base::Instant created;
  base::Instant unlock_at;
  DrandRef drand;
  base::Bytes tlock;                            // age ciphertext of the key share
  base::Bytes salt;                             // payload-key salt
  std::optional<crypto::Argon2Params> password;   // present when a password is a factor
  bool totp = false;                      // whether the second factor is a factor
  std::string compression{kCompressionZstd};
  base::Bytes nonce_prefix;                     // 19 bytes
  base::Bytes key_check;                        // 16 bytes
  std::optional<std::string> comment;     // public, readable while locked
  bool operator==(const Header&) const = default;
};

// A header as read from a file: the record and its JSON bytes as stored.
struct FileHeader {
  Header header;
  base::Bytes json;
};

// The JSON text of a header, byte for byte deterministic. Text that is not
// valid UTF-8 is written with U+FFFD in place of each bad sequence, so that
// every header written can be read back.
base::Bytes serialize_header(const Header& header);

// Writes magic, version, length and the JSON at the writer's position; the
// length is not checked against the reader's limit, but one that does not fit
// the 4-byte field is refused before anything is written. I/O errors
// unchanged.
base::Status write_file_header(base::Writer& out, std::span<const std::uint8_t> json);

// Reads and checks the preamble and the header; on success the reader stands
// at the payload offset (10 + the JSON length).
base::Result<FileHeader> read_file_header(base::Reader& in);

// Reads a header's JSON text by the strict record rules, without the semantic
// checks; the error is the JSON reader's text with its position.
base::Result<Header> parse_header(std::string_view json);

// The semantic checks of a parsed header (lengths, hash digits, limits).
base::Status validate_header(const Header& header);

// SHA-256 over magic, version and the stored JSON bytes: the associated data
// of every chunk of the payload.
std::array<std::uint8_t, 32> header_hash(std::span<const std::uint8_t> json);

}  // namespace vltx::format

// Byte-to-text codecs: hexadecimal, Base64 (RFC 4648 section 4, with and
// without padding) and Base32 (RFC 4648 section 6, without padding).
//
// Every decoder is strict: only the alphabet, the exact padding (where used),
// and zero bits in the unused low bits of the last character. Errors are
// Failure values whose text names the fault and its position, in Russian
// like every text of the core, except the hexadecimal codec's, whose
// English texts are fixed ("Odd number of digits", ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vltx::base {

using Bytes = std::vector<std::uint8_t>;

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Lower-case hexadecimal digits.
std::string hex_encode(std::span<const std::uint8_t> bytes);
// Accepts upper- and lower-case digits. Errors: "Odd number of digits",
// "Invalid character '{c}' at position {i}".
Result<Bytes> hex_decode(std::string_view text);
// Decodes into a buffer of exactly out.size() bytes; other lengths give
// "Invalid string length".
Status hex_decode_into(std::string_view text, std::span<std::uint8_t> out);
bool is_hex_digit(char c);

// Standard alphabet with "=" padding, in one piece.
std::string base64_encode(std::span<const std::uint8_t> bytes);
Result<Bytes> base64_decode(std::string_view text);

// Standard alphabet without padding (the age format's flavour).
std::string base64_raw_encode(std::span<const std::uint8_t> bytes);
Result<Bytes> base64_raw_decode(std::string_view text);

// Upper-case A-Z and 2-7 without padding.
std::string base32_encode(std::span<const std::uint8_t> bytes);
// Only A-Z and 2-7, length mod 8 in {0, 2, 4, 5, 7}, zero trailing bits.
Result<Bytes> base32_decode(std::string_view text);

}  // namespace vltx::base

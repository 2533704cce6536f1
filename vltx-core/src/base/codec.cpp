/*
 * Converts bytes to and from hexadecimal, Base64 (padded and raw) and Base32 text. Encoders shift
 * bytes into a bit accumulator and emit one alphabet character per 6 or 5 bits; decoders run the
 * same accumulator in reverse. Decoders refuse any character outside the alphabet, giving its
 * position, and refuse a last character whose leftover bits are not zero, so each byte string has
 * exactly one accepted text. Both hex decoders share hex_decode_to after checking the length
 * themselves.
 */
#include "base/codec.hpp"

#include <array>

#include "base/secret.hpp"

namespace vltx::base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Accepts both letter cases, while hex_encode writes only lowercase.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '=' gives -1 here, so padding reaching the body decoder is refused as a foreign character.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A character of a text being decoded, for messages: itself in quotes when
// printable, else its byte ("byte 0x0a" in the hexadecimal codec's texts,
// "байт 0x0a" in the others').
std::string describe_char(char c, std::string_view byte_word = "байт") {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  static constexpr char hex[] = "0123456789abcdef";
  return std::string(byte_word) + " 0x" + hex[u >> 4] + hex[u & 15];
}

// Each 3 bytes become 4 characters. A 2-byte tail such as 0x4d 0x61 makes v = 0x4d6100, indexes
// 19, 22 and 4, giving "TWE", plus "=" when padded. A 1-byte tail gives 2 characters plus "==".
std::string base64_encode_impl(std::span<const std::uint8_t> in, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  std::size_t rest = in.size() - i;
  if (rest == 1) {
    std::uint32_t v = in[i] << 16;
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// Decodes the unpadded body of a Base64 text; `offset` is where it starts in
// the caller's text (for messages).
Result<Bytes> base64_decode_body(std::string_view body) {
  // One leftover character holds only 6 bits, not a byte. A remainder of 2 or 3 characters yields
  // 1 or 2 bytes.
  if (body.size() % 4 == 1) {
    return Failure("неверная длина Base64: в последней группе один символ (позиция " +
                   std::to_string(body.size() - 1) + ")");
  }
  Bytes out;
  out.reserve(body.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    int v = base64_value(body[i]);
    if (v < 0) {
      return Failure("недопустимый символ Base64 " + describe_char(body[i]) + " в позиции " + std::to_string(i));
    }
    // Trace of "TWE": after W, acc = 1238 with 12 bits, so 0x4d is pushed and 6 is kept. After E,
    // acc = 388 with 10 bits, so 0x61 is pushed and 0 is kept.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // "TWF" decodes the same bytes but leaves acc = 1, so it is refused.
  if (acc != 0) {
    return Failure("неверный Base64: в последнем символе ненулевые лишние биты (позиция " +
                   std::to_string(body.size() - 1) + ")");
  }
  return out;
}

}  // namespace

bool is_hex_digit(char c) { return hex_value(c) >= 0; }

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
  }
  return out;
}

namespace {
// The caller must ensure an even length and room for text.size()/2 bytes. On failure, out may
// already hold the leading bytes.
Status hex_decode_to(std::string_view text, std::uint8_t* out) {
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    if (hi < 0) return Failure("Invalid character " + describe_char(text[i], "byte") + " at position " + std::to_string(i));
    int lo = hex_value(text[i + 1]);
    if (lo < 0) {
      return Failure("Invalid character " + describe_char(text[i + 1], "byte") + " at position " + std::to_string(i + 1));
    }
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return {};
}
}  // namespace

Result<Bytes> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return Failure("Odd number of digits");
  Bytes out(text.size() / 2);
  VLTX_TRY(hex_decode_to(text, out.data()));
  return out;
}

// The size must match exactly: a 32-byte span needs 64 digits.
Status hex_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() % 2 != 0) return Failure("Odd number of digits");
  if (text.size() / 2 != out.size()) return Failure("Invalid string length");
  return hex_decode_to(text, out.data());
}

std::string base64_encode(std::span<const std::uint8_t> bytes) { return base64_encode_impl(bytes, true); }

std::string base64_raw_encode(std::span<const std::uint8_t> bytes) {
  return base64_encode_impl(bytes, false);
}

Result<Bytes> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Failure("неверная длина Base64 " + std::to_string(text.size()) +
                   ": текст с дополнением «=» должен быть кратен 4 символам");
  }
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string_view body = text.substr(0, text.size() - pad);
  // Padding must fill the last group exactly: 2 characters + "==", 3 + "=".
  // Any other "=" is refused by the body decoder as a foreign character.
  if (pad > 0 && 4 - body.size() % 4 != pad) {
    return Failure("неверное дополнение Base64 в позиции " + std::to_string(body.size()));
  }
  return base64_decode_body(body);
}

// Any length except 1 mod 4 is accepted, and '=' is refused.
Result<Bytes> base64_raw_decode(std::string_view text) { return base64_decode_body(text); }

// Unpadded. The byte 0xff emits index 31 ('7'), then the 3 leftover bits 111 shifted to 11100 give
// index 28 ('4'), so the output is "74".
std::string base32_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kBase32Alphabet[(acc >> bits) & 31];
    }
    acc &= (1u << bits) - 1;
  }
  if (bits > 0) out += kBase32Alphabet[(acc << (5 - bits)) & 31];
  return out;
}

Result<Bytes> base32_decode(std::string_view text) {
  // Unpadded encodings of whole bytes have lengths of 0, 2, 4, 5 or 7 mod 8, so the other
  // remainders cannot occur.
  switch (text.size() % 8) {
    case 1: case 3: case 6:
      return Failure("неверная длина Base32 " + std::to_string(text.size()));
    default:
      break;
  }
  Bytes out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only uppercase letters and the digits 2 to 7 are accepted.
    int v = (c >= 'A' && c <= 'Z') ? c - 'A' : (c >= '2' && c <= '7') ? c - '2' + 26 : -1;
    if (v < 0) {
      // The text may be a secret: what was decoded of it goes with the error.
      wipe(out.data(), out.capacity());
      return Failure("недопустимый символ Base32 " + describe_char(c) + " в позиции " + std::to_string(i));
    }
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // "75" pushes 0xff and leaves acc = 1, so it is refused, where "74" is accepted.
  if (acc != 0) {
    wipe(out.data(), out.capacity());
    return Failure("неверный Base32: в последнем символе ненулевые лишние биты");
  }
  return out;
}

}  // namespace vltx::base

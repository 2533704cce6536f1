#include "totp/totp.hpp"

#include <algorithm>

#include "crypto/digest.hpp"
#include "crypto/random.hpp"

namespace vltx {
namespace {

constexpr std::uint64_t kStep = 30;

// Decodes the UTF-8 sequence at s[i]: its code point and length, or length 1
// and no code point for a byte that starts no valid sequence.
struct CodePoint {
  std::uint32_t cp;
  std::size_t len;
  bool valid;
};
CodePoint decode_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1, true};
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return {0, 1, false};
  }
  if (s.size() - i < n) return {0, 1, false};
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {0, 1, false};
    cp = cp << 6 | (b(k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {0, 1, false};
  }
  return {cp, n, true};
}

// The Unicode White_Space characters.
bool is_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty()) {
    CodePoint c = decode_at(s, 0);
    if (!c.valid || !is_space(c.cp)) break;
    s.remove_prefix(c.len);
  }
  // Walk back to the start of the last sequence: continuation bytes are 10xxxxxx.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    CodePoint c = decode_at(s, start);
    if (!c.valid || start + c.len != s.size() || !is_space(c.cp)) break;
    s.remove_suffix(c.len);
  }
  return s;
}

std::string six_digits(std::uint32_t v) {
  std::string s = std::to_string(v);
  return std::string(6 - std::min<std::size_t>(6, s.size()), '0') + s;
}

}  // namespace

Bytes new_totp_secret() { return random_bytes(kTotpSecretSize); }

std::string format_totp_secret(std::span<const std::uint8_t> secret) {
  std::string b32 = base32_encode(secret);
  std::string out;
  out.reserve(b32.size() + b32.size() / 4);
  for (std::size_t i = 0; i < b32.size(); i += 4) {
    if (i > 0) out += ' ';
    out += std::string_view(b32).substr(i, 4);
  }
  return out;
}

Result<Bytes> parse_totp_secret(std::string_view text) {
  std::string norm;
  norm.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    CodePoint c = decode_at(text, i);
    if (c.valid && (is_space(c.cp) || c.cp == '-')) {
      // dropped
    } else if (c.valid && c.cp >= 'a' && c.cp <= 'z') {
      norm += static_cast<char>(c.cp - 'a' + 'A');
    } else {
      norm.append(text.substr(i, c.len));
    }
    i += c.len;
  }
  while (!norm.empty() && norm.back() == '=') norm.pop_back();
  auto bytes = base32_decode(norm);
  if (!bytes.ok()) return Failure("секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)");
  if (bytes->size() < kTotpMinSecretSize) return Failure("секрет 2FA слишком короткий");
  return bytes;
}

std::string otpauth_uri(std::span<const std::uint8_t> secret, std::string_view label) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char ch : label) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_';
    if (keep) {
      escaped += ch;
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return "otpauth://totp/Veltrix:" + escaped + "?secret=" + base32_encode(secret) +
         "&issuer=Veltrix&algorithm=SHA1&digits=6&period=30";
}

std::uint32_t totp_value(std::span<const std::uint8_t> secret, std::uint64_t unix_seconds) {
  std::uint64_t counter = unix_seconds / kStep;
  std::uint8_t msg[8];
  for (int i = 0; i < 8; ++i) msg[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  Sha1Digest mac = hmac_sha1(secret, msg);
  // RFC 4226 section 5.3, dynamic truncation.
  std::size_t offset = mac[19] & 0x0F;
  std::uint32_t v = (std::uint32_t{mac[offset]} & 0x7F) << 24 | std::uint32_t{mac[offset + 1]} << 16 |
                    std::uint32_t{mac[offset + 2]} << 8 | std::uint32_t{mac[offset + 3]};
  return v % 1'000'000;
}

bool totp_code(std::span<const std::uint8_t> secret, std::string_view code, const Clock& clock) {
  std::string typed;
  for (char c : trim_space(code)) {
    if (c != ' ') typed += c;
  }
  if (typed.size() != 6) return false;
  Instant now = clock();
  std::uint64_t t = now.seconds < 0 ? 0 : static_cast<std::uint64_t>(now.seconds);
  for (std::uint64_t at : {t < kStep ? 0 : t - kStep, t, t + kStep}) {
    if (typed == six_digits(totp_value(secret, at))) return true;
  }
  return false;
}

bool totp_code(std::span<const std::uint8_t> secret, std::string_view code) {
  return totp_code(secret, code, Clock(system_now));
}

}  // namespace vltx

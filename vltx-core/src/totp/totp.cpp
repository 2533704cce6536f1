#include "totp/totp.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "crypto/digest.hpp"
#include "crypto/random.hpp"

using vltx::base::SecretBytes;

namespace vltx::totp {
namespace {

constexpr std::uint64_t kStep = 30;

std::string six_digits(std::uint32_t v) {
  std::string s = std::to_string(v);
  return std::string(6 - std::min<std::size_t>(6, s.size()), '0') + s;
}

}  // namespace

SecretBytes new_totp_secret() { return crypto::random_secret(kTotpSecretSize); }

std::string format_totp_secret(std::span<const std::uint8_t> secret) {
  std::string b32 = base::base32_encode(secret);
  std::string out;
  out.reserve(b32.size() + b32.size() / 4);
  for (std::size_t i = 0; i < b32.size(); i += 4) {
    if (i > 0) out += ' ';
    out += std::string_view(b32).substr(i, 4);
  }
  return out;
}

base::Result<SecretBytes> parse_totp_secret(std::string_view text) {
  // Both working copies hold the secret: wiped on every way out.
  struct Wiped {
    std::string norm;
    base::Bytes bytes;
    ~Wiped() {
      base::wipe(norm.data(), norm.capacity());
      base::wipe(bytes.data(), bytes.capacity());
    }
  } work;
  std::string& norm = work.norm;
  norm.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Char c = base::decode_utf8(text, i);
    if (c.valid && (base::is_unicode_white_space(c.value) || c.value == '-')) {
      // dropped
    } else if (c.valid && c.value >= 'a' && c.value <= 'z') {
      norm += static_cast<char>(c.value - 'a' + 'A');
    } else {
      norm.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  while (!norm.empty() && norm.back() == '=') norm.pop_back();
  auto bytes = base::base32_decode(norm);
  if (!bytes.ok()) return base::Failure("секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)");
  work.bytes = std::move(bytes).value();
  if (work.bytes.size() < kTotpMinSecretSize) return base::Failure("секрет 2FA слишком короткий");
  return SecretBytes::copy_of(work.bytes);
}

base::Result<SecretBytes> read_totp_secret(std::string_view text) {
  auto whole = parse_totp_secret(text);
  if (whole.ok()) return whole;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (auto found = parse_totp_secret(colon == std::string_view::npos ? line : line.substr(colon + 1)); found.ok()) {
      return found;
    }
    if (const std::size_t at = line.find("secret="); at != std::string_view::npos) {
      const std::string_view value = line.substr(at + 7);
      if (auto found = parse_totp_secret(value.substr(0, value.find('&'))); found.ok()) return found;
    }
  }
  return whole;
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
  return "otpauth://totp/Veltrix:" + escaped + "?secret=" + base::base32_encode(secret) +
         "&issuer=Veltrix&algorithm=SHA1&digits=6&period=30";
}

std::uint32_t totp_value(std::span<const std::uint8_t> secret, std::uint64_t unix_seconds) {
  std::uint64_t counter = unix_seconds / kStep;
  std::uint8_t msg[8];
  for (int i = 0; i < 8; ++i) msg[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  crypto::Sha1Digest mac = crypto::hmac_sha1(secret, msg);
  // RFC 4226 section 5.3, dynamic truncation.
  std::size_t offset = mac[19] & 0x0F;
  std::uint32_t v = (std::uint32_t{mac[offset]} & 0x7F) << 24 | std::uint32_t{mac[offset + 1]} << 16 |
                    std::uint32_t{mac[offset + 2]} << 8 | std::uint32_t{mac[offset + 3]};
  return v % 1'000'000;
}

bool totp_code(std::span<const std::uint8_t> secret, std::string_view code, const base::Clock& clock) {
  std::string typed;
  for (char c : base::trim_unicode_white_space(code)) {
    if (c != ' ') typed += c;
  }
  if (typed.size() != 6) return false;  // the length is no secret
  base::Instant now = clock();
  std::uint64_t t = now.seconds < 0 ? 0 : static_cast<std::uint64_t>(now.seconds);
  // Every step is made and compared, with no early way out.
  bool matched = false;
  for (std::uint64_t at : {t < kStep ? 0 : t - kStep, t, t + kStep}) {
    std::string expected = six_digits(totp_value(secret, at));
    matched |= base::equal_ct(base::as_bytes(typed), base::as_bytes(expected));
    base::wipe(expected.data(), expected.size());
  }
  return matched;
}

bool totp_code(std::span<const std::uint8_t> secret, std::string_view code) {
  return totp_code(secret, code, base::Clock(base::system_now));
}

}  // namespace vltx::totp

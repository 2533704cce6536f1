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

namespace {

// The lines of a text, each without its line end.
template <class Visit>
std::optional<base::Result<SecretBytes>> first_line(std::string_view text, Visit visit) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto found = visit(text.substr(start, end - start))) return found;
    start = end + 1;
  }
  return std::nullopt;
}

// A found secret, or none.
std::optional<base::Result<SecretBytes>> secret_in(std::string_view value) {
  auto found = parse_totp_secret(value);
  if (!found.ok()) return std::nullopt;
  return found;
}

// Where the value of a labelled line begins: after its first colon (ASCII
// or the full-width one of Chinese and Japanese texts); npos without one.
std::size_t label_end(std::string_view line) {
  static constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
  const std::size_t ascii = line.find(':');
  const std::size_t wide = line.find(kFullWidthColon);
  if (wide != std::string_view::npos && (ascii == std::string_view::npos || wide < ascii)) {
    return wide + kFullWidthColon.size();
  }
  return ascii == std::string_view::npos ? ascii : ascii + 1;
}

// The value of the parameter `secret` of an otpauth:// link in the line.
std::optional<std::string_view> link_secret(std::string_view line) {
  const std::size_t link = line.find("otpauth://");
  if (link == std::string_view::npos) return std::nullopt;
  const std::size_t query = line.find('?', link);
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(query + 1);
  rest = rest.substr(0, rest.find_first_of(" \t\r"));
  while (!rest.empty()) {
    const std::string_view parameter = rest.substr(0, rest.find('&'));
    if (parameter.starts_with("secret=")) return parameter.substr(7);
    if (parameter.size() == rest.size()) break;
    rest.remove_prefix(parameter.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

base::Result<SecretBytes> read_totp_secret(std::string_view text) {
  auto whole = parse_totp_secret(text);
  if (whole.ok()) return whole;
  // The saved file's "Secret:" line, and any value on a labelled line (the
  // archive's path on its own line never reads as Base32: it holds "/").
  if (auto found = first_line(text, [](std::string_view line) -> std::optional<base::Result<SecretBytes>> {
        const std::size_t at = label_end(line);
        return at == std::string_view::npos ? std::nullopt : secret_in(line.substr(at));
      })) {
    return std::move(*found);
  }
  // The parameter "secret" of an otpauth:// link.
  if (auto found = first_line(text, [](std::string_view line) -> std::optional<base::Result<SecretBytes>> {
        const auto value = link_secret(line);
        return value ? secret_in(*value) : std::nullopt;
      })) {
    return std::move(*found);
  }
  // Free text last: a line that is the secret alone, or a "secret=" anywhere
  // (an archive's name may hold one, so it never comes before the above).
  if (auto found = first_line(text, [](std::string_view line) -> std::optional<base::Result<SecretBytes>> {
        if (label_end(line) == std::string_view::npos) {
          if (auto alone = secret_in(line)) return alone;
        }
        const std::size_t at = line.find("secret=");
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view value = line.substr(at + 7);
        return secret_in(value.substr(0, value.find('&')));
      })) {
    return std::move(*found);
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

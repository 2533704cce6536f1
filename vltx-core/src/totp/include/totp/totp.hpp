// The second factor: a secret kept in an authenticator application, shown as
// Base32 text, an otpauth link and its QR code, read back from what the user
// types, and checked against the 6-digit codes of RFC 6238 (HMAC-SHA1,
// 30-second steps).
//
// All functions are pure functions of their arguments (and of the clock for
// totp_code, of the random source for new_totp_secret). The secret's bytes are
// what the key derivation mixes in; the link format is what authenticators
// import, so its text is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.hpp"
#include "base/instant.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::totp {

inline constexpr std::size_t kTotpSecretSize = 20;
inline constexpr std::size_t kTotpMinSecretSize = 10;

// A QR code's modules, row by row from the top, each row from the left; true
// is dark. No quiet zone.
struct QrMatrix {
  std::size_t width = 0;
  std::vector<bool> modules;
  bool dark(std::size_t x, std::size_t y) const { return modules[y * width + x]; }
};

// 20 fresh random bytes.
base::SecretBytes new_totp_secret();

// Base32 (A-Z, 2-7, no padding) in groups of 4 joined by blanks.
std::string format_totp_secret(std::span<const std::uint8_t> secret);

// Reads a typed or pasted secret: white space and "-" are dropped, letters
// upper-cased, trailing "=" removed. Errors:
// "секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)",
// "секрет 2FA слишком короткий" (below 10 bytes). The working copies of the
// text and the bytes are wiped.
base::Result<base::SecretBytes> parse_totp_secret(std::string_view text);

// The one reader of a secret that the user hands over, typed, pasted or as
// the whole text of a file: the secret itself, the file the window saves
// ("Секрет: JBSW Y3DP …" on a labelled line, in any language) or an otpauth
// link. Tried in order, each over all the lines before the next: the whole
// text; the value of a labelled line, after its first ":" (or the full-width
// "："), which finds the saved file's secret line; the parameter "secret" of
// an otpauth:// link; then free text: a line without a label as a whole, and
// the value after "secret=" anywhere up to "&" (an archive's name may hold
// one, so it never comes before the others). The first that reads as a
// secret wins; when none does, the error is parse_totp_secret's for the
// whole text.
base::Result<base::SecretBytes> read_totp_secret(std::string_view text);

// "otpauth://totp/Veltrix:{label}?secret={base32}&issuer=Veltrix&algorithm=SHA1&digits=6&period=30",
// the label percent-escaped byte by byte except ASCII letters, digits, "-", "." and "_".
std::string otpauth_uri(std::span<const std::uint8_t> secret, std::string_view label);

// The QR code of the text's bytes at error-correction level M, in the
// smallest version that holds them (segments chosen for the shortest bit
// stream, mask by the lowest penalty); none when version 40 cannot hold them.
std::optional<QrMatrix> otpauth_qr(std::string_view text);

// Whether `code` (blanks ignored) is the secret's code of the previous, the
// current or the next 30-second step of the clock. A clock before 1970 counts
// as 1970. All three codes are made and compared in constant time, so the
// time taken tells nothing about which digits or which step matched.
bool totp_code(std::span<const std::uint8_t> secret, std::string_view code);
bool totp_code(std::span<const std::uint8_t> secret, std::string_view code, const base::Clock& clock);

// The secret's code (0 to 999,999) for `unix_seconds`.
std::uint32_t totp_value(std::span<const std::uint8_t> secret, std::uint64_t unix_seconds);

namespace detail {
// The segmentation otpauth_qr uses for a version: one mode letter per byte of
// the text ('N' numeric, 'A' alphanumeric, 'B' byte), a '|' where a new
// segment starts, and the total bits of the resulting stream.
struct QrPlan {
  std::string modes;
  long bits = 0;
};
QrPlan plan_qr_segments(std::string_view text, int version);
}  // namespace detail

}  // namespace vltx::totp

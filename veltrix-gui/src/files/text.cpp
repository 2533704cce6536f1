#include "files/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

#include "base/result.hpp"
#include "base/utf8.hpp"

namespace veltrix::files {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

using CaseMapFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// The root locale's case mapping, made once; ICU's mapping functions only
// read it, so threads may share it.
const UCaseMap* root_case_map() {
  static UCaseMap* map = [] {
    UErrorCode err = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &err);
    if (U_FAILURE(err)) vltx::base::internal_error("ICU case mapping unavailable");
    return m;
  }();
  return map;
}

// One ICU case mapping straight on UTF-8. Invalid stretches become U+FFFD
// first. The result may be longer than the input ("ß" upper-cases to "SS"),
// so a short buffer is retried once at the size ICU asks for.
std::string map_case(std::string_view text, CaseMapFn map) {
  std::string src = vltx::base::is_valid_utf8(text) ? std::string(text) : vltx::base::to_utf8_lossy(text);
  std::string dst(src.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = map(root_case_map(), dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                    static_cast<int32_t>(src.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      dst.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err)) return src;  // cannot happen for valid UTF-8
    dst.resize(static_cast<std::size_t>(n));
    return dst;
  }
  return src;
}

}  // namespace

std::string lower_text(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  return map_case(text, &ucasemap_utf8ToLower);
}

void append_lower_text(std::string& out, std::string_view text) {
  if (!is_ascii(text)) {
    out += lower_text(text);
    return;
  }
  for (char c : text) out.push_back(ascii_lower(c));
}

std::string upper_text(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
  }
  return map_case(text, &ucasemap_utf8ToUpper);
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  // string_view compares as unsigned char, so UTF-8 byte order is code point order.
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::weak_ordering compare_names(std::string_view a, std::string_view b) {
  // Listings are mostly ASCII names: fold those in place without allocating,
  // which keeps sorting a large folder fast.
  if (is_ascii(a) && is_ascii(b)) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      auto x = static_cast<unsigned char>(ascii_lower(a[i]));
      auto y = static_cast<unsigned char>(ascii_lower(b[i]));
      if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return a.size() <=> b.size();
  }
  return compare_bytes(lower_text(a), lower_text(b));
}

std::string group_digits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 * 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::size_t remaining = digits.size() - i;
    if (i > 0 && remaining % 3 == 0) out += "\u202F";
    out.push_back(digits[i]);
  }
  return out;
}

bool contains_lowered(std::string_view haystack, std::string_view lower_needle) {
  if (lower_needle.empty()) return true;
  return lower_text(haystack).find(lower_needle) != std::string::npos;
}

}  // namespace veltrix::files

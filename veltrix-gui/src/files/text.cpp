#include "files/text.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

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

std::u16string to_utf16(std::string_view valid_utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < valid_utf8.size()) {
    vltx::Utf8Char ch = vltx::decode_utf8(valid_utf8, i);
    char32_t cp = ch.valid ? ch.value : U'\uFFFD';
    i += ch.length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string from_utf16(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = U'\uFFFD';
    }
    vltx::append_utf8(out, cp);
  }
  return out;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// One ICU case mapping with the root locale. The result may be longer than
// the input ("ß" upper-cases to "SS"), so a short buffer is retried once at
// the size ICU asks for.
std::string map_case(std::string_view text, CaseMap map) {
  std::u16string src = to_utf16(text);
  std::u16string dst(src.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = map(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                    reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      dst.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return vltx::to_utf8_lossy(text);  // cannot happen for valid UTF-16
    dst.resize(static_cast<std::size_t>(n));
    return from_utf16(dst);
  }
  return vltx::to_utf8_lossy(text);
}

}  // namespace

std::string lower_text(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  return map_case(text, &u_strToLower);
}

std::string upper_text(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
  }
  return map_case(text, &u_strToUpper);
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

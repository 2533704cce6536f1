// Path keys and text comparison without case.
#include <locale.h>
#include <wctype.h>

#include "base/utf8.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

// Decodes one UTF-8 sequence at `s[i]`; an invalid one gives U+FFFD and
// consumes a single byte.
char32_t decode_one(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) {
    ++i;
    return b;
  }
  if (b >= 0xC2 && b <= 0xDF && cont(1)) {
    char32_t c = (static_cast<char32_t>(b & 0x1F) << 6) | at(1);
    i += 2;
    return c;
  }
  if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
    char32_t c = (static_cast<char32_t>(b & 0x0F) << 12) | (at(1) << 6) | at(2);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t c = (static_cast<char32_t>(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  ++i;
  return 0xFFFD;
}

// The case mapping of the C.UTF-8 locale covers all of Unicode whatever the
// process's own locale is.
locale_t utf8_locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  locale_t loc = utf8_locale();
  for (size_t i = 0; i < text.size();) {
    char32_t c = decode_one(text, i);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    } else if (loc != static_cast<locale_t>(nullptr)) {
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
    }
    vltx::append_utf8(out, c);
  }
  return out;
}

std::string utf8_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) vltx::append_utf8(out, decode_one(text, i));
  return out;
}

bool names_equal(std::string_view a, std::string_view b) { return a == b || lower_text(a) == lower_text(b); }

std::string normalize_path_key(const fs::path& path) {
  std::string s = path.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  if (s.size() > 3 && s.starts_with("\\\\?\\")) s.erase(0, 4);
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return lower_text(s);
}

bool paths_equal(const fs::path& a, const fs::path& b) { return normalize_path_key(a) == normalize_path_key(b); }

}  // namespace setup::win

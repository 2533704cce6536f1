#include "base/utf8.hpp"

namespace vltx::base {

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  // byte(k) does no bounds check, so the caller must pass i below s.size(); the loop below checks
  // i + k.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return {c, 1, true};
  std::size_t n;
  char32_t cp;
  // The allowed range of the second byte narrows for some leads (Unicode
  // table 3-7): it rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Leads 0x80–0xC1 and 0xF5–0xFF start no valid sequence and are refused one byte at a time.
    return {0, 1, false};
  }
  for (std::size_t k = 1; k < n; ++k) {
    // A sequence cut short reports the k bytes seen so far, so E2 82 at the end has length 2.
    if (i + k >= s.size()) return {0, k, false};
    const unsigned char b = byte(k);
    // A second byte outside the narrowed range gives length 1, so E0 80 AF is refused at its lead
    // alone.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, k, false};
    // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = cp << 6 | (b & 0x3F);
  }
  return {cp, n, true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8(s, i);
    if (c.valid) {
      out.append(s.substr(i, c.length));
    } else {
      // One U+FFFD replaces each maximal subpart.
      out += "\xEF\xBF\xBD";
    }
    i += c.length;
  }
  return out;
}

namespace {

// Characters that visible_text writes out although they are valid.
bool is_hidden_character(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return true;  // C0, DEL, C1
  // Everything below U+061C that the line above did not match is shown as is.
  if (cp < 0x061C) return false;  // most text stops here
  return cp == 0x061C || cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) || cp == 0x2060 ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

constexpr char kHex[] = "0123456789ABCDEF";

void append_hex_byte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

}  // namespace

bool is_visible_as_is(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Printable ASCII takes this fast path, but a backslash does not, because visible_text doubles
    // it.
    if (b >= 0x20 && b < 0x7F && b != '\\') {  // plain ASCII
      ++i;
      continue;
    }
    if (b == '\\') return false;
    const Utf8Char c = decode_utf8(bytes, i);
    if (!c.valid || is_hidden_character(c.value)) return false;
    i += c.length;
  }
  return true;
}

namespace {

std::string written_out(std::string_view bytes, bool backslash) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, i);
    if (backslash && c.valid && c.value == '\\') {
      out += "\\\\";
    } else if (!c.valid) {
      // Each byte of the ill-formed run is written as \xHH, so E2 80 becomes \xE2\x80.
      for (std::size_t k = 0; k < c.length; ++k) append_hex_byte(out, static_cast<unsigned char>(bytes[i + k]));
    } else if (c.value < 0x80 && is_hidden_character(c.value)) {
      append_hex_byte(out, static_cast<unsigned char>(c.value));
    } else if (is_hidden_character(c.value)) {
      out += "\\u";
      // For example, 0x202E gives the digits 2, 0, 2 and E at shifts 12, 8, 4 and 0.
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c.value >> shift) & 0xF];
    } else {
      out.append(bytes, i, c.length);
    }
    i += c.length;
  }
  return out;
}

}  // namespace

std::string visible_text(std::string_view bytes) { return written_out(bytes, true); }

std::string visible_message(std::string_view text) { return written_out(text, false); }

// Each branch writes one more byte, so U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_white_space(char32_t cp) {
  // This is the Unicode White_Space set, which does not include U+200B or U+FEFF.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  while (!s.empty()) {
    Utf8Char c = decode_utf8(s, 0);
    // Ill-formed bytes stop the trimming, and nothing past them is removed.
    if (!c.valid || !is_unicode_white_space(c.value)) break;
    s.remove_prefix(c.length);
  }
  while (!s.empty()) {
    // Step back to the start of the last sequence (continuation bytes are 10xxxxxx).
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The step back is capped at three continuation bytes, the most a sequence can hold.
    Utf8Char c = decode_utf8(s, start);
    // The sequence must end exactly at the end. In "x\xA0" the lone A0 steps back to `x`, which
    // ends one byte early, so trimming stops.
    if (!c.valid || start + c.length != s.size() || !is_unicode_white_space(c.value)) break;
    s.remove_suffix(c.length);
  }
  return s;
}

}  // namespace vltx::base

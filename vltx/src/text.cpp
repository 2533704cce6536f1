#include "text.hpp"

#include "base/utf8.hpp"

namespace vltx::console {

// The console shares the core's UTF-8 rules, so a name the core shows with
// U+FFFD looks the same in the program's own messages.

bool is_valid_utf8(std::string_view bytes) { return vltx::is_valid_utf8(bytes); }

std::string lossy_utf8(std::string_view bytes) { return to_utf8_lossy(bytes); }

std::string terminal_text(std::string_view bytes) {
  const std::string text = to_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (c.value < 0x20 || c.value == 0x7F) {
      out += "\\x";
      out += kHex[c.value >> 4];
      out += kHex[c.value & 0xF];
    } else if (c.value >= 0x80 && c.value <= 0x9F) {
      out += "\\u00";
      out += kHex[c.value >> 4];
      out += kHex[c.value & 0xF];
    } else {
      out.append(text, i, c.length);
    }
    i += c.length;
  }
  return out;
}

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string_view trim_unicode_space(std::string_view text) { return trim_unicode_white_space(text); }

std::size_t text_columns(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += decode_utf8(text, i).length;
    ++n;
  }
  return n;
}

}  // namespace vltx::console

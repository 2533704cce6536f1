#include "text.hpp"

#include "base/utf8.hpp"

namespace vltx::console {

// The console shares the core's UTF-8 rules, so a name the core shows with
// U+FFFD looks the same in the program's own messages.

bool is_valid_utf8(std::string_view bytes) { return vltx::is_valid_utf8(bytes); }

std::string lossy_utf8(std::string_view bytes) { return to_utf8_lossy(bytes); }

std::string terminal_text(std::string_view bytes) { return visible_text(bytes); }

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

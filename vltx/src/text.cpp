/*
 * Shows paths through visible_text and counts terminal columns as one per decoded UTF-8 sequence,
 * an invalid byte counting as one.
 */
#include "text.hpp"

#include "base/utf8.hpp"

namespace vltx::console {

std::string display_path(const std::filesystem::path& path) { return base::visible_text(path.native()); }

std::size_t text_columns(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += base::decode_utf8(text, i).length;
    ++n;
  }
  return n;
}

}  // namespace vltx::console

// Text helpers of the console program that the core's UTF-8 room
// (base/utf8.hpp) does not hold: a path as the program shows it, and the
// columns a text takes in a terminal.
//
// Command-line words and file names arrive as bytes; only the values the
// program treats as text must be valid UTF-8. Everything shown to the user
// goes through `visible_text` so that no invalid byte, control character or
// hidden bidi or zero-width character reaches a terminal as it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vltx::console {

// A path as text for messages and result lines, written out as visible_text
// does.
std::string display_path(const std::filesystem::path& path);

// Columns that `text` takes in a terminal, counted as one per code point
// (enough for the Cyrillic and Latin texts of the program).
std::size_t text_columns(std::string_view text);

}  // namespace vltx::console

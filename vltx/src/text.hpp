// Text helpers of the console program: UTF-8 checks, showing bytes that are
// not valid text, trimming Unicode white space and measuring columns.
//
// Command-line words and file names arrive as bytes; only the values the
// program treats as text must be valid UTF-8. Everything shown to the user
// goes through `lossy_utf8` so that no invalid byte reaches a terminal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vltx::console {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement
// for each maximal ill-formed subpart (the Unicode recommended practice).
std::string lossy_utf8(std::string_view bytes);

// Text that came from outside (entry names, an archive's comment, a relay's
// answer) as it may reach a terminal: lossy UTF-8 with every control
// character written out, "\x1B" for C0 and DEL, "\u009B" for C1, so that no
// escape sequence acts and no line break fakes a line of the program's own.
std::string terminal_text(std::string_view bytes);

// A path as text for messages and result lines.
std::string display_path(const std::filesystem::path& path);

// `text` without leading and trailing characters of the Unicode White_Space
// property. Ill-formed bytes are not white space and stop the trimming.
std::string_view trim_unicode_space(std::string_view text);

// Columns that `text` takes in a terminal, counted as one per code point
// (enough for the Cyrillic and Latin texts of the program).
std::size_t text_columns(std::string_view text);

}  // namespace vltx::console

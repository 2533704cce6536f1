// Line breaking for wrapped text. The toolkit wraps only at spaces and, when
// a word does not fit, inside it; Chinese and Japanese have no spaces and may
// break between any two characters, except before closing punctuation and
// small kana and after opening brackets. Words of other scripts (Latin names
// inside Chinese text included) and Korean, which spaces its words, break at
// spaces only; a word wider than the line is cut where it overflows, as the
// toolkit does.
//
// Pure functions over UTF-8; the width of each character comes from the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::runtime {

// Chinese and Japanese characters between which a line may break (Han,
// kana, CJK punctuation and full-width forms; not Hangul).
bool breaks_between_characters(char32_t cp);
// Characters that never begin a line (closing punctuation, small kana,
// prolonged sound mark) and that never end one (opening brackets).
bool never_starts_line(char32_t cp);
bool never_ends_line(char32_t cp);

// The lines of `text` no wider than `width`, measured with `advance` of each
// character. A line feed always breaks; the spaces at a break are dropped.
// Each line is a view into `text`.
std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(char32_t)>& advance);

// The lines joined with line feeds.
std::string join_lines(const std::vector<std::string_view>& lines);

}  // namespace veltrix::runtime

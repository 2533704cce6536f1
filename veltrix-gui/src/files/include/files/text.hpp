// Text helpers of the file manager: full Unicode lower-casing, the name order
// of the listing, and numbers with grouped digits.
//
// Text arguments are UTF-8; invalid stretches count as U+FFFD, so a file name
// taken straight from the disk can be passed as it is.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrix::files {

// Full Unicode lower-casing of the whole text (language-neutral rules, the
// final sigma and expansions such as U+0130 included).
std::string lower_text(std::string_view text);
// The same appended to `out` (ASCII text without a temporary).
void append_lower_text(std::string& out, std::string_view text);

// Full Unicode upper-casing of the whole text ("ß" becomes "SS").
std::string upper_text(std::string_view text);

// The order of two names: both lower-cased, then compared byte by byte as
// UTF-8, a prefix before the longer text. That is code point order, with no
// locale collation: "alpha" < "Zeta", "я" < "ё", "file10" < "file9", and
// names that differ only in case are equivalent.
std::weak_ordering compare_names(std::string_view a, std::string_view b);

// Byte order of two texts, a prefix first; no case folding.
std::strong_ordering compare_bytes(std::string_view a, std::string_view b);

// The decimal digits of `value` in groups of three from the right, joined by
// U+202F NARROW NO-BREAK SPACE: 1234567 -> "1 234 567". Below 1000 unchanged.
std::string group_digits(std::uint64_t value);

// Whether `haystack` lower-cased contains `lower_needle` (already lower-cased
// with `lower_text`). An empty needle is contained in everything.
bool contains_lowered(std::string_view haystack, std::string_view lower_needle);

}  // namespace veltrix::files

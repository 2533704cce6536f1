// UTF-8 decoding, the lossy conversion of byte strings to text, and the
// Unicode White_Space property.
//
// Valid means well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF. An invalid stretch is replaced by one U+FFFD per maximal
// subpart of a sequence, as the Unicode standard recommends (section 3.9).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vltx::base {

struct Utf8Char {
  char32_t value = 0;       // the code point when valid
  std::size_t length = 1;   // bytes taken: the sequence, or its maximal invalid subpart
  bool valid = false;
};

// The character that starts at s[i] (i < s.size()).
Utf8Char decode_utf8(std::string_view s, std::size_t i);
bool is_valid_utf8(std::string_view s);
// `s` with every invalid stretch replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

// Text from outside (names, comments, a relay's answer) as it may be shown on
// one line and read for what it is: valid UTF-8 with these written out
// - every byte that is not part of valid UTF-8, as "\xE9": names that differ
//   only there look different, and the user learns which bytes to type;
// - control characters: "\x0A" for C0 and DEL, "\u009B" for C1, so no line
//   feed breaks the line and no escape sequence acts;
// - characters that change how the text around them shows without showing
//   themselves: the bidi controls (U+061C, U+200E, U+200F, U+202A..U+202E,
//   U+2066..U+2069), the zero-width ones (U+200B..U+200D, U+2060, U+FEFF)
//   and the line and paragraph separators (U+2028, U+2029), as "\u202E", so
//   that "invoice\u202Efdp.exe" cannot pass for "invoiceexe.pdf";
// - the backslash itself, as "\\", so that every escape above means the
//   bytes it names: the name "caf\xE9.txt" (with the byte E9) shows as
//   "caf\xE9.txt", the name typed as those eleven characters as
//   "caf\\xE9.txt".
std::string visible_text(std::string_view bytes);
// True when visible_text(bytes) is `bytes` itself.
bool is_visible_as_is(std::string_view bytes);
// visible_text for a text made of parts that were written out already (an
// error's whole chain, which names paths written out by visible_text): the
// same, except that a backslash stays as it is, so no part is written out
// twice and what was already safe passes unchanged.
std::string visible_message(std::string_view text);

// The Unicode White_Space characters (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t cp);
// `s` without White_Space characters at both ends.
std::string_view trim_unicode_white_space(std::string_view s);

}  // namespace vltx::base

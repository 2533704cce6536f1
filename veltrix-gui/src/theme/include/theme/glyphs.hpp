// The set of characters baked into the font atlas.
//
// The toolkit's characters are 16 bits wide, so only U+0000..U+FFFF can be
// drawn; anything above is passed over. The base set holds the Latin, Cyrillic
// and Devanagari blocks, general punctuation and the symbols the program draws;
// the caller adds the characters of the loaded language tables, and the font
// registry adds characters of displayed names when they turn up.
#pragma once

#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

namespace veltrix::theme {

class GlyphSet {
 public:
  // An empty set.
  GlyphSet() = default;
  // The base set described above.
  static GlyphSet base();

  void add_range(char32_t first, char32_t last);
  void remove_range(char32_t first, char32_t last);
  // Adds every character of the UTF-8 text; invalid bytes are skipped.
  // Returns how many characters were new.
  std::size_t add_text(std::string_view utf8);
  bool contains(char32_t cp) const { return cp <= 0xFFFF && bits_.test(cp); }
  std::size_t size() const { return bits_.count(); }

  // The set as the toolkit's range list: pairs of first and last character,
  // ending with 0. U+0000 is never listed (it would end the list).
  std::vector<unsigned short> ranges() const;

 private:
  std::bitset<0x10000> bits_;
};

// The symbols the program and its translations draw besides letters:
// ▾ ▴ ✕ ✔ « » … – — ’ “ ” „, the no-break spaces (the narrow one groups
// digits) and the replacement character.
inline constexpr char32_t kDrawnSymbols[] = {0x25BE, 0x25B4, 0x2715, 0x2714, 0x00AB, 0x00BB, 0x2026, 0x2013,
                                             0x2014, 0x2019, 0x201C, 0x201D, 0x201E, 0x00A0, 0x202F, 0xFFFD};

}  // namespace veltrix::theme

/*
 * Keeps a set of code points up to U+FFFF as bits and turns it into a list of first/last pairs
 * ending in zero. The set is filled from fixed script ranges and drawn symbols, or from decoded
 * UTF-8 text. Code points above U+FFFF are clipped or skipped.
 */
#include "theme/glyphs.hpp"

#include "base/utf8.hpp"

namespace veltrix::theme {

GlyphSet GlyphSet::base() {
  GlyphSet s;
  s.add_range(0x0020, 0x007E);  // Basic Latin
  s.add_range(0x00A0, 0x00FF);  // Latin-1 Supplement
  s.add_range(0x0100, 0x024F);  // Latin Extended-A and -B
  s.add_range(0x0400, 0x04FF);  // Cyrillic
  s.add_range(0x0900, 0x097F);  // Devanagari
  s.add_range(0x1EA0, 0x1EFF);  // Vietnamese
  s.add_range(0x2000, 0x206F);  // General Punctuation
  s.add_range(0x20AC, 0x20AC);  // euro sign
  s.add_range(0x2116, 0x2116);  // numero sign
  s.add_range(0x2190, 0x2193);  // arrows
  for (char32_t c : kDrawnSymbols) s.add_range(c, c);
  return s;
}

void GlyphSet::add_range(char32_t first, char32_t last) {
  // Clipping keeps the loop inside the bitset: add_range(0xFFFE, 0x10FFFF) sets only U+FFFE and
  // U+FFFF.
  if (last > 0xFFFF) last = 0xFFFF;
  for (char32_t c = first; c <= last; ++c) bits_.set(c);
}

void GlyphSet::remove_range(char32_t first, char32_t last) {
  if (last > 0xFFFF) last = 0xFFFF;
  for (char32_t c = first; c <= last; ++c) bits_.reset(c);
}

std::size_t GlyphSet::add_text(std::string_view utf8) {
  std::size_t added = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    vltx::base::Utf8Char ch = vltx::base::decode_utf8(utf8, i);
    i += ch.length;
    // Invalid sequences still advance by their decoded length, so the rest of the text is read;
    // control characters below U+0020 are not counted.
    if (!ch.valid || ch.value > 0xFFFF || ch.value < 0x20) continue;
    if (!bits_.test(ch.value)) {
      bits_.set(ch.value);
      ++added;
    }
  }
  // Only newly set code points count: after "中文", adding "中文字" returns 1.
  return added;
}

std::vector<unsigned short> GlyphSet::ranges() const {
  std::vector<unsigned short> out;
  // Starting at 1 keeps 0 out of the pairs, so 0 can only be the terminator.
  for (std::size_t c = 1; c <= 0xFFFF; ++c) {
    if (!bits_.test(c)) continue;
    std::size_t last = c;
    while (last < 0xFFFF && bits_.test(last + 1)) ++last;
    out.push_back(static_cast<unsigned short>(c));
    out.push_back(static_cast<unsigned short>(last));
    c = last;
  }
  out.push_back(0);
  return out;
}

}  // namespace veltrix::theme

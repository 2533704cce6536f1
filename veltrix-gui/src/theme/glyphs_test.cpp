#include "theme/glyphs.hpp"

#include <gtest/gtest.h>

namespace veltrix::theme {
namespace {

TEST(GlyphSet, BaseHoldsScriptsAndDrawnSymbols) {
  GlyphSet base = GlyphSet::base();
  for (char32_t c : {U'A', U'Ж', U'ё', U'ह', U'ễ', U'—', U'…', U'«', U'»', U'▾', U'▴', U'✕', U'✔', char32_t{0x202F},
                     char32_t{0xFFFD}}) {
    EXPECT_TRUE(base.contains(c)) << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(base.contains(U'中'));
  EXPECT_FALSE(base.contains(U'あ'));
  EXPECT_FALSE(base.contains(0));
}

TEST(GlyphSet, AddTextCountsNewCharacters) {
  struct Case {
    const char* text;
    std::size_t added;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"aaa", 1},
      {"日本語", 3},
      {"\xE6\x97", 0},                  // a cut sequence adds nothing
      {"\xFF\xFEz", 1},                 // invalid bytes are skipped, the rest is read
      {"\xF0\x9F\x98\x80", 0},          // above U+FFFF cannot be drawn
      {"a\tb\n", 2},                    // control characters are not glyphs
      {"\xED\xA0\x80", 0},              // an encoded surrogate is invalid
  };
  for (const Case& c : cases) {
    GlyphSet s;
    EXPECT_EQ(s.add_text(c.text), c.added) << c.text;
  }
  GlyphSet s;
  s.add_text("中文");
  EXPECT_EQ(s.add_text("中文字"), 1u);
}

TEST(GlyphSet, RangesArePairsEndingWithZero) {
  GlyphSet s;
  EXPECT_EQ(s.ranges(), (std::vector<unsigned short>{0}));
  s.add_range(0x41, 0x43);
  s.add_range(0x45, 0x45);
  s.add_range(0xFFFE, 0x10FFFF);  // clipped to U+FFFF
  EXPECT_EQ(s.ranges(), (std::vector<unsigned short>{0x41, 0x43, 0x45, 0x45, 0xFFFE, 0xFFFF, 0}));
  EXPECT_EQ(s.size(), 6u);
}

}  // namespace
}  // namespace veltrix::theme

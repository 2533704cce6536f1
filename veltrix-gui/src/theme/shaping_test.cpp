#include "theme/shaping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf8.hpp"
#include "imgui.h"

namespace veltrix::theme {
namespace {

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    vltx::base::Utf8Char ch = vltx::base::decode_utf8(s, i);
    out += ch.value;
    i += ch.length;
  }
  return out;
}

bool is_private(char32_t cp) { return cp >= kFirstPrivateGlyph && cp <= kLastPrivateGlyph; }

class Shaping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!text_shaper().active()) GTEST_SKIP() << "no Devanagari font on this machine";
  }
};

TEST_F(Shaping, DevanagariRunsBecomeShapedGlyphsAndTheRestStays) {
  TextShaper& shaper = text_shaper();
  const std::string plain = "Veltrix: Архив 2FA, 漢字";
  EXPECT_EQ(shaper.shape(plain), plain);

  // "हिन्दी": the vowel sign ि is drawn before the consonant it follows and
  // न्द joins into a conjunct, so fewer glyphs than code points come out.
  const std::string hindi = "हिन्दी";
  const std::u32string shaped = code_points(shaper.shape(hindi));
  ASSERT_FALSE(shaped.empty());
  EXPECT_TRUE(std::all_of(shaped.begin(), shaped.end(), is_private));
  EXPECT_LT(shaped.size(), code_points(hindi).size());
  // The reordering: ि first on screen, so "हि" does not start with the glyph of "ह" alone.
  const std::u32string ha = code_points(shaper.shape("ह"));
  const std::u32string hi = code_points(shaper.shape("हि"));
  ASSERT_EQ(ha.size(), 1u);
  ASSERT_EQ(hi.size(), 2u);
  EXPECT_NE(hi[0], ha[0]);
  EXPECT_EQ(hi[1], ha[0]);

  // Words keep their spaces and the Latin text around them.
  const std::u32string mixed = code_points(shaper.shape("खोलें (2FA) हिन्दी"));
  EXPECT_NE(mixed.find(U" (2FA) "), std::u32string::npos);
  EXPECT_EQ(mixed.substr(mixed.size() - shaped.size()), shaped);

  // Shaping again hands out nothing new.
  const std::size_t count = shaper.glyph_count();
  EXPECT_EQ(shaper.shape(hindi), shaper.shape(hindi));
  EXPECT_EQ(shaper.glyph_count(), count);
}

// Text fields place the cursor by the pieces: every character of the text
// belongs to exactly one piece, and the pieces cover the drawn text in order.
TEST_F(Shaping, PiecesMapTheTextOntoWhatIsDrawn) {
  using Piece = ShapedText::Piece;
  // "कि": the vowel sign is drawn before its consonant, so both are one piece
  // of two glyphs; Latin and Cyrillic letters are a piece each.
  const ShapedText ki = shape_text_pieces("aжकि");
  EXPECT_EQ(ki.pieces, (std::vector<Piece>{{1, 1}, {1, 2}, {2, 6}}));
  struct Case {
    const char* text;
  };
  const Case cases[] = {{"दस्तावेज़"}, {"नया फ़ोल्डर (2)"}, {"हिन्दी.txt"}, {"plain"}, {"\xFF" "bad\xE0\xA4"}, {""}};
  for (const Case& c : cases) {
    const ShapedText shaped = shape_text_pieces(c.text);
    EXPECT_EQ(shaped.drawn, shape_text(c.text)) << c.text;
    std::size_t chars = 0, bytes = 0;
    for (const Piece& p : shaped.pieces) {
      EXPECT_GT(p.chars, 0u) << c.text;
      chars += p.chars;
      bytes += p.bytes;
    }
    std::size_t want_chars = 0;
    for (std::size_t i = 0; i < std::strlen(c.text); ++want_chars) i += vltx::base::decode_utf8(c.text, i).length;
    EXPECT_EQ(chars, want_chars) << c.text;
    EXPECT_EQ(bytes, shaped.drawn.size()) << c.text;
  }
  // The conjunct स्त of "दस्तावेज़" is one piece of its three characters.
  const ShapedText word = shape_text_pieces("दस्तावेज़");
  EXPECT_LT(word.pieces.size(), code_points("दस्तावेज़").size());
}

TEST_F(Shaping, DevanagariIsScaledToTheLatinXHeight) {
  TextShaper& shaper = text_shaper();
  (void)shaper.shape("क x");
  for (float size : {11.5f, 14.0f, 18.0f}) {
    std::vector<RenderedGlyph> glyphs = shaper.render(size);
    ASSERT_EQ(glyphs.size(), shaper.glyph_count());
    // The x-heights agree: the Latin x of the sans face at `size`, and the
    // Devanagari face's x-height in its own units times the scale.
    const float latin_x = size * 0.47f;  // DejaVu Sans: 1120 of 2384 units
    const float deva_x = shaper.devanagari_scale(size) * 500.0f;  // Lohit: 500 units
    if (std::string(load_system_fonts().front().file.path).find("DejaVuSans.ttf") != std::string::npos) {
      EXPECT_NEAR(deva_x, latin_x, 0.05f * size) << size;
    }
    // The glyph of क stands on the baseline, up to its headline.
    const std::u32string ka = code_points(shaper.shape("क"));
    auto it = std::find_if(glyphs.begin(), glyphs.end(), [&](const RenderedGlyph& g) { return g.code_point == ka[0]; });
    ASSERT_NE(it, glyphs.end());
    EXPECT_GT(it->width, 0);
    EXPECT_GT(it->advance, 0.0f);
    EXPECT_NEAR(it->offset_y + static_cast<float>(it->height), 0.0f, 1.5f) << size;  // bottom on the baseline
    EXPECT_GT(-it->offset_y, 0.55f * size) << size;  // headline near the Latin cap height, not 25 % lower
  }
}

TEST_F(Shaping, TheAtlasBakesTheShapedGlyphs) {
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  FontRegistry registry;
  registry.install("hi", {});
  const std::u32string shaped = code_points(shape_text("फ़ाइल खोलें"));
  EXPECT_TRUE(registry.needs_rebuild() || registry.get(TextStyle::Body)->FindGlyphNoFallback(
                                              static_cast<ImWchar>(shaped[0])) != nullptr);
  if (registry.needs_rebuild()) registry.rebuild();
  EXPECT_FALSE(registry.needs_rebuild());
  const char32_t ka = code_points(shape_text("क"))[0];
  if (registry.needs_rebuild()) registry.rebuild();
  for (TextStyle style : {TextStyle::Small, TextStyle::Body, TextStyle::Heading}) {
    ImFont* font = registry.get(style);
    for (char32_t cp : shaped) {
      if (cp != U' ') { EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr); }
    }
    // A consonant stands on the Latin letters' baseline.
    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(ka));
    ASSERT_NE(g, nullptr);
    const ImFontGlyph* x = font->FindGlyphNoFallback('x');
    EXPECT_NEAR(g->Y1, x->Y1, 1.0f);
  }
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace veltrix::theme

#include "theme/fonts.hpp"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imgui.h"
#include "theme/shaping.hpp"

namespace veltrix::theme {
namespace {

using Names = std::vector<std::string>;

TEST(FamilyLists, FallbackOrderFollowsTheLanguage) {
  const Names all = {kFontSans,   kFontSemibold, kFontMono,     kFontSymbols,
                     kFontHindi, kFontChinese,  kFontJapanese, kFontKorean};
  struct Case {
    const char* language;
    Names fallbacks;
  };
  const Case cases[] = {
      {"ru", {"fb-zh", "fb-hi", "fb-ja", "fb-ko"}},
      {"en", {"fb-zh", "fb-hi", "fb-ja", "fb-ko"}},
      {"fil", {"fb-zh", "fb-hi", "fb-ja", "fb-ko"}},
      {"ja", {"fb-ja", "fb-hi", "fb-zh", "fb-ko"}},
      {"ko", {"fb-ko", "fb-hi", "fb-zh", "fb-ja"}},
      {"hi", {"fb-hi", "fb-zh", "fb-ja", "fb-ko"}},
      {"JA", {"fb-zh", "fb-hi", "fb-ja", "fb-ko"}},  // codes compare exactly
  };
  for (const Case& c : cases) {
    FamilyLists lists = family_lists(all, c.language);
    Names proportional = {"sans", "symbols"};
    proportional.insert(proportional.end(), c.fallbacks.begin(), c.fallbacks.end());
    Names monospace = {"mono", "sans", "symbols"};
    monospace.insert(monospace.end(), c.fallbacks.begin(), c.fallbacks.end());
    Names bold = {"sans-semibold", "sans", "symbols"};
    bold.insert(bold.end(), c.fallbacks.begin(), c.fallbacks.end());
    EXPECT_EQ(lists.proportional, proportional) << c.language;
    EXPECT_EQ(lists.monospace, monospace) << c.language;
    EXPECT_EQ(lists.bold, bold) << c.language;
  }
}

TEST(FamilyLists, MissingFontsAreLeftOut) {
  struct Case {
    Names loaded;
    const char* language;
    Names proportional, monospace, bold;
  };
  const Case cases[] = {
      // No semibold face: bold starts with the regular one.
      {{"sans", "mono"}, "ru", {"sans"}, {"mono", "sans"}, {"sans"}},
      // No regular face: bold still starts with the semibold one.
      {{"sans-semibold", "fb-zh"}, "ru", {"fb-zh"}, {"fb-zh"}, {"sans-semibold", "fb-zh"}},
      // The symbols face alone still fills in what the fallbacks lack.
      {{"symbols", "fb-hi"}, "hi", {"symbols", "fb-hi"}, {"symbols", "fb-hi"}, {"symbols", "fb-hi"}},
      // Only the Korean font: every language gets it as its only fallback.
      {{"fb-ko"}, "ja", {"fb-ko"}, {"fb-ko"}, {"fb-ko"}},
      {{"fb-ko"}, "de", {"fb-ko"}, {"fb-ko"}, {"fb-ko"}},
      // Nothing at all: empty lists, the toolkit's built-in font carries everything.
      {{}, "ru", {}, {}, {}},
  };
  for (const Case& c : cases) {
    FamilyLists lists = family_lists(c.loaded, c.language);
    EXPECT_EQ(lists.proportional, c.proportional);
    EXPECT_EQ(lists.monospace, c.monospace);
    EXPECT_EQ(lists.bold, c.bold);
  }
}

TEST(FindFont, EveryScriptIsReallyCovered) {
  // The build machine has DejaVu, Lohit Devanagari, WenQuanYi Micro Hei and VL Gothic.
  struct Case {
    const char* pattern;
    std::u32string_view samples;
  };
  const Case cases[] = {
      {"sans-serif", U"Ж"},      {"monospace", U"A"},    {":lang=hi", U"ह"},
      {":lang=zh-cn", U"中"},    {":lang=ja", U"あ"},    {":lang=ko", U"한"},
      {"sans-serif", std::u32string_view(kDrawnSymbols, std::size(kDrawnSymbols))},
  };
  for (const Case& c : cases) {
    std::optional<FontFile> f = find_font(c.pattern, c.samples);
    ASSERT_TRUE(f.has_value()) << c.pattern;
    EXPECT_FALSE(f->path.empty());
  }
  // A character no font has gives nothing rather than a font that cannot draw it.
  EXPECT_FALSE(find_font(":lang=ja", U"\uFFFE").has_value());
  EXPECT_FALSE(find_font("sans-serif", U"A\uFFFE").has_value());
  EXPECT_FALSE(find_font("sans-serif", U"A", 10000).has_value());
}

// fontconfig may rank a Chinese face that covers kana first for Japanese (the
// configuration's preferred families decide): the Japanese face is taken first.
TEST(FindFont, JapaneseComesFromAJapaneseFace) {
  // fonts-vlgothic, which the project's dependencies install.
  const std::string kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
  if (!std::filesystem::exists(kVlGothic)) GTEST_SKIP() << "VL Gothic is not installed";
  const std::string work = ::testing::TempDir() + "fontconfig-ja";
  std::filesystem::create_directories(work);
  const std::string conf = work + "/fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                         "<cachedir>" << work << "</cachedir><include>/etc/fonts/fonts.conf</include>"
                         "<alias binding=\"strong\"><family>sans-serif</family>"
                         "<prefer><family>WenQuanYi Micro Hei</family></prefer></alias></fontconfig>";
  FcConfig* own = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoad(own, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(own));
  FcConfig* system = FcConfigReference(nullptr);
  FcConfigSetCurrent(own);
  FcConfigDestroy(own);  // the current configuration holds it
  const std::optional<FontFile> any = find_font(":lang=ja", U"あ");
  const std::optional<FontFile> japanese = find_font(":lang=ja", U"あ", 0, FacePreference::Japanese);
  FcConfigSetCurrent(system);
  FcConfigDestroy(system);
  // The Chinese face comes first without the preference: the case is set up.
  ASSERT_TRUE(any.has_value());
  if (any->path.find("wqy") == std::string::npos) GTEST_SKIP() << "WenQuanYi Micro Hei is not installed";
  ASSERT_TRUE(japanese.has_value());
  EXPECT_EQ(std::filesystem::canonical(japanese->path), kVlGothic);  // also through the "japanese-gothic" link
}

TEST(LoadSystemFonts, TableOrderAndSharedBytes) {
  const std::vector<SystemFont>& fonts = load_system_fonts();
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(&fonts, &load_system_fonts());
  Names names;
  for (const SystemFont& f : fonts) {
    names.push_back(f.name);
    ASSERT_TRUE(f.bytes);
    EXPECT_FALSE(f.bytes->empty());
  }
  EXPECT_EQ(names, (Names{"sans", "sans-semibold", "mono", "symbols", "fb-hi", "fb-zh", "fb-ja", "fb-ko"}));
  // One collection file serving several scripts is read once.
  for (const SystemFont& a : fonts) {
    for (const SystemFont& b : fonts) {
      if (a.file.path == b.file.path) { EXPECT_EQ(a.bytes.get(), b.bytes.get()); }
    }
  }
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // never an imgui.ini in the working folder
  }
  void TearDown() override { ImGui::DestroyContext(); }
  FontRegistry registry;
};

TEST_F(Registry, BakesTextStylesAndLanguageCharacters) {
  registry.install("ja", {"ファイル", "打开"});
  ImFont* body = registry.get(TextStyle::Body);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ImGui::GetIO().FontDefault, body);
  EXPECT_FLOAT_EQ(body->FontSize, 14.0f);
  EXPECT_FLOAT_EQ(registry.get(TextStyle::Heading)->FontSize, 18.0f);
  EXPECT_FLOAT_EQ(registry.get(TextStyle::Small)->FontSize, 11.5f);
  for (ImWchar c : {ImWchar(u'A'), ImWchar(u'Ж'), ImWchar(u'ह'), ImWchar(u'フ'), ImWchar(u'打'), ImWchar(u'…'),
                    ImWchar(u'✔'), ImWchar(0x202F)}) {
    EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << c;
    EXPECT_NE(registry.get(TextStyle::Heading)->FindGlyphNoFallback(c), nullptr) << c;
  }
  EXPECT_EQ(body->FindGlyphNoFallback(u'漢'), nullptr);
  EXPECT_FALSE(registry.needs_rebuild());
}

// Whatever face fontconfig makes the main one (under a Hindi or Chinese locale
// Lohit Devanagari or WenQuanYi, which lack ▾ and the narrow space that groups
// digits), every symbol the program draws is baked into every font. The test
// also runs under those locales (see CMakeLists.txt).
TEST_F(Registry, EveryDrawnSymbolIsBaked) {
  for (const char* language : {"ru", "hi", "ja"}) {
    registry.install(language, {});
    for (TextStyle style : {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Heading}) {
      ImFont* font = registry.get(style);
      for (char32_t c : kDrawnSymbols) {
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << language << " " << static_cast<int>(style) << " U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

// The pixels of `c` in the body font of the atlas as built.
std::vector<unsigned char> glyph_pixels(FontRegistry& registry, char32_t c) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
  const ImFontGlyph* g = registry.get(TextStyle::Body)->FindGlyphNoFallback(static_cast<ImWchar>(c));
  std::vector<unsigned char> out;
  if (g == nullptr) return out;
  const int x0 = static_cast<int>(std::lround(g->U0 * static_cast<float>(width)));
  const int x1 = static_cast<int>(std::lround(g->U1 * static_cast<float>(width)));
  const int y0 = static_cast<int>(std::lround(g->V0 * static_cast<float>(height)));
  const int y1 = static_cast<int>(std::lround(g->V1 * static_cast<float>(height)));
  for (int y = y0; y < y1; ++y) out.insert(out.end(), pixels + y * width + x0, pixels + y * width + x1);
  return out;
}

// Under a Chinese locale the main face is WenQuanYi, which has kana and
// Han: Japanese and Chinese characters still come from the language's face.
TEST_F(Registry, CjkComesFromTheLanguagesFace) {
  const std::string vl_gothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
  const std::optional<FontFile> chinese = find_font(":lang=zh-cn", U"中あ");
  if (!chinese || !std::filesystem::exists(vl_gothic)) GTEST_SKIP() << "no Chinese or no Japanese face";
  const SystemFont wqy_main{kFontSans, *chinese, map_font_file(chinese->path)};
  const SystemFont wqy{kFontChinese, *chinese, wqy_main.bytes};
  const SystemFont vl{kFontJapanese, FontFile{vl_gothic, 0}, map_font_file(vl_gothic)};
  ASSERT_TRUE(wqy.bytes && vl.bytes);
  struct Case {
    const char* language;
    char32_t sample;
    SystemFont alone;
  };
  const Case cases[] = {{"ja", U'あ', vl}, {"ja", U'語', vl}, {"zh", U'あ', wqy}, {"zh", U'语', wqy}};
  for (const Case& c : cases) {
    const std::string text(c.language == std::string("ja") ? "あ語" : "あ语");
    registry.install_with({c.alone}, c.language, {text});
    const std::vector<unsigned char> want = glyph_pixels(registry, c.sample);
    ASSERT_FALSE(want.empty());
    registry.install_with({wqy_main, wqy, vl}, c.language, {text});
    EXPECT_EQ(glyph_pixels(registry, c.sample), want) << c.language << " U+" << std::hex << static_cast<unsigned>(c.sample);
  }
}

// The control shapes look the same in every language: from the symbols face,
// even when it is the main face's own file and a fallback has them too (VL
// Gothic's ▾ is a dot).
TEST_F(Registry, ControlShapesComeFromTheSymbolsFace) {
  const std::vector<SystemFont>& fonts = load_system_fonts();
  auto symbols = std::find_if(fonts.begin(), fonts.end(), [](const SystemFont& f) { return f.name == kFontSymbols; });
  ASSERT_NE(symbols, fonts.end());
  registry.install_with({*symbols}, "ru", {});
  std::vector<std::vector<unsigned char>> want;
  for (char32_t c : {U'▾', U'▴', U'✕', U'✔'}) want.push_back(glyph_pixels(registry, c));
  for (const char* language : {"ja", "zh", "hi", "ru"}) {
    registry.install(language, {});
    std::size_t i = 0;
    for (char32_t c : {U'▾', U'▴', U'✕', U'✔'}) {
      EXPECT_EQ(glyph_pixels(registry, c), want[i++]) << language << " U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST_F(Registry, MissingCharactersAreAddedOnRebuild) {
  registry.install("ru", {});
  registry.note_text("plain ascii name.txt");
  EXPECT_FALSE(registry.needs_rebuild());
  registry.note_text("отчёт.pdf");
  EXPECT_FALSE(registry.needs_rebuild());
  registry.note_text("漢字.txt");
  EXPECT_TRUE(registry.needs_rebuild());
  registry.rebuild();
  EXPECT_FALSE(registry.needs_rebuild());
  EXPECT_NE(registry.get(TextStyle::Body)->FindGlyphNoFallback(u'漢'), nullptr);
  // A character that no font has is asked for once, not on every frame.
  registry.note_text("\xEF\xA3\xBF");  // U+F8FF, private use, beyond the shaper's glyphs
  EXPECT_TRUE(registry.needs_rebuild());
  registry.rebuild();
  registry.note_text("\xEF\xA3\xBF");
  EXPECT_FALSE(registry.needs_rebuild());
}

// The window's helper thread shapes the language's texts and then builds the
// atlas: drawing those texts needs no second build on the window's thread,
// in Hindi as in every other language. A glyph the shaper hands out later
// is baked by the next build.
TEST_F(Registry, ShapedTextsBakedWithTheAtlasNeedNoRebuild) {
  if (!text_shaper().active()) GTEST_SKIP() << "no Devanagari font on this machine";
  const std::string shaped = shape_text("फ़ाइल खोलें");
  registry.install("hi", {"फ़ाइल खोलें"});
  EXPECT_FALSE(registry.needs_rebuild());
  registry.note_text(shaped);
  EXPECT_FALSE(registry.needs_rebuild());
  const std::size_t handed_out = text_shaper().glyph_count();
  const std::string later = shape_text("क्ष्म्य द्ध्र्य");
  registry.note_text(later);
  EXPECT_EQ(registry.needs_rebuild(), text_shaper().glyph_count() > handed_out);
  registry.rebuild();
  registry.note_text(later);
  EXPECT_FALSE(registry.needs_rebuild());
}

TEST_F(Registry, NewSizesAreBakedOnRebuild) {
  registry.install("en", {});
  ImFont* meanwhile = registry.get(FontFamily::Proportional, 22.0f);
  ASSERT_NE(meanwhile, nullptr);
  EXPECT_LT(meanwhile->FontSize, 22.0f);
  EXPECT_TRUE(registry.needs_rebuild());
  registry.rebuild();
  EXPECT_FLOAT_EQ(registry.get(FontFamily::Proportional, 22.0f)->FontSize, 22.0f);
  EXPECT_FLOAT_EQ(registry.get(FontFamily::Bold, 14.0f)->FontSize, 14.0f);
  EXPECT_FALSE(registry.needs_rebuild());
}

TEST_F(Registry, ALanguageChosenInsideAFrameIsInstalledBetweenFrames) {
  registry.install("ru", {});
  EXPECT_TRUE(registry.take_texture_stale());
  EXPECT_FALSE(registry.take_texture_stale());
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = {100, 100};
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  registry.install("ja", {"設定"});  // from a menu, while the atlas is in use
  EXPECT_TRUE(registry.needs_rebuild());
  EXPECT_EQ(registry.get(TextStyle::Body)->FindGlyphNoFallback(u'設'), nullptr);
  ImGui::Render();
  registry.rebuild();
  EXPECT_TRUE(registry.take_texture_stale());
  EXPECT_EQ(registry.families().proportional.at(2), "fb-ja");
  EXPECT_NE(registry.get(TextStyle::Body)->FindGlyphNoFallback(u'設'), nullptr);
}

TEST_F(Registry, WithoutSystemFontsTheBuiltInFontCarriesEverything) {
  registry.install_with({}, "ru", {});
  ImFont* body = registry.get(TextStyle::Body);
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body->FindGlyphNoFallback(u'A'), nullptr);
  EXPECT_EQ(registry.get(TextStyle::Heading)->FontSize, 18.0f);
}

}  // namespace
}  // namespace veltrix::theme

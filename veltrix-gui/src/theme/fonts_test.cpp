#include "theme/fonts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui.h"

namespace veltrix::theme {
namespace {

using Names = std::vector<std::string>;

TEST(FamilyLists, FallbackOrderFollowsTheLanguage) {
  const Names all = {kFontSans, kFontSemibold, kFontMono, kFontHindi, kFontChinese, kFontJapanese, kFontKorean};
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
    Names proportional = {"sans"};
    proportional.insert(proportional.end(), c.fallbacks.begin(), c.fallbacks.end());
    Names monospace = {"mono", "sans"};
    monospace.insert(monospace.end(), c.fallbacks.begin(), c.fallbacks.end());
    Names bold = {"sans-semibold", "sans"};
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
  // The build machine has DejaVu, Lohit Devanagari and WenQuanYi Micro Hei.
  struct Case {
    const char* pattern;
    char32_t sample;
  };
  const Case cases[] = {
      {"sans-serif", U'Ж'}, {"monospace", U'A'}, {":lang=hi", U'ह'},
      {":lang=zh-cn", U'中'}, {":lang=ja", U'あ'}, {":lang=ko", U'한'},
  };
  for (const Case& c : cases) {
    std::optional<FontFile> f = find_font(c.pattern, c.sample);
    ASSERT_TRUE(f.has_value()) << c.pattern;
    EXPECT_FALSE(f->path.empty());
  }
  // A character no font has gives nothing rather than a font that cannot draw it.
  EXPECT_FALSE(find_font(":lang=ja", 0xFFFE).has_value());
  EXPECT_FALSE(find_font("sans-serif", U'A', 10000).has_value());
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
  EXPECT_EQ(names, (Names{"sans", "sans-semibold", "mono", "fb-hi", "fb-zh", "fb-ja", "fb-ko"}));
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
  registry.note_text("\xEE\x80\x80");  // U+E000, private use
  EXPECT_TRUE(registry.needs_rebuild());
  registry.rebuild();
  registry.note_text("\xEE\x80\x80");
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
  EXPECT_EQ(registry.families().proportional.at(1), "fb-ja");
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

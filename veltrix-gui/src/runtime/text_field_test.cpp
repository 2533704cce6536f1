#include "runtime/text_field.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "imgui_internal.h"
#include "testing/headless.hpp"

namespace veltrix::runtime {
namespace {

TEST(CursorPositions, PiecesOfSeveralCharactersAreSharedOut) {
  // One pixel per drawn byte: "a", then a piece of two characters drawn as
  // three bytes, then a piece of one drawn as two.
  const theme::ShapedText shaped{"abcdef", {{1, 1}, {2, 3}, {1, 2}}};
  const auto bytes = [](std::string_view s) { return static_cast<float>(s.size()); };
  EXPECT_EQ(cursor_positions(shaped, bytes), (std::vector<float>{0, 1, 2.5f, 4, 6}));
  EXPECT_EQ(cursor_positions(theme::ShapedText{}, bytes), (std::vector<float>{0}));

  const std::vector<float> positions = {0, 1, 2.5f, 4, 6};
  struct Case {
    float x;
    int want;
  };
  const Case cases[] = {{-5, 0}, {0.4f, 0}, {0.6f, 1}, {2.0f, 2}, {3.5f, 3}, {5.2f, 4}, {100, 4}};
  for (const Case& c : cases) EXPECT_EQ(cursor_at(positions, c.x), c.want) << c.x;
}

// A field that draws shaped Hindi, where a Devanagari font is at hand: the
// first frame asks for the shaped glyphs and the atlas bakes them before the
// test begins.
class ShapedTextTest : public testing::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    if (!theme::text_shaper().active()) GTEST_SKIP() << "no Devanagari font on this machine";
    ImGui::GetIO().MouseDoubleClickTime = 0;  // every press is a single click
    draw();
    rebake();
    draw();
  }
  // One frame with the field.
  virtual void draw() = 0;
  void rebake() {
    theme::FontRegistry& fonts = theme::font_registry();
    if (fonts.needs_rebuild()) fonts.rebuild();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  // The cursor positions of `text` as it is drawn, shaped, in the current font.
  static std::vector<float> drawn_positions(const std::string& text) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    return cursor_positions(theme::shape_text_pieces(text), [&](std::string_view s) {
      return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    });
  }
};

class TextField : public ShapedTextTest {
 protected:
  void draw() override {
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 100});
      ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetNextItemWidth(300);
      text_field("##field", value_);
      text_left_ = ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x;
      text_y_ = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
      ImGui::End();
    });
  }
  // A press (and release in the next frame) at cursor position `k` of the drawn text.
  void click_at(int k) {
    mouse_at(text_left_ + positions()[static_cast<std::size_t>(k)], text_y_);
    mouse_down(true);
    draw();
    mouse_down(false);
    draw();
  }
  std::vector<float> positions() { return drawn_positions(value_); }
  // Whether the field's window drew the glyph of `cp` of the body font.
  bool drew_glyph(char32_t cp) {
    const ImFontGlyph* glyph = ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(cp));
    if (glyph == nullptr) return false;
    const ImDrawList* list = ImGui::FindWindowByName("w")->DrawList;
    return std::any_of(list->VtxBuffer.begin(), list->VtxBuffer.end(),
                       [&](const ImDrawVert& v) { return v.uv.x == glyph->U0 && v.uv.y == glyph->V0; });
  }
  const ImGuiInputTextState& state() { return GImGui->InputTextState; }

  std::string value_ = "दस्तावेज़ कि";
  float text_left_ = 0, text_y_ = 0;
};

TEST_F(TextField, DrawsTheShapedGlyphsNotTheTypedOnes) {
  const std::string drawn = theme::shape_text(value_);
  ASSERT_NE(drawn, value_);
  for (std::size_t i = 0; i < drawn.size();) {
    const vltx::base::Utf8Char ch = vltx::base::decode_utf8(drawn, i);
    i += ch.length;
    if (ch.value != U' ') {
      EXPECT_TRUE(drew_glyph(ch.value)) << std::hex << static_cast<unsigned>(ch.value);
    }
  }
  // Neither the vowel sign ि after its consonant nor the virama of स्त.
  EXPECT_FALSE(drew_glyph(U'ि'));
  EXPECT_FALSE(drew_glyph(U'्'));
}

// Clicks land on the character drawn under the pointer, and the selection
// counts typed characters, whatever the shaping moved or joined.
TEST_F(TextField, CursorAndSelectionFollowTheDrawnText) {
  // "दस्तावेज़ कि": द स ् त ा व े ज ़ (space) क ि — 12 characters.
  const int space = 9, end = 12;
  struct Case {
    int click;
  };
  for (const Case& c : {Case{space}, Case{end}, Case{1}, Case{space + 1}, Case{0}}) {
    click_at(c.click);
    ASSERT_EQ(GImGui->ActiveId, state().ID);
    EXPECT_EQ(state().Stb.cursor, c.click);
    EXPECT_FALSE(state().HasSelection());
  }
  // A drag from the space to the end selects "कि" and the space: three typed characters.
  mouse_at(text_left_ + positions()[space], text_y_);
  mouse_down(true);
  draw();
  mouse_at(text_left_ + positions()[end], text_y_);
  draw();
  mouse_down(false);
  draw();
  EXPECT_EQ(std::min(state().Stb.select_start, state().Stb.select_end), space);
  EXPECT_EQ(std::max(state().Stb.select_start, state().Stb.select_end), end);
}

// ---- Several lines ---------------------------------------------------------------------

class TextBox : public ShapedTextTest {
 protected:
  void draw() override {
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 200});
      ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
      text_box("##box", value_, {300, 90});
      const ImVec2 min = ImGui::GetItemRectMin();
      text_left_ = min.x + ImGui::GetStyle().FramePadding.x;
      text_top_ = min.y + ImGui::GetStyle().FramePadding.y;
      ImGui::End();
    });
  }
  // The x of cursor position `k` of line `line` of the drawn text.
  float x_of(std::size_t line, int k) { return text_left_ + drawn_positions(lines()[line])[static_cast<std::size_t>(k)]; }
  float y_of(std::size_t line) { return text_top_ + (static_cast<float>(line) + 0.5f) * ImGui::GetFontSize(); }
  std::vector<std::string> lines() {
    std::vector<std::string> out(1);
    for (char c : value_) {
      if (c == '\n') {
        out.emplace_back();
      } else {
        out.back() += c;
      }
    }
    return out;
  }
  void press_at(float x, float y) {
    mouse_at(x, y);
    mouse_down(true);
    draw();
  }
  void release() {
    mouse_down(false);
    draw();
  }
  // Whether the box (its window or the toolkit's child window of its lines)
  // drew the glyph of `cp` of the body font.
  bool drew_glyph(char32_t cp) {
    const ImFontGlyph* glyph = ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(cp));
    if (glyph == nullptr) return false;
    for (const ImGuiWindow* window : GImGui->Windows) {
      if (std::string_view(window->Name).rfind("w", 0) != 0) continue;
      const ImDrawList* list = window->DrawList;
      if (std::any_of(list->VtxBuffer.begin(), list->VtxBuffer.end(),
                      [&](const ImDrawVert& v) { return v.uv.x == glyph->U0 && v.uv.y == glyph->V0; })) {
        return true;
      }
    }
    return false;
  }
  const ImGuiInputTextState& state() { return GImGui->InputTextState; }

  // "पहली बार" (8 characters), then "दस्तावेज़ कि" (12).
  std::string value_ = "पहली बार\nदस्तावेज़ कि";
  float text_left_ = 0, text_top_ = 0;
};

TEST_F(TextBox, DrawsEveryLineShapedNotTheTypedCharacters) {
  for (const std::string& line : lines()) {
    const std::string drawn = theme::shape_text(line);
    ASSERT_NE(drawn, line);
    for (std::size_t i = 0; i < drawn.size();) {
      const vltx::base::Utf8Char ch = vltx::base::decode_utf8(drawn, i);
      i += ch.length;
      if (ch.value != U' ') {
        EXPECT_TRUE(drew_glyph(ch.value)) << std::hex << static_cast<unsigned>(ch.value);
      }
    }
  }
  // Neither the vowel signs ि and ी after their consonants nor a virama.
  EXPECT_FALSE(drew_glyph(U'ि'));
  EXPECT_FALSE(drew_glyph(U'ी'));
  EXPECT_FALSE(drew_glyph(U'्'));
}

// A click lands on the character drawn under the pointer in the line under
// it; a drag selects typed characters across the line break.
TEST_F(TextBox, ClicksAndSelectionFollowTheDrawnLines) {
  const int second = 9;  // the second line's first character in the whole text
  struct Case {
    std::size_t line;
    int k;
  };
  for (const Case& c : {Case{1, 9}, Case{1, 12}, Case{0, 4}, Case{1, 1}, Case{0, 0}, Case{0, 8}}) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.k));
    press_at(x_of(c.line, c.k), y_of(c.line));
    release();
    ASSERT_EQ(GImGui->ActiveId, state().ID);
    EXPECT_EQ(state().Stb.cursor, (c.line == 0 ? 0 : second) + c.k);
    EXPECT_FALSE(state().HasSelection());
  }
  // From "बार" on the first line to after "दस्ता" on the second.
  press_at(x_of(0, 5), y_of(0));
  mouse_at(x_of(1, 4), y_of(1));
  draw();
  release();
  EXPECT_EQ(std::min(state().Stb.select_start, state().Stb.select_end), 5);
  EXPECT_EQ(std::max(state().Stb.select_start, state().Stb.select_end), second + 4);
}

}  // namespace
}  // namespace veltrix::runtime

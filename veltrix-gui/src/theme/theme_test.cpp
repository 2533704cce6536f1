/*
 * Tests the theme in a headless ImGui context with no renderer. Each test creates a context,
 * installs the font registry and builds the atlas, then calls apply_theme and optionally runs one
 * frame in an 800x600 window. The checks cover reapplying themes, concrete style values, button
 * sizes, accent colours and unusual labels.
 */
#include "theme/theme.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace veltrix::theme {
namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = {800, 600};
    // With no ini file, window settings are neither read nor written between tests.
    ImGui::GetIO().IniFilename = nullptr;
    font_registry().install("ru", {});
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Building the atlas here lets NewFrame find a ready font texture.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // Runs one frame with `body` inside a window; returns that window's draw list copy of colours.
  template <typename F>
  std::vector<ImU32> frame(F body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("test");
    body();
    std::vector<ImU32> colours;
    // Vertex colours are copied while the test window is current, before End and Render. This
    // captures exactly what body drew.
    for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) colours.push_back(v.col);
    ImGui::End();
    ImGui::Render();
    return colours;
  }
};

// Compares the whole Colors array byte for byte, so any float that differs counts.
bool same_colours(const ImGuiStyle& a, const ImGuiStyle& b) {
  return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0;
}

// Dark, then light, then dark twice: light must differ, and reapplying dark must give back the
// first colours exactly.
TEST_F(Headless, ApplyingAgainGivesTheSameStyle) {
  apply_theme(true);
  const ImGuiStyle first = ImGui::GetStyle();
  apply_theme(false);
  EXPECT_FALSE(same_colours(first, ImGui::GetStyle()));
  EXPECT_FALSE(current_dark());
  apply_theme(true);
  apply_theme(true);
  EXPECT_TRUE(same_colours(first, ImGui::GetStyle()));
  EXPECT_EQ(std::memcmp(&first.ItemSpacing, &ImGui::GetStyle().ItemSpacing, sizeof(ImVec2)), 0);
  EXPECT_TRUE(current_dark());
}

TEST_F(Headless, StyleValues) {
  for (bool dark : {false, true}) {
    apply_theme(dark);
    const ImGuiStyle& s = ImGui::GetStyle();
    const Palette& p = palette(dark);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), to_imgui_u32(p.window_fill));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]),
              to_imgui_u32(dark ? opaque(0xD9, 0xDF, 0xE7) : opaque(0x1D, 0x24, 0x30)));
    // The backdrop is black at alpha 100 and must not turn grey on the way.
    ImVec4 dim = s.Colors[ImGuiCol_ModalWindowDimBg];
    // A sum of zero means all three channels are zero, since none is negative.
    EXPECT_FLOAT_EQ(dim.x + dim.y + dim.z, 0.0f);
    EXPECT_FLOAT_EQ(dim.w, 100 / 255.0f);
    EXPECT_FLOAT_EQ(s.WindowRounding, 10.0f);
    EXPECT_FLOAT_EQ(s.PopupRounding, 6.0f);
    EXPECT_FLOAT_EQ(s.FrameRounding, 4.0f);
    EXPECT_FLOAT_EQ(s.ItemSpacing.x, 8.0f);
    EXPECT_FLOAT_EQ(s.ItemSpacing.y, 5.0f);
    EXPECT_FLOAT_EQ(s.WindowPadding.x, 16.0f);
    // The title of the topmost window is not highlighted.
    EXPECT_EQ(std::memcmp(&s.Colors[ImGuiCol_TitleBg], &s.Colors[ImGuiCol_TitleBgActive], sizeof(ImVec4)), 0);
  }
}

TEST_F(Headless, ButtonSizes) {
  apply_theme(false);
  ImVec2 short_size, long_size, accent_size, raised;
  frame([&] {
    fixed_size_button("ok", "OK");
    short_size = ImGui::GetItemRectSize();
    fixed_size_button("long", "A much longer label than ninety-six pixels");
    long_size = ImGui::GetItemRectSize();
    accent_button("go", "Go", false);
    accent_size = ImGui::GetItemRectSize();
    accent_button("card", "Открыть", false, {150, 32});
    raised = ImGui::GetItemRectSize();
  });
  // "OK" fits the default minimum, so the button takes it: 96 by 30. A longer label only widens
  // it.
  EXPECT_FLOAT_EQ(short_size.x, 96.0f);
  EXPECT_FLOAT_EQ(short_size.y, 30.0f);
  EXPECT_GT(long_size.x, 96.0f);
  EXPECT_FLOAT_EQ(long_size.y, 30.0f);
  EXPECT_FLOAT_EQ(accent_size.x, 96.0f);
  // An explicit minimum of {150,32} replaces the default, on both axes.
  EXPECT_FLOAT_EQ(raised.x, 150.0f);
  EXPECT_FLOAT_EQ(raised.y, 32.0f);
}

TEST_F(Headless, AccentFollowsTheArgumentNotTheStyle) {
  apply_theme(true);
  std::vector<ImU32> colours = frame([] { accent_button("go", "Go", false); });
  auto has = [&](Rgba c) { return std::find(colours.begin(), colours.end(), to_imgui_u32(c)) != colours.end(); };
  // The dark style is active, yet the light accent fill appears and the other fill does not. This
  // shows the colour follows the false argument.
  EXPECT_TRUE(has(opaque(47, 111, 184)));
  EXPECT_FALSE(has(opaque(53, 120, 200)));
}

TEST_F(Headless, LabelsAreShownAsTheyStand) {
  apply_theme(false);
  // A label with id markers and format directives is drawn whole and never crashes.
  ImVec2 marked, plain;
  frame([&] {
    // Format directives and "##"/"###" markers are drawn as text. The label must come out more
    // than 50 pixels wider than plain "a".
    fixed_size_button("a", "%s%n%s%n a##b ###c", {0, 0});
    marked = ImGui::GetItemRectSize();
    fixed_size_button("b", "a", {0, 0});
    plain = ImGui::GetItemRectSize();
  });
  EXPECT_GT(marked.x, plain.x + 50);
}

}  // namespace
}  // namespace veltrix::theme

#include "runtime/widgets.hpp"

#include "imgui_internal.h"
#include "testing/headless.hpp"

namespace veltrix::runtime {
namespace {

TEST(WindowName, TitleShownWholeIdentityFixed) {
  struct Case {
    const char* title;
    const char* want;
  };
  const Case cases[] = {
      {"О программе", "О программе###about"},
      {"", "###about"},
      {"a##b", "a# #b###about"},
      {"x###y", "x# # #y###about"},
      {"%s%n", "%s%n###about"},
  };
  for (const Case& c : cases) EXPECT_EQ(window_name(c.title, "about"), c.want);
  // Two translations of one window are one window to the toolkit.
  EXPECT_EQ(ImHashStr(window_name("About", "about").c_str()), ImHashStr(window_name("О программе", "about").c_str()));
}

// Widths counted one per character: the cut keeps the start, "…" and the
// file name; a name too long for the width keeps its end.
TEST(MiddleEllipsis, KeepsTheFileNameVisible) {
  const auto chars = [](std::string_view s) {
    float n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
    return n;
  };
  struct Case {
    const char* path;
    float width;
    const char* want;
  };
  const Case cases[] = {
      {"/home/u/short.txt", 40, "/home/u/short.txt"},
      {"/home/user/projects/deep/report.pdf", 20, "/home/us\u2026/report.pdf"},
      {"/дом/пользователь/папка/отчёт.pdf", 18, "/дом/по\u2026/отчёт.pdf"},
      {"/a/very-long-file-name.txt", 10, "\u2026-name.txt"},
      {"/x/y/name.txt", 10, "\u2026/name.txt"},
      {"no-slash-at-all.txt", 8, "\u2026all.txt"},
  };
  for (const Case& c : cases) {
    const std::string got = middle_ellipsis(c.path, c.width, chars);
    EXPECT_EQ(got, c.want) << c.path;
    EXPECT_LE(chars(got), c.width) << c.path;
  }
}

class HostileText : public testing::HeadlessTest {};

TEST_F(HostileText, NamesNeverBreakAFrame) {
  const char* names[] = {"%s%n%s%n%s%n", "a##b", "###", "\xFF\xFE\xC0\x80 broken", "\xE2\x80\x8Fright-to-left\xE2\x80\x8E",
                         "", "漢字のファイル.txt"};
  float widths[2] = {0, 0};
  frame([&] {
    ImGui::Begin("w");
    for (const char* name : names) {
      text(name);
      text_wrapped(name);
      text_coloured(theme::opaque(255, 0, 0), name);
      text_button("row", name);
    }
    text_button("a", "a##b");
    widths[0] = ImGui::GetItemRectSize().x;
    text_button("b", "a");
    widths[1] = ImGui::GetItemRectSize().x;
    ImGui::End();
  });
  EXPECT_GT(widths[0], widths[1]);  // the whole text is drawn
  // The Han characters were noted for the next atlas build.
  EXPECT_TRUE(theme::font_registry().needs_rebuild());
}

}  // namespace
}  // namespace veltrix::runtime

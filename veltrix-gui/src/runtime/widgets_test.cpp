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

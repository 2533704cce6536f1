/*
 * Tests that Panels stacks the top bars from the window's top, keeps the status bar at its bottom
 * and gives the central panel the space between. Bar heights are only known after a frame has
 * measured them.
 */
#include "runtime/panels.hpp"

#include "imgui.h"
#include "testing/headless.hpp"

namespace veltrix::runtime {
namespace {

class PanelLayout : public testing::HeadlessTest {
 protected:
  struct Rects {
    ImVec2 top_pos, top_size, toolbar_pos, toolbar_size, status_pos, status_size, central_pos, central_size;
  };
  // Draws one frame of two top bars, a bottom bar and the central panel through `panels`,
  // recording each window's position and size; the toolbar holds `toolbar_lines` buttons, each 40
  // points.
  Rects layout(int toolbar_lines) {
    Rects r;
    frame([&] {
      panels.begin_frame();
      panels.begin_top("menu", {.margins = {8, 8, 2, 2}, .fill = theme::opaque(1, 2, 3), .separator = true});
      ImGui::TextUnformatted("menu");
      r.top_pos = ImGui::GetWindowPos();
      r.top_size = ImGui::GetWindowSize();
      panels.end_panel();
      panels.begin_top("toolbar", {.margins = {6, 10, 3, 3}});
      for (int i = 0; i < toolbar_lines; ++i) ImGui::Button("b", {40, 40});
      r.toolbar_pos = ImGui::GetWindowPos();
      r.toolbar_size = ImGui::GetWindowSize();
      panels.end_panel();
      panels.begin_bottom("status", {.margins = {10, 10, 4, 4}});
      ImGui::TextUnformatted("status");
      r.status_pos = ImGui::GetWindowPos();
      r.status_size = ImGui::GetWindowSize();
      panels.end_panel();
      panels.begin_central("central", {});
      r.central_pos = ImGui::GetWindowPos();
      r.central_size = ImGui::GetWindowSize();
      panels.end_panel();
    });
    return r;
  }
  Panels panels;
};

TEST_F(PanelLayout, BarsStackAndTheCentreTakesTheRest) {
  layout(1);
  EXPECT_TRUE(panels.layout_changed());  // the first frame learns the heights
  Rects r = layout(1);
  EXPECT_FALSE(panels.layout_changed());
  EXPECT_FLOAT_EQ(r.top_pos.y, 0.0f);
  EXPECT_FLOAT_EQ(r.top_size.x, 960.0f);
  const float line = ImGui::GetTextLineHeight();
  // The menu's margins are 2 and 2, so it is expected at 2 + line + 2, but no less than 20.
  EXPECT_FLOAT_EQ(r.top_size.y, std::max(20.0f, 2 + line + 2));
  EXPECT_FLOAT_EQ(r.toolbar_pos.y, r.top_size.y);
  EXPECT_FLOAT_EQ(r.toolbar_size.y, 3 + 40 + 3);
  EXPECT_FLOAT_EQ(r.status_pos.y + r.status_size.y, 620.0f);
  EXPECT_FLOAT_EQ(r.central_pos.y, r.toolbar_pos.y + r.toolbar_size.y);
  EXPECT_FLOAT_EQ(r.central_pos.y + r.central_size.y, r.status_pos.y);
}

TEST_F(PanelLayout, ABarThatGrowsSettlesOneFrameLater) {
  layout(1);
  layout(1);
  // The frame in which the toolbar grows reports a changed layout; the next frame, drawn with the
  // learned height, does not.
  layout(2);
  EXPECT_TRUE(panels.layout_changed());
  Rects r = layout(2);
  EXPECT_FALSE(panels.layout_changed());
  // Two 40-point buttons with 5 between them, plus margins of 3 and 3, make 91.
  EXPECT_FLOAT_EQ(r.toolbar_size.y, 3 + 40 + 5 + 40 + 3);
}

}  // namespace
}  // namespace veltrix::runtime

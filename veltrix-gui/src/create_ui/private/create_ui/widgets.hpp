// Small drawing helpers shared by the creation dialogs (not public).
#pragma once

#include <string_view>

#include "imgui.h"
#include "imgui_internal.h"
#include "theme/colour.hpp"

namespace veltrix::create_ui::detail {

// Space of `points` between the item above and the next one, on top of the
// usual item spacing.
inline void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// A framed group: fill, 1-point border, corner radius and inner margins; the
// content is drawn first (channel 1), the frame behind it once its size is
// known. The content's right edge is moved in by the right margin, so
// GetContentRegionAvail and wrapping respect the frame.
class FramedGroup {
 public:
  struct Style {
    theme::Rgba fill;
    theme::Rgba border;
    float radius = 6;
    ImVec2 margin_x{12, 12};  // left, right
    ImVec2 margin_y{8, 8};    // top, bottom
    float width = 0;          // 0: the available width
  };
  explicit FramedGroup(const Style& style);
  ~FramedGroup();
  FramedGroup(const FramedGroup&) = delete;
  FramedGroup& operator=(const FramedGroup&) = delete;

 private:
  Style style_;
  ImDrawListSplitter splitter_;
  ImDrawList* list_;
  ImVec2 start_;
  float width_;
  float saved_work_max_x_;
  float saved_content_max_x_;
};


// A selectable row with a fixed id and its text drawn as it stands.
bool selectable_text(std::string_view id, std::string_view text, bool selected, ImVec2 size = {0, 0});

}  // namespace veltrix::create_ui::detail

/*
 * Lays out the edge bars and the central area of the main viewport, each bar sized from its own
 * content. Each frame starts with begin_frame, then the top and bottom bars, which add their
 * heights to running totals, then begin_central, which fills what those bars leave. Each begin is
 * closed by end_panel before the next, since only one panel is held open. A bar shows at the
 * height end_panel measured in an earlier frame, so new content appears at its new height a frame
 * later, and layout_changed_ tells the caller that frame is needed; note_window_sizes also raises
 * it when an active window appears or resizes.
 */
#include "runtime/panels.hpp"

#include <algorithm>

#include "imgui.h"
#include "imgui_internal.h"
#include "theme/theme.hpp"

namespace veltrix::runtime {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing;

// Window padding takes the left and top margins on both sides; content_width makes up for the
// right margin and end_panel for the bottom one. With no fill the background is transparent.
void push_frame_style(const PanelStyle& style) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {style.margins.left, style.margins.top});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.fill ? theme::to_imgui(*style.fill) : ImVec4{0, 0, 0, 0});
}

// Pops exactly what push_frame_style pushed, one colour and three style variables, so the two must
// change together.
void pop_frame_style() {
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

}  // namespace

namespace panel_style {

PanelStyle menu_bar(const theme::Palette& p) {
  return {.margins = {8, 8, 2, 2}, .fill = p.panel_fill, .separator = true};
}

PanelStyle toolbar() { return {.margins = {6, 10, 3, 3}}; }

Gradient toolbar_background(bool dark) {
  return dark ? Gradient{theme::opaque(0x2B, 0x31, 0x3A), theme::opaque(0x22, 0x27, 0x2E)}
              : Gradient{theme::opaque(0xFF, 0xFF, 0xFF), theme::opaque(0xEC, 0xF0, 0xF5)};
}

PanelStyle address_bar(const theme::Palette& p) {
  return {.margins = {8, 8, 5, 5}, .fill = p.panel_fill, .separator = true};
}

PanelStyle status_bar(const theme::Palette& p) {
  return {.margins = {10, 10, 4, 4}, .fill = p.panel_fill, .separator = true};
}

PanelStyle central(const theme::Palette& p) { return {.fill = p.extreme_bg, .min_height = 0}; }

}  // namespace panel_style

void Panels::begin_frame() {
  layout_changed_ = false;
  top_used_ = 0;
  bottom_used_ = 0;
}

// Compares this frame's active windows with the sizes kept last time: a window not seen before, or
// with a new width or height, raises layout_changed_. Windows gone since then are only dropped
// from the map.
void Panels::note_window_sizes() {
  std::map<unsigned, std::pair<float, float>> now;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active) now[w->ID] = {w->Size.x, w->Size.y};
  }
  for (const auto& [id, size] : now) {
    const auto before = window_sizes_.find(id);
    if (before == window_sizes_.end() || before->second != size) layout_changed_ = true;
  }
  window_sizes_ = std::move(now);
}

bool Panels::begin_bar(const char* id, const PanelStyle& style, bool top) {
  auto it = heights_.find(id);
  const float last = it == heights_.end() ? 0.0f : it->second;
  // Takes the height its content needed when last measured, which is 0 on a bar's first frame
  // unless min_height is larger.
  const float height = std::max(style.min_height, last);
  push_frame_style(style);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  const bool visible =
      ImGui::BeginViewportSideBar(id, viewport, top ? ImGuiDir_Up : ImGuiDir_Down, height,
                                  kPanelFlags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  pop_frame_style();
  open_ = Open{id, style, true, top, height};
  (top ? top_used_ : bottom_used_) += height;
  return visible;
}

bool Panels::begin_top(const char* id, const PanelStyle& style) { return begin_bar(id, style, true); }

bool Panels::begin_bottom(const char* id, const PanelStyle& style) { return begin_bar(id, style, false); }

bool Panels::begin_central(const char* id, const PanelStyle& style) {
  // The toolkit's work area learns of this frame's bars only in the next
  // frame; the panel takes what the bars left in this one.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos({viewport->Pos.x, viewport->Pos.y + top_used_});
  ImGui::SetNextWindowSize({viewport->Size.x, std::max(0.0f, viewport->Size.y - top_used_ - bottom_used_)});
  push_frame_style(style);
  const bool visible = ImGui::Begin(id, nullptr, kPanelFlags);
  pop_frame_style();
  open_ = Open{id, style, false, false, 0};
  return visible;
}

float Panels::content_width() const {
  // Padding put the left margin on the right side too, so the difference is taken off: left 8 and
  // right 12 leave 4 less than the available width. Outside any panel nothing is taken off.
  const float right = open_ ? open_->style.margins.right - open_->style.margins.left : 0.0f;
  return std::max(0.0f, ImGui::GetContentRegionAvail().x - right);
}

void Panels::end_panel() {
  if (!open_) return;
  if (open_->bar) {
    // What the content needed: the cursor after the last item, without the
    // spacing the toolkit leaves below it, plus the bottom margin.
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + open_->style.margins.bottom;
    const float needed = std::max(open_->style.min_height, used);
    float& remembered = heights_[open_->id];
    // Example: cursor at 30, spacing 4 and bottom margin 2 give 28; a bar laid out at 24 this
    // frame keeps 28 for the next one and flags the change.
    if (remembered != needed) {
      remembered = needed;
      if (needed != open_->height) layout_changed_ = true;
    }
    if (open_->style.separator) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const ImRect r = window->Rect();
      // The line lies along the edge facing the central area, the bottom of a top bar or the top
      // of a bottom bar; the full-screen clip keeps the window's own clip rectangle from hiding
      // it.
      const float y = open_->top ? r.Max.y - 0.5f : r.Min.y + 0.5f;
      window->DrawList->PushClipRectFullScreen();
      window->DrawList->AddLine({r.Min.x, y}, {r.Max.x, y}, ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
      window->DrawList->PopClipRect();
    }
  }
  ImGui::End();
  open_.reset();
}

}  // namespace veltrix::runtime

// The dialog heading and button row.
#include "archive_ui/dialog_frame.hpp"

#include <algorithm>
#include <string>

#include "icons/imgui_painter.hpp"
#include "imgui.h"
#include "runtime/widgets.hpp"
#include "theme/theme.hpp"

namespace veltrix::gui {
namespace {

// The text cut so that it fits `width`, with an ellipsis, on character bounds.
std::string fit_with_ellipsis(std::string_view text, float width) {
  if (ImGui::CalcTextSize(text.data(), text.data() + text.size()).x <= width) return std::string(text);
  const char* ellipsis = "…";
  const float room = width - ImGui::CalcTextSize(ellipsis).x;
  std::size_t end = text.size();
  while (end > 0) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (ImGui::CalcTextSize(text.data(), text.data() + end).x <= room) break;
  }
  return std::string(text.substr(0, end)) + ellipsis;
}

}  // namespace

void draw_modal(IconKind icon, std::string_view title, std::string_view subtitle) {
  const theme::Palette& palette = theme::current_palette();
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({36, 36});
  ImGuiPainter painter(ImGui::GetWindowDrawList(), palette.dark,
                       Rgba{palette.panel_fill.r, palette.panel_fill.g, palette.panel_fill.b, palette.panel_fill.a});
  draw_icon(painter, Rect{{at.x, at.y}, {at.x + 36, at.y + 36}}, icon, true);
  ImGui::SameLine(0, 4);
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1});
  ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette.strong_text));
  runtime::text_in_font(theme::bold_font(17), title);
  ImGui::PopStyleColor();
  if (!subtitle.empty()) {
    ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, 12.5f));
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string shown = fit_with_ellipsis(subtitle, width);
    runtime::text_coloured(palette.weak_text, shown);
    if (shown.size() != subtitle.size() && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      runtime::text(subtitle);
      ImGui::EndTooltip();
    }
    ImGui::PopFont();
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::EndGroup();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine({p.x, p.y}, {p.x + w, p.y},
                                      theme::to_imgui_u32(theme::colours::separator_line.pick(palette.dark)));
  ImGui::Dummy({0, 2});
}

DialogAction draw_dialog_buttons(std::string_view confirm_text, std::string_view cancel_text, bool confirm_enabled) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float pad = ImGui::GetStyle().FramePadding.x * 2;
  auto button_width = [&](std::string_view s, ImFont* font) {
    if (font != nullptr) ImGui::PushFont(font);
    const float w = ImGui::CalcTextSize(s.data(), s.data() + s.size()).x + pad;
    if (font != nullptr) ImGui::PopFont();
    return std::max(w, theme::kDialogButtonSize.x);
  };
  const float cancel_w = button_width(cancel_text, nullptr);
  const float confirm_w = button_width(confirm_text, theme::bold_font(14));
  const float row_h = 32;
  const float start_x = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float y = ImGui::GetCursorPosY() + (row_h - theme::kDialogButtonSize.y) / 2;
  DialogAction action = DialogAction::None;
  ImGui::SetCursorPos({start_x + avail - cancel_w - spacing - confirm_w, y});
  ImGui::BeginDisabled(!confirm_enabled);
  if (theme::accent_button("##confirm", confirm_text, theme::current_dark(), {confirm_w, theme::kDialogButtonSize.y}) &&
      confirm_enabled) {
    action = DialogAction::Confirm;
  }
  ImGui::EndDisabled();
  ImGui::SetCursorPos({start_x + avail - cancel_w, y});
  if (theme::fixed_size_button("##cancel", cancel_text, {cancel_w, theme::kDialogButtonSize.y})) {
    action = DialogAction::Cancel;
  }
  ImGui::SetCursorPos({start_x, y - (row_h - theme::kDialogButtonSize.y) / 2});
  ImGui::Dummy({avail, row_h});
  return action;
}

}  // namespace veltrix::gui

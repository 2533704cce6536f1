/*
 * Draws the pieces every modal body is built from with Dear ImGui: the heading row, right-aligned
 * button rows, a wrapped red error line, the notice body, and small helpers that push a font, draw
 * text and pop it again. A body is laid out top to bottom in the current window: draw_modal first,
 * then its fields, then one button row. Each button row places its buttons at absolute cursor
 * positions, then returns the cursor to the row's start and covers the row with a Dummy, so the
 * next item comes below and the window's content size counts the whole row. Colours are read from
 * the current palette on each call.
 */
#include "archive_ui/dialog_frame.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "icons/imgui_painter.hpp"
#include "imgui_internal.h"
#include "lang/language.hpp"
#include "runtime/modal.hpp"
#include "runtime/widgets.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace veltrix::archive_ui {

using app::NoticeDialog;
using lang::tr;

namespace {

// Height reserved for a button row; a button of height h is centred in it at row.y + (32 - h) / 2.
constexpr float kRowHeight = 32.0f;

// Width of the text at the font's own size, rounded up, plus the frame padding on both sides,
// never below min_width. Example: text 40.3 wide with padding 8 gives 57, then max(min_width, 57).
float button_width(ImFont* font, std::string_view text, float min_width) {
  const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return std::max(min_width, std::ceil(size.x) + 2.0f * ImGui::GetStyle().FramePadding.x);
}

icons::Rgba to_icon_colour(theme::Rgba c) { return icons::Rgba{c.r, c.g, c.b, c.a}; }

}  // namespace

theme::Rgba weak_text() { return theme::current_palette().weak_text; }
theme::Rgba strong_text() { return theme::current_palette().strong_text; }

// Push and pop are paired, so items drawn afterwards keep the font they had before.
void sized_text(std::string_view s, float size, theme::Rgba colour) {
  ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, size));
  runtime::text_coloured(colour, s);
  ImGui::PopFont();
}

void bold_text(std::string_view s, float size, theme::Rgba colour) {
  ImGui::PushFont(theme::bold_font(size));
  runtime::text_coloured(colour, s);
  ImGui::PopFont();
}

// Returns s unchanged when it fits; otherwise the longest prefix that ends on a whole UTF-8
// character and fits in width minus the ellipsis's width, followed by the ellipsis. When no
// character fits, including when width is narrower than the ellipsis and room is negative, the
// result is the ellipsis alone.
std::string fit_with_ellipsis(std::string_view s, float width, ImFont* font) {
  auto measure = [font](std::string_view t) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  if (measure(s) <= width) return std::string(s);
  static constexpr std::string_view kEllipsis = "…";
  const float room = width - measure(kEllipsis);
  std::size_t end = 0;
  // Grow the prefix one UTF-8 character at a time while it fits.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t next = i + 1;
    while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
    // The first prefix that no longer fits ends the search; end keeps the last one that did.
    if (measure(s.substr(0, next)) > room) break;
    end = next;
    i = next;
  }
  return std::string(s.substr(0, end)) + std::string(kEllipsis);
}

// A negative width is treated as zero. Whether the text was cut is judged by byte length, and only
// a cut text gets the tooltip, which wraps at 35 font sizes and shows the whole text. Returns
// whether it was cut.
bool ellipsis_text(std::string_view s, float width, ImFont* font, theme::Rgba colour) {
  theme::font_registry().note_text(s);
  const std::string shown = fit_with_ellipsis(s, std::max(width, 0.0f), font);
  const bool cut = shown.size() != s.size();
  ImGui::PushFont(font);
  runtime::text_coloured(colour, shown);
  ImGui::PopFont();
  if (cut && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    runtime::text_wrapped(s);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  return cut;
}

// Moves the cursor down without adding an item.
void vspace(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Reserves a size x size item, then strokes an arc of 4 radians at radius size / 2 - 2 whose start
// advances 6 radians per second of ImGui time, so it turns from frame to frame. Example: size 24
// gives radius 10.
void spinner(float size, theme::Rgba colour) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy({size, size});
  const float radius = size * 0.5f - 2.0f;
  const ImVec2 centre{min.x + size * 0.5f, min.y + size * 0.5f};
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathClear();
  list->PathArcTo(centre, radius, start, start + 4.0f, 24);
  list->PathStroke(theme::to_imgui_u32(colour), 0, 2.0f);
}

// Paints straight into the window's draw list and reserves no layout space; the caller adds the
// Dummy, as draw_modal does.
void icon_at(ImVec2 min, float side, icons::IconKind kind, bool enabled) {
  const theme::Palette& palette = theme::current_palette();
  icons::ImGuiPainter painter(ImGui::GetWindowDrawList(), palette.dark, to_icon_colour(palette.panel_fill));
  icons::draw_icon(painter, icons::Rect{{min.x, min.y}, {min.x + side, min.y + side}}, kind, enabled);
}

void draw_modal(icons::IconKind icon, std::string_view title, std::string_view subtitle) {
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  icon_at(ImGui::GetCursorScreenPos(), 36.0f, icon);
  ImGui::Dummy({36.0f, 36.0f});
  ImGui::SameLine(0.0f, 4.0f);
  // The text column centred on the icon.
  const float column_h = theme::bold_font(17.0f)->FontSize +
                         (subtitle.empty() ? 0.0f : 1.0f + theme::font_registry().get(theme::FontFamily::Proportional, 12.5f)->FontSize);
  // Centres the text column on the 36-point icon. Example: bold 17 plus 1 plus a 12.5 subtitle is
  // 30.5 high, so the column moves down 2.75; a column taller than 36 is not moved up.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max((36.0f - column_h) * 0.5f, 0.0f));
  ImGui::BeginGroup();
  // One point between title and subtitle, the same 1.0 counted in column_h.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0f});
  // 36 for the icon and 4 for the gap after it.
  const float text_width = width - 40.0f;
  ellipsis_text(title, text_width, theme::bold_font(17.0f), strong_text());
  if (!subtitle.empty()) {
    ellipsis_text(subtitle, text_width, theme::font_registry().get(theme::FontFamily::Proportional, 12.5f),
                  weak_text());
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::EndGroup();
  vspace(4.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The half-pixel y keeps the one-pixel separator on a single pixel row across the full width.
  ImGui::GetWindowDrawList()->AddLine({at.x, at.y + 0.5f}, {at.x + width, at.y + 0.5f},
                                      ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
  vspace(1.0f + 2.0f);
}

// Both buttons are measured first, then placed from the right edge: cancel flush right, confirm to
// its left with one item spacing between them.
DialogAction draw_dialog_buttons(std::string_view confirm_text, std::string_view cancel_text, bool confirm_enabled) {
  vspace(10.0f);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float cancel_w = button_width(ImGui::GetFont(), cancel_text, theme::kDialogButtonSize.x);
  const float confirm_w = button_width(theme::bold_font(14.0f), confirm_text, theme::kDialogButtonSize.x);
  const ImVec2 row = ImGui::GetCursorPos();
  const float top = row.y + (kRowHeight - theme::kDialogButtonSize.y) * 0.5f;
  DialogAction action = DialogAction::None;

  ImGui::SetCursorPos({row.x + avail - cancel_w - confirm_w - spacing, top});
  ImGui::BeginDisabled(!confirm_enabled);
  // The result is also gated on confirm_enabled, so a disabled confirm never yields Confirm.
  if (theme::accent_button("##dialog-confirm", confirm_text, theme::current_dark(),
                           {confirm_w, theme::kDialogButtonSize.y}) &&
      confirm_enabled) {
    action = DialogAction::Confirm;
  }
  ImGui::EndDisabled();
  ImGui::SetCursorPos({row.x + avail - cancel_w, top});
  // Checked after confirm, so if both report in one frame, Cancel wins.
  if (theme::fixed_size_button("##dialog-cancel", cancel_text, {cancel_w, theme::kDialogButtonSize.y})) {
    action = DialogAction::Cancel;
  }
  ImGui::SetCursorPos(row);
  ImGui::Dummy({avail, kRowHeight});
  return action;
}

// A single cancel button laid out like the right end of draw_dialog_buttons. A press sets *flag to
// true when flag is not null; the flag is never cleared here.
void draw_cancel_button(bool* flag) {
  const std::string label = tr("Отмена");
  const float avail = ImGui::GetContentRegionAvail().x;
  const float w = button_width(ImGui::GetFont(), label, theme::kDialogButtonSize.x);
  const ImVec2 row = ImGui::GetCursorPos();
  ImGui::SetCursorPos({row.x + avail - w, row.y + (kRowHeight - theme::kDialogButtonSize.y) * 0.5f});
  if (theme::fixed_size_button("##dialog-cancel", label, {w, theme::kDialogButtonSize.y}) && flag != nullptr) {
    *flag = true;
  }
  ImGui::SetCursorPos(row);
  ImGui::Dummy({avail, kRowHeight});
}

void draw_error_line(std::string_view text, float width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(theme::colours::error_red.pick(theme::current_dark())));
  runtime::text_wrapped(text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  runtime::keep_in_view_when_new(text);
}

bool draw_notice(const NoticeDialog& notice) {
  draw_modal(icons::IconKind::Info, notice.title, "");
  // The message wraps at the body's width: its natural width, held to
  // 320..480 points.
  const float natural = ImGui::CalcTextSize(notice.text.data(), notice.text.data() + notice.text.size()).x;
  // Worked example: a natural width of 200 wraps at 320, 1000 at 480, and 400 at 401.
  const float wrap = std::clamp(natural + 1.0f, 320.0f, 480.0f);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  runtime::text_wrapped(notice.text);
  ImGui::PopTextWrapPos();
  vspace(10.0f);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float w = button_width(theme::bold_font(14.0f), "OK", theme::kDialogButtonSize.x);
  const ImVec2 row = ImGui::GetCursorPos();
  ImGui::SetCursorPos({row.x + avail - w, row.y + (kRowHeight - theme::kDialogButtonSize.y) * 0.5f});
  // True only on the frame OK is pressed.
  const bool ok = theme::accent_button("##notice-ok", "OK", theme::current_dark(), {w, theme::kDialogButtonSize.y});
  ImGui::SetCursorPos(row);
  ImGui::Dummy({avail, kRowHeight});
  return ok;
}

}  // namespace veltrix::archive_ui

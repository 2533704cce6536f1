// The creation dialog: name, unlock time, password, second factor, comment.
#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "create_ui/create_ui.hpp"
#include "create_ui/widgets.hpp"
#include "icons/imgui_painter.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "runtime/secret_text.hpp"
#include "runtime/text_field.hpp"
#include "runtime/widgets.hpp"
#include "theme/theme.hpp"

namespace veltrix::create_ui {

using app::CreateDialog;
using app::SecretField;
using lang::tr;
using lang::tr_fmt;

namespace {

// Copies the theme colour into the icon library's colour type, channel by channel.
icons::Rgba icon_rgba(theme::Rgba c) { return icons::Rgba{c.r, c.g, c.b, c.a}; }

// The section frame of the creation dialog.
detail::FramedGroup::Style section_style(bool dark) {
  // Both framed sections use this style, so the unlock-time and protection blocks look the same.
  detail::FramedGroup::Style s;
  s.fill = theme::colours::inner_fill.pick(dark);
  s.border = dark ? theme::opaque(58, 66, 78) : theme::opaque(220, 226, 234);
  s.radius = 6;
  s.margin_x = {12, 12};
  s.margin_y = {8, 8};
  return s;
}

}  // namespace

std::string packed_files_text(const std::vector<fs::path>& files) {
  // Only the filename is shown, passed through visible_text before it is joined.
  auto name = [](const fs::path& p) { return vltx::base::visible_text(p.filename().native()); };
  auto join = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ", ";
      out += name(files[i]);
    }
    return out;
  };
  // Up to four files are named in full. With more, the first three are named and the rest counted:
  // 7 files show three names with n = 4.
  if (files.size() <= 4) return join(files.size());
  return tr_fmt("{list} и ещё {n}", {{"list", join(3)}, {"n", std::to_string(files.size() - 3)}});
}

void colored_label(theme::Rgba colour, std::string_view text) {
  // The push and pop must stay paired, or the colour carries over into later widgets.
  ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(colour));
  runtime::text_wrapped(text);
  ImGui::PopStyleColor();
}

void draw_section_heading(icons::IconKind icon, std::string_view text) {
  const theme::Palette& palette = theme::current_palette();
  // Narrows the horizontal gap between the icon and the heading; PopStyleVar at the end restores
  // it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, ImGui::GetStyle().ItemSpacing.y});
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImFont* bold = theme::bold_font(14);
  // If the bold font is missing, a 16 px line is assumed.
  const float line = bold != nullptr ? bold->FontSize : 16.0f;
  // Centres the 16 px icon vertically in a taller line: a 20 px line gives an offset of 2. A
  // shorter line gives 0.
  const float top = at.y + std::max(0.0f, (line - 16) / 2);
  // The icon is painted straight onto the draw list, which does not move the cursor, so Dummy
  // reserves its place in the layout.
  ImGui::Dummy({16, std::max(16.0f, line)});
  icons::ImGuiPainter painter(ImGui::GetWindowDrawList(), palette.dark, icon_rgba(palette.panel_fill));
  icons::draw_icon(painter, icons::Rect{{at.x, top}, {at.x + 16, top + 16}}, icon, true);
  ImGui::SameLine();
  runtime::text_in_font(bold, text);
  ImGui::PopStyleVar();
}

bool draw_name_row(std::string& archive_name) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // Leaves 90 px for the 82 px Browse button plus spacing; the field is never narrower than 40 px.
  ImGui::SetNextItemWidth(std::max(40.0f, avail - 90));
  runtime::text_field("##archive_name", archive_name);
  ImGui::SameLine();
  // True only in the frame the button is clicked; the caller turns it into the Browse action.
  return runtime::text_button("browse", tr("Обзор…"), {82, 24});
}

void draw_password_row(SecretField& password, SecretField& password_repeat, bool show_password) {
  const float w = ImGui::GetContentRegionAvail().x;
  const std::string label = tr("Пароль:"), repeat_label = tr("Ещё раз:");
  // 150 leaves room for the two labels and the gaps; longer translated labels
  // take their width from the fields, so the row never runs past the dialog.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float beside =
      ImGui::CalcTextSize(label.c_str()).x + ImGui::CalcTextSize(repeat_label.c_str()).x + 3 * style.ItemSpacing.x + 4;
  // Each field takes half of what remains after at least 150 px for the labels: with w = 500 and
  // beside = 120, each field is (500 - 150) / 2 = 175.
  const float field = std::max(40.0f, (w - std::max(150.0f, beside)) / 2);
  // Both inputs share these flags, so the checkbox reveals or masks both at once.
  const ImGuiInputTextFlags flags = show_password ? 0 : ImGuiInputTextFlags_Password;
  ImGui::AlignTextToFramePadding();
  runtime::text(label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(field);
  // The input edits the SecretField's own fixed-capacity buffer rather than a std::string.
  runtime::secret_input("##password", password.buffer(), password.capacity(), flags);
  // The extra 4 px here matches the + 4 counted in beside.
  ImGui::SameLine(0, style.ItemSpacing.x + 4);
  runtime::text(repeat_label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(field);
  runtime::secret_input("##password_repeat", password_repeat.buffer(), password_repeat.capacity(), flags);
}

void draw_protection_section(SecretField& password, SecretField& password_repeat, bool& show_password,
                             bool& use_totp) {
  draw_section_heading(icons::IconKind::Locked, tr("Дополнительная защита (необязательно)"));
  draw_password_row(password, password_repeat, show_password);
  runtime::check_box("show_password", tr("Показать пароль"), show_password);
  detail::add_space(2);
  // A separator as wide as the section (the toolkit's would run to the window's edge).
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Drawn by hand and limited to the available width.
  ImGui::GetWindowDrawList()->AddLine(
      {at.x, at.y}, {at.x + width, at.y},
      theme::to_imgui_u32(theme::colours::separator_line.pick(theme::current_dark())));
  // Moves the cursor past the hand-drawn 1 px line.
  ImGui::Dummy({width, 1});
  runtime::check_box("use_totp", tr("Двухфакторная защита (2FA)"), use_totp, theme::bold_font(14));
  // The smaller font applies only to the hint below; PopFont restores the previous font.
  ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, 12));
  colored_label(theme::current_palette().weak_text,
                tr("Секрет для приложения-аутентификатора: без него архив не открыть даже после даты."));
  ImGui::PopFont();
}

void draw_create_dialog(CreateDialog& dialog, bool dark, DialogAction& action, bool busy, const vltx::base::Clock& now) {
  // Scopes the dialog's widget IDs; the PopID at the end must match it.
  ImGui::PushID("create_dialog");
  draw_modal(icons::IconKind::Add, tr("Имя и параметры архива"),
             tr_fmt("Упаковать: {files}", {{"files", packed_files_text(dialog.files)}}));
  runtime::text(tr("Имя архива:"));
  const bool browse = draw_name_row(dialog.archive_name.text);
  detail::add_space(8);
  {
    // The braces limit each FramedGroup to the one section drawn inside them.
    detail::FramedGroup group(section_style(dark));
    draw_unlock_time_section(dialog, dark, now);
  }
  detail::add_space(6);
  {
    detail::FramedGroup group(section_style(dark));
    draw_protection_section(dialog.password, dialog.password_repeat, dialog.show_password, dialog.use_totp);
  }
  detail::add_space(6);
  runtime::text(tr("Комментарий (виден до открытия):"));
  // Fits two text lines plus the frame padding above and below; a width of -FLT_MIN makes ImGui
  // stretch the box to the right edge.
  const float rows = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
  runtime::text_box("##comment", dialog.comment, {-FLT_MIN, rows});
  if (dialog.error) {
    detail::add_space(4);
    draw_error_line(*dialog.error, ImGui::GetContentRegionAvail().x);
  }
  if (busy) colored_label(theme::current_palette().weak_text, tr("Подождите: выполняется другая операция"));
  const DialogAction pressed = draw_dialog_buttons("OK", tr("Отмена"), !busy);
  // action is written only when something happened, so an earlier value persists through idle
  // frames. Browse is checked last and wins if both occur in one frame.
  if (pressed != DialogAction::None) action = pressed;
  if (browse) action = DialogAction::Browse;
  ImGui::PopID();
}

}  // namespace veltrix::create_ui

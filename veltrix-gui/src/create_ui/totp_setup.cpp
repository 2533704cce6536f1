// The second-factor set-up: QR code, secret, code check.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/utf8.hpp"
#include "create_ui/create_ui.hpp"
#include "create_ui/widgets.hpp"
#include "icons/imgui_painter.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "lang/language.hpp"
#include "runtime/secret_text.hpp"
#include "runtime/widgets.hpp"
#include "theme/theme.hpp"
#include "totp/totp.hpp"

namespace veltrix::create_ui {

using app::SecretField;
using app::TotpSetupDialog;
using app::wipe_text;
using lang::tr;

namespace {

// Room for six digits and one more character such as a space, since code_verdict counts only
// digits; the input buffer adds one byte for the terminator.
constexpr std::size_t kCodeMaxChars = 7;

// Only printable ASCII gets into the code field, so its byte limit is a
// character limit (a paste goes through the same filter).
int ascii_only(ImGuiInputTextCallbackData* data) {
  // Returning non-zero drops the typed character; zero keeps it.
  return data->EventChar >= 0x20 && data->EventChar <= 0x7E ? 0 : 1;
}

// Every channel, alpha included, is scaled and rounded, so the colour fades as if premultiplied: a
// channel of 200 at 0.12 becomes 24.
theme::Rgba premultiplied_times(theme::Rgba c, float f) {
  auto m = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

}  // namespace

// Accepted wins over the count. Otherwise a verdict shows only once six digits are typed, so
// "12345" gives None while a wrong "123 456" gives Rejected.
CodeVerdict code_verdict(std::string_view code, bool accepted) {
  if (accepted) return CodeVerdict::Accepted;
  const auto digits = std::count_if(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits >= 6 ? CodeVerdict::Rejected : CodeVerdict::None;
}

void draw_qr_code(std::string_view text, float size) {
  // When the link cannot be encoded, a line of text is shown instead of the code.
  const auto matrix = vltx::totp::otpauth_qr(text);
  if (!matrix) {
    runtime::text_wrapped(tr("Не удалось построить QR-код"));
    return;
  }
  const std::size_t n = matrix->width;
  // The size is split into n + 4 cells, leaving a two-cell white margin on each side, floored to
  // whole points, at least 2: n = 25 and size 216 give 216 / 29 = 7.4, so cell 7 and side 203.
  const float cell = std::max(2.0f, std::floor(size / static_cast<float>(n + 4)));
  const float side = cell * static_cast<float>(n + 4);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The Dummy moves the layout cursor past the code; the squares are drawn straight onto the
  // window's draw list at `at`.
  ImGui::Dummy({side, side});
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(at, {at.x + side, at.y + side}, IM_COL32(255, 255, 255, 255));
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      // Called with the column index first, then the row; x comes from k and y from r.
      if (!matrix->dark(k, r)) continue;
      const float x = at.x + static_cast<float>(k + 2) * cell;
      const float y = at.y + static_cast<float>(r + 2) * cell;
      list->AddRectFilled({x, y}, {x + cell, y + cell}, IM_COL32(0, 0, 0, 255));
    }
  }
}

// 216 must match the side computed in draw_totp_content, or the frame will not fit the code.
void draw_qr_panel(std::string_view link) { draw_qr_code(link, 216); }

void draw_step_badge(int number, std::string_view text) {
  const bool dark = theme::current_dark();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({20, 20});
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 centre{at.x + 10, at.y + 10};
  list->AddCircleFilled(centre, 10, theme::to_imgui_u32(theme::colours::accent.pick(dark)), 24);
  const std::string digits = std::to_string(number);
  // Without a bold font the badge stays a plain circle with no number.
  if (ImFont* bold = theme::bold_font(12.5f)) {
    const ImVec2 s = bold->CalcTextSizeA(12.5f, FLT_MAX, 0, digits.c_str());
    // Adding 0.5 before floor rounds the centred position to the nearest whole point.
    list->AddText(bold, 12.5f, {std::floor(centre.x - s.x / 2 + 0.5f), std::floor(centre.y - s.y / 2 + 0.5f)},
                  IM_COL32(255, 255, 255, 255), digits.c_str());
  }
  ImGui::SameLine();
  runtime::text_wrapped(text);
}

void draw_secret_actions(const TotpSetupDialog& dialog, TotpSetupAction& action) {
  if (runtime::text_button("copy", tr("Копировать"))) action = TotpSetupAction::CopySecret;
  ImGui::SameLine();
  if (runtime::text_button("save", tr("Сохранить в файл…"))) action = TotpSetupAction::SaveSecret;
  // The note is red when the file step failed, the success colour otherwise.
  if (dialog.file_note) {
    const bool dark = theme::current_dark();
    ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, 12.5f));
    colored_label(dialog.file_note_failed ? theme::colours::error_red.pick(dark) : theme::colours::success.pick(dark),
                  *dialog.file_note);
    ImGui::PopFont();
  }
}

void draw_secret_row(TotpSetupDialog& dialog, TotpSetupAction& action) {
  // Read-only: the text can be selected and copied, never changed (what is
  // copied is always the archive's secret).
  std::string formatted = vltx::totp::format_totp_secret(dialog.secret());
  // The field is built from formatted before wipe_text gets it; the reverse order would build the
  // field from the wiped text.
  SecretField shown(formatted);
  wipe_text(formatted);
  ImGui::PushFont(theme::font_registry().get(theme::TextStyle::Monospace));
  // -FLT_MIN stretches the field to the right edge of the region.
  ImGui::SetNextItemWidth(-FLT_MIN);
  runtime::secret_input("##secret_text", shown.buffer(), shown.capacity(), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopFont();
  draw_secret_actions(dialog, action);
}

void draw_code_row(std::string& code, bool accepted) {
  ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Monospace, 20));
  ImGui::SetNextItemWidth(110);
  // Rebuilt each frame from code, cut to kCodeMaxChars; zero filling keeps it terminated, and code
  // changes only when the user edits.
  char buffer[kCodeMaxChars + 1] = {};
  code.copy(buffer, std::min(code.size(), kCodeMaxChars));
  if (ImGui::InputTextWithHint("##code", "000000", buffer, sizeof buffer, ImGuiInputTextFlags_CallbackCharFilter,
                               ascii_only)) {
    code = buffer;
  }
  // Taken while the 20-point font is still pushed, so row_h is the input box's height, used below
  // to centre the icon and text.
  const float row_h = ImGui::GetItemRectSize().y;
  ImGui::PopFont();
  const bool dark = theme::current_dark();
  switch (code_verdict(code, accepted)) {
    case CodeVerdict::Accepted: {
      ImGui::SameLine();
      const ImVec2 row = ImGui::GetCursorScreenPos();
      // Centres the 16-point icon: a 30-point row gives an offset of 7.
      const ImVec2 at{row.x, row.y + (row_h - 16) / 2};
      // Reserves the icon's width at full row height so the following SameLine starts after it.
      ImGui::Dummy({16, row_h});
      const theme::Palette& p = theme::current_palette();
      icons::ImGuiPainter painter(ImGui::GetWindowDrawList(), p.dark,
                           icons::Rgba{p.panel_fill.r, p.panel_fill.g, p.panel_fill.b, p.panel_fill.a});
      icons::draw_icon(painter, icons::Rect{{at.x, at.y}, {at.x + 16, at.y + 16}}, icons::IconKind::Test, true);
      ImGui::SameLine();
      ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row.y + (row_h - ImGui::GetTextLineHeight()) / 2});
      runtime::text_coloured(theme::colours::success.pick(dark), tr("Код верный"));
      break;
    }
    case CodeVerdict::Rejected: {
      ImGui::SameLine();
      const ImVec2 row = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos({row.x, row.y + (row_h - ImGui::GetTextLineHeight()) / 2});
      runtime::text_coloured(theme::colours::error_red.pick(dark), tr("Код не совпал"));
      break;
    }
    case CodeVerdict::None: break;
  }
}

void draw_totp_steps(TotpSetupDialog& dialog, bool accepted, TotpSetupAction& action) {
  draw_step_badge(1, tr("Отсканируйте QR-код приложением-аутентификатором (Aegis, 2FAS, Bitwarden, Google "
                        "Authenticator…)."));
  detail::add_space(6);
  draw_step_badge(2, tr("Обязательно сохраните секрет отдельно (бумага, менеджер паролей):"));
  // The ID scopes keep the secret row's buttons and field apart from the code row's widgets.
  ImGui::PushID("secret");
  draw_secret_row(dialog, action);
  ImGui::PopID();
  detail::add_space(8);
  draw_step_badge(3, tr("Введите 6-значный код из приложения:"));
  ImGui::PushID("code");
  ImGui::AlignTextToFramePadding();
  draw_code_row(dialog.code, accepted);
  ImGui::PopID();
}

// The code sits in a framed group on the left; the steps go in a fixed-height child to its right.
void draw_totp_content(TotpSetupDialog& dialog, std::string_view link, bool accepted, TotpSetupAction& action) {
  const bool dark = theme::current_dark();
  {
    detail::FramedGroup::Style frame;
    frame.fill = theme::opaque(255, 255, 255);
    frame.border = theme::colours::card_border.pick(dark);
    frame.radius = 8;
    frame.margin_x = {6, 6};
    frame.margin_y = {6, 6};
    // The frame wraps the code, whose side is a whole number of modules.
    float side = 216;
    // Repeats draw_qr_code's side calculation (216, floor, 2-point minimum) so the frame hugs the
    // code; an unencodable link leaves 216 for the fallback text.
    if (const auto matrix = vltx::totp::otpauth_qr(link)) {
      side = std::max(2.0f, std::floor(216.0f / static_cast<float>(matrix->width + 4))) *
             static_cast<float>(matrix->width + 4);
    }
    // 12 covers the two 6-point horizontal margins.
    frame.width = side + 12;
    // The group makes the frame a single item, so SameLine below places the steps beside it.
    ImGui::BeginGroup();
    {
      // The inner scope ends FramedGroup before EndGroup, and its destructor draws the frame
      // behind the code.
      detail::FramedGroup group(frame);
      draw_qr_panel(link);
    }
    ImGui::EndGroup();
  }
  ImGui::SameLine(0, 10);
  const float width = ImGui::GetContentRegionAvail().x;
  // A fixed 240-point height without scrollbar or background, whatever the steps' length.
  ImGui::BeginChild("steps", {width, 240}, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  // Zero wraps text at the child's right edge.
  ImGui::PushTextWrapPos(0.0f);
  draw_totp_steps(dialog, accepted, action);
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

void draw_secret_warning() {
  const bool dark = theme::current_dark();
  const theme::Rgba amber = theme::colours::amber.pick(dark);
  detail::FramedGroup::Style frame;
  // A faint fill and a stronger border from the same amber.
  frame.fill = premultiplied_times(amber, 0.12f);
  frame.border = premultiplied_times(amber, 0.45f);
  frame.radius = 6;
  frame.margin_x = {10, 10};
  frame.margin_y = {6, 6};
  detail::FramedGroup group(frame);
  colored_label(amber, tr("Секрет показывается один раз. Без него архив не открыть, восстановить его нельзя."));
}

void draw_totp_buttons(bool accepted, bool busy, TotpSetupAction& action) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float pad = ImGui::GetStyle().FramePadding.x * 2;
  const std::string back = tr("Назад");
  const std::string create = tr("Код верный, создать архив");
  // Each button is at least the dialog button size and wider when its text needs it; the create
  // label is measured in the 14-point bold font when that font exists.
  const float back_w = std::max(theme::kDialogButtonSize.x, ImGui::CalcTextSize(back.c_str()).x + pad);
  float create_w = theme::kDialogButtonSize.x;
  if (ImFont* bold = theme::bold_font(14)) {
    create_w = std::max(create_w, bold->CalcTextSizeA(14, FLT_MAX, 0, create.c_str()).x + pad);
  }
  const float x0 = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float y = ImGui::GetCursorPosY() + 1;
  // Both buttons end at the right edge: with avail 500, back 100, spacing 8 and create 200, create
  // starts at x0 + 192.
  ImGui::SetCursorPos({x0 + avail - back_w - spacing - create_w, y});
  const bool enabled = accepted && !busy;
  ImGui::BeginDisabled(!enabled);
  if (theme::accent_button("##create", create, theme::current_dark(), {create_w, theme::kDialogButtonSize.y}) &&
      enabled) {
    action = TotpSetupAction::Create;
  }
  ImGui::EndDisabled();
  // IsItemHovered refers to the create button, the last item; AllowWhenDisabled lets the tooltip
  // explain why it cannot be pressed.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    runtime::text(busy ? tr("Подождите: выполняется другая операция") : tr("Сначала введите верный код из приложения"));
    ImGui::EndTooltip();
  }
  ImGui::SetCursorPos({x0 + avail - back_w, y});
  if (theme::fixed_size_button("##back", back, {back_w, theme::kDialogButtonSize.y})) action = TotpSetupAction::Back;
  // SetCursorPos alone does not grow the window's content, so the Dummy reserves the full row's
  // width and height.
  ImGui::SetCursorPos({x0, y - 1});
  ImGui::Dummy({avail, 32});
}

void draw_totp_setup_dialog(TotpSetupDialog& dialog, std::string_view link, bool accepted, TotpSetupAction& action,
                            bool busy) {
  ImGui::PushID("totp_setup");
  // The archive path goes through visible_text before it is shown.
  draw_modal(icons::IconKind::Test, tr("Настройка 2FA для нового архива"), vltx::base::visible_text(dialog.archive.native()));
  draw_totp_content(dialog, link, accepted, action);
  detail::add_space(10);
  draw_secret_warning();
  if (dialog.error) {
    detail::add_space(6);
    draw_error_line(*dialog.error, ImGui::GetContentRegionAvail().x);
  }
  detail::add_space(10);
  draw_totp_buttons(accepted, busy, action);
  ImGui::PopID();
}

}  // namespace veltrix::create_ui

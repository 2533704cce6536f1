// The about and how-it-works windows.
#include <cmath>
#include <numbers>

#include "archive_ui/dialog_frame.hpp"
#include "archive_ui/lock_card.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "menus/menus.hpp"
#include "runtime/runtime.hpp"
#include "theme/theme.hpp"

extern "C" {
// Declared with C linkage; the notices are the bytes from `veltrix_notices_begin` up to, but not
// including, `veltrix_notices_end`, and their pointer difference is the length.
extern const char veltrix_notices_begin[];
extern const char veltrix_notices_end[];
}

namespace veltrix::menus {

using lang::tr;
using lang::tr_fmt;

// Draws one quad as four vertices and six indices. Both top corners take `top` and both bottom
// corners take `bottom`, so the GPU's interpolation makes the vertical gradient. The font atlas's
// white-pixel UV makes the texture multiply by white, so only the vertex colours show.
void fill_vertical_gradient(ImDrawList* list, ImVec2 min, ImVec2 max, theme::Rgba top, theme::Rgba bottom) {
  // One mesh of four corners: two triangles, colours interpolated.
  const ImU32 t = theme::to_imgui_u32(top);
  const ImU32 b = theme::to_imgui_u32(bottom);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  list->PrimReserve(6, 4);
  // `PrimWriteVtx` advances `_VtxCurrentIdx`, so reading it before the writes gives the index of
  // the first corner. The six indices, (0,1,2) and (1,2,3), are relative to it.
  const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  list->PrimWriteVtx(min, uv, t);
  list->PrimWriteVtx({max.x, min.y}, uv, t);
  list->PrimWriteVtx({min.x, max.y}, uv, b);
  list->PrimWriteVtx(max, uv, b);
  list->PrimWriteIdx(base);
  list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
  list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
  list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
  list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
  list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 3));
}

// Samples 41 angles from 0.6π to 1.5π in steps of 0.0225π. With screen y pointing down, the arc
// runs from lower left through due left (π) to straight up (1.5π). Only points inside the banner
// are kept.
std::vector<ImVec2> ripple_points(ImVec2 centre, float radius, ImVec2 banner_min, ImVec2 banner_max) {
  std::vector<ImVec2> points;
  for (int i = 0; i <= 40; ++i) {
    const double angle = (0.6 + 0.9 * i / 40.0) * std::numbers::pi;
    const ImVec2 p{centre.x + radius * static_cast<float>(std::cos(angle)),
                   centre.y + radius * static_cast<float>(std::sin(angle))};
    // The bounds are inclusive, so a point lying exactly on a banner edge is kept.
    if (p.x >= banner_min.x && p.x <= banner_max.x && p.y >= banner_min.y && p.y <= banner_max.y) points.push_back(p);
  }
  return points;
}

namespace {

// `kBodyWidth` is this width less the 24-point indent on each side: 440 − 2 × 24 = 392.
constexpr float kAboutWidth = 440.0f;
constexpr float kBannerHeight = 120.0f;
constexpr float kBodyWidth = 392.0f;
constexpr theme::Rgba kBannerTop = theme::opaque(26, 61, 104);
constexpr theme::Rgba kBannerBottom = theme::opaque(47, 111, 184);
constexpr theme::Rgba kNameGold = theme::opaque(255, 200, 77);

void space(float points) { archive_ui::vspace(points); }

constexpr float kNoticesHeight = 240.0f;

// The notices in a framed field of the body's width, scrolled by itself.
void notices_field() {
  const theme::Palette& p = theme::current_palette();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::to_imgui(p.text_edit_bg));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(p.noninteractive.bg_stroke.colour));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 8.0f});
  // Both colours and both style vars are popped after `EndChild`. They are pushed before
  // `BeginChild` so the child's background, border, rounding and padding use them.
  if (ImGui::BeginChild("##third-party-notices", {kBodyWidth, kNoticesHeight}, true)) {
    ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, 12.5f));
    // This function-local static is built on the first draw only, and the reflowed text is kept
    // for the rest of the run.
    static const std::string text = reflow_for_wrapping(third_party_notices());
    runtime::text_wrapped(text);
    ImGui::PopFont();
  }
  // `EndChild` is called whether or not `BeginChild` returned true, as ImGui requires the two to
  // be paired.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

void banner() {
  const ImVec2 b0 = ImGui::GetCursorScreenPos();
  // The `Dummy` reserves the 440 × 120 banner in the layout; everything after it is drawn straight
  // onto the window draw list at `b0`.
  ImGui::Dummy({kAboutWidth, kBannerHeight});
  const ImVec2 b1{b0.x + kAboutWidth, b0.y + kBannerHeight};
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The top 12 points are a solid strip with radius-10 rounded top corners. The square-cornered
  // gradient starts at +10, below the rounded part, so the corners stay round.
  list->AddRectFilled(b0, {b1.x, b0.y + 12.0f}, theme::to_imgui_u32(kBannerTop), 10.0f, ImDrawFlags_RoundCornersTop);
  fill_vertical_gradient(list, {b0.x, b0.y + 10.0f}, b1, kBannerTop, kBannerBottom);

  // The ripples centre 60 points left of the right edge and 10 below mid-height. Radii 70, 100 and
  // 130 get alphas 18, 26 and 34, so the outer rings are brighter.
  const ImVec2 centre{b1.x - 60.0f, (b0.y + b1.y) * 0.5f + 10.0f};
  const float radii[3] = {70.0f, 100.0f, 130.0f};
  const std::uint8_t alphas[3] = {18, 26, 34};
  for (int r = 0; r < 3; ++r) {
    for (const ImVec2& p : ripple_points(centre, radii[r], b0, b1)) list->PathLineTo(p);
    // Flags 0 make an open stroke. `PathStroke` also clears the path, so each ring starts fresh.
    list->PathStroke(theme::to_imgui_u32(theme::white_alpha(alphas[r])), 0, 1.5f);
  }

  const ImVec2 tile0{b0.x + 24.0f, b0.y + 22.0f};
  const ImVec2 tile1{b0.x + 100.0f, b0.y + 98.0f};
  // The tile is 76 × 76. The 60-point icon at an 8-point inset leaves 8 points on each side.
  list->AddRectFilled(tile0, tile1, theme::to_imgui_u32(theme::white_alpha(235)), 16.0f);
  archive_ui::icon_at({tile0.x + 8.0f, tile0.y + 8.0f}, 60.0f, icons::IconKind::Archive, true);

  static constexpr std::string_view kFirst = "Velt";
  static constexpr std::string_view kLast = "rix";
  ImFont* bold = theme::bold_font(30.0f);
  const ImVec2 name_at{b0.x + 118.0f, b0.y + 30.0f};
  list->AddText(bold, 30.0f, name_at, theme::to_imgui_u32(theme::white_alpha(255)), kFirst.data(),
                kFirst.data() + kFirst.size());
  // The second part is placed right after the first part's measured width at the same 30-point
  // size, so the two colours meet without a gap.
  const float first_w = bold->CalcTextSizeA(30.0f, FLT_MAX, 0.0f, kFirst.data(), kFirst.data() + kFirst.size()).x;
  list->AddText(bold, 30.0f, {name_at.x + first_w, name_at.y}, theme::to_imgui_u32(kNameGold), kLast.data(),
                kLast.data() + kLast.size());

  const std::string tagline = tr("архиватор с замком времени");
  theme::font_registry().note_text(tagline);
  // An empty translation draws no tagline at all.
  if (!tagline.empty()) {
    list->AddText(theme::font_registry().get(theme::FontFamily::Proportional, 14.0f), 14.0f,
                  {b0.x + 119.0f, b0.y + 74.0f}, theme::to_imgui_u32(theme::white_alpha(210)), tagline.data(),
                  tagline.data() + tagline.size());
  }
}

}  // namespace

std::string_view third_party_notices() {
  return {veltrix_notices_begin, static_cast<std::size_t>(veltrix_notices_end - veltrix_notices_begin)};
}

std::string reflow_for_wrapping(std::string_view text) {
  const auto starts_line = [](std::string_view line) {
    // A line "starts" a block when it is empty, begins with a space, '-' or '(', or begins with
    // digits followed by '.'. For example, "12. Terms" counts, but "12" and "12 Terms" do not.
    if (line.empty() || line.front() == ' ' || line.front() == '-' || line.front() == '(') return true;
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    return digits > 0 && digits < line.size() && line[digits] == '.';
  };
  std::string out;
  out.reserve(text.size());
  std::string_view previous;
  bool first = true;
  for (;;) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!first) {
      // `find_first_not_of('-') == npos` on a non-empty line means it is all dashes, a rule, and
      // the line after it keeps its break.
      const bool join = !previous.empty() && !starts_line(line) && previous.find_first_not_of('-') != std::string_view::npos &&
                        previous.front() != ' ';
      out.push_back(join ? ' ' : '\n');
    }
    out += line;
    previous = line;
    first = false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

void draw_about_window(bool& close, bool& licences) {
  const bool dark = theme::current_dark();
  banner();
  space(14.0f);
  ImGui::Indent(24.0f);
  const float left = ImGui::GetCursorPosX();
  ImGui::PushTextWrapPos(left + kBodyWidth);

  archive_ui::draw_badge(archive_ui::kNoIcon, tr_fmt("Версия {v}", {{"v", kProgramVersion}}),
                         theme::colours::accent.pick(dark));
  ImGui::SameLine();
  archive_ui::draw_badge(static_cast<std::uint8_t>(icons::IconKind::Clock), "drand quicknet",
                         theme::colours::teal.pick(dark));
  space(8.0f);
  runtime::text_wrapped(
      tr("Архиватор с замком времени. Время открытия обеспечивает сеть drand (League of Entropy, quicknet)."));
  space(4.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(theme::current_palette().weak_text));
  runtime::text_wrapped(tr("Сжатие zstd, шифрование XChaCha20-Poly1305, пароль Argon2id, 2FA (TOTP-секрет)."));
  ImGui::PopStyleColor();
  space(12.0f);
  // `licences` is flipped by the button drawn below, so the field appears or vanishes on the frame
  // after the click.
  if (licences) {
    notices_field();
    space(8.0f);
  }
  // The button row: the notices at the left, OK at the right end of the body.
  const float button_y = ImGui::GetCursorPosY();
  // The `Dummy` reserves a 32-point row. Both buttons are then placed into it by `SetCursorPos`,
  // vertically centred, and the cursor is moved below the row afterwards.
  ImGui::Dummy({kBodyWidth, 32.0f});
  const float button_top = button_y + (32.0f - theme::kDialogButtonSize.y) * 0.5f;
  ImGui::SetCursorPos({left, button_top});
  if (theme::fixed_size_button("about-licences", tr("Лицензии…"))) licences = !licences;
  // OK is right-aligned, so its right edge lies at `left + kBodyWidth`.
  ImGui::SetCursorPos({left + kBodyWidth - theme::kDialogButtonSize.x, button_top});
  if (theme::accent_button("about-ok", "OK", dark)) {
    close = true;
    // Closing also folds the notices, so the window opens without them next time.
    licences = false;
  }
  ImGui::SetCursorPos({left, button_y + 32.0f});
  ImGui::PopTextWrapPos();
  ImGui::Unindent(24.0f);
  ImGui::Dummy({kAboutWidth, 18.0f - ImGui::GetStyle().ItemSpacing.y});  // the bottom margin
}

void draw_how_it_works_window() {
  struct Section {
    const char* heading;
    const char* paragraph;
    bool translated_heading;
  };
  static constexpr Section kSections[] = {
      {"Замок времени",
       "При создании архива случайный ключ шифруется «на будущее» схемой tlock на номер раунда drand, "
       "соответствующий выбранной дате. Подпись этого раунда, которая расшифровывает ключ, сеть drand публикует "
       "ровно в назначенное время, и раньше её не может получить никто, включая автора архива.",
       true},
      {"Пароль",
       "Если задан пароль, ключ архива дополнительно зависит от Argon2id(пароль). После наступления даты без "
       "пароля архив всё равно не открыть.",
       true},
      {"2FA",
       "При включённой 2FA создаётся секрет аутентификатора (TOTP). Его QR-код добавляется в приложение (Aegis, "
       "2FAS, Bitwarden и др.), а сам секрет входит в ключ архива. Для открытия нужен этот секрет: его можно "
       "посмотреть в приложении или в сохранённой копии. Без него архив не открыть.",
       false},
      {"Резервного ключа нет",
       "Ни у кого нет мастер-ключа. Если сеть drand перестанет работать навсегда, архивы, дата которых ещё не "
       "наступила, открыть будет нельзя.",
       true},
  };
  const theme::Rgba strong = theme::current_palette().strong_text;
  bool first = true;
  // Sections are separated by 6 points, with none before the first. Paragraphs always pass through
  // `tr`; a heading does only when `translated_heading` is set.
  for (const Section& s : kSections) {
    if (!first) space(6.0f);
    first = false;
    runtime::text_coloured(strong, s.translated_heading ? tr(s.heading) : std::string(s.heading));
    runtime::text_wrapped(tr(s.paragraph));
  }
}

}  // namespace veltrix::menus

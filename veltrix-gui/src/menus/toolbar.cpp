// The toolbar: its enabled rules, buttons, divider and product mark.
#include <algorithm>
#include <cmath>

#include "archive_ui/dialog_frame.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "lang/language.hpp"
#include "menus/menus.hpp"
#include "runtime/runtime.hpp"
#include "theme/theme.hpp"

namespace veltrix::menus {

using app::AppState;
using app::ArchiveView;
using app::archive_view;
using app::find_archive_path;
using app::selected_entries;
using lang::tr;

namespace {

// Each button takes a fixed 72 by 64 cell. The divider uses the same height, so the row stays one
// line tall, and draw_toolbar_panel sizes its background from kCellHeight.
constexpr float kCellWidth = 72.0f;
constexpr float kCellHeight = 64.0f;
constexpr float kDividerWidth = 11.0f;
// A highlight goes from 0 to 1 in this many seconds. At 60 frames a second each frame adds about
// 0.0167 / 0.12 ≈ 0.14, so a full fade takes about eight frames.
constexpr float kFadeSeconds = 0.12f;

// Multiplies a channel and rounds half up by adding 0.5 before truncating, then clamps to a byte.
// For example, 200 * 0.55 = 110 gives 110, 255 * 1.2 clamps to 255, and a negative product clamps
// to 0.
std::uint8_t scaled(float channel, float factor) {
  return static_cast<std::uint8_t>(std::clamp(std::trunc(channel * factor + 0.5f), 0.0f, 255.0f));
}

theme::Rgba line_colour(bool dark) { return theme::colours::separator_line.pick(dark); }

ImFont* proportional(float size) { return theme::font_registry().get(theme::FontFamily::Proportional, size); }

void tooltip(std::string_view s) {
  ImGui::BeginTooltip();
  runtime::text(s);
  ImGui::EndTooltip();
}

// The highlight strength of the cell `id`, moved toward its target by the
// time of this frame. True while it still moves.
bool animate(ImGuiID id, bool on, float& t) {
  // The strength is kept in the toolkit's per-window state storage under the cell's ID and starts
  // at 0, so it lasts from frame to frame with no field here. The ID must therefore be the same on
  // every frame.
  float* stored = ImGui::GetStateStorage()->GetFloatRef(id, 0.0f);
  // The step grows with this frame's DeltaTime, so the fade speed does not depend on the frame
  // rate. A frame of 0.12 s or longer jumps straight to 0 or 1.
  const float step = ImGui::GetIO().DeltaTime / kFadeSeconds;
  *stored = on ? std::min(1.0f, *stored + step) : std::max(0.0f, *stored - step);
  t = *stored;
  return on ? t < 1.0f : t > 0.0f;
}

// Whether some button's highlight is still fading this frame.
bool g_fading = false;

}  // namespace

// The array order is the drawing order. It must match the order of toolbar_enabled's flags and the
// index 5 at which draw_toolbar puts the divider. Labels and tips are untranslated keys, passed
// through tr when drawn.
const std::array<ToolbarButtonDef, kToolbarButtons>& toolbar_buttons() {
  static const std::array<ToolbarButtonDef, kToolbarButtons> buttons{{
      {icons::IconKind::Add, "Добавить", "Упаковать выбранное в архив с замком времени", Command::AddFiles},
      {icons::IconKind::Extract, "Извлечь…", "Извлечь файлы в папку", Command::Extract},
      {icons::IconKind::Test, "Тест", "Проверить целостность архива", Command::Test},
      {icons::IconKind::View, "Просмотр", "Открыть выбранный файл", Command::View},
      {icons::IconKind::Delete, "Удалить", "Удалить выбранное", Command::Delete},
      {icons::IconKind::Search, "Найти", "Найти файлы по имени", Command::FindFiles},
      {icons::IconKind::Wizard, "Мастер", "Пошаговое создание или распаковка", Command::Wizard},
      {icons::IconKind::Info, "Инфо", "Сведения об архиве", Command::ArchiveInfo},
  }};
  return buttons;
}

// Returns an untranslated key that the caller translates. Only AddFiles has a tip that changes
// with the state.
const char* toolbar_tip(const ToolbarButtonDef& button, const ToolbarState& s) {
  // Inside an archive "Добавить" adds to it; outside it packs a new one.
  if (button.command == Command::AddFiles && s.in_archive) return "Добавить файлы в архив";
  return button.tip;
}

std::string toolbar_tip_text(const ToolbarButtonDef& button, const ToolbarState& s, bool enabled) {
  // The lock message is used only when the button is disabled, the archive is still locked and no
  // job runs, which is when the lock is what disables Extract. While a job runs, the usual tip is
  // kept.
  if (!enabled && button.command == Command::Extract && s.locked_until && !s.job_running) {
    return lang::tr_fmt("Архив заперт до {time}: извлечь файлы можно, когда это время наступит.",
                        {{"time", *s.locked_until}});
  }
  return tr(toolbar_tip(button, s));
}

// Returns one flag per button, in toolbar_buttons order, and a running job disables every button
// but Info. For example, with no job, inside an opened but still locked archive with no rows
// selected: Add, Test, Find, Wizard and Info are on, View and Delete are off, and Extract is on
// only if archive_selected.
std::array<bool, kToolbarButtons> toolbar_enabled(const ToolbarState& s) {
  const bool idle = !s.job_running;
  // Outside an archive always; inside one only once it is opened.
  const bool open_if_inside = !s.in_archive || s.archive_open;
  // Inside an archive whose time has come it opens first (asking for what
  // it needs); one still locked has nothing to extract yet.
  const bool extractable_inside = s.in_archive && !s.locked_until;
  return {
      idle && open_if_inside,                           // Добавить
      idle && (extractable_inside || s.archive_selected),  // Извлечь…
      idle && (s.archive_open || s.archive_selected),   // Тест
      idle && s.rows_selected && open_if_inside,        // Просмотр
      idle && s.rows_selected && open_if_inside,        // Удалить
      idle,                                             // Найти
      idle,                                             // Мастер
      true,                                             // Инфо
  };
}

// Gathers from AppState everything the enabled rules, tips and background need, so drawing reads
// only this struct. archive_open needs both opened() and a session. locked_until is filled only
// when the lock state at the current UTC time is Locked; otherwise it stays empty, and that empty
// value is what the enabled rules and lock tip test.
ToolbarState toolbar_state(const AppState& app, bool dark) {
  ToolbarState s;
  const ArchiveView* view = archive_view(app);
  s.job_running = app.job.has_value();
  s.in_archive = view != nullptr;
  s.archive_open = view != nullptr && view->opened() && view->session != nullptr;
  if (view != nullptr) {
    if (const app::LockState lock = app::lock_state(*view, app.services.utc_now()); lock.kind == app::LockState::Kind::Locked) {
      s.locked_until = app::format_local_time(app::opening_time(view->header));
    }
  }
  // archive_selected holds when the selected entries yield an archive path. rows_selected holds
  // when anything at all is selected.
  s.archive_selected = find_archive_path(selected_entries(app)).has_value();
  s.rows_selected = !app.selection.empty();
  s.dark = dark;
  const runtime::panel_style::Gradient g = runtime::panel_style::toolbar_background(dark);
  s.gradient_top = g.top;
  s.gradient_bottom = g.bottom;
  return s;
}

// The fill is one of four opaque colours, chosen by pressed and dark, and every channel, alpha
// included, is scaled by t. At t = 0 it is transparent; at t = 0.5 the fill alpha is 128. A
// pressed cell strokes in the full accent colour. Otherwise the stroke is the accent at 55% with
// alpha 140, so at t = 0.5 its alpha is 70.
Highlight toolbar_highlight(float t, bool pressed, bool dark) {
  const theme::Rgba fill = pressed ? (dark ? theme::opaque(43, 77, 117) : theme::opaque(198, 219, 243))
                                   : (dark ? theme::opaque(48, 64, 84) : theme::opaque(227, 238, 251));
  const theme::Rgba accent = theme::colours::accent.pick(dark);
  Highlight h;
  h.fill = {scaled(fill.r, t), scaled(fill.g, t), scaled(fill.b, t), scaled(255.0f, t)};
  theme::Rgba stroke = accent;
  if (!pressed) stroke = {scaled(accent.r, 0.55f), scaled(accent.g, 0.55f), scaled(accent.b, 0.55f), 140};
  h.stroke = {scaled(stroke.r, t), scaled(stroke.g, t), scaled(stroke.b, t), scaled(stroke.a, t)};
  return h;
}

bool toolbar_button(icons::IconKind icon, std::string_view label, bool enabled, std::string_view tip) {
  // The ID is pushed from the icon, so each button keeps its own hover and fade state. Two buttons
  // with the same icon would share it.
  ImGui::PushID(static_cast<int>(icon));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max{min.x + kCellWidth, min.y + kCellHeight};
  bool clicked = false;
  if (enabled) {
    clicked = ImGui::InvisibleButton("##tool", {kCellWidth, kCellHeight});
  } else {
    // A disabled cell takes the same space as an enabled one but cannot be clicked or become
    // active. It can still be hovered, so its tooltip, such as the lock message, still shows.
    ImGui::Dummy({kCellWidth, kCellHeight});
  }
  const bool hovered = ImGui::IsItemHovered();
  // Pressed needs the left button still held down, so on the release frame the cell no longer
  // draws as pressed.
  const bool pressed = enabled && ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  float t = 0.0f;
  // Disabled cells never light up. Any button still fading sets g_fading, which draw_toolbar
  // returns so that another frame can be asked for.
  if (animate(ImGui::GetID("##glow"), enabled && hovered, t)) g_fading = true;
  ImGui::PopID();

  const bool dark = theme::current_dark();
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (t > 0.0f) {
    const Highlight h = toolbar_highlight(t, pressed, dark);
    // The fill is inset 1 point. The stroke is inset a further 0.5, so its 1-pixel line falls on
    // pixel centres.
    const ImVec2 a{min.x + 1.0f, min.y + 1.0f};
    const ImVec2 b{max.x - 1.0f, max.y - 1.0f};
    list->AddRectFilled(a, b, theme::to_imgui_u32(h.fill), 6.0f);
    // A 1-point stroke inside the edge.
    list->AddRect({a.x + 0.5f, a.y + 0.5f}, {b.x - 0.5f, b.y - 0.5f}, theme::to_imgui_u32(h.stroke), 6.0f, 0, 1.0f);
  }
  // While the button is pressed, the icon and label both move down 1 point.
  const float shift = pressed ? 1.0f : 0.0f;
  const float cx = (min.x + max.x) * 0.5f;
  // The 32-point icon is centred across the cell, with its middle 22 points below the cell's top.
  archive_ui::icon_at({cx - 16.0f, min.y + 22.0f - 16.0f + shift}, 32.0f, icon, enabled);

  const theme::Palette& p = theme::current_palette();
  theme::Rgba colour = p.noninteractive.fg_stroke.colour;
  if (!enabled) {
    const theme::Rgba w = p.weak_text;
    // A disabled label uses the weak text colour with every channel, alpha included, at 80%.
    colour = {scaled(w.r, 0.8f), scaled(w.g, 0.8f), scaled(w.b, 0.8f), scaled(w.a, 0.8f)};
  }
  if (!label.empty()) {
    theme::font_registry().note_text(label);
    ImFont* font = proportional(13.0f);
    const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, label.data(), label.data() + label.size());
    // The label is centred across the cell on a whole pixel, with its bottom 6 points above the
    // cell's bottom.
    list->AddText(font, 13.0f, {std::round(cx - size.x * 0.5f), max.y - 6.0f - size.y + shift},
                  theme::to_imgui_u32(colour), label.data(), label.data() + label.size());
  }
  if (hovered && !tip.empty()) tooltip(tip);
  return enabled && clicked;
}

namespace {

void divider(bool dark) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy({kDividerWidth, kCellHeight});
  // Puts the 1-pixel line on a pixel centre: for min.x = 100.3, floor(105.8) + 0.5 = 105.5. The
  // line stops 10 points short of the cell's top and bottom.
  const float x = std::floor(min.x + kDividerWidth * 0.5f) + 0.5f;
  ImGui::GetWindowDrawList()->AddLine({x, min.y + 10.0f}, {x, min.y + kCellHeight - 10.0f},
                                      theme::to_imgui_u32(line_colour(dark)), 1.0f);
}

// The archive icon, "Veltrix" in two colours and the subtitle at the right
// end of the row; left out whole when it would come near the last button.
void product_mark(float row_top, float next_item_x, float right, bool dark) {
  static constexpr std::string_view kName = "Veltrix";
  const std::string subtitle = tr("архивы с замком времени");
  theme::font_registry().note_text(subtitle);
  ImFont* bold = theme::bold_font(22.0f);
  ImFont* small = proportional(11.5f);
  const ImVec2 title_size = bold->CalcTextSizeA(22.0f, FLT_MAX, 0.0f, kName.data(), kName.data() + kName.size());
  const ImVec2 sub_size = small->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, subtitle.data(), subtitle.data() + subtitle.size());
  // 50 points to the left of the text hold the 42-point icon and a gap. The text width is that of
  // the wider of the title and the subtitle.
  const float x0 = right - std::max(title_size.x, sub_size.x) - 50.0f;
  // For example, with right = 900 and the wider text 120 wide, x0 = 730. If the last button ends
  // at 720, then 730 <= 736 and nothing is drawn.
  if (x0 <= next_item_x + 16.0f) return;
  // m is the row's vertical middle, and the icon is centred on it. The title ends 3 points below
  // m, where the subtitle begins.
  const float m = row_top + kCellHeight * 0.5f;
  archive_ui::icon_at({x0, m - 21.0f}, 42.0f, icons::IconKind::Archive, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const theme::Palette& p = theme::current_palette();
  const float title_top = m + 3.0f - title_size.y;
  // The name is split after four characters. The first part is drawn in strong text and the rest
  // in the accent colour, placed at the first part's measured width so the two parts meet.
  const std::string_view first = kName.substr(0, 4);
  const std::string_view last = kName.substr(4);
  list->AddText(bold, 22.0f, {x0 + 50.0f, title_top}, theme::to_imgui_u32(p.strong_text), first.data(),
                first.data() + first.size());
  const float first_w = bold->CalcTextSizeA(22.0f, FLT_MAX, 0.0f, first.data(), first.data() + first.size()).x;
  list->AddText(bold, 22.0f, {x0 + 50.0f + first_w, title_top}, theme::to_imgui_u32(theme::colours::accent.pick(dark)),
                last.data(), last.data() + last.size());
  if (!subtitle.empty()) {
    list->AddText(small, 11.5f, {x0 + 51.0f, m + 3.0f}, theme::to_imgui_u32(p.weak_text), subtitle.data(),
                  subtitle.data() + subtitle.size());
  }
}

}  // namespace

bool draw_toolbar(const ToolbarState& s, MenuChoice& choice) {
  // Reset on each frame, then set by any button whose highlight is still moving.
  g_fading = false;
  const std::array<bool, kToolbarButtons> enabled = toolbar_enabled(s);
  const std::array<ToolbarButtonDef, kToolbarButtons>& buttons = toolbar_buttons();
  const float row_top = ImGui::GetCursorScreenPos().y;
  // One point of horizontal space between cells; the vertical spacing is left as it was.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {1.0f, ImGui::GetStyle().ItemSpacing.y});
  for (std::size_t i = 0; i < kToolbarButtons; ++i) {
    if (i > 0) ImGui::SameLine();
    if (i == 5) {
      divider(s.dark);
      ImGui::SameLine();
    }
    const ToolbarButtonDef& b = buttons[i];
    // choice.command is written only on a click; otherwise the caller's value stays.
    if (toolbar_button(b.icon, tr(b.label), enabled[i], toolbar_tip_text(b, s, enabled[i]))) choice.command = b.command;
  }
  // Measured on the last button, as the left limit that the product mark must keep clear of.
  const float next_item_x = ImGui::GetItemRectMax().x + 1.0f;
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  product_mark(row_top, next_item_x, window->Pos.x + window->Size.x - 10.0f, s.dark);
  return g_fading;
}

void draw_toolbar_panel(const ToolbarState& s, AppState& app, MenuChoice& choice) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The background reaches 10 points left of the cursor and 3 above and below the row, out to the
  // window's right edge.
  const ImVec2 min{at.x - 10.0f, at.y - 3.0f};
  const ImVec2 max{window->Pos.x + window->Size.x, at.y + kCellHeight + 3.0f};
  ImDrawList* list = ImGui::GetWindowDrawList();
  // A full-screen clip is pushed so the gradient can cover the padding outside the content area.
  // It is drawn before the buttons, so they draw over it.
  list->PushClipRectFullScreen();
  fill_vertical_gradient(list, min, max, s.gradient_top, s.gradient_bottom);
  list->AddLine({min.x, max.y - 0.5f}, {max.x, max.y - 0.5f}, theme::to_imgui_u32(line_colour(s.dark)), 1.0f);
  list->PopClipRect();
  // request_repaint is optional and is checked first. It is called only while some highlight is
  // still fading, so the fade gets further frames.
  if (draw_toolbar(s, choice) && app.services.request_repaint) app.services.request_repaint();
}

}  // namespace veltrix::menus

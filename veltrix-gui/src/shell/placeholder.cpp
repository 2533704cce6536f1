// translation keys: lookup calls only (the stand-in's sample rows and labels are not keys)
#include "shell/placeholder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/utf8.hpp"
#include "imgui.h"
#include "runtime/runtime.hpp"
#include "theme/theme.hpp"

namespace veltrix::shell {

namespace {

struct SampleRow {
  const char* name;
  const char* size;
  const char* time;
  // A name whose characters are not in the texts baked at start: they are
  // found missing while drawing and baked between frames.
  bool late = false;
};

// Names in the scripts the fonts must carry, and names that must not break a frame.
constexpr SampleRow kRows[] = {
    {"Отчёт за квартал.pdf", "1\u202F234\u202F567 байт", "13.12.2026 18:30"},
    {"Quarterly report.pdf", "2,4 МБ", "12.12.2026 09:05"},
    {"四半期レポート.xlsx", "88 КБ", "01.11.2026 14:12"},
    {"तिमाही रिपोर्ट.docx", "15 КБ", "30.10.2026 08:00"},
    {"분기 보고서.hwp", "41 КБ", "29.10.2026 17:45"},
    {"%s%n%s%n.txt", "0 байт", "01.01.2026 00:00"},
    {"a##b.txt", "3 байта", "01.01.2026 00:00"},
    {"\xE2\x80\x8F" "right-to-left" "\xE2\x80\x8E" ".txt", "5 байт", "01.01.2026 00:00"},
    {"\xFF\xFE broken name.bin", "7 байт", "01.01.2026 00:00"},
    {"«Архив» … ✔ ✕ ▾ ▴.vltx", "1,0 ГБ", "20.12.2026 12:00"},
    {"年度预算 草稿.xlsx", "12 КБ", "02.02.2026 10:10", true},
};

// The menu bar's labels, drawn side by side in `frame` and also fed to the atlas through
// `sample_texts`.
constexpr const char* kMenus[] = {"Файл", "Архив", "Вид", "Настройки", "Справка"};

// Texts whose characters the atlas must hold, as the language tables will be.
std::vector<std::string_view> sample_texts() {
  // The views point into string literals, so they stay valid after the vector is returned; a late
  // row still adds its size and time, only its name is left out.
  std::vector<std::string_view> texts;
  for (const SampleRow& r : kRows) {
    if (!r.late) texts.push_back(r.name);
    texts.insert(texts.end(), {r.size, r.time});
  }
  for (const char* m : kMenus) texts.push_back(m);
  texts.insert(texts.end(), {"Открыть", "Извлечь", "Добавить", "Имя", "Размер", "Изменён", "Адрес",
                             "Готово: 11 объектов, 1,1 ГБ", "Veltrix — архивы с замком времени"});
  return texts;
}

// Straight-alpha icon pixel helpers.
float coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

}  // namespace

// Each of the 256x256 pixels is sampled at its centre; its colour runs from the accent towards
// white by `white`, and its alpha is the square's coverage. At pixel (128, 128) the centre is
// (128.5, 128.5): qx = qy = -63.5, box = -63.5 - 48 = -111.5, coverage 1; |px - 128| = 0.5 < 7
// with py in (84, 132), so white = 1, giving an opaque white pixel.
IconImage placeholder_icon() {
  constexpr int n = 256;
  IconImage icon{n, n, std::vector<std::uint8_t>(static_cast<std::size_t>(n) * n * 4)};
  const theme::Rgba accent = theme::colours::accent.pick(false);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Rounded square: distance to a box of half-size 112 with corner radius 48.
      const float qx = std::abs(px - 128) - (112 - 48), qy = std::abs(py - 128) - (112 - 48);
      // Signed distance to the rounded box: negative inside, positive outside; `coverage` turns it
      // into a one-pixel edge, 1 at distance -0.5 or less and 0 at 0.5 or more.
      const float box = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - 48;
      const float square = coverage(box);
      // Clock ring and hands in white.
      const float r = std::hypot(px - 128, py - 128);
      // The ring is fully white where |r - 64| <= 8.5 and fades out by 9.5.
      float white = coverage(std::abs(r - 64) - 9);
      // Two bars 14 wide: one running up from the centre to y 84, one running right to x 162.
      if (std::abs(px - 128) < 7 && py > 84 && py < 132) white = std::max(white, 1.0f);
      if (std::abs(py - 128) < 7 && px > 122 && px < 162) white = std::max(white, 1.0f);
      // Scaling by the square's coverage keeps the white inside the rounded square, whose edge
      // also sets alpha.
      white *= square;
      // Row-major, four bytes per pixel; the index is computed in size_t before multiplying.
      std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * n + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(accent.r + (255 - accent.r) * white));
      p[1] = static_cast<std::uint8_t>(std::lround(accent.g + (255 - accent.g) * white));
      p[2] = static_cast<std::uint8_t>(std::lround(accent.b + (255 - accent.b) * white));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * square));
    }
  }
  return icon;
}

PlaceholderOptions placeholder_options_from_environment() {
  PlaceholderOptions o;
  // The language is taken only when the variable is set, valid UTF-8 and not empty; otherwise the
  // default in PlaceholderOptions stays.
  if (const char* lang = std::getenv("VELTRIX_LANG"); lang != nullptr && vltx::is_valid_utf8(lang) && *lang != 0) {
    o.language = lang;
  }
  o.dark = dark_from_environment().value_or(false);
  // Any set value of VELTRIX_SCREENSHOT becomes the path, and the constructor then starts
  // screenshot mode.
  if (const char* shot = std::getenv("VELTRIX_SCREENSHOT"); shot != nullptr) o.screenshot_path = shot;
  return o;
}

PlaceholderApp::PlaceholderApp(PlaceholderOptions options) : options_(std::move(options)) {
  if (options_.screenshot_path) screenshot_.emplace(*options_.screenshot_path);
}

// Runs on the helper thread while the window is made, so it touches only the font atlas, as
// App::prepare requires.
void PlaceholderApp::prepare() { theme::install_fonts_for_language(options_.language, sample_texts()); }

void PlaceholderApp::start(FrameContext&) { theme::apply_theme(options_.dark); }

void PlaceholderApp::frame(FrameContext& ctx) {
  // The theme is read back from what `start` applied, not from options_.dark.
  const bool dark = theme::current_dark();
  const theme::Palette& p = theme::current_palette();
  ctx.set_title("Veltrix");

  ctx.panels.begin_top("##menu-panel", runtime::panel_style::menu_bar(p));
  for (const char* menu : kMenus) {
    runtime::text(menu);
    // The NewLine after the loop ends the last SameLine, so the panel's content covers the line.
    ImGui::SameLine(0, 14);
  }
  ImGui::NewLine();
  ctx.panels.end_panel();

  ctx.panels.begin_top("##toolbar-panel", runtime::panel_style::toolbar());
  {
    // The gradient spans the toolbar window's whole rectangle and is added before the buttons, so
    // they draw on top of it.
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max{min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight()};
    const runtime::panel_style::Gradient g = runtime::panel_style::toolbar_background(dark);
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(min, max, theme::to_imgui_u32(g.top), theme::to_imgui_u32(g.top),
                                                        theme::to_imgui_u32(g.bottom), theme::to_imgui_u32(g.bottom));
  }
  theme::accent_button("open", "Открыть", dark);
  ImGui::SameLine();
  theme::fixed_size_button("extract", "Извлечь");
  ImGui::SameLine();
  theme::fixed_size_button("add", "Добавить");
  ctx.panels.end_panel();

  ctx.panels.begin_top("##address-panel", runtime::panel_style::address_bar(p));
  ImGui::AlignTextToFramePadding();
  runtime::text("Адрес");
  ImGui::SameLine();
  {
    // The address field is drawn straight on the draw list. Its text is noted with the font
    // registry first, and the Dummy of the same size reserves its place in the layout.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ctx.panels.content_width();
    const float height = ImGui::GetFrameHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, {pos.x + width, pos.y + height}, theme::to_imgui_u32(p.text_edit_bg), 4.0f);
    dl->AddRect(pos, {pos.x + width, pos.y + height}, theme::to_imgui_u32(p.inactive.bg_stroke.colour), 4.0f);
    const std::string_view path = "/home/user/Документы/Отчёты 2026";
    theme::font_registry().note_text(path);
    // Vertically centred: with a frame height of 22 and a font size of 14, the text starts 4
    // points down.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), {pos.x + 8, pos.y + (height - ImGui::GetFontSize()) * 0.5f},
                ImGui::GetColorU32(ImGuiCol_Text), path.data(), path.data() + path.size());
    ImGui::Dummy({width, height});
  }
  ctx.panels.end_panel();

  ctx.panels.begin_bottom("##status-panel", runtime::panel_style::status_bar(p));
  runtime::text("Готово: 11 объектов, 1,1 ГБ");
  ctx.panels.end_panel();

  ctx.panels.begin_central("##central-panel", runtime::panel_style::central(p));
  // Stretch weights 3 : 1 : 1.2 share the width; at 520 points the columns get 300, 100 and 120.
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY |
                                ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp;
  if (ImGui::BeginTable("##listing", 3, flags)) {
    // Freezes the header row so it stays in view while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn("##size", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("##time", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::GetFrameHeight());
    const char* headers[] = {"Имя", "Размер", "Изменён"};
    for (int c = 0; c < 3; ++c) {
      ImGui::TableSetColumnIndex(c);
      ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, theme::to_imgui_u32(p.code_bg));
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6);
      runtime::text_in_font(theme::bold_font(14.0f), headers[c]);
    }
    for (const SampleRow& row : kRows) {
      ImGui::TableNextRow(0, 24.0f);
      ImGui::TableSetColumnIndex(0);
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6);
      // Names that are not valid UTF-8 go through to_utf8_lossy before drawing.
      runtime::text(vltx::to_utf8_lossy(row.name));
      ImGui::TableSetColumnIndex(1);
      runtime::text_coloured(p.weak_text, row.size);
      ImGui::TableSetColumnIndex(2);
      runtime::text_coloured(p.weak_text, row.time);
    }
    ImGui::EndTable();
  }
  ctx.panels.end_panel();

  // Screenshot mode steps last, at the end of every frame as its contract asks.
  if (screenshot_) screenshot_->step(ctx);
}

void PlaceholderApp::on_close() {
  // The flag makes the options' callback run at most once, even if on_close is reached twice.
  if (closed_) return;
  closed_ = true;
  if (options_.on_close) options_.on_close();
}

}  // namespace veltrix::shell

// The unlock-time editor: the date picker, hour and minute, presets and the
// status line with the time left and the drand round.
#include <cstdio>
#include <string>

#include "create_ui/calendar.hpp"
#include "create_ui/create_ui.hpp"
#include "create_ui/widgets.hpp"
#include "drand/drand.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "runtime/widgets.hpp"
#include "theme/theme.hpp"
#include "app/unlock_time.hpp"

namespace veltrix::create_ui {

using app::CalendarDate;
using app::CreateDialog;
using app::UnlockPreset;
using app::apply_unlock_preset;
using app::kUnlockPresets;
using app::unlock_datetime;
using lang::tr;
using lang::tr_fmt;

namespace {

// Translation keys passed through tr; the index is the month minus 1.
constexpr const char* kMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                         "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Monday first, in the column order of month_grid and is_weekend_column.
constexpr const char* kWeekdayNames[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};

// Pads to two digits (7 gives "07"); larger values print in full.
std::string two_digits(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

// Day, month and four-digit year: 5 March 2030 gives "05.03.2030".
std::string date_text(const CalendarDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", static_cast<unsigned>(d.day), static_cast<unsigned>(d.month),
                static_cast<int>(d.year));
  return buf;
}

// A small calendar sheet: a frame with a darker top band and two rings.
void draw_calendar_mark(ImDrawList* list, ImVec2 at, float size, ImU32 colour) {
  // The frame starts 2 points down so the two ring lines (0 to 4) stick out above it; the band
  // covers the top 38 percent, and the dots form two rows of three.
  const ImVec2 max{at.x + size, at.y + size};
  list->AddRect({at.x, at.y + 2}, max, colour, 2.0f, 0, 1.2f);
  list->AddRectFilled({at.x, at.y + 2}, {max.x, at.y + size * 0.38f}, colour, 2.0f, ImDrawFlags_RoundCornersTop);
  list->AddLine({at.x + size * 0.3f, at.y}, {at.x + size * 0.3f, at.y + 4}, colour, 1.4f);
  list->AddLine({at.x + size * 0.7f, at.y}, {at.x + size * 0.7f, at.y + 4}, colour, 1.4f);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      const float x = at.x + size * (0.22f + 0.28f * static_cast<float>(c));
      const float y = at.y + size * (0.55f + 0.24f * static_cast<float>(r));
      list->AddRectFilled({x - 1, y - 1}, {x + 1, y + 1}, colour);
    }
  }
}

// A combo box whose preview and items are drawn as text; `pick` gets the
// chosen index.
template <typename Label>
bool combo(const char* id, float width, int current, int count, Label label, int& pick) {
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  const std::string preview = label(current);
  theme::font_registry().note_text(preview);
  if (ImGui::BeginCombo(id, preview.c_str(), ImGuiComboFlags_HeightLarge)) {
    for (int i = 0; i < count; ++i) {
      const bool selected = i == current;
      // Items use their index as id, so two items with the same text still stay apart.
      if (detail::selectable_text(std::to_string(i), label(i), selected, {0, 0})) {
        pick = i;
        changed = true;
      }
      // Scrolls the chosen item into view when the list opens.
      if (selected && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
    }
    ImGui::EndCombo();
  }
  return changed;
}

bool calendar_popup(CalendarDate& date) {
  bool changed = false;
  CalendarDate d = clamp_day(date);
  // Keeps kMonthNames[d.month - 1] and the month combo's index in range; the pop-up works on the
  // copy d and writes it back only on a change.
  if (d.month < 1 || d.month > 12) d.month = 1;
  const bool dark = theme::current_dark();

  // The pop-up's layout: a fixed width that the selectors fill and the day
  // grid divides into seven columns.
  constexpr float kWidth = 258, kGap = 2, kArrow = 30;
  // 246 / 7, about 35.1 points per column.
  constexpr float kCell = (kWidth - 6 * kGap) / 7;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float left = ImGui::GetCursorPosX();

  // Selectors: year, month, day.
  const int first_year = std::min<int>(d.year, 1970);
  const int last_year = std::max<int>(d.year, 2200);
  int pick = 0;
  if (combo("##year", 76, d.year - first_year, last_year - first_year + 1,
            [&](int i) { return std::to_string(first_year + i); }, pick)) {
    d.year = static_cast<std::int16_t>(first_year + pick);
    // Changing the year can shorten February: 29 February 2028 moved to 2027 becomes 28 February.
    d = clamp_day(d);
    changed = true;
  }
  ImGui::SameLine();
  // The month combo takes the width left after the year (76), the day (56) and two spacings.
  if (combo("##month", kWidth - 76 - 56 - 2 * spacing, d.month - 1, 12, [](int i) { return tr(kMonthNames[i]); },
            pick)) {
    d.month = static_cast<std::uint8_t>(pick + 1);
    d = clamp_day(d);
    changed = true;
  }
  ImGui::SameLine();
  // Read after the year and month changes so the day list has the right length.
  const int length = static_cast<int>(days_in_month(d.year, d.month));
  if (combo("##day", 56, d.day - 1, length, [](int i) { return std::to_string(i + 1); }, pick)) {
    d.day = static_cast<std::uint8_t>(pick + 1);
    changed = true;
  }

  // Arrows: a year and a month back at the left, on at the right, the month
  // shown between them.
  struct Arrow {
    const char* id;
    const char* text;
    int months;
    float x;
  };
  // Offsets within kWidth: 0, 34, 194 and 228 points, with the title centred in between.
  const Arrow arrows[] = {{"year_back", "<<", -12, 0},
                          {"month_back", "<", -1, kArrow + kGap * 2},
                          {"month_on", ">", 1, kWidth - 2 * kArrow - kGap * 2},
                          {"year_on", ">>", 12, kWidth - kArrow}};
  const float row_y = ImGui::GetCursorPosY();
  for (const Arrow& a : arrows) {
    ImGui::SetCursorPos({left + a.x, row_y});
    if (runtime::text_button(a.id, a.text, {kArrow, 0})) {
      d = add_months(d, a.months);
      changed = true;
    }
  }
  // Saved before the title is drawn over the arrow row, and restored after it so the grid starts
  // below the arrows.
  const float after_arrows = ImGui::GetCursorPosY();
  const std::string title = tr(kMonthNames[d.month - 1]) + " " + std::to_string(d.year);
  ImFont* bold = theme::bold_font(14);
  // Without a bold font the width counts as 0, so the title starts at the centre.
  const float title_width = bold != nullptr ? bold->CalcTextSizeA(14, FLT_MAX, 0, title.c_str()).x : 0;
  ImGui::SetCursorPos({left + (kWidth - title_width) / 2, row_y});
  ImGui::AlignTextToFramePadding();
  runtime::text_in_font(bold, title);
  ImGui::SetCursorPos({left, after_arrows});

  // The day grid from Monday; Saturday and Sunday in the weekend colour.
  const theme::Rgba weekend = theme::colours::error_red.pick(dark);
  const theme::Rgba weak = theme::current_palette().weak_text;
  // Horizontal spacing equal to kGap, so SameLine puts columns at c * (kCell + kGap), aligned with
  // the weekday header.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, 2});
  for (unsigned c = 0; c < 7; ++c) {
    const std::string name = tr(kWeekdayNames[c]);
    const float w = ImGui::CalcTextSize(name.c_str()).x;
    const float column_x = left + static_cast<float>(c) * (kCell + kGap);
    if (c > 0) ImGui::SameLine();
    ImGui::SetCursorPosX(column_x + (kCell - w) / 2);
    runtime::text_coloured(is_weekend_column(c) ? weekend : weak, name);
  }
  const MonthGrid grid = month_grid(d.year, d.month);
  const theme::Rgba accent = theme::palette(dark).accent_fill;
  for (unsigned r = 0; r < grid.rows; ++r) {
    for (unsigned c = 0; c < 7; ++c) {
      if (c > 0) ImGui::SameLine();
      const unsigned day = grid.day[r][c];
      // An empty cell keeps the cell's width so the next days stay in their columns.
      if (day == 0) {
        ImGui::Dummy({kCell, 24});
        continue;
      }
      const bool selected = day == d.day;
      const std::string number = std::to_string(day);
      // Every day button uses the id "day"; the day number makes each one distinct.
      ImGui::PushID(static_cast<int>(day));
      if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, theme::to_imgui(accent));
        ImGui::PushStyleColor(ImGuiCol_Text, {1, 1, 1, 1});
      } else {
        ImGui::PushStyleColor(ImGuiCol_Button, {0, 0, 0, 0});
        if (is_weekend_column(c)) ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(weekend));
      }
      if (runtime::text_button("day", number, {kCell, 24})) {
        d.day = static_cast<std::uint8_t>(day);
        changed = true;
        // Only a day click closes the pop-up; selectors and arrows keep it open.
        ImGui::CloseCurrentPopup();
      }
      // Matches the pushes: two for a selected or weekend cell, one otherwise.
      ImGui::PopStyleColor(selected || is_weekend_column(c) ? 2 : 1);
      ImGui::PopID();
    }
  }
  ImGui::PopStyleVar();
  if (changed) date = d;
  return changed;
}

}  // namespace

bool date_picker_button(std::string_view id, CalendarDate& date) {
  // The id comes from the view's range, so it needs no terminator.
  ImGui::PushID(id.data(), id.data() + id.size());
  const std::string text = date_text(date);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float mark = 13;
  const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
  // Width for the date, one space, the mark and padding on both sides; height at least 24.
  const ImVec2 size{text_size.x + ImGui::CalcTextSize(" ").x + mark + style.FramePadding.x * 2,
                    std::max(24.0f, text_size.y + style.FramePadding.y * 2)};
  // A button without label; date and mark are drawn over it afterwards on the window draw list.
  const bool clicked = ImGui::Button("##button", size);
  const ImVec2 min = ImGui::GetItemRectMin();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  list->AddText({min.x + style.FramePadding.x, min.y + (size.y - text_size.y) / 2}, colour, text.c_str());
  draw_calendar_mark(list, {min.x + size.x - style.FramePadding.x - mark, min.y + (size.y - mark) / 2}, mark, colour);
  if (clicked) ImGui::OpenPopup("calendar");
  bool changed = false;
  // Opens left-aligned, 2 points below the button.
  ImGui::SetNextWindowPos({min.x, min.y + size.y + 2});
  theme::MenuMargin margin;
  if (ImGui::BeginPopup("calendar")) {
    changed = calendar_popup(date);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return changed;
}

void draw_date_time_row(CalendarDate& date, std::uint32_t& hour, std::uint32_t& minute) {
  date_picker_button("unlock_date", date);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  runtime::text(tr("время"));
  ImGui::SameLine();
  // static constexpr gives the bounds addresses that DragScalar can take.
  static constexpr std::uint32_t kZero = 0, kLastHour = 23, kLastMinute = 59;
  ImGui::SetNextItemWidth(40);
  // Speed 0.1 means ten pixels of dragging per hour; AlwaysClamp also keeps typed values within 0
  // to 23.
  ImGui::DragScalar("##hour", ImGuiDataType_U32, &hour, 0.1f, &kZero, &kLastHour, "%02u", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine(0, 4);
  runtime::text(":");
  ImGui::SameLine(0, 4);
  ImGui::SetNextItemWidth(40);
  ImGui::DragScalar("##minute", ImGuiDataType_U32, &minute, 0.2f, &kZero, &kLastMinute, "%02u",
                    ImGuiSliderFlags_AlwaysClamp);
}

void draw_unlock_presets(CreateDialog& dialog, const vltx::base::Clock& clock) {
  // One instant for every preset in this frame.
  const vltx::base::Instant now = clock();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10);
  ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, 12.5f));
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const UnlockPreset& preset : kUnlockPresets) {
    const std::string label = tr(preset.label);
    const float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    if (!first) {
      ImGui::SameLine();
      // After SameLine the cursor is where the chip would start; if it would cross the right edge,
      // it goes to a new line.
      if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
    }
    first = false;
    // The untranslated label is the id, so ids stay the same in every language.
    if (runtime::text_button(preset.label, label)) apply_unlock_preset(dialog, preset, now);
  }
  ImGui::PopFont();
  ImGui::PopStyleVar(2);
}

std::string duration_text(const vltx::base::Instant& target, const vltx::base::Instant& now) {
  std::int64_t r = 0;
  if (target > now) {
    // Whole seconds left, borrowing one when the target's nanoseconds are smaller: 100.2 s against
    // 40.5 s gives 59.
    r = target.seconds - now.seconds - (target.nanos < now.nanos ? 1 : 0);
    if (r < 1) r = 0;
  }
  // Hours are not wrapped at 24; callers use this only for less than a day.
  auto clock = [](std::int64_t s) {
    return two_digits(static_cast<unsigned>(s / 3600)) + ":" + two_digits(static_cast<unsigned>(s / 60 % 60)) + ":" +
           two_digits(static_cast<unsigned>(s % 60));
  };
  // From 366 days on, years of 365 days: 400 days gives 1 year and 35 days.
  if (r >= 31'622'400) {
    return tr_fmt("{y} г. {d} дн.", {{"y", std::to_string(r / 31'536'000)}, {"d", std::to_string(r / 86'400 % 365)}});
  }
  // From one day up to 366 days: days, then the rest as hh:mm:ss.
  if (r >= 86'400) return tr_fmt("{d} дн. {hms}", {{"d", std::to_string(r / 86'400)}, {"hms", clock(r % 86'400)}});
  return clock(r);
}

std::optional<UnlockStatus> unlock_status(const CreateDialog& dialog, const vltx::base::Instant& now) {
  const auto when = unlock_datetime(dialog);
  if (!when) return std::nullopt;
  // An instant equal to now counts as passed.
  if (now < when->instant) {
    return UnlockStatus{tr_fmt("Откроется через {time} (раунд drand {round})",
                               {{"time", duration_text(when->instant, now)},
                                {"round", std::to_string(vltx::drand::round_at(when->instant))}}),
                        false};
  }
  return UnlockStatus{tr("Это время уже прошло: архив можно будет открыть сразу."), true};
}

void draw_unlock_time_section(CreateDialog& dialog, bool dark, const vltx::base::Clock& now) {
  ImGui::PushID("unlock_time");
  draw_section_heading(icons::IconKind::Clock, tr("Открыть не раньше"));
  draw_date_time_row(dialog.unlock_date, dialog.unlock_hour, dialog.unlock_minute);
  draw_unlock_presets(dialog, now);
  // The clock is read again, separate from the presets' reading.
  if (const auto status = unlock_status(dialog, now())) {
    ImGui::PushFont(theme::font_registry().get(theme::FontFamily::Proportional, 12.5f));
    // Amber for a time already past, the accent colour otherwise.
    colored_label(status->passed ? theme::colours::amber.pick(dark) : theme::colours::accent.pick(dark), status->text);
    ImGui::PopFont();
  }
  ImGui::PopID();
}

}  // namespace veltrix::create_ui

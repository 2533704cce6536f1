// The calendar arithmetic behind the date picker: leap years, month lengths,
// weekdays and the grid of a month, weeks starting on Monday. No toolkit here.
#pragma once

#include <array>
#include <cstdint>

#include "app/state.hpp"

namespace veltrix::create_ui {

// Gregorian rule: every 4th year, except centuries not divisible by 400.
bool is_leap_year(int year);
// 28 to 31; 0 for a month outside 1..12.
unsigned days_in_month(int year, unsigned month);
// 0 = Monday ... 6 = Sunday (proleptic Gregorian calendar).
unsigned weekday_of(int year, unsigned month, unsigned day);
// Saturday and Sunday, the last two columns of a week that starts on Monday.
constexpr bool is_weekend_column(unsigned column) { return column >= 5; }

// A month laid out in weeks: `day[row][column]` is the day of the month in
// that cell, 0 for a cell of the month before or after. `rows` is 4 to 6.
struct MonthGrid {
  std::array<std::array<std::uint8_t, 7>, 6> day{};
  unsigned rows = 0;
};
MonthGrid month_grid(int year, unsigned month);

// The date moved by whole months or years; the day is cut to the length of
// the month it lands in (31 January + 1 month = 28 or 29 February). Years
// stay within 1..9999.
app::CalendarDate add_months(app::CalendarDate date, int months);
// The day cut to the month's length (month and year kept).
app::CalendarDate clamp_day(app::CalendarDate date);

}  // namespace veltrix::create_ui

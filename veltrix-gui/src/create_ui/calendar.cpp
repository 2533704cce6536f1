// Calendar arithmetic for the date picker.
#include "create_ui/calendar.hpp"

#include <algorithm>

#include "base/instant.hpp"

namespace veltrix::create_ui {

using app::CalendarDate;

// Gregorian rule: every fourth year, except centuries that are not divisible by 400, so 1900 is
// common and 2000 is leap.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Out-of-range months return 0, which month_grid and clamp_day take to mean there is no such
  // month.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

unsigned weekday_of(int year, unsigned month, unsigned day) {
  // 1970-01-01 was a Thursday (3 with Monday = 0).
  const std::int64_t days = vltx::base::days_from_civil(year, month, day);
  // In C++ a negative count leaves a negative remainder, and adding 7 brings it back into range:
  // 1969-12-31 is day -1, and (-1 + 7 + 3) % 7 = 2, a Wednesday.
  return static_cast<unsigned>(((days % 7) + 7 + 3) % 7);
}

MonthGrid month_grid(int year, unsigned month) {
  MonthGrid grid;
  const unsigned length = days_in_month(year, month);
  if (length == 0) return grid;
  unsigned cell = weekday_of(year, month, 1);
  // The cells before the weekday of day 1 stay 0, and each day goes to row cell / 7, column cell %
  // 7.
  for (unsigned d = 1; d <= length; ++d, ++cell) grid.day[cell / 7][cell % 7] = static_cast<std::uint8_t>(d);
  // cell now points one past the last day, so this rounds up: February 2027 starts at 0 and ends
  // at 28, and (28 + 6) / 7 = 4 rows.
  grid.rows = (cell + 6) / 7;
  return grid;
}

CalendarDate clamp_day(CalendarDate date) {
  const unsigned length = days_in_month(date.year, date.month);
  // With an invalid month the day is left unchanged.
  if (length != 0) date.day = static_cast<std::uint8_t>(std::clamp<unsigned>(date.day, 1, length));
  return date;
}

CalendarDate add_months(CalendarDate date, int months) {
  const int month = std::clamp<int>(date.month, 1, 12);
  std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (month - 1) + months;
  // Saturates at January of year 1 and December of 9999, so stepping past either end stays put.
  index = std::clamp<std::int64_t>(index, 12, 9999 * 12 + 11);
  date.year = static_cast<std::int16_t>(index / 12);
  date.month = static_cast<std::uint8_t>(index % 12 + 1);
  return clamp_day(date);
}

}  // namespace veltrix::create_ui

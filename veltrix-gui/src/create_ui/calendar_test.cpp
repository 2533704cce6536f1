/*
 * Tests the calendar helpers against fixed dates: leap-year rules and month lengths, weekday
 * numbers with Monday as 0, how month grids are laid out, and stepping by months with day
 * clamping. Most checks are table-driven, and each one streams its input into the failure message
 * so that a mismatch names the date that failed. The grid test also sweeps every month of 2027 and
 * 2028, checking the layout against weekday_of and days_in_month.
 */
#include "create_ui/calendar.hpp"

#include <gtest/gtest.h>

namespace veltrix::create_ui {

using app::CalendarDate;

namespace {

TEST(Calendar, LeapYearsAndMonthLengths) {
  // Century years are leap only when divisible by 400, so 1900 and 2100 fail while 2000 and 2400
  // pass; 4 and 1 cover the earliest years.
  const std::pair<int, bool> leap[] = {{2024, true}, {2025, false}, {1900, false}, {2000, true}, {2100, false},
                                       {2400, true}, {4, true},     {1, false}};
  for (const auto& [year, is] : leap) EXPECT_EQ(is_leap_year(year), is) << year;
  struct Case {
    int year;
    unsigned month, days;
  };
  // Months 0 and 13 are out of range and must report length 0.
  const Case lengths[] = {{2027, 1, 31}, {2027, 2, 28}, {2028, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
                          {2027, 4, 30}, {2027, 12, 31}, {2027, 0, 0},  {2027, 13, 0}};
  for (const Case& c : lengths) EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(Calendar, WeekdaysFromMonday) {
  struct Case {
    int year;
    unsigned month, day, weekday;
  };
  // Dates before 1970 give a negative day count, so they exercise the sign handling in weekday_of.
  const Case cases[] = {{1970, 1, 1, 3},  {2026, 12, 13, 6}, {2027, 1, 1, 4}, {2000, 1, 1, 5},
                        {1969, 12, 31, 2}, {2028, 2, 29, 1}, {1, 1, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(weekday_of(c.year, c.month, c.day), c.weekday) << c.year << "-" << c.month;
  // Only columns 5 and 6 (Saturday and Sunday) count as weekend.
  for (unsigned column = 0; column < 7; ++column) EXPECT_EQ(is_weekend_column(column), column >= 5) << column;
}

TEST(Calendar, MonthGrids) {
  // February 2027: 28 days from a Monday fill exactly four weeks.
  MonthGrid feb = month_grid(2027, 2);
  EXPECT_EQ(feb.rows, 4u);
  EXPECT_EQ(feb.day[0][0], 1);
  EXPECT_EQ(feb.day[3][6], 28);
  // February 2028, a leap year, starts on a Tuesday: day 29 in the fifth row.
  MonthGrid leap = month_grid(2028, 2);
  EXPECT_EQ(leap.rows, 5u);
  // A 0 cell is padding before day 1 or after the last day.
  EXPECT_EQ(leap.day[0][0], 0);
  EXPECT_EQ(leap.day[0][1], 1);
  EXPECT_EQ(leap.day[4][1], 29);
  EXPECT_EQ(leap.day[4][2], 0);
  // May 2027 starts on a Saturday and needs six rows; its weekends sit in
  // columns 5 and 6 (1 May is a Saturday, 2 May a Sunday).
  MonthGrid may = month_grid(2027, 5);
  EXPECT_EQ(may.rows, 6u);
  EXPECT_EQ(may.day[0][5], 1);
  EXPECT_EQ(may.day[0][6], 2);
  EXPECT_EQ(may.day[5][0], 31);
  // Every day appears once, in order.
  for (int year : {2027, 2028}) {
    for (unsigned month = 1; month <= 12; ++month) {
      MonthGrid g = month_grid(year, month);
      unsigned expected = 1;
      for (unsigned r = 0; r < 6; ++r) {
        for (unsigned c = 0; c < 7; ++c) {
          if (g.day[r][c] == 0) continue;
          EXPECT_EQ(g.day[r][c], expected);
          EXPECT_LT(r, g.rows);
          EXPECT_EQ(weekday_of(year, month, expected), c);
          ++expected;
        }
      }
      // After the sweep, expected is one past the last day found, so every day of the month has
      // been seen.
      EXPECT_EQ(expected - 1, days_in_month(year, month));
    }
  }
  // An invalid month yields an empty grid with zero rows.
  EXPECT_EQ(month_grid(2027, 13).rows, 0u);
}

TEST(Calendar, ArrowsKeepTheDayInTheMonth) {
  struct Case {
    CalendarDate from;
    int months;
    CalendarDate to;
  };
  // The cases cover clamping at the end of a month, rolling over the year in both directions, a
  // leap day moved by twelve months, and saturation at 9999-12 and at year 1 January.
  const Case cases[] = {
      {{2027, 1, 31}, 1, {2027, 2, 28}},  {{2028, 1, 31}, 1, {2028, 2, 29}},  {{2027, 12, 15}, 1, {2028, 1, 15}},
      {{2027, 1, 15}, -1, {2026, 12, 15}}, {{2028, 2, 29}, 12, {2029, 2, 28}}, {{2028, 2, 29}, -12, {2027, 2, 28}},
      {{9999, 12, 1}, 1, {9999, 12, 1}},   {{1, 1, 1}, -1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    const CalendarDate got = add_months(c.from, c.months);
    EXPECT_EQ(got.year, c.to.year);
    EXPECT_EQ(got.month, c.to.month);
    EXPECT_EQ(got.day, c.to.day);
  }
}

}  // namespace
}  // namespace veltrix::create_ui

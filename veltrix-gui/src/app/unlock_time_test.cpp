/*
 * Tests the conversion between the create dialog's unlock fields (date, hour, minute) and an
 * instant with its UTC offset in a named zone, in both directions, and the presets that add a
 * fixed distance to a clicked moment. Helpers build the Berlin and Moscow zones once, a
 * CreateDialog from plain numbers and an instant from RFC 3339 text. Each table case runs under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "app/unlock_time.hpp"

#include <gtest/gtest.h>

#include "timezone/time_zone.hpp"

namespace veltrix::app {

namespace {

// The zone is looked up once, on the first call, and the static keeps it alive so the returned
// reference stays valid for every later test.
const vltx::timezone::TimeZone& berlin() {
  static const auto zone = vltx::timezone::named_time_zone("Europe/Berlin").value();
  return *zone;
}
const vltx::timezone::TimeZone& moscow() {
  static const auto zone = vltx::timezone::named_time_zone("Europe/Moscow").value();
  return *zone;
}

// The casts check no range: month 13, day 32 or hour 24 fit their field types and reach
// unlock_datetime unchanged, which the refusal cases rely on.
CreateDialog fields(int year, unsigned month, unsigned day, std::uint32_t hour, std::uint32_t minute) {
  CreateDialog d;
  d.unlock_date = CalendarDate{static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month),
                               static_cast<std::uint8_t>(day)};
  d.unlock_hour = hour;
  d.unlock_minute = minute;
  return d;
}

vltx::base::Instant utc(const char* text) { return vltx::base::parse_rfc3339(text).value(); }

TEST(UnlockDatetime, FieldsAndZoneRules) {
  struct Case {
    const char* what;
    CreateDialog dialog;
    std::optional<const char*> instant;  // UTC; none = refused
    // Expected offset in seconds (3600 is one hour); refused cases leave it 0 and it is never
    // compared.
    std::int32_t offset;
  };
  // Worked example: 10:30 in Berlin in January is at +3600, so 09:30Z. A time in the gap is
  // refused, not moved forward; in the overlap 02:30 exists at +7200 (00:30Z) and at +3600
  // (01:30Z), and the earlier is expected.
  const Case cases[] = {
      {"winter", fields(2027, 1, 15, 10, 30), "2027-01-15T09:30:00Z", 3600},
      {"summer", fields(2027, 7, 15, 10, 30), "2027-07-15T08:30:00Z", 7200},
      {"29 February of a leap year", fields(2028, 2, 29, 0, 0), "2028-02-28T23:00:00Z", 3600},
      {"29 February of a common year", fields(2027, 2, 29, 12, 0), std::nullopt, 0},
      {"30 February", fields(2028, 2, 30, 12, 0), std::nullopt, 0},
      {"31 April", fields(2027, 4, 31, 12, 0), std::nullopt, 0},
      {"month 13", fields(2027, 13, 1, 12, 0), std::nullopt, 0},
      {"month 0", fields(2027, 0, 1, 12, 0), std::nullopt, 0},
      {"day 0", fields(2027, 1, 0, 12, 0), std::nullopt, 0},
      {"day 32", fields(2027, 1, 32, 12, 0), std::nullopt, 0},
      {"hour 24", fields(2027, 1, 15, 24, 0), std::nullopt, 0},
      {"minute 60", fields(2027, 1, 15, 23, 60), std::nullopt, 0},
      {"last minute of the day", fields(2027, 1, 15, 23, 59), "2027-01-15T22:59:00Z", 3600},
      // Clocks go forward on 28 March 2027 at 02:00: 02:00 to 02:59 never happen.
      {"gap start", fields(2027, 3, 28, 2, 0), std::nullopt, 0},
      {"gap end", fields(2027, 3, 28, 2, 59), std::nullopt, 0},
      {"after the gap", fields(2027, 3, 28, 3, 0), "2027-03-28T01:00:00Z", 7200},
      // Clocks go back on 31 October 2027 at 03:00: 02:00 to 02:59 happen twice.
      {"overlap takes the first", fields(2027, 10, 31, 2, 30), "2027-10-31T00:30:00Z", 7200},
      {"after the overlap", fields(2027, 10, 31, 3, 0), "2027-10-31T02:00:00Z", 3600},
      {"before 1970", fields(1960, 6, 1, 12, 0), "1960-06-01T11:00:00Z", 3600},
      {"far future (rule beyond the table)", fields(2100, 7, 1, 12, 0), "2100-07-01T10:00:00Z", 7200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = unlock_datetime(c.dialog, berlin());
    // ASSERT ends the whole test at the first case whose refusal disagrees, so later cases go
    // unreported.
    ASSERT_EQ(got.has_value(), c.instant.has_value());
    if (!got) continue;
    EXPECT_EQ(got->instant, utc(*c.instant));
    EXPECT_EQ(got->utc_offset, c.offset);
  }
}

TEST(UnlockDatetime, MoscowHasNoChangesOfClock) {
  // 02:30 on 28 March lies in Berlin's gap, yet Moscow accepts it: 02:30 at +10800 is 23:30Z the
  // day before.
  const auto got = unlock_datetime(fields(2027, 3, 28, 2, 30), moscow());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->instant, utc("2027-03-27T23:30:00Z"));
  EXPECT_EQ(got->utc_offset, 3 * 3600);
}

TEST(SetUnlockTime, DropsSecondsAndRoundTrips) {
  CreateDialog d;
  // Worked example: 11:07:59.999Z is 14:07:59.999 in Moscow; only hour 14 and minute 7 are kept,
  // so converting back gives 11:07:00Z, not the starting instant.
  set_unlock_time(d, local_time_at(utc("2027-05-05T11:07:59.999Z"), moscow()));
  EXPECT_EQ(d.unlock_date.year, 2027);
  EXPECT_EQ(d.unlock_date.month, 5);
  EXPECT_EQ(d.unlock_date.day, 5);
  EXPECT_EQ(d.unlock_hour, 14u);
  EXPECT_EQ(d.unlock_minute, 7u);
  EXPECT_EQ(unlock_datetime(d, moscow())->instant, utc("2027-05-05T11:07:00Z"));

  // Across midnight and the new year in the local zone.
  set_unlock_time(d, local_time_at(utc("2026-12-31T23:30:00Z"), berlin()));
  // 23:30Z on 31 December is 00:30 on 1 January at Berlin's +3600, so year, month and day all roll
  // over.
  EXPECT_EQ(d.unlock_date.year, 2027);
  EXPECT_EQ(d.unlock_date.month, 1);
  EXPECT_EQ(d.unlock_date.day, 1);
  EXPECT_EQ(d.unlock_hour, 0u);
  EXPECT_EQ(d.unlock_minute, 30u);
}

// Each preset adds a fixed number of seconds to the clicked instant, shown in the offset in force
// at the result. Worked example: +10 years is 3650 days; 2028, 2032 and 2036 have 29 February, so
// 1 June 2027 lands on 29 May 2037, and 10:00Z there is 12:00 at +7200.
TEST(UnlockPresets, FixedDistancesInTheLaterOffset) {
  struct Case {
    const char* what;
    const char* now;
    std::size_t preset;
    int year;
    unsigned month, day, hour, minute;
  };
  // Change back: 09:00Z on 30 October plus 24 hours is 09:00Z on 31 October, which is 10:00 at
  // +3600. The week case drops seconds: 11:59:59 local becomes 11:59.
  const Case cases[] = {
      // 30 days after 31 January in a year whose February has 28 days.
      {"+1 месяц on 31 January", "2027-01-31T09:00:00Z", 3, 2027, 3, 2, 10, 0},
      // 365 days after 1 March before a leap year: 29 February.
      {"+1 год into a leap year", "2027-03-01T09:00:00Z", 4, 2028, 2, 29, 10, 0},
      // Clicked an hour before clocks go forward: the local hour jumps by two.
      {"+1 час across the change forward", "2027-03-28T00:30:00Z", 0, 2027, 3, 28, 3, 30},
      {"+1 день across the change forward", "2027-03-27T09:00:00Z", 1, 2027, 3, 28, 11, 0},
      {"+1 день across the change back", "2027-10-30T09:00:00Z", 1, 2027, 10, 31, 10, 0},
      {"+1 неделя", "2027-06-01T09:59:59Z", 2, 2027, 6, 8, 11, 59},
      {"+10 лет", "2027-06-01T10:00:00Z", 5, 2037, 5, 29, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateDialog d;
    // The case's number indexes kUnlockPresets: 0 an hour, 1 a day, 2 a week, 3 a month, 4 a year,
    // 5 ten years, as the case names show.
    apply_unlock_preset(d, kUnlockPresets[c.preset], utc(c.now), berlin());
    EXPECT_EQ(d.unlock_date.year, c.year);
    EXPECT_EQ(d.unlock_date.month, c.month);
    EXPECT_EQ(d.unlock_date.day, c.day);
    EXPECT_EQ(d.unlock_hour, c.hour);
    EXPECT_EQ(d.unlock_minute, c.minute);
  }
}

}  // namespace
}  // namespace veltrix::app

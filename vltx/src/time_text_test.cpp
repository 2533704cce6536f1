/*
 * Drives parse_unlock_time with a fixed clock and zones from the time-zone database. The tests
 * cover relative offsets, RFC 3339 texts and the local forms around daylight-saving changes, and
 * check the exact user text of each failure. The display tests then run console_time_text across
 * zones and calendar limits, and console_duration_text across unit boundaries and negative or
 * extreme durations.
 */
#include "time_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vltx::base::Instant;
using vltx::timezone::utc_time_zone;

namespace vltx::console {
namespace {

// Parses a fixture instant; a bad literal is recorded as a test failure and the default Instant is
// returned, so the remaining checks still run.
Instant utc(const char* rfc3339) {
  auto t = base::parse_rfc3339(rfc3339);
  if (!t.ok()) ADD_FAILURE() << rfc3339;
  return t.ok() ? t.value() : Instant{};
}

// Looks up a zone by its database name, falling back to UTC after recording a failure, so one
// missing zone does not abort the whole test.
std::shared_ptr<const timezone::TimeZone> zone(const char* name) {
  auto z = timezone::named_time_zone(name);
  if (!z.ok()) ADD_FAILURE() << name << ": " << z.error().full();
  return z.ok() ? z.value() : utc_time_zone();
}

// A fixed now with a nonzero fraction, so the relative cases also show that the nanoseconds
// survive the added offset.
const Instant kNow = utc("2030-01-01T00:00:00.123456789Z");
// The clock handed to parse_unlock_time; it ignores real time, so expected values are exact.
const base::Clock kClock = [] { return kNow; };

// One input that must parse, with the exact instant it must give.
struct OkCase {
  std::string text;
  Instant expected;
};

// One input that must fail, with the full user text of the failure.
struct ErrorCase {
  std::string text;
  std::string error;
};

// All cases run in UTC, since the relative form depends only on the clock.
TEST(UnlockTime, RelativeForms) {
  // Expected instants keep kNow's nanoseconds and add whole seconds.
  const auto plus = [](std::int64_t s) { return Instant{kNow.seconds + s, kNow.nanos}; };
  // 8000000000000 seconds is about 253,700 years past 2030, still inside the calendar, unlike
  // "+300000y" among the errors.
  const std::vector<OkCase> cases = {
      {"+10m", plus(600)},
      {"+1m", plus(60)},
      {"+1min", plus(60)},
      {"+45s", plus(45)},
      {"+2h", plus(7200)},
      {"+3d", plus(3 * 86400)},
      {"+1w", plus(604800)},
      {"+1y", plus(365 * 86400)},
      {"+0s", kNow},
      {"+007s", plus(7)},
      {"+0000000000000000000000000001s", plus(1)},  // leading zeros do not count toward the size
      {"  +10m\t\n", plus(600)},
      {"\xC2\xA0+10m\xE3\x80\x80", plus(600)},  // Unicode blanks around the text
      {"+8000000000000s", plus(8000000000000)},  // far, but still inside the calendar
  };
  for (const OkCase& c : cases) {
    auto t = parse_unlock_time(c.text, kClock, *utc_time_zone());
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().full();
    EXPECT_EQ(t.value(), c.expected) << c.text;
  }
}

// The expected texts show which check each input trips: a missing or unknown unit, then no digits
// or a number too long for 64 bits, then a product or offset that is too large.
TEST(UnlockTime, RelativeErrors) {
  const std::string unit = "единица срока: s, m, h, d, w, y";
  const std::vector<ErrorCase> cases = {
      {"+10", unit},
      {"+10M", unit},
      {"+10mins", unit},
      {"+10 m", unit},  // a blank before the unit belongs to the unit
      {"+10S", unit},
      {"+10m5s", unit},
      {"+m", "не понял срок «+m»"},
      {"+", "не понял срок «+»"},
      {"+-5m", "не понял срок «+-5m»"},
      {"+ 10m", "не понял срок «+ 10m»"},
      {"  +m  ", "не понял срок «+m»"},  // the trimmed text is quoted
      {"+99999999999999999999s", "не понял срок «+99999999999999999999s»"},  // twenty digits
      {"+9223372036854775808s", "не понял срок «+9223372036854775808s»"},
      {"+99999999999999999999x", "не понял срок «+99999999999999999999x»"},  // the number is read first
      {"+9223372036854775807s", "слишком большой срок «+9223372036854775807s»"},
      {"+9223372036854775807y", "слишком большой срок «+9223372036854775807y»"},  // the product overflows
      {"+9999999999999999s", "слишком большой срок «+9999999999999999s»"},  // beyond the time arithmetic
      {"+9223372036854775s", "слишком большой срок «+9223372036854775s»"},  // at its limit, out of the calendar
      {"+300000y", "слишком большой срок «+300000y»"},  // passes the size check, leaves the calendar
  };
  for (const ErrorCase& c : cases) {
    auto t = parse_unlock_time(c.text, kClock, *utc_time_zone());
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().full(), c.error) << c.text;
    // No context is attached to these failures, only the bare user text.
    EXPECT_FALSE(t.error().has_context());
  }
}

// Berlin is +01:00 in winter and +02:00 in summer, so local inputs land one or two hours earlier
// in UTC, while RFC 3339 inputs keep their own offset.
TEST(UnlockTime, AbsoluteFormsInBerlin) {
  const auto berlin = zone("Europe/Berlin");
  const std::vector<OkCase> cases = {
      // RFC 3339: the exact instant, no local conversion.
      {"2030-03-01T12:00:00Z", utc("2030-03-01T12:00:00Z")},
      {"2030-03-01 12:00:00+03:00", utc("2030-03-01T09:00:00Z")},
      {"2030-03-01t12:00:00.5z", utc("2030-03-01T12:00:00.5Z")},
      {"2030-07-01T12:00:00-05:30", utc("2030-07-01T17:30:00Z")},
      {"2030-06-30T23:59:60Z", utc("2030-07-01T00:00:00Z")},  // a leap second
      {"2030-07-01 01:59:60.25+02:00", utc("2030-07-01T00:00:00.25Z")},
      // Local forms, winter (+01:00) and summer (+02:00).
      {"2030-03-01 12:00", utc("2030-03-01T11:00:00Z")},
      {"2030-03-01 12:00:30", utc("2030-03-01T11:00:30Z")},
      {"01.03.2030 12:00", utc("2030-03-01T11:00:00Z")},
      {"2030-03-01", utc("2030-02-28T23:00:00Z")},
      {"01.03.2030", utc("2030-02-28T23:00:00Z")},
      {"2030-07-01 12:00", utc("2030-07-01T10:00:00Z")},
      {" 2030-07-01 ", utc("2030-06-30T22:00:00Z")},
      // Lenient beyond the forms: one-digit fields, several blanks.
      {"1.3.2030", utc("2030-02-28T23:00:00Z")},
      {"2030-3-1 9:05", utc("2030-03-01T08:05:00Z")},
      {"2030-03-01  \t12:00", utc("2030-03-01T11:00:00Z")},
      {"29.02.2032", utc("2032-02-28T23:00:00Z")},
      // Around the change forward (02:00 -> 03:00 on 2030-03-31).
      {"2030-03-31 01:59:59", utc("2030-03-31T00:59:59Z")},
      {"2030-03-31 03:00", utc("2030-03-31T01:00:00Z")},
      // The change back (03:00 -> 02:00 on 2030-10-27): the earlier instant.
      {"2030-10-27 02:30", utc("2030-10-27T00:30:00Z")},
      {"27.10.2030 02:00", utc("2030-10-27T00:00:00Z")},
      {"2030-10-27 02:59:59", utc("2030-10-27T00:59:59Z")},
      {"2030-10-27 03:00", utc("2030-10-27T02:00:00Z")},
      {"2030-10-27 01:59", utc("2030-10-26T23:59:00Z")},
      // After the last transition the database lists: its yearly rule.
      {"2050-07-01 12:00", utc("2050-07-01T10:00:00Z")},
      {"2050-12-01 12:00", utc("2050-12-01T11:00:00Z")},
      {"2050-10-30 02:30", utc("2050-10-30T00:30:00Z")},
      {"9999-12-31 23:59:59", utc("9999-12-31T22:59:59Z")},
  };
  int clock_reads = 0;
  const base::Clock counting = [&] {
    ++clock_reads;
    return kNow;
  };
  for (const OkCase& c : cases) {
    auto t = parse_unlock_time(c.text, counting, *berlin);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().full();
    EXPECT_EQ(t.value(), c.expected) << c.text;
  }
  EXPECT_EQ(clock_reads, 0);  // only the relative form reads the clock
}

// Gaps fail with one fixed text; every other bad input is quoted, trimmed, in the date error,
// including a text that trims to nothing.
TEST(UnlockTime, AbsoluteErrors) {
  const auto berlin = zone("Europe/Berlin");
  const std::string gap = "такого локального времени нет";
  const std::vector<ErrorCase> cases = {
      {"2030-03-31 02:30", gap},
      {"31.03.2030 02:30", gap},
      {"2030-03-31 02:00", gap},
      {"2030-03-31 02:59:59", gap},
      {"2040-03-25 02:30", gap},  // a change forward after the listed transitions
      {"2030-02-30", "не понял дату «2030-02-30»"},
      {"29.02.2031", "не понял дату «29.02.2031»"},
      {"01.03.2030 12:00:30", "не понял дату «01.03.2030 12:00:30»"},  // no dotted form with seconds
      {"2030-03-01T12:00", "не понял дату «2030-03-01T12:00»"},
      {"2030-03-01 12:00Z", "не понял дату «2030-03-01 12:00Z»"},
      {"2030-13-01", "не понял дату «2030-13-01»"},
      {"2030-03-01 24:00", "не понял дату «2030-03-01 24:00»"},
      {"2030-03-01 12:60", "не понял дату «2030-03-01 12:60»"},
      {"2030-03-01 12:00:60", "не понял дату «2030-03-01 12:00:60»"},
      {"2030-03-01 12:00 extra", "не понял дату «2030-03-01 12:00 extra»"},
      {"20300-03-01", "не понял дату «20300-03-01»"},
      {"2030-003-01", "не понял дату «2030-003-01»"},
      {"2030/03/01", "не понял дату «2030/03/01»"},
      {"tomorrow", "не понял дату «tomorrow»"},
      {"  bad \t", "не понял дату «bad»"},
      {"", "не понял дату «»"},
      {"   ", "не понял дату «»"},
      {"-10m", "не понял дату «-10m»"},
  };
  for (const ErrorCase& c : cases) {
    auto t = parse_unlock_time(c.text, kClock, *berlin);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().full(), c.error) << c.text;
  }
}

// The same wall time resolves differently per zone: Tokyo is +09:00 and Kolkata +05:30, and in a
// repeated hour the earlier instant is taken, which is daylight time in both New York and Sydney.
TEST(UnlockTime, LocalFormsFollowTheZone) {
  struct Case {
    const char* zone;
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Etc/UTC", "2030-03-01 12:00", "2030-03-01T12:00:00Z"},
      {"Asia/Tokyo", "2030-03-01 12:00", "2030-03-01T03:00:00Z"},
      {"America/New_York", "2030-07-01", "2030-07-01T04:00:00Z"},
      {"America/New_York", "2030-11-03 01:30", "2030-11-03T05:30:00Z"},  // repeated hour: EDT first
      {"Australia/Sydney", "2030-04-07 02:30", "2030-04-06T15:30:00Z"},  // repeated hour in the south
      {"Asia/Kolkata", "01.03.2030 12:00", "2030-03-01T06:30:00Z"},
  };
  for (const Case& c : cases) {
    auto t = parse_unlock_time(c.text, kClock, *zone(c.zone));
    ASSERT_TRUE(t.ok()) << c.zone << " " << c.text;
    EXPECT_EQ(t.value(), utc(c.expected)) << c.zone << " " << c.text;
  }
  // 2030-10-06 02:30 falls in Sydney's change forward, so no instant exists.
  auto gap = parse_unlock_time("2030-10-06 02:30", kClock, *zone("Australia/Sydney"));
  ASSERT_FALSE(gap.ok());
  EXPECT_EQ(gap.error().full(), "такого локального времени нет");
}

// Runs console_time_text over fixed zones: fractions are dropped, times before 1970 still floor to
// the earlier second, and only the UTC year decides whether a date is out of range.
TEST(TimeText, LocalDateTimeWithSeconds) {
  struct Case {
    const char* zone;  // empty: UTC
    Instant t;
    const char* expected;
  };
  // Berlin shows 02:30 for both 00:30Z and 01:30Z, the two passes through the repeated hour. The
  // Honolulu case is still 9999 locally but 10000 in UTC, so it is refused.
  const std::vector<Case> cases = {
      {"", utc("2030-03-01T12:34:56.999999999Z"), "01.03.2030 12:34:56"},  // the fraction is dropped
      {"Europe/Berlin", utc("2030-03-01T12:34:56Z"), "01.03.2030 13:34:56"},
      {"Europe/Berlin", utc("2030-07-01T12:00:00Z"), "01.07.2030 14:00:00"},
      {"Europe/Berlin", utc("2030-10-27T00:30:00Z"), "27.10.2030 02:30:00"},
      {"Europe/Berlin", utc("2030-10-27T01:30:00Z"), "27.10.2030 02:30:00"},
      {"Europe/Berlin", utc("2050-07-01T12:00:00Z"), "01.07.2050 14:00:00"},
      {"Europe/Berlin", utc("2050-01-01T12:00:00Z"), "01.01.2050 13:00:00"},
      {"America/New_York", utc("2030-01-01T03:00:00Z"), "31.12.2029 22:00:00"},
      {"", Instant{-1, 500000000}, "31.12.1969 23:59:59"},
      {"", utc("0001-01-01T00:00:00Z"), "01.01.0001 00:00:00"},
      {"", utc("9999-12-31T23:30:00Z"), "31.12.9999 23:30:00"},
      {"Europe/Moscow", utc("9999-12-31T23:30:00Z"), "01.01.10000 02:30:00"},  // the UTC year decides
      {"", utc("+10000-01-01T00:00:00Z"), "дата вне диапазона"},
      {"Pacific/Honolulu", utc("+10000-01-01T05:00:00Z"), "дата вне диапазона"},
      {"", Instant::kMax, "дата вне диапазона"},
      {"", Instant::kMin, "01.01.-262143 00:00:00"},
      {"Europe/Berlin", Instant::kMin, "01.01.-262143 00:53:28"},  // local mean time before any rule
  };
  for (const Case& c : cases) {
    const auto z = *c.zone ? zone(c.zone) : utc_time_zone();
    EXPECT_EQ(console_time_text(c.t, *z), c.expected) << c.zone << " " << base::format_rfc3339(c.t);
  }
}

// Units are chosen by the whole-second size, and anything below the smallest unit shown is cut
// off: 59.999999999 s shows as 59 s, and a day less one second as 23 h 59 min.
TEST(TimeText, Durations) {
  struct Case {
    base::Duration d;
    const char* expected;
  };
  const std::int64_t day = 86400, year = 365 * day;
  // A year counts as 365 days, so ten years plus 400 days show as 11 years and 35 days; every
  // negative duration, down to INT64_MIN, prints as zero.
  const std::vector<Case> cases = {
      {{0, 0}, "0 мин 0 с"},
      {{59, 999999999}, "0 мин 59 с"},
      {{3599, 0}, "59 мин 59 с"},
      {{3600, 0}, "1 ч 0 мин"},
      {{day - 1, 0}, "23 ч 59 мин"},
      {{day, 0}, "1 дн 0 ч 0 мин"},
      {{day + 3661, 0}, "1 дн 1 ч 1 мин"},
      {{year - 1, 0}, "364 дн 23 ч 59 мин"},
      {{year, 0}, "1 г 0 дн"},
      {{year + day, 0}, "1 г 1 дн"},
      {{10 * year + 400 * day, 0}, "11 г 35 дн"},
      {{-1, 0}, "0 мин 0 с"},
      {{-2, 500000000}, "0 мин 0 с"},  // minus 1.5 seconds
      {{-year, 0}, "0 мин 0 с"},
      {{INT64_MIN, 0}, "0 мин 0 с"},
      {{INT64_MAX, 999999999}, "292471208677 г 195 дн"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_duration_text(c.d), c.expected) << c.d.seconds << "." << c.d.nanos;
  }
}

}  // namespace
}  // namespace vltx::console

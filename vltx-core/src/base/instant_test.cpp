/*
 * Exercises the instant code in both directions: formatting and parsing round-trip, offsets,
 * separators and leap seconds convert to UTC, malformed text is refused, both ends of the range
 * format and parse back, and add_seconds and subtraction keep their bounds and normal form.
 */
#include "base/instant.hpp"

#include <gtest/gtest.h>

namespace vltx::base {
namespace {

// Each instant is formatted and parsed back, so the 0/3/6/9-digit choice of fraction_text is
// checked against what parse_rfc3339 accepts.
TEST(Instant, FormatsFractionsWithZeroThreeSixOrNineDigits) {
  struct Case {
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "2030-03-01T12:00:00Z"},
      {250'000'000, "2030-03-01T12:00:00.250Z"},
      {250'100'000, "2030-03-01T12:00:00.250100Z"},
      {100, "2030-03-01T12:00:00.000000100Z"},
      {999'999'999, "2030-03-01T12:00:00.999999999Z"},
  };
  for (const auto& c : cases) {
    Instant t{1898596800, c.nanos};
    EXPECT_EQ(format_rfc3339(t), c.text);
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(back.value(), t);
  }
  EXPECT_EQ(format_utc_text(Instant{1898596800, 250'000'000}), "2030-03-01 12:00:00.250 UTC");
}

TEST(Instant, ReadsOffsetsAndSeparatorsAndConvertsToUtc) {
  Instant noon{1898596800, 0};
  // All six spellings name one instant: 15:00+03:00 minus 3 h and 06:30-05:30 plus 5 h 30 min both
  // give 12:00 UTC.
  for (const char* text : {"2030-03-01T12:00:00Z", "2030-03-01t12:00:00z", "2030-03-01 12:00:00Z",
                           "2030-03-01T15:00:00+03:00", "2030-03-01T06:30:00-05:30",
                           "2030-03-01T12:00:00.000Z"}) {
    auto r = parse_rfc3339(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(r.value(), noon) << text;
  }
  // More than nine fraction digits: the extra ones are dropped.
  EXPECT_EQ(parse_rfc3339("2030-03-01T12:00:00.1234567891Z").value().nanos, 123456789u);
}

// A leap second reads as the first second of the next minute, whatever the
// offset it is written with.
TEST(Instant, ReadsLeapSeconds) {
  // With an offset the leap second is local time: 02:59:60+03:00 becomes local 03:00:00, then
  // 00:00:00 UTC.
  const std::pair<const char*, const char*> cases[] = {
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z"},
      {"2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.500Z"},
      {"2017-01-01T02:59:60+03:00", "2017-01-01T00:00:00Z"},
      {"2016-12-31 18:59:60.123456789-05:00", "2017-01-01T00:00:00.123456789Z"},
      {"2015-06-30T23:59:60z", "2015-07-01T00:00:00Z"},
  };
  for (const auto& [text, utc] : cases) {
    auto r = parse_rfc3339(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().full();
    EXPECT_EQ(format_rfc3339(r.value()), utc) << text;
  }
  // The year passes the year check; only the final range check refuses the one second past
  // Instant::kMax.
  EXPECT_FALSE(parse_rfc3339("+262142-12-31T23:59:60Z").ok());  // past the range
}

TEST(Instant, RefusesMalformedDateTimes) {
  // Each string breaks one rule: no time, no such date, hour 24, second 61, no zone, a one-digit
  // month, an empty fraction, a one-digit offset hour, a trailing space, five unsigned year
  // digits, a wrong separator; the empty string fails at the year.
  for (const char* text : {"", "2030-03-01", "2030-02-30T00:00:00Z", "2030-03-01T24:00:00Z",
                           "2030-03-01T12:00:61Z", "2030-03-01T12:00:00", "2030-3-01T12:00:00Z",
                           "2030-03-01T12:00:00.Z", "2030-03-01T12:00:00+3:00", "2030-03-01T12:00:00Z ",
                           "12030-03-01T12:00:00Z", "2030-03-01X12:00:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(text).ok()) << text;
  }
}

TEST(Instant, CoversTheWholeCalendarRange) {
  EXPECT_EQ(format_rfc3339(Instant::kMax), "+262142-12-31T23:59:59.999999999Z");
  EXPECT_EQ(format_rfc3339(Instant::kMin), "-262143-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(Instant{-1, 0}), "1969-12-31T23:59:59Z");
  for (Instant t : {Instant::kMax, Instant::kMin, Instant{253402300800, 5}, Instant{-62135596801, 0}}) {
    auto back = parse_rfc3339(format_rfc3339(t));
    ASSERT_TRUE(back.ok()) << format_rfc3339(t);
    EXPECT_EQ(back.value(), t);
  }
  EXPECT_FALSE(add_seconds(Instant::kMax, 1).has_value());
  EXPECT_FALSE(add_seconds(Instant{0, 0}, INT64_MAX).has_value());
  // Going below zero keeps the nanoseconds as they are: 10 s minus 20 s is -10 s with nanos 7.
  EXPECT_EQ(add_seconds(Instant{10, 7}, -20).value(), (Instant{-10, 7}));
}

TEST(Instant, DifferenceKeepsNanosecondsNonNegative) {
  Duration d = Instant{10, 0} - Instant{11, 500'000'000};
  EXPECT_EQ(d.seconds, -2);
  EXPECT_EQ(d.nanos, 500'000'000u);
}

}  // namespace
}  // namespace vltx::base

/*
 * Checks the time-zone module against fixed expectations. It compares database zones with the
 * POSIX rules that describe them, follows Berlin far past its listed transitions, lists the POSIX
 * rule forms that are accepted and refused, and shows how a TZ value resolves to a zone. Zones
 * come from named_time_zone, posix_time_zone or time_zone_from_tz. They are queried with offset_at
 * for an instant, or with instants_at for a local wall time in seconds. Refused inputs are checked
 * by the exact text of their error.
 */
#include "timezone/time_zone.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vltx::base::Instant;

namespace vltx::timezone {
namespace {

// Unwraps the parse result with value(), so every timestamp passed in must be a valid RFC 3339
// text.
Instant utc(const char* rfc3339) { return base::parse_rfc3339(rfc3339).value(); }

std::int64_t local_seconds(std::int64_t y, unsigned m, unsigned d, unsigned h, unsigned min) {
  // Wall-clock seconds counted as if the local calendar were UTC, which is the form instants_at
  // takes. For example, 2040-10-28 02:30 gives days_from_civil(2040, 10, 28) * 86400 + 9000.
  return base::days_from_civil(y, m, d) * 86400 + h * 3600 + min * 60;
}

// A POSIX rule must agree with the database zone it describes, hour by hour
// through a year with both changes, for offsets and for local times.
TEST(TimeZone, PosixRulesAgreeWithTheDatabase) {
  struct Case {
    const char* name;
    const char* rule;
  };
  const std::vector<Case> cases = {
      {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
      {"Australia/Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
      {"America/Santiago", "<-04>4<-03>,M9.1.6/24,M4.1.6/24"},
      {"Asia/Tokyo", "JST-9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = named_time_zone(c.name);
    auto rule = posix_time_zone(c.rule);
    ASSERT_TRUE(named.ok());
    ASSERT_TRUE(rule.ok());
    const std::int64_t start = utc("2030-01-01T00:00:00Z").seconds;
    // Steps every 30 minutes across 366 days from the start of 2030, so both yearly changes of
    // each zone with daylight time fall inside the range, and half-hour boundaries are visited.
    for (std::int64_t t = start; t < start + 366 * 86400; t += 1800) {
      ASSERT_EQ(named.value()->offset_at(Instant{t, 0}), rule.value()->offset_at(Instant{t, 0})) << t;
      // Compares whole vectors: they are empty for a local time skipped in spring and hold two
      // instants for one repeated in autumn, so both the count and the order must match.
      ASSERT_EQ(named.value()->instants_at(t), rule.value()->instants_at(t)) << t;
    }
  }
}

TEST(TimeZone, RuleAfterTheListedTransitions) {
  const auto berlin = named_time_zone("Europe/Berlin").value();
  struct Case {
    const char* at;
    std::int64_t offset;
  };
  // Cases run out to the year 9999. The 2100 pairs, one second apart, straddle each change at
  // 01:00 UTC: 00:59:59Z still carries the old offset and 01:00:00Z the new one.
  const std::vector<Case> cases = {
      {"2037-07-01T00:00:00Z", 7200}, {"2037-12-01T00:00:00Z", 3600}, {"2040-07-01T00:00:00Z", 7200},
      {"2040-01-01T00:00:00Z", 3600}, {"2100-07-01T00:00:00Z", 7200}, {"2100-03-28T00:59:59Z", 3600},
      {"2100-03-28T01:00:00Z", 7200}, {"2100-10-31T00:59:59Z", 7200}, {"2100-10-31T01:00:00Z", 3600},
      {"9999-07-01T00:00:00Z", 7200},
  };
  for (const Case& c : cases) EXPECT_EQ(berlin->offset_at(utc(c.at)), c.offset) << c.at;
  // 02:30 local on 25 March 2040 lies in the skipped hour, so no instant maps to it.
  EXPECT_TRUE(berlin->instants_at(local_seconds(2040, 3, 25, 2, 30)).empty());
  // 02:30 local on 28 October 2040 occurs twice, first at +2 h (00:30Z) and then at +1 h (01:30Z),
  // with the earlier instant listed first.
  EXPECT_EQ(berlin->instants_at(local_seconds(2040, 10, 28, 2, 30)),
            (std::vector<std::int64_t>{utc("2040-10-28T00:30:00Z").seconds, utc("2040-10-28T01:30:00Z").seconds}));
}

TEST(TimeZone, PosixRuleForms) {
  struct Case {
    const char* rule;
    const char* at;
    std::int64_t offset;
  };
  const std::vector<Case> cases = {
      {"UTC0", "2030-07-01T00:00:00Z", 0},
      {"<+03>-3", "2030-07-01T00:00:00Z", 10800},
      {"<-0330>3:30", "2030-07-01T00:00:00Z", -12600},
      {"IST-5:30", "2030-07-01T00:00:00Z", 19800},
      // Daylight time without dates: the C library's default (March to November).
      {"EST5EDT", "2030-07-01T00:00:00Z", -14400},
      {"EST5EDT", "2030-01-01T00:00:00Z", -18000},
      {"XST3XDT2,M3.5.0,M10.5.0", "2030-07-01T00:00:00Z", -7200},  // explicit daylight offset
      // Julian days: J60 is always 1 March; 59 counts 29 February in leap years.
      {"XST0XDT,J60/0,J300/0", "2031-02-28T23:59:59Z", 0},
      {"XST0XDT,J60/0,J300/0", "2031-03-01T00:00:00Z", 3600},
      {"XST0XDT,J60/0,J300/0", "2032-02-29T23:59:59Z", 0},
      {"XST0XDT,J60/0,J300/0", "2032-03-01T00:00:00Z", 3600},
      {"XST0XDT,59/0,300/0", "2032-02-29T00:00:00Z", 3600},
      {"XST0XDT,59/0,300/0", "2031-03-01T00:00:00Z", 3600},
      {"XST0XDT,59/0,300/0", "2031-02-28T23:59:59Z", 0},
      // Daylight time all year, as the database writes it.
      {"EST5EDT,0/0,J365/25", "2030-01-01T02:00:00Z", -14400},
      {"EST5EDT,0/0,J365/25", "2030-07-01T00:00:00Z", -14400},
      {"EST5EDT,0/0,J365/25", "2030-12-31T23:00:00Z", -14400},
  };
  for (const Case& c : cases) {
    auto zone = posix_time_zone(c.rule);
    ASSERT_TRUE(zone.ok()) << c.rule;
    EXPECT_EQ(zone.value()->offset_at(utc(c.at)), c.offset) << c.rule << " at " << c.at;
  }
  // Each rule here must be refused. The list covers: empty text, names without an offset or
  // shorter than three letters, month 13, a single change date, text after a change time, a
  // 25-hour offset, an unclosed angle bracket, week 6, weekday 7, J0, and a database name.
  for (const char* bad : {"", "C", "CET", "CE-1", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0",
                          "CET-1CEST,M3.5.0,M10.5.0/3x", "CET-25", "<+03-3", "CET-1CEST,M3.6.0,M10.5.0",
                          "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J365", "Europe/Berlin"}) {
    auto zone = posix_time_zone(bad);
    ASSERT_FALSE(zone.ok()) << bad;
    // The error quotes the rule as given, the empty one included.
    EXPECT_EQ(zone.error().full(), "неверное правило часового пояса POSIX «" + std::string(bad) + "»");
  }
}

TEST(TimeZone, TzValues) {
  struct Case {
    std::optional<std::string> tz;
    std::int64_t summer_offset;  // at 2030-07-01T12:00Z
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"Europe/Berlin", 7200},
      {":Europe/Berlin", 7200},
      {"/usr/share/zoneinfo/Europe/Berlin", 7200},
      {":/usr/share/zoneinfo/Asia/Tokyo", 32400},
      {"UTC", 0},
      {"<+03>-3", 10800},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 7200},
      {"Nowhere/Zone", 0},          // unusable: UTC
      {"../../../etc/passwd", 0},
      {"/etc/passwd", 0},
  };
  const Instant summer = utc("2030-07-01T12:00:00Z");
  for (const Case& c : cases) {
    // Every case holds a string, so *c.tz always has a value to print. Values that cannot be used,
    // including relative paths climbing out of the zone directory and files that are not zone
    // data, give offset 0 rather than an error.
    EXPECT_EQ(time_zone_from_tz(c.tz)->offset_at(summer), c.summer_offset) << *c.tz;
  }
  // Without TZ the system's setting is used, as /etc/localtime names it.
  const std::int64_t system = time_zone_from_tz(std::nullopt)->offset_at(summer);
  EXPECT_EQ(time_zone_from_tz(std::string("/etc/localtime"))->offset_at(summer), system);
  EXPECT_EQ(time_zone_from_tz(std::string(":"))->offset_at(summer), system);
  // Named in the words of the rest of the core; the database's English adds nothing.
  auto unknown = named_time_zone("Nowhere/Zone");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full(), "неизвестный часовой пояс «Nowhere/Zone»");
}

}  // namespace
}  // namespace vltx::timezone

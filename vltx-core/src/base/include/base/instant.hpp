// Instants and durations over the whole calendar range the archive format
// can name (years -262143 to 262142), with nanosecond precision.
//
// std::chrono's nanosecond time points cover only about 584 years, so they
// are used for the clock alone; everything stored or computed uses Instant.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vltx::base {

struct Duration {
  std::int64_t seconds = 0;  // may be negative
  std::uint32_t nanos = 0;   // 0..999'999'999, always added to `seconds`
  auto operator<=>(const Duration&) const = default;
};

struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0..999'999'999
  auto operator<=>(const Instant&) const = default;

  static Instant from_unix(std::int64_t seconds, std::uint32_t nanos = 0) { return {seconds, nanos}; }
  static const Instant kMin;  // -262143-01-01T00:00:00Z
  static const Instant kMax;  // 262142-12-31T23:59:59.999999999Z
  bool in_range() const { return *this >= kMin && *this <= kMax; }
};

inline constexpr Instant Instant::kMin{-8334601228800, 0};
inline constexpr Instant Instant::kMax{8210266876799, 999'999'999};

// a - b, exact.
Duration operator-(const Instant& a, const Instant& b);
// t + seconds; none when the result leaves the calendar range.
std::optional<Instant> add_seconds(const Instant& t, std::int64_t seconds);

// A broken-down time in UTC (proleptic Gregorian calendar).
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
};

CivilTime to_civil(const Instant& t);
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
bool valid_date(std::int64_t y, unsigned m, unsigned d);

// "2030-03-01T12:00:00Z", with a fraction of 3, 6 or 9 digits only when the
// sub-second part is not zero. Years beyond 9999 are written with a "+" sign,
// years before 0 with a "-", so that every instant reads back.
std::string format_rfc3339(const Instant& t);
// "2030-03-01 12:00:00 UTC", the same fraction rule.
std::string format_utc_text(const Instant& t);
// Any RFC 3339 date-time ("T", "t" or a blank between date and time; "Z", "z"
// or a numeric offset), converted to UTC; also the signed extended years that
// format_rfc3339 writes. A leap second (second 60) is taken as the first
// second of the next minute.
Result<Instant> parse_rfc3339(std::string_view text);

// The clock, passed in wherever time matters so tests can fix it.
using Clock = std::function<Instant()>;
Instant system_now();

}  // namespace vltx::base

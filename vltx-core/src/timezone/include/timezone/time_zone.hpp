// Time-zone rules for showing and reading local times.
//
// Named zones come from the system's time-zone database through Howard
// Hinnant's date library. The database files list transitions only up to
// about 2037 and give a POSIX rule for the years after; the library stops at
// the last listed transition, so that rule is read from the zone's file and
// applied beyond it. The same rule reader serves TZ values that are POSIX
// rules rather than names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/instant.hpp"
#include "base/result.hpp"

namespace vltx::timezone {

// The rules of one time zone.
class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // Seconds east of UTC in effect at `t`.
  virtual std::int64_t offset_at(const base::Instant& t) const = 0;
  // The UTC seconds whose local wall-clock time is `local_seconds` (seconds
  // since 1970-01-01 00:00 on the local clock), earliest first: none in the
  // gap of a change forward, two in the overlap of a change back.
  virtual std::vector<std::int64_t> instants_at(std::int64_t local_seconds) const = 0;
};

std::shared_ptr<const TimeZone> utc_time_zone();
// A zone of the system's time-zone database ("Europe/Berlin").
base::Result<std::shared_ptr<const TimeZone>> named_time_zone(std::string_view name);
// A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3", "<+03>-3", "EST5EDT").
base::Result<std::shared_ptr<const TimeZone>> posix_time_zone(std::string_view rule);
// The zone a value of the TZ variable names, read as the C library reads it:
// none (or a lone ":") means the system's setting (/etc/localtime), the
// empty text UTC; otherwise an optional leading ":" is dropped and the rest
// is a database name, a file under the database folder, or a POSIX rule.
// Anything unusable gives UTC.
std::shared_ptr<const TimeZone> time_zone_from_tz(const std::optional<std::string>& tz);
// The process's zone from TZ, resolved once.
const TimeZone& local_time_zone();

}  // namespace vltx::timezone

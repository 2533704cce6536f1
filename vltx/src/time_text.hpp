// Times as the console reads and shows them: the unlock time of `create`
// (an offset from now, an RFC 3339 date-time, or a local date-time or date in
// one of five fixed forms), instants as local date-times, and remaining
// durations in at most three units.
//
// Local time comes from a `TimeZone`: the process's own (`local_time_zone`,
// from TZ, else the system's setting) unless a test passes another one.
// Everything here is pure apart from the clock and the zone rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/instant.hpp"
#include "base/result.hpp"
#include "timezone/time_zone.hpp"

namespace vltx::console {

// The unlock time of `text`. Fails with exactly one of the user texts
// "не понял срок «…»", "единица срока: s, m, h, d, w, y",
// "слишком большой срок «…»", "не понял дату «…»" or
// "такого локального времени нет". `clock` is read for the relative form only.
base::Result<base::Instant> parse_unlock_time(std::string_view text, const base::Clock& clock, const timezone::TimeZone& zone);
base::Result<base::Instant> parse_unlock_time(std::string_view text);

// "%d.%m.%Y %H:%M:%S" in local time, the fraction dropped; "дата вне
// диапазона" when the UTC year is above 9999.
std::string console_time_text(const base::Instant& t, const timezone::TimeZone& zone);
std::string console_time_text(const base::Instant& t);

// "{} г {} дн", "{} дн {} ч {} мин", "{} ч {} мин" or "{} мин {} с";
// negative durations count as zero.
std::string console_duration_text(const base::Duration& d);

}  // namespace vltx::console

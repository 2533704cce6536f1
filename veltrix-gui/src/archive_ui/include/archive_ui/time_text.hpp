// Time texts of the archive windows: the time left until an instant, and the
// whole seconds between two instants.
//
// `format_local_time` (an instant as local "%d.%m.%Y %H:%M") lives with the
// application state, which needs it for its status texts; it is the only one.
//
// UI thread only (the translation tables); no state.
#pragma once

#include <cstdint>
#include <string>

#include "base/instant.hpp"
#include "app/state.hpp"

namespace veltrix::archive_ui {

using veltrix::app::format_local_time;

// Whole seconds from `from` to `to`, truncated towards zero.
std::int64_t whole_seconds_between(const vltx::base::Instant& from, const vltx::base::Instant& to);

// The time left from `now` until `target`: "HH:MM:SS" below a day,
// "{d} дн. HH:MM:SS" below 366 days, else "{y} г. {d} дн." (years of 365
// days). Anything below one second left is "00:00:00".
std::string format_duration(const vltx::base::Instant& target, const vltx::base::Instant& now);

// "HH:MM:SS" of a number of seconds below a day.
std::string clock_text(std::int64_t seconds);

}  // namespace veltrix::archive_ui

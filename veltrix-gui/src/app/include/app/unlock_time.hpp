// The creation dialog's unlock time: its three fields (local date, hour,
// minute) to and from an instant with the UTC offset in force at it, and the
// presets relative to now.
//
// Local time follows the time-zone rules of the process (the TZ variable, as
// the console reads it); each function also takes the zone explicitly so
// tests can fix it. Pure apart from that: no clock is read here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/instant.hpp"
#include "app/state.hpp"

namespace vltx::timezone {
class TimeZone;
}

namespace veltrix::app {

// The instant `t` with the offset of `zone` at it.
LocalTime local_time_at(const vltx::base::Instant& t, const vltx::timezone::TimeZone& zone);
LocalTime local_time_at(const vltx::base::Instant& t);

// Stores the local date, hour and minute of `when` (its instant plus its
// offset); seconds and fractions are dropped, not rounded. A local year
// outside the dialog's 16-bit year leaves the fields as they were.
void set_unlock_time(CreateDialog& dialog, const LocalTime& when);

// The dialog's local date and time (seconds 0) as an instant: none when the
// month is above 12, the day does not exist in that month, the hour is above
// 23, the minute above 59, or the clock skips that local time (a change
// forward); of two instants with that local time (a change back), the earlier.
std::optional<LocalTime> unlock_datetime(const CreateDialog& dialog, const vltx::timezone::TimeZone& zone);
std::optional<LocalTime> unlock_datetime(const CreateDialog& dialog);

// The preset buttons of the unlock time: fixed distances from now, not
// calendar steps ("+1 месяц" is always 30 days).
struct UnlockPreset {
  const char* label;  // translation key
  std::int64_t seconds;
};
inline constexpr std::array<UnlockPreset, 6> kUnlockPresets{{
    {"+1 час", 3'600},
    {"+1 день", 86'400},
    {"+1 неделя", 604'800},
    {"+1 месяц", 2'592'000},
    {"+1 год", 31'536'000},
    {"+10 лет", 315'360'000},
}};

// A preset applied at `now`: now + seconds, in the local time in force at
// that later instant.
void apply_unlock_preset(CreateDialog& dialog, const UnlockPreset& preset, const vltx::base::Instant& now,
                         const vltx::timezone::TimeZone& zone);
void apply_unlock_preset(CreateDialog& dialog, const UnlockPreset& preset, const vltx::base::Instant& now);

}  // namespace veltrix::app

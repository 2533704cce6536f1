// The unlock time's fields and the local time-zone rules.
#include "app/unlock_time.hpp"

#include <limits>

#include "timezone/time_zone.hpp"

namespace veltrix::app {

// Pairs the instant with the zone's UTC offset in force at that moment, in seconds.
LocalTime local_time_at(const vltx::base::Instant& t, const vltx::timezone::TimeZone& zone) {
  return LocalTime{t, static_cast<std::int32_t>(zone.offset_at(t))};
}

LocalTime local_time_at(const vltx::base::Instant& t) { return local_time_at(t, vltx::timezone::local_time_zone()); }

// Adds the offset to the whole seconds to get the wall clock, so 22:30 UTC with an offset of 7200
// gives 00:30 on the next day. An overflow, or a year outside int16, leaves the dialog unchanged.
void set_unlock_time(CreateDialog& dialog, const LocalTime& when) {
  const auto local = vltx::base::add_seconds(vltx::base::Instant{when.instant.seconds, 0}, when.utc_offset);
  if (!local) return;
  const vltx::base::CivilTime c = vltx::base::to_civil(*local);
  if (c.year < std::numeric_limits<std::int16_t>::min() || c.year > std::numeric_limits<std::int16_t>::max()) return;
  dialog.unlock_date = CalendarDate{static_cast<std::int16_t>(c.year), static_cast<std::uint8_t>(c.month),
                                    static_cast<std::uint8_t>(c.day)};
  dialog.unlock_hour = c.hour;
  dialog.unlock_minute = c.minute;
}

std::optional<LocalTime> unlock_datetime(const CreateDialog& dialog, const vltx::timezone::TimeZone& zone) {
  const CalendarDate& d = dialog.unlock_date;
  // An impossible date, an hour of 24 or more, or a minute of 60 or more gives no time.
  if (!vltx::base::valid_date(d.year, d.month, d.day)) return std::nullopt;
  if (dialog.unlock_hour >= 24 || dialog.unlock_minute >= 60) return std::nullopt;
  // The wall-clock seconds since 1970-01-01 00:00 local; the zone answers
  // which UTC instants show them, earliest first.
  const std::int64_t local_seconds = vltx::base::days_from_civil(d.year, d.month, d.day) * 86'400 +
                                     static_cast<std::int64_t>(dialog.unlock_hour) * 3'600 +
                                     static_cast<std::int64_t>(dialog.unlock_minute) * 60;
  const std::vector<std::int64_t> instants = zone.instants_at(local_seconds);
  // A wall time skipped by a clock change has no instant and gives none; a repeated one takes the
  // earliest, and the offset is recovered as the local seconds minus that instant.
  if (instants.empty()) return std::nullopt;
  const vltx::base::Instant t{instants.front(), 0};
  return LocalTime{t, static_cast<std::int32_t>(local_seconds - instants.front())};
}

std::optional<LocalTime> unlock_datetime(const CreateDialog& dialog) {
  return unlock_datetime(dialog, vltx::timezone::local_time_zone());
}

void apply_unlock_preset(CreateDialog& dialog, const UnlockPreset& preset, const vltx::base::Instant& now,
                         const vltx::timezone::TimeZone& zone) {
  const auto later = vltx::base::add_seconds(now, preset.seconds);
  // If adding the preset's seconds overflows, the dialog keeps its current time.
  if (later) set_unlock_time(dialog, local_time_at(*later, zone));
}

void apply_unlock_preset(CreateDialog& dialog, const UnlockPreset& preset, const vltx::base::Instant& now) {
  apply_unlock_preset(dialog, preset, now, vltx::timezone::local_time_zone());
}

}  // namespace veltrix::app

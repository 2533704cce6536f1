/*
 * Turns the time left until a target instant into countdown text, truncating to whole seconds and
 * then picking a clock, days-and-clock, or years-and-days form.
 */
#include "archive_ui/time_text.hpp"

#include <cstdio>

#include "lang/language.hpp"

namespace veltrix::archive_ui {

using lang::tr_fmt;

std::int64_t whole_seconds_between(const vltx::base::Instant& from, const vltx::base::Instant& to) {
  std::int64_t seconds = to.seconds - from.seconds;
  const std::int64_t nanos = static_cast<std::int64_t>(to.nanos) - static_cast<std::int64_t>(from.nanos);
  // Borrow a second when the nanosecond parts run the other way, so the result truncates toward
  // zero: from 10.9 s to 12.1 s gives 1, not 2.
  if (seconds > 0 && nanos < 0) --seconds;
  if (seconds < 0 && nanos > 0) ++seconds;
  return seconds;
}

std::string clock_text(std::int64_t seconds) {
  char buf[16];
  // Hours are not wrapped at 24.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
  return buf;
}

std::string format_duration(const vltx::base::Instant& target, const vltx::base::Instant& now) {
  std::int64_t left = whole_seconds_between(now, target);
  // Past and sub-second targets show as zero.
  if (left < 1) left = 0;
  // 31,622,400 s is 366 days. Years count as 365 days, so this threshold first shows "1 г. 1 дн.".
  if (left >= 31'622'400) {
    return tr_fmt("{y} г. {d} дн.",
                  {{"y", std::to_string(left / 31'536'000)}, {"d", std::to_string((left / 86'400) % 365)}});
  }
  if (left >= 86'400) {
    return tr_fmt("{d} дн. {hms}", {{"d", std::to_string(left / 86'400)}, {"hms", clock_text(left % 86'400)}});
  }
  return clock_text(left);
}

}  // namespace veltrix::archive_ui

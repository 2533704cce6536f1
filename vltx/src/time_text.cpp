/*
 * Reads an unlock time by trying three paths in turn on the Unicode-trimmed text. A leading '+'
 * goes to the relative parser, which reads the clock. Otherwise the text is tried as RFC 3339,
 * then against each fixed local form, whose fields become local seconds that the zone maps back to
 * UTC. Formatting runs the other way: the zone's offset is added to an instant, the result is
 * split into civil fields and printed day-first, and a duration is cut into at most three units by
 * its size. Only parse_relative reads the clock, and the zone is used only for local forms and for
 * display.
 */
#include "time_text.hpp"

#include <cstdio>
#include <string>

#include "base/utf8.hpp"

using vltx::base::Failure;
using vltx::base::Instant;

namespace vltx::console {
namespace {

// The largest offset the time arithmetic takes: the largest signed 64-bit
// number of milliseconds, in whole seconds.
constexpr std::int64_t kMaxOffsetSeconds = 9223372036854775;

// One suffix a relative offset may carry and its length in seconds; a year is a flat 365 days, and
// "m" and "min" both mean minutes.
struct Unit {
  std::string_view text;
  std::int64_t seconds;
};
// Looked up by an exact, case-sensitive match of the whole text after the digits, so "M", "mins"
// or " m" match nothing.
constexpr Unit kUnits[] = {{"s", 1},     {"m", 60},     {"min", 60},        {"h", 3600},
                           {"d", 86400}, {"w", 604800}, {"y", 31536000}};

Failure duration_not_understood(std::string_view s) { return Failure("не понял срок «" + std::string(s) + "»"); }
Failure duration_too_large(std::string_view s) { return Failure("слишком большой срок «" + std::string(s) + "»"); }

// Reads "+<digits><unit>" from a text whose first byte is already '+': for "+10m", n becomes 10,
// the unit "m" gives 60, and 600 seconds are added to the clock's instant.
base::Result<Instant> parse_relative(std::string_view s, const base::Clock& clock) {
  // Index 1 skips the '+'; it stays 1 when no digit follows, which is how "+" and "+m" are told
  // apart from unit errors.
  std::size_t end = 1;
  std::int64_t n = 0;
  bool overflow = false;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') {
    // An overflow only sets the flag; the loop still consumes the remaining digits, so an overlong
    // number is reported as not understood rather than as a bad unit.
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, s[end] - '0', &n)) overflow = true;
    ++end;
  }
  if (end == 1 || overflow) return duration_not_understood(s);
  // Everything after the digits, including any blank, is the unit; an empty rest fails as an
  // unknown unit.
  const std::string_view unit = s.substr(end);
  const Unit* found = nullptr;
  for (const Unit& u : kUnits) {
    if (u.text == unit) found = &u;
  }
  if (!found) return Failure("единица срока: s, m, h, d, w, y");
  std::int64_t seconds;
  // Two limits apply: the product must fit in 64 bits, and it must not exceed kMaxOffsetSeconds.
  // 9223372036854775807 seconds passes the first and fails the second.
  if (__builtin_mul_overflow(n, found->seconds, &seconds) || seconds > kMaxOffsetSeconds) {
    return duration_too_large(s);
  }
  // add_seconds yields nothing when the sum leaves the calendar, as "+300000y" (9460800000000
  // seconds) does even though it passes the size check.
  std::optional<Instant> t = base::add_seconds(clock(), seconds);
  if (!t) return duration_too_large(s);
  return *t;
}

// A local date-time read by one of the fixed forms.
struct LocalFields {
  std::int64_t year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Matches the whole of `s` against `form`: %Y four digits, %m %d %H %M %S one
// or two digits, a blank one or more blanks or tabs, any other character
// itself. Text left over means no match; so does a field out of its range.
std::optional<LocalFields> match_form(std::string_view s, std::string_view form) {
  LocalFields f;
  std::size_t i = 0;
  // Reads at most `max` digits from position i and fails below `min`; with four digits at most,
  // the value cannot overflow.
  auto digits = [&](std::size_t min, std::size_t max) -> std::optional<unsigned> {
    std::size_t start = i;
    unsigned v = 0;
    while (i < s.size() && i - start < max && s[i] >= '0' && s[i] <= '9') v = v * 10 + static_cast<unsigned>(s[i++] - '0');
    if (i - start < min) return std::nullopt;
    return v;
  };
  for (std::size_t k = 0; k < form.size(); ++k) {
    const char c = form[k];
    // A '%' as the last character of the form falls through and is matched literally.
    if (c == '%' && k + 1 < form.size()) {
      const char directive = form[++k];
      // %Y takes exactly four digits, so "20300-03-01" reads 2030 and then fails on the '0' where
      // '-' is expected; other fields stop after two digits, so "003" fails the same way.
      auto v = directive == 'Y' ? digits(4, 4) : digits(1, 2);
      if (!v) return std::nullopt;
      switch (directive) {
        case 'Y': f.year = *v; break;
        case 'm': f.month = *v; break;
        case 'd': f.day = *v; break;
        case 'H': f.hour = *v; break;
        case 'M': f.minute = *v; break;
        case 'S': f.second = *v; break;
        default: return std::nullopt;
      }
    } else if (c == ' ') {
      // A single blank in the form accepts any run of blanks and tabs, but at least one.
      std::size_t start = i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i == start) return std::nullopt;
    } else {
      if (i >= s.size() || s[i] != c) return std::nullopt;
      ++i;
    }
  }
  // The whole text must match: "2030-03-01 12:00 extra" matches the shorter form up to "extra" and
  // is rejected here.
  if (i != s.size()) return std::nullopt;
  // Ranges are checked only after the whole text has matched; second 60 is refused here, although
  // the RFC 3339 path accepts a leap second.
  if (!base::valid_date(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return f;
}

// There is no dotted form with seconds, so "01.03.2030 12:00:30" is not understood.
constexpr std::string_view kLocalForms[] = {"%Y-%m-%d %H:%M", "%Y-%m-%d %H:%M:%S", "%d.%m.%Y %H:%M", "%Y-%m-%d",
                                            "%d.%m.%Y"};

}  // namespace

base::Result<Instant> parse_unlock_time(std::string_view text, const base::Clock& clock, const timezone::TimeZone& zone) {
  // Trimming first lets Unicode blanks such as a no-break space surround any form, and error texts
  // quote the trimmed text.
  const std::string_view s = base::trim_unicode_white_space(text);
  // Only '+' selects an offset; "-10m" goes on and fails as a date.
  if (!s.empty() && s.front() == '+') return parse_relative(s, clock);
  // An RFC 3339 text carries its own offset, so the zone is not used; if it does not parse, that
  // failure is dropped and the local forms are tried.
  if (auto t = base::parse_rfc3339(s); t.ok()) return t.value();
  for (std::string_view form : kLocalForms) {
    std::optional<LocalFields> f = match_form(s, form);
    if (!f) continue;
    // Local wall-clock seconds are counted as if they were UTC: "2030-03-01 12:00" gives the
    // seconds of 2030-03-01T12:00Z, which Berlin's instants_at maps to the instant one hour
    // earlier.
    const std::int64_t local = base::days_from_civil(f->year, f->month, f->day) * 86400 + f->hour * 3600 +
                               f->minute * 60 + f->second;
    const std::vector<std::int64_t> instants = zone.instants_at(local);
    // An empty list means a wall time skipped by a change forward, such as 02:30 on a
    // spring-forward day; the first form that matches decides, and no later form is tried.
    if (instants.empty()) return Failure("такого локального времени нет");
    // A time the clock shows twice is taken at its first occurrence.
    return Instant{instants.front(), 0};
  }
  return Failure("не понял дату «" + std::string(s) + "»");
}

// Uses the system clock and the process's local zone.
base::Result<Instant> parse_unlock_time(std::string_view text) {
  return parse_unlock_time(text, base::system_now, timezone::local_time_zone());
}

std::string console_time_text(const Instant& t, const timezone::TimeZone& zone) {
  // The range check is on the UTC year, before the offset is applied, so a local date may show
  // year 10000 while UTC is still 9999, and a local 9999 is refused when UTC is already 10000.
  if (base::to_civil(t).year > 9999) return "дата вне диапазона";
  std::int64_t local;
  // If adding the offset would overflow, the instant is shown in UTC rather than failing.
  if (__builtin_add_overflow(t.seconds, zone.offset_at(t), &local)) local = t.seconds;
  const base::CivilTime c = base::to_civil(Instant{local, 0});
  char buf[64];
  // A year before zero is printed with its minus sign after the dots and padded to four digits
  // like a positive year; wider years print in full.
  if (c.year < 0) {
    std::snprintf(buf, sizeof buf, "%02u.%02u.-%04lld %02u:%02u:%02u", c.day, c.month,
                  static_cast<long long>(-c.year), c.hour, c.minute, c.second);
  } else {
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04lld %02u:%02u:%02u", c.day, c.month, static_cast<long long>(c.year),
                  c.hour, c.minute, c.second);
  }
  return buf;
}

std::string console_time_text(const Instant& t) { return console_time_text(t, timezone::local_time_zone()); }

// Picks the units by size: a year or more gives years and days (a year being 365 days); a day or
// more gives days, hours and minutes; an hour or more gives hours and minutes; anything else gives
// minutes and seconds. Units below the smallest one shown are dropped, not rounded.
std::string console_duration_text(const base::Duration& d) {
  // Whole seconds toward zero: the nanoseconds always count up from `seconds`.
  const std::int64_t n = d.seconds < 0 && d.nanos > 0 ? d.seconds + 1 : d.seconds;
  // Negative durations are clamped to zero, so the branches below only see s >= 0; comparing with
  // n agrees because n equals s whenever it is positive.
  const std::int64_t s = n > 0 ? n : 0;
  const auto num = [](std::int64_t v) { return std::to_string(v); };
  // For ten years and 400 days, s / 31536000 is 11 and s / 86400 % 365 is 4050 % 365 = 35.
  if (n >= 31536000) return num(s / 31536000) + " г " + num(s / 86400 % 365) + " дн";
  if (n >= 86400) return num(s / 86400) + " дн " + num(s % 86400 / 3600) + " ч " + num(s % 3600 / 60) + " мин";
  // Here s is below a day, so s % 86400 is s itself.
  if (s % 86400 >= 3600) return num(s % 86400 / 3600) + " ч " + num(s % 3600 / 60) + " мин";
  return num(s % 3600 / 60) + " мин " + num(s % 60) + " с";
}

}  // namespace vltx::console

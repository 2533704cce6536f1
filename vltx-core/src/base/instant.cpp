/*
 * Converts between Instant, a count of seconds and nanoseconds from 1970-01-01T00:00:00Z, and UTC
 * calendar time, and writes and reads that time as RFC 3339 text. Formatting goes through to_civil
 * into date_time_text, which joins year_text, the fixed-width month-to-second part and
 * fraction_text. Parsing walks the text with Cursor, checks the date with valid_date, turns the
 * fields into seconds with days_from_civil, subtracts the zone offset and then checks the range.
 * Subtraction, bounded addition and the wall-clock reading sit alongside.
 */
#include "base/instant.hpp"

#include <ctime>
#include <cstdio>

namespace vltx::base {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Division that rounds toward negative infinity, where C++ `/` truncates toward zero:
// floor_div(-1, 86400) is 0 - 1 = -1, so second -1 falls on day -1, 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Writes the fraction with the fewest of 3, 6 or 9 digits that keep it exact: 250'000'000 gives
// ".250", 250'100'000 gives ".250100", 100 gives ".000000100"; a whole second gets no fraction at
// all.
std::string fraction_text(std::uint32_t nanos) {
  char buf[16];
  if (nanos == 0) return {};
  if (nanos % 1'000'000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
  } else {
    std::snprintf(buf, sizeof buf, ".%09u", nanos);
  }
  return buf;
}

// Years 0 to 9999 take four padded digits; the others take a sign and at least four digits, the
// extended form the parser accepts: 5 gives "0005", 10000 gives "+10000".
std::string year_text(std::int64_t year) {
  char buf[32];
  if (year < 0) {
    std::snprintf(buf, sizeof buf, "-%04lld", static_cast<long long>(-year));
  } else if (year > 9999) {
    std::snprintf(buf, sizeof buf, "+%lld", static_cast<long long>(year));
  } else {
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  }
  return buf;
}

std::string date_time_text(const Instant& t, char separator) {
  CivilTime c = to_civil(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "-%02u-%02u%c%02u:%02u:%02u", c.month, c.day, separator, c.hour, c.minute,
                c.second);
  return year_text(c.year) + buf + fraction_text(c.nanos);
}

// A small cursor for the date-time grammar.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  bool take(char c) {
    if (!done() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Exactly n decimal digits.
  std::optional<std::int64_t> digits(std::size_t n) {
    if (s.size() - i < n) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i += n;
    return v;
  }
};

}  // namespace

// Keeps nanos in [0, 1e9) and lets seconds carry the sign by borrowing one second: {10, 0} - {11,
// 500'000'000} gives s = -1, n = -500'000'000, then {-2, 500'000'000}, that is -1.5 s.
Duration operator-(const Instant& a, const Instant& b) {
  std::int64_t s = a.seconds - b.seconds;
  std::int64_t n = static_cast<std::int64_t>(a.nanos) - b.nanos;
  if (n < 0) {
    n += kNanosPerSecond;
    s -= 1;
  }
  return {s, static_cast<std::uint32_t>(n)};
}

// Fails when the seconds overflow int64 or when the sum leaves the range in_range() accepts; the
// nanoseconds carry over unchanged.
std::optional<Instant> add_seconds(const Instant& t, std::int64_t seconds) {
  std::int64_t s;
  if (__builtin_add_overflow(t.seconds, seconds, &s)) return std::nullopt;
  Instant r{s, t.nanos};
  if (!r.in_range()) return std::nullopt;
  return r;
}

// Howard Hinnant's days_from_civil / civil_from_days, over 64-bit years.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts March as the first month so the leap day ends the year: January and February belong to
  // the year before.
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives y = 1969, era = 4,
  // yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// A year is leap when divisible by 4 but not 100, or by 400, so 2000-02-29 passes while 1900-02-29
// and 2030-02-30 fail; the `% == 0` tests hold for negative years too.
bool valid_date(std::int64_t y, unsigned m, unsigned d) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  unsigned last = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= last;
}

CivilTime to_civil(const Instant& t) {
  // floor_div keeps secs in [0, 86400) before 1970: Instant{-1, 0} gives days = -1, secs = 86399,
  // that is 1969-12-31 23:59:59.
  std::int64_t days = floor_div(t.seconds, 86400);
  std::int64_t secs = t.seconds - days * 86400;
  std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime c;
  c.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs % 3600 / 60);
  c.second = static_cast<unsigned>(secs % 60);
  c.nanos = t.nanos;
  return c;
}

std::string format_rfc3339(const Instant& t) { return date_time_text(t, 'T') + "Z"; }

std::string format_utc_text(const Instant& t) { return date_time_text(t, ' ') + " UTC"; }

Result<Instant> parse_rfc3339(std::string_view text) {
  auto bad = [&](const char* what) {
    return Failure(std::string("неверные дата и время RFC 3339 (") + what + ")");
  };
  Cursor cur{text};
  CivilTime c;
  // Year: four digits, or a sign and four or more (extended years).
  bool negative = false;
  if (cur.take('-')) {
    negative = true;
  } else if (cur.take('+')) {
  }
  bool signed_year = cur.i > 0;
  std::size_t start = cur.i;
  while (!cur.done() && cur.s[cur.i] >= '0' && cur.s[cur.i] <= '9' && cur.i - start < 7) ++cur.i;
  std::size_t ndigits = cur.i - start;
  if (ndigits < 4 || (!signed_year && ndigits != 4)) return bad("год");
  cur.i = start;
  c.year = *cur.digits(ndigits);
  if (negative) c.year = -c.year;
  if (!cur.take('-')) return bad("дата");
  auto month = cur.digits(2);
  if (!month || !cur.take('-')) return bad("дата");
  auto day = cur.digits(2);
  if (!day) return bad("дата");
  c.month = static_cast<unsigned>(*month);
  c.day = static_cast<unsigned>(*day);
  if (!valid_date(c.year, c.month, c.day)) return bad("такой даты нет");
  if (!(cur.take('T') || cur.take('t') || cur.take(' '))) return bad("разделитель");
  auto hour = cur.digits(2);
  if (!hour || !cur.take(':')) return bad("время");
  auto minute = cur.digits(2);
  if (!minute || !cur.take(':')) return bad("время");
  auto second = cur.digits(2);
  if (!second) return bad("время");
  // Second 60 is a leap second. Instants count no leap seconds (as Unix
  // time does not), so it stands for the first second of the next minute,
  // fraction included: 23:59:60.5Z is 00:00:00.5Z of the next day.
  if (*hour > 23 || *minute > 59 || *second > 60) return bad("время вне допустимых пределов");
  c.hour = static_cast<unsigned>(*hour);
  c.minute = static_cast<unsigned>(*minute);
  c.second = static_cast<unsigned>(*second);
  if (cur.take('.')) {
    std::size_t fstart = cur.i;
    std::uint32_t nanos = 0;
    while (!cur.done() && cur.s[cur.i] >= '0' && cur.s[cur.i] <= '9') {
      // Digits beyond the ninth are dropped: the instant has nanosecond precision.
      if (cur.i - fstart < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(cur.s[cur.i] - '0');
      ++cur.i;
    }
    std::size_t n = cur.i - fstart;
    if (n == 0) return bad("доли секунды");
    // Scales to nanoseconds: ".5" reads 5, times 10^8 gives 500'000'000.
    for (std::size_t k = n; k < 9; ++k) nanos *= 10;
    c.nanos = nanos;
  }
  std::int64_t offset = 0;
  if (cur.take('Z') || cur.take('z')) {
  } else {
    int sign = cur.take('+') ? 1 : cur.take('-') ? -1 : 0;
    if (sign == 0) return bad("смещение");
    auto oh = cur.digits(2);
    if (!oh || !cur.take(':')) return bad("смещение");
    auto om = cur.digits(2);
    if (!om || *oh > 23 || *om > 59) return bad("смещение");
    // +03:00 gives 10800 s, so 15:00+03:00 becomes 12:00 UTC at the subtraction below.
    offset = sign * (*oh * 3600 + *om * 60);
  }
  if (!cur.done()) return bad("лишние знаки в конце");
  if (c.year < -262143 || c.year > 262142) return bad("год вне допустимых пределов");
  // The time fields add as plain seconds, so a leap second needs no case of its own: 23:59:60 sums
  // to 86400 s, which is 00:00:00 of the next day.
  Instant local{days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second,
                c.nanos};
  Instant utc{local.seconds - offset, local.nanos};
  // Catches what the year check lets through: an offset or a leap second can push a boundary-year
  // instant out, as "+262142-12-31T23:59:60Z" does.
  if (!utc.in_range()) return bad("вне допустимых пределов");
  return utc;
}

Instant system_now() {
  timespec ts{};
  // CLOCK_REALTIME is wall-clock time, so successive readings can step backward when the system
  // clock is set.
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

}  // namespace vltx::base

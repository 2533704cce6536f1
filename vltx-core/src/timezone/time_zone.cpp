/*
 * Provides the TimeZone kinds: a fixed offset for UTC, a parsed POSIX TZ rule, and a database zone
 * read through the date library. A database zone also carries the POSIX rule from its zone file's
 * footer, and uses it once an instant falls in the open-ended period after the last listed
 * transition. time_zone_from_tz turns a TZ value into one of these, falling back to the system
 * zone or UTC. UTC and the process-local zone are function-local statics, built on first use and
 * shared afterwards.
 */
#include "timezone/time_zone.hpp"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

using vltx::base::Instant;


namespace vltx::timezone {
namespace {

// The folder the date library reads its zones from (built with USE_OS_TZDB).
constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo";

// Result lies in [0, b) for positive b even when a is negative: floor_mod(-3, 7) is 4, where plain
// % would give -3.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

std::int64_t civil_year_of(std::int64_t seconds) { return base::to_civil(Instant{seconds, 0}).year; }

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

class FixedZone final : public TimeZone {
 public:
  explicit FixedZone(std::int64_t offset) : offset_(offset) {}
  // The offset never changes, so instants_at below always yields exactly one instant.
  std::int64_t offset_at(const Instant&) const override { return offset_; }
  std::vector<std::int64_t> instants_at(std::int64_t local) const override { return {local - offset_}; }

 private:
  std::int64_t offset_;
};

// A POSIX TZ rule: standard time, and optionally daylight time between two
// yearly dates.
class PosixRule {
 public:
  static std::optional<PosixRule> parse(std::string_view text);

  // The year is taken on the standard-time clock, and the neighbouring years are included so that
  // changes near New Year are still seen. A start is given on the standard wall clock and an end
  // on the daylight wall clock, so each uses that offset to reach UTC. For
  // CET-1CEST,M3.5.0,M10.5.0/3 both changes land at 01:00 UTC. Sorting also handles southern
  // rules, whose start falls after their end in the year.
  std::int64_t offset_at(std::int64_t utc) const {
    if (!has_dst_) return std_offset_;
    // The changes of the years around `utc`, in order; the last one at or
    // before `utc` says which time is in effect.
    const std::int64_t year = civil_year_of(utc + std_offset_);
    struct Change {
      std::int64_t at;
      bool to_dst;
    };
    std::vector<Change> changes;
    for (std::int64_t y = year - 1; y <= year + 1; ++y) {
      changes.push_back({day_of(start_, y) * 86400 + start_.time - std_offset_, true});
      changes.push_back({day_of(end_, y) * 86400 + end_.time - dst_offset_, false});
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    // Before the earliest change, the time in effect is the one that change leaves.
    bool dst = !changes.front().to_dst;
    for (const Change& c : changes) {
      if (c.at <= utc) dst = c.to_dst;
    }
    return dst ? dst_offset_ : std_offset_;
  }

  // Each candidate offset is kept only if the rule confirms it at the resulting instant. In a gap
  // neither candidate matches, and in an overlap both do. Equal standard and daylight offsets give
  // the same instant, which the find check keeps only once.
  std::vector<std::int64_t> instants_at(std::int64_t local) const {
    std::vector<std::int64_t> out;
    for (std::int64_t offset : {std_offset_, dst_offset_}) {
      const std::int64_t t = local - offset;
      if (offset_at(t) == offset && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
      if (!has_dst_) break;
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct Date {
    enum class Kind { JulianNoLeap, Julian, MonthWeek } kind = Kind::MonthWeek;
    int n = 0;  // Jn: 1..365; n: 0..365
    int month = 0, week = 0, weekday = 0;
    std::int64_t time = 7200;  // seconds after local midnight
  };

  // Days since 1970-01-01 of `d` in year `y`.
  static std::int64_t day_of(const Date& d, std::int64_t y) {
    const std::int64_t jan1 = base::days_from_civil(y, 1, 1);
    switch (d.kind) {
      // Jn never counts 29 February, so from J60 (1 March) on, a leap year is one day further: J60
      // in 2024 gives jan1 + 60, which is 1 March.
      case Date::Kind::JulianNoLeap: return jan1 + d.n - 1 + (is_leap(y) && d.n >= 60 ? 1 : 0);
      // The zero-based form counts 29 February, so no correction is made.
      case Date::Kind::Julian: return jan1 + d.n;
      case Date::Kind::MonthWeek: break;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t first = base::days_from_civil(y, static_cast<unsigned>(d.month), 1);
    const std::int64_t first_weekday = floor_mod(first + 4, 7);  // 1970-01-01 was a Thursday
    // Weekday 0 is Sunday. This finds the first such weekday of the month, then moves on by whole
    // weeks. Week 5 means the last one, hence the step back below. For M3.5.0 in 2024, 1 March is
    // a Friday (5), so day = 1 + 2 + 28 = 31, a Sunday.
    std::int64_t day = 1 + floor_mod(d.weekday - first_weekday, 7) + (d.week - 1) * 7;
    const int last = kDays[d.month - 1] + (d.month == 2 && is_leap(y) ? 1 : 0);
    while (day > last) day -= 7;
    return first + day - 1;
  }

  struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }
    bool take(char c) {
      // peek gives '\0' at the end, so the done() check stops take('\0') from matching past the
      // text.
      if (peek() != c || done()) return false;
      ++i;
      return true;
    }
    // Reads at most max_digits digits, so "0100" read with a limit of 2 yields 1 and leaves "00"
    // unread. Returns nullopt when no digit is present.
    std::optional<int> number(int max_digits) {
      std::size_t start = i;
      int v = 0;
      while (!done() && s[i] >= '0' && s[i] <= '9' && static_cast<int>(i - start) < max_digits) v = v * 10 + (s[i++] - '0');
      if (i == start) return std::nullopt;
      return v;
    }
  };

  static bool parse_name(Cursor& c) {
    std::size_t start = c.i;
    if (c.take('<')) {
      while (!c.done() && c.peek() != '>') {
        char ch = c.peek();
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
              ch == '-')) {
          return false;
        }
        ++c.i;
      }
      // The bracketed form must hold at least three characters between the brackets, since the
      // five counted include both brackets.
      return c.take('>') && c.i - start >= 5;
    }
    while (!c.done() && ((c.peek() >= 'A' && c.peek() <= 'Z') || (c.peek() >= 'a' && c.peek() <= 'z'))) ++c.i;
    return c.i - start >= 3;
  }

  // [+-]hh[:mm[:ss]] in seconds; hours up to `max_hours`.
  static std::optional<std::int64_t> parse_hms(Cursor& c, int max_hours) {
    int sign = 1;
    if (c.take('-')) {
      sign = -1;
    } else {
      c.take('+');
    }
    auto h = c.number(3);
    if (!h || *h > max_hours) return std::nullopt;
    std::int64_t v = *h * 3600;
    if (c.take(':')) {
      auto m = c.number(2);
      if (!m || *m > 59) return std::nullopt;
      v += *m * 60;
      if (c.take(':')) {
        auto sec = c.number(2);
        if (!sec || *sec > 59) return std::nullopt;
        v += *sec;
      }
    }
    // POSIX offsets count hours west of UTC, so "-1" yields -3600 here. The caller negates this to
    // get seconds east.
    return sign * v;
  }

  static std::optional<Date> parse_date(Cursor& c) {
    Date d;
    if (c.take('M')) {
      auto m = c.number(2);
      if (!m || *m < 1 || *m > 12 || !c.take('.')) return std::nullopt;
      auto w = c.number(1);
      if (!w || *w < 1 || *w > 5 || !c.take('.')) return std::nullopt;
      auto wd = c.number(1);
      // Weekday ranges over 0..6, with 0 being Sunday, as day_of expects.
      if (!wd || *wd > 6) return std::nullopt;
      d.kind = Date::Kind::MonthWeek;
      d.month = *m;
      d.week = *w;
      d.weekday = *wd;
    } else if (c.take('J')) {
      auto n = c.number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      d.kind = Date::Kind::JulianNoLeap;
      d.n = *n;
    } else {
      auto n = c.number(3);
      if (!n || *n > 365) return std::nullopt;
      d.kind = Date::Kind::Julian;
      d.n = *n;
    }
    if (c.take('/')) {
      // The time of a change may lie outside the day (-167..167 hours).
      auto t = parse_hms(c, 167);
      if (!t) return std::nullopt;
      d.time = *t;
    }
    return d;
  }

  bool has_dst_ = false;
  std::int64_t std_offset_ = 0;  // seconds east of UTC
  std::int64_t dst_offset_ = 0;
  Date start_, end_;
};

std::optional<PosixRule> PosixRule::parse(std::string_view text) {
  PosixRule r;
  Cursor c{text};
  if (!parse_name(c)) return std::nullopt;
  auto std_west = parse_hms(c, 24);
  if (!std_west) return std::nullopt;
  r.std_offset_ = -*std_west;
  if (c.done()) return r;
  if (!parse_name(c)) return std::nullopt;
  r.has_dst_ = true;
  // Daylight time defaults to one hour ahead of standard time. EST5EDT gives -18000 and -14400.
  r.dst_offset_ = r.std_offset_ + 3600;
  if (!c.done() && c.peek() != ',') {
    auto dst_west = parse_hms(c, 24);
    if (!dst_west) return std::nullopt;
    r.dst_offset_ = -*dst_west;
  }
  if (c.done()) {
    // No dates: the rule the C library assumes (second Sunday of March to the
    // first Sunday of November, at 02:00).
    r.start_ = Date{Date::Kind::MonthWeek, 0, 3, 2, 0, 7200};
    r.end_ = Date{Date::Kind::MonthWeek, 0, 11, 1, 0, 7200};
    return r;
  }
  if (!c.take(',')) return std::nullopt;
  auto start = parse_date(c);
  if (!start || !c.take(',')) return std::nullopt;
  auto end = parse_date(c);
  if (!end || !c.done()) return std::nullopt;
  r.start_ = *start;
  r.end_ = *end;
  return r;
}

class PosixZone final : public TimeZone {
 public:
  explicit PosixZone(PosixRule rule) : rule_(std::move(rule)) {}
  std::int64_t offset_at(const Instant& t) const override { return rule_.offset_at(t.seconds); }
  std::vector<std::int64_t> instants_at(std::int64_t local) const override { return rule_.instants_at(local); }

 private:
  PosixRule rule_;
};

// The rule at the end of a zone file (format version 2 and later): the text
// between the last two line feeds.
std::optional<PosixRule> zone_file_rule(const std::string& name) {
  std::ifstream in(std::string(kZoneFolder) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Byte 4 is the format version, which is '\0' in version 1 files, so those are rejected. The
  // footer must end the file with a line feed.
  if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n') return std::nullopt;
  // The search starts before the final line feed, so it finds the one that opens the footer line.
  // The substring below drops both line feeds. An empty footer fails to parse and yields no rule.
  const std::size_t start = data.rfind('\n', data.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  return PosixRule::parse(std::string_view(data).substr(start + 1, data.size() - start - 2));
}

class DatabaseZone final : public TimeZone {
 public:
  // zone_ points into the library's database and is never deleted here. rule_ stays empty when the
  // zone file has no usable footer; the library's own last period is then used unchanged.
  DatabaseZone(const date::time_zone* zone, std::optional<PosixRule> rule) : zone_(zone), rule_(std::move(rule)) {}

  std::int64_t offset_at(const Instant& t) const override {
    const date::sys_info info = zone_->get_info(date::sys_seconds{std::chrono::seconds{t.seconds}});
    if (rule_ && beyond_table(info)) return rule_->offset_at(t.seconds);
    return info.offset.count();
  }

  std::vector<std::int64_t> instants_at(std::int64_t local) const override {
    const date::local_info info = zone_->get_info(date::local_seconds{std::chrono::seconds{local}});
    switch (info.result) {
      case date::local_info::unique:
        // Beyond the table the library calls every time unique. The rule may instead find a gap or
        // an overlap there, and returns none or two instants.
        if (rule_ && beyond_table(info.first)) return rule_->instants_at(local);
        return {local - info.first.offset.count()};
      case date::local_info::nonexistent:
        return {};
      case date::local_info::ambiguous:
        // The first period is the one before the change, so its instant comes first; with CEST
        // then CET, local minus 7200 precedes local minus 3600.
        return {local - info.first.offset.count(), local - info.second.offset.count()};
    }
    return {};
  }

 private:
  // The period after the last transition the database lists: the library
  // lets it run to the end of its calendar.
  static bool beyond_table(const date::sys_info& info) {
    return info.end >= date::sys_days{date::year{32767} / 1 / 1};
  }

  const date::time_zone* zone_;
  std::optional<PosixRule> rule_;
};

std::shared_ptr<const TimeZone> database_zone(const date::time_zone* zone) {
  return std::make_shared<DatabaseZone>(zone, zone_file_rule(std::string(zone->name())));
}

std::shared_ptr<const TimeZone> system_zone() {
  try {
    // current_zone throws when the system setting cannot be resolved; that case falls back to UTC.
    return database_zone(date::current_zone());
  } catch (const std::exception&) {
    return utc_time_zone();
  }
}

}  // namespace

std::shared_ptr<const TimeZone> utc_time_zone() {
  // Built once and shared, so every caller receives the same object.
  static const auto zone = std::make_shared<FixedZone>(0);
  return zone;
}

base::Result<std::shared_ptr<const TimeZone>> named_time_zone(std::string_view name) {
  try {
    // locate_zone throws for an unknown name, which becomes the failure below.
    return database_zone(date::locate_zone(name));
  } catch (const std::exception&) {
    // The database's own words add nothing to the name, and are English.
    return base::Failure("неизвестный часовой пояс «" + std::string(name) + "»");
  }
}

base::Result<std::shared_ptr<const TimeZone>> posix_time_zone(std::string_view rule) {
  auto parsed = PosixRule::parse(rule);
  if (!parsed) return base::Failure("неверное правило часового пояса POSIX «" + std::string(rule) + "»");
  return std::shared_ptr<const TimeZone>(std::make_shared<PosixZone>(std::move(*parsed)));
}

std::shared_ptr<const TimeZone> time_zone_from_tz(const std::optional<std::string>& tz) {
  if (!tz) return system_zone();
  std::string_view value = *tz;
  if (value.empty()) return utc_time_zone();
  if (value.front() == ':') value.remove_prefix(1);
  if (value.empty()) return system_zone();
  // An absolute path names a zone file. canonical resolves links on both sides, and the zone is
  // used only when the file lies under the database folder. Its relative path is then tried as a
  // name.
  if (value.front() == '/') {
    if (value == "/etc/localtime") return system_zone();
    // A file of the database given by its path (possibly through links).
    std::error_code file_error, folder_error;
    const auto file = std::filesystem::canonical(std::filesystem::path(value), file_error);
    const auto folder = std::filesystem::canonical(std::filesystem::path(kZoneFolder), folder_error);
    if (!file_error && !folder_error) {
      const auto relative = file.lexically_relative(folder);
      // An empty relative path, or one starting with "..", means the file lies outside the folder.
      if (!relative.empty() && *relative.begin() != "..") {
        if (auto zone = named_time_zone(relative.generic_string()); zone.ok()) return zone.value();
      }
    }
    return utc_time_zone();
  }
  // Database names are tried before POSIX rules, so a text that is both is read as a name.
  if (auto zone = named_time_zone(value); zone.ok()) return zone.value();
  if (auto zone = posix_time_zone(value); zone.ok()) return zone.value();
  return utc_time_zone();
}

const TimeZone& local_time_zone() {
  // TZ is read only on the first call. Later changes to the variable are not seen, and the
  // static's initialisation runs once even with concurrent first callers.
  static const std::shared_ptr<const TimeZone> zone = time_zone_from_tz(std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt);
  return *zone;
}

}  // namespace vltx::timezone

// Time texts in named zones (the local zone comes from TZ) and the countdown
// arithmetic of the lock card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "archive_ui/lock_card.hpp"
#include "archive_ui/time_text.hpp"
#include "lang/language.hpp"

namespace veltrix::archive_ui {

namespace fs = std::filesystem;

using app::format_local_time;
using lang::load_language_tables;
using lang::set_language;

namespace {

// Sets TZ for the test's life and restores what was there.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

vltx::base::Instant at(std::int64_t seconds, std::uint32_t nanos = 0) { return vltx::base::Instant::from_unix(seconds, nanos); }

class TimeTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)load_language_tables(std::vector<fs::path>{});
    ASSERT_TRUE(set_language("ru"));
  }
};

TEST_F(TimeTexts, LocalTimeInMoscowAndBerlin) {
  struct Case {
    const char* zone;
    vltx::base::Instant instant;
    const char* text;
  };
  const Case cases[] = {
      // 2027-03-05T11:07:59.999Z: the minute is cut, never rounded up.
      {"Europe/Moscow", at(1'804'244'879, 999'999'999), "05.03.2027 14:07"},
      {"Europe/Berlin", at(1'804'244'879, 999'999'999), "05.03.2027 12:07"},
      // Summer time in Berlin (UTC+2): 2027-07-01T10:00Z.
      {"Europe/Berlin", at(1'814'436'000), "01.07.2027 12:00"},
      // Moscow keeps +3 all year.
      {"Europe/Moscow", at(1'814'436'000), "01.07.2027 13:00"},
      // Just before and after Berlin's change forward, 2027-03-28T01:00Z.
      {"Europe/Berlin", at(1'806'195'599), "28.03.2027 01:59"},
      {"Europe/Berlin", at(1'806'195'600), "28.03.2027 03:00"},
      // Berlin's change back, 2027-10-31T01:00Z: the hour 02:00-02:59 shows twice.
      {"Europe/Berlin", at(1'824'942'600), "31.10.2027 02:30"},
      {"Europe/Berlin", at(1'824'946'200), "31.10.2027 02:30"},
      // A POSIX rule in TZ instead of a name.
      {"<+05>-5", at(1'824'942'600), "31.10.2027 05:30"},
      // Far years: the zone's rule past the listed transitions, and the
      // last year before 10000.
      {"Europe/Berlin", at(4'118'083'200), "01.07.2100 02:00"},
      {"Europe/Berlin", at(253'402'300'799), "01.01.10000 00:59"},
      {"Europe/Moscow", at(253'402'214'400), "31.12.9999 03:00"},
      {"Europe/Moscow", at(0), "01.01.1970 03:00"},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    EXPECT_EQ(format_local_time(c.instant), c.text) << c.zone << " " << c.instant.seconds;
  }
}

TEST_F(TimeTexts, DurationForms) {
  const vltx::base::Instant now = at(1'800'000'000, 500'000'000);
  struct Case {
    std::int64_t ahead_seconds;
    std::int32_t ahead_nanos;
    const char* text;
  };
  const Case cases[] = {
      {-100, 0, "00:00:00"},
      {0, 0, "00:00:00"},
      {0, 400'000'000, "00:00:00"},      // half a second ahead
      {1, -100'000'000, "00:00:00"},     // 0.9 s: below one
      {1, 0, "00:00:01"},
      {3'725, 0, "01:02:05"},
      {86'399, 0, "23:59:59"},
      {86'399, 499'999'999, "23:59:59"}, // truncated, not rounded
      {86'400, 0, "1 дн. 00:00:00"},
      {31'554'000, 0, "365 дн. 05:00:00"},
      {31'622'399, 0, "365 дн. 23:59:59"},
      {31'622'400, 0, "1 г. 1 дн."},
      {730 * 86'400, 0, "2 г. 0 дн."},
      {400 * 31'536'000LL, 0, "400 г. 0 дн."},
  };
  for (const Case& c : cases) {
    std::int64_t s = now.seconds + c.ahead_seconds;
    std::int64_t n = static_cast<std::int64_t>(now.nanos) + c.ahead_nanos;
    if (n < 0) {
      n += 1'000'000'000;
      --s;
    } else if (n >= 1'000'000'000) {
      n -= 1'000'000'000;
      ++s;
    }
    EXPECT_EQ(format_duration(at(s, static_cast<std::uint32_t>(n)), now), c.text) << c.ahead_seconds;
  }
}

TEST_F(TimeTexts, DurationInEnglish) {
  ASSERT_TRUE(set_language("en"));
  const vltx::base::Instant now = at(1'800'000'000);
  EXPECT_EQ(format_duration(at(now.seconds + 86'400 + 61), now), "1 d 00:01:01");
  EXPECT_EQ(format_duration(at(now.seconds + 2 * 31'536'000 + 3 * 86'400), now), "2 y 3 d");
}

TEST(WholeSeconds, TruncateTowardsZero) {
  EXPECT_EQ(whole_seconds_between(at(10, 900'000'000), at(12, 100'000'000)), 1);
  EXPECT_EQ(whole_seconds_between(at(12, 100'000'000), at(10, 900'000'000)), -1);
  EXPECT_EQ(whole_seconds_between(at(10, 5), at(10, 4)), 0);
  EXPECT_EQ(whole_seconds_between(vltx::base::Instant::kMin, vltx::base::Instant::kMax),
            vltx::base::Instant::kMax.seconds - vltx::base::Instant::kMin.seconds);
}

TEST(Countdown, Cells) {
  const vltx::base::Instant now = at(1'800'000'000, 250'000'000);
  struct Case {
    vltx::base::Instant unlock_at;
    Countdown cells;
  };
  const Case cases[] = {
      {at(now.seconds + 400 * 86'400 + 3'600 * 5 + 60 * 7 + 9, now.nanos), {400, 5, 7, 9}},
      {at(now.seconds + 1, now.nanos), {0, 0, 0, 1}},
      {at(now.seconds, 750'000'000), {0, 0, 0, 0}},  // half a second left
      {at(now.seconds - 10), {0, 0, 0, 0}},
      {at(now.seconds + 86'399, now.nanos), {0, 23, 59, 59}},
  };
  for (const Case& c : cases) EXPECT_EQ(countdown(c.unlock_at, now), c.cells) << c.unlock_at.seconds;
}

TEST(Countdown, ElapsedShare) {
  const vltx::base::Instant created = at(1'800'000'000);
  struct Case {
    vltx::base::Instant unlock_at;
    vltx::base::Instant now;
    float fraction;
  };
  const Case cases[] = {
      {at(created.seconds + 100), at(created.seconds + 25), 0.25f},
      {at(created.seconds + 100), at(created.seconds - 5), 0.0f},     // clock before creation
      {at(created.seconds + 100), at(created.seconds + 500), 1.0f},   // never past the end
      {created, created, 0.0f},                                      // created == unlock: total 1
      {created, at(created.seconds + 1), 1.0f},
      {at(created.seconds - 3'600), at(created.seconds + 1), 1.0f},  // unlock before created: full
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(lock_fraction(created, c.unlock_at, c.now), c.fraction) << c.unlock_at.seconds;
  }
}

TEST(Badge, FillAndBorderFromTheColour) {
  // (47, 111, 184, 255) * 0.13 + 0.5 and * 0.45 + 0.5, truncated.
  EXPECT_EQ(badge_fill(theme::opaque(47, 111, 184)), (theme::Rgba{6, 14, 24, 33}));
  EXPECT_EQ(badge_border(theme::opaque(47, 111, 184)), (theme::Rgba{21, 50, 83, 115}));
  EXPECT_EQ(badge_fill(theme::Rgba{}), (theme::Rgba{}));
}

}  // namespace
}  // namespace veltrix::archive_ui

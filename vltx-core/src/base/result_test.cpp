/*
 * Tests Failure and Result. context() adds a layer and returns the Failure, so calls chain. text()
 * gives the newest layer, cause() the first message, and full() joins the layers from newest to
 * oldest with ": ". from_errno maps errno to text and an IoKind. The cancellation and corruption
 * marks are flags that survive context and copying, and matching message words never set them. The
 * TRY macros return the first failure to the caller.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace vltx::base {
namespace {

TEST(Failure, PlainAndFullRendering) {
  Failure f("архив обрезан");
  EXPECT_EQ(f.text(), "архив обрезан");
  EXPECT_EQ(f.full(), "архив обрезан");
  // Each context added becomes text() and the front of full().
  f.context("запись архива").context("/tmp/a.vltx");
  EXPECT_EQ(f.text(), "/tmp/a.vltx");
  EXPECT_EQ(f.full(), "/tmp/a.vltx: запись архива: архив обрезан");
  EXPECT_EQ(f.cause(), "архив обрезан");
}

TEST(Failure, SystemErrorsCarryTheirDescriptionAndKind) {
  Failure f = Failure::from_errno(ENOENT);
  EXPECT_EQ(f.kind(), IoKind::NotFound);
  // The expected text is the C library's description of ENOENT.
  EXPECT_EQ(f.text(), "No such file or directory");
  EXPECT_EQ(Failure::from_errno(EPIPE).kind(), IoKind::BrokenPipe);
}

// Numbers from 100000 up are unknown to the C library, so it answers "Unknown error N". Each of
// the 8 threads checks 2000 numbers in its own band of 1000, so a text from one thread leaking
// into another would not match.
TEST(Failure, SystemTextsAreRightOnManyThreadsAtOnce) {
  // Unknown numbers are where strerror shares one static buffer.
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        // For example, t = 2 and i = 1500 give 100000 + 2000 + 500 = 102500.
        const int err = 100000 + t * 1000 + i % 1000;
        // Each thread counts only into wrong[t], so no two threads write the same counter.
        if (Failure::from_errno(err).text() != "Unknown error " + std::to_string(err)) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  EXPECT_EQ(Failure::from_errno(EACCES).text(), "Permission denied");
}

TEST(Failure, TheCancellationMarkSurvivesContextAndIsNotInTheWords) {
  Failure stop = Failure::cancellation("Операция отменена");
  EXPECT_TRUE(stop.cancelled());
  // A cancellation keeps the kind Other, and the mark is kept apart from the kind.
  EXPECT_EQ(stop.kind(), IoKind::Other);
  stop.context("чтение tar").context("архив");
  EXPECT_TRUE(stop.cancelled());
  EXPECT_EQ(stop.full(), "архив: чтение tar: Операция отменена");
  // The same words from a path or a peer are an ordinary error.
  EXPECT_FALSE(Failure("Операция отменена").cancelled());
  EXPECT_FALSE(Failure("No such file").context("нет доступа к /tmp/Операция отменена").cancelled());
  // A copy keeps the mark as well.
  Failure copy = stop;
  EXPECT_TRUE(copy.cancelled());
}

TEST(Failure, TheCorruptionMarkSurvivesContextAndIsNotInTheWords) {
  Failure bad = Failure::corruption("архив повреждён");
  EXPECT_TRUE(bad.corrupt());
  EXPECT_FALSE(bad.cancelled());
  // A corruption failure takes the kind InvalidData.
  EXPECT_EQ(bad.kind(), IoKind::InvalidData);
  bad.context("чтение tar").context("проверка");
  EXPECT_TRUE(bad.corrupt());
  EXPECT_EQ(bad.full(), "проверка: чтение tar: архив повреждён");
  Failure copy = bad;
  EXPECT_TRUE(copy.corrupt());
  // The same words from a path, or a missing file, are no damage.
  EXPECT_FALSE(Failure("архив повреждён").corrupt());
  EXPECT_FALSE(Failure::from_errno(ENOENT).context("открытие /x/архив повреждён.vltx").corrupt());
  EXPECT_FALSE(Failure::cancellation("Операция отменена").corrupt());
}

Result<int> parse_digit(char c) {
  // A Failure converts into a failed Result<int>.
  if (c < '0' || c > '9') return Failure(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(const char* s) {
  int sum = 0;
  for (; *s; ++s) {
    // On "1x3" the macro returns from sum_digits at `x`, so the `3` is never parsed.
    VLTX_TRY_ASSIGN(int d, parse_digit(*s));
    sum += d;
  }
  return sum;
}

TEST(Result, TryMacrosPassTheFirstErrorUp) {
  EXPECT_EQ(sum_digits("123").value(), 6);
  auto r = sum_digits("1x3");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "not a digit: x");
}

}  // namespace
}  // namespace vltx::base

#include "base/result.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace vltx {
namespace {

TEST(Failure, PlainAndFullRendering) {
  Failure f("архив обрезан");
  EXPECT_EQ(f.text(), "архив обрезан");
  EXPECT_EQ(f.full(), "архив обрезан");
  f.context("запись архива").context("/tmp/a.vltx");
  EXPECT_EQ(f.text(), "/tmp/a.vltx");
  EXPECT_EQ(f.full(), "/tmp/a.vltx: запись архива: архив обрезан");
  EXPECT_EQ(f.cause(), "архив обрезан");
}

TEST(Failure, SystemErrorsCarryTheirDescriptionAndKind) {
  Failure f = Failure::from_errno(ENOENT);
  EXPECT_EQ(f.kind(), IoKind::NotFound);
  EXPECT_EQ(f.text(), "No such file or directory");
  EXPECT_EQ(Failure::from_errno(EPIPE).kind(), IoKind::BrokenPipe);
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Failure(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(const char* s) {
  int sum = 0;
  for (; *s; ++s) {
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
}  // namespace vltx

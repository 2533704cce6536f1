#include "runtime/repaint.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veltrix::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = RepaintScheduler::Clock;

TEST(Repaint, EarliestDeadlineWinsAndWakesOnlyWhenEarlier) {
  RepaintScheduler s;
  std::atomic<int> wakes{0};
  s.set_wake([&] { ++wakes; });
  auto elsewhere = [&s](Clock::time_point when) { std::thread([&s, when] { s.request_at(when); }).join(); };
  const Clock::time_point t0 = Clock::now();
  EXPECT_FALSE(s.wait_time(t0).has_value());  // nothing asked: wait for input
  elsewhere(t0 + 250ms);
  EXPECT_EQ(wakes, 1);
  elsewhere(t0 + 400ms);  // later: changes nothing
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(*s.deadline(), t0 + 250ms);
  elsewhere(t0 + 50ms);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(*s.wait_time(t0), 50ms);
  EXPECT_EQ(*s.wait_time(t0 + 60ms), Clock::duration::zero());
  s.frame_started(t0 + 10ms);  // not yet due: kept
  EXPECT_TRUE(s.deadline().has_value());
  s.frame_started(t0 + 60ms);
  EXPECT_FALSE(s.deadline().has_value());
}

// The window's thread asks while it draws a frame and reads the deadline
// before it sleeps: its requests never wake it into an extra frame (a once
// a second countdown would draw twice a second).
TEST(Repaint, TheWindowsOwnRequestsDoNotWakeIt) {
  RepaintScheduler s;
  int wakes = 0;
  s.set_wake([&] { ++wakes; });
  const Clock::time_point t0 = Clock::now();
  s.request_at(t0 + 1s);
  s.request_at(t0 + 250ms);
  s.request_now();
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(*s.wait_time(Clock::now()), Clock::duration::zero());
}

TEST(Repaint, RequestsFromOtherThreads) {
  RepaintScheduler s;
  std::atomic<int> wakes{0};
  s.set_wake([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&s, i] {
      for (int k = 0; k < 1000; ++k) s.request_after(std::chrono::milliseconds(50 + (k + i) % 7));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GE(wakes.load(), 1);
  ASSERT_TRUE(s.deadline().has_value());
  EXPECT_LE(*s.deadline(), Clock::now() + 57ms);
}

}  // namespace
}  // namespace veltrix::runtime

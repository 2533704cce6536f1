/*
 * Keeps the earliest requested repaint time under a mutex. A request from a thread other than the
 * one that called set_wake runs the wake callback, wait_time tells the window how long it may
 * sleep, and frame_started drops a deadline that has come.
 */
#include "runtime/repaint.hpp"

namespace veltrix::runtime {

void RepaintScheduler::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
  window_thread_ = std::this_thread::get_id();
}

void RepaintScheduler::request_at(Clock::time_point when) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // A later or equal request is already covered: it changes nothing and wakes nothing.
    if (deadline_ && *deadline_ <= when) return;
    deadline_ = when;
    if (std::this_thread::get_id() != window_thread_) wake = wake_;
  }
  // Called after the lock is released, so the callback never runs while the mutex is held.
  if (wake) wake();
}

std::optional<RepaintScheduler::Clock::time_point> RepaintScheduler::deadline() const {
  std::lock_guard lock(mutex_);
  return deadline_;
}

std::optional<RepaintScheduler::Clock::duration> RepaintScheduler::wait_time(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!deadline_) return std::nullopt;
  if (*deadline_ <= now) return Clock::duration::zero();
  return *deadline_ - now;
}

void RepaintScheduler::frame_started(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

}  // namespace veltrix::runtime

// Timed repaint requests. The window sleeps until input arrives or the
// earliest requested repaint is due. Requests may come from any thread (a job
// reporting progress); one from another thread that moves the earliest
// deadline forward wakes the window so that it recomputes how long to sleep.
// The window's own thread asks while it draws and reads the deadline before
// it sleeps: waking it then would turn every timed repaint into an
// immediate extra frame.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrix::runtime {

class RepaintScheduler {
 public:
  using Clock = std::chrono::steady_clock;

  // `wake` interrupts the window's wait (glfwPostEmptyEvent); it must be safe
  // to call from any thread. Empty: no wake-up. Called on the window's
  // thread, whose own requests never wake it.
  void set_wake(std::function<void()> wake);

  void request_now() { request_at(Clock::now()); }
  void request_after(Clock::duration delay) { request_at(Clock::now() + delay); }
  void request_at(Clock::time_point when);

  // The earliest pending request.
  std::optional<Clock::time_point> deadline() const;
  // How long to wait at `now` before the next frame: zero when a request is
  // due, none when nothing is requested (wait for input alone).
  std::optional<Clock::duration> wait_time(Clock::time_point now) const;
  // A frame starts at `now`: requests due by then are served by it.
  void frame_started(Clock::time_point now);

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> deadline_;
  std::function<void()> wake_;
  std::thread::id window_thread_;
};

}  // namespace veltrix::runtime

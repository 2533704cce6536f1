// Creates one archive through the window's own job code: the create job
// with its thread, progress reports and write settings, and a loop driven
// as the window's frames are: each pass reports a frame drawn (which lets
// the job's next wake-up through), polls the job's channel, then waits for
// a wake-up or the frame the job asked for. window_create_bench.sh times it
// against `vltx create` on the same data.
//
//   bench_window_create ARCHIVE UNLOCK-TIME INPUT...
//
// UNLOCK-TIME is an RFC 3339 time. Exit status 0 once the archive is in
// place, 1 with the job's failure on standard error.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <variant>

#include "app/app.hpp"

using namespace veltrix::app;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_window_create ARCHIVE UNLOCK-TIME INPUT...\n");
    return 2;
  }
  auto unlock_at = vltx::base::parse_rfc3339(argv[2]);
  if (!unlock_at.ok()) {
    std::fprintf(stderr, "%s\n", unlock_at.error().full().c_str());
    return 2;
  }
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  AppState app;
  app.ui->set_wake_hook([&] {
    std::lock_guard lock(mutex);
    wake = true;
    woken.notify_one();
  });
  vltx::archive::CreateOptions options;
  options.unlock_at = *unlock_at;
  if (!create_archive_job(app, argv[1], std::vector<fs::path>(argv + 3, argv + argc), std::move(options))) return 1;
  for (;;) {
    // A frame: drawn now, so a repaint that was due is done.
    app.ui->frame_drawn(std::chrono::steady_clock::now());
    JobPoll poll = poll_job(app);
    if (auto* result = std::get_if<JobResult>(&poll)) {
      if (std::holds_alternative<job_result::Created>(*result)) return 0;
      if (auto* failed = std::get_if<job_result::Failed>(result)) std::fprintf(stderr, "%s\n", failed->text.c_str());
      return 1;
    }
    if (std::holds_alternative<JobLost>(poll)) return 1;
    // The next frame: at a wake-up, or when the repaint the job asked for is
    // due (a second at most, should nothing come).
    const auto due = app.ui->pending_deadline().value_or(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    std::unique_lock lock(mutex);
    woken.wait_until(lock, due, [&] { return wake; });
    wake = false;
  }
}

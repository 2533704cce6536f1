// Creates one archive through the window's own job code: the create job
// with its thread, progress reports and write settings, and a loop that
// waits for the job's wake-ups and polls its channel as the window's frames
// do. window_create_bench.sh times it against `vltx create` on the same data.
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
    JobPoll poll = poll_job(app);
    if (auto* result = std::get_if<JobResult>(&poll)) {
      if (std::holds_alternative<job_result::Created>(*result)) return 0;
      if (auto* failed = std::get_if<job_result::Failed>(result)) std::fprintf(stderr, "%s\n", failed->text.c_str());
      return 1;
    }
    if (std::holds_alternative<JobLost>(poll)) return 1;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return wake; });
    wake = false;
  }
}

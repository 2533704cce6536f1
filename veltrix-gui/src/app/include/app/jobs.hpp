// The job framework: archive operations and drand fetches run on a thread of
// their own and report back with exactly one message.
//
// Contract:
// - At most one job runs. Its record (`Job`) holds the receiving end of a
//   one-message channel, the progress slot and the cancel flag; the job's
//   thread owns a `JobContext` with the sending end.
// - A worker sends one `JobResult`. A worker that throws, or returns without
//   sending, closes the channel empty: the UI reads that as a lost job
//   ("Внутренняя ошибка фоновой задачи") and the program goes on. Nothing a
//   worker does can terminate the program.
// - Job threads wake the window through `UiWaker`, which is thread-safe.
// - Job threads are tracked (`JobThreads`) until they have ended, so that
//   closing the window can cancel the running job and join every thread for a
//   bounded time before the toolkit and the statics go away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/archive_file.hpp"
#include "archive/archive.hpp"

namespace veltrix::app {

namespace fs = std::filesystem;

// ---- Waking the window ----------------------------------------------------------------

// Repaint requests from any thread. The window installs a wake hook (an
// empty event for its loop) and waits until pending_deadline(); a request
// wakes it only when it asks for an earlier frame than the one already due.
// The hook runs under the waker's lock and must not call back into it;
// set_wake_hook(nullptr) returns only when no thread is inside the old hook.
class UiWaker {
 public:
  using Clock = std::chrono::steady_clock;

  void set_wake_hook(std::function<void()> wake);
  // Any thread: a frame after `delay`, waking the loop when that is earlier
  // than the frame already due.
  void request_repaint(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // The earliest frame asked for, if any.
  std::optional<Clock::time_point> pending_deadline() const;
  // Forgets the requests that are due at `now` (the loop is drawing a frame).
  void frame_drawn(Clock::time_point now);

 private:
  mutable std::mutex mutex_;
  std::function<void()> wake_;
  std::optional<Clock::time_point> deadline_;
};

// ---- Messages -------------------------------------------------------------------------

namespace job_result {
struct Created {
  fs::path path;
};
struct Opened {
  fs::path path;
  std::vector<vltx::archive::ArchiveEntry> entries;
  vltx::base::Bytes beacon_signature;
  vltx::archive::OpenedArchive archive;
  FileStamp stamp;  // the file as it was before it was opened
};
struct OpenFailed {
  fs::path path;
  std::optional<vltx::base::Bytes> beacon_signature;
  vltx::base::Error failure;
  bool automatic = false;
};
struct Changed {
  std::vector<vltx::archive::ArchiveEntry> entries;
  std::string text;
};
struct ViewReady {
  fs::path path;
  // What stood where the entry was shown before (a copy changed since it
  // was viewed): kept as it is, the entry shown from a new place.
  std::optional<fs::path> kept = std::nullopt;
};
struct Done {
  std::string text;
};
struct Failed {
  std::string text;
  // The user cancelled: the cancel flag was set and the core stopped for it.
  bool cancelled = false;
};
// Another program changed or removed the opened archive since the window
// opened it: the job did nothing (or failed because of it).
struct ArchiveChanged {
  fs::path path;
  bool gone = false;  // nothing stands there now
};
// The user cancelled an opening while it waited (for the drand relays, say).
struct OpenCancelled {
  fs::path path;
};
struct DrandStatus {
  std::variant<std::uint64_t, std::string> answer;  // latest round, or the error text
  // A relay answered, but with no usable round: the text is then the relays
  // and what they answered, and no connection is to blame.
  bool answered = false;
};
}  // namespace job_result

using JobResult = std::variant<job_result::Created, job_result::Opened, job_result::OpenFailed, job_result::Changed,
                               job_result::ViewReady, job_result::Done, job_result::Failed, job_result::ArchiveChanged,
                               job_result::OpenCancelled, job_result::DrandStatus>;

// ---- Shared records -----------------------------------------------------------------

// What the progress dialog shows of a running job: the latest report, and
// the note a writing operation gave on its way. Waiting for another writer
// lasts until the next report; writing without a lock stays to the end.
struct ProgressState {
  ProgressState() = default;
  // `seen` hears each report on the job's thread before the job goes on.
  explicit ProgressState(std::function<void(const vltx::archive::Progress&)> seen) : seen_(std::move(seen)) {}

  std::optional<vltx::archive::Progress> snapshot() const;
  std::optional<vltx::archive::WriteNote> note() const;
  void store(const vltx::archive::Progress& progress);
  void store_note(vltx::archive::WriteNote note);

 private:
  const std::function<void(const vltx::archive::Progress&)> seen_;
  mutable std::mutex mutex_;
  std::optional<vltx::archive::Progress> latest_;
  std::optional<vltx::archive::WriteNote> note_;
};

using CancelFlag = std::atomic<bool>;

// The one-message hand-over. Internal to the framework; tests poke it.
struct JobChannel {
  std::mutex mutex;
  std::optional<JobResult> message;
  bool closed = false;       // the sending end is gone
  bool thread_ended = false; // the job's thread has let go of everything
  std::condition_variable ended;
};

// A job thread while it may still run.
class JobThreads {
 public:
  JobThreads() = default;
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  ~JobThreads();  // shutdown() with no wait

  void adopt(std::shared_ptr<JobChannel> channel, std::thread thread);
  // Joins the threads that have ended.
  void reap();
  // Waits until every thread has ended or `limit` has passed; joins the
  // ended ones and lets the others go. True when all ended.
  bool shutdown(std::chrono::milliseconds limit);
  std::size_t running() const;

 private:
  struct Entry {
    std::shared_ptr<JobChannel> channel;
    std::thread thread;
  };
  std::vector<Entry> threads_;
};

class UiWaker;

// What a job's thread owns besides its inputs.
class JobContext {
 public:
  JobContext(std::shared_ptr<JobChannel> channel, std::shared_ptr<UiWaker> ui,
             std::shared_ptr<ProgressState> progress, std::shared_ptr<CancelFlag> cancel);
  JobContext(JobContext&&) = default;
  JobContext(const JobContext&) = delete;
  ~JobContext();  // closes the channel (empty when nothing was sent)

  // Sends the one message and asks for a frame. A second send is dropped.
  void send(JobResult result);
  bool cancelled() const { return cancel_->load(); }
  // The core's progress callback, bound to this job: stores each report,
  // asks for a frame in 50 ms, and answers false once cancel was pressed.
  // For the window tests of cancelling, with VELTRIX_HOLD_JOBS set (to any
  // text) a report of work done waits until the job is cancelled, ten
  // minutes at most (longer than any window test runs): the job cannot end
  // before the test's Cancel lands, however slow the machine.
  vltx::archive::ProgressCallback progress_callback() const;
  // The machine's settings for a write (the console's too), with the core's
  // notes going to the progress dialog.
  vltx::archive::WriteSettings write_settings() const;

  const std::shared_ptr<UiWaker>& ui() const { return ui_; }

 private:
  std::shared_ptr<JobChannel> channel_;
  std::shared_ptr<UiWaker> ui_;
  std::shared_ptr<ProgressState> progress_;
  std::shared_ptr<CancelFlag> cancel_;
};

// Runs `work` on the job's thread for work that cannot look at the cancel
// flag itself (waiting for the drand relays, which may take 10 s each): a
// watcher beside it looks at the flag every 20 ms and, once Cancel was
// pressed, sends `cancelled` as the job's one message at once, so the
// window is free again; `work` then runs to its end and what it sends is
// dropped. The job's thread ends only when `work` has.
void run_until_cancelled(JobContext& ctx, JobResult cancelled, const std::function<void()>& work);

// The progress callback's step: store, ask for a frame in 50 ms, go on unless cancelled.
bool report_progress(ProgressState& progress, UiWaker& ui, const CancelFlag& cancel, const vltx::archive::Progress& report);

// The running job, held by AppState::job.
struct Job {
  std::shared_ptr<JobChannel> receiver;
  std::string title;  // translated
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<ProgressState> progress;
  std::shared_ptr<CancelFlag> cancel;
  bool silent = false;
};

// The translated label of a phase for the progress dialog.
std::string job_phase_name(vltx::archive::ProgressPhase phase);
// The translated line the progress dialog shows for a writing note.
std::string write_note_text(vltx::archive::WriteNote note);

// The outcome of one look at the running job's channel.
struct JobLost {};
using JobPoll = std::variant<std::monostate, JobResult, JobLost>;  // nothing yet / a message / ended without one

}  // namespace veltrix::app

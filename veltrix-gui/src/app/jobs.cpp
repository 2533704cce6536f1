// The job framework: channel, progress slot, waking the window, threads.
#include "app/jobs.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "lang/language.hpp"

namespace veltrix::app {

using lang::tr;

// ---- UiWaker ----------------------------------------------------------------------------

void UiWaker::set_wake_hook(std::function<void()> wake) {
  // The hook is swapped under the same mutex that request_repaint holds while calling it, so a
  // swap waits for any wake already under way.
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void UiWaker::request_repaint(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  // The new deadline is now plus `delay`; a pending one that is no later wins and nothing wakes.
  // Example: with t+10 ms pending, a 50 ms request at t gives t+50, so the call returns, while a 0
  // ms request replaces it with t and calls the hook.
  const auto when = Clock::now() + delay;
  if (deadline_ && *deadline_ <= when) return;  // an earlier frame is already due
  deadline_ = when;
  // Called under the lock, so that once set_wake_hook(nullptr) has returned
  // no thread is still inside the old hook (the toolkit may be gone then).
  if (wake_) wake_();
}

// The window reads this to learn the earliest frame asked for, or none.
std::optional<UiWaker::Clock::time_point> UiWaker::pending_deadline() const {
  std::lock_guard lock(mutex_);
  return deadline_;
}

void UiWaker::frame_drawn(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Only a deadline reached by `now` is cleared; a later one stays, so its frame still comes.
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

// ---- ProgressState -------------------------------------------------------------------------

std::optional<vltx::archive::Progress> ProgressState::snapshot() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

std::optional<vltx::archive::WriteNote> ProgressState::note() const {
  std::lock_guard lock(mutex_);
  return note_;
}

void ProgressState::store(const vltx::archive::Progress& progress) {
  // The `seen_` hook runs on the job's thread before the lock is taken, so a hook that pauses does
  // not hold up snapshot() or note() on the UI thread.
  if (seen_) seen_(progress);
  vltx::archive::Progress copy = progress;  // copied before the lock: the lock is held only to swap
  std::lock_guard lock(mutex_);
  latest_ = std::move(copy);
  // A report means the write is moving again, so only a waiting-for-lock note is dropped; other
  // notes stay shown.
  if (note_ == vltx::archive::WriteNote::WaitingForLock) note_.reset();  // the wait is over
}

void ProgressState::store_note(vltx::archive::WriteNote note) {
  std::lock_guard lock(mutex_);
  note_ = note;
}

bool report_progress(ProgressState& progress, UiWaker& ui, const CancelFlag& cancel, const vltx::archive::Progress& report) {
  // Each report stores the progress and asks for a frame within 50 ms, so a burst of reports
  // shares one deadline; the false return once cancel is set tells the core to stop.
  progress.store(report);
  ui.request_repaint(std::chrono::milliseconds(50));
  return !cancel.load();
}

std::string job_phase_name(vltx::archive::ProgressPhase phase) {
  switch (phase) {
    case vltx::archive::ProgressPhase::CompressEncrypt: return tr("Сжатие и шифрование");
    case vltx::archive::ProgressPhase::DecryptVerify: return tr("Расшифровка и проверка");
    case vltx::archive::ProgressPhase::Extract: return tr("Извлечение");
    case vltx::archive::ProgressPhase::Packing:
    // Packing, and any phase not listed above, get the packing name.
    default: return tr("Упаковка файлов");
  }
}

std::string write_note_text(vltx::archive::WriteNote note) {
  // Every note other than WaitingForLock gets the text about missing file locking.
  return note == vltx::archive::WriteNote::WaitingForLock
             ? tr("Архив занят другой операцией: жду, пока она закончится.")
             : tr("Файловая система не поддерживает блокировку файлов: архив пишется без неё.");
}

// ---- JobContext ------------------------------------------------------------------------

JobContext::JobContext(std::shared_ptr<JobChannel> channel, std::shared_ptr<UiWaker> ui,
                       std::shared_ptr<ProgressState> progress, std::shared_ptr<CancelFlag> cancel)
    : channel_(std::move(channel)), ui_(std::move(ui)), progress_(std::move(progress)), cancel_(std::move(cancel)) {}

JobContext::~JobContext() {
  if (!channel_) return;  // moved from
  {
    std::lock_guard lock(channel_->mutex);
    // Once closed, any later send drops its result; the repaint below still lets the window see
    // the job ended.
    channel_->closed = true;
  }
  // A job that ended without a message must still reach the window.
  if (ui_) ui_->request_repaint();
}

void JobContext::send(JobResult result) {
  {
    std::lock_guard lock(channel_->mutex);
    // Only the first result is kept: a second send, or one after closing, is dropped without a
    // wake.
    if (channel_->closed || channel_->message) return;
    channel_->message = std::move(result);
  }
  ui_->request_repaint();
}

vltx::archive::ProgressCallback JobContext::progress_callback() const {
  // With VELTRIX_HOLD_JOBS set and non-empty, each report with done above zero that did not cancel
  // holds the job's thread up to ten minutes, polling the cancel flag every 5 ms; reports with
  // done zero pass at once.
  const char* hold = std::getenv("VELTRIX_HOLD_JOBS");
  const bool held = hold != nullptr && *hold != '\0';
  // The callback holds its own references: the core may call it until the
  // operation returns, whatever happens to this context.
  return [progress = progress_, ui = ui_, cancel = cancel_, held](const vltx::archive::Progress& p) {
    const bool go_on = report_progress(*progress, *ui, *cancel, p);
    if (!held || !go_on || p.done == 0) return go_on;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!cancel->load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !cancel->load();
  };
}

vltx::archive::WriteSettings JobContext::write_settings() const {
  vltx::archive::WriteSettings settings = vltx::archive::machine_write_settings();
  // The note hook keeps its own references, as the progress callback does, so it works after the
  // context is gone.
  settings.notify = [progress = progress_, ui = ui_](vltx::archive::WriteNote note) {
    progress->store_note(note);
    ui->request_repaint();
  };
  return settings;
}

void run_until_cancelled(JobContext& ctx, JobResult cancelled, const std::function<void()>& work) {
  struct Watch {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  auto watch = std::make_shared<Watch>();
  // The watcher sends `cancelled` as soon as the flag is seen, while `work` may still run; since
  // send keeps only the first result, the cancelled message wins. It holds `ctx` by reference, so
  // it is joined before return, on an exception too.
  std::thread watcher([&ctx, watch, message = std::move(cancelled)]() mutable {
    std::unique_lock lock(watch->mutex);
    while (!watch->done) {
      if (ctx.cancelled()) {
        ctx.send(std::move(message));
        return;
      }
      // The wait also ends early when stop_watching notifies, so the join does not take up to 20
      // ms more.
      watch->done_cv.wait_for(lock, std::chrono::milliseconds(20));
    }
  });
  const auto stop_watching = [&] {
    {
      std::lock_guard lock(watch->mutex);
      watch->done = true;
    }
    watch->done_cv.notify_all();
    watcher.join();
  };
  try {
    work();
  } catch (...) {
    stop_watching();
    throw;
  }
  stop_watching();
}

// ---- JobThreads -----------------------------------------------------------------------------

JobThreads::~JobThreads() { (void)shutdown(std::chrono::milliseconds(0)); }

void JobThreads::adopt(std::shared_ptr<JobChannel> channel, std::thread thread) {
  // Reaping first keeps the list to threads not yet seen to end.
  reap();
  threads_.push_back({std::move(channel), std::move(thread)});
}

void JobThreads::reap() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    bool ended;
    {
      std::lock_guard lock(it->channel->mutex);
      // Only threads whose channel says they ended are joined, so the join does not block the UI
      // thread.
      ended = it->channel->thread_ended;
    }
    if (ended) {
      if (it->thread.joinable()) it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

bool JobThreads::shutdown(std::chrono::milliseconds limit) {
  // One deadline covers all threads together; with a limit of zero, as in the destructor, no wait
  // happens.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (Entry& e : threads_) {
    std::unique_lock lock(e.channel->mutex);
    e.channel->ended.wait_until(lock, deadline, [&e] { return e.channel->thread_ended; });
  }
  reap();
  // What is still running after the limit is let go rather than joined: a
  // core call that does not look at its cancel flag must not hang the exit.
  const bool all = threads_.empty();
  for (Entry& e : threads_) {
    if (e.thread.joinable()) e.thread.detach();
  }
  threads_.clear();
  // True only when every thread ended within the limit; the rest were detached.
  return all;
}

std::size_t JobThreads::running() const { return threads_.size(); }

}  // namespace veltrix::app

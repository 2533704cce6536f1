// The job framework: one job at a time, one message, lost jobs, cancelling,
// waking the window and joining at close.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/app.hpp"
#include "lang/language.hpp"
#include "testing/language_sandbox.hpp"
#include "testing/wait.hpp"

namespace veltrix::app {

using lang::set_language;

namespace {

namespace jr = job_result;
using namespace std::chrono_literals;

// Polls like the frame does until the job has reported.
JobPoll wait_poll(AppState& app) {
  JobPoll p;
  if (!testing::wait_until([&] { return !std::holds_alternative<std::monostate>(p = poll_job(app)); }, 10ms)) {
    ADD_FAILURE() << "the job did not report";
  }
  return p;
}

class Jobs : public ::testing::Test {
 protected:
  Jobs() : env_("veltrix-jobs") {}
  testing::LanguageSandbox env_;
  AppState app_;
};

TEST_F(Jobs, OneMessageReachesTheFrameAndClearsTheJob) {
  std::promise<void> go;
  auto gate = go.get_future().share();
  ASSERT_TRUE(start_job(app_, "Проверка архива", false, [gate](JobContext& ctx) {
    gate.wait();
    ctx.send(jr::Done{"first"});
    ctx.send(jr::Done{"second"});  // dropped: one message per job
  }));
  ASSERT_TRUE(app_.job.has_value());
  EXPECT_EQ(app_.job->title, "Проверка архива");
  EXPECT_FALSE(app_.job->silent);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(poll_job(app_)));
  EXPECT_TRUE(app_.job.has_value());
  go.set_value();
  JobPoll p = wait_poll(app_);
  ASSERT_TRUE(std::holds_alternative<JobResult>(p));
  EXPECT_EQ(std::get<jr::Done>(std::get<JobResult>(p)).text, "first");
  EXPECT_FALSE(app_.job.has_value());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(poll_job(app_)));
  EXPECT_TRUE(app_.job_threads.shutdown(testing::kCeiling));
}

TEST_F(Jobs, ASecondJobIsRefusedWhileOneRuns) {
  std::promise<void> go;
  auto gate = go.get_future().share();
  ASSERT_TRUE(start_job(app_, "A", false, [gate](JobContext& ctx) {
    gate.wait();
    ctx.send(jr::Done{"A"});
  }));
  auto input = std::make_shared<int>(7);
  std::atomic<bool> ran{false};
  EXPECT_FALSE(start_job(app_, "B", true, [input, &ran](JobContext&) { ran = true; }));
  EXPECT_EQ(input.use_count(), 1);  // the refused job's inputs are gone
  ASSERT_TRUE(app_.status.has_value());
  EXPECT_EQ(app_.status->text, "Подождите: выполняется другая операция");
  EXPECT_EQ(app_.job->title, "A");
  go.set_value();
  JobPoll p = wait_poll(app_);
  EXPECT_EQ(std::get<jr::Done>(std::get<JobResult>(p)).text, "A");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(app_.job_threads.shutdown(testing::kCeiling));
}

TEST_F(Jobs, AWorkerThatThrowsOrSendsNothingIsALostJob) {
  const std::vector<JobWorker> workers{
      [](JobContext&) { throw std::runtime_error("boom"); },
      [](JobContext&) {},
      [](JobContext&) { throw 42; },
  };
  for (const JobWorker& worker : workers) {
    ASSERT_TRUE(start_job(app_, "x", false, worker));
    EXPECT_TRUE(testing::wait_until([&] {
      update_job(app_);
      return !app_.job;
    }, 5ms));
    ASSERT_TRUE(app_.notice.has_value());
    EXPECT_EQ(app_.notice->title, "Ошибка");
    EXPECT_EQ(app_.notice->text, "Внутренняя ошибка фоновой задачи. Попробуйте ещё раз.");
    app_.notice.reset();
  }
  // The next job starts as usual.
  EXPECT_TRUE(start_job(app_, "y", false, [](JobContext& ctx) { ctx.send(jr::Done{"ok"}); }));
  EXPECT_TRUE(std::holds_alternative<JobResult>(wait_poll(app_)));
  EXPECT_TRUE(app_.job_threads.shutdown(testing::kCeiling));
}

TEST_F(Jobs, ProgressIsStoredAndCancelStopsTheCore) {
  ProgressState progress;
  UiWaker ui;
  CancelFlag cancel{false};
  EXPECT_FALSE(progress.snapshot().has_value());
  EXPECT_TRUE(report_progress(progress, ui, cancel, {"a.txt", 10, 100, vltx::archive::ProgressPhase::Packing}));
  ASSERT_TRUE(progress.snapshot().has_value());
  EXPECT_EQ(progress.snapshot()->name, "a.txt");
  EXPECT_TRUE(ui.pending_deadline().has_value());
  cancel = true;
  EXPECT_FALSE(report_progress(progress, ui, cancel, {"b.txt", 20, 100, vltx::archive::ProgressPhase::Packing}));
  EXPECT_EQ(progress.snapshot()->done, 20u);
}

// With VELTRIX_HOLD_JOBS (the window tests of cancelling) a report of work
// done waits until the job is cancelled and then stops the core; a report
// of nothing done yet passes.
TEST_F(Jobs, AHeldJobWaitsAtItsFirstWorkUntilCancelled) {
  env_.set("VELTRIX_HOLD_JOBS", "1");
  auto channel = std::make_shared<JobChannel>();
  auto cancel = std::make_shared<CancelFlag>(false);
  JobContext ctx(channel, std::make_shared<UiWaker>(), std::make_shared<ProgressState>(), cancel);
  const vltx::archive::ProgressCallback callback = ctx.progress_callback();
  EXPECT_TRUE(callback({"", 0, 100, vltx::archive::ProgressPhase::Extract}));
  std::future<bool> held = std::async(std::launch::async, [&] {
    return callback({"a.txt", 10, 100, vltx::archive::ProgressPhase::Extract});
  });
  EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout) << "the report of work done waits";
  cancel->store(true);
  EXPECT_FALSE(held.get());
}

// The cancel button pressed while the job runs: the core stops, the result
// is a cancellation, and no temporary file stays beside the target.
TEST_F(Jobs, CancelledCreateLeavesNothingBehind) {
  const fs::path dir = env_.root() / "work";
  fs::create_directories(dir);
  {
    std::ofstream big(dir / "big.bin", std::ios::binary);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 4; ++i) big << block;
  }
  vltx::archive::CreateOptions options;
  options.unlock_at = vltx::base::Instant::from_unix(1700000000);
  create_archive_job(app_, dir / "out.vltx", {dir / "big.bin"}, std::move(options));
  ASSERT_TRUE(app_.job.has_value());
  // The progress dialog's button, pressed before the core's first report
  // (the time-lock step alone takes longer than this) or between two of them.
  app_.job->cancel->store(true);
  JobPoll p = wait_poll(app_);
  ASSERT_TRUE(std::holds_alternative<JobResult>(p));
  auto& result = std::get<JobResult>(p);
  ASSERT_TRUE(std::holds_alternative<jr::Failed>(result)) << result.index();
  EXPECT_TRUE(std::get<jr::Failed>(result).cancelled);
  apply_job_result(app_, std::move(result));
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_EQ(app_.status->text, "Операция отменена");
  EXPECT_TRUE(app_.job_threads.shutdown(testing::kCeiling));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "big.bin") << e.path();
}

// A failure whose text mentions a cancellation (here in a path) is an error
// when nobody pressed cancel.
TEST_F(Jobs, ErrorTextsThatMentionCancellingStayErrors) {
  const fs::path dir = env_.root() / "Операция отменена";
  fs::create_directories(dir);
  vltx::archive::CreateOptions options;
  create_archive_job(app_, dir / "out.vltx", {dir / "missing cancelled.txt"}, std::move(options));
  JobPoll p = wait_poll(app_);
  auto& result = std::get<JobResult>(p);
  ASSERT_TRUE(std::holds_alternative<jr::Failed>(result));
  EXPECT_FALSE(std::get<jr::Failed>(result).cancelled);
  const std::string text = std::get<jr::Failed>(result).text;
  EXPECT_NE(text.find("отменена"), std::string::npos) << text;
  apply_job_result(app_, std::move(result));
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка");
  EXPECT_EQ(app_.notice->text, text);
  EXPECT_FALSE(app_.status.has_value());
  EXPECT_TRUE(app_.job_threads.shutdown(testing::kCeiling));
}

TEST_F(Jobs, TheWakerWakesOnlyForAnEarlierFrame) {
  UiWaker ui;
  int wakes = 0;
  ui.set_wake_hook([&wakes] { ++wakes; });
  EXPECT_FALSE(ui.pending_deadline());
  // An hour apart, so that no slowness of this thread reorders them.
  ui.request_repaint(1h);
  EXPECT_EQ(wakes, 1);
  ui.request_repaint(2h);  // already due earlier
  ui.request_repaint(1h);
  EXPECT_EQ(wakes, 1);
  ui.request_repaint();  // now: earlier than pending
  EXPECT_EQ(wakes, 2);
  auto due = ui.pending_deadline();
  ASSERT_TRUE(due);
  ui.frame_drawn(*due);
  EXPECT_FALSE(ui.pending_deadline());
  ui.request_repaint(10ms);  // nothing due any more: woken
  EXPECT_EQ(wakes, 3);
  ui.set_wake_hook(nullptr);
  ui.frame_drawn(std::chrono::steady_clock::now() + 1s);
  ui.request_repaint();
  EXPECT_EQ(wakes, 3);
}

TEST_F(Jobs, ClosingCancelsAndJoinsTheRunningJob) {
  ASSERT_TRUE(start_job(app_, "long", false, [](JobContext& ctx) {
    while (!ctx.cancelled()) std::this_thread::sleep_for(1ms);
    ctx.send(jr::Failed{"Операция отменена", true});
  }));
  int wakes = 0;
  app_.ui->set_wake_hook([&wakes] { ++wakes; });
  // Joined because it ended when cancelled: the close did not wait out its
  // limit, which no passing run comes near.
  const auto start = std::chrono::steady_clock::now();
  on_close(app_, testing::kCeiling);
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::kCeiling);
  EXPECT_EQ(app_.job_threads.running(), 0u);
  EXPECT_EQ(wakes, 0);  // the toolkit is no longer woken once closing began
}

// A job that goes on until the test lets it, whatever its cancel flag says:
// the shutdown gives up on it after its limit and returns while it still
// runs.
TEST_F(Jobs, ClosingWaitsOnlySoLongForAJobThatIgnoresCancel) {
  std::promise<void> go, inputs_gone;
  auto gate = go.get_future().share();
  // Dropped with the worker's inputs, after its last step.
  std::shared_ptr<void> inputs(nullptr, [&inputs_gone](void*) { inputs_gone.set_value(); });
  ASSERT_TRUE(start_job(app_, "stubborn", false, [gate, inputs](JobContext& ctx) {
    gate.wait();
    ctx.send(jr::Done{"late"});
  }));
  inputs.reset();
  auto shutdown = std::async(std::launch::async, [&] { return app_.job_threads.shutdown(100ms); });
  ASSERT_EQ(shutdown.wait_for(testing::kCeiling), std::future_status::ready) << "the shutdown waited for the job";
  EXPECT_FALSE(shutdown.get());
  go.set_value();
  // The job's thread touches nothing of the test's once its inputs are gone.
  EXPECT_EQ(inputs_gone.get_future().wait_for(testing::kCeiling), std::future_status::ready);
}

TEST_F(Jobs, PhaseNames) {
  EXPECT_EQ(job_phase_name(vltx::archive::ProgressPhase::Packing), "Упаковка файлов");
  EXPECT_EQ(job_phase_name(vltx::archive::ProgressPhase::CompressEncrypt), "Сжатие и шифрование");
  EXPECT_EQ(job_phase_name(vltx::archive::ProgressPhase::DecryptVerify), "Расшифровка и проверка");
  EXPECT_EQ(job_phase_name(vltx::archive::ProgressPhase::Extract), "Извлечение");
  EXPECT_EQ(job_phase_name(static_cast<vltx::archive::ProgressPhase>(9)), "Упаковка файлов");
  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(job_phase_name(vltx::archive::ProgressPhase::Extract), "Extracting");
  ASSERT_TRUE(set_language("ru"));
}

}  // namespace
}  // namespace veltrix::app

// Opening with the desktop, and the failures the opener tells once it ends.
#include "app/problem_text.hpp"
#include "app/state.hpp"

namespace veltrix::app {

void OpenerFailures::post(Failure failure) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
}

std::vector<OpenerFailures::Failure> OpenerFailures::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

void open_with_desktop(AppState& app, const fs::path& path, std::string notice_title) {
  if (!app.services.open_with_shell) return;
  // The waiting thread holds only what outlives the window: the mailbox and the waker.
  auto ended = [failures = app.opener_failures, ui = app.ui, title = notice_title](const desktop::Outcome& outcome) {
    if (outcome.ok()) return;
    failures->post({title, *outcome.error});
    ui->request_repaint();
  };
  const desktop::Outcome started = app.services.open_with_shell(path, std::move(ended));
  if (!started.ok()) app.notice = NoticeDialog{std::move(notice_title), problem_words(*started.error)};
}

void show_opener_failures(AppState& app) {
  for (OpenerFailures::Failure& f : app.opener_failures->take()) {
    app.notice = NoticeDialog{std::move(f.notice_title), problem_words(f.problem)};
  }
}

}  // namespace veltrix::app

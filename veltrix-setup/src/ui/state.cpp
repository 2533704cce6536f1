/*
 * Decides everything the setup wizard does apart from drawing: the two page flows, the initial
 * state built from arguments and environment, the worker thread's life, the button bar's offers
 * and transitions, and small text helpers. A click goes through press_button, which may call
 * start_worker. start_worker puts a fresh SetupProgress in place and starts worker_main on a
 * thread with a copied WorkerTask. The engine's progress callback writes into that record under
 * its mutex and asks for a repaint. After a short delay the worker stores its outcome there. Each
 * frame the UI thread's take_outcome swaps the outcome out, then moves to the last page or sets
 * the error. A forced page gets a progress record but never a thread.
 */
#include "ui/state.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace setup::ui {

using install::InstallError;
using install::ProgressCallback;
using install::SetupArgs;
using install::SetupOptions;
using install::SetupTexts;
using install::default_install_folder;
using install::english_texts;
using install::install_error_text;
using install::load_saved_options;
using install::read_install_location;
using install::refused_folder_text;

namespace {

// These run index for index with kInstallFlow and kUninstallFlow, so step_index selects a step's
// name. The uninstall flow's last step reuses the Finish text.
constexpr std::array<Text, 5> kInstallStepTexts{kTextStepWelcome, kTextStepTerms, kTextStepOptions, kTextStepInstalling,
                                                kTextStepFinish};
constexpr std::array<Text, 3> kUninstallStepTexts{kTextStepConfirm, kTextStepRemoving, kTextStepFinish};

// Lets the last report ("Done." at 1.0) stay on screen before the page changes.
constexpr auto kOutcomeDelay = std::chrono::milliseconds(350);

// Everything a worker needs, copied when it starts. The thread never touches SetupState and shares
// only the progress record and the repaint function with it.
struct WorkerTask {
  SetupOptions options;
  std::optional<fs::path> existing_install;
  std::shared_ptr<SetupProgress> progress;
  std::function<void()> repaint;
  const SetupTexts* texts = nullptr;
  bool uninstall_mode = false;
  Engines engines;
};

WorkerOutcome run_engine(const WorkerTask& task) {
  std::shared_ptr<SetupProgress> progress = task.progress;
  std::function<void()> repaint = task.repaint;
  // The callback holds its own copies of the shared record and the repaint function. It runs on
  // the worker thread and takes the record's lock for each report.
  ProgressCallback report = [progress, repaint](float fraction, std::string_view step) {
    std::lock_guard lock(progress->mutex);
    progress->fraction = fraction;
    progress->step_text = std::string(step);
    // Repaint is called with the lock held, and the UI thread takes this same lock in
    // worker_running and take_outcome. That is why repaint must never wait for the UI thread.
    if (repaint) repaint();
  };
  if (!task.uninstall_mode) {
    auto done = task.engines.install(task.options, *task.texts, report);
    if (!done) return {false, {}, done.error()};
    return {true, std::move(done).value(), {}};
  }
  // Uninstalling with no known install folder fails at once with the "not installed" text, and the
  // engine is not called.
  if (!task.existing_install)
    return {false, {}, InstallError::nothing_found(std::string((*task.texts)[kTextNotInstalled]))};
  auto removed = task.engines.uninstall(*task.existing_install, *task.texts, report);
  if (!removed) return {false, {}, removed.error()};
  return {true, std::move(removed).value(), {}};
}

// Takes the task by value, so the thread owns its copy for its whole run.
void worker_main(WorkerTask task) {
  WorkerOutcome outcome;
  try {
    outcome = run_engine(task);
  } catch (const std::exception& e) {
    // Nothing may escape a thread; the page shows what went wrong.
    outcome = {false, {}, InstallError::failed(std::string("internal error: ") + e.what())};
  }
  // Until the outcome is stored, worker_running stays true, so Cancel and closing are still
  // refused during this delay.
  std::this_thread::sleep_for(kOutcomeDelay);
  {
    std::lock_guard lock(task.progress->mutex);
    task.progress->outcome = std::move(outcome);
  }
  // Repaints after the lock is released, so the next frame's take_outcome finds the outcome.
  if (task.repaint) task.repaint();
}

}  // namespace

std::span<const SetupPage> flow_of(bool uninstall_mode) {
  if (uninstall_mode) return kUninstallFlow;
  return kInstallFlow;
}

// Example: Options in the install flow gives 2. A page of the other flow gives 0, the same as the
// first page.
std::size_t step_index(bool uninstall_mode, SetupPage page) {
  auto flow = flow_of(uninstall_mode);
  auto it = std::find(flow.begin(), flow.end(), page);
  return it == flow.end() ? 0 : static_cast<std::size_t>(it - flow.begin());
}

std::span<const Text> step_texts(bool uninstall_mode) {
  if (uninstall_mode) return kUninstallStepTexts;
  return kInstallStepTexts;
}

Engines Engines::real() {
  Engines e;
  e.install = [](const SetupOptions& o, const SetupTexts& t, const ProgressCallback& p) {
    return install::install(o, t, p);
  };
  e.uninstall = [](const fs::path& f, const SetupTexts& t, const ProgressCallback& p) {
    return install::uninstall(f, t, p);
  };
  e.waiting = [] { return win::RunLock::waiting(); };
  e.stop_waiting = [] { return win::RunLock::stop_waiting(); };
  return e;
}

WizardEnvironment WizardEnvironment::from_process() {
  WizardEnvironment env;
  env.theme = win::env_var("VELTRIX_SETUP_THEME");
  env.page = win::env_var("VELTRIX_SETUP_PAGE");
  env.screenshot_path = win::env_var("VELTRIX_SCREENSHOT");
  // The toolkit reports no desktop colour scheme on this platform: light.
  env.system_dark = false;
  return env;
}

// Blocks until a running worker has ended, its final delay included.
SetupState::~SetupState() { join_worker(*this); }

std::optional<std::uint64_t> parse_forced_page(std::string_view value) {
  // A value that win::utf8_text changes is refused before any digit is looked at.
  if (win::utf8_text(value) != value) return std::nullopt;
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  // Only digits may remain after the optional '+'. from_chars then refuses values past 2^64 − 1 as
  // out of range. For example, "+3" gives 3, while "+" and "18446744073709551616" give nothing.
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

bool choose_dark(const std::optional<std::string>& value, bool system_dark) {
  // Compared exactly, so "Dark" falls back to the system's choice.
  if (value && *value == "dark") return true;
  if (value && *value == "light") return false;
  return system_dark;
}

std::unique_ptr<SetupState> make_setup_state(const SetupArgs& args, const std::optional<fs::path>& existing,
                                             const SetupTexts& texts, std::shared_ptr<ExitSlot> exit_action,
                                             const WizardEnvironment& env) {
  auto s = std::make_unique<SetupState>();
  s->texts = &texts;
  s->exit_action = std::move(exit_action);
  s->uninstall_mode = args.uninstall;
  s->existing_install = existing;
  s->dark = choose_dark(env.theme, env.system_dark);
  s->chosen_options = load_saved_options();
  // The saved options are read first, and a folder given on the command line replaces theirs.
  if (args.dir) s->chosen_options.folder = *args.dir;
  // Only a finished installation is updated; a folder an install began and
  // did not finish is installed into anew.
  s->is_update = read_install_location().has_value();
  s->screenshot_path = env.screenshot_path;
  std::optional<std::uint64_t> forced;
  if (env.page) forced = parse_forced_page(*env.page);
  s->page_forced = forced.has_value();
  // As it is, bytes and all: a folder that is no text is refused under the
  // field, never replaced by a lossy copy that names another folder.
  s->folder_text = win::path_text(s->chosen_options.folder);
  auto flow = flow_of(s->uninstall_mode);
  s->page = flow.front();
  // A forced number past the flow's end is clamped to its last page: 9 gives Finish when
  // installing and Removed when uninstalling.
  if (forced) s->page = flow[static_cast<std::size_t>(std::min<std::uint64_t>(*forced, flow.size() - 1))];
  // A forced progress page gets a record stopped at 62% with a step text and no outcome. The page
  // then draws as a running one, though no thread exists.
  if (s->page_forced && (s->page == SetupPage::Installing || s->page == SetupPage::Removing)) {
    s->progress = std::make_shared<SetupProgress>();
    s->progress->fraction = 0.62f;
    s->progress->step_text = texts[s->page == SetupPage::Installing ? kTextCopying : kTextRemovingFiles];
  }
  // The default folder stands in, so the forced ConfirmUninstall page offers an enabled Uninstall
  // button.
  if (s->page_forced && s->uninstall_mode && !s->existing_install) s->existing_install = default_install_folder();
  return s;
}

void join_worker(SetupState& state) {
  if (state.worker.joinable()) state.worker.join();
}

void start_worker(SetupState& state) {
  state.error_text.reset();
  // Each run gets a new record, so worker_running is true at once (no outcome yet), and an old
  // outcome cannot be taken for this run.
  auto fresh = std::make_shared<SetupProgress>();
  fresh->step_text = state.text(kTextChecking);
  fresh->fraction = 0.0f;
  state.progress = fresh;
  if (state.page_forced) return;
  // The previous run has reported its outcome already (Retry comes only
  // after one), so this wait is at most the thread's last few steps.
  join_worker(state);
  // Options, engines and texts are captured now, so later edits to the state do not reach the
  // running worker.
  WorkerTask task{state.chosen_options, state.existing_install, fresh,           state.repaint,
                  state.texts,          state.uninstall_mode,   state.engines};
  state.worker = std::thread(worker_main, std::move(task));
}

bool worker_running(const std::shared_ptr<SetupProgress>& progress) {
  // No record at all means no run.
  if (!progress) return false;
  std::lock_guard lock(progress->mutex);
  return !progress->outcome.has_value();
}

void take_outcome(SetupState& state) {
  if (!state.progress) return;
  std::optional<WorkerOutcome> outcome;
  {
    std::lock_guard lock(state.progress->mutex);
    // Swapping under the lock empties the record's outcome, so each outcome is taken only once.
    outcome.swap(state.progress->outcome);
  }
  if (!outcome) return;
  // Dropping the record makes worker_running false from here on. After a failure the page stays,
  // and buttons_for offers Cancel and Retry.
  state.progress.reset();
  if (outcome->ok) {
    const install::RunReport& report = outcome->report;
    std::string told = install::notes_text(report);
    // Notes end with a period and follow any finish note after a space; for example, finish note
    // "A" and notes "B" give "A B.".
    if (!told.empty()) told += ".";
    if (!state.uninstall_mode) {
      state.finish_note = install::finish_note(state.chosen_options, state.t());
      if (!told.empty()) state.finish_note = state.finish_note ? *state.finish_note + " " + told : told;
      // The last page may claim the menu entry and the double click only when the install made
      // both.
      state.finish_claims = report.in_menu && report.associated;
      state.page = SetupPage::Finish;
      return;
    }
    // A registration-only removal puts the removal line first: "line." alone, or "line. notes."
    // when there are notes.
    if (report.registration_only && state.existing_install)
      told = install::removal_line(*state.existing_install, report, state.t()) + "." + (told.empty() ? "" : " " + told);
    if (!told.empty()) state.finish_note = told;
    state.page = SetupPage::Removed;
    return;
  }
  state.error_text = install_error_text(outcome->error, state.t(), state.uninstall_mode);
  state.error_running = outcome->error.kind == InstallError::Kind::Running;
}

bool worker_waiting(const SetupState& state) {
  // Forced pages never ask the engine, and an empty `waiting` function counts as no wait.
  return worker_running(state.progress) && !state.page_forced && state.engines.waiting && state.engines.waiting();
}

bool stop_worker_wait(SetupState& state) {
  return worker_waiting(state) && state.engines.stop_waiting && state.engines.stop_waiting();
}

bool close_refused(SetupState& state) {
  // After an outcome, or on a forced page, closing is never refused.
  if (!worker_running(state.progress) || state.page_forced) return false;
  // A run that waits for another installer is stopped, and the window may
  // close; one that works (or took the lock a moment ago) is not.
  return !stop_worker_wait(state);
}

std::optional<std::string_view> folder_refusal_text(const SetupState& state) {
  // A refusal holds only while the field still shows the text it was found for. Any edit lifts it
  // until look_at_folder looks again.
  if (state.folder_refusal && state.folder_refusal->first == state.folder_text) return state.folder_refusal->second;
  return std::nullopt;
}

namespace {

// Why the install folder typed as `folder_text` takes no installation: a
// folder of the user's (install::occupied_folder_text). Nothing for a text
// that names no full path: the field says that itself.
std::optional<std::string> occupied_text(const SetupState& s) {
  // Text that is not a valid folder gets no occupied check. The path is normalized with
  // win::normalize_path_key before it is looked at.
  if (!folder_text_valid(s.folder_text)) return std::nullopt;
  const fs::path typed(s.folder_text);
  return install::occupied_folder_text(fs::path(win::normalize_path_key(typed)), s.t());
}

}  // namespace

void look_at_folder(SetupState& s) {
  // Because the text is compared with the last one looked at, the folder is checked once per edit
  // rather than every frame.
  if (s.page != SetupPage::Options || s.page_forced || s.folder_looked_at == s.folder_text) return;
  s.folder_looked_at = s.folder_text;
  s.folder_refusal.reset();
  if (auto occupied = occupied_text(s)) s.folder_refusal = {s.folder_text, std::move(*occupied)};
}

std::vector<ButtonSpec> buttons_for(const SetupState& s) {
  // kGap is set on the accent button, so the extra space falls between it and the Cancel button to
  // its right.
  constexpr float kGap = 6.0f;
  const bool failed = s.error_text.has_value();
  std::vector<ButtonSpec> b;
  switch (s.page) {
    case SetupPage::Welcome:
      b.push_back({ButtonAction::Cancel, kTextCancel});
      b.push_back({ButtonAction::Next, kTextNext, true, true, kGap});
      break;
    case SetupPage::Terms:
      b.push_back({ButtonAction::Cancel, kTextCancel});
      b.push_back({ButtonAction::Agree, kTextAgree, true, true, kGap});
      b.push_back({ButtonAction::Back, kTextBack});
      break;
    case SetupPage::Options:
      b.push_back({ButtonAction::Cancel, kTextCancel});
      b.push_back({ButtonAction::Install, s.is_update ? kTextUpdate : kTextInstall, true,
                   folder_text_valid(s.folder_text) && !folder_refusal_text(s), kGap});
      b.push_back({ButtonAction::Back, kTextBack});
      break;
    case SetupPage::Installing:
    case SetupPage::Removing:
      // On progress pages Cancel is enabled only after a failure or while the run waits for
      // another installer.
      b.push_back({ButtonAction::Cancel, kTextCancel, false, failed || worker_waiting(s)});
      if (failed) {
        b.push_back({ButtonAction::Retry, kTextRetry, true, true, kGap});
        // Back to the options exists only for a failed install; a failed removal offers only
        // Cancel and Retry.
        if (s.page == SetupPage::Installing) b.push_back({ButtonAction::Back, kTextBack});
      }
      break;
    case SetupPage::Finish:
      b.push_back({ButtonAction::Finish, kTextFinish, true});
      break;
    case SetupPage::ConfirmUninstall:
      b.push_back({ButtonAction::Cancel, kTextCancel});
      b.push_back({ButtonAction::Uninstall, kTextUninstall, true, s.existing_install.has_value(), kGap});
      break;
    case SetupPage::Removed:
      b.push_back({ButtonAction::Close, kTextClose, true});
      break;
  }
  return b;
}

bool press_button(SetupState& s, ButtonAction action) {
  // Only what the page offers, enabled, can act: a stale click is dropped.
  const auto offered = buttons_for(s);
  // Drawing and clicking can fall a frame apart, so the action is checked against the page's
  // current, enabled buttons.
  if (std::none_of(offered.begin(), offered.end(),
                   [&](const ButtonSpec& b) { return b.action == action && b.enabled; })) {
    return false;
  }
  switch (action) {
    case ButtonAction::Cancel:
      // A run that waits for another installer ends its wait, and the window
      // closes once it has ended; one that took the lock just before goes
      // on, and the window stays to show it.
      if (worker_running(s.progress) && !s.page_forced) return stop_worker_wait(s);
      return true;
    case ButtonAction::Close:
      return true;
    case ButtonAction::Next:
      s.page = SetupPage::Terms;
      return false;
    case ButtonAction::Agree:
      s.page = SetupPage::Options;
      return false;
    case ButtonAction::Back:
      if (s.page == SetupPage::Terms) {
        s.page = SetupPage::Welcome;
      } else if (s.page == SetupPage::Options) {
        s.page = SetupPage::Terms;
      } else if (s.page == SetupPage::Installing) {
        // Back is offered here only after a failure, and the error is cleared so the options page
        // starts clean.
        s.error_text.reset();
        s.page = SetupPage::Options;
      }
      return false;
    case ButtonAction::Install: {
      // Looked at again as it is pressed (the folder may have filled
      // since it was typed); the engine checks it once more.
      s.folder_looked_at = s.folder_text;
      if (auto occupied = occupied_text(s)) {
        s.folder_refusal = {s.folder_text, std::move(*occupied)};
        return false;
      }
      s.folder_refusal.reset();
      // The typed text becomes the folder before start_worker copies the options into the task.
      s.chosen_options.folder = fs::path(s.folder_text);
      s.page = SetupPage::Installing;
      start_worker(s);
      return false;
    }
    case ButtonAction::Retry:
      // Runs again with the same options; start_worker clears the error.
      start_worker(s);
      return false;
    case ButtonAction::Uninstall:
      s.page = SetupPage::Removing;
      start_worker(s);
      return false;
    case ButtonAction::Finish:
      if (s.launch_after_finish && !s.page_forced) {
        // The exit slot is shared with the window, so the launch path is written under its mutex.
        std::lock_guard lock(s.exit_action->mutex);
        s.exit_action->action.launch = s.chosen_options.folder / std::string(win::kGuiProgram);
      }
      return true;
  }
  return false;
}

bool folder_text_valid(std::string_view folder_text) {
  // English texts are enough here: only whether a refusal exists matters, not its wording.
  return !refused_folder_text(fs::path{std::string(folder_text)}, english_texts()).has_value();
}

fs::path picked_install_folder(const fs::path& picked) {
  fs::path p = picked;
  // "a/b/" names b: look at the last non-empty component.
  if (!p.has_filename() && !p.relative_path().empty()) p = p.parent_path();
  const std::string last = win::utf8_text(p.filename().string());
  if (win::names_equal(last, "Veltrix")) return p;
  return p / "Veltrix";
}

std::optional<fs::path> browse_start_folder(std::string_view folder_text) {
  if (folder_text.empty()) return std::nullopt;
  fs::path p{std::string(folder_text)};
  // Walks up parent by parent. For "/home/u/new/Veltrix", where only /home/u exists, it gives
  // /home/u. A relative text with no parent left gives nothing.
  for (;;) {
    if (win::path_kind(p) == win::Kind::Folder) return p;
    // A link to a folder is a folder to start in as well.
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    // At the root the parent is the path itself, so the loop ends there.
    if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
}

std::string space_required_text(std::uint64_t bytes, const SetupTexts& texts) {
  char buf[64];
  // Divides by 2^20 and keeps one decimal: 65,222,427 bytes gives "62.2", shown as "62,2" when the
  // separator is a comma. If to_chars fails, the number is left empty.
  const double mb = static_cast<double>(bytes) / 1048576.0;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::fixed, 1);
  std::string size(buf, ec == std::errc() ? end : buf);
  std::string out;
  for (char c : size) {
    if (c == '.')
      out += texts[kTextDecimalSeparator];
    else
      out += c;
  }
  return std::string(texts[kTextSpaceRequired]) + " " + out + " " + std::string(texts[kTextMegabytes]);
}

std::string percent_text(float fraction) {
  // Rounds half away from zero: 0.625 gives "63%" and 0.62f gives "62%".
  return std::to_string(static_cast<long long>(std::lround(static_cast<double>(fraction) * 100.0))) + "%";
}

// The views point into `text`, which must outlive them. Text without a blank line gives one
// paragraph, and empty text gives one empty paragraph.
std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    // Splits only at exactly two newlines, so a third newline starts the next paragraph.
    auto at = text.find("\n\n");
    if (at == std::string_view::npos) {
      out.push_back(text);
      return out;
    }
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 2);
  }
}

bool is_important_paragraph(std::string_view paragraph) {
  // Checks the opening word of the English and the Russian terms.
  return paragraph.starts_with("Important") || paragraph.starts_with("Важно");
}

}  // namespace setup::ui

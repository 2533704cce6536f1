// The setup wizard's records and everything it decides without drawing: the
// pages and their two flows, the wizard state, the worker thread that runs an
// engine, the button bar's transitions and the small texts the pages compose.
//
// Threads: the wizard state belongs to the UI thread. A worker shares only its
// `SetupProgress` (behind its mutex) and the repaint request, which must be
// callable from any thread and never wait for the UI thread. The state joins
// its worker when it is destroyed and before a new one starts, so no worker
// outlives the window it reports to.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "install/engine.hpp"
#include "install/setup_main.hpp"
#include "install/texts.hpp"

namespace setup::ui {

namespace fs = std::filesystem;
// Texts by their names (kTextBrowse).
using install::Text;
using enum install::Text;

enum class SetupPage : std::uint8_t {
  Welcome = 0,
  Terms = 1,
  Options = 2,
  Installing = 3,
  Finish = 4,
  ConfirmUninstall = 5,
  Removing = 6,
  Removed = 7,
};

inline constexpr std::array<SetupPage, 5> kInstallFlow{SetupPage::Welcome, SetupPage::Terms, SetupPage::Options,
                                                       SetupPage::Installing, SetupPage::Finish};
inline constexpr std::array<SetupPage, 3> kUninstallFlow{SetupPage::ConfirmUninstall, SetupPage::Removing,
                                                         SetupPage::Removed};

std::span<const SetupPage> flow_of(bool uninstall_mode);
// The page's position in the flow; 0 when it is not in it.
std::size_t step_index(bool uninstall_mode, SetupPage page);
// The side panel's names of the flow's steps.
std::span<const install::Text> step_texts(bool uninstall_mode);

// What an engine run ended with.
struct WorkerOutcome {
  bool ok = false;
  install::RunReport report;     // ok only
  install::InstallError error;   // !ok only
};

// The record a worker reports through; the UI reads it each frame.
struct SetupProgress {
  std::mutex mutex;
  std::optional<WorkerOutcome> outcome;
  std::string step_text;
  float fraction = 0.0f;
};

// The ExitAction shared between the window and the state.
struct ExitSlot {
  std::mutex mutex;
  install::ExitAction action;
};

// The engines a worker runs; the real ones unless a test puts others in.
struct Engines {
  std::function<vltx::base::Result<install::RunReport, install::InstallError>(
      const install::SetupOptions&, const install::SetupTexts&, const install::ProgressCallback&)>
      install;
  std::function<vltx::base::Result<install::RunReport, install::InstallError>(
      const fs::path&, const install::SetupTexts&, const install::ProgressCallback&)>
      uninstall;
  // A run waits for another installer's lock (win::RunLock::waiting), and
  // ends that wait: true when it stopped a waiting run, which then changes
  // nothing; false when the run took the lock first (win::RunLock::stop_waiting).
  std::function<bool()> waiting;
  std::function<bool()> stop_waiting;
  static Engines real();
};

// What the wizard reads from its environment at start.
struct WizardEnvironment {
  std::optional<std::string> theme;            // VELTRIX_SETUP_THEME
  std::optional<std::string> page;             // VELTRIX_SETUP_PAGE
  std::optional<std::string> screenshot_path;  // VELTRIX_SCREENSHOT
  bool system_dark = false;                    // what the desktop reports
  static WizardEnvironment from_process();
};

struct SetupState {
  SetupState() = default;
  SetupState(const SetupState&) = delete;
  SetupState& operator=(const SetupState&) = delete;
  ~SetupState();

  unsigned logo_texture = 0;  // the side panel's logo, made on first use; 0 = none yet
  install::SetupOptions chosen_options;
  std::string folder_text;
  std::optional<fs::path> existing_install;
  std::optional<std::string> error_text;
  bool error_running = false;  // the error says a program runs: shown as a warning
  // Why the folder page's folder takes no installation, and the folder text
  // it was found for: Install stays off until the text changes.
  std::optional<std::pair<std::string, std::string>> folder_refusal;
  // The folder text the folder page looked at last (look_at_folder).
  std::optional<std::string> folder_looked_at;
  // Said on the last page: ~/.local/bin is not on PATH yet, the window
  // program lacks libraries (install::finish_note), what was kept.
  std::optional<std::string> finish_note;
  // The install made the menu entry and the association, so the last page
  // may say that Veltrix is in the menu and archives open with a double click.
  bool finish_claims = true;
  std::optional<std::string> screenshot_path;
  std::uint32_t frame_count = 0;
  const install::SetupTexts* texts = nullptr;
  std::shared_ptr<ExitSlot> exit_action;
  std::shared_ptr<SetupProgress> progress;
  bool uninstall_mode = false;
  bool is_update = false;
  bool launch_after_finish = true;
  bool page_forced = false;
  SetupPage page = SetupPage::Welcome;
  bool dark = false;

  // How workers run and report.
  Engines engines = Engines::real();
  std::function<void()> repaint;  // thread-safe; may be empty
  std::thread worker;

  const install::SetupTexts& t() const { return *texts; }
  std::string_view text(install::Text name) const { return (*texts)[name]; }
};

// The wizard state at start: options, update flag, theme, forced page,
// screenshot path. Reads the saved options and the uninstall entry.
std::unique_ptr<SetupState> make_setup_state(const install::SetupArgs& args, const std::optional<fs::path>& existing,
                                             const install::SetupTexts& texts, std::shared_ptr<ExitSlot> exit_action,
                                             const WizardEnvironment& env);

// VELTRIX_SETUP_PAGE: an optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_forced_page(std::string_view value);
// VELTRIX_SETUP_THEME "dark" or "light" as typed; anything else: the system's.
bool choose_dark(const std::optional<std::string>& value, bool system_dark);

// ---------------------------------------------------------------- worker

// Clears the error, puts a fresh progress record (text 47, 0) in place and,
// unless the page is forced, runs the engine of the mode on a new thread
// (after joining the previous one, which has already reported).
void start_worker(SetupState& state);
// The record exists and has no outcome yet.
bool worker_running(const std::shared_ptr<SetupProgress>& progress);
// Waits for the worker thread, if any.
void join_worker(SetupState& state);
// Frame step: takes a finished run's outcome and moves the page or sets the error.
void take_outcome(SetupState& state);
// The window's close button is refused while an engine runs for real,
// unless it waits for another installer: that wait is ended then.
bool close_refused(SetupState& state);
// The run waits for another installer (its Cancel and closing end the wait).
bool worker_waiting(const SetupState& state);
// Ends the worker's wait for another installer: true when it stopped it (the
// worker then ends without changing anything), false when the run has taken
// the lock and goes on.
bool stop_worker_wait(SetupState& state);
// The folder page's refusal of the folder typed, when it still applies.
std::optional<std::string_view> folder_refusal_text(const SetupState& state);
// On the folder page, looks at the typed folder whenever its text changes:
// a folder of the user's is refused under the field at once, and Install
// stays off, before anything is pressed. Called once a frame.
void look_at_folder(SetupState& state);

// ---------------------------------------------------------------- buttons

enum class ButtonAction : std::uint8_t { Cancel, Next, Agree, Back, Install, Retry, Finish, Uninstall, Close };

struct ButtonSpec {
  ButtonAction action;
  install::Text text;
  bool accent = false;
  bool enabled = true;
  float gap_before = 0.0f;  // extra space between this button and the one right of it
};

// The button bar of the page, rightmost first.
std::vector<ButtonSpec> buttons_for(const SetupState& state);
// Carries out a click; true when the window must close.
bool press_button(SetupState& state, ButtonAction action);

// ---------------------------------------------------------------- page helpers

// A full folder path with a parent: "/" alone is not one, "/x" is.
bool folder_text_valid(std::string_view folder_text);
// The folder a folder dialog's choice names: the choice itself when its last
// component is "veltrix" in any case, else the choice with "Veltrix" added.
fs::path picked_install_folder(const fs::path& picked);
// Where the folder dialog starts: the first of the field and its parents that
// is a folder.
std::optional<fs::path> browse_start_folder(std::string_view folder_text);
// "Space required: 62.2 MB" with the table's separator and unit.
std::string space_required_text(std::uint64_t bytes, const install::SetupTexts& texts);
// "62%".
std::string percent_text(float fraction);
// The terms text's paragraphs (split at every blank line).
std::vector<std::string_view> split_paragraphs(std::string_view text);
// The paragraph is the no-master-key warning, drawn in the strong colour.
bool is_important_paragraph(std::string_view paragraph);

}  // namespace setup::ui

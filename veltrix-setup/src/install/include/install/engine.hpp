// The install and uninstall engines and what they share.
//
// `install` writes the payload into a folder for the current user (or updates
// what is there), copies the installer itself, brings the file type, the
// context-menu commands, the shortcuts and the user PATH to the state the
// options ask for, and records the uninstall entry with the options.
// `uninstall` takes all of that away again. Both report progress through a
// callback called on their own thread, and fail with an `InstallError`; a
// run that fails part-way leaves what it had done, and running it again
// repeats every step. Both reach the system only through the platform layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/texts.hpp"
#include "win/win.hpp"

namespace setup::install {

namespace fs = std::filesystem;
using vltx::base::Err;
using vltx::base::Result;

inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix";
// The uninstall entry's values that remember the five choices, in the order
// of SetupOptions' flags.
inline constexpr std::string_view kOptionValues[] = {"Veltrix.Assoc", "Veltrix.Menu", "Veltrix.StartMenu",
                                                     "Veltrix.Desktop", "Veltrix.Path"};

struct SetupOptions {
  fs::path folder;
  bool assoc = true;
  bool menu = true;
  bool start_menu = true;
  bool desktop = false;
  bool add_to_path = false;
};

struct InstallError {
  enum class Kind : unsigned char {
    Running,  // a copy of the programs runs from the folder, or a file is in use
    Failed,   // anything else, with its message
    NothingFound,  // uninstall: nothing of ours in the folder; the message says so
    Stopped,  // the wait for another run was stopped (the window is closing)
  };
  Kind kind = Kind::Failed;
  std::string message;  // Failed and NothingFound; Running: the folder
  // Running: the program that runs from the folder (win::kGuiProgram or
  // win::kConsoleProgram); empty for a file in use.
  std::string program;

  static InstallError running(std::string program = {}, std::string folder = {}) {
    return {Kind::Running, std::move(folder), std::move(program)};
  }
  static InstallError failed(std::string text) { return {Kind::Failed, std::move(text), {}}; }
  static InstallError nothing_found(std::string text) { return {Kind::NothingFound, std::move(text), {}}; }
  static InstallError stopped() { return {Kind::Stopped, {}, {}}; }
};

// What a run that succeeded tells beside its success.
struct RunReport {
  // Sentences for the finish line and the last page: what the run left in
  // place because it is the user's ("kept …: changed since it was
  // installed", ".vltx files are not associated with Veltrix: … is not
  // Veltrix's"), and earlier installations it took away.
  std::vector<std::string> notes;
  // Install: the menu entry is in place, and .vltx files open with Veltrix.
  bool in_menu = false;
  bool associated = false;
  // Uninstall: no file of Veltrix was found in the folder; only its
  // registration went.
  bool registration_only = false;
  // Uninstall: another installation stays because a program runs from it.
  bool kept_running = false;
  // Uninstall: another installation could not be removed whole; the notes
  // say which, and the run counts as failed (the next one finishes it).
  bool left_some = false;
};

// Called with a fraction (0 to 1) and a step text that is an entry of the
// chosen SetupTexts.
using ProgressCallback = std::function<void(float fraction, std::string_view step)>;

// Installs or updates; see the header comment.
Result<RunReport, InstallError> install(const SetupOptions& options, const SetupTexts& texts,
                                        const ProgressCallback& progress);
// Removes the installation in `folder`.
Result<RunReport, InstallError> uninstall(const fs::path& folder, const SetupTexts& texts,
                                          const ProgressCallback& progress);
// The report's sentences, joined.
std::string notes_text(const RunReport& report);

// What to tell after an install that put links into ~/.local/bin while that
// folder is not on this session's PATH (a folder made now is not, until the
// next login): text kTextBinNotOnPath; nothing otherwise.
std::optional<std::string> path_note(const SetupOptions& options, const SetupTexts& texts);
// What the finish line and the last page add after an install: the PATH note
// and the window program's missing libraries, each a sentence; nothing when
// there is neither.
std::optional<std::string> finish_note(const SetupOptions& options, const SetupTexts& texts);

// The remembered options of an earlier installation, else the defaults.
SetupOptions load_saved_options();
// The folder of the installation recorded in the uninstall entry: set only
// by an install that finished.
std::optional<fs::path> read_install_location();
// The folder of the installation the record names: the finished one, else
// one an install began and did not finish (killed or failed half-way).
// Nothing when the record names none or does not read.
std::optional<fs::path> recorded_installation();
// The folder proposed for installing.
fs::path default_install_folder();
// Bytes an installation takes: the payload and the installer's own file.
std::uint64_t estimated_install_size();
// True when `folder` holds one of our programs exactly as this installer
// carries it: an installation whose record is lost. Unless the registry
// names the folder, one of our language files must be there as we carry it
// too. Never a build tool's output folder.
bool holds_payload_program(const fs::path& folder);
// Why an install may not write into `folder`: it exists, is not empty and
// holds no installation of ours (text kTextFolderNotEmpty): neither one the
// record names nor a program of this installer's payload; the record does
// not read; the folder cannot be listed. Nothing when it is missing, empty
// (but for leftovers of our runs) or ours.
std::optional<std::string> occupied_folder_text(const fs::path& folder, const SetupTexts& texts);
// Why no run can go on: HOME is not the full path of a folder (text
// kTextHomeNotSet), so none of the user's folders is known. Nothing when it is.
std::optional<std::string> home_refusal_text(const SetupTexts& texts);
// The step text of a run that waits for another: its process id when known.
std::string waiting_text(std::optional<long> holder, const SetupTexts& texts);
// The program (win::kGuiProgram or win::kConsoleProgram) a process runs
// from `folder`; nothing when none does.
std::optional<std::string> running_program_in(const fs::path& folder);

// Why a folder cannot take an installation: text 43 for one that is not a
// full path or is a root, text 78 for one that is not valid UTF-8 (desktop
// entries and the registry keep text); nothing when it can.
std::optional<std::string> refused_folder_text(const fs::path& folder, const SetupTexts& texts);
// Why `own` (an installation's folder, or its `lang`) is no folder of ours
// to write into or remove from: a link stands there (never followed), or
// anything else that is no folder (a file, a FIFO, a socket). Nothing when
// it is a folder or missing.
std::optional<std::string> not_a_folder_text(const fs::path& own, const SetupTexts& texts);

// For Running: text 53 (the window program, or a file in use) or the console
// program's text naming its folder; for Failed the heading (text 54, or the removal's
// heading when `removing`), a line break and the message; the message alone
// for NothingFound.
std::string install_error_text(const InstallError& error, const SetupTexts& texts, bool removing = false);
// "{path}: {system error text}".
std::string path_error_text(const fs::path& path, int code);
// A failure of the registry, in the user's words: its file and the system
// error text, or, for a file that does not read, the text that says so.
std::string settings_error_text(int code, const SetupTexts& texts);
// A failure to write the installer's record: its file and the system error text.
std::string record_error_text(int code);
// The error of a failed change to `path`: text 80 with the path for a
// permission error (EACCES, EPERM), Running for a file in use (ETXTBSY,
// EBUSY), else Failed with path_error_text.
InstallError file_error(const fs::path& path, int code, const SetupTexts& texts);
// Why a run may not take the installer's lock (win::RunLock::refused).
std::string lock_refusal_text(int code, const SetupTexts& texts);

// ---------------------------------------------------------------- libraries

// The Debian package that provides a library the programs need (a built-in
// table of the ones they link); nothing for another library.
std::optional<std::string> debian_package_of(std::string_view library);
// The libraries that the console program `vltx` needs (and the window
// program too) and `search` does not find, with their packages: without them
// nothing of Veltrix runs, so the install stops with this text. Nothing when
// all are there.
std::optional<std::string> missing_libraries_text(const SetupTexts& texts, const win::LibrarySearch& search);
// Those that only the window program `Veltrix` needs, in the same words: the
// install goes on (the console program works) and its finish line and last
// page say this.
std::optional<std::string> window_libraries_note(const SetupTexts& texts, const win::LibrarySearch& search);
// Those that the wizard's module needs, with their packages and the silent
// form to use instead: told when the wizard cannot be shown.
std::optional<std::string> wizard_libraries_text(const SetupTexts& texts, const win::LibrarySearch& search);

// ---------------------------------------------------------------- shell integration

using win::ShortcutPlace;

// A path as one word of a registered command: in double quotes, with `"`
// and `\` behind a backslash, so any folder name reads back whole.
std::string command_word(const fs::path& path);

// Brings the file type and the context-menu commands to the state `assoc`
// and `menu` ask for, for the program at `program`.
// Failure: the registry's errno (settings_error_text words it).
Result<void, int> register_shell_integration(bool assoc, bool menu, const SetupTexts& texts, const fs::path& program);
// Removes this program's `.vltx` registration; another program's stays.
void unregister_file_association();
void remove_context_menu();
// What register_shell_integration registers, as the desktop reads it back.
win::Registration registration_of(bool assoc, bool menu, const SetupTexts& texts, const fs::path& program);
// The program's shortcut in a place: a desktop entry that starts `target`
// in `working_folder`; nothing when the place has no folder.
std::optional<win::DesktopItem> shortcut_item(ShortcutPlace place, const fs::path& target,
                                              const fs::path& working_folder, std::string_view description);

// ---------------------------------------------------------------- user PATH

// Adds `folder` to the user's `Path` value (add) or takes it out (remove).
win::Status update_user_path(const fs::path& folder, bool add, const SetupTexts& texts);
// On removal: true when `entry` stays (it names another folder, or is blank).
bool keep_path_entry(std::string_view entry, std::string_view folder_key);
// The links in ~/.local/bin that put the programs of `programs` (names in
// `folder`) on the user's PATH; none for a folder that is ~/.local/bin itself.
std::vector<win::DesktopItem> user_link_items(const fs::path& folder, const std::vector<std::string>& programs);

}  // namespace setup::install

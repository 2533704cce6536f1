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

#include "install/texts.hpp"
#include "win/win.hpp"

namespace setup {

namespace fs = std::filesystem;
using vltx::Err;
using vltx::Result;

inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix";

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
  };
  Kind kind = Kind::Failed;
  std::string message;  // Failed only

  static InstallError running() { return {Kind::Running, {}}; }
  static InstallError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

// Called with a fraction (0 to 1) and a step text that is an entry of the
// chosen SetupTexts.
using ProgressCallback = std::function<void(float fraction, std::string_view step)>;

// Installs or updates; see the header comment.
Result<void, InstallError> install(const SetupOptions& options, const SetupTexts& texts,
                                   const ProgressCallback& progress);
// Removes the installation in `folder`; gives true when the running
// installer is that installation's copy and must be deleted after it ends.
Result<bool, InstallError> uninstall(const fs::path& folder, const SetupTexts& texts,
                                     const ProgressCallback& progress);
// Starts the deletion of the running installer's file and of `folder` (when
// empty) after this process has ended. Never fails visibly.
void schedule_self_delete(const fs::path& folder);

// The remembered options of an earlier installation, else the defaults.
SetupOptions load_saved_options();
// The folder recorded in the uninstall entry.
std::optional<fs::path> read_install_location();
// The folder proposed for installing.
fs::path default_install_folder();
// Bytes an installation takes: the payload and the installer's own file.
std::uint64_t estimated_install_size();
// True when a process runs the GUI or console program from `folder`.
bool running_program_in(const fs::path& folder);
// Writes `bytes` beside `target` under the name + ".setup-tmp" and renames
// it over the target.
Result<void, InstallError> write_file_replacing(const fs::path& target, std::string_view bytes, unsigned mode);

// Text 53 for Running; text 54, a line break and the message for Failed.
std::string install_error_text(const InstallError& error, const SetupTexts& texts);
// "{path}: {system error text}".
std::string path_error_text(const fs::path& path, int code);

// ---------------------------------------------------------------- shell integration

using win::ShortcutPlace;

// Brings the file type and the context-menu commands to the state `assoc`
// and `menu` ask for, for the program at `program`.
win::Status register_shell_integration(bool assoc, bool menu, const SetupTexts& texts, const fs::path& program);
// Removes this program's `.vltx` registration; another program's stays.
void unregister_file_association();
void remove_context_menu();
// Creates (on) or deletes (off) the program's shortcut in a place.
win::Status set_shortcut(ShortcutPlace place, bool on, const fs::path& target, const fs::path& working_folder,
                         std::string_view description);

// ---------------------------------------------------------------- user PATH

// Adds `folder` to the user's `Path` value (add) or takes it out (remove).
win::Status update_user_path(const fs::path& folder, bool add);
// On removal: true when `entry` stays (it names another folder, or is blank).
bool keep_path_entry(std::string_view entry, std::string_view folder_key);
// `text` without leading and trailing white space (any Unicode white space).
std::string_view trim_white_space(std::string_view text);

}  // namespace setup

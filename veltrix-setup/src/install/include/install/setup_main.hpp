// Start-up of `Veltrix-Setup`: the command line, the language, the
// installation to remove, and the silent road. The wizard road hands over to
// `run_wizard`, which opens the wizard's module (the window and its
// libraries) only then.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/engine.hpp"
#include "install/texts.hpp"

namespace setup::install {

struct SetupArgs {
  std::optional<fs::path> dir;
  bool silent = false;
  bool uninstall = false;
  bool no_assoc = false;
  bool no_menu = false;
  bool no_start = false;
  bool desktop = false;
  bool path = false;
  bool help = false;
  // The first argument that is no switch of ours, as typed.
  std::optional<std::string> unknown;
  // A --dir (or /dir) with nothing after it, as typed.
  std::optional<std::string> missing_value;
};

// What the wizard leaves for after its window has closed.
struct ExitAction {
  bool window_opened = false;  // false: no display, or the toolkit could not start
  // Told instead of the display's text when the window's module could not be
  // opened: the libraries it lacks and their packages, or the loader's words.
  std::optional<std::string> cannot_start;
  std::optional<fs::path> launch;
};

// The arguments after the program name.
SetupArgs parse_setup_args(const std::vector<std::string>& args);
// English or Russian, from VELTRIX_SETUP_LANG or the user's languages.
const SetupTexts& choose_setup_language();
// The installation to remove: --dir, the one the record names, the uninstall
// entry's folder, or the folder of the running installer when it holds this
// installer's programs.
std::optional<fs::path> find_existing_install(const SetupArgs& args);
// Prints "Veltrix-Setup: {message}" for an engine error of an install (or,
// `removing`, an uninstall); gives the status.
int report_silent_error(const InstallError& error, const SetupTexts& texts, bool removing);
// The silent road: one line on standard error, status 0, 1 or 2.
// What an uninstall's finish line says of what it did.
std::string removal_line(const fs::path& folder, const RunReport& report, const SetupTexts& texts);
int run_silent(const SetupArgs& args, const SetupTexts& texts);

// True when a display is named (DISPLAY or WAYLAND_DISPLAY set and not empty).
bool display_available();

// The wizard: opens the module embedded in the program, which holds the
// window and needs the window's libraries, and runs it; blocks until its
// window has closed. An ExitAction with `window_opened` false when no window
// could be opened (with `cannot_start` when the module could not be opened;
// nothing of either when the program was built without the wizard).
ExitAction run_wizard(const SetupArgs& args, const std::optional<fs::path>& existing, const SetupTexts& texts);

// The module's entry, exported under the name kWizardEntry.
using WizardEntry = void (*)(const SetupArgs&, const std::optional<fs::path>&, const SetupTexts&, ExitAction&);
inline constexpr char kWizardEntry[] = "veltrix_setup_wizard";

// The program's entry; gives the process's exit status.
int setup_main(int argc, char** argv);

}  // namespace setup::install

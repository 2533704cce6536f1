// Start-up of `Veltrix-Setup`: the command line, the language, the
// installation to remove, and the silent road. The wizard road hands over to
// `run_wizard`, which the wizard room provides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/engine.hpp"
#include "install/texts.hpp"

namespace setup {

struct SetupArgs {
  std::optional<fs::path> dir;
  bool silent = false;
  bool uninstall = false;
  bool no_assoc = false;
  bool no_menu = false;
  bool no_start = false;
  bool desktop = false;
  bool path = false;
};

// What the wizard leaves for after its window has closed.
struct ExitAction {
  std::optional<fs::path> self_delete_folder;
  std::optional<fs::path> launch;
};

// The arguments after the program name.
SetupArgs parse_setup_args(const std::vector<std::string>& args);
// English or Russian, from VELTRIX_SETUP_LANG or the user's languages.
const SetupTexts& choose_setup_language();
// The installation to remove: --dir, the uninstall entry's folder, or the
// folder of the running installer when it is an installation.
std::optional<fs::path> find_existing_install(const SetupArgs& args);
// Prints "Veltrix-Setup: {message}" for an engine error; gives the status.
int report_silent_error(const InstallError& error, const SetupTexts& texts);
// The silent road: one line on standard error, status 0, 1 or 2.
int run_silent(const SetupArgs& args, const SetupTexts& texts);

// The wizard (another room): blocks until its window has closed. An empty
// ExitAction when no window could be opened.
ExitAction run_wizard(const SetupArgs& args, const std::optional<fs::path>& existing, const SetupTexts& texts);

// The program's entry; gives the process's exit status.
int setup_main(int argc, char** argv);

}  // namespace setup

// Start-up of the GUI: the application state made from the settings, the
// language files, the environment and the command line, and the start folder
// or archive shown.
//
// Contract:
// - Nothing here fails: every problem falls back to a default or becomes
//   the notice shown in the first frame.
// - UI thread, once, before the first frame. The environment is read once
//   (StartupInputs::from_process); tests build the inputs by hand.
// - The window side installs the fonts for active_language() and applies
//   the theme of `AppState::dark`; nothing here draws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "app/state.hpp"

namespace veltrix::app {

// What start-up reads from the process. Variables hold their raw bytes;
// absent means unset.
struct StartupInputs {
  std::optional<std::string> lang;        // VELTRIX_LANG
  std::optional<std::string> theme;       // VELTRIX_THEME
  std::optional<std::string> open;        // VELTRIX_OPEN
  std::optional<std::string> screenshot;  // VELTRIX_SCREENSHOT
  std::vector<std::string> args;          // after the program name
  std::optional<fs::path> current_dir;    // none when it cannot be read

  static StartupInputs from_process(int argc, const char* const* argv);
};

// The command line: "--extract-here TARGET" or "--add PATH...", compared
// byte for byte; anything else names at most a start path.
struct CommandLine {
  std::optional<fs::path> extract_target;
  std::vector<fs::path> add_paths;
};
CommandLine parse_command_line(const std::vector<std::string>& args);

// The folder or file to show first.
fs::path start_path(const CommandLine& command, const StartupInputs& inputs);

// The language: VELTRIX_LANG when a table has it, else the saved one when a
// table has it, else the walk over the preferred UI languages.
std::string choose_language(const StartupInputs& inputs, const Settings& settings);
// The theme: VELTRIX_THEME ("dark" exactly) when set and valid text, else
// the saved boolean, else light.
bool choose_dark(const StartupInputs& inputs, const Settings& settings);


// Steps of start-up that come before the window: the settings read, the
// language tables loaded and the language made current. Returns the lines
// of the language files that could not be read.
struct EarlyStart {
  Settings settings;
  std::vector<std::string> unreadable_languages;
};
EarlyStart start_languages(const StartupInputs& inputs);

// The rest: theme flag, favourites, screenshot path, the start path shown
// (through services.open_folder and open_archive_file), the creation dialog
// for "--add" and the notice of unreadable language files.
// `app.services` must be filled before.
void start_app(AppState& app, const StartupInputs& inputs, const EarlyStart& early);

}  // namespace veltrix::app

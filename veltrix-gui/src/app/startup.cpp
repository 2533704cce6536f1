// Start-up of the GUI.
#include "app/startup.hpp"

#include <cstdlib>

#include "app/actions.hpp"
#include "files/favorites.hpp"
#include "base/utf8.hpp"
#include "lang/language.hpp"
#include "app/operations.hpp"

namespace veltrix::app {

using lang::failure_words;
using lang::has_language;
using lang::load_language_tables;
using lang::preferred_ui_language;
using lang::set_language;
using lang::tr;
using lang::tr_fmt;

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A variable's value as text: absent when unset or not valid UTF-8.
const std::string* as_text(const std::optional<std::string>& value) {
  return value && vltx::base::is_valid_utf8(*value) ? &*value : nullptr;
}

// Shows a folder through the file manager; until that is wired in, the
// place alone changes.
void show_folder(AppState& app, const fs::path& path) {
  if (app.services.open_folder) {
    app.services.open_folder(app, path);
    return;
  }
  app.pending_action = PendingAction::None;
  app.location = FolderLocation{path};
  app.listing.clear();
  app.selection.clear();
  app.selection_anchor.reset();
  app.address_text = vltx::base::visible_text(path.native());
}

}  // namespace

StartupInputs StartupInputs::from_process(int argc, const char* const* argv) {
  StartupInputs in;
  in.lang = variable("VELTRIX_LANG");
  in.theme = variable("VELTRIX_THEME");
  in.open = variable("VELTRIX_OPEN");
  in.screenshot = variable("VELTRIX_SCREENSHOT");
  for (int i = 1; i < argc; ++i) in.args.emplace_back(argv[i]);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) in.current_dir = std::move(cwd);
  return in;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine command;
  if (args.empty()) return command;
  if (args[0] == "--extract-here") {
    if (args.size() > 1) command.extract_target = fs::path(args[1]);
  } else if (args[0] == "--add") {
    for (auto it = args.begin() + 1; it != args.end(); ++it) command.add_paths.push_back(without_trailing_slashes(*it));
  }
  return command;
}

fs::path start_path(const CommandLine& command, const StartupInputs& inputs) {
  if (!command.add_paths.empty() && command.add_paths.front().has_parent_path()) {
    return command.add_paths.front().parent_path();
  }
  if (command.extract_target) return *command.extract_target;
  // An argument that is not UTF-8 does not begin with "--" and is taken as it is.
  if (!inputs.args.empty()) {
    const std::string& first = inputs.args.front();
    if (!vltx::base::is_valid_utf8(first) || first.rfind("--", 0) != 0) return fs::path(first);
  }
  if (inputs.open) return fs::path(*inputs.open);
  if (inputs.current_dir) return *inputs.current_dir;
  return fs::path("/");
}

std::string choose_language(const StartupInputs& inputs, const Settings& settings) {
  // Each in turn, when a language file has it: the variable, then the
  // choice kept under Settings.
  if (const std::string* lang = as_text(inputs.lang); lang != nullptr && has_language(*lang)) return *lang;
  if (const std::optional<std::string> saved = saved_language(settings); saved && has_language(*saved)) return *saved;
  return preferred_ui_language();
}

bool choose_dark(const StartupInputs& inputs, const Settings& settings) {
  if (const std::string* theme = as_text(inputs.theme)) return *theme == "dark";
  return saved_dark(settings).value_or(false);
}

EarlyStart start_languages(const StartupInputs& inputs) {
  EarlyStart early;
  early.settings = load_settings();
  early.unreadable_languages = load_language_tables();
  (void)set_language(choose_language(inputs, early.settings));
  // The reasons are worded as the files are read, before the language is
  // chosen: read once more in the user's language (only when there are any).
  if (!early.unreadable_languages.empty()) early.unreadable_languages = load_language_tables();
  return early;
}

void start_app(AppState& app, const StartupInputs& inputs, const EarlyStart& early) {
  app.dark = choose_dark(inputs, early.settings);
  // Without a folder of our own there is no list to read.
  if (vltx::base::Result<fs::path> own = desktop::app_data_dir(); own.ok()) {
    files::FavoritesFile favorites = files::load_favorites(own->native());
    for (std::string& folder : favorites.list) app.favorites.emplace_back(std::move(folder));
    if (favorites.unread) app.favorites_unread = failure_words(*favorites.unread);
  }
  if (inputs.screenshot) app.screenshot_path = fs::path(*inputs.screenshot);
  app.location = ThisComputer{};

  // Relative paths name places in the folder the program was started in:
  // made absolute first, so the folder shown, "Up" and the archive's name
  // proposed all see where they are.
  CommandLine command = parse_command_line(inputs.args);
  for (fs::path& p : command.add_paths) p = absolute_path(p, inputs.current_dir);
  if (command.extract_target) command.extract_target = absolute_path(*command.extract_target, inputs.current_dir);
  const fs::path start = absolute_path(start_path(command, inputs), inputs.current_dir);
  std::error_code ec;
  const fs::file_status status = fs::status(start, ec);
  if (!ec && fs::exists(status) && !fs::is_directory(status)) {
    if (start.has_parent_path()) show_folder(app, start.parent_path());
    if (command.extract_target) app.pending_action = PendingAction::Extract;
    open_archive_file(app, start);
  } else {
    show_folder(app, start);
  }

  if (!command.add_paths.empty()) app.create_dialog = new_create_dialog(command.add_paths, app.services.utc_now());

  if (!early.unreadable_languages.empty()) {
    std::string files;
    for (const std::string& line : early.unreadable_languages) files += (files.empty() ? "" : "\n") + line;
    app.notice = NoticeDialog{tr("Языки интерфейса"),
                              tr_fmt("Эти файлы перевода не прочитаны и пропущены:\n{files}", {{"files", files}})};
  }

  if (!app.notice) app.notice = relay_setting_notice(app);
}

}  // namespace veltrix::app

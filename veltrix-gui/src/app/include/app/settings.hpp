// settings.json in the GUI's own folder: the UI language and the dark theme.
//
// Reading never fails the start (a missing, unreadable, malformed or
// non-object file, or one nested deeper than files::kJsonNestingLimit,
// reads as empty settings). Writing replaces the file whole
// through a temporary file (files::save_own_file); a failure is told on the
// status line and changes nothing else: the settings are a convenience. A
// save re-reads the file and changes only "language" and "dark", so every
// other member survives unchanged; a file that is there but cannot be read
// as settings (unreadable, not a JSON object, not UTF-8) is never written
// over: the save is refused and says why. The file is pretty JSON (two
// blanks per level, members in byte order of their names, no line break
// after the closing brace).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace veltrix::app {

// The members of settings.json, ordered by the byte order of their names.
using Settings = nlohmann::json::object_t;

vltx::base::Result<std::filesystem::path> settings_path();  // app_data_dir()/settings.json

// settings.json as read: its members, and why a file that is there could
// not be read as settings (the members are then empty).
struct SettingsRead {
  Settings settings;
  std::optional<vltx::base::Failure> unread;
};
SettingsRead read_settings();
// read_settings().settings.
Settings load_settings();
// The saved language code, when the file holds a string there.
std::optional<std::string> saved_language(const Settings& settings);
// The saved theme, when the file holds a boolean there.
std::optional<bool> saved_dark(const Settings& settings);

// Writes the current UI language (active_language()) and `dark`; refuses,
// leaving the file as it is, when read_settings() could not read it. The
// file is read, changed and written back only while it still is the file
// read: a change another program made in between is read again and kept. The
// failure's text is the whole sentence for the status line, in the
// window's language.
vltx::base::Status save_settings(bool dark);
struct AppState;
// The same for the window's theme; a failure goes to the status line.
void save_settings(AppState& app);

// The words for a file of the window's own (settings.json, favorites.txt)
// that is there but could not be read whole, which a save therefore leaves
// as it is; `error` says why it was not read.
std::string kept_unread_words(const std::filesystem::path& path, const std::string& error);

// The bytes save_settings writes for `settings`.
std::string serialize_settings(const Settings& settings);

}  // namespace veltrix::app

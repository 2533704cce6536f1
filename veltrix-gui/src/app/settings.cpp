#include "app/settings.hpp"


#include "files/own_file.hpp"
#include "lang/language.hpp"
#include "desktop/desktop.hpp"
#include "platform/whole_file.hpp"
#include "app/state.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::failure_words;
using lang::tr_fmt;

namespace {
// Two keys and whatever other programs added: far below this.
constexpr std::size_t kSettingsLimit = 1 << 20;
}  // namespace

std::filesystem::path settings_path() { return desktop::app_data_dir() / "settings.json"; }

Settings load_settings() {
  // Never blocks: a FIFO or device in the file's place is refused, not waited on.
  auto read = vltx::platform::read_whole_file(settings_path(), kSettingsLimit);
  if (!read.ok()) return {};
  const std::string& bytes = read.value();
  // A byte-order mark is not JSON: such a file is malformed like any other.
  if (bytes.starts_with("\xEF\xBB\xBF")) return {};
  nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};  // a parse error is `discarded`, not an object
  return doc.get<Settings>();
}

std::optional<std::string> saved_language(const Settings& settings) {
  auto it = settings.find("language");
  if (it == settings.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

std::optional<bool> saved_dark(const Settings& settings) {
  auto it = settings.find("dark");
  if (it == settings.end() || !it->second.is_boolean()) return std::nullopt;
  return it->second.get<bool>();
}

std::string serialize_settings(const Settings& settings) {
  // Text that is not valid UTF-8 (only possible in members we keep
  // unchanged, which parsed) is written with U+FFFD rather than throwing.
  return nlohmann::json(settings).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

vltx::base::Status save_settings(bool dark) {
  Settings settings = load_settings();
  settings["language"] = active_language();
  settings["dark"] = dark;
  return files::save_own_file(desktop::app_data_dir().native(), "settings.json", serialize_settings(settings));
}

void save_settings(AppState& app) {
  if (vltx::base::Status st = save_settings(app.dark); !st.ok()) {
    set_status(app, tr_fmt("Не удалось сохранить настройки: {error}", {{"error", failure_words(st.error())}}));
  }
}

}  // namespace veltrix::app

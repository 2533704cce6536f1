#include "app/settings.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "files/own_file.hpp"
#include "lang/language.hpp"
#include "platform/platform.hpp"
#include "app/state.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::failure_words;
using lang::tr_fmt;

std::filesystem::path settings_path() { return platform::app_data_dir() / "settings.json"; }

Settings load_settings() {
  std::ifstream in(settings_path(), std::ios::binary);
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return {};
  const std::string bytes = buffer.str();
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

vltx::Status save_settings(bool dark) {
  Settings settings = load_settings();
  settings["language"] = active_language();
  settings["dark"] = dark;
  return files::save_own_file(platform::app_data_dir().native(), "settings.json", serialize_settings(settings));
}

void save_settings(AppState& app) {
  if (vltx::Status st = save_settings(app.dark); !st.ok()) {
    set_status(app, tr_fmt("Не удалось сохранить настройки: {error}", {{"error", failure_words(st.error())}}));
  }
}

}  // namespace veltrix::app

#include "app/settings.hpp"

#include <cerrno>

#include "base/utf8.hpp"

#include "files/own_file.hpp"
#include "lang/language.hpp"
#include "desktop/desktop.hpp"
#include "platform/whole_file.hpp"
#include "app/state.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::failure_words;
using lang::tr;
using lang::tr_fmt;

namespace {
// Two keys and whatever other programs added: far below this.
constexpr std::size_t kSettingsLimit = 1 << 20;
}  // namespace

std::filesystem::path settings_path() { return desktop::app_data_dir() / "settings.json"; }

SettingsRead read_settings() {
  // Never blocks: a FIFO or device in the file's place is refused, not waited on.
  auto read = vltx::platform::read_whole_file(settings_path(), kSettingsLimit);
  if (!read.ok()) {
    // Nothing there (or no folder to hold it): nothing that a save could lose.
    if (read.error().system_error() == ENOENT || read.error().system_error() == ENOTDIR) return {};
    return SettingsRead{{}, std::move(read).error()};
  }
  const std::string& bytes = read.value();
  // An empty file holds nothing that a save could lose.
  if (vltx::base::trim_unicode_white_space(bytes).empty()) return {};
  // Nesting deeper than settings ever need is refused before the reader
  // (whose reading and writing of it would go as deep) sees it.
  if (!files::json_nesting_within(bytes)) return SettingsRead{{}, vltx::base::Failure(tr("слишком глубокая вложенность JSON"))};
  // A byte-order mark is not JSON: such a file is malformed like any other.
  // So is text that is not UTF-8, which the JSON reader refuses.
  nlohmann::json doc;
  if (!bytes.starts_with("\xEF\xBB\xBF")) doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  // A parse error is `discarded`, not an object.
  if (!doc.is_object()) return SettingsRead{{}, vltx::base::Failure(tr("это не объект JSON"))};
  return SettingsRead{doc.get<Settings>(), std::nullopt};
}

Settings load_settings() { return read_settings().settings; }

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

std::string kept_unread_words(const std::filesystem::path& path, const std::string& error) {
  return tr_fmt("Файл {path} не прочитан ({error}), поэтому он оставлен как есть: изменение не сохранено.",
                {{"path", vltx::base::visible_text(path.native())}, {"error", error}});
}

vltx::base::Status save_settings(bool dark) {
  SettingsRead file = read_settings();
  if (file.unread) return vltx::base::Failure(kept_unread_words(settings_path(), failure_words(*file.unread)));
  file.settings["language"] = active_language();
  file.settings["dark"] = dark;
  // What a run that died while saving left beside the file is an object, as
  // every settings file written here is.
  const auto ours = [](vltx::platform::File& f) { return vltx::platform::holds_beginning_of(f, "{", true); };
  vltx::base::Status written = files::save_own_file(desktop::app_data_dir().native(), "settings.json",
                                                     serialize_settings(file.settings), ours);
  if (!written.ok()) {
    return vltx::base::Failure(
        tr_fmt("Не удалось сохранить настройки: {error}", {{"error", failure_words(written.error())}}));
  }
  return {};
}

void save_settings(AppState& app) {
  if (vltx::base::Status st = save_settings(app.dark); !st.ok()) set_status(app, st.error().text());
}

}  // namespace veltrix::app

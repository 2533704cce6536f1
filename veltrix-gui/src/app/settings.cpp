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
// Reads and writes one after another while other programs change the file
// in between, before a save gives up.
constexpr int kSaveAttempts = 8;

// settings.json in `dir` as it stands: its members and why it could not be
// read as settings, and the file as read.
struct SettingsFile {
  SettingsRead read;
  files::OwnFileRead file;
};

SettingsFile read_settings_in(const std::filesystem::path& dir) {
  SettingsFile out;
  // Never blocks: a FIFO or device in the file's place is refused, not waited on.
  auto read = files::read_own_file(dir.native(), "settings.json", kSettingsLimit);
  if (!read.ok()) {
    out.read.unread = std::move(read).error();
    return out;
  }
  out.file = std::move(read).value();
  const std::string& bytes = out.file.text;
  // An empty file (or none) holds nothing that a save could lose.
  if (vltx::base::trim_unicode_white_space(bytes).empty()) return out;
  // Nesting deeper than settings ever need is refused before the reader
  // (whose reading and writing of it would go as deep) sees it.
  if (!files::json_nesting_within(bytes)) {
    out.read.unread = vltx::base::Failure(tr("слишком глубокая вложенность JSON"));
    return out;
  }
  // A byte-order mark is not JSON: such a file is malformed like any other.
  // So is text that is not UTF-8, which the JSON reader refuses.
  nlohmann::json doc;
  if (!bytes.starts_with("\xEF\xBB\xBF")) doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  // A parse error is `discarded`, not an object.
  if (!doc.is_object()) {
    out.read.unread = vltx::base::Failure(tr("это не объект JSON"));
    return out;
  }
  out.read.settings = doc.get<Settings>();
  return out;
}

}  // namespace

vltx::base::Result<std::filesystem::path> settings_path() {
  VLTX_TRY_ASSIGN(const std::filesystem::path dir, desktop::app_data_dir());
  return dir / "settings.json";
}

SettingsRead read_settings() {
  // Without a folder of our own there is nothing to read.
  vltx::base::Result<std::filesystem::path> dir = desktop::app_data_dir();
  if (!dir.ok()) return {};
  return read_settings_in(*dir).read;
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
  const auto failed = [](const vltx::base::Failure& why) {
    return vltx::base::Failure(tr_fmt("Не удалось сохранить настройки: {error}", {{"error", failure_words(why)}}));
  };
  vltx::base::Result<std::filesystem::path> dir = desktop::app_data_dir();
  if (!dir.ok()) return failed(dir.error());
  // What a run that died while saving left beside the file is an object, as
  // every settings file written here is.
  const auto ours = [](vltx::platform::File& f) { return vltx::platform::holds_beginning_of(f, "{", true); };
  // Read, changed and written back only over the file as read: a change
  // another program made in between is read again, never written over.
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    SettingsFile file = read_settings_in(*dir);
    if (file.read.unread) {
      return vltx::base::Failure(kept_unread_words(*dir / "settings.json", failure_words(*file.read.unread)));
    }
    file.read.settings["language"] = active_language();
    file.read.settings["dark"] = dark;
    vltx::base::Result<bool> written =
        files::save_own_file_over(dir->native(), "settings.json", serialize_settings(file.read.settings), ours, file.file);
    if (!written.ok()) return failed(written.error());
    if (*written) return {};
  }
  return failed(vltx::base::Failure::from_errno(EAGAIN));
}

void save_settings(AppState& app) {
  if (vltx::base::Status st = save_settings(app.dark); !st.ok()) set_status(app, st.error().text());
}

}  // namespace veltrix::app

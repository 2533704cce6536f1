// The language menu's commands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "lang/language.hpp"
#include "app/operations.hpp"
#include "app/settings.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::language_list;
using lang::load_language_tables;
using lang::set_language;
using lang::system_error_words;
using lang::tr;
using lang::tr_fmt;
using lang::user_lang_dir;
using lang::write_translation_template;

namespace {

// Writes `text` to `path` (created or truncated); the system's reason on failure.
std::optional<std::string> write_text_file(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return system_error_words(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int err = errno;
  if (std::fclose(f) != 0 || !written) return system_error_words(written ? errno : err);
  return std::nullopt;
}

fs::path made_user_lang_dir() {
  const fs::path dir = user_lang_dir();
  std::error_code ec;
  if (!fs::exists(dir.parent_path(), ec)) {  // the program's private folder
    fs::create_directories(dir.parent_path(), ec);
    fs::permissions(dir.parent_path(), fs::perms::owner_all, ec);
  }
  fs::create_directories(dir, ec);  // a failure shows when the folder is used
  return dir;
}

}  // namespace

void switch_language(AppState& app, const std::string& code) {
  if (app.services.switch_language) {
    app.services.switch_language(app, code);
    return;
  }
  (void)set_language(code);
  save_settings(app);
}

void open_language_folder(AppState& app) {
  const fs::path dir = made_user_lang_dir();
  open_with_desktop(app, dir, tr("Ошибка"));
}

void save_translation_template(AppState& app) {
  const fs::path dir = made_user_lang_dir();
  platform::DialogPick pick = app.services.save_file_dialog(tr("Создать шаблон перевода…"), dir, "xx.json",
                                                            platform::FileFilter{"JSON", "json"});
  if (cancelled_pick(app, pick)) return;
  const fs::path path = pick.paths.front();
  if (auto error = write_text_file(path, write_translation_template("en"))) {
    app.notice = NoticeDialog{tr("Ошибка"), display_line(path) + ":\n" + *error};
    return;
  }
  set_status(app, tr_fmt("Шаблон перевода сохранён: {path}", {{"path", display_line(path)}}));
}

void reload_languages(AppState& app) {
  const std::vector<std::string> failures = load_language_tables();
  switch_language(app, active_language());
  if (!failures.empty()) {
    std::string files;
    for (const std::string& line : failures) files += (files.empty() ? "" : "\n") + line;
    app.notice = NoticeDialog{tr("Языки интерфейса"),
                              tr_fmt("Эти файлы перевода не прочитаны и пропущены:\n{files}", {{"files", files}})};
    return;
  }
  set_status(app, tr_fmt("Языки перезагружены: {n}", {{"n", std::to_string(language_list().size())}}));
}

}  // namespace veltrix::app

// The language menu's commands.
#include "base/utf8.hpp"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "desktop/desktop.hpp"
#include "files/own_file.hpp"
#include "platform/whole_file.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::language_list;
using lang::load_language_tables;
using lang::failure_words;
using lang::tr;
using lang::tr_fmt;
using lang::user_lang_dir;
using lang::write_translation_template;

namespace {

// The user's language folder, made when missing; none (and the notice says
// why) when the window has no folder of its own.
std::optional<fs::path> made_user_lang_dir(AppState& app) {
  vltx::base::Result<fs::path> own = desktop::app_data_dir();
  if (!own.ok()) {
    app.notice = NoticeDialog{tr("Ошибка"), failure_words(own.error())};
    return std::nullopt;
  }
  const std::optional<fs::path> dir = user_lang_dir();
  if (!dir) return std::nullopt;
  (void)vltx::platform::make_private_folders(*dir);  // a failure shows when the folder is used
  return dir;
}

}  // namespace

void switch_language(AppState& app, const std::string& code) {
  if (app.services.switch_language) app.services.switch_language(app, code);
}

void carry_out(AppState& app, const LanguageChoice& choice) {
  if (choice.code) switch_language(app, *choice.code);
  if (choice.open_folder) open_language_folder(app);
  if (choice.save_template) save_translation_template(app);
  if (choice.reload) reload_languages(app);
}

void open_language_folder(AppState& app) {
  const std::optional<fs::path> dir = made_user_lang_dir(app);
  if (!dir) return;
  open_with_desktop(app, *dir, tr("Ошибка"));
}

void save_translation_template(AppState& app) {
  const std::optional<fs::path> dir = made_user_lang_dir(app);
  if (!dir) return;
  desktop::DialogPick pick = app.services.save_file_dialog(tr("Создать шаблон перевода…"), *dir, "xx.json",
                                                            desktop::FileFilter{"JSON", "json"});
  if (cancelled_pick(app, pick)) return;
  const fs::path path = pick.paths.front();
  // Written whole or not at all, and never into a FIFO or device of that name.
  // A template is a JSON object: what a run that died while saving one left
  // beside it starts so.
  vltx::platform::WholeFileOptions options;
  // A new file is for others to read too; a file the user picked to
  // replace keeps the permissions the user gave it.
  options.mode = 0644;
  options.leftover_content = [](vltx::platform::File& f) { return vltx::platform::holds_beginning_of(f, "{", true); };
  if (vltx::base::Status written = files::save_chosen_file(path.native(), write_translation_template("en"), options,
                                                           files::ReplacedMode::Kept);
      !written.ok()) {
    const std::string shown = vltx::base::visible_text(path.native());
    app.notice = NoticeDialog{tr("Ошибка"), shown + ":\n" + failure_words(written.error())};
    // Not an earlier save's words under the error.
    set_status(app, tr("Ошибка") + ": " + shown);
    return;
  }
  set_status(app, tr_fmt("Шаблон перевода сохранён: {path}", {{"path", vltx::base::visible_text(path.native())}}));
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

// What the action dispatcher carries out for the dialogs and windows.
#include "app/actions.hpp"

#include <ctime>

#include "base/utf8.hpp"
#include "files/search.hpp"
#include "files/text.hpp"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "app/secret_file.hpp"
#include "totp/totp.hpp"
#include "app/unlock_time.hpp"

namespace veltrix::app {

using lang::tr;
using lang::tr_fmt;

namespace {

// The row of `listing` whose target is `target`.
std::optional<std::size_t> row_of(const AppState& app, const EntryPath& target) {
  // A linear scan that returns the first row whose target equals `target`. It returns nullopt when
  // the listing does not show that entry.
  for (std::size_t i = 0; i < app.listing.size(); ++i) {
    if (app.listing[i].target == target) return i;
  }
  return std::nullopt;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------

std::optional<fs::path> create_target_path(const std::string& typed_name) {
  // Trailing slashes are dropped before the name is taken. An empty name, ".", or "..", all of
  // which name no file, give nullopt.
  fs::path path = without_trailing_slashes(typed_path(typed_name));
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // rfind takes the last dot, so for "a.b.c" the stem is "a.b". A dot at position 0 is a
  // hidden-file prefix and counts as no extension: ".keys" becomes ".keys.vltx".
  const std::size_t dot = name.rfind('.');
  // The name's own extension stays as typed, in any letter case.
  if (dot != std::string::npos && dot != 0 && is_archive_path(name)) return path;
  // If is_archive_path does not accept "notes.txt", its stem "notes" gives "notes.vltx". The name
  // "backup" has no dot and becomes "backup.vltx", in the same folder as typed.
  const std::string stem = dot != std::string::npos && dot != 0 ? name.substr(0, dot) : name;
  return path.parent_path() / (stem + ".vltx");
}

namespace {

// A relative path typed into the creation dialog, taken from the folder of
// the first packed path (with none, the folder on show).
fs::path from_dialogs_folder(const fs::path& typed, const CreateDialog& dialog, const Location& shown) {
  // An absolute path is used exactly as typed.
  if (typed.is_absolute()) return typed;
  std::error_code ec;
  // If the first packed file cannot be made absolute (ec is set), the shown folder is used
  // instead.
  if (!dialog.files.empty()) {
    const fs::path first = fs::absolute(dialog.files.front(), ec);
    if (!ec) return first.parent_path() / typed;
  }
  if (const auto* folder = std::get_if<FolderLocation>(&shown)) return folder->path / typed;
  // With an archive or This Computer on show, the path stays relative, and later filesystem calls
  // resolve it against the process's working directory.
  return typed;
}

}  // namespace

std::optional<fs::path> creation_target(const CreateDialog& dialog, const Location& shown) {
  // nullopt passes through unchanged, so confirm_create can report a missing name.
  std::optional<fs::path> named = create_target_path(dialog.archive_name.value());
  if (!named) return named;
  return from_dialogs_folder(*named, dialog, shown);
}

bool names_a_folder(const CreateDialog& dialog, const Location& shown) {
  const std::string value = dialog.archive_name.value();
  const std::string_view typed = vltx::base::trim_unicode_white_space(value);
  // Only "~" or text that ends in '/' (after trimming Unicode white space) can name a folder.
  // "photos" without a slash returns false even when that folder exists, and then the something_at
  // check catches it.
  if (typed != "~" && !typed.ends_with('/')) return false;
  std::error_code ec;
  return fs::is_directory(from_dialogs_folder(without_trailing_slashes(typed_path(typed)), dialog, shown), ec);
}

namespace {

bool something_at(const fs::path& path) {
  std::error_code ec;
  // The entry itself is queried (a symlink, not its target), so a dangling link still counts as
  // something there. A query that fails with an error counts as nothing there.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The job's own copies of the dialog's password and second-factor secret.
void add_secrets(vltx::archive::CreateOptions& options, const CreateDialog& dialog) {
  // An empty password adds none. The second-factor secret is added only when the box is ticked and
  // a secret has been made.
  if (!dialog.password.empty()) options.password = dialog.password.secret();
  if (dialog.use_totp && dialog.totp_secret) options.totp_secret = dialog.totp_secret->clone();
}

}  // namespace

// The choices are tested one at a time. Undecided and any other value leave the dialog as it is.
void create_dialog_choice(AppState& app, DialogChoice choice) {
  if (!app.create_dialog) return;
  if (choice == DialogChoice::Cancel) app.create_dialog.reset();
  if (choice == DialogChoice::Confirm) confirm_create(app);
  if (choice == DialogChoice::Browse) browse_archive_name(app);
}

void browse_archive_name(AppState& app) {
  if (!app.create_dialog || !app.services.save_file_dialog) return;
  CreateDialog& d = *app.create_dialog;
  // Only the file name part of the typed text is offered, turned to UTF-8 with lossy replacement.
  const std::string suggested = vltx::base::to_utf8_lossy(fs::path(d.archive_name.value()).filename().native());
  const desktop::DialogPick pick =
      app.services.save_file_dialog("", std::nullopt, suggested, desktop::FileFilter{tr("Архив Veltrix"), "vltx"});
  if (!pick.cancelled()) {
    fs::path chosen = pick.paths.front();
    // replace_extension forces ".vltx", so "backup.zip" becomes "backup.vltx" and "backup" gains
    // the extension. A path with no file name is left alone.
    if (!chosen.filename().empty()) chosen.replace_extension("vltx");
    d.archive_name = PathField::showing(std::move(chosen));
  } else if (std::string why = dialog_problem_text(pick); !why.empty()) {
    // The dialog covers the status line: the reason shows inside it.
    d.error = std::move(why);
  }
}

void confirm_create(AppState& app) {
  if (!app.create_dialog) return;
  CreateDialog& d = *app.create_dialog;
  // The old message is cleared first. The dialog that later goes into the TOTP set-up, and comes
  // back from it on Back, then carries no stale error.
  d.error.reset();
  // The checks run in a fixed order: name, matching passwords, folder, existing file, date,
  // running job. The first one that fails writes its message, and the dialog stays open.
  const std::optional<fs::path> named = creation_target(d, app.location);
  if (!named) {
    d.error = tr("Введите имя архива.");
    return;
  }
  const fs::path& target = *named;
  if (!d.password.same_text(d.password_repeat)) {
    d.error = tr("Пароли не совпадают.");
    return;
  }
  // "~" or "photos/" for a folder that is there: the user named the folder
  // itself, not an archive beside it.
  if (names_a_folder(d, app.location)) {
    d.error = tr("Это папка. Введите имя файла архива.");
    return;
  }
  // The check is made on the resolved target, so a relative name is tested in the folder the
  // archive would be written to.
  if (something_at(target)) {
    d.error = tr("Такой файл уже есть. Выберите другое имя.");
    return;
  }
  const std::optional<LocalTime> unlock_local = unlock_datetime(d);
  if (!unlock_local) {
    d.error = tr("Некорректная дата.");
    return;
  }
  // Checked before the dialog is taken down: a creation confirmed while
  // another job runs stays in its dialog instead of being lost.
  if (app.job) {
    d.error = tr("Подождите: выполняется другая операция");
    return;
  }
  // The secret is made only when none exists yet. Going Back from the set-up and confirming again
  // keeps the same secret the user may already have saved.
  if (d.use_totp && !d.totp_secret) d.totp_secret = vltx::totp::new_totp_secret();

  vltx::archive::CreateOptions options;
  options.comment = d.comment;
  options.unlock_at = unlock_local->instant;
  std::vector<fs::path> inputs = d.files;

  // The dialog is moved out before the job starts. app.creating receives it only when
  // create_archive_job reports a start.
  CreateDialog taken = std::move(*app.create_dialog);
  app.create_dialog.reset();
  // Without TOTP the secrets go straight into the options. With TOTP they are added only when the
  // set-up's Create is chosen, so going Back leaves no copies in the pending options.
  if (!taken.use_totp) {
    add_secrets(options, taken);
    if (create_archive_job(app, target, std::move(inputs), std::move(options))) app.creating = std::move(taken);
    return;
  }
  TotpSetupDialog setup;
  setup.archive = target;
  // The pending create keeps the dialog, the target, the inputs and the options, everything Create
  // later needs to start the job.
  setup.pending = PendingCreate{std::move(taken), target, std::move(inputs), std::move(options)};
  app.totp_setup = std::move(setup);
}

namespace {

void save_secret_choice(AppState& app) {
  // The caller must have checked that app.totp_setup is set; totp_setup_choice does this before
  // calling.
  TotpSetupDialog& d = *app.totp_setup;
  if (!app.services.save_file_dialog) return;
  // Named after its button, and beside the archive (by its whole path: zenity
  // takes a bare name from its own working folder).
  std::error_code ec;
  // If the archive path cannot be made absolute, no start folder is offered to the save dialog.
  const fs::path archive = fs::absolute(d.archive, ec);
  const desktop::DialogPick pick = app.services.save_file_dialog(
      tr("Сохранить в файл…"), ec ? std::nullopt : std::optional<fs::path>(archive.parent_path()),
      secret_file_name(d.archive), std::nullopt);
  if (!pick.cancelled()) {
    // The link carries the secret: wiped once written.
    TotpSetupView view = totp_setup_view(d, app.services.utc_now);
    save_secret_to(d, pick.paths.front(), view.link);
    wipe_text(view.link);
  } else if (std::string why = dialog_problem_text(pick); !why.empty()) {
    // A failed dialog leaves a note marked as failed. A plain cancel changes nothing.
    d.file_note = std::move(why);
    d.file_note_failed = true;
  }
}

}  // namespace

void totp_setup_choice(AppState& app, TotpSetupChoice choice) {
  // CopySecret and SaveSecret keep the set-up open. Past them, Create first checks its target
  // again, and then the set-up is taken down.
  if (!app.totp_setup || choice == TotpSetupChoice::Undecided) return;
  if (choice == TotpSetupChoice::CopySecret) {
    // The clipboard keeps its own copy: that is what the user asked for.
    std::string text = secret_clipboard_text(app.totp_setup->secret());
    // The text is wiped whether or not a copy service exists.
    if (app.services.copy_text) app.services.copy_text(text);
    wipe_text(text);
    return;
  }
  if (choice == TotpSetupChoice::SaveSecret) {
    save_secret_choice(app);
    return;
  }
  if (choice == TotpSetupChoice::Create) {
    // The target may have appeared, or a job started, while the code was
    // being typed: the set-up stays with the message.
    TotpSetupDialog& shown = *app.totp_setup;
    shown.error.reset();
    if (something_at(shown.archive)) {
      shown.error = tr("Такой файл уже есть. Выберите другое имя.");
      return;
    }
    if (app.job) {
      shown.error = tr("Подождите: выполняется другая операция");
      return;
    }
  }
  // Back restores the creation dialog together with its TOTP secret. Every other choice that
  // reaches here starts the job.
  TotpSetupDialog setup = std::move(*app.totp_setup);
  app.totp_setup.reset();
  if (choice == TotpSetupChoice::Back) {
    app.create_dialog = std::move(setup.pending.dialog);
    return;
  }
  // The secrets come from the pending dialog only now, right before the job takes the options.
  add_secrets(setup.pending.options, setup.pending.dialog);
  if (create_archive_job(app, setup.archive, std::move(setup.pending.inputs), std::move(setup.pending.options))) {
    app.creating = std::move(setup.pending.dialog);
  }
}

TotpSetupView totp_setup_view(const TotpSetupDialog& setup, const vltx::base::Clock& clock) {
  // The archive's file name, turned to UTF-8 with lossy replacement, labels the otpauth link.
  const std::string label = vltx::base::to_utf8_lossy(setup.archive.filename().native());
  return TotpSetupView{vltx::totp::otpauth_uri(setup.secret(), label), vltx::totp::totp_code(setup.secret(), setup.code, clock)};
}

// ---- Open dialog ---------------------------------------------------------------------------

void open_dialog_choice(AppState& app, DialogChoice choice) {
  ArchiveView* view = archive_view(app);
  // Without an archive on show, any choice only drops the dialog.
  if (view == nullptr) {
    app.open_dialog.reset();
    return;
  }
  if (!app.open_dialog || choice == DialogChoice::Undecided) return;
  if (choice == DialogChoice::Browse) {
    if (!app.services.open_file_dialog) return;
    const desktop::DialogPick pick =
        app.services.open_file_dialog(tr("Загрузить из файла…"), desktop::FileFilter{tr("Текст"), "txt"});
    if (!pick.cancelled()) {
      load_secret_file(*app.open_dialog, pick.paths.front());
    } else if (std::string why = dialog_problem_text(pick); !why.empty()) {
      app.open_dialog->error = std::move(why);
    }
    return;
  }
  if (choice == DialogChoice::Cancel) {
    // Cancel holds off the next automatic attempt for an hour and drops the action that was
    // waiting for the archive to open.
    view->retry_at = app.services.monotonic_now() + std::chrono::seconds(3600);
    app.open_dialog.reset();
    app.pending_action = PendingAction::None;
    return;
  }
  OpenDialog& d = *app.open_dialog;
  // The archive header decides which secrets are asked for.
  const bool need_password = view->header.password.has_value();
  const bool need_totp = view->header.totp;
  std::optional<vltx::base::SecretBytes> secret;
  if (need_totp) {
    // The TOTP secret is parsed before the password is checked, so its message wins when both are
    // wrong.
    auto read = vltx::totp::read_totp_secret(d.secret.view());
    if (!read.ok()) {
      d.error = tr("Секрет 2FA не распознан: нужны буквы A–Z и цифры 2–7.");
      return;
    }
    secret = std::move(read).value();
  }
  if (need_password && d.password.empty()) {
    d.error = tr("Введите пароль.");
    return;
  }
  // New credentials replace the old ones in the view. retry_at is cleared, so the job runs now and
  // not at a scheduled retry.
  auto credentials = std::make_shared<vltx::archive::Credentials>();
  if (need_password) credentials->password = d.password.secret();
  if (need_totp) credentials->totp_secret = std::move(secret);
  view->credentials = std::move(credentials);
  view->retry_at.reset();
  app.open_dialog.reset();
  open_archive_job(app, false);
}

// ---- Extraction ------------------------------------------------------------------------------

std::optional<fs::path> extract_destination(ExtractDialog& dialog, const fs::path& archive) {
  // An empty destination sets the message and returns nullopt; a non-empty one clears any earlier
  // message.
  const fs::path typed = typed_path(dialog.destination.value());
  if (typed.empty()) {
    dialog.error = tr("Укажите папку назначения.");
    return std::nullopt;
  }
  dialog.error.reset();
  if (typed.is_absolute()) return typed;
  std::error_code ec;
  // A relative destination is taken from the archive's folder: for /home/u/a.vltx, typing "out"
  // gives /home/u/out. If fs::absolute fails, the archive's own parent path is used as given.
  const fs::path folder = fs::absolute(archive, ec).parent_path();
  return (ec ? archive.parent_path() : folder) / typed;
}

void extract_dialog_choice(AppState& app, DialogChoice choice) {
  if (!app.extract_dialog || choice == DialogChoice::Undecided) return;
  if (choice == DialogChoice::Browse) {
    ExtractDialog& d = *app.extract_dialog;
    if (!app.services.pick_folder_dialog) return;
    const fs::path start = typed_path(d.destination.value());
    const desktop::DialogPick pick = app.services.pick_folder_dialog(
        tr("Папка назначения"), start.empty() ? std::nullopt : std::optional<fs::path>(start));
    if (!pick.cancelled()) d.destination = PathField::showing(pick.paths.front());
    // The problem text is checked separately from the pick, so a message is shown whether or not a
    // path came back.
    if (std::string why = dialog_problem_text(pick); !why.empty()) d.error = std::move(why);
    return;
  }
  // Past Browse, every choice closes the dialog first. Cancel, a closed archive, or no view end
  // here.
  ExtractDialog taken = std::move(*app.extract_dialog);
  app.extract_dialog.reset();
  const ArchiveView* view = archive_view(app);
  if (choice != DialogChoice::Confirm || view == nullptr || !view->opened()) return;
  const std::optional<fs::path> destination = extract_destination(taken, view->path);
  if (!destination) {
    // The dialog is put back so its message stays on show.
    app.extract_dialog = std::move(taken);  // the message stays in the dialog
    return;
  }
  if (app.job) {
    // The dialog is already closed at this point, so the status line shows the message instead.
    set_status(app, tr("Подождите: выполняется другая операция"));
    return;
  }
  extract_job(app, *destination, std::move(taken.entries));
}

// ---- File search -----------------------------------------------------------------------------

void run_search(AppState& app) {
  if (!app.search_window) return;
  SearchWindow& window = *app.search_window;
  // Results and notes are cleared first, so every early return leaves an empty list with no stale
  // note.
  window.results.clear();
  window.walk_stopped = window.results_capped = false;
  // An empty search needle, or the This Computer view, gives no results.
  if (files::search_needle(window.query).empty() || std::holds_alternative<ThisComputer>(app.location)) return;
  if (const ArchiveView* view = archive_view(app)) {
    if (!view->opened()) return;
    const auto& entries = *view->entries;
    // Matching uses each entry's path, but the result keeps stored_path, the form that
    // go_to_search_result splits into a folder.
    for (std::size_t i : files::search_entries(entries, window.query,
                                               [](const vltx::archive::ArchiveEntry& e) -> const std::string& { return e.path; })) {
      const std::string& stored = entries[i].stored_path;
      window.results.push_back(SearchResult{InArchiveTarget{stored}, vltx::base::visible_text(stored)});
    }
    return;
  }
  const auto& folder = std::get<FolderLocation>(app.location);
  // The mounts that have not been probed are passed to search_folder, and cut receives whether the
  // walk stopped early or the results were capped.
  const files::MountSet unprobed = app.services.unprobed_mounts();
  files::FolderSearchCut cut;
  for (const std::string& path : files::search_folder(folder.path.string(), window.query, {}, &unprobed, &cut)) {
    window.results.push_back(SearchResult{FileSystemTarget{path}, vltx::base::visible_text(path)});
  }
  window.walk_stopped = cut.walk_stopped;
  window.results_capped = cut.results_capped;
}

std::string search_note(const SearchWindow& window) {
  // The numbers come from default-constructed FolderSearchLimits. A stopped walk takes precedence
  // over a capped result list.
  const files::FolderSearchLimits limits;
  if (window.walk_stopped) {
    return tr_fmt("Поиск остановлен после {n} объектов: найдено не всё. Начните поиск в папке поглубже.",
                  {{"n", files::group_digits(limits.max_walked)}});
  }
  if (window.results_capped) {
    return tr_fmt("Показаны первые {n} совпадений: найдено больше. Уточните запрос.",
                  {{"n", std::to_string(limits.max_results)}});
  }
  return {};
}

void go_to_search_result(AppState& app, const EntryPath& pick) {
  if (const auto* file = std::get_if<FileSystemTarget>(&pick)) {
    // A file on disk opens its parent folder through the service, and only when that service
    // exists.
    if (file->path.has_parent_path() && app.services.open_folder) app.services.open_folder(app, file->path.parent_path());
  } else if (const auto* inner = std::get_if<InArchiveTarget>(&pick)) {
    if (ArchiveView* view = archive_view(app)) {
      // The inner folder is everything before the last slash: "photos/a/b.jpg" gives "photos/a",
      // and "b.jpg" gives the archive's root.
      const std::size_t slash = inner->path.rfind('/');
      view->inner_folder = slash == std::string::npos ? std::string() : inner->path.substr(0, slash);
    }
    rebuild_rows(app);
  } else {
    return;
  }
  // The rows are matched by target. If the entry is not in the rebuilt listing, the selection and
  // the scroll stay as they were.
  if (const auto row = row_of(app, pick)) {
    app.selection = {*row};
    app.selection_anchor = *row;
    app.scroll_to_row = *row;
  }
}

}  // namespace veltrix::app

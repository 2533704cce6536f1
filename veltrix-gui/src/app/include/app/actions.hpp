// What the action dispatcher carries out once a dialog or window has
// reported a choice: the creation's checks and hand-off to the second-factor
// set-up, the open dialog's checks, the extraction's start, the native
// dialogs the dialogs' buttons ask for (and the file work after them), the
// file search and going to a found entry. Window-free: the dispatcher draws,
// these act.
//
// Contract: UI thread only. A failed check leaves its dialog open with the
// one message in its `error` and changes nothing else.
#pragma once

#include <optional>
#include <string>

#include "app/state.hpp"

namespace veltrix::app {

// What a dialog reports in a frame; the archive windows' dialogs know it as
// `archive_ui::DialogAction`, where nothing pressed is `None`. `Browse` is
// the button beside a field that asks for a native dialog: "Обзор…" of the
// creation's name and of the extraction's folder, "Загрузить из файла…" of
// the open dialog's secret.
enum class DialogChoice : std::uint8_t { Cancel = 0, Confirm = 1, Undecided = 2, None = Undecided, Browse = 3 };
// What the second-factor set-up reports in a frame: its two buttons, and the
// secret's "Копировать" and "Сохранить в файл…".
enum class TotpSetupChoice : std::uint8_t {
  Undecided = 0,
  None = Undecided,
  Create = 1,
  Back = 2,
  CopySecret = 3,
  SaveSecret = 4
};

// ---- Creation ----------------------------------------------------------------------------

// The archive path for a typed name: trimmed, without the "/" at its end
// ("…/photos/" names photos.vltx); ".vltx" kept, any other extension
// replaced, none appended. None when no name is left ("", "/", "x/..").
std::optional<fs::path> create_target_path(const std::string& typed_name);

// The target of the creation dialog: create_target_path of its name, a
// relative one taken from the folder of the first packed path (with none,
// the folder on show). None when the name names no file.
std::optional<fs::path> creation_target(const CreateDialog& dialog, const Location& shown);
// Whether the dialog's name names a folder that is there, written as one:
// "~" alone (the home folder) or a name ending in "/" ("~/data/").
bool names_a_folder(const CreateDialog& dialog, const Location& shown);

// The creation dialog's choice: closes it, confirms it (confirm_create) or
// browses for the archive's name (browse_archive_name).
void create_dialog_choice(AppState& app, DialogChoice choice);
// "Обзор…" of the name: a native save dialog suggesting the typed name's
// file name; the chosen path becomes the name with ".vltx" as its extension.
// A dialog that cannot be shown says why in the dialog's error.
void browse_archive_name(AppState& app);

// The creation dialog confirmed: checks (a name, passwords, not a folder,
// free target, date, no job running) in that order, then starts the create job, or hands
// over to the set-up. A failed check leaves the dialog open with its message.
void confirm_create(AppState& app);
// The set-up's answer. "Create" checks again that the target is free and no
// job runs; a failure keeps the set-up open with its message. "Copy" puts
// the secret on the clipboard; "save" asks for a file and writes the secret
// there, noting the outcome (or why the save dialog could not be shown).
void totp_setup_choice(AppState& app, TotpSetupChoice choice);
// What the set-up shows this frame: the otpauth link and the code check.
struct TotpSetupView {
  std::string link;
  bool code_ok = false;
};
TotpSetupView totp_setup_view(const TotpSetupDialog& setup, const vltx::base::Clock& clock);

// ---- Open dialog ---------------------------------------------------------------------------

// The open dialog's choice for the archive in view (the typed secret read by
// the core's reader, as the console reads it). `Browse` asks for a text file
// and loads a secret from it (load_secret_file), or says why the dialog could
// not be shown.
void open_dialog_choice(AppState& app, DialogChoice choice);

// ---- Extraction ------------------------------------------------------------------------------

// The destination of a confirmed extract dialog: the text trimmed of white
// space, a relative path taken from the archive's folder. A blank text gives
// none and sets the dialog's error.
std::optional<fs::path> extract_destination(ExtractDialog& dialog, const fs::path& archive);

// The extraction dialog's choice: closes it; a confirmation for an opened
// archive starts the extract job (or says that another job runs). A blank
// destination keeps the dialog open with its message. `Browse` asks for a
// folder, starting in the typed one, and keeps the dialog open.
void extract_dialog_choice(AppState& app, DialogChoice choice);

// ---- File search -----------------------------------------------------------------------------

// Fills the window's results for its query from the place on show.
void run_search(AppState& app);
// What the search window says under its count when the last search fell
// short of the whole folder (translated); empty when it did not.
std::string search_note(const SearchWindow& window);
// Shows the folder (of the file system or the archive) holding `pick` and
// selects its row.
void go_to_search_result(AppState& app, const EntryPath& pick);

}  // namespace veltrix::app

// The GUI's one record of state and the records it holds: the place shown
// and its rows, the archive in view, the dialogs' records, the running job.
//
// Contract:
// - Only the UI thread touches an AppState. Job threads get copies of their
//   inputs and, for jobs on an opened archive, a second reference to the
//   view's shared session, whose mutex they hold for their whole core call.
// - An empty optional dialog slot means "closed"; filling a slot replaces
//   what it held.
// - Nothing here draws: ImGui stays out of this room.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/archive.hpp"
#include "drand/drand.hpp"
#include "files/drives.hpp"
#include "files/paths.hpp"
#include "app/archive_file.hpp"
#include "app/jobs.hpp"
#include "app/secret_field.hpp"
#include "desktop/desktop.hpp"

namespace veltrix::app {

namespace fs = std::filesystem;
using SteadyTime = std::chrono::steady_clock::time_point;

// ---- Rows and places ------------------------------------------------------------

// What a row points at. File-system paths compare component by component (a
// trailing separator ignored), archive paths and drive roots as they are.
struct FileSystemTarget {
  fs::path path;
  bool operator==(const FileSystemTarget& other) const;
};
struct InArchiveTarget {
  std::string path;  // "/"-separated, no trailing "/"
  bool operator==(const InArchiveTarget&) const = default;
};
struct DriveTarget {
  fs::path root;  // a mount point
  bool operator==(const DriveTarget& other) const;
};
using RowTarget = std::variant<FileSystemTarget, InArchiveTarget, DriveTarget>;
using EntryPath = RowTarget;

// A local date-time: the instant and the UTC offset in force at it.
struct LocalTime {
  vltx::base::Instant instant;
  std::int32_t utc_offset = 0;  // seconds east of UTC
  bool operator==(const LocalTime&) const = default;
};

struct ListEntry {
  std::string name;
  RowTarget target;
  bool is_dir = false;
  std::optional<std::uint64_t> size;
  std::optional<LocalTime> modified;
  std::string type_text;
};

// The core's opened archive behind the mutex that a job holds for its whole
// core call; shared by the archive view and the job working on it.
struct Session {
  Session(vltx::archive::OpenedArchive a, FileStamp s) : archive(std::move(a)), stamp(s) {}
  std::mutex mutex;
  vltx::archive::OpenedArchive archive;
  // The file as the window last knew it (app/archive_file.hpp): noted before
  // it was opened, and after each change the window made itself.
  FileStamp stamp;
};
using SharedSession = std::shared_ptr<Session>;

SharedSession new_session_slot(vltx::archive::OpenedArchive archive, FileStamp stamp = {});

struct ArchiveView {
  fs::path path;
  vltx::format::Header header;
  std::string inner_folder;                          // "" = the archive's root
  std::optional<std::vector<vltx::archive::ArchiveEntry>> entries;  // present once opened
  SharedSession session;                             // present exactly when entries is
  std::optional<vltx::base::Bytes> round_signature;        // 48 bytes, cached from any attempt
  // Last confirmed in the open dialog; shared with the job that opens with
  // them, and wiped when the last holder lets go.
  std::shared_ptr<const vltx::archive::Credentials> credentials;
  std::optional<SteadyTime> retry_at;                // next automatic attempt
  // Shown again because another program changed the archive that was open:
  // the opening's outcome says so (opened again, or no longer opens).
  bool reopened_after_change = false;

  bool opened() const { return entries.has_value(); }
  // The header asks for a password or a second factor.
  bool needs_credentials() const { return header.password.has_value() || header.totp; }
};

struct ThisComputer {};
struct FolderLocation {
  fs::path path;
};
using Location = std::variant<ThisComputer, FolderLocation, ArchiveView>;

enum class SortColumn : std::uint8_t { Name = 0, Size = 1, Type = 2, Modified = 3 };
enum class PendingAction : std::uint8_t { None = 0, Extract = 1, Test = 2 };

// ---- Dialog records ---------------------------------------------------------------

// A path in a field the user edits. The field shows it on one line as every
// other place does (a line feed written out as "\x0A", invalid bytes as
// U+FFFD); while that text is left as it is, the path is the one it was made
// from, byte for byte; once edited, the text typed is the path.
struct PathField {
  std::string text;  // what the field shows and the user edits
  fs::path made_from;

  static PathField showing(fs::path path);
  static PathField typed(std::string text) { return {std::move(text), {}}; }
  // The path meant, as text to be read as typed: the path the field was
  // made from while its text is unchanged, else the text.
  std::string value() const;
};

struct NoticeDialog {
  std::string title;
  std::string text;
  // It tells of a drand failure that the automatic opening tries again
  // after: the attempts go on while it is open, and an opening that
  // succeeds closes it.
  bool retry_goes_on = false;
  // It is the last word before the window closes: dismissing it closes the
  // window.
  bool closes_window = false;
};

struct OpenDialog {
  SecretField password;
  SecretField secret;  // Base32 as typed
  std::optional<std::string> error;
  bool show_password = false;
  // The error that loading a secret file set: a later file that gives a
  // secret takes it back (an opening's error stays).
  std::string file_complaint;
};

struct ExtractDialog {
  PathField destination;
  std::vector<std::string> entries;  // paths inside the archive; empty = all
  std::optional<std::string> error;  // why the last confirmation was refused
};

struct DeleteConfirm {
  std::vector<EntryPath> entries;
};

struct SearchResult {
  EntryPath target;
  std::string display;
};

struct SearchWindow {
  std::string query;
  std::vector<SearchResult> results;
  // The last search below a folder left entries unseen at its limit, or
  // found more than it keeps: the results are not all there are.
  bool walk_stopped = false;
  bool results_capped = false;
  // The query field takes the keyboard in the next frame (set when the
  // window opens and by every Ctrl+F).
  bool focus_query = true;
};

struct InfoWindow {
  fs::path path;
  vltx::format::Header header;
  // The file's size when the window opened; none when it could not be read.
  std::optional<std::uint64_t> size;
};

struct CalendarDate {
  std::int16_t year = 1970;
  std::uint8_t month = 1;  // 1..12
  std::uint8_t day = 1;    // 1..31
};

struct CreateDialog {
  std::vector<fs::path> files;
  PathField archive_name;
  SecretField password;
  SecretField password_repeat;
  std::string comment;
  std::optional<vltx::base::SecretBytes> totp_secret;
  std::optional<std::string> error;
  CalendarDate unlock_date;
  std::uint32_t unlock_hour = 0;
  std::uint32_t unlock_minute = 0;
  bool show_password = false;
  bool use_totp = false;
};

// A creation waiting for the second-factor check. The dialog is the one
// copy of what was typed: "Назад" puts it back, "Создать" takes the password
// and the secret from it into `options`.
struct PendingCreate {
  CreateDialog dialog;
  fs::path target;
  std::vector<fs::path> inputs;
  vltx::archive::CreateOptions options;  // without the password and the secret
};

struct TotpSetupDialog {
  // The secret shown: the pending dialog's own.
  std::span<const std::uint8_t> secret() const;
  fs::path archive;
  std::string code;
  PendingCreate pending;
  // The outcome of the last "save to a file", shown in the dialog: the
  // confirmation with the path, or the reason it failed.
  std::optional<std::string> file_note;
  bool file_note_failed = false;
  // Why the last "create" was refused (the target appeared, a job runs).
  std::optional<std::string> error;
};

// Openers that ended with an error, told by the threads that wait for them
// and shown as notices at the start of the next frame.
class OpenerFailures {
 public:
  struct Failure {
    std::string notice_title;  // translated
    desktop::Problem problem;
  };
  void post(Failure failure);
  std::vector<Failure> take();

 private:
  std::mutex mutex_;
  std::vector<Failure> failures_;
};

struct StatusLine {
  std::string text;
  SteadyTime since;
};

struct AppState;

// What the user chose in the "Язык" submenu in one frame; the menus' dispatcher
// carries it out (app/operations.hpp).
struct LanguageChoice {
  std::optional<std::string> code;  // a language other than the active one
  bool open_folder = false;         // "Открыть папку языков"
  bool save_template = false;       // "Создать шаблон перевода…"
  bool reload = false;              // "Перезагрузить языки"
};

// ---- Services the state reaches -------------------------------------------------------

// A text of the window (a translation, with values filled in) as it must
// leave the window: in the translation's own characters, never in the
// private glyph codes that the drawing of shaped scripts uses.
std::string outside_text(std::string_view shown);
// The same for a file filter's name.
std::optional<desktop::FileFilter> outside_filter(const std::optional<desktop::FileFilter>& filter);

// The one bundle of what the GUI calls outside its own rooms: clocks, relays,
// the desktop's native dialogs, shell, trash and clipboard, and the window's
// own services. The window and the file manager fill in their parts at
// start-up; tests replace any of them.
//
// Drawing code never calls the native dialogs nor touches files: it reports
// what the user chose ("browse", "load secret file", "save", "open archive",
// "pick folder"), and the dispatcher (the app room's actions, the browser's
// and the menus' `carry_out`) calls these services and does the file work.
//
// Every member has a working default except those only the window or the
// file manager can give, which default to empty (nothing happens).
//
// Texts handed to the native dialogs (titles, filter names) are the window's
// translations; the defaults take them back to their own characters
// (`outside_text`) before zenity shows them, as every text leaving the
// window must be.
struct AppServices {
  using Path = fs::path;
  using OptionalFolder = std::optional<fs::path>;
  using OptionalFilter = std::optional<desktop::FileFilter>;

  // The current UTC time (drand decisions) and the monotonic clock (timers).
  vltx::base::Clock utc_now = vltx::base::system_now;
  std::function<SteadyTime()> monotonic_now = [] { return std::chrono::steady_clock::now(); };
  // Relays, timeout and verifier for the drand fetches of jobs.
  vltx::drand::FetchContext fetch_context = vltx::drand::default_fetch_context();

  // ---- The desktop (zenity, xdg-open, the trash) ----
  // Starts the desktop's opener on a path; `ended` hears, on any thread, how it ended.
  std::function<desktop::Outcome(const Path&, desktop::OpenerEnded ended)> open_with_shell =
      [](const Path& p, desktop::OpenerEnded ended) { return desktop::open_with_shell(p, std::move(ended)); };
  // Several files to pack or add.
  std::function<desktop::DialogPick(const std::string& title)> open_files_dialog = [](const std::string& title) {
    return desktop::open_files_dialog(outside_text(title), true);
  };
  // One file: an archive to open, a saved second-factor secret to load.
  std::function<desktop::DialogPick(const std::string& title, const OptionalFilter& filter)> open_file_dialog =
      [](const std::string& title, const OptionalFilter& filter) {
        return desktop::open_files_dialog(outside_text(title), false, std::nullopt, outside_filter(filter));
      };
  // A folder, starting in `start` when given.
  std::function<desktop::DialogPick(const std::string& title, const OptionalFolder& start)> pick_folder_dialog =
      [](const std::string& title, const OptionalFolder& start) {
        return desktop::pick_folder_dialog(outside_text(title), start);
      };
  // A file to write, starting in `folder` with `name` suggested.
  std::function<desktop::DialogPick(const std::string& title, const OptionalFolder& folder, const std::string& name,
                                     const OptionalFilter& filter)>
      save_file_dialog = [](const std::string& title, const OptionalFolder& folder, const std::string& name,
                            const OptionalFilter& filter) {
        return desktop::save_file_dialog(outside_text(title), folder, name, outside_filter(filter));
      };
  std::function<desktop::Outcome(const std::vector<Path>&)> move_to_trash =
      [](const std::vector<Path>& items) { return desktop::move_to_trash(items); };

  // ---- The window ----
  // The system clipboard's copy-text.
  std::function<void(const std::string&)> copy_text;
  // The body of the "Язык" submenu; it only reports the choice.
  std::function<void(LanguageChoice&)> language_menu;
  // Asks the window to close after this frame, as its own close button does.
  std::function<void()> close_window;
  // Asks for another frame soon (a highlight is still fading).
  std::function<void()> request_repaint;
  // Makes a language current everywhere: the tables, the fonts, the rows,
  // the saved settings (the file manager installs it).
  std::function<void(AppState&, const std::string& code)> switch_language;

  // ---- The file manager ----
  // Showing a folder, rebuilding the rows.
  std::function<void(AppState&, Path)> open_folder;
  std::function<void(AppState&)> refresh_listing;
  // Mount points that are listed but never entered (network and FUSE file
  // systems, which may hang): the listing and the search leave them alone.
  std::function<files::MountSet()> unprobed_mounts = [] { return files::current_unprobed_mounts(); };
  // The drives ("/" first): the drive list and the drives menu.
  std::function<std::vector<files::Mount>()> list_drives = [] { return files::list_drives(); };

  // ---- Tests ----
  // Hears each progress report of the core on a job's thread, before the
  // job goes on, so that a test acts at a known point of a job (another
  // program replacing the archive that an addition is writing, say). None
  // in the program.
  std::function<void(const vltx::archive::Progress&)> job_progress;
};

// ---- The application state ---------------------------------------------------------------

// The core's SHA-256, with which the view folder records what it holds.
desktop::MakeHasher content_sha256();

struct AppState {
  AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  std::optional<std::size_t> selection_anchor;
  std::optional<Job> job;
  std::vector<ListEntry> listing;
  std::string address_text;
  std::vector<fs::path> favorites;
  // Why favorites.txt, which is there, could not be read at start (already
  // in the window's language): the list then starts empty, and the file is
  // never written over, so nothing of it is lost.
  std::optional<std::string> favorites_unread;
  // The drives menu's mount points, read when the menu opened.
  std::vector<std::string> drives_menu;
  std::string window_title;
  std::optional<StatusLine> status;
  std::optional<CreateDialog> create_dialog;
  // The dialog of the creation job that runs: put back with the error when
  // the job fails, so that nothing typed (a second-factor secret already
  // shown included) is lost.
  std::optional<CreateDialog> creating;
  std::optional<ExtractDialog> extract_dialog;
  std::optional<OpenDialog> open_dialog;
  std::optional<TotpSetupDialog> totp_setup;
  std::optional<SearchWindow> search_window;
  std::optional<InfoWindow> info_window;
  std::optional<DeleteConfirm> delete_confirm;
  std::optional<NoticeDialog> notice;
  // Notices that name where the user's files are, waiting for the one on
  // show to be dismissed (show_notice_in_turn).
  std::deque<NoticeDialog> waiting_notices;
  std::optional<fs::path> screenshot_path;
  std::uint32_t frame_count = 0;
  Location location = ThisComputer{};
  std::set<std::size_t> selection;
  SortColumn sort_column = SortColumn::Name;
  bool sort_ascending = true;
  bool wizard_open = false;
  bool about_open = false;
  bool how_it_works_open = false;
  bool dark = false;
  // The notice that names what stays in the view folder was shown: the
  // window closes at the next request.
  bool exit_notice_shown = false;
  PendingAction pending_action = PendingAction::None;
  // A row the table brings into view in its next frame (a search result
  // that was gone to).
  std::optional<std::size_t> scroll_to_row;

  // The window's handle for repaint requests (job threads use it too).
  std::shared_ptr<UiWaker> ui = std::make_shared<UiWaker>();
  // Threads of jobs that have reported but may still be letting go of their inputs.
  JobThreads job_threads;
  // Openers of the desktop that failed after they started.
  std::shared_ptr<OpenerFailures> opener_failures = std::make_shared<OpenerFailures>();
  // The private folder for entries extracted for viewing; shared with the
  // view job, which may outlive the window when it does not stop in time.
  std::shared_ptr<desktop::ViewFolder> view_folder = std::make_shared<desktop::ViewFolder>(content_sha256());
  AppServices services;
};

// The archive view of the location, or null.
ArchiveView* archive_view(AppState& app);
const ArchiveView* archive_view(const AppState& app);

// ---- Small operations ------------------------------------------------------------------

// When the archive can be opened: its unlock time, or the time of its drand
// round when that is later (a header whose time has passed before its
// round keeps its lock until the round is published).
vltx::base::Instant opening_time(const vltx::format::Header& header);

// For an archive locked to a drand chain other than the built-in one, which
// never opens here, what opening it says: "неподдерживаемая сеть drand
// {chain}", translated. None for the built-in chain.
std::optional<std::string> other_chain_refusal(const vltx::format::Header& header);

// Whether the archive in view is locked at `now` (UTC), its time has come,
// or it is open, with the words for it: the one answer that the lock card,
// the status bar's badge and the status line all give. An archive of
// another chain stays locked, with other_chain_refusal's words.
struct LockState {
  enum class Kind { Locked, Due, Opened } kind;
  std::string text;  // translated: "Заперт до {time}", "Время открытия наступило", "Открыт"
};
LockState lock_state(const ArchiveView& view, const vltx::base::Instant& now);

// The rows of the place on show made anew through the file manager's
// `refresh_listing`; without it (tests of this room alone) the selection
// is dropped, as its row numbers may no longer hold.
void rebuild_rows(AppState& app);

// Opens a file or folder with the desktop's default program. A failure,
// whether at once or when the opener ends, becomes the notice `notice_title`
// (already translated) naming the path and what failed: at once, or at the
// start of a frame after the opener ended (show_opener_failures).
void open_with_desktop(AppState& app, const fs::path& path, std::string notice_title);
// The notice for an opener that failed since the last frame, if any.
void show_opener_failures(AppState& app);

// The status line: `text` (already translated) from now on.
void set_status(AppState& app, std::string text);

// A notice that must not be lost to another (it names where the user's
// files are): shown now, or, while another notice is on show, once that one
// is dismissed (notice_dismissed).
void show_notice_in_turn(AppState& app, NoticeDialog notice);
// The notice on show was dismissed: the next waiting one, if any, comes.
void notice_dismissed(AppState& app);
// Writes `line` and a line feed to standard error, as the window's word on
// what it kept: the user finds the paths there after the window is gone.
void say_on_standard_error(const std::string& line);

// The notice for a VELTRIX_DRAND_RELAYS that names something other than an
// http:// or https:// address, translated; none when the relays are usable.
std::optional<NoticeDialog> relay_setting_notice(const AppState& app);

// Why a native file dialog could not be shown, translated; empty when it
// was shown (whether something was chosen or not).
std::string dialog_problem_text(const desktop::DialogPick& pick);
// A pick that chose nothing: true, with the reason on the status line when
// the dialog could not be shown. A pick with paths: false, nothing said.
bool cancelled_pick(AppState& app, const desktop::DialogPick& pick);

// The targets of the selected rows in row order; indices past the end of
// the listing are skipped.
std::vector<EntryPath> selected_entries(const AppState& app);

// The message for a failed opening: the core's error_message, with its
// error_advice on a line of its own, in the current language for the cases
// the window tells apart (the factors and every failure of the relays or of
// the chain); the core's own text for damage and the rest.
std::string open_error_text(const vltx::base::Error& failure);

// The words for a failure to read an archive whose key has passed its key
// check (every payload that is read once opened): the core's own, but for a
// chunk whose tag did not verify (the core's mark), which could mean a wrong
// key as well as damage to the core but means damage alone here, the
// window's words take the place of the core's cause.
std::string damage_words(const vltx::base::Failure& failure);

// Fills the extract dialog when an archive is shown: all entries (`whole`)
// or the selected in-archive rows, into the archive's folder joined with
// the archive's name without its last extension.
void open_extract_dialog(AppState& app, bool whole);

// Fills the delete confirmation with the selected rows other than drives,
// unless none remain or the archive shown is not opened.
void ask_delete_selected(AppState& app);

// Whether the path's extension is "vltx", ignoring ASCII letter case (a file
// named only ".vltx" has no extension, a path ending in "/" names a folder).
using files::is_archive_path;
// The first file-system target that is_archive_path accepts.
std::optional<fs::path> find_archive_path(const std::vector<EntryPath>& targets);

// Shows an archive: reads its header (a failure becomes the notice "Ошибка"
// with the path and the core's text), makes a fresh view, rebuilds the rows
// and starts opening it. Anything but a regular file (a pipe named x.vltx
// would block the read for good) is refused before it is opened. Every
// failure clears the pending action, so a later opening does not carry it
// out.
void open_archive_file(AppState& app, fs::path path);
// The same with the fresh view handed to `prepare` before it opens (what the
// user already gave for the archive).
void open_archive_file(AppState& app, fs::path path, const std::function<void(ArchiveView&)>& prepare);
// The header that opening `path` reads, or why it cannot be read: the path,
// a line break and the reason (the text of open_archive_file's notice).
vltx::base::Result<vltx::format::Header, std::string> archive_header(const fs::path& path);
// The archive at `path`, whose header is `header`, shown in a fresh view
// (handed to `prepare` first), its rows rebuilt and its opening started.
void show_archive(AppState& app, fs::path path, vltx::format::Header header,
                  const std::function<void(ArchiveView&)>& prepare);

// `path` without the "/" at its end that shell completion writes after a
// folder ("photos/" -> "photos"); "/" stays "/".
fs::path without_trailing_slashes(const fs::path& path);

// The path typed into a path field (the address bar, the extraction's
// folder, the archive's name): white space around it dropped, and "~" alone
// or before a "/" standing for the home folder, as in a shell. "~user", and
// a "~" anywhere else, are names like any other.
fs::path typed_path(std::string_view text);

// `path` as the absolute, lexically normal path it names when taken from the
// folder `base` (when known), without a "/" at its end: "." is that folder
// itself, ".." the one above it ("/x/docs" and ".." give "/x").
fs::path absolute_path(const fs::path& path, const std::optional<fs::path>& base);

// A creation dialog for `paths` (taken lexically normal, without their
// trailing "/"): a proposed archive name after the last non-empty component,
// beside it, never inside a folder that is packed, and the unlock time one
// day ahead in local time.
CreateDialog new_create_dialog(const std::vector<fs::path>& paths, const vltx::base::Instant& now);

// ---- Texts ---------------------------------------------------------------------------

// A byte count for people: "{n} байт" below 1024, else one decimal and the
// translated unit (КБ, МБ, ГБ, ТБ).
std::string format_size(std::uint64_t bytes);

// A UTC instant as local "%d.%m.%Y %H:%M" (the UTC text beyond the range the
// system's time zone functions cover).
std::string format_local_time(const vltx::base::Instant& t);

// The path as text, invalid sequences replaced by U+FFFD; as one line, with
// control characters written out.

}  // namespace veltrix::app

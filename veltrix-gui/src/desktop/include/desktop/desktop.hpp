// The desktop services the GUI needs from the operating system, with their
// Linux meaning: the program's own folders, the user's preferred languages,
// the recycle bin (freedesktop.org Trash), opening with the desktop shell and
// the native file dialogs (zenity), and reading a small file the user chose.
//
// Contract:
// - This room is the only place of the GUI that calls POSIX for these
//   services. Nothing here touches ImGui or the archive core's state.
// - Environment variables are read on every call; nothing is cached except the
//   view folder, which a ViewFolder object owns.
// - Failures are values: a `Problem` that says what went wrong, on which
//   object, with the system's error number; the caller words it in the
//   user's language. A file dialog never fails: a cancel, a missing zenity or
//   a broken zenity all read as "nothing chosen", the last two with a problem
//   for the status line.
// - Programs are started with an argument vector through posix_spawnp, never
//   through a shell, in a session of their own, with standard input and
//   output on /dev/null (the dialogs' output excepted).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ownership.hpp"
#include "desktop/view_record.hpp"

namespace veltrix::desktop {

namespace fs = std::filesystem;

// What went wrong, for the caller to put into words.
enum class ProblemKind {
  NoOpener,          // neither xdg-open nor gio is installed (`item`: what was to be opened)
  OpenerFailed,      // the opener could not be started (`item`, `system_error`)
  OpenerExited,      // the opener `program` ended with the exit status `status` (not 0) on `item`
  OpenerKilled,      // the opener `program` was ended by the signal `status` on `item`
  NoDialogTool,      // zenity is not installed
  DialogToolFailed,  // zenity could not be started (`system_error`) or ended with an error (0)
  TrashNoHome,       // no home folder, so no home trash (`item`)
  TrashOtherDisk,    // the trash is on another file system than `item`
  TrashNoFreeName,   // every name for `item` in the trash is taken
  TrashBadPath,      // "/", "." or "..": not an item that can move (`item`)
  TrashNotOurs,      // the trash folder `where` belongs to another user
  TrashFailed,       // a system call on `where` (or on `item` when empty) failed
  ViewFolderFailed,  // the view folder `where` could not be made
  ViewRecordTaken,   // something not ours stands as the view folder's record `where`
};

struct Problem {
  ProblemKind kind;
  fs::path item;         // the file or folder the user acted on
  fs::path where;        // the path that failed, when not `item` itself
  int system_error = 0;  // errno, when a system call failed
  std::string program;   // the program that failed, as started ("xdg-open", "gio open")
  int status = 0;        // its exit status or the signal that ended it
};

// A problem, or success.
struct [[nodiscard]] Outcome {
  std::optional<Problem> error;
  bool ok() const { return !error; }
};

// ---- Folders ----------------------------------------------------------------

// The GUI's own folder (settings.json, favorites.txt, lang): `APPDATA` joined
// with "Veltrix" when the variable is set and not empty; else
// `$XDG_CONFIG_HOME/Veltrix` (an absolute value only); else
// `~/.config/Veltrix` (home_dir()); nothing is created for these. With no
// home at all, "Veltrix" in the temporary folder, which others can write
// into: made there (0700) when missing, and used only while it is a folder
// of this user's that no one else may enter, never a link. One there that
// is not is refused: the failure (EACCES) names it.
vltx::base::Result<fs::path> app_data_dir();

// The user's home: `$HOME` when it is an absolute path, else the account's
// home folder from the user database.
std::optional<fs::path> home_dir();

// The system's temporary folder: `$TMPDIR` when it is an absolute path, else /tmp.
fs::path temp_dir();

// The folder that holds the running program file (/proc/self/exe with a
// " (deleted)" suffix dropped); none when it cannot be read.
std::optional<fs::path> program_dir();

// Gives `from` the name `to` only when nothing is at `to`; the folder is
// synced afterwards. 0 on success, else the errno (EEXIST: something is
// there, and nothing was changed). Both must be on one file system. Where
// the file system lacks the flag, a file is linked at `to` and its old name
// removed only while it still names that file (another file put in its
// place stays); when that removal fails, the link goes again and the answer
// is its errno. A folder is renamed right after a look that finds `to` free.
// `calls` is a seam for tests: the flagged rename (renameat2 with
// RENAME_NOREPLACE, 0 or -1 and errno), a moment between the link and the
// removal, the removal (unlinkat).
struct RenameCalls {
  std::function<int(const fs::path& from, const fs::path& to)> rename_flagged;
  std::function<void()> after_link;
  std::function<int(int dir_fd, const char* name)> unlink_at;
};
int rename_no_replace(const fs::path& from, const fs::path& to, const RenameCalls& calls = {});

// The user's preferred UI languages, most preferred first, as locale names
// without encoding and modifier ("pt_BR", "de"): the colon-separated
// `LANGUAGE` list, then the first set one of `LC_ALL`, `LC_MESSAGES`, `LANG`.
// "C" and "POSIX" are left out; repeats are kept once.
std::vector<std::string> preferred_ui_languages();

// The private folder into which entries are extracted for viewing. Made on
// first use with mode 0700 under `$XDG_RUNTIME_DIR/Veltrix` when that
// runtime folder is usable (ours, a folder, not a link), else in the
// temporary folder, under a name no person would choose (make_temp_name:
// "view-…" in the runtime folder, "veltrix-view-…" in the temporary one),
// and held locked (flock) for as long as the object lives, so that another
// run tells it from the folder of a run that died. It keeps a record of what
// the views wrote into it (desktop/view_record.hpp), written before a file
// takes its name there: what is found as the record names it is the
// window's, anything else (a copy the user changed, a note saved beside it)
// the user's, and never removed or written over. Thread-safe.
class ViewFolder {
 public:
  // `hasher` computes the SHA-256 of what the record names.
  explicit ViewFolder(MakeHasher hasher);
  ViewFolder(const ViewFolder&) = delete;
  ViewFolder& operator=(const ViewFolder&) = delete;
  ~ViewFolder();  // leaves the folder (removal is explicit: see remove())

  // The folder, made now (with its record) when it does not exist yet, or
  // is no longer the one made: a cleaner of the temporary folder took it.
  std::optional<fs::path> get(std::optional<Problem>* error = nullptr);
  // The folder when it has been made, without making it.
  std::optional<fs::path> made() const;

  // A new empty folder inside the view folder, under a name the core's
  // extraction never writes, into which a view extracts the archive path
  // `entry` before place() puts it where it is viewed from. The record
  // names the folder, and the folders the extraction makes in it, before
  // it is made (place() adds the file extracted there), so that a run that
  // dies leaves nothing there that the next start takes without the
  // record's word.
  struct Staging {
    fs::path path;
    FileIdentity made;
  };
  std::optional<Staging> staging(const std::string& entry, std::optional<Problem>* error = nullptr);
  // Removes from a staging folder this object made what the record names
  // there, as it names it (the copy place() found there, with its content;
  // the folders once empty), then the folder itself once empty and still
  // that folder, and takes it out of the record once it is gone. Anything
  // else in it stays, with the folder, named when the view folder goes.
  void drop(const Staging& staging);

  // Where a view's entry now lies; and, when it could not go where it was
  // shown before, what stands there instead (a copy the user changed since
  // viewing, or anything else that is not the views' own), left untouched.
  struct Placed {
    fs::path shown;
    std::optional<fs::path> kept;
  };
  // Puts the file that an extraction wrote into `staging` for the archive
  // path `entry` where it is viewed from, made readable by the owner alone:
  // the record names it with its content (and the folders made for it)
  // first, then it takes its name. It goes to the entry's path in the view
  // folder; a copy there that is still as the record names it is written
  // over (or kept, when it holds the same). When something else stands in
  // the way, it goes below a numbered folder the views made before ("2",
  // "3", …) where it can, else below a new one.
  std::optional<Placed> place(const Staging& staging, const std::string& entry,
                              std::optional<Problem>* error = nullptr);

  // What in the folder is not as the record names it, and so stays when it
  // is removed: files changed since viewing, files and folders added, by
  // their whole paths (the first hundred).
  std::vector<fs::path> foreign() const;
  // Removes from the view folder, its staging folders included, what the
  // record names as it names it (files with the content found there,
  // folders once empty), then the record and the folder once nothing else is left
  // (desktop/ownership.hpp). What stays is answered (foreign(); the folder
  // itself when nothing else tells why). The next get() makes a new folder.
  std::vector<fs::path> remove();
  // Removes from the view folders of runs that died (a crash, a kill) what
  // their own records name as they name it: folders under a name that
  // passes the check of make_temp_name, that no live run holds locked. A
  // folder goes once that leaves nothing but its record; one without a
  // readable record is not touched, nor is a folder under any other name.
  // The answer: the dead runs' folders that stay, holding what is not theirs
  // or a damaged record (not a folder without any record).
  std::vector<fs::path> remove_stale() const;
  // What remove() does, for the handler of the ending signals: without a
  // lock, memory or a read of any file (async-signal-safe), a file goes
  // only while it stands exactly as it was when it took its name, so a file
  // changed since stays, and a folder (a staging folder too) only once
  // empty. A folder that stays is named on standard error.
  static void remove_all_now() noexcept;

 private:
  struct Place;
  Place* current();  // mutex_ held
  Place* make_place(std::optional<Problem>* error);  // mutex_ held
  int save_record(Place& place, const ViewRecord& record);  // mutex_ held
  std::vector<fs::path> foreign_in(const Place& place) const;  // mutex_ held
  void forget();  // mutex_ held

  MakeHasher hasher_;
  mutable std::mutex mutex_;
  std::unique_ptr<Place> place_;
  std::vector<Staging> stagings_;
};

// ---- Recycle bin ---------------------------------------------------------------

// What the trash needs to know about the machine; tests replace parts of it.
struct TrashContext {
  fs::path home_trash;  // $XDG_DATA_HOME/Trash, else ~/.local/share/Trash
  unsigned uid = 0;
  // The top folder of the mount that holds `path`, when that mount is not the
  // one of the home trash; none when the home trash serves it.
  std::function<std::optional<fs::path>(const fs::path& path)> foreign_topdir;
  // The deletion time written into the info file, local time
  // "YYYY-MM-DDThh:mm:ss".
  std::function<std::string()> deletion_date;
  // The calls of the move into files/ (rename_no_replace's seam).
  RenameCalls rename_calls;
};

TrashContext default_trash_context();

// Moves files and folders (links themselves, never their targets) to the
// trash of the freedesktop.org Trash standard, one after another: the
// home trash for the home trash's file system, `$topdir/.Trash/$uid` (when
// `.Trash` is a real folder with the sticky bit) or `$topdir/.Trash-$uid`
// (made with mode 0700, refused when it is a link or not ours) for other file
// systems. Each item gets an info file made with O_EXCL, then is renamed into
// files/; a taken name becomes "name.2", "name.3", .... Nothing is ever
// deleted or copied: an item that cannot be renamed (another file system, no
// access) stops the run with its error; the items before it stay in the trash.
// The info file of an item that could not be moved goes again only while it
// is the file made for it, still holding what was written.
Outcome move_to_trash(const std::vector<fs::path>& items);
Outcome move_to_trash(const std::vector<fs::path>& items, const TrashContext& context);

// ---- Desktop shell and dialogs ----------------------------------------------------

// How an opener ended, told on the thread that waited for it: success when
// it exited with status 0, else OpenerExited or OpenerKilled.
using OpenerEnded = std::function<void(const Outcome&)>;

// Opens a file or folder with the desktop's default program: `xdg-open PATH`,
// else `gio open PATH` when xdg-open is not installed. Returns once the
// program has been started; a missing tool, or one that cannot be started,
// is an error at once. The opener may run for as long as the program it
// starts: a thread of its own waits for it (no zombie is left) and then
// calls `ended`, when given, with how it ended.
Outcome open_with_shell(const fs::path& path, OpenerEnded ended = {});

// The outcome of a native file dialog: the chosen paths (empty = cancelled),
// and a problem when the dialog could not be shown at all.
struct DialogPick {
  std::vector<fs::path> paths;
  std::optional<Problem> problem;
  bool cancelled() const { return paths.empty(); }
};

struct FileFilter {
  std::string name;       // "JSON"
  std::string extension;  // "json", without the dot
};

// zenity --file-selection [--multiple] with a title, an optional start folder
// and an optional filter.
DialogPick open_files_dialog(const std::string& title, bool multiple,
                             const std::optional<fs::path>& start = std::nullopt,
                             const std::optional<FileFilter>& filter = std::nullopt);
// zenity --file-selection --directory.
DialogPick pick_folder_dialog(const std::string& title, const std::optional<fs::path>& start = std::nullopt);
// zenity --file-selection --save --confirm-overwrite, starting in `folder`
// with `suggested_name`.
DialogPick save_file_dialog(const std::string& title, const std::optional<fs::path>& folder,
                            const std::string& suggested_name,
                            const std::optional<FileFilter>& filter = std::nullopt);

}  // namespace veltrix::desktop

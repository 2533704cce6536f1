// The installer's one platform layer. The engines reach the operating system
// only through these functions; each stands in for one service of a Windows
// desktop and gives it a Linux meaning:
//
//   registry       a per-user hive file under $XDG_STATE_HOME (else
//                  ~/.local/state): keys and typed values, names compared
//                  without case but kept as created. Every change runs under
//                  an exclusive flock, re-reads the file, and writes a
//                  temporary file that is renamed over it, so two installers
//                  never lose each other's changes and a crash never leaves
//                  half a hive. A damaged hive is never overwritten.
//   folders        LOCALAPPDATA = $LOCALAPPDATA, else $XDG_DATA_HOME, else
//                  ~/.local/share (a relative XDG_* variable is ignored); USERPROFILE = $USERPROFILE, else $HOME.
//   processes      /proc/*/exe, a trailing " (deleted)" stripped.
//   shortcuts      freedesktop desktop entries: the menu's in
//                  $XDG_DATA_HOME/applications, the desktop's in the XDG
//                  desktop folder when that exists.
//   notifications  the association change reflects the hive's `.vltx`
//                  registration into a shared-mime-info package and a desktop
//                  entry with its MimeType; the environment change reflects
//                  the hive's user `Path` into links in ~/.local/bin.
//   self-deletion  none needed: a running program's file can be deleted.
//
// Errors: functions that fail visibly give either an errno value (files) or a
// finished message text (registry, shortcuts) in the forms the engines show;
// functions whose callers do not care give nothing or swallow the failure.
// Nothing here keeps state between calls; the environment is read each time,
// so tests can point every folder into a temporary place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/file.hpp"

namespace setup::win {

namespace fs = std::filesystem;
using vltx::base::Err;
using vltx::base::Result;

// A failure whose text is already the message the user sees.
using Status = Result<void, std::string>;

// Failures gathered while a step goes on with the rest, each
// "{path}: {system error text}"; the status joins them with "; ".
class Failures {
 public:
  void add(const fs::path& path, int code);
  void add(std::string text) { texts_.push_back(std::move(text)); }
  void add(const Status& status) {
    if (!status) add(status.error());
  }
  bool empty() const { return texts_.empty(); }
  Status status() const;

 private:
  std::vector<std::string> texts_;
};

// ---------------------------------------------------------------- names

// Program files as this platform names them.
inline constexpr std::string_view kGuiProgram = "Veltrix";
inline constexpr std::string_view kConsoleProgram = "vltx";
inline constexpr std::string_view kSetupProgram = "Veltrix-Setup";

// The system error text: the system's message, " (os error ", the code, ")".
std::string system_error_text(int code);
// A path as text, unchanged.
std::string path_text(const fs::path& path);
// A path as a message shows it: control characters, invalid bytes and the
// characters that hide or reorder text written out ("\x0A"), the backslash
// doubled, so a name can neither break a line nor act on a terminal.
std::string shown_path(const fs::path& path);

// ---------------------------------------------------------------- environment

// The variable's value when it is set (an empty value counts as set).
std::optional<std::string> env_var(const char* name);
// The user's local application-data folder (see the mapping above).
std::optional<fs::path> local_app_data();
// The user's profile folder.
std::optional<fs::path> user_profile();
// Locale names in the user's order of preference ($LANGUAGE, $LC_ALL,
// $LC_MESSAGES, $LANG; "C" and "POSIX" skipped).
std::vector<std::string> preferred_ui_languages();
// The path of the running program, or the errno of the failure.
Result<fs::path, int> running_program_path();

// ---------------------------------------------------------------- files

enum class Kind : unsigned char { Missing, File, Folder, Other };
// What the path names, without following a final link (a link is Other).
Kind path_kind(const fs::path& path);
std::optional<std::uint64_t> file_size(const fs::path& path);

// Creates a folder with its missing parents (mode 0755); existing folders are fine.
Result<void, int> create_folders(const fs::path& path);
// The same, each folder made private (mode 0700) from the start.
Result<void, int> create_private_folders(const fs::path& path);
// The names in a folder ("." and ".." left out).
Result<std::vector<std::string>, int> list_folder(const fs::path& path);
// A regular file whole (links followed), at most `limit` bytes (more:
// EFBIG); anything else there is refused without waiting on it (EEXIST).
Result<std::string, int> read_file(const fs::path& path, std::size_t limit);
// At most the first `limit` bytes of a file.
Result<std::string, int> read_file_head(const fs::path& path, std::size_t limit);

// What tells one state of a file from another without reading it: its
// device and inode, size, and times of change (a change of the content
// always moves the status change time, which no user can set).
using FileStamp = vltx::platform::FileStamp;
struct FileFacts {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
  FileStamp stamp;
};
// The facts of a file inside `folder` named by a path relative to it
// ("lang/en.json"), reached without following a link at any step: a link or
// a non-folder on the way gives ELOOP or ENOTDIR, a final name that is no
// regular file EINVAL, a missing one ENOENT. `known`: what an earlier look
// found there; while the file's stamp is the same, that is given back
// without reading the file again.
Result<FileFacts, int> file_facts_in(const fs::path& folder, std::string_view relative,
                                     const FileFacts* known = nullptr);

// What stands at a full path, its last name not followed: a regular file
// with its size and digest, a folder, a link with its target (kind Other),
// or something else (Other). Missing when nothing is there; the errno when
// it cannot be looked at or read.
struct PathFacts {
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<fs::path> target;  // a link's, as written in it
  FileStamp stamp;                 // a regular file's
};
Result<PathFacts, int> path_facts(const fs::path& path, const PathFacts* known = nullptr);
// Removes an empty folder; the errno when it cannot (ENOTEMPTY when it holds something).
Result<void, int> remove_folder(const fs::path& path);

// What a look found at a name, for a change that must find it still there
// right before it acts: nothing, a regular file with this stamp, or a link
// with this target.
struct Standing {
  enum class Kind : unsigned char { Nothing, File, Link };
  Kind kind = Kind::Nothing;
  FileStamp stamp;  // File
  fs::path target;  // Link
};
// What stands at `path` now (its last name not followed).
Standing standing_of(const fs::path& path);
// These change a name only while it still holds `expected`, looked at again
// right before the rename or the unlink; false when it no longer does, and
// then nothing changed there. write_file_if writes as write_file does; onto a
// file, the names are exchanged and what came out must be that file,
// unchanged (else it gets its name back at once); onto a free name, the
// rename never replaces (RENAME_NOREPLACE). make_link_if makes `link` lead to
// `target` the same way. A file system without those renames gets a look
// right before a plain rename.
Result<bool, int> write_file_if(const fs::path& path, std::string_view bytes, unsigned mode, const Standing& expected);
Result<bool, int> make_link_if(const fs::path& link, const fs::path& target, const Standing& expected);
Result<bool, int> remove_file_if(const fs::path& path, const Standing& expected);
// The same inside `folder`, no link followed on the way (as remove_file_in).
Result<bool, int> remove_file_in_if(const fs::path& folder, std::string_view relative, const Standing& expected);

// The installer's own state files (the registry, the record of
// installations): read, then written or removed only while the name still
// holds what this run last read or wrote there, which `seen` keeps. A file
// another program put there or changed meanwhile stays as it is, and the
// change fails with kChangedMeanwhile.
inline constexpr int kChangedMeanwhile = -2;
Result<std::string, int> read_state_file(const fs::path& path, std::size_t limit, Standing& seen);
Result<void, int> write_state_file(const fs::path& path, std::string_view bytes, Standing& seen);
Result<void, int> remove_state_file(const fs::path& path, Standing& seen);

// SHA-256, fed in pieces.
class Sha256 {
 public:
  Sha256();
  Sha256& update(std::string_view bytes);
  // The digest as lower-case hex; the object is spent afterwards.
  std::string hex();

 private:
  void block(const unsigned char* p);
  std::uint32_t state_[8];
  unsigned char buffer_[64] = {};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};
std::string sha256_hex(std::string_view bytes);

// Our temporary files: ".{target}.", a random part that checks itself (no
// name a person gives a file passes), this suffix. Written beside their
// targets and renamed over them, so a run that was killed leaves one behind.
inline constexpr std::string_view kTemporarySuffix = ".setup-tmp";
// The target a temporary name was made for; nothing for any other name.
std::optional<std::string> temporary_target(std::string_view name);
// The bytes we write whole at a target (a full path), when known.
using KnownContent = std::function<std::optional<std::string_view>(const fs::path& target)>;
// The whole contents (size, SHA-256) the installer's record names at a full
// path: what runs of ours put, or were about to put, there.
using RecordedContent = std::function<std::vector<std::pair<std::uint64_t, std::string>>(const fs::path& target)>;
// Removes the leftovers of dead runs in these folders: files under our
// temporary names that no live run holds, holding the start of exactly the
// bytes `known` gives for their target's name, or exactly one of the
// contents `recorded` gives for their target (in the installer's state
// folder, its settings' and record's leftovers: the start of a JSON
// object); and temporary links to a program of its name that
// `our_program` knows. Anything else under such a name is the user's and
// stays.
// Best effort: what cannot be removed stays for the next run.
// True when a link's target is a program of an installation of ours.
using OurProgram = std::function<bool(const fs::path& link_target)>;
void remove_leftovers(const std::vector<fs::path>& folders, const KnownContent& known = {},
                      const RecordedContent& recorded = {}, const OurProgram& our_program = {});
// Whether `name` in `folder` is such a leftover, by its name and content
// (whether a live run holds it is not asked).
bool holds_leftover(const fs::path& folder, const std::string& name, const KnownContent& known);
// Of `folders` and the folders above them, those that do not exist yet.
std::vector<fs::path> missing_folders(const std::vector<fs::path>& folders);

// True for errors that mean "in use or not allowed": the user can close
// programs or fix rights and try again.
bool is_access_error(int code);
// True for "no such file or folder", also when a folder on the way is a
// file: nothing can stand there.
bool is_not_found(int code);

// ---------------------------------------------------------------- paths

// The text two paths are compared by, byte for byte: the path made absolute
// (against the current folder), "." and ".." removed, trailing "/" dropped.
// No case folding and no other separator: two folders that differ only in
// case are two folders.
std::string normalize_path_key(const fs::path& path);
bool paths_equal(const fs::path& a, const fs::path& b);
// A full path taken from the environment or a settings file in the form
// the record keeps ("/home/u//x/./y/" is "/home/u/x/y"); anything else as
// it is.
fs::path normal_full_path(const fs::path& path);
// True when `a` and `b` are the same place: equal as written, or both
// leading (through links on the way) to the same file or folder.
bool same_place(const fs::path& a, const fs::path& b);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_text(std::string_view text);
// True when `a` and `b` are equal compared without ASCII case: registry
// names, and the install folder's own name ("veltrix" is the program's folder).
bool names_equal(std::string_view a, std::string_view b);
// A full folder path on this platform: it starts at the root.
bool is_full_path(const fs::path& path);
// True when `folder` is `inside` or a folder above it, compared by their
// names after "." and ".." are taken out, or as the folders they lead to (a
// link on the way: one place written two ways).
bool at_or_above(const fs::path& folder, const fs::path& inside);
// A path in the two forms at_or_above compares, worked out once for a path
// compared with many: as written ("." and ".." taken out) and as the
// folders it leads to.
struct PathForms {
  fs::path written, resolved;
};
PathForms path_forms(const fs::path& path);
bool at_or_above(const PathForms& folder, const PathForms& inside);
// path_forms for many paths of one tree: each folder on the way is looked
// at once, and a folder that is no link leads where its parent leads, under
// its own name.
class PathResolver {
 public:
  PathForms forms(const fs::path& path);

 private:
  fs::path resolve(const fs::path& normal);
  std::map<std::string, fs::path> known_;
};

// ---------------------------------------------------------------- libraries

// Where the dynamic loader looks for a library named without a "/": the
// LD_LIBRARY_PATH folders, the ld.so cache's entries, the default folders.
struct LibrarySearch {
  std::vector<fs::path> library_path;
  fs::path cache_file;  // empty: none
  std::vector<fs::path> default_dirs;
  // This machine's: LD_LIBRARY_PATH, /etc/ld.so.cache, Debian's multiarch
  // and the standard folders.
  static LibrarySearch of_system();
};
// The DT_NEEDED names of a 64-bit little-endian ELF program, in its order;
// nothing when the bytes are no such program or its dynamic section does not
// read (every offset is checked against the bytes).
std::optional<std::vector<std::string>> needed_libraries(std::string_view elf);
// The needed libraries that `search` does not find as a 64-bit ELF file of
// the program's machine, and of `opened` (libraries the program opens itself
// while it runs, which its needed list does not name) likewise; nothing when
// the bytes are no such program. Read only: nothing is run.
std::optional<std::vector<std::string>> missing_libraries(std::string_view elf, const LibrarySearch& search,
                                                          const std::vector<std::string>& opened = {});

// Opens the shared module `bytes` (an ELF shared object carried inside the
// program) from an anonymous memory file, so that nothing is written to disk
// and nothing is left behind when the run is killed, every symbol bound at
// once; gives the address of `symbol`. Fails with the loader's words (which
// name a library it could not find) or the system's.
Result<void*, std::string> open_module(std::string_view bytes, const char* symbol);

// ---------------------------------------------------------------- processes

// The full program paths of every other process whose program file name is
// one of `names` (ASCII letters compared without case). An unreadable process
// is skipped; a missing /proc gives the empty list.
std::vector<fs::path> find_processes_by_image(const std::vector<std::string>& names);

// Starts a program with no arguments in `working_folder`, not waited for.
bool start_program(const fs::path& program, const fs::path& working_folder);

// The parent's console: a Linux process inherits its standard error already.
void attach_parent_console();
// Ctrl+C, SIGTERM, SIGHUP and the other signals that end a process remove
// the temporary file of the write in progress first, then take their effect.
void handle_ending_signals();
// The line such a signal writes on standard error before it takes its
// effect (nothing until this is called; an empty line says nothing).
void say_on_ending_signal(std::string_view line);

// ---------------------------------------------------------------- dialogs

// A folder dialog's answer: `available` false when no dialog program could be
// shown (the caller draws its own picker); `chosen` empty when cancelled.
struct FolderDialog {
  bool available = false;
  std::optional<fs::path> chosen;
};
// The desktop's folder dialog titled `title`, opened at `start`. Blocks until
// the user has closed it.
FolderDialog pick_folder_dialog(std::string_view title, const std::optional<fs::path>& start);

// ---------------------------------------------------------------- registry

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;

// The hive file and its lock file; empty paths when HOME and
// XDG_STATE_HOME are both unknown.
fs::path hive_path();
fs::path hive_lock_path();

// An open key: whoever opens or creates it closes it with `close_key`.
class Key {
 public:
  Key() = default;
  explicit Key(std::string subkey) : subkey_(std::move(subkey)), open_(true) {}
  const std::string& subkey() const { return subkey_; }
  bool is_open() const { return open_; }
  void close() { open_ = false; }

 private:
  std::string subkey_;
  bool open_ = false;
};

struct StringValue {
  std::string text;
  std::uint32_t type = kRegSz;
};

// A value as stored: its type and bytes.
struct RawValue {
  std::uint32_t type = 0;
  std::string bytes;
};

// Registry failures are errno values about the hive file; a hive that does
// not read is kHiveDamaged. The engine words them for the user.
inline constexpr int kHiveDamaged = EBADMSG;

// Opens an existing key; nothing when it is missing or the hive is unreadable.
std::optional<Key> open_user_key(std::string_view subkey);
// Opens a key, creating it and its parents when missing.
Result<Key, int> create_user_key(std::string_view subkey);
void close_key(Key& key);

// A string value (REG_SZ or REG_EXPAND_SZ) up to its first zero byte, byte
// for byte; nothing when it is missing, of another type, not valid UTF-8 or
// unreadable. An empty name is the key's default value.
std::optional<StringValue> query_string_value(const Key& key, std::string_view name);
// A value of any type: nothing when it is missing; the error code when the
// hive or the key cannot be read.
Result<std::optional<RawValue>, int> query_raw_value(const Key& key, std::string_view name);

Result<void, int> set_raw_value(const Key& key, std::string_view name, std::uint32_t type, std::string_view bytes);
Result<void, int> set_string_value(const Key& key, std::string_view name, std::string_view text, std::uint32_t type);
Result<void, int> set_sz_value(const Key& key, std::string_view name, std::string_view text);
Result<void, int> set_dword_value(const Key& key, std::string_view name, std::uint32_t value);
// Success also when the value does not exist.
Result<void, int> delete_value(const Key& key, std::string_view name);
// Deletes a key with everything below it; success also when it is missing.
Result<void, int> delete_key_tree(std::string_view subkey);
// Deletes a key that holds neither subkeys nor values; failures are ignored.
void delete_key_if_empty(std::string_view subkey);
// Removes every key that holds neither values nor keys (the hive is the
// installer's alone, so an empty key is a leftover of ours).
Result<void, int> prune_empty_keys();
// When the hive holds nothing any more: removes it (its lock file and
// folder go when the run's lock is let go). With `empty_keys_too`, keys
// that hold nothing count as nothing (the end of a removal).
Result<void, int> forget_empty_hive(bool empty_keys_too = false);

// True when the hive is there but does not read as a hive.
bool hive_damaged();
// Why the hive cannot be read, when it is there: kHiveDamaged, or the
// errno of reading it (EEXIST: it is no regular file). Nothing when it
// reads or is missing.
std::optional<int> hive_read_error();

// The installer's lock of this user, on the lock file beside the hive: one
// run at a time, held for a whole run; the registry's writes take it too.
// The holder writes its process id into the file. A second run waits for
// it, looking again every tenth of a second: `waiting` is called once when
// it must, with the holder's process id when that process is an installer
// that holds the lock, and stop_waiting (from any thread) ends the wait
// without the lock. Nested holds on one thread share it. Something else
// where the lock file belongs (a folder, a FIFO, a link), or a state folder
// that cannot be made, refuses the run; a file system without locks lets
// it go on without one. The lock file lives while the state folder holds
// anything else: letting go of the lock when it holds nothing more removes
// the file and the folders that taking the lock made (when empty).
class RunLock {
 public:
  using Waiting = std::function<void(std::optional<long> holder)>;
  explicit RunLock(const Waiting& waiting = {});
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();
  // The wait was stopped: the run must end without doing anything.
  bool stopped() const { return stopped_; }
  // Why the run must not go on: EEXIST when something other than a regular
  // file stands where the lock file belongs, else the errno of making its
  // folder or opening it. Nothing when it may.
  std::optional<int> refused() const { return refused_; }
  // A run of this process waits for another's lock now.
  static bool waiting();
  // Ends the wait of a run of this process: true when it stopped one, which
  // then changes nothing; false when none waits (it took the lock meanwhile,
  // or never waited).
  static bool stop_waiting();
  // The folders that taking the lock made (the registry's folder and those
  // above it that were missing), for an install to note as its own.
  static std::vector<fs::path> folders_made();
  // Folders removed (deepest first, when empty) once the lock is let go and
  // the state folder holds nothing more, by this run or, when it is killed
  // first, by the next one: they are noted in the lock file at once. Only
  // the state folder and those above it, below the home, are taken.
  static void remove_after_release(std::vector<fs::path> folders);

 private:
  bool stopped_ = false;
  std::optional<int> refused_;
};

// One engine run's changes in one locked read-modify-write: while a batch
// is open on a thread, that thread's reads and changes go to one copy of
// the hive, held under the run's lock, and `commit` writes it once; a batch
// dropped without `commit` (a run that failed on the way) writes nothing.
// Other threads and processes wait for the lock.
class RegistryBatch {
 public:
  RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  ~RegistryBatch();
  Result<void, int> commit();

 private:
  bool own_ = false;
};

// ---------------------------------------------------------------- desktop
//
// The desktop's side of an installation is computed here and written by the
// engines, which decide what is theirs to write or remove: the functions
// below give the files and links the registration asks for, with their
// exact bytes, and write nothing.

enum class ShortcutPlace : unsigned char { StartMenu, Desktop };

// What a file or link of the desktop's side is for; it says what did not
// happen when a file of the user's stands in its place.
enum class DesktopRole : unsigned char { MenuEntry, DesktopShortcut, Association, FileManagerCommand, Icon, Link };

// A file (its bytes and mode) or a link (its target) at a full path.
struct DesktopItem {
  DesktopRole role = DesktopRole::Icon;
  fs::path path;
  std::string bytes;
  std::optional<fs::path> target;
  unsigned mode = 0644;
};

// The folder of a place: $XDG_DATA_HOME/applications for the menu; the XDG
// desktop folder for the desktop, only when it exists. Nothing when unknown.
std::optional<fs::path> known_folder_path(ShortcutPlace place);
// The file name of the program's shortcut in a place.
std::string shortcut_file_name();
// The desktop entry of a shortcut that starts `target` in `working_folder`.
std::string shell_link_text(const fs::path& target, const fs::path& working_folder, std::string_view description);

// A context-menu verb: the program words of its command before its "%1",
// and its menu text.
struct Verb {
  std::vector<std::string> words;
  std::string text;
  bool operator==(const Verb&) const = default;
};
// What the registry registers of this program: the open command of `.vltx`
// (when `.vltx` names this program's type, as its type or in its Open-with
// list), the type's name and the two verbs ("add" for every file and folder,
// "extract" for the type).
struct Registration {
  std::optional<std::vector<std::string>> open;
  std::string type_name;
  std::optional<Verb> add;
  std::optional<Verb> extract;
  bool operator==(const Registration&) const = default;
};
Registration registration_in_hive();
// The files that reflect a registration into the desktop: a shared-mime-info
// package and a hidden desktop entry with its MimeType for the open command;
// for each verb a GNOME Files script (nautilus/scripts, named by its menu
// text), a Nemo action (nemo/actions/veltrix-*.nemo_action) and a KDE service
// menu (kio/servicemenus/veltrix-*.desktop), each calling the registered
// program with the selected files.
std::vector<DesktopItem> association_items(const Registration& registration);
// The logo in the user's hicolor theme ($XDG_DATA_HOME/icons/hicolor):
// veltrix.png under apps and application-x-veltrix-archive.png under
// mimetypes, at 48, 128 and 256 pixels.
std::vector<DesktopItem> icon_items();
std::vector<fs::path> icon_files();

// The desktop's answer to a changed registration in `folder`: for the data
// folder's `mime`, update-mime-database; for an `applications` folder,
// update-desktop-database, when it is installed. These rebuild the
// desktop's own caches there (the MIME database, mimeinfo.cache): their
// files, never ours, which they keep up to date on every run. A helper that
// does not end within 20 seconds is ended. The failures: a helper that
// failed or did not end.
Failures notify_assoc_changed(const fs::path& folder);
// Those two tools that are not on PATH (without them .vltx files are no
// type of their own and open with nothing), each with the Debian package
// that provides it.
struct MissingTool {
  std::string tool, package;
};
std::vector<MissingTool> missing_database_tools();
// True when this process's PATH names `folder`.
bool on_process_path(const fs::path& folder);

// $XDG_DATA_HOME when it is a full path, else ~/.local/share.
std::optional<fs::path> local_data_home();
// The data folders the desktop's side may be in for this user: the one in
// use, and ~/.local/share when that is another (XDG_DATA_HOME set or unset
// between runs).
std::vector<fs::path> local_data_homes();
// The desktop folders a shortcut may be in for this user, whether they
// exist or not: the XDG desktop folder, and ~/Desktop when that is another
// (user-dirs.dirs changes it with the language).
std::vector<fs::path> desktop_shortcut_folders();
// Every folder the desktop's side of an installation writes into (entries,
// MIME package, file-manager actions, icons, ~/.local/bin, the desktop),
// under each of local_data_homes() and each desktop folder that exists:
// where leftovers are looked for, and among the places whose folders removal
// may take away.
std::vector<fs::path> desktop_folders();

// Names of what the reflections write, for the uninstaller's tests; empty
// when HOME (or the data folder) is unknown.
inline constexpr std::string_view kMimeType = "application/x-veltrix-archive";
fs::path mime_package_path();
fs::path association_entry_path();
fs::path user_bin_folder();

}  // namespace setup::win

// The view folder: making it, putting a viewed entry in place under the
// folder's record, and taking away what the views wrote, on close, at a
// signal and for runs that died.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/desktop.hpp"
#include "desktop/ownership.hpp"
#include "desktop/places.hpp"
#include "desktop/view_record.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"

namespace veltrix::desktop {
namespace {

// The names of view folders: the random part of make_temp_name after a
// prefix that says whose they are, in the runtime folder's "Veltrix" and in
// the temporary folder.
constexpr std::string_view kRuntimePrefix = "view-";
constexpr std::string_view kTempPrefix = "veltrix-view-";
// A staging folder inside a view folder: hidden, of the shape of our
// temporary names, which the core's extraction never gives an entry.
constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kStagingSuffix = ".tmp";
// The most paths foreign() answers: enough to name, far below a flood.
constexpr std::size_t kForeignNamed = 100;
// Numbered folders tried for a fresh place before giving up.
constexpr int kFreshPlaces = 1000;

// What a failed write of the record `where` tells: EEXIST when what stands
// there is not the record this run wrote, so the view folder cannot keep
// its record while it stays.
Problem record_problem(const fs::path& where, int failed) {
  return Problem{failed == EEXIST ? ProblemKind::ViewRecordTaken : ProblemKind::ViewFolderFailed, {}, where, failed};
}

// ---- What the handler of the ending signals finds -----------------------------
// Slots are taken (busy), filled and published (ready) with atomics alone;
// the notes of what the views put in place are only ever added, each
// published by the count that covers it.

constexpr int kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2;

struct ViewSlot {
  std::atomic<int> state{kSlotFree};
  char path[PATH_MAX] = {};
  FileIdentity made;
  std::uint32_t serial = 0;
};
std::array<ViewSlot, 8> g_view_slots;

// What a view put in place in the view folder `serial`, by its path
// relative to the folder (NUL-ended, at `at` in g_note_text): a file with
// its stamp once it had its name, a folder it made, or the record with its
// stamp once written.
enum class NoteKind : unsigned char { File, Folder, Record };
struct SignalNote {
  std::uint32_t serial = 0;
  NoteKind kind = NoteKind::File;
  FileStamp stamp;
  std::size_t at = 0;
};
// Room for far more than a session views; what does not fit is left for
// the next start, which removes it by the record.
constexpr std::size_t kSignalNotes = 8192;
constexpr std::size_t kSignalNoteText = 1 << 20;
std::array<SignalNote, kSignalNotes> g_notes;
std::array<char, kSignalNoteText> g_note_text;
std::atomic<std::size_t> g_notes_published{0};
std::mutex g_notes_mutex;          // between the threads that add notes
std::size_t g_note_text_used = 0;  // g_notes_mutex held
std::atomic<std::uint32_t> g_next_serial{1};

void note_for_signal(std::uint32_t serial, NoteKind kind, const FileStamp& stamp, const std::string& relative) {
  std::lock_guard lock(g_notes_mutex);
  const std::size_t n = g_notes_published.load();
  if (n == kSignalNotes || g_note_text_used + relative.size() + 1 > kSignalNoteText) return;
  std::memcpy(&g_note_text[g_note_text_used], relative.c_str(), relative.size() + 1);
  g_notes[n] = SignalNote{serial, kind, stamp, g_note_text_used};
  g_note_text_used += relative.size() + 1;
  g_notes_published.store(n + 1);
}

template <typename Slots, typename Fill>
int take_slot(Slots& slots, Fill fill) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    int expected = kSlotFree;
    if (!slots[i].state.compare_exchange_strong(expected, kSlotBusy)) continue;
    fill(slots[i]);
    slots[i].state.store(kSlotReady);
    return static_cast<int>(i);
  }
  return -1;
}

template <typename Slots>
void free_slot(Slots& slots, int slot) {
  if (slot >= 0) slots[static_cast<std::size_t>(slot)].state.store(kSlotFree);
}

// Writes `parts` to standard error as one line: system calls alone.
void say_now(std::initializer_list<const char*> parts) noexcept {
  for (const char* part : parts) {
    for (std::size_t left = std::strlen(part); left > 0;) {
      const ssize_t n = ::write(STDERR_FILENO, part, left);
      if (n <= 0) return;
      part += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

// ---- Paths and folders --------------------------------------------------------

// The archive path `entry` as a plain relative path ("a/b.txt"): its names
// joined one by one, empty names and "." left out; none for ".." or no name.
std::optional<std::string> entry_path(const std::string& entry) {
  std::string out;
  std::size_t start = 0;
  while (start <= entry.size()) {
    std::size_t slash = entry.find('/', start);
    if (slash == std::string::npos) slash = entry.size();
    const std::string part = entry.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
    start = slash + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string joined(const std::string& base, const std::string& relative) {
  return base.empty() ? relative : base + "/" + relative;
}

// The names in the open folder `fd`, in byte order; none when it cannot be
// read whole.
std::optional<std::vector<std::string>> names_in(int fd) {
  const int list_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (dir == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    errno = 0;
  }
  const bool whole = errno == 0;
  ::closedir(dir);
  if (!whole) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

// The grounds on which the file `relative` that `record` names is ours.
Recorded recorded(const ViewRecord& record, const std::string& relative, const MakeHasher& hasher) {
  return Recorded{record.files.at(relative), hasher};
}

// Removes from the view folder `root_fd` what `record` names, as it names
// it: the files holding their content, then the folders once empty, the
// deepest first.
void remove_by_record(int root_fd, const ViewRecord& record, const MakeHasher& hasher) {
  for (const auto& [relative, content] : record.files) {
    const char* name = nullptr;
    const vltx::platform::Dir parent(open_parent_now(root_fd, relative.c_str(), &name));
    if (parent.fd() >= 0) (void)remove_if_ours(parent.fd(), name, recorded(record, relative, hasher));
  }
  // A folder's path sorts before every path inside it.
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    const char* name = nullptr;
    const vltx::platform::Dir parent(open_parent_now(root_fd, it->c_str(), &name));
    if (parent.fd() >= 0) (void)remove_if_ours(parent.fd(), name, RecordedFolder{});
  }
}

// Adds to `out` what in the open folder `fd` (at `prefix` in the view
// folder) is not as `record` names it, leaving out the names `ours` at the
// top. A folder that the record names, or that holds what it names, is
// looked into; one that holds nothing foreign but is not named itself is
// foreign once empty.
void list_foreign(int fd, const std::string& prefix, const std::set<std::string>& ours, const ViewRecord& record,
                  const MakeHasher& hasher, std::vector<std::string>& out, int depth) {
  const std::optional<std::vector<std::string>> names = names_in(fd);
  if (!names) return;
  for (const std::string& name : *names) {
    if (out.size() >= kForeignNamed) return;
    if (prefix.empty() && ours.count(name) != 0) continue;
    const std::string relative = prefix + name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < kDeepest && (record.folders.count(relative) != 0 || record.names_below(relative))) {
      const vltx::platform::Dir sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.fd() < 0) continue;
      const std::size_t before = out.size();
      list_foreign(sub.fd(), relative + "/", ours, record, hasher, out, depth + 1);
      if (out.size() == before && record.folders.count(relative) == 0 && holds_only_now(sub.fd(), nullptr)) {
        out.push_back(relative);
      }
      continue;
    }
    if (record.files.count(relative) != 0 && is_ours(fd, name.c_str(), recorded(record, relative, hasher))) {
      continue;
    }
    out.push_back(relative);
  }
}

// Where a view's file can go below a base folder ("" or a numbered one).
struct Spot {
  enum Kind { New, Same, Replace, Blocked } kind = New;
  std::string relative;               // the file's path in the view folder
  std::vector<std::string> to_make;   // folders to make on the way, outermost first
  FileStamp stamp;                    // Same, Replace: the file there as found
  RecordedContent content;            // Same, Replace: what the record names there
  std::string blocked_at;             // Blocked: what stands in the way
};

// Gives the staged file `name` in `from_fd` (the file `staged`) the name
// `to_name` in `to_fd`, only when nothing has that name there. 0 or the errno.
int move_without_replacing(int from_fd, const char* name, FileIdentity staged, int to_fd, const char* to_name) {
  if (::renameat2(from_fd, name, to_fd, to_name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on a taken name just
  // the same; then the staged name goes.
  if (::linkat(from_fd, name, to_fd, to_name, 0) != 0) return errno;
  (void)remove_if_ours(from_fd, name, MadeHere{staged});
  return 0;
}

bool same_content_stamp(const FileStamp& a, const FileStamp& b) {
  // A rename moves the change time of what it moves: the rest still tells a
  // file untouched since.
  return a.identity == b.identity && a.size == b.size && a.modified_s == b.modified_s &&
         a.modified_ns == b.modified_ns;
}

}  // namespace

// The view folder this object made.
struct ViewFolder::Place {
  fs::path path;
  std::string record_name;
  FileIdentity made;
  vltx::platform::Dir lock;  // the folder's descriptor, holding its lock
  int slot = -1;    // where a signal handler finds it
  std::uint32_t serial = 0;
  ViewRecord record;                      // as last written into the folder
  std::string record_text;                // its bytes
  std::optional<FileStamp> record_stamp;  // the record file once written (none: not yet)

  ~Place() { free_slot(g_view_slots, slot); }
};

ViewFolder::ViewFolder(MakeHasher hasher) : hasher_(std::move(hasher)) {}

ViewFolder::~ViewFolder() {
  std::lock_guard lock(mutex_);
  forget();
}

void ViewFolder::remove_all_now() noexcept {
  const std::size_t notes = g_notes_published.load();
  for (ViewSlot& slot : g_view_slots) {
    if (slot.state.load() != kSlotReady) continue;
    const int fd = ::open(slot.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != slot.made.device || st.st_ino != slot.made.inode) {
      ::close(fd);
      continue;
    }
    // The latest first: files before the folders they lie in; the record's
    // latest note is the one that tells how it stands.
    const SignalNote* record = nullptr;
    for (std::size_t i = notes; i-- > 0;) {
      const SignalNote& note = g_notes[i];
      if (note.serial != slot.serial) continue;
      const char* relative = &g_note_text[note.at];
      if (note.kind == NoteKind::File) remove_stamped_now(fd, relative, note.stamp);
      if (note.kind == NoteKind::Folder) remove_empty_folder_now(fd, relative);
      if (note.kind == NoteKind::Record && record == nullptr) record = &note;
    }
    if (record != nullptr && holds_only_now(fd, &g_note_text[record->at])) {
      remove_stamped_now(fd, &g_note_text[record->at], record->stamp);
    }
    if (holds_only_now(fd, nullptr)) {
      remove_folder_now(AT_FDCWD, slot.path, slot.made);
    } else {
      say_now({"Veltrix: kept the view folder ", slot.path, ": it holds files changed or added after viewing\n"});
    }
    ::close(fd);
  }
}

ViewFolder::Place* ViewFolder::current() {
  // Made earlier and still that folder: a cleaner of the temporary folder
  // may have taken it meanwhile, and then a new one is made.
  if (place_ && is_ours(place_->path, MadeHere{place_->made})) return place_.get();
  return nullptr;
}

ViewFolder::Place* ViewFolder::make_place(std::optional<Problem>* error) {
  forget();
  const std::optional<fs::path> runtime = view_runtime_place(true);
  const fs::path parent = runtime ? *runtime : temp_dir();
  const std::string_view prefix = runtime ? kRuntimePrefix : kTempPrefix;
  auto place = std::make_unique<Place>();
  for (int attempt = 0;; ++attempt) {
    place->path = parent / vltx::platform::make_temp_name(prefix, "");
    const int failed = ::mkdir(place->path.c_str(), 0700) == 0 ? 0 : errno;
    if (failed == EEXIST && attempt < 8) continue;
    if (failed != 0) {
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, place->path, failed};
      return nullptr;
    }
    // Held locked from now on. A run removing leftovers may have looked at
    // the new, still unlocked folder in between: when it holds the lock, or
    // has removed the folder already, the name is given up.
    vltx::platform::Dir fd(::open(place->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd() < 0) {
      if (errno == ENOENT && attempt < 8) continue;
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, place->path, errno};
      return nullptr;
    }
    int locked;
    do {
      locked = ::flock(fd.fd(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // Without locks the folder is used all the same; only a run killed
    // outright then leaves it behind.
    const bool usable = locked == 0 || vltx::platform::no_locks_here(errno);
    struct stat st {};
    if (usable && ::fstat(fd.fd(), &st) == 0 && st.st_nlink > 0) {
      place->lock = std::move(fd);
      place->made = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      break;
    }
    if (attempt == 8) {
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, place->path, EEXIST};
      return nullptr;
    }
  }
  place->record_name = view_record_name(place->path.filename().native());
  place->serial = g_next_serial.fetch_add(1);
  const std::string& path = place->path.native();
  if (path.size() < PATH_MAX) {
    place->slot = take_slot(g_view_slots, [&](ViewSlot& slot) {
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.made = place->made;
      slot.serial = place->serial;
    });
  }
  // The record is there from the start: a folder without one is never
  // taken for a view folder, so a run that died before writing it leaves it.
  if (const int failed = save_record(*place, ViewRecord{}); failed != 0) {
    if (error) *error = record_problem(place->path / place->record_name, failed);
    (void)remove_if_ours(place->path, RecordedFolder{place->made});
    return nullptr;
  }
  place_ = std::move(place);
  return place_.get();
}

int ViewFolder::save_record(Place& place, const ViewRecord& record) {
  // Written over only while it is the record this object wrote last, as it
  // was found holding that (checked again as it comes out of the exchange);
  // before the first one, only where nothing is.
  FileStamp found{};
  if (place.record_stamp &&
      !is_ours(place.lock.fd(), place.record_name.c_str(),
               Recorded{content_of_bytes(place.record_text, hasher_), hasher_}, &found)) {
    return EEXIST;
  }
  if (!place.record_stamp && stamp_of(place.lock.fd(), place.record_name.c_str())) return EEXIST;
  std::string text = format_view_record(record);
  if (const int failed = write_view_record(place.lock.fd(), place.record_name, text, found); failed != 0) return failed;
  place.record = record;
  place.record_text = std::move(text);
  place.record_stamp = stamp_of(place.lock.fd(), place.record_name.c_str());
  if (place.record_stamp) note_for_signal(place.serial, NoteKind::Record, *place.record_stamp, place.record_name);
  return 0;
}

std::optional<fs::path> ViewFolder::get(std::optional<Problem>* error) {
  std::lock_guard lock(mutex_);
  Place* place = current();
  if (place == nullptr) place = make_place(error);
  if (place == nullptr) return std::nullopt;
  return place->path;
}

std::optional<fs::path> ViewFolder::made() const {
  std::lock_guard lock(mutex_);
  if (!place_) return std::nullopt;
  return place_->path;
}

namespace {

// The record with the staging folder `name` and the folders an extraction of
// the entry at `relative` makes inside it added, or taken out.
ViewRecord with_staging(ViewRecord record, const std::string& name, const std::string& relative) {
  record.folders.insert(name);
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    record.folders.insert(name + "/" + relative.substr(0, slash));
  }
  return record;
}
ViewRecord without_staging(ViewRecord record, const std::string& name) {
  const std::string inside = name + "/";
  std::erase_if(record.folders, [&](const std::string& f) { return f == name || f.starts_with(inside); });
  std::erase_if(record.files, [&](const auto& file) { return file.first.starts_with(inside); });
  return record;
}
// What the record names inside the staging folder `name` (not the folder
// itself).
ViewRecord only_staging(ViewRecord record, const std::string& name) {
  const std::string inside = name + "/";
  std::erase_if(record.folders, [&](const std::string& f) { return !f.starts_with(inside); });
  std::erase_if(record.files, [&](const auto& file) { return !file.first.starts_with(inside); });
  return record;
}

}  // namespace

std::optional<ViewFolder::Staging> ViewFolder::staging(const std::string& entry, std::optional<Problem>* error) {
  std::lock_guard lock(mutex_);
  Place* place = current();
  if (place == nullptr) place = make_place(error);
  if (place == nullptr) return std::nullopt;
  const std::optional<std::string> relative = entry_path(entry);
  if (!relative) {
    if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, place->path, EINVAL};
    return std::nullopt;
  }
  for (int attempt = 0;; ++attempt) {
    const std::string name = vltx::platform::make_temp_name(kStagingPrefix, kStagingSuffix);
    // Named in the record before it is made, with the folders the
    // extraction makes in it: what a run that dies leaves there goes at the
    // next start as the record names it, and nothing else does.
    const ViewRecord before = place->record;
    if (const int failed = save_record(*place, with_staging(before, name, *relative)); failed != 0) {
      if (error) *error = record_problem(place->path / place->record_name, failed);
      return std::nullopt;
    }
    if (::mkdirat(place->lock.fd(), name.c_str(), 0700) != 0) {
      const int failed = errno;
      // Not ours: out of the record again.
      (void)save_record(*place, before);
      if (failed == EEXIST && attempt < 8) continue;
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, place->path / name, failed};
      return std::nullopt;
    }
    const std::optional<FileStamp> made = stamp_of(place->lock.fd(), name.c_str());
    if (!made) {
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, place->path / name, errno};
      return std::nullopt;
    }
    // For the signal handler: the folders the record names for it, each to
    // go once empty (the innermost first: the latest notes come first).
    for (const std::string& folder : with_staging(ViewRecord{}, name, *relative).folders) {
      note_for_signal(place->serial, NoteKind::Folder, FileStamp{}, folder);
    }
    Staging staging{place->path / name, made->identity};
    stagings_.push_back(staging);
    return staging;
  }
}

void ViewFolder::drop(const Staging& staging) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(stagings_.begin(), stagings_.end(), [&](const Staging& s) {
    return s.path == staging.path && s.made == staging.made;
  });
  if (it == stagings_.end()) return;
  stagings_.erase(it);
  Place* place = current();
  if (place == nullptr || staging.path.parent_path() != place->path) return;
  const int root = place->lock.fd();
  const std::string name = staging.path.filename().native();
  // What the record names in it, as it names it, then the folder itself
  // while it is still the one made here, once empty. Anything else put
  // there stays, with the folder and the record's word for it, and is
  // named when the view folder goes.
  remove_by_record(root, only_staging(place->record, name), hasher_);
  (void)remove_if_ours(root, name.c_str(), RecordedFolder{staging.made});
  // The record names it no more once it is gone (a record that still does
  // names what is no longer there: harmless).
  struct stat st {};
  if (::fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    const ViewRecord rest = without_staging(place->record, name);
    if (!(rest == place->record)) (void)save_record(*place, rest);
  }
}

std::optional<ViewFolder::Placed> ViewFolder::place(const Staging& staging, const std::string& entry,
                                                    std::optional<Problem>* error) {
  const auto fail = [&](const fs::path& where, int err) -> std::optional<Placed> {
    if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, where, err};
    return std::nullopt;
  };
  const std::optional<std::string> relative = entry_path(entry);
  if (!relative) return fail(staging.path, EINVAL);
  // The extracted file, read and hashed before the folder is locked: the
  // staging folder is this job's alone.
  const vltx::platform::Dir staged_root(::open(staging.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (staged_root.fd() < 0 || identity_of(staged_root.fd()) != staging.made) return fail(staging.path, ENOENT);
  const char* staged_name = nullptr;
  const vltx::platform::Dir staged_parent(open_parent_now(staged_root.fd(), relative->c_str(), &staged_name));
  const vltx::platform::File file(staged_parent.fd() < 0 ? -1
                                               : ::openat(staged_parent.fd(), staged_name,
                                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd() < 0) return fail(staging.path / *relative, errno);
  // A file for viewing is the owner's alone, whatever mode the archive kept.
  if (::fchmod(file.fd(), 0600) != 0) return fail(staging.path / *relative, errno);
  const std::optional<FoundContent> found = content_of_file(file.fd(), hasher_);
  if (!found) return fail(staging.path / *relative, EIO);

  std::lock_guard lock(mutex_);
  Place* place = current();
  if (place == nullptr || staging.path.parent_path() != place->path) return fail(staging.path, ENOENT);
  const int root = place->lock.fd();
  // The staged copy is named in the record at once, as it was found: from
  // here on it goes by the record's word, whatever comes next (drop(), or
  // the next start should the run die).
  const std::string staged_relative = staging.path.filename().native() + "/" + *relative;
  if (const auto named = place->record.files.find(staged_relative);
      named == place->record.files.end() || named->second != found->content) {
    ViewRecord record = place->record;
    record.files[staged_relative] = found->content;
    if (const int failed = save_record(*place, record); failed != 0) {
      if (error) *error = record_problem(place->path / place->record_name, failed);
      return std::nullopt;
    }
  }
  note_for_signal(place->serial, NoteKind::File, found->stamp, staged_relative);

  // Where the file can go below `base`: nothing in the way, or a copy of
  // the views' own still as the record names it.
  const auto look = [&](const std::string& base) {
    Spot spot;
    spot.relative = joined(base, *relative);
    vltx::platform::Dir at(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool making = false;
    std::size_t start = 0;
    for (std::size_t slash; (slash = spot.relative.find('/', start)) != std::string::npos; start = slash + 1) {
      const std::string folder = spot.relative.substr(0, slash);
      const std::string name = spot.relative.substr(start, slash - start);
      struct stat st {};
      if (!making && ::fstatat(at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) making = true;
      if (making) {
        spot.to_make.push_back(folder);
        continue;
      }
      vltx::platform::Dir next(S_ISDIR(st.st_mode) ? ::openat(at.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
      if (next.fd() < 0) {
        spot.kind = Spot::Blocked;
        spot.blocked_at = folder;
        return spot;
      }
      at = std::move(next);
    }
    const std::string name = spot.relative.substr(start);
    struct stat st {};
    if (making || (::fstatat(at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)) return spot;
    if (place->record.files.count(spot.relative) != 0 &&
        is_ours(at.fd(), name.c_str(), recorded(place->record, spot.relative, hasher_), &spot.stamp)) {
      spot.content = place->record.files.at(spot.relative);
      spot.kind = spot.content == found->content ? Spot::Same : Spot::Replace;
      return spot;
    }
    spot.kind = Spot::Blocked;
    spot.blocked_at = spot.relative;
    return spot;
  };

  // What stands in the way of the place the entry was shown from.
  std::optional<std::string> kept;
  // A name may be taken between the look and the move: then all is looked at again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::optional<Spot> spot;
    std::vector<std::string> bases{""};
    for (int n = 2; n <= kFreshPlaces; ++n) {
      if (place->record.folders.count(std::to_string(n)) != 0) bases.push_back(std::to_string(n));
    }
    for (const std::string& base : bases) {
      Spot s = look(base);
      if (s.kind != Spot::Blocked) {
        spot = std::move(s);
        break;
      }
      if (!kept) kept = s.blocked_at;
    }
    for (int n = 2; !spot && n <= kFreshPlaces; ++n) {
      const std::string base = std::to_string(n);
      struct stat st {};
      if (place->record.folders.count(base) != 0 || ::fstatat(root, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
      spot = look(base);
      if (spot->kind != Spot::New) spot.reset();
    }
    if (!spot) return fail(place->path / *relative, EEXIST);

    // The record first: a file takes its name only once the record names it.
    // The staged copy is named too, as it was found: should the run die
    // before it is moved, the next start removes it by the record.
    ViewRecord record = place->record;
    for (const std::string& folder : spot->to_make) record.folders.insert(folder);
    record.files[spot->relative] = found->content;
    if (!(record == place->record)) {
      if (const int failed = save_record(*place, record); failed != 0) {
        if (error) *error = record_problem(place->path / place->record_name, failed);
        return std::nullopt;
      }
    }
    bool placed = true;
    for (const std::string& folder : spot->to_make) {
      const char* name = nullptr;
      const vltx::platform::Dir parent(open_parent_now(root, folder.c_str(), &name));
      if (parent.fd() < 0) return fail(place->path / folder, errno);
      if (::mkdirat(parent.fd(), name, 0700) != 0) {
        if (errno != EEXIST) return fail(place->path / folder, errno);
        placed = false;  // made meanwhile by someone else: looked at again
        break;
      }
      if (const std::optional<FileStamp> made = stamp_of(parent.fd(), name)) {
        note_for_signal(place->serial, NoteKind::Folder, *made, folder);
      }
    }
    if (!placed) continue;
    const char* name = nullptr;
    const vltx::platform::Dir parent(open_parent_now(root, spot->relative.c_str(), &name));
    if (parent.fd() < 0) return fail(place->path / spot->relative, errno);
    if (spot->kind == Spot::New) {
      if (const int failed =
              move_without_replacing(staged_parent.fd(), staged_name, found->stamp.identity, parent.fd(), name);
          failed != 0) {
        if (failed == EEXIST) continue;
        return fail(place->path / spot->relative, failed);
      }
    } else if (spot->kind == Spot::Replace) {
      // The names are exchanged, then what came out is checked to be the
      // copy judged ours: a file put there in between is given its name back.
      if (::renameat2(staged_parent.fd(), staged_name, parent.fd(), name, RENAME_EXCHANGE) == 0) {
        const std::optional<FileStamp> out = stamp_of(staged_parent.fd(), staged_name);
        if (!out || !same_content_stamp(*out, spot->stamp)) {
          if (::renameat2(staged_parent.fd(), staged_name, parent.fd(), name, RENAME_EXCHANGE) != 0) {
            // What came out stays in the staging folder (which keeps what
            // its record does not name as it lies there); a name freed
            // meanwhile it takes again. The view failed.
            const int failed = errno;
            if (failed == ENOENT) (void)::renameat2(staged_parent.fd(), staged_name, parent.fd(), name, RENAME_NOREPLACE);
            return fail(place->path / spot->relative, failed);
          }
          // What came back must be the staged copy: a third file that took
          // the name in between stays in the staging folder.
          const std::optional<FileStamp> back = stamp_of(staged_parent.fd(), staged_name);
          if (!back || back->identity != found->stamp.identity) return fail(place->path / spot->relative, EEXIST);
          continue;
        }
        // The copy judged ours came out: it goes, as the record named it.
        (void)remove_if_ours(staged_parent.fd(), staged_name, Recorded{spot->content, hasher_});
      } else if (errno == EINVAL || errno == ENOSYS) {
        if (stamp_of(parent.fd(), name) != spot->stamp) continue;
        if (::renameat(staged_parent.fd(), staged_name, parent.fd(), name) != 0) {
          return fail(place->path / spot->relative, errno);
        }
      } else {
        return fail(place->path / spot->relative, errno);
      }
    }
    if (spot->kind != Spot::Same) {
      // In place: how it stands now is what the signal handler, which
      // cannot read it, goes by.
      const std::optional<FileStamp> now = stamp_of(file.fd());
      if (now && same_content_stamp(*now, found->stamp)) note_for_signal(place->serial, NoteKind::File, *now, spot->relative);
    }
    Placed out{place->path / spot->relative, std::nullopt};
    if (kept) out.kept = place->path / *kept;
    return out;
  }
  return fail(place->path / *relative, EEXIST);
}

std::vector<fs::path> ViewFolder::foreign_in(const Place& place) const {
  // The record itself, and the views' staging folders, are no one's but ours.
  std::set<std::string> ours{place.record_name};
  for (const Staging& staging : stagings_) ours.insert(staging.path.filename().native());
  std::vector<std::string> relative;
  list_foreign(place.lock.fd(), "", ours, place.record, hasher_, relative, 1);
  std::vector<fs::path> out;
  for (const std::string& r : relative) out.push_back(place.path / r);
  return out;
}

std::vector<fs::path> ViewFolder::foreign() const {
  std::lock_guard lock(mutex_);
  if (!place_ || !is_ours(place_->path, MadeHere{place_->made})) return {};
  return foreign_in(*place_);
}

std::vector<fs::path> ViewFolder::remove() {
  std::lock_guard lock(mutex_);
  // The staging folders go below as the record names them, like all else.
  stagings_.clear();
  std::vector<fs::path> kept;
  if (Place* place = current()) {
    const int root = place->lock.fd();
    remove_by_record(root, place->record, hasher_);
    if (holds_only_now(root, place->record_name.c_str())) {
      (void)remove_if_ours(root, place->record_name.c_str(),
                           Recorded{content_of_bytes(place->record_text, hasher_), hasher_});
    }
    if (!remove_if_ours(place->path, RecordedFolder{place->made})) {
      kept = foreign_in(*place);
      if (kept.empty()) kept.push_back(place->path);
    }
  }
  forget();
  return kept;
}

void ViewFolder::forget() {
  stagings_.clear();
  place_.reset();
}

std::vector<fs::path> ViewFolder::remove_stale() const {
  struct Where {
    std::optional<fs::path> folder;
    std::string_view prefix;
  };
  std::vector<fs::path> kept;
  for (const Where& where : {Where{view_runtime_place(false), kRuntimePrefix}, Where{temp_dir(), kTempPrefix}}) {
    if (!where.folder) continue;
    std::error_code ec;
    for (fs::directory_iterator it(*where.folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path path = it->path();
      if (!vltx::platform::is_temp_name(path.filename().native(), where.prefix, "")) continue;
      const std::string record_name = view_record_name(path.filename().native());
      // Whether a dead run's record stands in the folder, damaged or not:
      // then the folder is a view folder, and one that stays is named.
      bool record_there = false;
      // Its own record, as the folder holds it: one that is missing or
      // damaged shows nothing in the folder to be ours.
      const auto clear = [&](int fd) {
        record_there = stamp_of(fd, record_name.c_str()).has_value();
        const std::optional<std::string> text = read_view_record(fd, record_name);
        const std::optional<ViewRecord> record = text ? parse_view_record(*text) : std::nullopt;
        // A run that died between making its folder and writing the record
        // into it left it empty: nothing in it to lose, and it goes.
        if (!record) return !record_there && holds_only_now(fd, nullptr);
        // The staging folders of views under way when the run died are in
        // the record too, with what it knew they held.
        remove_by_record(fd, *record, hasher_);
        if (!holds_only_now(fd, record_name.c_str())) return false;
        return remove_if_ours(fd, record_name.c_str(), Recorded{content_of_bytes(*text, hasher_), hasher_});
      };
      if (!remove_if_ours(path, LeftoverOfDeadRun{std::string(where.prefix), "", clear}) && record_there) {
        kept.push_back(path);
      }
    }
  }
  return kept;
}

}  // namespace veltrix::desktop

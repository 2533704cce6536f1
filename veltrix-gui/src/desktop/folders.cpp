// The program's folders, the preferred UI languages and the view folder.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/desktop.hpp"
#include "desktop/ownership.hpp"
#include "platform/file.hpp"

namespace veltrix::desktop {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A set, non-empty value.
std::optional<std::string> env_value(const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// A folder that belongs to us, is a real folder (not a link) and that no one
// else may write into: what the runtime folder must be before we trust it.
bool is_private_dir(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// "pt_BR.UTF-8@euro" -> "pt_BR"; "C" and "POSIX" -> none.
std::optional<std::string> locale_language(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  return name;
}

}  // namespace

std::optional<fs::path> home_dir() {
  auto home = env_value("HOME");
  if (home && (*home)[0] == '/') return fs::path(*home);
  // Without HOME, the account's own entry; a shared folder is no substitute.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

fs::path temp_dir() {
  auto tmp = env_value("TMPDIR");
  if (tmp && (*tmp)[0] == '/') return fs::path(*tmp);
  return fs::path("/tmp");
}

fs::path app_data_dir() {
  if (auto appdata = env("APPDATA")) return fs::path(*appdata) / "Veltrix";
  auto config = env_value("XDG_CONFIG_HOME");
  if (config && (*config)[0] == '/') return fs::path(*config) / "Veltrix";
  if (auto home = home_dir()) return *home / ".config" / "Veltrix";
  return temp_dir() / "Veltrix";
}

std::optional<fs::path> program_dir() {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  // A program file replaced while it runs reads as "... (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) buffer.resize(buffer.size() - kDeleted.size());
  fs::path exe(buffer);
  if (!exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  auto add = [&out](const std::string& item) {
    auto lang = locale_language(item);
    if (lang && std::find(out.begin(), out.end(), *lang) == out.end()) out.push_back(*lang);
  };
  if (auto list = env_value("LANGUAGE")) {
    std::size_t start = 0;
    while (start <= list->size()) {
      std::size_t colon = list->find(':', start);
      if (colon == std::string::npos) colon = list->size();
      add(list->substr(start, colon - start));
      start = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env_value(name)) {
      add(*v);
      break;
    }
  }
  return out;
}

namespace {

// The view folders made and not yet removed, for a signal handler: a slot
// is taken (busy), filled and published (ready) with atomics alone.
constexpr int kViewSlots = 8;
constexpr int kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2;
struct ViewSlot {
  std::atomic<int> state{kSlotFree};
  char path[PATH_MAX] = {};
  FileIdentity made;
};
std::array<ViewSlot, kViewSlots> g_view_slots;

int publish_view_folder(const std::string& path, FileIdentity made) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kViewSlots; ++i) {
    int expected = kSlotFree;
    if (!g_view_slots[i].state.compare_exchange_strong(expected, kSlotBusy)) continue;
    std::memcpy(g_view_slots[i].path, path.c_str(), path.size() + 1);
    g_view_slots[i].made = made;
    g_view_slots[i].state.store(kSlotReady);
    return i;
  }
  return -1;
}

void withdraw_view_folder(int slot) {
  if (slot >= 0) g_view_slots[static_cast<std::size_t>(slot)].state.store(kSlotFree);
}

// The names of view folders: the random part of make_temp_name after a
// prefix that says whose they are, in the runtime folder's "Veltrix" and in
// the temporary folder.
constexpr std::string_view kRuntimePrefix = "view-";
constexpr std::string_view kTempPrefix = "veltrix-view-";

// Where view folders are made: "Veltrix" in a usable runtime folder (made
// when `make` says so), else none.
std::optional<fs::path> runtime_place(bool make) {
  auto runtime = env_value("XDG_RUNTIME_DIR");
  if (!runtime || (*runtime)[0] != '/' || !is_private_dir(*runtime)) return std::nullopt;
  const fs::path place = fs::path(*runtime) / "Veltrix";
  if (make && ::mkdir(place.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_dir(place)) return std::nullopt;
  return place;
}

bool no_locks_here(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF; }

}  // namespace

ViewFolder::~ViewFolder() {
  withdraw_view_folder(slot_);
  if (lock_ >= 0) ::close(lock_);
}

void ViewFolder::remove_all_now() noexcept {
  for (ViewSlot& slot : g_view_slots) {
    if (slot.state.load() == kSlotReady) remove_tree_now(AT_FDCWD, slot.path, slot.made);
  }
}

std::optional<fs::path> ViewFolder::get(std::optional<Problem>* error) {
  std::lock_guard lock(mutex_);
  // Made earlier and still that folder: a cleaner of the temporary folder
  // may have taken it meanwhile, and then a new one is made.
  if (path_ && is_ours(*path_, MadeHere{made_})) return path_;
  forget();
  const std::optional<fs::path> runtime = runtime_place(true);
  const fs::path parent = runtime ? *runtime : temp_dir();
  const std::string_view prefix = runtime ? kRuntimePrefix : kTempPrefix;
  fs::path path;
  for (int attempt = 0;; ++attempt) {
    path = parent / vltx::platform::make_temp_name(prefix, "");
    const int failed = ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
    if (failed == EEXIST && attempt < 8) continue;
    if (failed != 0) {
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, path, failed};
      return std::nullopt;
    }
    // Held locked from now on. A run removing leftovers may have looked at
    // the new, still unlocked folder in between: when it holds the lock, or
    // has removed the folder already, the name is given up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && attempt < 8) continue;
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, path, errno};
      return std::nullopt;
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // Without locks the folder is used all the same; only a run killed
    // outright then leaves it behind.
    const bool usable = locked == 0 || no_locks_here(errno);
    struct stat st {};
    if (usable && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      lock_ = fd;
      made_ = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      break;
    }
    ::close(fd);
    if (attempt == 8) {
      if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, path, EEXIST};
      return std::nullopt;
    }
  }
  path_ = path;
  slot_ = publish_view_folder(path.native(), made_);
  return path_;
}

std::optional<fs::path> ViewFolder::made() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void ViewFolder::remove() {
  std::lock_guard lock(mutex_);
  if (path_) (void)remove_if_ours(*path_, MadeHere{made_});
  forget();
}

void ViewFolder::forget() {
  withdraw_view_folder(std::exchange(slot_, -1));
  path_.reset();
  if (lock_ >= 0) ::close(std::exchange(lock_, -1));
}

void ViewFolder::remove_stale() {
  struct Place {
    std::optional<fs::path> folder;
    std::string_view prefix;
  };
  for (const Place& place : {Place{runtime_place(false), kRuntimePrefix}, Place{temp_dir(), kTempPrefix}}) {
    if (!place.folder) continue;
    std::error_code ec;
    for (fs::directory_iterator it(*place.folder, ec), end; !ec && it != end; it.increment(ec)) {
      (void)remove_if_ours(it->path(), LeftoverOfDeadRun{std::string(place.prefix), ""});
    }
  }
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the flag: a hard link fails on an existing name
    // just the same, then the old name goes. A folder cannot be linked: it
    // is renamed when nothing is there, with a moment left in between.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      if (::lstat(to.c_str(), &st) == 0) return EEXIST;
      if (errno != ENOENT) return errno;
      if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    } else {
      if (::link(from.c_str(), to.c_str()) != 0) return errno;
      (void)::unlink(from.c_str());
    }
  }
  const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);  // the name is in place either way; the sync only makes it last
    ::close(fd);
  }
  return 0;
}

}  // namespace veltrix::desktop

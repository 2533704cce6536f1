// The program's folders, the preferred UI languages and the view folder.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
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
};
std::array<ViewSlot, kViewSlots> g_view_slots;

int publish_view_folder(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kViewSlots; ++i) {
    int expected = kSlotFree;
    if (!g_view_slots[i].state.compare_exchange_strong(expected, kSlotBusy)) continue;
    std::memcpy(g_view_slots[i].path, path.c_str(), path.size() + 1);
    g_view_slots[i].state.store(kSlotReady);
    return i;
  }
  return -1;
}

void withdraw_view_folder(int slot) {
  if (slot >= 0) g_view_slots[static_cast<std::size_t>(slot)].state.store(kSlotFree);
}

// Removes `name` in the folder `dir_fd` with everything below it, links
// not followed, by system calls alone (no memory taken, no lock): a signal
// handler may run it. Folders deeper than a limit stay.
void remove_tree_now(int dir_fd, const char* name, int depth) noexcept {
  if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return;
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (depth < 64) {
    // Entries go as they are read: read again from the start until a pass
    // removes nothing more.
    alignas(struct dirent64) char buffer[2048];
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* child = entry->d_name;
          if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
          remove_tree_now(fd, child, depth + 1);
          removed = true;
        }
      }
    }
  }
  ::close(fd);
  (void)::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

}  // namespace

ViewFolder::~ViewFolder() { withdraw_view_folder(slot_); }

void ViewFolder::remove_all_now() noexcept {
  const int saved = errno;
  for (ViewSlot& slot : g_view_slots) {
    if (slot.state.load() == kSlotReady) remove_tree_now(AT_FDCWD, slot.path, 0);
  }
  errno = saved;
}

std::optional<fs::path> ViewFolder::get(std::optional<Problem>* error) {
  std::lock_guard lock(mutex_);
  if (path_) return path_;
  // In the private runtime folder a subfolder of our own; elsewhere only a
  // fresh random name, never one that another user could have made first.
  fs::path parent;
  auto runtime = env_value("XDG_RUNTIME_DIR");
  if (runtime && (*runtime)[0] == '/' && is_private_dir(*runtime)) {
    parent = fs::path(*runtime) / "Veltrix";
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) parent.clear();
    if (!parent.empty() && !is_private_dir(parent)) parent.clear();
  }
  std::string pattern = parent.empty() ? (temp_dir() / ("veltrix-view-" + std::to_string(::getpid()) + "-XXXXXX")).string()
                                       : (parent / ("view-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = Problem{ProblemKind::ViewFolderFailed, {}, pattern, errno};
    return std::nullopt;
  }
  path_ = fs::path(pattern);
  slot_ = publish_view_folder(pattern);
  return path_;
}

std::optional<fs::path> ViewFolder::made() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void ViewFolder::remove() {
  std::lock_guard lock(mutex_);
  if (!path_) return;
  withdraw_view_folder(std::exchange(slot_, -1));
  std::error_code ec;
  fs::remove_all(*path_, ec);
  path_.reset();
}

namespace {

// The process id in a view folder's name "<prefix><pid>-XXXXXX".
std::optional<pid_t> view_folder_pid(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos || dash == prefix.size() || dash > prefix.size() + 9) return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = prefix.size(); i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

void remove_stale_in(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<pid_t> pid = view_folder_pid(name, prefix);
    if (!pid || *pid <= 0 || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to know
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

void ViewFolder::remove_stale() {
  auto runtime = env_value("XDG_RUNTIME_DIR");
  if (runtime && (*runtime)[0] == '/' && is_private_dir(*runtime) && is_private_dir(fs::path(*runtime) / "Veltrix")) {
    remove_stale_in(fs::path(*runtime) / "Veltrix", "view-");
  }
  remove_stale_in(temp_dir(), "veltrix-view-");
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the flag: a hard link fails on an existing name
    // just the same, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    (void)::unlink(from.c_str());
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

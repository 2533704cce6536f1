// What shows that a path is the window's own, and removal on those grounds.
#include "desktop/ownership.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.hpp"

namespace veltrix::desktop {

namespace {

// Deeper than this a tree is neither judged nor removed: nothing the window
// writes comes near it, and the signal handler's removal has a fixed stack.
constexpr int kDeepest = 64;

FileIdentity identity(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// An open folder, closed when it goes.
class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Whether the open folder `fd` holds nothing but folders and regular files
// of `uid` on `device`: what a view writes into its folder (the files it
// extracts, the folders they lie in, the hidden part files of an extraction
// under way). A link, a pipe, a device, a socket, another user's file or a
// mount inside says that someone else put it there.
bool holds_only_files_and_folders(int fd, std::uint64_t device, uid_t uid, int depth) {
  if (depth > kDeepest) return false;
  const int list_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return false;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return false;
  }
  bool only = true;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != uid ||
        static_cast<std::uint64_t>(st.st_dev) != device) {
      only = false;
      break;
    }
    if (S_ISREG(st.st_mode)) continue;
    if (!S_ISDIR(st.st_mode)) {
      only = false;
      break;
    }
    const OpenFolder child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.fd() < 0 || !holds_only_files_and_folders(child.fd(), device, uid, depth + 1)) {
      only = false;
      break;
    }
  }
  // A listing cut short by an error was not looked at whole.
  if (only && errno != 0) only = false;
  ::closedir(dir);
  return only;
}

// A dead run's folder, held by its lock while the caller removes it.
struct ClaimedLeftover {
  OpenFolder lock;
  FileIdentity made;
};

std::optional<ClaimedLeftover> claim_leftover(const fs::path& path, const LeftoverOfDeadRun& grounds) {
  if (!vltx::platform::is_temp_name(path.filename().native(), grounds.prefix, grounds.suffix)) return std::nullopt;
  OpenFolder folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (folder.fd() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  int locked;
  do {
    locked = ::flock(folder.fd(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // Held by a live run; or a file system without locks, where a live run
  // cannot be told from a dead one.
  if (locked != 0) return std::nullopt;
  if (!holds_only_files_and_folders(folder.fd(), static_cast<std::uint64_t>(st.st_dev), st.st_uid, 0)) {
    return std::nullopt;
  }
  // Still the folder the name leads to: not one put in its place meanwhile.
  if (identity_of(path) != identity(st)) return std::nullopt;
  return ClaimedLeftover{std::move(folder), identity(st)};
}

// Removes everything in the open folder `fd` (on `device`), links not
// followed. Entries go as they are read: read again from the start until a
// pass removes nothing more. System calls alone (see remove_tree_now).
void remove_below(int fd, std::uint64_t device, int depth) noexcept {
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
        if (::unlinkat(fd, child, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth >= kDeepest) continue;
        const int sub = ::openat(fd, child, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        struct stat st {};
        // A file system mounted inside is not entered.
        if (::fstat(sub, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device) {
          remove_below(sub, device, depth + 1);
          if (::unlinkat(fd, child, AT_REMOVEDIR) == 0) removed = true;
        }
        ::close(sub);
      }
    }
  }
}

}  // namespace

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return identity(st);
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity(st);
}

bool is_ours(const fs::path& path, const Grounds& grounds) {
  if (const auto* made = std::get_if<MadeHere>(&grounds)) return identity_of(path) == made->made;
  if (const auto* leftover = std::get_if<LeftoverOfDeadRun>(&grounds)) return claim_leftover(path, *leftover).has_value();
  // Nothing there, not even the folder to hold it: nothing to lose (the
  // write itself then says why it cannot be made).
  const auto nothing_there = [] { return errno == ENOENT || errno == ENOTDIR; };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return nothing_there();
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  // A link: what it leads to is written (or the link replaced, as the
  // writer's contract says), so that must be a file or nothing.
  if (::stat(path.c_str(), &st) != 0) return nothing_there();
  return S_ISREG(st.st_mode);
}

bool remove_if_ours(const fs::path& path, const Grounds& grounds) {
  if (const auto* leftover = std::get_if<LeftoverOfDeadRun>(&grounds)) {
    // The lock stays held until the folder is gone: a run starting now
    // never takes it for a folder of its own.
    if (const std::optional<ClaimedLeftover> claimed = claim_leftover(path, *leftover)) {
      remove_tree_now(AT_FDCWD, path.c_str(), claimed->made);
    }
  } else if (is_ours(path, grounds)) {
    if (const std::optional<FileIdentity> now = identity_of(path)) remove_tree_now(AT_FDCWD, path.c_str(), *now);
  }
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void remove_tree_now(int dir_fd, const char* name, FileIdentity made) noexcept {
  const int saved = errno;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && identity(st) == made) {
    if (!S_ISDIR(st.st_mode)) {
      (void)::unlinkat(dir_fd, name, 0);
    } else if (const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
      // The folder opened is the one looked at, not one swapped in between.
      struct stat opened {};
      if (::fstat(fd, &opened) == 0 && identity(opened) == made) {
        remove_below(fd, made.device, 1);
        (void)::unlinkat(dir_fd, name, AT_REMOVEDIR);
      }
      ::close(fd);
    }
  }
  errno = saved;
}

}  // namespace veltrix::desktop

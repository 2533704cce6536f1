// What shows that a path is the window's own, and removal on those grounds.
#include "desktop/ownership.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.hpp"
#include "platform/fs.hpp"

namespace veltrix::desktop {

namespace {

FileIdentity identity(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileStamp stamp(const struct stat& st) {
  return FileStamp{identity(st),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                   static_cast<std::int64_t>(st.st_ctim.tv_sec),
                   static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

// The last name of `name` (a whole path with AT_FDCWD).
std::string_view last_name(const char* name) {
  std::string_view text(name);
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// A dead run's folder, held by its lock while the caller removes from it.
struct ClaimedLeftover {
  vltx::platform::Dir lock;
  FileIdentity made;
};

std::optional<ClaimedLeftover> claim_leftover(int dir_fd, const char* name, const LeftoverOfDeadRun& grounds) {
  if (!vltx::platform::is_temp_name(last_name(name), grounds.prefix, grounds.suffix)) return std::nullopt;
  vltx::platform::Dir folder(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
  // Still the folder the name leads to: not one put in its place meanwhile.
  struct stat now {};
  if (::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || identity(now) != identity(st)) return std::nullopt;
  return ClaimedLeftover{std::move(folder), identity(st)};
}

// A recorded file holding its recorded content: its stamp as found.
std::optional<FileStamp> recorded_file(int dir_fd, const char* name, const Recorded& grounds) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<std::uint64_t>(st.st_size) != grounds.content.size) {
    return std::nullopt;
  }
  const vltx::platform::File file(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd() < 0) return std::nullopt;
  const std::optional<FoundContent> found = content_of_file(file.fd(), grounds.hasher);
  if (!found || found->content != grounds.content || found->stamp.identity != identity(st)) return std::nullopt;
  return found->stamp;
}

// A file made here holding exactly `grounds.bytes`: its stamp as found.
std::optional<FileStamp> made_file_holding(int dir_fd, const char* name, const MadeHereHolding& grounds) {
  const vltx::platform::File file(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || identity(st) != grounds.made ||
      static_cast<std::uint64_t>(st.st_size) != grounds.bytes.size()) {
    return std::nullopt;
  }
  std::string found(grounds.bytes.size() + 1, '\0');
  std::size_t got = 0;
  while (got < found.size()) {
    const ssize_t n = ::read(file.fd(), found.data() + got, found.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  found.resize(got);
  struct stat after {};
  if (found != grounds.bytes || ::fstat(file.fd(), &after) != 0 || stamp(after) != stamp(st)) return std::nullopt;
  return stamp(st);
}

// A recorded folder that is empty now.
bool empty_recorded_folder(int dir_fd, const char* name, const RecordedFolder& grounds) {
  const vltx::platform::Dir folder(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (folder.fd() < 0 || ::fstat(folder.fd(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  if (grounds.made && identity(st) != *grounds.made) return false;
  return holds_only_now(folder.fd(), nullptr);
}

bool user_asked(int dir_fd, const char* name) {
  // Nothing there, not even the folder to hold it: nothing to lose (the
  // write itself then says why it cannot be made).
  const auto nothing_there = [] { return errno == ENOENT || errno == ENOTDIR; };
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return nothing_there();
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  // A link: what it leads to is written, so that must be a file or nothing.
  if (::fstatat(dir_fd, name, &st, 0) != 0) return nothing_there();
  return S_ISREG(st.st_mode);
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

// A name that leads somewhere else than down: "", "." and "..".
bool not_down(const char* name, std::size_t length) noexcept {
  return length == 0 || (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')));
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

RecordedContent content_of_bytes(std::string_view bytes, const MakeHasher& hasher) {
  const std::unique_ptr<ContentHasher> sha = hasher();
  sha->add({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return RecordedContent{bytes.size(), sha->finish()};
}

std::optional<FoundContent> content_of_file(int fd, const MakeHasher& hasher) {
  struct stat before {};
  if (!hasher || ::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) {
    return std::nullopt;
  }
  const std::unique_ptr<ContentHasher> sha = hasher();
  std::uint64_t size = 0;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    sha->add({buffer, static_cast<std::size_t>(n)});
    size += static_cast<std::uint64_t>(n);
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0 || stamp(after) != stamp(before) || size != static_cast<std::uint64_t>(after.st_size)) {
    return std::nullopt;
  }
  return FoundContent{RecordedContent{size, sha->finish()}, stamp(after)};
}

bool is_ours(int dir_fd, const char* name, const Grounds& grounds, FileStamp* found) {
  if (const auto* made = std::get_if<MadeHere>(&grounds)) {
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && identity(st) == made->made;
  }
  if (const auto* holding = std::get_if<MadeHereHolding>(&grounds)) {
    const std::optional<FileStamp> as_found = made_file_holding(dir_fd, name, *holding);
    if (as_found && found != nullptr) *found = *as_found;
    return as_found.has_value();
  }
  if (const auto* recorded = std::get_if<Recorded>(&grounds)) {
    const std::optional<FileStamp> as_found = recorded_file(dir_fd, name, *recorded);
    if (as_found && found != nullptr) *found = *as_found;
    return as_found.has_value();
  }
  if (const auto* folder = std::get_if<RecordedFolder>(&grounds)) return empty_recorded_folder(dir_fd, name, *folder);
  if (const auto* leftover = std::get_if<LeftoverOfDeadRun>(&grounds)) {
    return claim_leftover(dir_fd, name, *leftover).has_value();
  }
  return user_asked(dir_fd, name);
}

bool is_ours(const fs::path& path, const Grounds& grounds) { return is_ours(AT_FDCWD, path.c_str(), grounds); }

bool remove_if_ours(int dir_fd, const char* name, const Grounds& grounds) {
  if (const auto* leftover = std::get_if<LeftoverOfDeadRun>(&grounds)) {
    // The lock stays held until the folder is gone: a run starting now
    // never takes it for a folder of its own.
    if (const std::optional<ClaimedLeftover> claimed = claim_leftover(dir_fd, name, *leftover)) {
      if (leftover->clear && leftover->clear(claimed->lock.fd())) remove_folder_now(dir_fd, name, claimed->made);
    }
  } else if (std::holds_alternative<Recorded>(grounds) || std::holds_alternative<MadeHereHolding>(grounds)) {
    FileStamp found;
    // Gone only while it still stands as it was found holding the content.
    if (is_ours(dir_fd, name, grounds, &found) && stamp_of(dir_fd, name) == found) (void)::unlinkat(dir_fd, name, 0);
  } else if (const auto* folder = std::get_if<RecordedFolder>(&grounds)) {
    // Removing a folder takes only an empty one.
    if (empty_recorded_folder(dir_fd, name, *folder)) (void)::unlinkat(dir_fd, name, AT_REMOVEDIR);
  } else if (const auto* made = std::get_if<MadeHere>(&grounds)) {
    remove_tree_now(dir_fd, name, made->made);
  } else if (is_ours(dir_fd, name, grounds)) {
    // What the user asked for: a file or a link, never a folder.
    (void)::unlinkat(dir_fd, name, 0);
  }
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool remove_if_ours(const fs::path& path, const Grounds& grounds) {
  return remove_if_ours(AT_FDCWD, path.c_str(), grounds);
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

int open_parent_now(int root_fd, const char* relative, const char** last) noexcept {
  struct stat root {};
  if (::fstat(root_fd, &root) != 0) return -1;
  int at = ::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* part = relative;
  for (int depth = 0; at >= 0; ++depth) {
    const char* slash = std::strchr(part, '/');
    if (slash == nullptr) {
      if (not_down(part, std::strlen(part))) {
        errno = EINVAL;
        break;
      }
      *last = part;
      return at;
    }
    char name[NAME_MAX + 1];
    const std::size_t length = static_cast<std::size_t>(slash - part);
    if (not_down(part, length) || length > NAME_MAX || depth >= kDeepest) {
      errno = EINVAL;
      break;
    }
    std::memcpy(name, part, length);
    name[length] = '\0';
    const int next = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    at = next;
    struct stat st {};
    if (at >= 0 && (::fstat(at, &st) != 0 || st.st_dev != root.st_dev)) {
      errno = EXDEV;
      break;
    }
    part = slash + 1;
  }
  if (at >= 0) {
    const int saved = errno;
    ::close(at);
    errno = saved;
  }
  return -1;
}

void remove_stamped_now(int root_fd, const char* relative, const FileStamp& found) noexcept {
  const int saved = errno;
  const char* name = nullptr;
  if (const int parent = open_parent_now(root_fd, relative, &name); parent >= 0) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && stamp(st) == found) {
      (void)::unlinkat(parent, name, 0);
    }
    ::close(parent);
  }
  errno = saved;
}

void remove_empty_folder_now(int root_fd, const char* relative) noexcept {
  const int saved = errno;
  const char* name = nullptr;
  if (const int parent = open_parent_now(root_fd, relative, &name); parent >= 0) {
    // The system removes only an empty folder, and a link is no folder.
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      (void)::unlinkat(parent, name, AT_REMOVEDIR);
    }
    ::close(parent);
  }
  errno = saved;
}

void remove_folder_now(int dir_fd, const char* name, FileIdentity made) noexcept {
  const int saved = errno;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && identity(st) == made) {
    (void)::unlinkat(dir_fd, name, AT_REMOVEDIR);
  }
  errno = saved;
}

bool holds_only_now(int fd, const char* only) noexcept {
  const int saved = errno;
  const int list = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool alone = list >= 0;
  alignas(struct dirent64) char buffer[2048];
  ssize_t n = 0;
  while (alone && (n = ::getdents64(list, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* child = entry->d_name;
      if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
      if (only == nullptr || std::strcmp(child, only) != 0) alone = false;
    }
  }
  // A listing cut short was not looked at whole.
  if (n < 0) alone = false;
  if (list >= 0) ::close(list);
  errno = saved;
  return alone;
}

}  // namespace veltrix::desktop

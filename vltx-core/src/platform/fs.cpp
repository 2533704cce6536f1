/*
 * Wraps POSIX file-system calls in Result and Status returns, and reports failures from errno or
 * as short messages. Path-based helpers answer metadata, listing and canonical-name questions. Dir
 * owns one directory descriptor and reaches its children only through single checked name
 * components and the *at calls, so it refuses links at each step instead of following them.
 * DirStack builds a chain of Dirs by name from a root. It closes levels that leave a window of
 * recent ones unless kept() holds for them, and current() reopens closed levels by name from the
 * nearest open ancestor.
 */
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/utf8.hpp"

using vltx::base::Failure;
using vltx::base::Result;
using vltx::base::Status;

namespace vltx::platform {
namespace {

FileInfo info_from_stat(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::Dir;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::Link;
  } else {
    info.kind = FileKind::Other;
  }
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.mtime_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the type
  // bits that kind already records, so 0100755 becomes 0755.
  info.mode = static_cast<unsigned>(st.st_mode) & 07777;
  return info;
}

// The device and inode pair names the open object itself, so two descriptors can be compared
// whatever names led to them.
Result<FileIdentity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failure::from_errno(errno);
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Names come from archives: refuse anything that is not one plain component.
Status check_component(std::string_view name) {
  // Callers copy the name into a C string, so an embedded NUL would quietly shorten it to a
  // different name.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return Failure("недопустимая часть пути «" + base::visible_text(name) + "»");
  }
  return {};
}

Result<fs::path> resolve_with_realpath(const fs::path& path) {
  // Given a null buffer, realpath allocates the result, and the unique_ptr frees it on every
  // return.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return Failure::from_errno(errno);
  return fs::path(resolved.get());
}

// O_NONBLOCK keeps a FIFO put in the file's place from blocking the open;
// reads of the regular file it must be ignore the flag, so it stays set.
// O_NOATIME spares the file system an access-time update (a metadata write
// per file read after it last changed); the system allows it only on the
// caller's own files, so another's opens without it.
Result<ReadableFile> open_regular_at(int dir_fd, const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(dir_fd, name, kFlags | O_NOATIME);
  // On the first try, EPERM is the O_NOATIME refusal for another owner's file, so the open is
  // retried without that flag; any other error is returned as it is.
  if (fd < 0 && errno == EPERM) fd = ::openat(dir_fd, name, kFlags);
  if (fd < 0) return Failure::from_errno(errno);
  ReadableFile out{File(fd), {}};
  // fstat examines the object actually opened, not whatever the name points to afterwards, so the
  // kind check applies to what will be read.
  VLTX_TRY_ASSIGN(out.info, fstat_info(out.file));
  if (out.info.kind != FileKind::File) return Failure("не обычный файл");
  return out;
}

}  // namespace

Result<fs::path> canonical_path(const fs::path& path) {
  // O_PATH needs no read permission and does not open a FIFO for I/O, so nothing waits for a
  // writer; holder closes the descriptor on every return.
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return Failure::from_errno(errno);
  File holder(fd);
  // The kernel's own name of the open object: every link resolved once, at
  // the moment of opening.
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(proc.c_str(), buf.data(), buf.size());
  // A result that fills the whole buffer may have been cut short, and a non-absolute answer is not
  // a path, so both fall back to realpath.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() || buf[0] != '/') {
    // No /proc (or an unusual answer): fall back to the C library.
    return resolve_with_realpath(path);
  }
  buf.resize(static_cast<std::size_t>(n));
  return fs::path(buf);
}

Result<FileInfo> lstat_info(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Failure::from_errno(errno);
  return info_from_stat(st);
}

Result<FileInfo> fstat_info(const File& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return Failure::from_errno(errno);
  return info_from_stat(st);
}

Result<FileIdentity> file_identity(const File& file) { return identity_of(file.fd()); }

Result<std::vector<std::string>> list_dir_names(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure::from_errno(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // fdopendir failed and so did not take ownership of fd, which must be closed here; after it
    // succeeds, closedir closes fd.
    int err = errno;
    ::close(fd);
    return Failure::from_errno(err);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error, and only a prior reset of errno tells the
    // two apart.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return Failure::from_errno(err);
      return names;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

// O_NOFOLLOW applies only to the last component, so links in earlier directories of the path are
// still followed.
Result<ReadableFile> open_regular_read(const fs::path& path) { return open_regular_at(AT_FDCWD, path.c_str()); }

Status make_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return Failure::from_errno(ec.value());
  // create_directories reports success for an existing non-folder in some
  // library versions; make sure a folder stands there.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Failure::from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return Failure::from_errno(ENOTDIR);
  return {};
}

// Sets both the access and modification times to the same whole second.
Status set_file_times(const File& file, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::futimens(file.fd(), times) != 0) return Failure::from_errno(errno);
  return {};
}

Dir& Dir::operator=(Dir&& other) noexcept {
  // Without the self check, a self-move would close the descriptor it then keeps.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Dir> Dir::open(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure::from_errno(errno);
  return Dir(fd);
}

Result<Dir> Dir::open_child(std::string_view name, bool create, bool* made) const {
  VLTX_TRY(check_component(name));
  std::string n(name);
  if (made != nullptr) *made = false;
  // EEXIST is tolerated for anything at the name, and openat below then rejects whatever is not a
  // directory. made is true only when this call created the folder.
  if (create) {
    if (::mkdirat(fd_, n.c_str(), 0777) == 0) {
      if (made != nullptr) *made = true;
    } else if (errno != EEXIST) {
      return Failure::from_errno(errno);
    }
  }
  int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // With O_DIRECTORY a link gives ENOTDIR (or ELOOP): say which it is.
    struct stat st {};
    // If fstatat fails or finds no link, the original errno is reported unchanged.
    if ((err == ENOTDIR || err == ELOOP) && ::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Failure("«" + base::visible_text(n) + "» — символическая ссылка");
    }
    return Failure::from_errno(err);
  }
  return Dir(fd);
}

Result<std::vector<DirEntry>> Dir::entries() const {
  std::vector<DirEntry> out;
  alignas(8) char buf[32768];
  for (;;) {
    // The read position belongs to the descriptor and is never rewound, so a second call, or a
    // call on a duplicate that shares the position, continues where the last one stopped.
    ssize_t n = ::getdents64(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure::from_errno(errno);
    }
    if (n == 0) return out;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      // The offset advances before the "." and ".." skip below, since that continue would
      // otherwise loop on the same record.
      at += e->d_reclen;
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      std::optional<FileKind> kind;
      switch (e->d_type) {
        case DT_REG: kind = FileKind::File; break;
        case DT_DIR: kind = FileKind::Dir; break;
        case DT_LNK: kind = FileKind::Link; break;
        // DT_UNKNOWN leaves kind empty, and the caller then asks child_info.
        case DT_UNKNOWN: break;
        default: kind = FileKind::Other; break;
      }
      out.push_back(DirEntry{std::string(name), kind});
    }
  }
}

Result<FileInfo> Dir::child_info(std::string_view name) const {
  VLTX_TRY(check_component(name));
  std::string n(name);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failure::from_errno(errno);
  return info_from_stat(st);
}

Result<ReadableFile> Dir::open_file_read(std::string_view name) const {
  VLTX_TRY(check_component(name));
  return open_regular_at(fd_, std::string(name).c_str());
}

Result<FileInfo> Dir::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Failure::from_errno(errno);
  return info_from_stat(st);
}

Result<FileIdentity> Dir::identity() const { return identity_of(fd_); }

Status Dir::set_mode(unsigned mode) const {
  if (::fchmod(fd_, mode) != 0) return Failure::from_errno(errno);
  return {};
}

Result<Dir> Dir::duplicate() const {
  // The duplicate is the lowest free descriptor, carries close-on-exec, and shares the file offset
  // with the original.
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failure::from_errno(errno);
  return Dir(fd);
}

void DirStack::truncate(std::size_t depth) {
  // Only shrinks; a depth at or beyond the current size changes nothing.
  if (depth < levels_.size()) levels_.resize(depth);
}

void DirStack::close_unkept(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < levels_.size(); ++i) {
    // Assigning a default Dir closes the descriptor through move assignment, while the level's
    // name stays so current() can reopen it.
    if (!kept(i)) levels_[i].dir = Dir();
  }
}

Status DirStack::push(std::string_view name, bool create, bool* made) {
  // current() first reopens any closed chain so the parent exists; a failure here or in open_child
  // returns before push_back, leaving the stack unchanged.
  VLTX_TRY_ASSIGN(const Dir* parent, current());
  VLTX_TRY_ASSIGN(Dir child, parent->open_child(name, create, made));
  levels_.push_back(Level{std::string(name), std::move(child)});
  // The level that just left the kept window closes, unless it anchors.
  if (levels_.size() > kKeptLevels) close_unkept(levels_.size() - kKeptLevels - 1, levels_.size() - kKeptLevels);
  return {};
}

Result<const Dir*> DirStack::current() {
  if (levels_.empty()) return &root_;
  if (levels_.back().dir.fd() >= 0) return &levels_.back().dir;
  std::size_t open = levels_.size() - 1;
  while (open > 0 && levels_[open - 1].dir.fd() < 0) --open;
  // Levels [open, size) are closed; the one above them (or the root) is open.
  const Dir* from = open == 0 ? &root_ : &levels_[open - 1].dir;
  for (std::size_t i = open; i < levels_.size(); ++i) {
    VLTX_TRY_ASSIGN(levels_[i].dir, from->open_child(levels_[i].name, false));
    from = &levels_[i].dir;
  }
  // Reopened levels are closed again unless kept, so a walk leaves the same descriptors open as
  // pushes would have.
  close_unkept(open, levels_.size());
  return &levels_.back().dir;
}

}  // namespace vltx::platform

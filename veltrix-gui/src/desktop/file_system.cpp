// The file manager's file-system calls: stat, readdir with fstatat, mountinfo;
// and mapping a file (the fonts).
#include "desktop/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace veltrix::desktop {
namespace {

// Only folders and regular files get their own kind, so a link read through lstat is Other. A
// negative size is clamped to 0.
FileInfo info_from_stat(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISDIR(st.st_mode) ? FileInfo::Kind::Folder
              : S_ISREG(st.st_mode) ? FileInfo::Kind::Regular
                                    : FileInfo::Kind::Other;
  info.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  info.modified_seconds = st.st_mtim.tv_sec;
  info.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  info.changed_seconds = st.st_ctim.tv_sec;
  info.changed_nanos = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

// Matches exactly "." and "..". Names that merely begin with a dot pass.
bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

}  // namespace

// follow_links chooses between stat and lstat. Any failure gives nullopt, and errno is left for
// the caller.
std::optional<FileInfo> file_info(const std::string& path, bool follow_links) {
  struct stat st;
  const int r = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) return std::nullopt;
  return info_from_stat(st);
}

struct FolderStream::Dir {
  DIR* dir;
};

// closedir also closes the descriptor that fdopendir took over.
void FolderStream::Closer::operator()(Dir* d) const {
  closedir(d->dir);
  delete d;
}

std::optional<FolderStream> FolderStream::open(const std::string& path, int& error) {
  // O_NONBLOCK keeps a FIFO handed over as a folder from blocking the open;
  // O_DIRECTORY then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  // The descriptor belongs to the DIR only on success. On failure, errno is saved before close,
  // which may change it.
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    error = errno;
    ::close(fd);
    return std::nullopt;
  }
  return FolderStream(new Dir{d});
}

std::optional<FolderEntry> FolderStream::next() {
  if (!dir_) return std::nullopt;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir_->dir);
    if (e == nullptr) return std::nullopt;  // the folder stays open for child_info
    if (is_dot_or_dotdot(e->d_name)) continue;
    // Some file systems report DT_UNKNOWN, and the caller then needs child_info to learn the kind.
    // Links and every other type count as NotFolder.
    const FolderEntry::Type type = e->d_type == DT_UNKNOWN ? FolderEntry::Type::Unknown
                                   : e->d_type == DT_DIR   ? FolderEntry::Type::Folder
                                                           : FolderEntry::Type::NotFolder;
    return FolderEntry{e->d_name, type};
  }
}

// fstatat resolves the name against the open folder's descriptor and does not follow links. A
// renamed or replaced parent path therefore does not change what is read.
std::optional<FileInfo> FolderStream::child_info(const std::string& name) const {
  if (!dir_) return std::nullopt;
  struct stat st;
  if (fstatat(dirfd(dir_->dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info_from_stat(st);
}

// After close, next and child_info both return nullopt.
void FolderStream::close() { dir_.reset(); }

std::optional<MappedFile> map_file(const std::string& path) {
  // O_NONBLOCK: a FIFO in a font's place is refused below, never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Only non-empty regular files are mapped. mmap refuses a length of 0, and a FIFO or device has
  // no file contents to map.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return std::nullopt;
  // The last MappedFile copy to go unmaps the region, using the size captured here.
  std::shared_ptr<void> keeper(map, [size](void* p) { ::munmap(p, size); });
  return MappedFile{static_cast<const unsigned char*>(map), size, std::move(keeper)};
}

std::string read_mount_table() {
  // If the file cannot be opened, the result is an empty string.
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace veltrix::desktop

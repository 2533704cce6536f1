// File-system services of the archive operations: canonical paths, metadata
// without following links, folder listings, and a folder handle that resolves
// names strictly beneath itself for extraction.
//
// Every function returns the system's error as a Failure (its description is
// the innermost text); callers add their own context. Names handed to `Dir`
// are single path components: they must not be empty, ".", ".." or contain
// "/", and that is checked (an invariant breach is an error value, not a
// crash, since the names come from archives).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/file.hpp"

namespace vltx::platform {

enum class FileKind : unsigned char {
  File,    // a regular file
  Dir,     // a folder
  Link,    // a symbolic link (never followed where metadata is read by path)
  Other,   // FIFO, socket, character or block device
};

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // whole seconds since 1970 (rounded down)
  unsigned mode = 0;       // permission bits (07777)
  std::uint32_t mtime_nanoseconds = 0;  // the fraction of the last-write time
};

// The identity (platform/file.hpp) of an open file.
base::Result<FileIdentity> file_identity(const File& file);

// True when the owner-write bit is missing: what "read-only" means here.
inline bool is_read_only(unsigned mode) { return (mode & 0200) == 0; }

// The absolute path of an existing file or folder with every symbolic link
// along it resolved. The object is opened without any access right (O_PATH),
// so folders, unreadable files and FIFOs resolve too, and nothing blocks.
base::Result<fs::path> canonical_path(const fs::path& path);

// Metadata of the path itself; a symbolic link reports FileKind::Link.
base::Result<FileInfo> lstat_info(const fs::path& path);
// Metadata of an open file.
base::Result<FileInfo> fstat_info(const File& file);

// The names in a folder ("." and ".." left out), in the order the system
// lists them. The folder is read whole and closed before returning.
base::Result<std::vector<std::string>> list_dir_names(const fs::path& path);

// Opens a regular file for reading without following a final symbolic link
// and without blocking on a FIFO swapped in after the caller looked; anything
// but a regular file is refused with "не обычный файл". The file keeps
// O_NONBLOCK, which reads of a regular file ignore. Reading it leaves its
// access time as it was where the system lets the caller (its own files).
// The metadata comes with it, read from the open file.
struct ReadableFile {
  File file;
  FileInfo info;
};
base::Result<ReadableFile> open_regular_read(const fs::path& path);

// Creates a folder and its missing parents (existing folders are fine).
base::Status make_directories(const fs::path& path);

// Sets the last-access and last-write times of an open file.
base::Status set_file_times(const File& file, std::int64_t seconds);

// A name in a folder listing and the kind the listing gives for it, where the
// file system tells (none where it does not): a hint as of the listing,
// which child_info confirms.
struct DirEntry {
  std::string name;
  std::optional<FileKind> kind;
};

// An open folder that anchors *at() calls. Children are opened and created
// with O_NOFOLLOW, so no symbolic link is ever followed beneath the folder and
// no name can lead out of it.
class Dir {
 public:
  Dir() = default;
  explicit Dir(int fd) : fd_(fd) {}
  Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  // Opens a folder by path (links along the path are followed: the caller
  // chose it).
  static base::Result<Dir> open(const fs::path& path);

  // Opens the child folder `name`; with `create` a missing one is made first
  // (and `made`, when given, tells whether this call made it). A symbolic
  // link in its place is refused (ELOOP or ENOTDIR).
  base::Result<Dir> open_child(std::string_view name, bool create, bool* made = nullptr) const;

  // The entries of the folder ("." and ".." left out), in the order the
  // system lists them, read from the handle's current position: call it once
  // on a freshly opened folder.
  base::Result<std::vector<DirEntry>> entries() const;
  // Metadata of the child `name` itself; a symbolic link reports Link.
  base::Result<FileInfo> child_info(std::string_view name) const;
  // Opens the child `name` for reading as open_regular_read does.
  base::Result<ReadableFile> open_file_read(std::string_view name) const;

  base::Result<FileInfo> info() const;
  base::Result<FileIdentity> identity() const;
  base::Status set_mode(unsigned mode) const;
  // A second handle of the same open folder.
  base::Result<Dir> duplicate() const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The folders along one path beneath an open root folder, entered component
// by component as Dir::open_child does (never through a link). Only a bounded
// number of them stay open: the deepest kKeptLevels and every
// kAnchorEvery-th level; a level that was closed is opened again from the
// nearest open one above it when it is needed. A path thousands of levels
// deep thus holds few descriptors, and moving between neighbouring paths
// costs the components that changed, not a walk from the root.
class DirStack {
 public:
  static constexpr std::size_t kKeptLevels = 32;
  static constexpr std::size_t kAnchorEvery = 64;

  explicit DirStack(Dir root) : root_(std::move(root)) {}

  // Levels beneath the root (0: the root itself is current).
  std::size_t depth() const { return levels_.size(); }
  // The component of level `i` (0-based, i < depth()).
  const std::string& name(std::size_t i) const { return levels_[i].name; }
  // Leaves the levels from `depth` on.
  void truncate(std::size_t depth);
  // Enters the child folder `name` of the current one (made first when
  // missing and `create`; `made`, when given, tells whether it was). On
  // failure the stack is unchanged.
  base::Status push(std::string_view name, bool create, bool* made = nullptr);
  // The current folder, opened again when it had been closed.
  base::Result<const Dir*> current();

 private:
  struct Level {
    std::string name;
    Dir dir;  // fd() < 0 while closed
  };
  bool kept(std::size_t i) const { return i % kAnchorEvery == 0 || i + kKeptLevels >= levels_.size(); }
  void close_unkept(std::size_t from, std::size_t to);

  Dir root_;
  std::vector<Level> levels_;
};

}  // namespace vltx::platform

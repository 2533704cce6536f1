// The file system as the file manager reads it: a file's metadata, a folder
// read entry by entry, and the table of mounts, with their Linux meaning
// (stat/lstat, an O_DIRECTORY descriptor with readdir and fstatat, and
// /proc/self/mountinfo); and a file mapped into memory (the fonts).
//
// Contract:
// - Nothing here follows a link unless asked, and nothing blocks on a FIFO:
//   a folder is opened with O_NONBLOCK and O_DIRECTORY.
// - Failures are values: none, or the errno of the failed call.
// - A FolderStream is used by one thread at a time, except `child_info`,
//   which many threads may call at once (it only reads the folder's
//   descriptor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veltrix::desktop {

// What the metadata of one file says.
struct FileInfo {
  enum class Kind : unsigned char { Folder, Regular, Other };
  Kind kind = Kind::Other;
  std::uint64_t size = 0;           // st_size (0 for a negative one)
  std::int64_t modified_seconds = 0;  // st_mtim, Unix time
  std::uint32_t modified_nanos = 0;
  // What no copy keeps (cp -p, rsync -a and touch -r set the size and the
  // modification time alike): the inode's last change (st_ctim) and the
  // file's identity.
  std::int64_t changed_seconds = 0;
  std::uint32_t changed_nanos = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The metadata of `path`, its final link followed (stat) or not (lstat);
// none when it cannot be read.
std::optional<FileInfo> file_info(const std::string& path, bool follow_links);

// One entry of a folder as its directory record gives it.
struct FolderEntry {
  enum class Type : unsigned char { Folder, NotFolder, Unknown };
  std::string name;  // the entry's bytes, never "." or ".."
  Type type = Type::Unknown;
};

// An open folder, read entry by entry.
class FolderStream {
 public:
  // The folder at `path`; none with `error` set to the errno otherwise.
  static std::optional<FolderStream> open(const std::string& path, int& error);

  // The next entry; none at the end or when reading fails. The folder stays
  // open for child_info until close.
  std::optional<FolderEntry> next();
  // The metadata of the entry `name` of this folder, links not followed.
  std::optional<FileInfo> child_info(const std::string& name) const;
  // Closes the folder now (the destructor does it otherwise).
  void close();

 private:
  struct Dir;
  struct Closer {
    void operator()(Dir* d) const;
  };
  explicit FolderStream(Dir* d) : dir_(d) {}
  std::unique_ptr<Dir, Closer> dir_;
};

// A regular file's whole content mapped read-only into memory; the mapping
// lives as long as any copy of `keeper`.
struct MappedFile {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::shared_ptr<void> keeper;
};
// None when `path` cannot be opened, is no regular file or is empty.
std::optional<MappedFile> map_file(const std::string& path);

// The system's table of mounts in the mountinfo form of Linux
// (/proc/self/mountinfo); empty when it cannot be read.
std::string read_mount_table();

}  // namespace veltrix::desktop

// Reading a folder of the file system: one pass over its entries with the
// metadata of each read without following a link (the desktop room's
// FolderStream).
//
// A symbolic link is never a folder (a link to a folder is listed as a file
// with the link's own size), hidden names are listed, "." and ".." are not,
// and an entry whose metadata cannot be read is left out. Names are the raw
// bytes of the directory entry; make text for the screen with `vltx::to_utf8_lossy`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/instant.hpp"
#include "base/result.hpp"
#include "desktop/file_system.hpp"

namespace veltrix::files {

// Mount points that are never touched (network and FUSE mounts: a stat on a
// dead server or a hung daemon blocks the caller), as full paths written as
// the mount table writes them. See `unprobed_mounts` in drives.hpp.
using MountSet = std::unordered_set<std::string>;

// A failed system call: the errno value and the system's description.
struct OsError {
  int code = 0;
  // The system's message (or `description`, the same in the user's language)
  // followed by " (os error N)", as the folder notice shows it.
  std::string text(std::string_view description = {}) const;
};

// One entry of a folder, from its directory record and its own metadata.
struct DirRecord {
  std::string name;              // the entry's bytes, never "." or ".."
  bool is_dir = false;           // a real folder; a link to one is not
  bool is_regular = false;       // a regular file: the only kind ever opened as an archive
  std::uint64_t size = 0;        // st_size; meaningful for everything but folders
  vltx::base::Instant modified;        // st_mtim
  // False for an entry that is an unprobed mount point: listed as a folder,
  // with no size and no time, and without any call on it.
  bool probed = true;
};

// Whether a listed entry may be opened as an archive: a regular file whose
// name ends in ".vltx". A FIFO, device or link so named is not (opening a
// FIFO would block).
bool is_archive_candidate(const DirRecord& record);

// An open folder, read entry by entry.
class DirReader {
 public:
  // `unprobed`, when given, must outlive the reader.
  static vltx::base::Result<DirReader, OsError> open(const std::string& path, const MountSet* unprobed = nullptr);

  // The next entry whose metadata could be read; none at the end. Entries
  // that fail are skipped, and a failing readdir ends the reading.
  std::optional<DirRecord> next();

  // The next entry's name and whether it is a real folder, from the
  // directory record's type alone when the file system gives one (the search
  // walk asks no more than that); metadata is read only for an unknown type.
  struct Brief {
    std::string name;
    bool is_dir = false;
    bool enterable = true;  // false for an unprobed mount point
  };
  std::optional<Brief> next_brief();

  // Every remaining entry, as calling `next` to the end gives them. The names
  // are read first; the metadata of a large folder is then read on a few
  // threads at once (the call still returns only when all is read).
  std::vector<DirRecord> rest();

 private:
  struct Stream;  // the desktop room's folder stream
  struct Closer {
    void operator()(Stream* s) const;
  };
  explicit DirReader(Stream* s) : dir_(s) {}
  bool unprobed(const std::string& name) const;
  // The next directory record; at the end the folder is closed.
  std::optional<desktop::FolderEntry> next_entry();
  std::unique_ptr<Stream, Closer> dir_;
};

// Every readable entry of the folder, in the order the system returns them.
vltx::base::Result<std::vector<DirRecord>, OsError> read_folder(const std::string& path,
                                                                const MountSet* unprobed = nullptr);

// Whether `path` names an archive that may be opened: its name ends in
// ".vltx" and the path itself (not followed) is a regular file. The check for
// a path taken from a row or a search result, where only the name is known.
bool is_archive_file(const std::string& path);

// What an address typed into the address bar leads to, once white space
// (Unicode White_Space) around it is removed: an existing folder (links
// followed), else an existing regular file that is no link and whose name
// ends in ".vltx", else nothing.
enum class AddressKind : unsigned char { Folder, Archive, NotFound };
struct Address {
  AddressKind kind = AddressKind::NotFound;
  std::string path;  // the trimmed text
};
Address resolve_address(std::string_view typed);

// Kinds of what a typed path names, with links followed (an address typed by
// the user may go through links).
enum class PathKind : unsigned char { Missing, Folder, RegularFile, Other };
PathKind path_kind(const std::string& path);
// Whether the path itself (not followed) is a regular file.
bool is_regular_file_no_follow(const std::string& path);

}  // namespace veltrix::files

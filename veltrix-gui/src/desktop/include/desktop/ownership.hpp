// Whether a path is the window's own to remove, rename over, truncate or
// write over: the one question every removal and replacement of the window
// asks first, answered against what stands there now.
//
// A path is ours only on one of these grounds:
// - MadeHere: this run made it, and it is still that very object (its
//   device and inode, noted when it was made, are what the path leads to);
// - MadeHereHolding: the same for a file whose content this run knows
//   (it wrote it whole), which must still hold exactly that;
// - Recorded: a regular file of this user that a view folder's record names,
//   holding the content the record names (size and SHA-256) as it is read
//   now;
// - RecordedFolder: a folder a view folder's record names (or the view
//   folder itself), once it is empty;
// - LeftoverOfDeadRun: a folder under a name made by make_temp_name in one
//   of the window's own places, of this user, that no live run holds
//   locked. Of what it holds, only what its own record shows to be ours goes
//   (the caller's `clear`, which asks on the grounds above), and the folder
//   itself only once that left it empty;
// - UserAsked: the user asked for exactly this file to be written (a
//   confirmed save dialog, a setting changed in the window's own settings
//   file, the file a test hook's variable names); what stands there is
//   nothing or a regular file (or a link to one, written through), never a
//   folder, a device or a pipe.
// What never shows it: a name pattern alone, a process id in a name, a magic
// header alone, a mark inside a file the user can edit, the place a path is
// in.
//
// Removal never follows a link (a link is removed as itself) and never
// enters another file system. Everything here but the functions whose names
// end in "_now" may allocate; those are safe in a signal handler.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/file.hpp"

namespace veltrix::desktop {

namespace fs = std::filesystem;

// Deeper than this a tree is neither judged, recorded nor removed: nothing
// the window writes comes near it, and the signal handler's removal has a
// fixed stack.
inline constexpr int kDeepest = 64;

// A file or folder as the system knows it, whatever its name.
using FileIdentity = vltx::platform::FileIdentity;

// The identity of what `path` names, a final link itself (not followed);
// none when nothing is there or it cannot be looked at.
std::optional<FileIdentity> identity_of(const fs::path& path);
// The identity of an open descriptor's file.
std::optional<FileIdentity> identity_of(int fd);

// How a file stood when it was looked at (platform/file.hpp). A change
// within the clock tick of the look may keep the stamp: only the signal
// handler, which cannot read a file, goes by a stamp alone.
using FileStamp = vltx::platform::FileStamp;
// The stamp of `name` in the folder `dir_fd` (AT_FDCWD for a whole path), a
// final link itself; none when nothing is there. And of an open file.
using vltx::platform::stamp_of;

// ---- Content --------------------------------------------------------------

using Sha256 = std::array<std::uint8_t, 32>;

// A file's content as a record names it.
struct RecordedContent {
  std::uint64_t size = 0;
  Sha256 sha256{};
  bool operator==(const RecordedContent&) const = default;
};

// Incremental SHA-256, as the caller computes it: this room is linked into
// the installer too, which carries no crypto library.
class ContentHasher {
 public:
  virtual ~ContentHasher() = default;
  virtual void add(std::span<const std::uint8_t> bytes) = 0;
  virtual Sha256 finish() = 0;
};
using MakeHasher = std::function<std::unique_ptr<ContentHasher>()>;

RecordedContent content_of_bytes(std::string_view bytes, const MakeHasher& hasher);
// The content of the open regular file `fd`, read whole from its start, with
// its stamp; none when it is no regular file, a read fails or it changed
// while it was read.
struct FoundContent {
  RecordedContent content;
  FileStamp stamp;
};
std::optional<FoundContent> content_of_file(int fd, const MakeHasher& hasher);

// ---- Grounds --------------------------------------------------------------

struct MadeHere {
  FileIdentity made;
};
// A file this run made and wrote whole, still that very file, a regular file
// that holds exactly `bytes` (a file whose content this run knows).
struct MadeHereHolding {
  FileIdentity made;
  std::string bytes;
};
struct Recorded {
  RecordedContent content;
  MakeHasher hasher;
};
struct RecordedFolder {
  std::optional<FileIdentity> made;  // when known: still that folder
};
struct LeftoverOfDeadRun {
  std::string prefix;  // make_temp_name's prefix and suffix of the folder's name
  std::string suffix;
  // Removes from the claimed folder (open, locked) what its record shows to
  // be ours, the record last; true when the record went, so that the folder
  // may go once empty. None: nothing in it is ours.
  std::function<bool(int folder_fd)> clear;
};
struct UserAsked {};
using Grounds = std::variant<MadeHere, MadeHereHolding, Recorded, RecordedFolder, LeftoverOfDeadRun, UserAsked>;

// Whether `name` in the folder `dir_fd` (AT_FDCWD with a whole path) is ours
// on `grounds`, now. For Recorded, `found` gets the stamp of the file found
// holding the content.
bool is_ours(int dir_fd, const char* name, const Grounds& grounds, FileStamp* found = nullptr);
bool is_ours(const fs::path& path, const Grounds& grounds);

// Removes `name` in `dir_fd` when is_ours holds: a file or link, an empty
// folder (RecordedFolder), a whole tree (MadeHere), a file still as it was
// found holding its bytes (MadeHereHolding), or
// what a dead run's record accounts for (LeftoverOfDeadRun, its lock kept
// for as long as it removes). A recorded file goes only while it still
// stands as it was found. What cannot be removed stays. True when nothing
// is left there.
bool remove_if_ours(int dir_fd, const char* name, const Grounds& grounds);
bool remove_if_ours(const fs::path& path, const Grounds& grounds);

// ---- In a signal handler --------------------------------------------------

// The removal of a folder this run made (MadeHere): `name` in the folder
// `dir_fd`, only while it is still the object `made`; with everything below
// it, links not followed, nothing on another file system entered, folders
// deeper than a limit left.
void remove_tree_now(int dir_fd, const char* name, FileIdentity made) noexcept;

// Opens, below the folder `root_fd`, the folder that holds the last name of
// `relative` ("a/b/c.txt": the folder a/b), never following a link nor
// leaving the root's file system, and points `last` at that name in
// `relative`. The descriptor is the caller's to close; -1 when there is no
// such folder or `relative` is not a plain relative path.
int open_parent_now(int root_fd, const char* relative, const char** last) noexcept;

// Recorded, for a file put in place with `stamp` (as it stood right after
// it took its name): `relative` below `root_fd` goes while it is still a
// regular file with that stamp.
void remove_stamped_now(int root_fd, const char* relative, const FileStamp& stamp) noexcept;
// RecordedFolder: the folder `relative` below `root_fd` goes when empty.
void remove_empty_folder_now(int root_fd, const char* relative) noexcept;
// RecordedFolder with the folder's identity: `name` in `dir_fd` goes when
// it is empty and still the folder `made`.
void remove_folder_now(int dir_fd, const char* name, FileIdentity made) noexcept;
// Whether the open folder `fd` holds nothing but `only` (none: nothing at all).
bool holds_only_now(int fd, const char* only) noexcept;

}  // namespace veltrix::desktop

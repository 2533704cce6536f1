// Whether a path is the window's own to remove, rename over, truncate or
// write over: the one question every removal and replacement of the window
// asks first, answered against what stands there now.
//
// A path is ours only on one of these grounds:
// - MadeHere: this run made it, and it is still that very object (its
//   device and inode, noted when it was made, are what the path leads to);
// - LeftoverOfDeadRun: a folder under a name made by make_temp_name in one
//   of the window's own places, that no live run holds locked, holding only
//   what the window writes into such a folder: folders and regular files of
//   this user, on its own file system;
// - UserAsked: the user asked for exactly this file to be written (a
//   confirmed save dialog, a setting changed in the window's own settings
//   file, the file a test hook's variable names); what stands there is
//   nothing or a regular file, never a folder, a device or a pipe.
// What never shows it: a name pattern, a process id in a name, a magic
// header alone, a mark inside a file the user can edit, the place a path is
// in.
//
// Removal never follows a link (a link is removed as itself) and never
// enters another file system. Everything here but `remove_tree_now` may
// allocate; that one is safe in a signal handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace veltrix::desktop {

namespace fs = std::filesystem;

// A file or folder as the system knows it, whatever its name.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names, a final link itself (not followed);
// none when nothing is there or it cannot be looked at.
std::optional<FileIdentity> identity_of(const fs::path& path);
// The identity of an open descriptor's file.
std::optional<FileIdentity> identity_of(int fd);

struct MadeHere {
  FileIdentity made;
};
struct LeftoverOfDeadRun {
  std::string prefix;  // make_temp_name's prefix and suffix of the folder's name
  std::string suffix;
};
struct UserAsked {};
using Grounds = std::variant<MadeHere, LeftoverOfDeadRun, UserAsked>;

// Whether `path` is ours to remove or replace on `grounds`, now.
bool is_ours(const fs::path& path, const Grounds& grounds);

// Removes `path` (a file, a link, or a folder with all it holds) when
// is_ours holds, keeping a dead run's lock for as long as it removes. What
// cannot be removed stays. True when nothing is left at `path`.
bool remove_if_ours(const fs::path& path, const Grounds& grounds);

// The signal handler's removal of a folder this run made: `name` in the
// folder `dir_fd` (AT_FDCWD for a whole path), only while it is still the
// object `made`; with everything below it, links not followed, nothing on
// another file system entered, folders deeper than a limit left. System
// calls alone, no memory taken, no lock: async-signal-safe.
void remove_tree_now(int dir_fd, const char* name, FileIdentity made) noexcept;

}  // namespace veltrix::desktop

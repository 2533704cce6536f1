// Drives as mount points. The drive list is "/" first, then the real file
// systems and the user's mounts from /proc/self/mountinfo, each mount point
// once, in byte order of their paths. Pseudo file systems (proc, sysfs,
// tmpfs, cgroup, ...) and mounts below /proc, /sys, /dev and /run (except
// /run/media, where removable media appear) are left out.
//
// Network and FUSE mounts are listed without being touched: a stat on a dead
// NFS server or a hung FUSE daemon blocks the caller. Local block-device
// mounts are checked to be folders (a bind-mounted file such as /etc/hosts
// in a container is no drive).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder.hpp"

namespace veltrix::files {

enum class MountKind : unsigned char {
  Root,     // "/"
  Local,    // a file system on a block device
  Network,  // NFS, SMB and the like
  Fuse,     // a file system in user space
};

struct Mount {
  std::string mount_point;  // bytes, escapes such as \040 decoded
  std::string fs_type;      // "ext4", "fuse.sshfs", ...
  std::string source;       // "/dev/sda1", "server:/export", ...
  MountKind kind = MountKind::Local;
  // Network and FUSE mounts are never probed.
  bool probe_allowed() const { return kind == MountKind::Root || kind == MountKind::Local; }
};

// Every mount of a mountinfo table, in table order, pseudo file systems
// included; lines that do not parse are skipped.
std::vector<Mount> parse_mountinfo(std::string_view text);

// The drives of a parsed table: "/" first (always, even when the table
// lacks it), then the mounts that are drives, sorted by mount point. For a
// mount point mounted over, the last mount wins. `is_folder` is asked only
// about Local mounts.
std::vector<Mount> select_drives(const std::vector<Mount>& mounts,
                                 const std::function<bool(const std::string&)>& is_folder);

// The drive list of this process (/proc/self/mountinfo; "/" alone when it
// cannot be read).
std::vector<Mount> list_drives();

// The network and FUSE mount points of a table (hidden places included: a
// hung gvfs or portal daemon blocks as well), for folder reading and the
// search walk to leave untouched.
MountSet unprobed_mounts(const std::vector<Mount>& mounts);
// The same for this process's mount table.
MountSet current_unprobed_mounts();

// The drive's name in every place that shows one: the mount point as text
// ("/" for the root). Taken from the path alone, so a row that keeps only
// its root path can be named again after a language switch.
std::string drive_name(std::string_view mount_point);

}  // namespace veltrix::files

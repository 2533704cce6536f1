/*
 * Reads the kernel's mount table in mountinfo form and picks the mounts to show as drives.
 * parse_mountinfo splits each line into fields, unescapes the mount point, type and source, skips
 * lines it cannot read, and gives each Mount a kind. select_drives keeps the last mount of each
 * mount point and drops pseudo file systems, system places and local mounts without a device
 * (other than ZFS) or without a folder. It lists root first and the rest by path. list_drives and
 * current_unprobed_mounts run read_mount_table through these steps; unprobed_mounts collects
 * non-pseudo mounts whose probe_allowed is false.
 */
#include "files/drives.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.hpp"
#include "files/paths.hpp"
#include "desktop/file_system.hpp"

namespace veltrix::files {
namespace {

// Kernel and virtual file systems that hold no user files.
const std::unordered_set<std::string_view>& pseudo_types() {
  // Built once on first use; the views point at string literals, so they stay valid.
  static const std::unordered_set<std::string_view> k = {
      "proc",       "sysfs",    "devtmpfs", "devpts",     "tmpfs",      "ramfs",      "cgroup",
      "cgroup2",    "securityfs", "pstore", "bpf",        "debugfs",    "tracefs",    "mqueue",
      "hugetlbfs",  "configfs", "fusectl",  "autofs",     "binfmt_misc", "efivarfs",  "nsfs",
      "rpc_pipefs", "nfsd",     "selinuxfs", "overlay",   "squashfs",   "rootfs",     "devfs",
      "sockfs",     "pipefs",   "cpuset",   "none"};
  return k;
}

const std::unordered_set<std::string_view>& network_types() {
  static const std::unordered_set<std::string_view> k = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "davfs", "lustre", "gfs2", "ocfs2", "beegfs"};
  return k;
}

bool has_prefix_component(std::string_view path, std::string_view folder) {
  // The path must equal folder or go on with a slash, so "/devices" is not inside "/dev".
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

bool hidden_place(std::string_view mount_point) {
  // Removable media mounted under /run/media stay visible even though the rest of /run is hidden.
  if (has_prefix_component(mount_point, "/run/media")) return false;
  for (std::string_view p : {"/proc", "/sys", "/dev", "/run"})
    if (has_prefix_component(mount_point, p)) return true;
  return false;
}

// mountinfo writes space, tab, newline and backslash as "\" and three octal digits.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    // Needs three octal digits after the backslash, so "\040" becomes a space. Values of 0 or of
    // 256 and above, such as "\400", are kept as written.
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      if (v > 0 && v < 256) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Fields are parted by runs of spaces only, and empty fields are dropped.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

MountKind classify(std::string_view mount_point, std::string_view fs_type) {
  if (mount_point == "/") return MountKind::Root;
  // FUSE is tested before network types, so a type such as "fuse.sshfs" counts as Fuse.
  if (fs_type == "fuse" || fs_type == "fuseblk" || fs_type.substr(0, 5) == "fuse.") return MountKind::Fuse;
  // A type with a subtype matches by the text before its first dot, so "nfs4.x" is checked as
  // "nfs4".
  std::string_view base = fs_type.substr(0, fs_type.find('.'));
  if (network_types().count(fs_type) || network_types().count(base)) return MountKind::Network;
  return MountKind::Local;
}

bool is_drive(const Mount& m) {
  if (m.kind == MountKind::Root) return true;
  if (pseudo_types().count(m.fs_type)) return false;
  if (hidden_place(m.mount_point)) return false;
  // A local file system sits on a device; ZFS names its pool instead.
  if (m.kind == MountKind::Local) return m.source.substr(0, 5) == "/dev/" || m.fs_type == "zfs";
  return true;  // network and FUSE mounts of the user
}

}  // namespace

std::vector<Mount> parse_mountinfo(std::string_view text) {
  std::vector<Mount> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    auto f = split_fields(line);
    auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    // Skips lines without a "-" field, or with fewer than six fields before it or without both
    // type and source after it.
    if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    Mount m;
    m.mount_point = unescape(f[4]);
    m.fs_type = unescape(dash[1]);
    m.source = unescape(dash[2]);
    // Mounts whose unescaped point is not an absolute path are dropped.
    if (m.mount_point.empty() || m.mount_point.front() != '/') continue;
    m.kind = classify(m.mount_point, m.fs_type);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<Mount> select_drives(const std::vector<Mount>& mounts,
                                 const std::function<bool(const std::string&)>& is_folder) {
  // The last mount of a mount point is the one in view. Hosts with many
  // containers have thousands of mounts, so look them up by a normal form.
  std::vector<const Mount*> last;
  std::unordered_map<std::string, std::size_t> slot;
  for (const Mount& m : mounts) {
    std::string norm = m.mount_point;
    while (norm.size() > 1 && norm.back() == '/') norm.pop_back();
    auto [it, fresh] = slot.emplace(std::move(norm), last.size());
    if (fresh)
      last.push_back(&m);
    else
      last[it->second] = &m;
  }
  std::vector<Mount> out;
  // Root always comes first, with empty type and source; mounts of kind Root are skipped below, so
  // "/" appears once.
  out.push_back(Mount{"/", "", "", MountKind::Root});
  for (const Mount* m : last) {
    if (m->kind == MountKind::Root || !is_drive(*m)) continue;
    // A local mount must still be a folder, as judged by the caller's is_folder.
    if (m->kind == MountKind::Local && !is_folder(m->mount_point)) continue;
    out.push_back(*m);
  }
  // Sorting from index 1 keeps root first, and a stable sort keeps table order for equal mount
  // points.
  std::stable_sort(out.begin() + 1, out.end(),
                   [](const Mount& a, const Mount& b) { return a.mount_point < b.mount_point; });
  return out;
}

MountSet unprobed_mounts(const std::vector<Mount>& mounts) {
  MountSet out;
  for (const Mount& m : mounts)
    if (!m.probe_allowed() && !pseudo_types().count(m.fs_type)) out.insert(m.mount_point);
  return out;
}

MountSet current_unprobed_mounts() { return unprobed_mounts(parse_mountinfo(desktop::read_mount_table())); }

std::vector<Mount> list_drives() {
  return select_drives(parse_mountinfo(desktop::read_mount_table()), [](const std::string& path) {
    const std::optional<desktop::FileInfo> info = desktop::file_info(path, true);
    return info && info->kind == desktop::FileInfo::Kind::Folder;
  });
}

std::string drive_name(std::string_view mount_point) { return vltx::base::visible_text(mount_point); }

}  // namespace veltrix::files

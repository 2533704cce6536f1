/*
 * Tests turning mount-table text into mount records and picking from them the mounts shown as
 * drives. parse_mountinfo keeps every well-formed line in table order and gives each a kind.
 * select_drives then drops kernel, virtual and hidden mounts and asks a probe callback about each
 * remaining local mount. unprobed_mounts names the network and FUSE mount points, drive_name gives
 * a mount point's display text, and list_drives does all of this for the running machine.
 */
#include "files/drives.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace veltrix::files {
namespace {

// A desktop's table: root on ext4, a separate /home, the EFI partition,
// kernel file systems, a USB stick with a space in its label under
// /run/media, an sshfs mount, an NFS share, the gvfs gateway and a snap.
constexpr char kDesktop[] =
    "22 28 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8000000k\n"
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "30 22 0:27 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n"
    "45 28 259:1 / /boot/efi rw,relatime shared:31 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "46 28 259:3 / /home rw,relatime shared:33 - ext4 /dev/nvme0n1p3 rw\n"
    "50 28 7:0 / /snap/core/1 ro,nodev,relatime shared:35 - squashfs /dev/loop0 ro\n"
    "60 28 0:40 / /tmp rw,nosuid,nodev shared:40 - tmpfs tmpfs rw\n"
    "70 26 8:17 / /run/media/anna/My\\040Stick rw,nosuid,nodev,relatime shared:50 - vfat /dev/sdb1 rw\n"
    "71 26 0:50 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:51 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "72 46 0:51 / /home/anna/remote rw,nosuid,nodev,relatime shared:52 - fuse.sshfs anna@host:/ rw\n"
    "73 28 0:52 / /mnt/nas rw,relatime shared:53 - nfs4 nas:/export rw,vers=4.2\n"
    "74 28 8:33 / /media/anna/Tab\\011Back\\134slash rw - ext4 /dev/sdc1 rw\n";

// Gathers the mount points in order, so that one comparison checks both which drives were chosen
// and in what order.
std::vector<std::string> points(const std::vector<Mount>& drives) {
  std::vector<std::string> out;
  for (const Mount& m : drives) out.push_back(m.mount_point);
  return out;
}

TEST(Drives, ParseFieldsAndEscapes) {
  // Parsing filters nothing: all 15 lines of kDesktop come back, kernel file systems included, and
  // choosing among them is left to select_drives.
  auto mounts = parse_mountinfo(kDesktop);
  ASSERT_EQ(mounts.size(), 15u);
  EXPECT_EQ(mounts[4].mount_point, "/");
  EXPECT_EQ(mounts[4].kind, MountKind::Root);
  EXPECT_EQ(mounts[4].fs_type, "ext4");
  EXPECT_EQ(mounts[4].source, "/dev/nvme0n1p2");
  // The octal escape "\040" in the table decodes to a space.
  EXPECT_EQ(mounts[10].mount_point, "/run/media/anna/My Stick");
  // "\011" decodes to a tab and "\134" to a backslash, in the same mount point.
  EXPECT_EQ(mounts[14].mount_point, "/media/anna/Tab\tBack\\slash");
  // Index 12 is fuse.sshfs, so it is Fuse; 13 is nfs4, so it is Network; 7 is /home on ext4, which
  // is Local because only "/" is Root.
  EXPECT_EQ(mounts[12].kind, MountKind::Fuse);
  EXPECT_EQ(mounts[13].kind, MountKind::Network);
  EXPECT_EQ(mounts[7].kind, MountKind::Local);
}

TEST(Drives, SelectRealAndUserMounts) {
  std::vector<std::string> probed;
  auto drives = select_drives(parse_mountinfo(kDesktop), [&](const std::string& p) {
    probed.push_back(p);
    return true;
  });
  // The expected order is byte order of the mount point, not table order. /sys, /proc, /dev, /run,
  // /tmp, the snap and the gvfs gateway are all left out.
  EXPECT_EQ(points(drives), (std::vector<std::string>{"/", "/boot/efi", "/home", "/home/anna/remote",
                                                      "/media/anna/Tab\tBack\\slash", "/mnt/nas",
                                                      "/run/media/anna/My Stick"}));
  // Network and FUSE mounts are never probed; "/" needs no probe.
  std::set<std::string> asked(probed.begin(), probed.end());
  // Only the local mounts that pass the type and place filters reach the probe; the gvfs gateway
  // is not asked either.
  EXPECT_EQ(asked, (std::set<std::string>{"/boot/efi", "/home", "/media/anna/Tab\tBack\\slash",
                                          "/run/media/anna/My Stick"}));
}

// Each case runs its table through parse_mountinfo and select_drives and lists the drives
// expected, in order.
TEST(Drives, Tables) {
  struct Case {
    const char* name;
    const char* table;
    std::vector<std::string> drives;
  } cases[] = {
      {"empty table still has the root", "", {"/"}},
      {"garbage lines are skipped",
       "nonsense\n1 2 3\n\n 40 1 8:1 / /data rw - ext4 /dev/sda1 rw\n41 1 8:2 / /x rw -\n", {"/", "/data"}},
      {"optional fields before the dash",
       "40 1 8:1 / /data rw shared:1 master:2 propagate_from:3 - xfs /dev/sda1 rw\n", {"/", "/data"}},
      {"container: overlay root, bind-mounted files left out by the probe",
       "500 400 0:60 / / rw - overlay overlay rw,lowerdir=/x\n"
       "501 500 8:1 /var/lib/docker/containers/abc/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
       "502 500 8:1 /srv/data /data rw - ext4 /dev/sda1 rw\n",
       {"/", "/data"}},
      {"mounted over: the last mount is the one in view",
       "40 1 8:1 / /data rw - ext4 /dev/sda1 rw\n41 40 0:30 / /data rw - tmpfs tmpfs rw\n", {"/"}},
      {"mounted over the other way",
       "40 1 0:30 / /data rw - tmpfs tmpfs rw\n41 40 8:1 / /data/ rw - ext4 /dev/sda1 rw\n", {"/", "/data/"}},
      {"smb and cifs are network, fuseblk is FUSE",
       "40 1 0:40 / /mnt/win rw - cifs //srv/share rw\n41 1 8:2 / /mnt/ntfs rw - fuseblk /dev/sdb2 rw\n",
       {"/", "/mnt/ntfs", "/mnt/win"}},
      {"kernel places are left out whatever the type",
       "40 1 8:1 / /dev/shm/x rw - ext4 /dev/sda1 rw\n41 1 0:50 / /proc/fs/nfsd rw - nfsd nfsd rw\n"
       "42 1 0:51 / /run/user/1000/doc rw - fuse.portal portal rw\n",
       {"/"}},
      {"a mount with no device is no drive", "40 1 0:70 / /srv/img rw - ext4 none rw\n", {"/"}},
      {"ZFS datasets name their pool", "40 1 0:71 / /tank/home rw - zfs tank/home rw\n", {"/", "/tank/home"}},
      {"relative mount points are skipped", "40 1 8:1 / data rw - ext4 /dev/sda1 rw\n", {"/"}},
  };
  for (const Case& c : cases) {
    // The probe refuses only "/etc/hosts", so in the container case the bind-mounted file drops
    // out while /data stays.
    auto drives = select_drives(parse_mountinfo(c.table), [](const std::string& p) { return p != "/etc/hosts"; });
    // The case name labels any failure, so one loop can cover every table.
    EXPECT_EQ(points(drives), c.drives) << c.name;
  }
}

TEST(Drives, ProbeFailureLeavesLocalMountOut) {
  // A probe that fails for /home keeps /home out, even though its type and place qualify it.
  auto drives = select_drives(parse_mountinfo(kDesktop), [](const std::string& p) { return p != "/home"; });
  for (const Mount& m : drives) EXPECT_NE(m.mount_point, "/home");
}

TEST(Drives, NetworkAndFuseMountsAreUnprobed) {
  // The gvfs gateway is listed here even though select_drives leaves it out, so a folder reader
  // can skip probing it.
  EXPECT_EQ(unprobed_mounts(parse_mountinfo(kDesktop)),
            (MountSet{"/run/user/1000/gvfs", "/home/anna/remote", "/mnt/nas"}));
  // A kernel control file system under /sys yields an empty set.
  EXPECT_TRUE(unprobed_mounts(parse_mountinfo("40 1 0:9 / /sys/fs/fuse/connections rw - fusectl fusectl rw\n")).empty());
}

TEST(Drives, NameIsTheMountPointAsText) {
  EXPECT_EQ(drive_name("/"), "/");
  EXPECT_EQ(drive_name("/run/media/anna/My Stick"), "/run/media/anna/My Stick");
  // The byte 0xFF is not valid UTF-8, so it is shown as the escape "\xFF" rather than passed
  // through.
  EXPECT_EQ(drive_name("/media/\xff"), "/media/\\xFF");  // the byte written out, as on every row
}

TEST(Drives, ThisMachineListsTheRootFirst) {
  // This reads the real mount table of the machine running the test.
  auto drives = list_drives();
  ASSERT_FALSE(drives.empty());
  // The root comes first and appears only once, even when the table itself lists no root; the
  // empty-table case shows "/" is still returned.
  EXPECT_EQ(drives[0].mount_point, "/");
  EXPECT_EQ(drives[0].kind, MountKind::Root);
  for (std::size_t i = 1; i < drives.size(); ++i) EXPECT_NE(drives[i].mount_point, "/");
}

}  // namespace
}  // namespace veltrix::files

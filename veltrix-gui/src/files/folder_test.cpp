/*
 * Tests folder listing, the low-level folder reader, path classification and address-bar
 * resolution against real entries built in a temporary tree. Most tests list the tree, then key
 * the records by name so that checks do not depend on the order the system returns. Entries are
 * made of every kind: folders, files, FIFOs, links (including dangling ones) and names that are
 * not UTF-8. The thread test builds one large folder and reads it twice: entry by entry, which
 * gives the reference order, and through `read_folder`, which must match it record for record.
 */
#include "files/folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "testing/tree.hpp"

namespace veltrix::files {
namespace {

using testing::TempTree;

// Keys the records by name, so a duplicate name would keep only the last one; callers also check
// the map's size, so a duplicate shows up as a short count.
std::map<std::string, DirRecord> by_name(const std::vector<DirRecord>& records) {
  std::map<std::string, DirRecord> out;
  for (const DirRecord& r : records) out[r.name] = r;
  return out;
}

TEST(Folder, KindsOfEntries) {
  TempTree t;
  t.dir("sub");
  t.file(".hidden", "h");
  t.file("data.bin", "12345");
  t.file("a.vltx", "not really");
  t.fifo("x.vltx");
  t.link("sub", "link-to-dir");
  t.link("missing-target", "dangling");
  t.link("a.vltx", "link.vltx");
  // The name holds bytes that are not UTF-8, plus printf-style characters; the record must keep
  // them byte for byte for the lookup in `cases` to find it.
  t.file("bad\xff\xfe name %s ##", "");
  auto listed = read_folder(t.root());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  auto m = by_name(*listed);
  // Nine entries were made above; "." and ".." must not be among them.
  EXPECT_EQ(m.size(), 9u);
  EXPECT_EQ(m.count("."), 0u);
  EXPECT_EQ(m.count(".."), 0u);

  struct Case {
    const char* name;
    bool is_dir;
    bool is_regular;
    bool candidate;
  } cases[] = {
      {"sub", true, false, false},
      {".hidden", false, true, false},
      {"data.bin", false, true, false},
      {"a.vltx", false, true, true},
      {"x.vltx", false, false, false},  // a FIFO is never an archive
      {"link-to-dir", false, false, false},  // a link to a folder is a file
      {"dangling", false, false, false},
      {"link.vltx", false, false, false},
      {"bad\xff\xfe name %s ##", false, true, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(m.count(c.name), 1u) << c.name;
    const DirRecord& r = m[c.name];
    EXPECT_EQ(r.is_dir, c.is_dir) << c.name;
    EXPECT_EQ(r.is_regular, c.is_regular) << c.name;
    EXPECT_EQ(is_archive_candidate(r), c.candidate) << c.name;
  }
  EXPECT_EQ(m["data.bin"].size, 5u);
  // The link is measured without following it, so its size is the length of its target text "sub",
  // which is 3 bytes.
  EXPECT_EQ(m["link-to-dir"].size, 3u);  // the link's own size: its target "sub"
}

TEST(Folder, UnprobedMountPointsAreListedUntouched) {
  TempTree t;
  t.dir("nas");
  t.file("nas/inside");
  t.file("file");
  t.fifo("pipe");  // had it been stat-ed, it would come back as a FIFO, not a folder
  // "/elsewhere" lies outside the tree and adds no row; "pipe" shows that an entry in the set is
  // never stat-ed.
  MountSet unprobed{t.path("nas"), t.path("pipe"), "/elsewhere"};
  // The folder path may be written with a trailing separator.
  for (std::string folder : {t.root(), t.root() + "/"}) {
    auto listed = read_folder(folder, &unprobed);
    ASSERT_TRUE(listed.ok());
    auto m = by_name(*listed);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_TRUE(m["nas"].is_dir);
    EXPECT_FALSE(m["nas"].probed);
    EXPECT_TRUE(m["pipe"].is_dir);  // a mount point is a folder
    EXPECT_FALSE(m["pipe"].probed);
    // An unprobed entry keeps the default Instant because no call was made to read its time.
    EXPECT_EQ(m["pipe"].modified, vltx::base::Instant{});
    EXPECT_TRUE(m["file"].probed);
    EXPECT_TRUE(m["file"].is_regular);
  }
}

TEST(Folder, ModificationTimeWithNanoseconds) {
  TempTree t;
  t.file("f");
  // The first timespec sets the access time and the second the modification time; only the second
  // (1600000000 s, 987654321 ns) may appear in `modified`, nanoseconds included.
  struct timespec times[2] = {{1700000000, 123456789}, {1600000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.path("f").c_str(), times, 0), 0);
  auto listed = read_folder(t.root());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].modified.seconds, 1600000000);
  EXPECT_EQ((*listed)[0].modified.nanos, 987654321u);
}

TEST(Folder, EmptyFolder) {
  TempTree t;
  auto listed = read_folder(t.root());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
}

TEST(Folder, FailuresCarryTheSystemError) {
  TempTree t;
  t.file("plain");
  t.fifo("pipe");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {t.path("nothing"), ENOENT},
      {t.path("plain"), ENOTDIR},
      {t.path("plain/below"), ENOTDIR},
      {t.path("pipe"), ENOTDIR},  // refused without blocking
  };
  // Each path must fail with the errno of the failing call. "plain/below" gives ENOTDIR because
  // one of its components is a file.
  for (const Case& c : cases) {
    auto listed = read_folder(c.path);
    ASSERT_FALSE(listed.ok()) << c.path;
    EXPECT_EQ(listed.error().code, c.code) << c.path;
  }
  OsError e{ENOENT};
  // ENOENT is 2, so the system message is followed by " (os error 2)".
  EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
}

TEST(Folder, UnreadableFolderAndUnreadableEntries) {
  TempTree t;
  // The lambda returns the first failed check as text, or an empty string when all pass;
  // permission bits only hold for a user without privileges.
  std::string failure = testing::as_unprivileged(t.root(), [&]() -> std::string {
    // A folder that cannot be read at all.
    std::string locked = t.path("locked");
    // Mode 0 denies reading, so opening the folder fails with EACCES.
    if (::mkdir(locked.c_str(), 0) != 0) return "mkdir locked";
    auto listed = read_folder(locked);
    if (listed.ok()) return "an unreadable folder was read";
    if (listed.error().code != EACCES) return "wrong error: " + listed.error().text();
    // A folder that can be listed but not searched (read without execute):
    // readdir gives the names, fstatat fails on each, so every entry is skipped.
    std::string noexec = t.path("noexec");
    if (::mkdir(noexec.c_str(), 0700) != 0) return "mkdir noexec";
    t.file("noexec/a");
    t.file("noexec/b");
    // Permissions are removed only after the two files are created, because creating them needs
    // write and search access to the folder.
    if (::chmod(noexec.c_str(), 0400) != 0) return "chmod";
    auto partial = read_folder(noexec);
    if (!partial.ok()) return "a listable folder failed: " + partial.error().text();
    if (!partial->empty()) return "entries without metadata were listed";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(Folder, LargeFolderReadOnSeveralThreadsKeepsOrderAndMetadata) {
  // Enough entries for the metadata to be read in parts on several threads:
  // every record must come in the system's order with its own kind and size.
  TempTree t;
  // Every 97th entry is a folder, which gives 124 folders from f0 to f11931; each file holds i % 7
  // bytes.
  for (int i = 0; i < 12000; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (i % 97 == 0) {
      t.dir(name);
    } else {
      t.file(name, std::string(static_cast<std::size_t>(i % 7), 'x'));
    }
  }
  std::vector<DirRecord> one_by_one;
  {
    // The block closes this reader before `read_folder` opens the folder again.
    auto reader = DirReader::open(t.root());
    ASSERT_TRUE(reader.ok());
    while (auto r = reader->next()) one_by_one.push_back(std::move(*r));
  }
  auto listed = read_folder(t.root());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 12000u);
  ASSERT_EQ(listed->size(), one_by_one.size());
  for (std::size_t i = 0; i < listed->size(); ++i) {
    const DirRecord& r = (*listed)[i];
    ASSERT_EQ(r.name, one_by_one[i].name) << i;
    // For example, "f123" gives n = 123: that is not a multiple of 97, so the entry is a file of
    // 123 % 7 = 4 bytes.
    const int n = std::stoi(r.name.substr(1));
    EXPECT_EQ(r.is_dir, n % 97 == 0) << r.name;
    if (!r.is_dir) { EXPECT_EQ(r.size, static_cast<std::uint64_t>(n % 7)) << r.name; }
    // Times cannot be predicted, so they are compared with the entry-by-entry pass instead.
    EXPECT_EQ(r.modified, one_by_one[i].modified) << r.name;
  }
}

TEST(Folder, BriefReadingAgreesOnFolders) {
  TempTree t;
  t.dir("d");
  t.file("f");
  t.link("d", "l");
  t.fifo("p");
  auto reader = DirReader::open(t.root());
  ASSERT_TRUE(reader.ok());
  std::map<std::string, bool> dirs;
  while (auto b = reader->next_brief()) dirs[b->name] = b->is_dir;
  // The brief reader must agree with `next`: the link to a folder and the FIFO are not folders.
  EXPECT_EQ(dirs, (std::map<std::string, bool>{{"d", true}, {"f", false}, {"l", false}, {"p", false}}));
}

TEST(Folder, PathKinds) {
  TempTree t;
  t.dir("d");
  t.file("f.vltx");
  t.fifo("p.vltx");
  t.link("d", "ld");
  t.link("f.vltx", "lf.vltx");
  EXPECT_EQ(path_kind(t.path("d")), PathKind::Folder);
  // Unlike listing, `path_kind` follows links, so a link to a folder counts as a folder.
  EXPECT_EQ(path_kind(t.path("ld")), PathKind::Folder);  // a typed address follows links
  EXPECT_EQ(path_kind(t.path("f.vltx")), PathKind::RegularFile);
  EXPECT_EQ(path_kind(t.path("p.vltx")), PathKind::Other);
  EXPECT_EQ(path_kind(t.path("none")), PathKind::Missing);
  EXPECT_TRUE(is_regular_file_no_follow(t.path("f.vltx")));
  // The no-follow check sees the link itself, not the regular file it points to.
  EXPECT_FALSE(is_regular_file_no_follow(t.path("lf.vltx")));
  EXPECT_FALSE(is_regular_file_no_follow(t.path("p.vltx")));
}

TEST(Folder, TypedAddresses) {
  TempTree t;
  t.dir("Папка с пробелом ");
  t.file("notes.txt");
  t.file("box.VLTX");
  t.fifo("pipe.vltx");
  t.link("box.VLTX", "link.vltx");
  t.link("Папка с пробелом ", "dir-link");
  t.dir("folder.vltx");
  struct Case {
    std::string typed;
    AddressKind kind;
    std::string path;
  } cases[] = {
      {"  " + t.root() + "\t\n", AddressKind::Folder, t.root()},
      {"\u00A0" + t.path("dir-link") + "\u3000", AddressKind::Folder, t.path("dir-link")},  // links followed
      {t.path("box.VLTX") + " ", AddressKind::Archive, t.path("box.VLTX")},
      {t.path("folder.vltx"), AddressKind::Folder, t.path("folder.vltx")},
      {t.path("notes.txt"), AddressKind::NotFound, t.path("notes.txt")},
      {t.path("pipe.vltx"), AddressKind::NotFound, t.path("pipe.vltx")},  // never opened
      {t.path("link.vltx"), AddressKind::NotFound, t.path("link.vltx")},  // a link is no archive here
      {t.path("missing"), AddressKind::NotFound, t.path("missing")},
      // Trimming takes the folder's own trailing blank too: as typed, that folder cannot be named.
      {t.path("Папка с пробелом "), AddressKind::NotFound, t.path("Папка с пробелом")},
      {"   ", AddressKind::NotFound, ""},
  };
  // No-break space and ideographic space are trimmed like ASCII blanks. An upper-case ".VLTX"
  // still counts as an archive, and a folder named "*.vltx" resolves as a folder. Trimming "   "
  // leaves an empty path, which resolves to NotFound.
  for (const Case& c : cases) {
    Address a = resolve_address(c.typed);
    EXPECT_EQ(a.kind, c.kind) << c.typed;
    EXPECT_EQ(a.path, c.path) << c.typed;
  }
  // The path itself is checked without following it, so the link, the FIFO and the folder named
  // "*.vltx" are all refused.
  EXPECT_TRUE(is_archive_file(t.path("box.VLTX")));
  EXPECT_FALSE(is_archive_file(t.path("pipe.vltx")));
  EXPECT_FALSE(is_archive_file(t.path("link.vltx")));
  EXPECT_FALSE(is_archive_file(t.path("folder.vltx")));
}

}  // namespace
}  // namespace veltrix::files

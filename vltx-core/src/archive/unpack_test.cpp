/*
 * Tests the tar extraction, listing and testing entry points by building archives in memory with
 * TarBuilder and reading them through a TarReader over a MemoryReader. Extraction tests share a
 * fixture sandbox that holds the destination and a sibling folder with one file, and after hostile
 * input they check that nothing beside the destination changed. One test forks a child to cap its
 * data segment with setrlimit and reads the outcome from its exit status; another hands its work
 * to testkit::run_unprivileged. Listing tests check what each entry reports, how sparse content is
 * counted, and that visitors see entries as the reader yields them.
 */
#include "archive/unpack.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "archive/progress.hpp"
#include "base/codec.hpp"
#include "platform/fs.hpp"
#include "tar_craft.hpp"
#include "testkit.hpp"

using vltx::base::MemoryReader;
using vltx::base::as_bytes;

namespace vltx::archive {
namespace {

using testkit::TarBuilder;
using testkit::TarHeaderSpec;

// A file that cannot be opened gives an empty string rather than an exception, so a missing file
// shows up as a content mismatch.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every path under `root`, relative, links not followed.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // recursive_directory_iterator does not follow directory links by default, so a planted link
  // into `outside_` counts as one entry and its contents are not listed.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Relative paths make the sets comparable whatever the sandbox is called, for example
    // "docs/a.txt".
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

base::Result<ExtractReport> extract_report(const std::string& bytes, const fs::path& dest,
                                           const std::vector<std::string>& selection = {}) {
  // The reader borrows `in`, so both must outlive extract_entries; an empty selection takes every
  // entry.
  MemoryReader in(as_bytes(bytes));
  tar::TarReader reader(in);
  return extract_entries(reader, dest, selection);
}

// The count of extracted entries; the first refusal, if any, as an error.
base::Result<std::uint64_t> extract_bytes(const std::string& bytes, const fs::path& dest,
                                          const std::vector<std::string>& selection = {}) {
  VLTX_TRY_ASSIGN(ExtractReport report, extract_report(bytes, dest, selection));
  // Turning the first refusal into a failure lets tests that expect one refused entry check it
  // through ok() and the error text.
  if (!report.refused.empty()) return base::Failure(report.refused.front().reason);
  // `objects` counts folders and files alike, and entries with no components such as "./" too.
  return report.objects;
}

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical resolves any link in the temporary path, so the absolute path built from
    // `outside_` in the hostile cases matches the one the refusal echoes.
    sandbox_ = fs::canonical(testkit::make_temp_dir("vltx-unpack"));
    dest_ = sandbox_ / "dest";
    outside_ = sandbox_ / "outside";
    fs::create_directories(dest_);
    fs::create_directories(outside_);
    // The one file whose content expect_outside_untouched compares against.
    std::ofstream(outside_ / "target.txt") << "precious";
  }
  void TearDown() override {
    for (auto& e : fs::recursive_directory_iterator(sandbox_)) {
      // Read-only folders left by a test would stop remove_all; links are skipped because
      // fs::permissions follows them and would change files outside the sandbox.
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(sandbox_);
  }
  // Nothing beside the destination changed.
  void expect_outside_untouched() {
    EXPECT_EQ(tree(outside_), (std::set<std::string>{"target.txt"}));
    EXPECT_EQ(slurp(outside_ / "target.txt"), "precious");
    std::set<std::string> top;
    // The top-level listing catches anything created beside `dest`, such as an entry that climbed
    // out by "..".
    for (auto& e : fs::directory_iterator(sandbox_)) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"dest", "outside"}));
  }
  fs::path sandbox_, dest_, outside_;
};

TEST_F(Extraction, HostileEntriesAreRefusedAndWriteNothingOutside) {
  // A refused entry is reported and passed over; a broken stream or a failed
  // write ends the extraction.
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // the full text, or a part of it when `part`
    bool part = false;
    // Defaults to the file with_ok writes first, which is all that stays when the entry after it
    // ends the run.
    std::set<std::string> left = {"ok.txt"};  // what the destination holds after a failure
  };
  // Each hostile fragment is spliced raw between two good files, so a refusal can be shown to pass
  // the walk on to after.txt.
  auto with_ok = [](TarBuilder b) {
    return TarBuilder().file("ok.txt", "fine").raw(b.str()).file("after.txt", "late").end().str();
  };
  const std::string up = "../outside/evil";
  // In "truncated header", ok.txt takes 512 header bytes plus one 512-byte content block, so
  // cutting at 1024 + 100 ends inside the next header at offset 1024. In "truncated content" the
  // cut at 2048 leaves ok.txt (1024), the header of cut (512) and 512 of its 5000 bytes. The huge
  // long-name record claims 1 << 33 = 8589934592 bytes.
  const Case cases[] = {
      {"parent", with_ok(TarBuilder().file(up, "x")), "небезопасный путь в архиве: " + up + " (выход за пределы папки)"},
      {"nested parent", with_ok(TarBuilder().file("a/../../outside/evil", "x")),
       "небезопасный путь в архиве: a/../../outside/evil (выход за пределы папки)"},
      {"absolute", with_ok(TarBuilder().file(outside_.string() + "/evil", "x")),
       "небезопасный путь в архиве: " + outside_.string() + "/evil (абсолютный путь)"},
      {"NUL", with_ok(TarBuilder().pax({{"path", std::string("a\0b", 3)}}).file("harmless", "x")),
       "небезопасный путь в архиве: a\\x00b (недопустимый символ)"},
      {"part longer than a Linux name", with_ok(TarBuilder().long_record('L', "d/" + std::string(256, 'n')).file("cut", "x")),
       "небезопасный путь в архиве: d/" + std::string(256, 'n') + " (имя длиннее 255 байт)"},
      {"symbolic link", with_ok(TarBuilder().link("link", '2', outside_.string())),
       "небезопасная запись в архиве (ссылка или специальный файл): link"},
      {"hard link", with_ok(TarBuilder().link("hard", '1', "ok.txt")),
       "небезопасная запись в архиве (ссылка или специальный файл): hard"},
      {"character device", with_ok(TarBuilder().link("tty", '3', "")),
       "небезопасная запись в архиве (ссылка или специальный файл): tty"},
      {"block device", with_ok(TarBuilder().link("sda", '4', "")),
       "небезопасная запись в архиве (ссылка или специальный файл): sda"},
      {"fifo", with_ok(TarBuilder().link("pipe", '6', "")),
       "небезопасная запись в архиве (ссылка или специальный файл): pipe"},
      {"sparse", with_ok(TarBuilder().sparse("holes", 1000, {{10, 3}}, "abc")),
       "небезопасная запись в архиве (ссылка или специальный файл): holes"},
      {"global header", with_ok(TarBuilder().pax({{"comment", "x"}}, 'g')),
       "небезопасная запись в архиве (ссылка или специальный файл): pax_global_header"},
      {"unknown type", with_ok(TarBuilder().link("vol", 'V', "")),
       "небезопасная запись в архиве (ссылка или специальный файл): vol"},
      {"long name leaving", with_ok(TarBuilder().long_record('L', "../" + std::string(300, 'n')).file("cut", "x")),
       "небезопасный путь в архиве: ../" + std::string(300, 'n') + " (выход за пределы папки)"},
      {"pax path leaving", with_ok(TarBuilder().pax({{"path", "../evil"}}).file("harmless", "x")),
       "небезопасный путь в архиве: ../evil (выход за пределы папки)"},
      {"huge long name", with_ok(TarBuilder().header(TarHeaderSpec{.name = "././@LongLink", .type = 'L', .size = 1ULL << 33})),
       "запись «длинное имя» размером 8589934592 байт слишком велика", true},
      {"truncated header", with_ok(TarBuilder().raw(std::string(100, 'h'))).substr(0, 1024 + 100),
       "поток tar обрывается внутри заголовка по смещению 1024", true},
      {"bad checksum", with_ok(TarBuilder().entry(TarHeaderSpec{.name = "evil", .bad_checksum = true}, "x")),
       "заголовок tar по смещению 1024: контрольная сумма не сходится", true},
      {"unreadable mode", with_ok(TarBuilder().entry(TarHeaderSpec{.name = "m", .mode_field = std::string("9x")}, "x")),
       "извлечение m: поле режима не читается"},
      {"truncated content", TarBuilder().file("ok.txt", "fine").file("cut", std::string(5000, 'c')).str().substr(0, 2048),
       "извлечение cut: поток tar обрывается внутри содержимого «cut»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty destination, so `left` and the tree check see only what this
    // case wrote.
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    auto r = extract_report(c.bytes, dest_);
    // The broken streams are found by a part of their text; a failed write
    // says "извлечение".
    const bool fails = c.part || c.error.starts_with("извлечение ");
    EXPECT_EQ(r.ok(), !fails) << (r.ok() ? "" : r.error().full());
    if (r.ok()) {
      // Refused: reported with its text, and the entries around it written.
      ASSERT_EQ(r->refused.size(), 1u);
      EXPECT_EQ(r->refused_count, 1u);
      EXPECT_EQ(r->refused[0].reason, c.error);
      // Two: ok.txt and after.txt; the refused entry is not counted.
      EXPECT_EQ(r->objects, 2u);
      EXPECT_EQ(tree(dest_), (std::set<std::string>{"ok.txt", "after.txt"}));
    } else {
      if (c.part) {
        EXPECT_NE(r.error().full().find(c.error), std::string::npos) << r.error().full();
      } else {
        EXPECT_EQ(r.error().full(), c.error);
      }
      // What came before the failure stays; nothing else was written.
      EXPECT_EQ(tree(dest_), c.left);
    }
    expect_outside_untouched();
  }
}

TEST_F(Extraction, PlantedLinksAreNeverFollowed) {
  // One link to a folder and one to a file outside, both planted where entries will land.
  fs::create_directory_symlink(outside_, dest_ / "linkdir");
  fs::create_symlink(outside_ / "target.txt", dest_ / "planted");
  // A folder path through a planted link is refused.
  auto through = extract_bytes(TarBuilder().file("linkdir/evil.txt", "x").end().str(), dest_);
  ASSERT_FALSE(through.ok());
  // text() is the context added in Extractor::run, showing the failure came from entering the
  // folder rather than from a refusal.
  EXPECT_EQ(through.error().text(), "извлечение linkdir/evil.txt");
  // A folder entry naming the link fails too, since folders are entered without following links.
  auto dir_over_link = extract_bytes(TarBuilder().dir("linkdir").end().str(), dest_);
  ASSERT_FALSE(dir_over_link.ok());
  // A file over a planted link replaces the link itself.
  auto over = extract_bytes(TarBuilder().file("planted", "from the archive").end().str(), dest_);
  ASSERT_TRUE(over.ok()) << over.error().full();
  // The content goes to a hidden file that takes the name, so the link itself is replaced and its
  // target keeps "precious".
  EXPECT_FALSE(fs::is_symlink(dest_ / "planted"));
  EXPECT_EQ(slurp(dest_ / "planted"), "from the archive");
  expect_outside_untouched();
}

TEST_F(Extraction, ReplacesFilesAndKeepsTimesAndModes) {
  // Longer old content shows the replacement is whole, not an overwrite of the first bytes.
  std::ofstream(dest_ / "a.txt") << "old content that is longer";
  // Eight entries; the final "./" has no components, so it writes nothing yet is still counted.
  std::string bytes = TarBuilder()
                          .dir("docs", 0755, 1000)
                          .file("a.txt", "new", 0644, 1500000000)
                          .file("docs/ro.txt", "read only", 0444, 1600000000)
                          .file("zero-time", "z", 0644, 0)
                          .file("docs/ro.txt", "again", 0400, 1600000001)  // a read-only file is replaced too
                          .entry(TarHeaderSpec{.name = "old-style", .type = '\0'}, "v7")
                          .entry(TarHeaderSpec{.name = "contig", .type = '7'}, "c")
                          .dir("./")
                          .end()
                          .str();
  auto r = extract_bytes(bytes, dest_);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(*r, 8u);
  EXPECT_EQ(slurp(dest_ / "a.txt"), "new");
  EXPECT_EQ(slurp(dest_ / "docs/ro.txt"), "again");
  EXPECT_EQ(slurp(dest_ / "old-style"), "v7");
  EXPECT_EQ(slurp(dest_ / "contig"), "c");
  auto a = platform::lstat_info(dest_ / "a.txt");
  EXPECT_EQ(a->mtime, 1500000000);
  EXPECT_FALSE(platform::is_read_only(a->mode));
  auto ro = platform::lstat_info(dest_ / "docs/ro.txt");
  EXPECT_EQ(ro->mtime, 1600000001);
  EXPECT_EQ(ro->mode & 0222, 0u);
  // A zero modification time is written as 1, as write_file maps 0 to 1.
  EXPECT_EQ(platform::lstat_info(dest_ / "zero-time")->mtime, 1);
}

// Entries come in any order: each one lands in its own folder whether it
// goes deeper than the last one, stays beside it, or climbs back up.
TEST_F(Extraction, EntriesLandInTheirFoldersInAnyOrder) {
  std::string deep;
  // 300 levels of "d/", 600 bytes; `half` is the first 300 bytes, 150 levels, so `g` climbs back
  // up from `f`.
  for (int i = 0; i < 300; ++i) deep += "d/";
  const std::string half = deep.substr(0, deep.size() / 2);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a/b/1", "one"}, {"a/2", "two"},         {"c/3", "three"}, {"a/b/4", "four"}, {"top", "top"},
      {deep + "f", "deep"}, {half + "g", "half"}, {"a/b/c/5", "five"}, {deep + "h", "deep again"}};
  TarBuilder tar;
  tar.dir("a").dir("a/b");
  for (const auto& [name, content] : files) {
    // Names over 100 bytes get a GNU long-name record; the header keeps only the first 100 bytes,
    // and the reader takes the name from the record.
    if (name.size() > 100) tar.long_record('L', name);
    tar.file(name.substr(0, 100), content);
  }
  auto r = extract_bytes(tar.end().str(), dest_);
  ASSERT_TRUE(r.ok()) << r.error().full();
  // Nine files plus the two folder entries, 11.
  EXPECT_EQ(*r, files.size() + 2);
  for (const auto& [name, content] : files) EXPECT_EQ(slurp(dest_ / name), content) << name.size();

  // A failure on the way leaves nothing stale behind: the next entries
  // still find their folders.
  auto blocked = extract_bytes(TarBuilder().file("x/y", "file").file("x/y/z", "under a file").end().str(), dest_);
  ASSERT_FALSE(blocked.ok());
  // A fresh run writes into x again, replaces the file x/y and re-enters a/b from the earlier
  // tree.
  auto after = extract_bytes(TarBuilder().file("x/w", "w").file("x/y", "again").file("a/b/1", "new").end().str(), dest_);
  ASSERT_TRUE(after.ok()) << after.error().full();
  EXPECT_EQ(slurp(dest_ / "x/w"), "w");
  EXPECT_EQ(slurp(dest_ / "a/b/1"), "new");
  expect_outside_untouched();
}

// Each failing step returns its own code, so the parent's comparison with 0 shows which check
// broke.
int extract_read_only_tree(const fs::path& sandbox) {
  std::string bytes = TarBuilder()
                          .dir("locked", 0555)
                          .dir("locked/inner", 0500)
                          .file("locked/inner/file.txt", "inside", 0444)
                          .file("locked/b.txt", "b", 0644)
                          .end()
                          .str();
  auto r = extract_bytes(bytes, sandbox / "dest");
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error().full().c_str());
    return 1;
  }
  // Two folders and two files.
  if (*r != 4) return 2;
  auto locked = platform::lstat_info(sandbox / "dest/locked");
  auto inner = platform::lstat_info(sandbox / "dest/locked/inner");
  // Read-only folders keep their owner's write bit only.
  if (!locked.ok() || !inner.ok() || (locked->mode & 0222) != 0200 || (inner->mode & 0222) != 0200) return 3;
  if (slurp(sandbox / "dest/locked/inner/file.txt") != "inside") return 4;
  // A second extraction into them works, and their owner can remove them.
  auto again = extract_bytes(bytes, sandbox / "dest");
  if (!again.ok()) {
    std::fprintf(stderr, "%s\n", again.error().full().c_str());
    return 5;
  }
  std::error_code ec;
  // remove_all has to unlink files inside read-only folders, which needs that same bit.
  fs::remove_all(sandbox / "dest", ec);
  if (ec) return 6;
  return 0;
}

TEST_F(Extraction, ReadOnlyFoldersTakeTheirOwnContents) {
  // Permissions only bite without root's power, so this runs as "nobody".
  EXPECT_EQ(testkit::run_unprivileged(sandbox_, extract_read_only_tree), 0);
}

// The bytes of this process's data (heap and private writable mappings), as
// the system counts them against RLIMIT_DATA.
std::size_t data_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmData is given in kB; stoull skips the leading blanks and stops at " kB".
    if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
  }
  // Without the line the base is 0 and the limit becomes 64 MiB flat.
  return 0;
}

// A hostile tree: read-only folder entries in chains 2,000 levels deep, each
// path a few KiB long. What the extraction keeps for them must not grow with
// their depth: it runs in a child whose data may grow by the README's 64 MiB
// and no more, and every folder gets its mode as it comes.
TEST_F(Extraction, DeepReadOnlyTreesExtractInBoundedMemory) {
  constexpr int kDepth = 2000;
  constexpr int kFolders = 4000;
  base::VectorWriter out;
  {
    tar::TarWriter writer(out);
    std::string path;
    for (int i = 0; i < kFolders; ++i) {
      // Index 0 starts "c0" and index 2000 starts "c1"; every other index adds "/d", so the
      // deepest path is "c1" plus 1999 times "/d", 4000 bytes.
      path = i % kDepth == 0 ? "c" + std::to_string(i / kDepth) : path + "/d";
      ASSERT_TRUE(writer.append_dir(path, 0555, 1700000000).ok());
    }
    ASSERT_TRUE(writer.finish().ok());
  }
  const std::string bytes(out.bytes().begin(), out.bytes().end());
  // The limit is set in the child only, so the parent's own memory use stays unbounded.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlim_t limit = data_bytes() + 64 * 1024 * 1024;
    const struct rlimit bound = {limit, limit};
    // Distinct exit codes tell a failed setrlimit (10) from a failed or short extraction (11);
    // _exit skips the test framework's teardown in the child.
    if (::setrlimit(RLIMIT_DATA, &bound) != 0) ::_exit(10);
    auto n = extract_bytes(bytes, dest_);
    if (!n.ok() || *n != kFolders) ::_exit(11);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Read-only folders keep their owner's write bit only, the deepest too.
  auto deepest = platform::Dir::open(dest_ / "c1");
  ASSERT_TRUE(deepest.ok());
  // 1999 steps from c1 reach the last folder the archive made.
  for (int i = 1; i < kDepth; ++i) {
    auto child = deepest->open_child("d", false);
    ASSERT_TRUE(child.ok()) << i;
    deepest = std::move(child);
  }
  EXPECT_EQ(deepest->info()->mode & 0022u, 0u);
  EXPECT_EQ(platform::lstat_info(dest_ / "c0")->mode & 0022u, 0u);
  // Path-based removal would walk each path from the top: each chain goes
  // a level at a time instead, its second level moved up in place of the first.
  for (const char* chain : {"c0", "c1"}) {
    const std::string below = std::string(chain) + "/d";
    // Each pass moves the chain's second level out, removes the now empty first level and puts the
    // second in its place, one level shorter; moving out of a read-only folder works because the
    // owner's write bit was kept.
    while (::renameat(AT_FDCWD, (dest_ / below).c_str(), AT_FDCWD, (dest_ / "next").c_str()) == 0) {
      ASSERT_EQ(::rmdir((dest_ / chain).c_str()), 0);
      ASSERT_EQ(::rename((dest_ / "next").c_str(), (dest_ / chain).c_str()), 0);
    }
    ASSERT_EQ(::rmdir((dest_ / chain).c_str()), 0);
  }
}

TEST_F(Extraction, SelectionTakesFoldersAndSkipsUncheckedEntries) {
  // Selecting "docs" takes docs and everything under it but not docs2, whose name only begins
  // alike.
  std::string bytes = TarBuilder()
                          .dir("docs")
                          .file("docs/a.txt", "a")
                          .link("unsafe-link", '2', "/etc/passwd")  // never checked: not selected
                          .file("../evil", "x")
                          .dir("docs/sub")
                          .file("docs/sub/b.txt", "b")
                          .file("docs2/c.txt", "c")
                          .end()
                          .str();
  for (std::string sel : {"docs", "docs/"}) {
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    auto r = extract_bytes(bytes, dest_, {sel});
    ASSERT_TRUE(r.ok()) << r.error().full();
    // docs, docs/a.txt, docs/sub and docs/sub/b.txt.
    EXPECT_EQ(*r, 4u);
    EXPECT_EQ(tree(dest_), (std::set<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt"}));
  }
  // Selecting the link on its own makes its refusal the first, which extract_bytes turns into a
  // failure.
  auto link = extract_bytes(bytes, dest_, {"unsafe-link"});
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().full(), "небезопасная запись в архиве (ссылка или специальный файл): unsafe-link");
}

TEST_F(Extraction, EmptyArchiveAndDestinationCreation) {
  fs::path nested = sandbox_ / "new" / "deeper" / "dest";
  // create_destination makes every missing parent as well.
  ASSERT_TRUE(create_destination(nested).ok());
  auto r = extract_bytes(TarBuilder().end().str(), nested);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0u);
  EXPECT_TRUE(fs::is_directory(nested));

  std::ofstream(sandbox_ / "a-file") << "x";
  // A parent that is a regular file cannot become a folder, and the error is wrapped with the
  // folder's path.
  base::Status s = create_destination(sandbox_ / "a-file" / "dest");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "папка " + (sandbox_ / "a-file" / "dest").string());
}

TEST_F(Extraction, CancellingLeavesWhatWasExtracted) {
  std::string bytes = TarBuilder().file("first.txt", "1").file("big.bin", std::string(600000, 'b')).end().str();
  // Returning false on every progress call asks for a cancel at the first check.
  ProgressCallback stop = [](const Progress&) { return false; };
  ProgressReader progress(std::make_unique<MemoryReader>(as_bytes(bytes)), stop, bytes.size(), ProgressPhase::Extract);
  tar::TarReader reader(progress);
  auto r = extract_entries(reader, dest_, {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_cancellation(r.error()));
  // The cancel is expected while big.bin is read, with first.txt already whole on disk.
  EXPECT_EQ(r.error().text(), "извлечение big.bin");
  EXPECT_EQ(slurp(dest_ / "first.txt"), "1");
}

TEST(Listing, EntriesOfEveryKind) {
  // Eight entries, link and global record included, since listing refuses nothing.
  std::string bytes =
      TarBuilder()
          .dir("docs/", 0755, 1700000000)
          .file("docs/a.txt", "hello", 0644, 1)
          .link("docs/ln", '2', "a.txt")
          .sparse("holes", 5000, {{100, 3}}, "abc")
          .header(TarHeaderSpec{.name = "posix-sparse", .type = 'S', .size = 0, .magic = TarHeaderSpec::Magic::Posix})
          .entry(TarHeaderSpec{.name = "bad-time", .mtime_field = std::string("zz")}, "t")
          .entry(TarHeaderSpec{.name = "far-time", .mtime_field = std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12)}, "")
          .pax({{"comment", "g"}}, 'g')
          .end()
          .str();
  MemoryReader in(as_bytes(bytes));
  tar::TarReader reader(in);
  auto listed = list_tar_entries(reader);
  ASSERT_TRUE(listed.ok()) << listed.error().full();
  ASSERT_EQ(listed->size(), 8u);
  const auto& e = *listed;
  EXPECT_EQ(e[0].path, "docs");
  EXPECT_TRUE(e[0].is_dir);
  EXPECT_EQ(e[0].mtime, base::Instant::from_unix(1700000000));
  EXPECT_EQ(e[1].path, "docs/a.txt");
  EXPECT_EQ(e[1].size, 5u);
  EXPECT_FALSE(e[1].is_dir);
  EXPECT_EQ(e[2].path, "docs/ln");
  // With the GNU magic the sparse entry reports its full logical size.
  EXPECT_EQ(e[3].size, 5000u);  // the real size
  // describe reports 0 for the sparse type without the GNU magic.
  EXPECT_EQ(e[4].size, 0u);     // sparse type without the GNU magic
  // An unreadable time field and one outside the calendar both leave mtime empty.
  EXPECT_EQ(e[5].mtime, std::nullopt);
  EXPECT_EQ(e[6].mtime, std::nullopt);  // beyond the calendar
  EXPECT_EQ(e[7].path, "pax_global_header");

  MemoryReader again(as_bytes(bytes));
  tar::TarReader reader2(again);
  auto report = test_tar_entries(reader2);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->objects, 8u);
  // drain_content counts a sparse entry's holes as bytes, so holes adds its full 5000.
  EXPECT_EQ(report->bytes, 5u + 5000u + 1u + 13u);  // a.txt, holes, bad-time, the global record
}

TEST(Listing, HugeSparseEntryTestsWithoutProducingItsHoles) {
  // A single 3-byte data region at the very end of a 2^60-byte file.
  std::string bytes = TarBuilder().sparse("exabyte", 1ULL << 60, {{(1ULL << 60) - 3, 3}}, "end").end().str();
  MemoryReader in(as_bytes(bytes));
  tar::TarReader reader(in);
  auto report = test_tar_entries(reader);
  ASSERT_TRUE(report.ok()) << report.error().full();
  // All 2^60 bytes are counted, yet only the 3 stored bytes are read.
  EXPECT_EQ(report->bytes, 1ULL << 60);
}

// Entries go to the visitor as they are read: those before a break in the
// stream are seen before the failure, and a visitor's own failure stops the
// walk at once. Nothing is held, so no name length or entry count is capped.
TEST(Listing, EntriesAreHandedOverAsTheyAreRead) {
  // Forty 65000-byte names, each carried by a long-name record before a header named "cut".
  const std::string name(65000, 'n');
  TarBuilder tar;
  for (int i = 0; i < 40; ++i) tar.long_record('L', name + std::to_string(i)).file("cut", "");
  const std::string whole = tar.end().str();
  // Two files then 100 bytes of junk where a header should be, with no end marker.
  const std::string broken = TarBuilder().file("a", "x").file("b", "y").str() + std::string(100, 'z');

  std::vector<std::string> seen;
  auto note = [&](const ArchiveEntry& e) -> base::Status {
    // Long names are reduced to "long" so the expected vector stays short.
    seen.push_back(e.path.size() > 10 ? "long" : e.path);
    return {};
  };
  MemoryReader in(as_bytes(whole));
  tar::TarReader reader(in);
  auto count = visit_tar_entries(reader, note);
  ASSERT_TRUE(count.ok()) << count.error().full();
  EXPECT_EQ(*count, 40u);
  EXPECT_EQ(seen, std::vector<std::string>(40, "long"));

  seen.clear();
  MemoryReader cut(as_bytes(broken));
  tar::TarReader cut_reader(cut);
  auto failed = visit_tar_entries(cut_reader, note);
  ASSERT_FALSE(failed.ok());
  // A break in the stream is marked corrupt, unlike a visitor's own failure.
  EXPECT_TRUE(failed.error().corrupt());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

  seen.clear();
  MemoryReader again(as_bytes(broken));
  tar::TarReader stopped(again);
  // The visitor fails at the first entry, so the walk stops before reading "b".
  auto refused = visit_tar_entries(stopped, [&](const ArchiveEntry& e) -> base::Status {
    seen.push_back(e.path);
    return base::Failure("enough");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "enough");
  EXPECT_FALSE(refused.error().corrupt());
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
}

TEST(Listing, BrokenStreamFailsWholly) {
  std::string bytes = TarBuilder().file("a", "x").str() + std::string(100, 'z');
  MemoryReader in(as_bytes(bytes));
  tar::TarReader reader(in);
  // list_tar_entries returns no partial list: the break after "a" fails the whole call, at offset
  // 1024 after a's header and content block.
  auto listed = list_tar_entries(reader);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().full(), "поток tar обрывается внутри заголовка по смещению 1024");
}

}  // namespace
}  // namespace vltx::archive

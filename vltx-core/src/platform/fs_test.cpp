#include "platform/fs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/codec.hpp"
#include "testkit.hpp"

namespace vltx::platform {
namespace {

class FileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(testkit::make_temp_dir("vltx-fs"));
    fs::create_directories(dir_ / "real");
    std::ofstream(dir_ / "real" / "f.txt") << "12345";
    fs::create_symlink(dir_ / "real", dir_ / "link");
    fs::create_symlink("f.txt", dir_ / "real" / "flink");
    ASSERT_EQ(std::system(("mkfifo '" + (dir_ / "fifo").string() + "'").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileSystem, CanonicalPathsResolveLinksAndDoNotBlock) {
  EXPECT_EQ(canonical_path(dir_ / "link" / "flink").value(), dir_ / "real" / "f.txt");
  EXPECT_EQ(canonical_path(dir_ / "link" / ".." / "real").value(), dir_ / "real");
  EXPECT_EQ(canonical_path(dir_ / "fifo").value(), dir_ / "fifo");  // O_PATH: no reader needed
  auto missing = canonical_path(dir_ / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), base::IoKind::NotFound);
}

TEST_F(FileSystem, MetadataWithoutFollowingLinks) {
  EXPECT_EQ(lstat_info(dir_ / "real")->kind, FileKind::Dir);
  EXPECT_EQ(lstat_info(dir_ / "link")->kind, FileKind::Link);
  EXPECT_EQ(lstat_info(dir_ / "fifo")->kind, FileKind::Other);
  auto f = lstat_info(dir_ / "real" / "f.txt");
  EXPECT_EQ(f->kind, FileKind::File);
  EXPECT_EQ(f->size, 5u);
  auto names = list_dir_names(dir_);
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"fifo", "link", "real"}));
  EXPECT_FALSE(list_dir_names(dir_ / "real" / "f.txt").ok());
}

TEST_F(FileSystem, OpenRegularReadRefusesEverythingElse) {
  EXPECT_TRUE(open_regular_read(dir_ / "real" / "f.txt").ok());
  EXPECT_EQ(open_regular_read(dir_ / "fifo").error().text(), "не обычный файл");
  EXPECT_FALSE(open_regular_read(dir_ / "real" / "flink").ok());
  EXPECT_FALSE(open_regular_read(dir_ / "real").ok());
}

// A file of another owner, which the system lets nobody else open without
// touching its access time, still opens and reads.
int read_anothers_file(const fs::path& give) {
  auto file = open_regular_read(give.parent_path() / "theirs.txt");
  if (!file.ok()) {
    std::fprintf(stderr, "%s\n", file.error().full().c_str());
    return 1;
  }
  std::uint8_t buf[8];
  auto n = file->file.read(buf);
  return n.ok() && *n == 5 ? 0 : 2;
}

// Opening a file to read leaves its access time as it was, also one no
// later than its last change (which a relatime mount would update on a read).
TEST_F(FileSystem, ReadingLeavesAccessTimes) {
  const fs::path path = dir_ / "real" / "f.txt";
  constexpr std::int64_t kThen = 946684800;
  auto dir = Dir::open(dir_ / "real");
  ASSERT_TRUE(dir.ok());
  const std::function<base::Result<ReadableFile>()> opens[] = {[&] { return open_regular_read(path); },
                                                          [&] { return dir->open_file_read("f.txt"); }};
  for (const auto& open : opens) {
    {
      auto f = File::open_read(path);
      ASSERT_TRUE(f.ok());
      ASSERT_TRUE(set_file_times(*f, kThen).ok());
    }
    auto file = open();
    ASSERT_TRUE(file.ok());
    std::uint8_t buf[8];
    EXPECT_EQ(file->file.read(buf).value(), 5u);
    ASSERT_TRUE(file->file.close().ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, kThen);
  }
  std::ofstream(dir_ / "theirs.txt") << "12345";
  fs::create_directories(dir_ / "mine");
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_EQ(testkit::run_unprivileged(dir_ / "mine", read_anothers_file), 0);
}

TEST_F(FileSystem, DirResolvesOnlyBeneathItself) {
  auto root = Dir::open(dir_);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->open_child("link", false).error().text(), "«link» — символическая ссылка");
  EXPECT_EQ(root->open_child("link", true).error().text(), "«link» — символическая ссылка");
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(root->open_child(bad, true).ok()) << bad;
  auto made = root->open_child("made", true);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "made"));
  EXPECT_TRUE(root->open_child("made", true).ok());  // an existing folder is kept
}

TEST_F(FileSystem, DirListsExaminesAndOpensItsChildren) {
  auto root = Dir::open(dir_);
  ASSERT_TRUE(root.ok());
  auto entries = root->entries();
  ASSERT_TRUE(entries.ok());
  std::map<std::string, std::optional<FileKind>> listed;
  for (const DirEntry& e : *entries) listed[e.name] = e.kind;
  const std::map<std::string, FileKind> expect = {{"fifo", FileKind::Other}, {"link", FileKind::Link}, {"real", FileKind::Dir}};
  ASSERT_EQ(listed.size(), expect.size());
  for (const auto& [name, kind] : expect) {
    ASSERT_TRUE(listed.count(name)) << name;
    // A file system that gives no kinds in its listings leaves them to child_info.
    if (listed[name]) {
      EXPECT_EQ(*listed[name], kind) << name;
    }
  }
  EXPECT_EQ(root->child_info("link")->kind, FileKind::Link);
  EXPECT_EQ(root->child_info("real")->kind, FileKind::Dir);
  EXPECT_FALSE(root->child_info("none").ok());
  EXPECT_EQ(root->open_file_read("fifo").error().text(), "не обычный файл");
  for (const char* bad : {"", ".", "..", "real/f.txt"}) {
    EXPECT_FALSE(root->child_info(bad).ok()) << bad;
    EXPECT_FALSE(root->open_file_read(bad).ok()) << bad;
  }
  auto real = root->open_child("real", false);
  ASSERT_TRUE(real.ok());
  auto file = real->open_file_read("f.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->info.size, 5u);
  std::uint8_t buf[8];
  EXPECT_EQ(file->file.read(buf).value(), 5u);  // O_NONBLOCK changes nothing for a regular file
  EXPECT_FALSE(real->open_file_read("flink").ok());
}

TEST_F(FileSystem, CreateDirectoriesNeedsAFolderAtTheEnd) {
  EXPECT_TRUE(make_directories(dir_ / "a" / "b" / "c").ok());
  EXPECT_TRUE(make_directories(dir_ / "a" / "b").ok());
  EXPECT_FALSE(make_directories(dir_ / "real" / "f.txt").ok());
  EXPECT_FALSE(make_directories(dir_ / "real" / "f.txt" / "x").ok());
}

// The open descriptors of this process.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A path far deeper than the descriptors a process may hold: each level is
// entered, left and entered again, with a bounded number of folders open.
TEST_F(FileSystem, AFolderStackHoldsFewDescriptorsAtAnyDepth) {
  auto root = Dir::open(dir_);
  ASSERT_TRUE(root.ok());
  DirStack stack(std::move(root).value());
  const std::size_t before = open_descriptors();
  constexpr std::size_t kDepth = 1500;
  for (std::size_t i = 0; i < kDepth; ++i) {
    ASSERT_TRUE(stack.push(i % 2 == 0 ? "a" : "b", true).ok()) << i;
  }
  EXPECT_LE(open_descriptors() - before, DirStack::kKeptLevels + kDepth / DirStack::kAnchorEvery + 2);
  auto bottom = stack.current();
  ASSERT_TRUE(bottom.ok());
  const File made(::openat((*bottom)->fd(), "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(made.is_open());
  // Back up to a level that was closed, and down another way.
  stack.truncate(700);
  auto middle = stack.current();
  ASSERT_TRUE(middle.ok()) << middle.error().full();
  EXPECT_EQ((*middle)->child_info(700 % 2 == 0 ? "a" : "b")->kind, FileKind::Dir);
  ASSERT_TRUE(stack.push("side", true).ok());
  ASSERT_TRUE(stack.push("deeper", true).ok());
  EXPECT_EQ(stack.depth(), 702u);
  EXPECT_EQ(stack.name(700), "side");
  // Each level is the folder its names lead to: down the first way again.
  stack.truncate(700);
  for (std::size_t i = 700; i < kDepth; ++i) ASSERT_TRUE(stack.push(i % 2 == 0 ? "a" : "b", false).ok()) << i;
  auto again = stack.current();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->child_info("bottom")->kind, FileKind::File);
  EXPECT_LE(open_descriptors() - before, DirStack::kKeptLevels + kDepth / DirStack::kAnchorEvery + 2);
  // A missing child is an error that leaves the stack as it was.
  EXPECT_FALSE(stack.push("missing", false).ok());
  EXPECT_EQ(stack.depth(), kDepth);
  stack.truncate(0);
  EXPECT_EQ(stack.current().value()->fd() >= 0, true);
  // Removed through the shell's own walk: the path is past what the system
  // takes at once.
  EXPECT_EQ(std::system(("rm -rf '" + (dir_ / "a").string() + "'").c_str()), 0);
}

// A temporary file made inside an open folder: registered for the signal
// handler by its folder, renamed over a name there, removed when dropped.
TEST_F(FileSystem, TemporaryFilesInsideAnOpenFolder) {
  const fs::path dir = dir_ / "t";
  fs::create_directories(dir);
  auto folder = Dir::open(dir);
  ASSERT_TRUE(folder.ok());
  std::ofstream(dir / "target") << "old";
  fs::create_symlink(dir / "elsewhere", dir / "link");
  auto listing = [&] {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };
  {
    auto dropped = TempFile::create_in(folder->fd(), ".t-", ".part");
    ASSERT_TRUE(dropped.ok()) << dropped.error().full();
    // Unnamed where the file system allows, else a bare hidden name here.
    EXPECT_EQ(dropped->path().parent_path(), fs::path());
    if (!dropped->path().empty()) {
      EXPECT_TRUE(fs::exists(dir / dropped->path()));
    }
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"target", "link"}));
  {
    auto signalled = TempFile::create_in(folder->fd(), ".t-", ".part");
    ASSERT_TRUE(signalled.ok());
    remove_pending_files();
    EXPECT_EQ(listing(), (std::set<std::string>{"target", "link"}));
  }
  for (const char* name : {"target", "link"}) {
    auto temp = TempFile::create_in(folder->fd(), ".t-", ".part");
    ASSERT_TRUE(temp.ok());
    ASSERT_TRUE(temp->file().write(base::as_bytes(std::string_view("new"))).ok());
    ASSERT_TRUE(temp->commit_in_folder(name).ok());
    remove_pending_files();  // forgotten once committed
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"target", "link"}));
  EXPECT_FALSE(fs::is_symlink(dir / "link"));  // replaced, never written through
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  std::ifstream in(dir / "link");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "new");
}

}  // namespace
}  // namespace vltx::platform

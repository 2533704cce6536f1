#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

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
  EXPECT_EQ(missing.error().kind(), IoKind::NotFound);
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
  EXPECT_EQ(open_regular_read(dir_ / "fifo").error().text(), "not a regular file");
  EXPECT_FALSE(open_regular_read(dir_ / "real" / "flink").ok());
  EXPECT_FALSE(open_regular_read(dir_ / "real").ok());
}

TEST_F(FileSystem, DirResolvesOnlyBeneathItself) {
  auto root = Dir::open(dir_);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->open_child("link", false).error().text(), "\"link\" is a symbolic link");
  EXPECT_EQ(root->open_child("link", true).error().text(), "\"link\" is a symbolic link");
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(root->open_child(bad, true).ok()) << bad;
  auto made = root->open_child("made", true);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "made"));
  EXPECT_TRUE(root->open_child("made", true).ok());  // an existing folder is kept

  // Replacing a link removes the link, not its target.
  auto real = root->open_child("real", false);
  ASSERT_TRUE(real.ok());
  auto file = real->create_file_replacing("flink");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("new"), 3)).ok());
  EXPECT_FALSE(fs::is_symlink(dir_ / "real" / "flink"));
  std::ifstream in(dir_ / "real" / "f.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "12345");
  EXPECT_FALSE(root->create_file_replacing("real").ok());  // a folder stays
}

TEST_F(FileSystem, DirListsExaminesAndOpensItsChildren) {
  auto root = Dir::open(dir_);
  ASSERT_TRUE(root.ok());
  auto names = root->names();
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"fifo", "link", "real"}));
  EXPECT_EQ(root->child_info("link")->kind, FileKind::Link);
  EXPECT_EQ(root->child_info("real")->kind, FileKind::Dir);
  EXPECT_FALSE(root->child_info("none").ok());
  EXPECT_EQ(root->open_file_read("fifo").error().text(), "not a regular file");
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

TEST_F(FileSystem, ReplacingNeverWritesThroughALink) {
  auto real = Dir::open(dir_ / "real");
  ASSERT_TRUE(real.ok());
  // A dangling link: creating through it would make a file outside.
  fs::create_symlink(dir_ / "outside.txt", dir_ / "real" / "dangling");
  for (const char* name : {"dangling", "new.txt", "new.txt"}) {
    auto file = real->create_file_replacing(name);
    ASSERT_TRUE(file.ok()) << name;
    EXPECT_TRUE(file->write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("x"), 1)).ok());
    EXPECT_EQ(lstat_info(dir_ / "real" / name)->kind, FileKind::File) << name;
    EXPECT_EQ(lstat_info(dir_ / "real" / name)->size, 1u) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "outside.txt"));
}

TEST_F(FileSystem, CreateDirectoriesNeedsAFolderAtTheEnd) {
  EXPECT_TRUE(make_directories(dir_ / "a" / "b" / "c").ok());
  EXPECT_TRUE(make_directories(dir_ / "a" / "b").ok());
  EXPECT_FALSE(make_directories(dir_ / "real" / "f.txt").ok());
  EXPECT_FALSE(make_directories(dir_ / "real" / "f.txt" / "x").ok());
}

}  // namespace
}  // namespace vltx::platform

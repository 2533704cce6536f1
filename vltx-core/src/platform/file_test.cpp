// The file services that archive writes lean on: the folder sync, the lock
// on the file being replaced, and the table of files a signal handler removes.
#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "testkit.hpp"

namespace vltx::platform {
namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::canonical(testkit::make_temp_dir("vltx-file")); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Files, FoldersSync) {
  EXPECT_TRUE(sync_folder(dir_).ok());
  auto missing = sync_folder(dir_ / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), IoKind::NotFound);
}

TEST_F(Files, OnlyARegularFileIsLocked) {
  std::ofstream(dir_ / "f") << "x";
  fs::create_symlink(dir_ / "f", dir_ / "link");
  fs::create_directory(dir_ / "d");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string error;  // empty: locked
  };
  const Case cases[] = {
      {"f", ""},
      {"link", "не обычный файл"},  // the caller resolves links first
      {"d", "не обычный файл"},
      {"fifo", "не обычный файл"},  // refused at once, never waited on
      {"none", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto locked = lock_existing_file(dir_ / c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(locked.ok()) << locked.error().full();
      // Another open of the same file cannot take the lock meanwhile.
      auto other = File::open_read(dir_ / c.name);
      EXPECT_NE(::flock(other->fd(), LOCK_EX | LOCK_NB), 0);
    } else {
      ASSERT_FALSE(locked.ok());
      EXPECT_EQ(locked.error().full(), c.error);
    }
  }
}

TEST_F(Files, ALockWaitsAndFollowsAFileRenamedOverThePath) {
  std::ofstream(dir_ / "a") << "old";
  auto first = lock_existing_file(dir_ / "a");
  ASSERT_TRUE(first.ok());
  std::atomic<bool> got = false;
  std::string seen;
  std::thread second([&] {
    auto locked = lock_existing_file(dir_ / "a");
    ASSERT_TRUE(locked.ok());
    char buf[8] = {};
    auto n = locked->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buf), sizeof buf));
    seen.assign(buf, n.ok() ? *n : 0);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);
  // The holder puts a new file in place, then lets go of the old one.
  std::ofstream(dir_ / "a.new") << "new";
  ASSERT_TRUE(rename_replace(dir_ / "a.new", dir_ / "a").ok());
  ASSERT_TRUE(first->close().ok());
  second.join();
  EXPECT_EQ(seen, "new");
}

TEST_F(Files, PendingFilesGoWhileRegisteredOnly) {
  for (const char* name : {"kept", "removed", "released"}) std::ofstream(dir_ / name) << "x";
  {
    PendingRemoval removed(dir_ / "removed");
    PendingRemoval released(dir_ / "released");
    ASSERT_TRUE(removed.registered());
    released.release();
    PendingRemoval moved = std::move(removed);
    EXPECT_FALSE(removed.registered());
    remove_pending_files();
  }
  EXPECT_TRUE(fs::exists(dir_ / "kept"));
  EXPECT_FALSE(fs::exists(dir_ / "removed"));
  EXPECT_TRUE(fs::exists(dir_ / "released"));
  // Gone out of scope: the table forgets them.
  std::ofstream(dir_ / "removed") << "x";
  remove_pending_files();
  EXPECT_TRUE(fs::exists(dir_ / "removed"));
  // A path longer than the table holds is not registered.
  EXPECT_FALSE(PendingRemoval(dir_ / std::string(5000, 'n')).registered());
}

}  // namespace
}  // namespace vltx::platform

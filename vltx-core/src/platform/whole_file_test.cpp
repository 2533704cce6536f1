// Small files written whole and read without blocking, whatever the user or
// another program put in their place.
#include "platform/whole_file.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "testkit.hpp"

namespace vltx::platform {
namespace {

class WholeFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::canonical(testkit::make_temp_dir("vltx-whole")); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder other than `keep`: leftovers of a write.
  std::vector<std::string> others(std::initializer_list<std::string> keep) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) left.push_back(name);
    }
    return left;
  }
  fs::path dir_;
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(WholeFiles, WriteReplacesWholeWithTheGivenModeAndLeavesNothingBeside) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(write_whole_file(target, "first").ok());
  EXPECT_EQ(read(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);

  const mode_t old = ::umask(0077);  // the mode asked for holds whatever the umask
  WholeFileOptions program{.mode = 0755, .temp_suffix = ".setup-tmp"};
  ASSERT_TRUE(write_whole_file(target, "second", program).ok());
  ::umask(old);
  EXPECT_EQ(read(target), "second");
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_TRUE(others({"settings.json"}).empty());

  // A link in the target's place is replaced, the file it names untouched.
  std::ofstream(dir_ / "elsewhere") << "keep";
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  ASSERT_TRUE(write_whole_file(dir_ / "link", "new").ok());
  EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(read(dir_ / "link"), "new");
  EXPECT_EQ(read(dir_ / "elsewhere"), "keep");
}

TEST_F(WholeFiles, WhatIsNotARegularFileIsRefusedUntouchedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir_ / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const char* name : {"fifo", "folder", "sock"}) {
    SCOPED_TRACE(name);
    auto written = write_whole_file(dir_ / name, "text");
    ASSERT_FALSE(written.ok());
    if (std::string_view(name) == "folder") {
      EXPECT_EQ(written.error().system_error(), EISDIR);
    } else {
      EXPECT_EQ(written.error().full(), "не обычный файл");
    }
    auto read = read_whole_file(dir_ / name, 1024);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().full(), "не обычный файл");
  }
  ::close(sock);
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
  EXPECT_TRUE(others({"fifo", "folder", "sock"}).empty());
}

TEST_F(WholeFiles, AFailedWriteKeepsTheOldFileAndTellsTheSystemsReason) {
  const fs::path target = dir_ / "sub" / "favorites.txt";
  auto missing = write_whole_file(target, "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().system_error(), ENOENT);

  fs::create_directory(dir_ / "sub");
  ASSERT_TRUE(write_whole_file(target, "old").ok());
  fs::permissions(dir_ / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  auto denied = write_whole_file(target, "new");
  fs::permissions(dir_ / "sub", fs::perms::owner_all);
  if (::geteuid() != 0) {  // root writes anyway
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().system_error(), EACCES);
    EXPECT_EQ(read(target), "old");
  }
}

// A file read, changed and written back takes the name only from the file
// as it was read: a change another program made since (written in place,
// another file moved there, removed, or made where nothing was) stays, the
// answer is false, and nothing of ours is left beside it.
TEST_F(WholeFiles, AWriteBackReplacesOnlyTheFileAsRead) {
  const fs::path path = dir_ / "settings.json";
  struct Case {
    const char* what;
    bool there;                          // a file there when it is read
    std::function<void()> since;         // what another program does then
    bool written;
    std::optional<std::string> left;     // none: nothing there
  };
  const auto put = [&](const std::string& text) {
    std::ofstream(dir_ / "moved") << text;
    fs::rename(dir_ / "moved", path);
  };
  const Case cases[] = {
      {"unchanged", true, [] {}, true, "new"},
      {"nothing there, nothing made", false, [] {}, true, "new"},
      {"written in place", true, [&] { std::ofstream(path) << "edited"; }, false, "edited"},
      {"another file moved onto it", true, [&] { put("another"); }, false, "another"},
      {"removed", true, [&] { fs::remove(path); }, false, std::nullopt},
      {"made where nothing was", false, [&] { put("made"); }, false, "made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    if (c.there) std::ofstream(path) << "old";
    std::optional<File> held;
    FileStamp as_read;
    if (c.there) {
      auto opened = File::open_read(path);
      ASSERT_TRUE(opened.ok());
      held = std::move(opened).value();
      as_read = *stamp_of(held->fd());
    }
    c.since();
    auto written = write_whole_file_over(path, "new", {}, held ? &*held : nullptr, as_read);
    ASSERT_TRUE(written.ok()) << written.error().full();
    EXPECT_EQ(*written, c.written);
    if (c.left) {
      EXPECT_EQ(read(path), *c.left);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    EXPECT_EQ(others({"settings.json"}), std::vector<std::string>{});
  }
}

TEST_F(WholeFiles, ReadsTheWholeFileWithinItsLimit) {
  std::ofstream(dir_ / "f") << "0123456789";
  struct Case {
    std::size_t limit;
    bool ok;
  };
  for (const Case c : {Case{10, true}, Case{100, true}, Case{9, false}}) {
    SCOPED_TRACE(c.limit);
    auto text = read_whole_file(dir_ / "f", c.limit);
    ASSERT_EQ(text.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(text.value(), "0123456789");
    } else {
      EXPECT_EQ(text.error().system_error(), EFBIG);
    }
  }
  EXPECT_EQ(read_whole_file(dir_ / "none", 10).error().system_error(), ENOENT);
}

TEST_F(WholeFiles, PrivateFoldersAreMadeClosedFromTheTop) {
  const mode_t old = ::umask(0);  // a umask that would leave them open to all
  const fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(make_private_folders(deep).ok());
  ASSERT_TRUE(make_private_folders(deep.string() + "/").ok());  // twice, and with a trailing slash
  ::umask(old);
  for (const fs::path& p : {dir_ / "a", dir_ / "a" / "b", deep}) EXPECT_EQ(mode_of(p), 0700u) << p;

  // A folder that exists keeps its mode; a file in the way is an error.
  fs::permissions(dir_ / "a", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(make_private_folders(dir_ / "a" / "d").ok());
  EXPECT_EQ(mode_of(dir_ / "a"), 0750u);
  std::ofstream(dir_ / "file") << "x";
  auto blocked = make_private_folders(dir_ / "file" / "x");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().system_error(), ENOTDIR);
}

}  // namespace
}  // namespace vltx::platform

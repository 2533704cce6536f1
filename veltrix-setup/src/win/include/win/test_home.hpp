// Test fixture: a private temporary home. HOME, the XDG folders,
// LOCALAPPDATA, USERPROFILE, APPDATA and TMPDIR all point into it while a
// test runs, so nothing touches the real user's files; everything is
// removed and the old environment restored afterwards. Also here: the test
// waits of the installer's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "wait.hpp"

namespace setup::win {

namespace fs = std::filesystem;

// A test waits for the event it needs (a worker's outcome, a file, a lock
// request), never for a time; kCeiling is the one limit.
using vltx::testkit::kCeiling;
using vltx::testkit::wait_until;

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "setup-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    fs::create_directories(home_);
    fs::create_directories(root_ / "tmp");
    set("HOME", home_);
    set("XDG_DATA_HOME", home_ / ".local/share");
    set("XDG_CONFIG_HOME", home_ / ".config");
    set("XDG_STATE_HOME", home_ / ".local/state");
    set("XDG_CACHE_HOME", home_ / ".cache");
    set("XDG_RUNTIME_DIR", root_ / "run");
    set("TMPDIR", root_ / "tmp");
    unset("LOCALAPPDATA");
    unset("USERPROFILE");
    unset("APPDATA");
    unset("VELTRIX_SETUP_LANG");
  }

  void TearDown() override {
    for (auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void set(const std::string& name, const fs::path& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  fs::path root_;
  fs::path home_;

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = ::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// True once another process holds `file` open while this one holds its
// lock: a run that waits for the installer's lock keeps the lock file open
// as it tries again.
inline bool flock_waited_for(const fs::path& file) {
  const std::string self = std::to_string(::getpid());
  return wait_until([&] {
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
      const std::string pid = process.path().filename().string();
      if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code fd_ec;
      for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) == file) return true;
      }
    }
    return false;
  });
}

}  // namespace setup::win

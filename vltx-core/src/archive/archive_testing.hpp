// Helpers shared by the archive operation tests (test code only).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "testkit.hpp"

namespace vltx::test {

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Every path under `root`, relative, links not followed.
inline std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

// The temporary files of archive writes left in a folder.
inline std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind(".vltx-", 0) == 0) out.push_back(name);
  }
  return out;
}

inline std::vector<std::string> paths_of(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

inline std::vector<std::string> listed(const OpenedArchive& a) {
  auto l = list_entries(a);
  EXPECT_TRUE(l.ok()) << l.error().full();
  return l.ok() ? paths_of(*l) : std::vector<std::string>{};
}

// A private folder, writable again and removed at the end of the test.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override { root_ = fs::canonical(testkit::make_temp_dir("vltx-archive")); }
  void TearDown() override {
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }
  fs::path root_;
};

// A callback that refuses the first report of `phase` (and records every
// report).
struct Refuser {
  ProgressPhase phase;
  std::vector<Progress> seen;
  ProgressCallback callback() {
    return [this](const Progress& p) {
      seen.push_back(p);
      return p.phase != phase;
    };
  }
};

}  // namespace vltx::test

// Helpers shared by the archive operation tests (test code only).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive/paths.hpp"
#include "platform/fs.hpp"
#include "testkit.hpp"

namespace vltx::test {
namespace fs = std::filesystem;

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

inline std::vector<std::string> paths_of(const std::vector<archive::ArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

// Every entry of an archive, gathered (tests list small archives only).
inline base::Result<std::vector<archive::ArchiveEntry>> list_all(const archive::OpenedArchive& a) {
  std::vector<archive::ArchiveEntry> entries;
  VLTX_TRY(archive::list_entries(a, [&](const archive::ArchiveEntry& e) -> base::Status {
    entries.push_back(e);
    return {};
  }));
  return entries;
}

inline std::vector<std::string> listed(const archive::OpenedArchive& a) {
  auto l = list_all(a);
  EXPECT_TRUE(l.ok()) << l.error().full();
  return l.ok() ? paths_of(*l) : std::vector<std::string>{};
}

// A folder of everything a round trip must keep: names over 100 bytes,
// Cyrillic and invalid UTF-8 names, an empty folder, an empty file, read-only
// files and folders, fixed modification times. Returns the files (relative
// path -> content); folders are listed as "<dir>".
inline std::map<std::string, std::string> make_source_tree(const fs::path& src) {
  const std::string long_dir = std::string(120, 'l');
  std::map<std::string, std::string> files = {
      {"docs/a.txt", "alpha"},
      {"docs/ro.txt", "read only"},
      {"docs/ro-dir/inner.txt", "inside a read-only folder"},
      {long_dir + "/" + std::string(130, 'm') + ".txt", "long name"},
      {"папка/файл.txt", "кириллица"},
      {"bad-\xff\xfe-name.txt", "invalid UTF-8"},
      {"zero", ""},
  };
  for (const auto& [name, content] : files) {
    spit(src / name, content);
    auto f = platform::File::open_read(src / name);
    EXPECT_TRUE(platform::set_file_times(*f, 1500000000).ok());
  }
  fs::create_directories(src / "empty");
  files["empty"] = "<dir>";
  files["docs"] = "<dir>";
  files["docs/ro-dir"] = "<dir>";
  files[long_dir] = "<dir>";
  files["папка"] = "<dir>";
  fs::permissions(src / "docs/ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(src / "docs/ro-dir", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  return files;
}

// `dest` holds exactly `files` (made by make_source_tree), with their content,
// times and read-only marks, under their own bytes (a name that is not UTF-8
// included). Our extraction leaves a read-only folder its owner's write bit;
// tar takes the mode as stored.
enum class FolderMarks { Ours, Tar };
inline void expect_tree_restored(const fs::path& dest, const std::map<std::string, std::string>& files,
                                 FolderMarks marks = FolderMarks::Ours) {
  std::set<std::string> want;
  for (const auto& [name, content] : files) want.insert(name);
  EXPECT_EQ(tree(dest), want);
  for (const auto& [name, content] : files) {
    auto info = platform::lstat_info(dest / name);
    ASSERT_TRUE(info.ok()) << name;
    if (content == "<dir>") {
      EXPECT_EQ(info->kind, platform::FileKind::Dir) << name;
      continue;
    }
    EXPECT_EQ(slurp(dest / name), content) << name;
    EXPECT_EQ(info->mtime, 1500000000) << name;
  }
  EXPECT_TRUE(platform::is_read_only(platform::lstat_info(dest / "docs/ro.txt")->mode));
  EXPECT_EQ(platform::is_read_only(platform::lstat_info(dest / "docs/ro-dir")->mode), marks == FolderMarks::Tar);
  EXPECT_EQ(platform::lstat_info(dest / "docs/ro-dir")->mode & 0022u, 0u);
  EXPECT_FALSE(platform::is_read_only(platform::lstat_info(dest / "docs/a.txt")->mode));
}

// The success or error of any Result, for tables of operations.
template <class T>
base::Status status_of(const base::Result<T>& r) {
  if (r.ok()) return {};
  return r.error();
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
  archive::ProgressPhase phase;
  std::vector<archive::Progress> seen;
  archive::ProgressCallback callback() {
    return [this](const archive::Progress& p) {
      seen.push_back(p);
      return p.phase != phase;
    };
  }
};

// Ways a file changes while it is being packed, for tables of cases. Each
// acts once: at the packer's report before the file (it is open by then) or
// at its first report from inside the file's content.
struct FileChange {
  const char* what;
  bool inside;  // at a report from inside the content
  void (*change)(const fs::path& file);
};

inline void shrink_file(const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }
inline void grow_file(const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << "more"; }
// The same size and the same second, another nanosecond.
inline void touch_file(const fs::path& file) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

inline const std::vector<FileChange>& file_changes() {
  static const std::vector<FileChange> changes = {
      {"shrunk before its reading", false, shrink_file}, {"shrunk while read", true, shrink_file},
      {"grown before its reading", false, grow_file},    {"grown while read", true, grow_file},
      {"touched before its reading", false, touch_file}, {"touched while read", true, touch_file},
  };
  return changes;
}

// A file large enough to be read as the packer goes (not whole ahead of
// it) and to be reported from inside.
inline void spit_large_file(const fs::path& file) { spit(file, std::string(1024 * 1024, 'x')); }

// The progress callback that makes `change` to `file`, packed as `name`.
inline archive::ProgressCallback changing(const FileChange& change, const fs::path& file, const std::string& name) {
  auto done = std::make_shared<bool>(false);
  return [=](const archive::Progress& p) {
    if (*done || p.phase != archive::ProgressPhase::Packing || p.name != name) return true;
    const bool inside = p.done > 0;
    if (inside == change.inside) {
      *done = true;
      change.change(file);
    }
    return true;
  };
}

}  // namespace vltx::test

// The file services that archive writes lean on: the folder sync, the lock
// on the file being replaced, and the table of files a signal handler removes.
#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "base/codec.hpp"
#include "platform/fs.hpp"
#include "process.hpp"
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
  EXPECT_EQ(missing.error().kind(), base::IoKind::NotFound);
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
    auto locked = lock_existing_file(dir_ / c.name, true);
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
  auto first = lock_existing_file(dir_ / "a", true);
  ASSERT_TRUE(first.ok());
  std::atomic<bool> got = false;
  std::atomic<int> waits = 0;
  std::string seen;
  std::thread second([&] {
    auto locked = lock_existing_file(dir_ / "a", true, [&](LockNote note) {
      EXPECT_EQ(note, LockNote::Waiting);
      ++waits;
    });
    ASSERT_TRUE(locked.ok());
    char buf[8] = {};
    auto n = locked->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buf), sizeof buf));
    seen.assign(buf, n.ok() ? *n : 0);
    got = true;
  });
  // The second is waiting for the lock once it says so; it cannot have it.
  ASSERT_TRUE(testkit::wait_until([&] { return waits > 0; }));
  EXPECT_FALSE(got);
  // The holder puts a new file in place, then lets go of the old one.
  std::ofstream(dir_ / "a.new") << "new";
  ASSERT_TRUE(rename_replace(dir_ / "a.new", dir_ / "a").ok());
  ASSERT_TRUE(first->close().ok());
  second.join();
  EXPECT_EQ(seen, "new");
  // Told once, although it waited on two files.
  EXPECT_EQ(waits, 1);
}

// The lock's descriptor is open for writing (a lock over NFS needs that):
// a file that may only be written still locks, one that may only be read
// falls back to reading, and a file system without locks gives the file
// unlocked with a note instead of an error.
TEST_F(Files, TheLockOpensForWritingAndGoesOnWithoutLocks) {
  std::ofstream(dir_ / "w") << "x";
  std::ofstream(dir_ / "r") << "x";
  std::ofstream(dir_ / "rw") << "x";
  fs::permissions(dir_ / "w", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::replace);
  fs::permissions(dir_ / "r", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  fs::permissions(dir_ / "rw", fs::perms::all, fs::perm_options::replace);
  // Permissions do not bind root: the modes are checked as an ordinary user.
  // The answer: 0 when every file opened as expected, else which one failed.
  const int answer = testkit::run_unprivileged(dir_, [](const fs::path& dir) {
    const std::tuple<const char*, bool, int> expected[] = {
        {"w", false, O_WRONLY}, {"r", true, O_RDONLY}, {"rw", true, O_RDWR}};
    int which = 1;
    for (const auto& [name, readable, mode] : expected) {
      auto locked = lock_existing_file(dir / name, readable);
      if (!locked.ok() || (::fcntl(locked->fd(), F_GETFL) & O_ACCMODE) != mode) return which;
      ++which;
    }
    return 0;
  });
  EXPECT_EQ(answer, 0);

  struct Case {
    int err;
    bool goes_on;
  };
  static int fail_with = 0;
  // What file systems without locks answer (NFS gives EBADF for a file
  // opened for reading only), against a real failure.
  for (const Case c : {Case{ENOLCK, true}, Case{EOPNOTSUPP, true}, Case{EINVAL, true}, Case{EBADF, true},
                       Case{EIO, false}}) {
    SCOPED_TRACE(c.err);
    fail_with = c.err;
    std::vector<LockNote> notes;
    auto locked = lock_existing_file(
        dir_ / "rw", true, [&](LockNote n) { notes.push_back(n); },
        [](int, int) {
          errno = fail_with;
          return -1;
        });
    EXPECT_EQ(locked.ok(), c.goes_on);
    EXPECT_EQ(notes, c.goes_on ? std::vector<LockNote>{LockNote::Unsupported} : std::vector<LockNote>{});
  }
}

// Opening an archive for reading refuses anything but a regular file before
// it can block or touch a device; a link to a regular file is followed.
TEST_F(Files, OnlyARegularFileOpensForReading) {
  std::ofstream(dir_ / "f") << "x";
  fs::create_symlink(dir_ / "f", dir_ / "link");
  fs::create_directory(dir_ / "d");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string error;  // empty: opened
  };
  const Case cases[] = {
      {dir_ / "f", ""},
      {dir_ / "link", ""},
      {dir_ / "d", "не обычный файл"},
      {dir_ / "fifo", "не обычный файл"},  // no writer: a plain open would wait for ever
      {"/dev/null", "не обычный файл"},  // only looked at
      {dir_ / "none", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto file = File::open_read(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(file.ok()) << file.error().full();
      EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
    } else {
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(file.error().full(), c.error);
    }
  }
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

// The name of the temporary file a run killed by SIGKILL left in `dir`
// (empty: none), made by create_in or else by create_beside.
std::string killed_run(const fs::path& dir, std::string_view prefix, std::string_view suffix, bool in_folder) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    auto temp = in_folder ? TempFile::create_in(folder, prefix, suffix)
                          : TempFile::create_beside(dir / "target", prefix, suffix);
    const std::string name = temp.ok() ? temp->path().filename().string() + "\n" : "failed\n";
    (void)!::write(ready[1], name.data(), name.size());
    for (;;) ::pause();
  }
  ::close(ready[1]);
  std::string name;
  EXPECT_TRUE(testkit::read_until(ready[0], name, "\n"));
  ::close(ready[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  name.pop_back();
  return name;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

bool unnamed_files_here(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Commits files made by create_in in `dir` under names that are free or
// taken in every way, twice (the second time over the first one's files),
// and says what came out otherwise than it should: nothing when all did.
// What had a name is replaced whole, a link is replaced and never written
// through, a second link of a replaced file keeps the old content, a folder
// stays and is an error, and no hidden file is left. A file to keep keeps
// its name under each of its names and behind a link to it; every other
// name is committed as it would be without one.
std::string commit_over_each(const fs::path& dir) {
  std::ofstream(dir / "outside") << "outside";
  std::ofstream(dir / "old") << "old";
  fs::create_hard_link(dir / "old", dir / "twin");
  fs::create_symlink(dir / "outside", dir / "link");
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "kept") << "kept";
  fs::create_hard_link(dir / "kept", dir / "kept-twin");
  fs::create_symlink("kept", dir / "kept-link");
  auto folder = Dir::open(dir);
  if (!folder.ok()) return "the folder does not open";
  auto kept_file = File::open_read(dir / "kept");
  if (!kept_file.ok()) return "the file to keep does not open";
  auto kept = file_identity(*kept_file);
  if (!kept.ok()) return "the file to keep has no identity";
  using Committed = TempFile::Committed;
  struct Case {
    const char* name;
    std::optional<Committed> outcome;  // none: an error
  };
  const Case cases[] = {{"new", Committed::Named},      {"old", Committed::Named},       {"link", Committed::Named},
                        {"folder", std::nullopt},       {"kept", Committed::Kept},       {"kept-twin", Committed::Kept},
                        {"kept-link", Committed::Kept}};
  std::string wrong;
  for (const char* content : {"first", "second"}) {
    for (const Case& c : cases) {
      auto temp = TempFile::create_in(folder->fd(), ".vltx-", ".part");
      if (!temp.ok()) return std::string("create_in failed: ") + temp.error().full();
      if (!temp->file().write(base::as_bytes(content)).ok()) return "the write failed";
      auto committed = temp->commit_in_folder(c.name, &*kept);
      if (committed.ok() != c.outcome.has_value() || (committed.ok() && *committed != *c.outcome)) {
        wrong += std::string(c.name) + ": " +
                 (committed.ok() ? (*committed == Committed::Kept ? "kept" : "named") : committed.error().full()) + "; ";
      }
    }
    for (const char* name : {"new", "old", "link"}) {
      if (read_text(dir / name) != content) wrong += std::string(name) + " holds " + read_text(dir / name) + "; ";
    }
  }
  if (fs::is_symlink(dir / "link")) wrong += "the link stayed; ";
  if (read_text(dir / "outside") != "outside") wrong += "written through the link; ";
  if (read_text(dir / "twin") != "old") wrong += "the old file's other link changed; ";
  if (!fs::is_directory(dir / "folder") || !fs::is_empty(dir / "folder")) wrong += "the folder changed; ";
  if (read_text(dir / "kept") != "kept" || read_text(dir / "kept-twin") != "kept") wrong += "the file to keep changed; ";
  if (!fs::is_symlink(dir / "kept-link")) wrong += "the link to the file to keep went; ";
  const std::set<std::string> names = names_in(dir);
  if (names != std::set<std::string>{"folder", "kept", "kept-link", "kept-twin", "link", "new", "old", "outside",
                                     "twin"}) {
    wrong += "left:";
    for (const std::string& n : names) wrong += " " + n;
    wrong += "; ";
  }
  return wrong;
}

// A file that gets its name only when committed has none before, where the
// file system allows: a run killed even by SIGKILL leaves nothing. Committed,
// it takes the place of what had the name, never writing through a link.
TEST_F(Files, AFileNamedOnlyWhenCommittedLeavesNothingAndReplacesWhatHadTheName) {
  if (!unnamed_files_here(dir_)) GTEST_SKIP() << "no unnamed files on this file system";
  EXPECT_EQ(killed_run(dir_, ".vltx-", ".part", true), "");
  EXPECT_TRUE(names_in(dir_).empty());
  {
    auto folder = Dir::open(dir_);
    ASSERT_TRUE(folder.ok());
    auto temp = TempFile::create_in(folder->fd(), ".vltx-", ".part");
    ASSERT_TRUE(temp.ok());
    EXPECT_TRUE(temp->path().empty());
  }
  EXPECT_EQ(commit_over_each(dir_), "");
}

// Unnamed files are linked in through /proc. Where it is not mounted (a
// chroot, a sandbox) the first file is copied to a hidden name and renamed,
// and the files after it are named from the start: the same outcome.
TEST_F(Files, FilesAreCommittedWithoutProc) {
  if (!unnamed_files_here(dir_)) GTEST_SKIP() << "no unnamed files on this file system";
  const fs::path dir = dir_;
  const int status = testkit::run_without_proc([&dir] {
    std::string wrong = commit_over_each(dir);
    auto folder = Dir::open(dir);
    auto later = TempFile::create_in(folder->fd(), ".vltx-", ".part");
    if (!later.ok() || later->path().empty()) wrong += "a later file has no name from the start; ";
    if (!wrong.empty()) std::fprintf(stderr, "without /proc: %s\n", wrong.c_str());
    return wrong.empty() ? 0 : 1;
  });
  if (status == testkit::kCannotHideProc) GTEST_SKIP() << "/proc cannot be hidden here";
  EXPECT_EQ(status, 0);
}

// What takes the name in the moment between the look at it and the
// exchange of names (another program, stopped here at the exchange) is
// looked at again as it comes out: the file to keep keeps its name, a
// folder stays, and with a file that alone may be replaced, anything else
// gets its name back. A third file moved onto the name between the two
// exchanges is never left under a temporary name: it gets a visible one.
TEST_F(Files, WhatTookTheNameBeforeTheExchangeGetsItBack) {
  using Committed = TempFile::Committed;
  struct Case {
    const char* what;
    bool expect_old;  // commit only over the file "x" as it stands first
    std::vector<std::function<void(const fs::path&)>> acts;  // at the first exchange, at the second
    int answer;                                     // 0 named, 1 kept, else the errno
    std::map<std::string, std::string> then;       // what the folder holds then ("<dir>": a folder)
  };
  const auto put = [](const fs::path& at, const std::string& name, const std::string& text) {
    std::ofstream(at / (name + ".new")) << text;
    fs::rename(at / (name + ".new"), at / name);
  };
  const std::vector<Case> cases{
      {"the archive being read linked onto the name", false,
       {[](const fs::path& d) {
         fs::create_hard_link(d / "archive", d / "archive.link");
         fs::rename(d / "archive.link", d / "x");
       }},
       1, {{"archive", "archive"}, {"x", "archive"}}},
      {"a folder in the name's place", false,
       {[](const fs::path& d) {
         fs::remove(d / "x");
         fs::create_directory(d / "x");
         std::ofstream(d / "x" / "mine") << "mine";
       }},
       EISDIR, {{"archive", "archive"}, {"x", "<dir>"}, {"x/mine", "mine"}}},
      {"a file moved onto the name that was to be replaced", true,
       {[&](const fs::path& d) { put(d, "x", "the user's"); }},
       EEXIST, {{"archive", "archive"}, {"x", "the user's"}}},
      {"and a third one between the two exchanges", true,
       {[&](const fs::path& d) { put(d, "x", "the user's"); }, [&](const fs::path& d) { put(d, "x", "a third"); }},
       EEXIST, {{"archive", "archive"}, {"x", "the user's"}, {"x.kept", "a third"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "archive") << "archive";
    std::ofstream(dir_ / "x") << "old";
    const fs::path dir = dir_;
    const bool expect_old = c.expect_old;
    std::size_t exchanges = 0;
    bool acted = false;
    const int answer = testkit::run_acting_at_syscall(
        [dir, expect_old] {
          auto folder = Dir::open(dir);
          auto archive = File::open_read(dir / "archive");
          auto x = File::open_read(dir / "x");
          if (!folder.ok() || !archive.ok() || !x.ok()) return 100;
          auto keep = file_identity(*archive);
          const auto old = stamp_of(x->fd());
          auto temp = TempFile::create_in(folder->fd(), ".vltx-", ".part");
          if (!keep.ok() || !old || !temp.ok() || !temp->file().write(base::as_bytes("new")).ok()) return 101;
          auto committed = temp->commit_in_folder("x", &*keep, expect_old ? &*old : nullptr);
          if (!committed.ok()) return committed.error().system_error();
          return *committed == Committed::Kept ? 1 : 0;
        },
        SYS_renameat2, [&](const testkit::SyscallArgs& args) { return args[4] == RENAME_EXCHANGE && ++exchanges <= c.acts.size(); },
        [&] {
          c.acts[exchanges - 1](dir);
        },
        &acted);
    ASSERT_TRUE(acted);
    EXPECT_EQ(answer, c.answer);
    std::map<std::string, std::string> held;
    for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it) {
      held[it->path().lexically_relative(dir_).string()] = it->is_directory() ? "<dir>" : read_text(it->path());
    }
    EXPECT_EQ(held, c.then);
  }
}

// Our temporary names carry a check of their random part: what a person
// names a file is never taken for one of them.
TEST(TempNames, OnlyNamesWeMadePass) {
  const std::string made = make_temp_name(".vltx-", ".part");
  EXPECT_EQ(made.size(), std::string(".vltx-").size() + 24 + std::string(".part").size());
  EXPECT_TRUE(is_temp_name(made, ".vltx-", ".part"));
  EXPECT_NE(made, make_temp_name(".vltx-", ".part"));
  std::string one_changed = made;
  one_changed[10] = one_changed[10] == 'a' ? 'b' : 'a';
  std::string check_changed = made;
  check_changed[30] = check_changed[30] == 'a' ? 'b' : 'a';
  for (const std::string& name : {one_changed, check_changed, std::string(".vltx-notes1.part"),
                                  ".vltx-" + std::string(24, 'a') + ".part", made + "~", made.substr(1)})
    EXPECT_FALSE(is_temp_name(name, ".vltx-", ".part")) << name;
  EXPECT_FALSE(is_temp_name(made, ".vltx-", ".tmp"));
}

// The content test of leftovers: the file holds the known start, whole or
// cut short where a dead run stopped writing; with nothing allowed after it,
// a file that goes on is someone else's.
TEST_F(Files, AFileHoldsTheStartOfKnownBytes) {
  struct Case {
    std::string content;
    bool may_go_on;
    bool holds;
  };
  const std::string start = "\x89PNG\r\n";
  const Case cases[] = {
      {"", true, true},                  // made, nothing written yet
      {"\x89P", true, true},             // cut short
      {start, true, true},               // all of it
      {start + "IHDR", true, true},      // and more after it
      {start + "IHDR", false, false},    // more than the whole of it
      {start, false, true},              // exactly the whole of it
      {"\x89PNG\r\x0a!", false, false},  // one byte past it
      {"\x89Q", true, false},            // another byte inside it
      {"notes", true, false},            // a person's text
      {"notes", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(base::hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(c.content.data()), c.content.size())) +
                 (c.may_go_on ? " may go on" : " ends there"));
    const fs::path path = dir_ / ("f" + std::to_string(++n));
    std::ofstream(path, std::ios::binary) << c.content;
    auto file = File::open_read(path);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(holds_beginning_of(file.value(), start, c.may_go_on), c.holds);
  }
  // Read on from where the file stands: what came before is not looked at.
  std::ofstream(dir_ / "after", std::ios::binary) << "xx" << start;
  auto file = File::open_read(dir_ / "after");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->seek(2).ok());
  EXPECT_TRUE(holds_beginning_of(file.value(), start, false));
}

// Every shape of temporary name our writers make is told as one, whatever
// its prefix and suffix, and so is nothing a person would name a file.
TEST(TempNames, EveryShapeOfOursLooksLikeOne) {
  const std::string random = make_temp_name("", "");
  ASSERT_EQ(random.size(), 24u);
  std::string wrong_check = random;
  wrong_check[21] = wrong_check[21] == 'a' ? 'b' : 'a';
  struct Case {
    std::string name;
    bool ours;
  };
  const Case cases[] = {
      {make_temp_name(".vltx-", ".part"), true},                // an extracted file
      {make_temp_name(".vltx-", ".tmp"), true},                 // an archive being written
      {make_temp_name(".settings.json.", ".tmp"), true},        // a small file written whole
      {make_temp_name(".vltx.", ".setup-tmp"), true},           // the installer's
      {make_temp_name(".", ".png.tmp"), true},                  // a screenshot
      {".vltx-" + random + ".part.old", true},                  // the shape, whatever follows
      {"." + random + ".", true},
      {"notes.txt", false},
      {".vltx-notes1.part", false},
      {".vltx-" + std::string(24, 'a') + ".part", false},       // no check letters
      {".vltx-" + wrong_check + ".part", false},
      {"vltx-" + random + ".part", false},                      // not hidden
      {".vltx-" + random + "part", false},                      // no "." after it
      {".vltx_" + random + ".part", false},                     // neither "." nor "-" before it
      {".vltx-x" + random + ".part", false},                    // a letter more
      {"." + random, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_temp_name(c.name), c.ours) << c.name;
}

// A run killed by SIGKILL cannot remove its temporary file; the next one
// that writes into the folder tells the leftover by its lock, which died
// with its process, and removes it. Live files and anything else stay.
TEST_F(Files, LeftoversOfKilledRunsAreRemovedAndLiveFilesStay) {
  auto killed_run = [&](std::string_view prefix, std::string_view suffix) {
    const std::string name = platform::killed_run(dir_, prefix, suffix, false);
    EXPECT_TRUE(fs::exists(dir_ / name));
    return name;
  };
  auto names = [&] { return names_in(dir_); };
  const std::string dead_tmp = killed_run(".vltx-", ".tmp");
  const std::string dead_part = killed_run(".vltx-", ".part");
  killed_run(".other-", ".tmp");
  auto live = TempFile::create_beside(dir_ / "live");
  ASSERT_TRUE(live.ok());
  // Not one of ours: names a person chose, of our old shape or our length
  // without the check, names of another shape, a folder, a link.
  const std::string unchecked = ".vltx-" + std::string(24, 'a') + ".part";
  for (const std::string& name : {std::string(".vltx-notes1.part"), std::string(".vltx-backup.tmp"), unchecked,
                                  std::string(".vltx-abc.tmp"), std::string(".vltx-abcdef.tmp~"),
                                  std::string("vltx-abcdef.tmp"), std::string(".vltx-abcde!.tmp")}) {
    std::ofstream(dir_ / name) << "x";
  }
  fs::create_directory(dir_ / make_temp_name(".vltx-", ".tmp"));
  fs::create_symlink(dir_ / "elsewhere", dir_ / make_temp_name(".vltx-", ".tmp"));
  std::set<std::string> expected = names();

  auto folder = Dir::open(dir_);
  ASSERT_TRUE(folder.ok());
  // A dead file of our name whose content the caller does not know stays.
  remove_dead_temp_files(folder->fd(), ".vltx-", ".part", [](File&) { return false; });
  EXPECT_EQ(names(), expected);
  remove_dead_temp_files(folder->fd(), ".vltx-", ".part");
  expected.erase(dead_part);
  EXPECT_EQ(names(), expected);
  // create_beside looks in its folder first.
  auto made = TempFile::create_beside(dir_ / "target");
  ASSERT_TRUE(made.ok());
  expected.erase(dead_tmp);
  expected.insert(made->path().filename().string());
  EXPECT_EQ(names(), expected);
}

}  // namespace
}  // namespace vltx::platform

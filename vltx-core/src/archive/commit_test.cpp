// How the writing operations put their result in place: the durable order of
// sync, rename and folder sync, exceptions and cancellations turned into
// error values, the lock that makes two writers take turns, links to an
// archive, targets that are no regular file, and the temporary files that a
// signal handler removes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "archive/detail/pipeline.hpp"
#include "platform/file.hpp"
#include "archive_craft.hpp"
#include "tar_craft.hpp"
#include "wait.hpp"

using vltx::base::Status;

namespace vltx::archive {
namespace {

using test::listed;
using test::slurp;
using test::spit;
using testkit::TarBuilder;

constexpr std::uint64_t kRound = 12040883;

base::Clock fixed_clock() {
  const base::Instant now = *base::add_seconds(drand::round_time(kRound), 1);
  return [now] { return now; };
}

CreateOptions locked_to_round() {
  CreateOptions o;
  o.unlock_at = drand::round_time(kRound);
  return o;
}

// Records the commit steps in order and fails the one named `fail_at`.
class RecordingSteps final : public platform::CommitSteps {
 public:
  explicit RecordingSteps(std::string fail_at = {}) : fail_at_(std::move(fail_at)) {}
  Status sync_file(platform::File& file) override {
    calls.push_back("sync_file");
    if (fail_at_ == "sync_file") return base::Failure::from_errno(EIO);
    return CommitSteps::sync_file(file);
  }
  Status rename_replace(const fs::path& from, const fs::path& to) override {
    calls.push_back("rename " + from.filename().string().substr(0, 6) + " -> " + to.string());
    if (fail_at_ == "rename") return base::Failure::from_errno(EIO);
    return CommitSteps::rename_replace(from, to);
  }
  // A rewrite's rename: the names exchanged.
  Status exchange_names(const fs::path& a, const fs::path& b) override {
    calls.push_back("exchange " + a.filename().string().substr(0, 6) + " <-> " + b.string());
    if (fail_at_ == "rename") return base::Failure::from_errno(EIO);
    return CommitSteps::exchange_names(a, b);
  }
  // A rewrite's removal of the file that came out of the exchange.
  Status remove_replaced(const fs::path& path) override {
    calls.push_back("remove " + path.filename().string().substr(0, 6));
    return CommitSteps::remove_replaced(path);
  }
  Status sync_folder(const fs::path& folder) override {
    calls.push_back("sync_folder " + folder.string());
    if (fail_at_ == "sync_folder") return base::Failure::from_errno(EIO);
    return CommitSteps::sync_folder(folder);
  }
  std::vector<std::string> calls;

 private:
  std::string fail_at_;
};

class Committing : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    dir_ = root_ / "store";
    path_ = dir_ / "a.vltx";
    fs::create_directories(dir_);
    archive_ = testkit::seal_archive(path_, TarBuilder().file("old.txt", "old").end().str());
    spit(root_ / "in/new.txt", "new");
  }

  // The operations that write, each through the seams of `hooks`.
  enum class Op { Create, Add, Delete };
  static const char* name(Op op) { return op == Op::Create ? "create" : op == Op::Add ? "add" : "delete"; }
  Status run(Op op, const detail::PipelineHooks& hooks = {}, const ProgressCallback& callback = {}) {
    switch (op) {
      case Op::Create:
        return test::status_of(
            detail::create_archive(path_, {root_ / "in"}, locked_to_round(), callback, fixed_clock(), hooks));
      case Op::Add:
        return detail::add_files(archive_, {root_ / "in/new.txt"}, "", callback, hooks);
      case Op::Delete:
        return test::status_of(detail::delete_paths(archive_, {"old.txt"}, callback, hooks));
    }
    return {};
  }

  fs::path dir_, path_;
  OpenedArchive archive_;
};

TEST_F(Committing, SyncThenRenameThenSyncTheFolder) {
  for (Op op : {Op::Create, Op::Add, Op::Delete}) {
    SCOPED_TRACE(name(op));
    archive_ = testkit::seal_archive(path_, TarBuilder().file("old.txt", "old").end().str());
    RecordingSteps steps;
    detail::PipelineHooks hooks;
    hooks.commit = &steps;
    Status s = run(op, hooks);
    ASSERT_TRUE(s.ok()) << s.error().full();
    const std::vector<std::string> expected =
        op == Op::Create ? std::vector<std::string>{"sync_file", "rename .vltx- -> " + path_.string(),
                                                    "sync_folder " + dir_.string()}
                         : std::vector<std::string>{"sync_file", "exchange .vltx- <-> " + path_.string(),
                                                    "remove .vltx-", "sync_folder " + dir_.string()};
    EXPECT_EQ(steps.calls, expected);
    EXPECT_TRUE(test::temp_files(dir_).empty());
  }
}

TEST_F(Committing, AFailedStepIsAnErrorAndLeavesNoTemporaryFile) {
  struct Case {
    const char* fail_at;
    std::string error;
    bool replaced;  // the rename happened before the failure
  };
  const Case cases[] = {
      {"sync_file", "запись " + path_.string() + ": Input/output error", false},
      {"rename", "запись " + path_.string() + ": Input/output error", false},
      {"sync_folder", "запись " + path_.string() + ": Input/output error", true},
  };
  for (Op op : {Op::Create, Op::Add, Op::Delete}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name(op)) + " failing at " + c.fail_at);
      archive_ = testkit::seal_archive(path_, TarBuilder().file("old.txt", "old").end().str());
      const std::string before = slurp(path_);
      const base::Bytes json_before = archive_.header_json;
      RecordingSteps steps(c.fail_at);
      detail::PipelineHooks hooks;
      hooks.commit = &steps;
      Status s = run(op, hooks);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().full(), c.error);
      EXPECT_TRUE(test::temp_files(dir_).empty());
      EXPECT_EQ(slurp(path_) != before, c.replaced);
      if (op == Op::Create) continue;
      if (c.replaced) {
        // The record describes the file that now stands there.
        EXPECT_EQ(archive_.header_json, testkit::reopen_sealed(path_).header_json);
        EXPECT_TRUE(test_archive(archive_).ok());
      } else {
        EXPECT_EQ(archive_.header_json, json_before);
      }
    }
  }
}

TEST_F(Committing, ThrowingCallbacksBecomeErrorValues) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    std::string error;
  };
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("boom"); }, "операция прервана исключением: boom"},
      {"anything else", [] { throw 7; }, "операция прервана исключением"},
  };
  for (const Case& c : cases) {
    for (Op op : {Op::Create, Op::Add, Op::Delete}) {
      SCOPED_TRACE(std::string(c.what) + " in " + name(op));
      const std::string before = slurp(path_);
      const base::Bytes json_before = archive_.header_json;
      Status s = run(op, {}, [&](const Progress&) -> bool {
        c.thrower();
        return true;
      });
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().full(), c.error);
      EXPECT_FALSE(is_cancellation(s.error()));
      EXPECT_TRUE(test::temp_files(dir_).empty());
      EXPECT_EQ(slurp(path_), before);
      EXPECT_EQ(archive_.header_json, json_before);
    }
    SCOPED_TRACE(std::string(c.what) + " in test and extract");
    ProgressCallback throwing = [&](const Progress&) -> bool {
      c.thrower();
      return true;
    };
    auto tested = test_archive(archive_, throwing);
    ASSERT_FALSE(tested.ok());
    EXPECT_EQ(tested.error().full(), c.error);
    auto extracted = extract_archive(archive_, root_ / "out", {}, throwing);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().full(), c.error);
    // A payload reader handed out keeps the callback: its reads fail instead.
    auto payload = open_payload(archive_, throwing, ProgressPhase::DecryptVerify);
    ASSERT_TRUE(payload.ok()) << payload.error().full();
    Status drained = finish_payload(std::move(payload).value());
    ASSERT_FALSE(drained.ok());
    EXPECT_TRUE(drained.error().full().ends_with(c.error)) << drained.error().full();
  }
}

TEST_F(Committing, ACancelIsToldByItsKindNotByItsWords) {
  for (Op op : {Op::Create, Op::Add, Op::Delete}) {
    SCOPED_TRACE(name(op));
    const std::string before = slurp(path_);
    Status s = run(op, {}, [](const Progress&) { return false; });
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(is_cancellation(s.error())) << s.error().full();
    EXPECT_TRUE(s.error().cancelled());
    EXPECT_TRUE(test::temp_files(dir_).empty());
    EXPECT_EQ(slurp(path_), before);
  }
  // Stopped while the payload is read: the words may sit under the
  // reader's context, the mark is what counts.
  auto tested = test_archive(archive_, [](const Progress&) { return false; });
  ASSERT_FALSE(tested.ok());
  EXPECT_TRUE(is_cancellation(tested.error())) << tested.error().full();

  // An input whose name holds the same words fails as an ordinary error.
  const fs::path named = root_ / "Операция отменена";
  auto h = create_archive(dir_ / "b.vltx", {named}, locked_to_round(), {}, fixed_clock());
  ASSERT_FALSE(h.ok());
  EXPECT_NE(h.error().full().find("Операция отменена"), std::string::npos);
  EXPECT_FALSE(is_cancellation(h.error()));
}

TEST_F(Committing, TwoAddsAtOnceKeepBothUpdates) {
  spit(root_ / "first.txt", "1");
  spit(root_ / "second.txt", "2");
  OpenedArchive second = testkit::reopen_sealed(path_);
  // The first add stops inside its rewrite until the second has started.
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, go_on = false;
  std::thread first([&] {
    Status s = add_files(archive_, {root_ / "first.txt"}, "", [&](const Progress&) {
      std::unique_lock lock(m);
      inside = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go_on; });
      return true;
    });
    EXPECT_TRUE(s.ok()) << s.error().full();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inside; });
  }
  std::atomic<bool> second_done = false, second_waits = false;
  std::thread other([&] {
    WriteSettings settings;
    settings.notify = [&](WriteNote note) { second_waits = second_waits || note == WriteNote::WaitingForLock; };
    Status s = add_files(second, {root_ / "second.txt"}, "", {}, settings);
    EXPECT_TRUE(s.ok()) << s.error().full();
    second_done = true;
  });
  // The second add finds the archive locked and says it waits; an unlocked
  // one would finish without that note and this wait would fail.
  EXPECT_TRUE(testkit::wait_until([&] { return second_waits || second_done; }));
  EXPECT_TRUE(second_waits) << "the second add did not wait for the first";
  EXPECT_FALSE(second_done);
  {
    std::lock_guard lock(m);
    go_on = true;
  }
  cv.notify_all();
  first.join();
  other.join();
  OpenedArchive now = testkit::reopen_sealed(path_);
  EXPECT_EQ(listed(now), (std::vector<std::string>{"old.txt", "first.txt", "second.txt"}));
  EXPECT_EQ(second.header_json, now.header_json);
  EXPECT_TRUE(test::temp_files(dir_).empty());
}

// The commit seam of a rewrite that lets another program act right before
// the names are exchanged, or that plays a file system without the exchange.
class RacedSteps final : public platform::CommitSteps {
 public:
  std::function<void()> before_exchange;  // run once
  bool no_exchange = false;
  Status exchange_names(const fs::path& a, const fs::path& b) override {
    if (before_exchange) std::exchange(before_exchange, nullptr)();
    if (no_exchange) return base::Failure::from_errno(EINVAL);
    return CommitSteps::exchange_names(a, b);
  }
};

// What another program does to the archive's name while an add or delete
// runs (mv, cp over it, rm), and what must stand there afterwards: the add
// or delete is refused with the same words as an archive replaced before it
// started, its new file goes, and the record stays the old one.
TEST_F(Committing, AnArchiveReplacedByAnotherSinceOpeningIsRefused) {
  const std::string other = slurp(testkit::seal_archive(dir_ / "other.vltx", TarBuilder().file("o.txt", "o").end().str()).path);
  fs::remove(dir_ / "other.vltx");
  struct Replacement {
    const char* what;
    std::function<void(const fs::path&)> act;
    std::optional<std::string> left;  // what then stands at the name; none: nothing
  };
  const Replacement replacements[] = {
      {"another archive moved onto the name",
       [&](const fs::path& p) {
         spit(dir_ / "moved.vltx", other);
         fs::rename(dir_ / "moved.vltx", p);
       },
       other},
      {"a file of the user's moved onto the name",
       [&](const fs::path& p) {
         spit(dir_ / "notes.txt", "my notes\n");
         fs::rename(dir_ / "notes.txt", p);
       },
       "my notes\n"},
      // The same file, new content (cat other.vltx > a.vltx).
      {"written over in place", [&](const fs::path& p) { spit(p, other + "and more"); }, other + "and more"},
      {"removed", [](const fs::path& p) { fs::remove(p); }, std::nullopt},
  };
  struct When {
    const char* what;
    bool at_commit;    // right before the exchange, else once the rewrite has begun
    bool no_exchange;  // a file system without RENAME_EXCHANGE
  };
  const When whens[] = {{"before the lock", false, false},
                        {"while it runs", false, false},
                        {"right before the exchange", true, false},
                        {"while it runs, without the exchange", false, true},
                        {"right before the last look, without the exchange", true, true}};
  for (Op op : {Op::Add, Op::Delete}) {
    for (const When& when : whens) {
      for (const Replacement& r : replacements) {
        // Nothing to lock is another failure ("запись {path}: No such file or directory").
        if (!r.left && std::string_view(when.what) == "before the lock") continue;
        SCOPED_TRACE(std::string(name(op)) + ", " + r.what + " " + when.what);
        archive_ = testkit::seal_archive(path_, TarBuilder().file("old.txt", "old").end().str());
        const base::Bytes json_before = archive_.header_json;
        RacedSteps steps;
        steps.no_exchange = when.no_exchange;
        detail::PipelineHooks hooks;
        hooks.commit = &steps;
        bool acted = false;
        ProgressCallback callback;
        if (std::string_view(when.what) == "before the lock") {
          r.act(path_);
          acted = true;
        } else if (when.at_commit) {
          // Without the exchange this is right before the last look, which
          // the rename follows at once.
          steps.before_exchange = [&] {
            r.act(path_);
            acted = true;
          };
        } else {
          // The lock is held from before the first report to the end.
          callback = [&](const Progress&) {
            if (!acted) r.act(path_);
            acted = true;
            return true;
          };
        }
        Status s = run(op, hooks, callback);
        ASSERT_TRUE(acted);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().full(), "архив заменён другим после открытия: " + path_.string());
        if (r.left) {
          EXPECT_TRUE(slurp(path_) == *r.left);
        } else {
          EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
        }
        EXPECT_TRUE(test::temp_files(dir_).empty());
        EXPECT_EQ(archive_.header_json, json_before);
        fs::remove(path_);
      }
    }
  }
}

// The commit seam of a rewrite scripted exchange by exchange: what another
// program does right before the first and the second one, an exchange that
// fails, the removal of the replaced file that fails, and what happens at
// the folder's sync, once the new file has the name.
class ScriptedSteps final : public platform::CommitSteps {
 public:
  std::vector<std::function<void()>> before;  // the first exchange's, the second's
  std::size_t fail_exchange = 0;               // which one fails (EIO), from 1; 0: none
  bool fail_removal = false;
  std::function<void()> at_folder_sync;
  std::size_t exchanges = 0;
  Status exchange_names(const fs::path& a, const fs::path& b) override {
    ++exchanges;
    if (exchanges <= before.size() && before[exchanges - 1]) before[exchanges - 1]();
    if (exchanges == fail_exchange) return base::Failure::from_errno(EIO);
    return CommitSteps::exchange_names(a, b);
  }
  Status remove_replaced(const fs::path& path) override {
    if (fail_removal) return base::Failure::from_errno(EIO);
    return CommitSteps::remove_replaced(path);
  }
  Status sync_folder(const fs::path& folder) override {
    if (at_folder_sync) at_folder_sync();
    return CommitSteps::sync_folder(folder);
  }
};

// Another archive moved onto the name right before the exchange comes out
// of it and must get its name back. When the name is removed, or a third
// file moved onto it, in the instant between the two exchanges, or the
// second exchange fails, no file of anyone's is left under our temporary
// name, where the next write beside it would take an archive for a dead
// run's leftover and delete it: it has its name again, or a visible one
// that the failure names. The record follows the file that holds the name.
TEST_F(Committing, WhatCameOutOfTheExchangeIsNeverLeftUnderATemporaryName) {
  const std::string other = slurp(testkit::seal_archive(dir_ / "o.vltx", TarBuilder().file("o.txt", "o").end().str()).path);
  const std::string third = slurp(testkit::seal_archive(dir_ / "o.vltx", TarBuilder().file("3.txt", "3").end().str()).path);
  fs::remove(dir_ / "o.vltx");
  const fs::path kept = dir_ / "a.vltx.kept";
  const auto move_onto_name = [this](const std::string& bytes) {
    return [this, bytes] {
      spit(dir_ / "moved", bytes);
      fs::rename(dir_ / "moved", path_);
    };
  };
  const std::string refused = "архив заменён другим после открытия: " + path_.string();
  const std::string set_aside = "файл, положенный на место архива во время записи, сохранён как " + kept.string() + ": ";
  struct Case {
    const char* what;
    std::vector<std::function<void()>> before;
    std::size_t fail_exchange;
    std::string error;
    std::optional<std::string> at_name;  // none: the new archive
    std::optional<std::string> at_kept;
  };
  const Case cases[] = {
      {"the name removed between the exchanges", {move_onto_name(other), [this] { fs::remove(path_); }}, 0, refused,
       other, std::nullopt},
      {"a third archive moved onto the name between the exchanges", {move_onto_name(other), move_onto_name(third)}, 0,
       set_aside + refused, other, third},
      {"the exchange back failing", {move_onto_name(other)}, 2,
       set_aside + "запись " + path_.string() + ": Input/output error", std::nullopt, other},
  };
  for (Op op : {Op::Add, Op::Delete}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name(op)) + ", " + c.what);
      archive_ = testkit::seal_archive(path_, TarBuilder().file("old.txt", "old").end().str());
      const base::Bytes json_before = archive_.header_json;
      ScriptedSteps steps;
      steps.before = c.before;
      steps.fail_exchange = c.fail_exchange;
      detail::PipelineHooks hooks;
      hooks.commit = &steps;
      Status s = run(op, hooks);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().full(), c.error);
      if (c.at_name) {
        EXPECT_TRUE(slurp(path_) == *c.at_name);
        EXPECT_EQ(archive_.header_json, json_before);
      } else {
        const std::vector<std::string> now =
            op == Op::Add ? std::vector<std::string>{"old.txt", "new.txt"} : std::vector<std::string>{};
        EXPECT_EQ(listed(testkit::reopen_sealed(path_)), now);
        EXPECT_NE(archive_.header_json, json_before);
      }
      EXPECT_TRUE(test::temp_files(dir_).empty());
      // The next write beside it keeps what was put aside.
      ASSERT_TRUE(test::status_of(create_archive(dir_ / "next.vltx", {root_ / "in"}, locked_to_round(), {}, fixed_clock())).ok());
      EXPECT_EQ(fs::exists(kept), c.at_kept.has_value());
      if (c.at_kept) {
        EXPECT_TRUE(slurp(kept) == *c.at_kept);
      }
      fs::remove(kept);
      fs::remove(dir_ / "next.vltx");
    }
  }
}

// A write into the archive in place right before the exchange that keeps
// its size and sets its write time back (a tool that restores times) is
// seen in the bytes it changed: the archive keeps its name and the bytes
// written, and the rewrite is refused.
TEST_F(Committing, AQuietWriteIntoTheArchiveBeforeTheExchangeIsSeen) {
  for (Op op : {Op::Add, Op::Delete}) {
    SCOPED_TRACE(name(op));
    archive_ = testkit::seal_archive(path_, TarBuilder().file("old.txt", "old").end().str());
    std::string written;
    ScriptedSteps steps;
    steps.before = {[&] {
      struct stat st {};
      ASSERT_EQ(::stat(path_.c_str(), &st), 0);
      written = slurp(path_);
      for (std::size_t i = 20; i < 40; ++i) written[i] = 'X';
      const int fd = ::open(path_.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(::futimens(fd, times), 0);
      ::close(fd);
    }};
    detail::PipelineHooks hooks;
    hooks.commit = &steps;
    Status s = run(op, hooks);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "архив заменён другим после открытия: " + path_.string());
    EXPECT_TRUE(slurp(path_) == written);
    EXPECT_TRUE(test::temp_files(dir_).empty());
  }
}

// The replaced archive that came out of the exchange and cannot be removed
// is named, and the command fails; the new archive holds the name, and the
// record is its.
TEST_F(Committing, AReplacedArchiveThatCannotGoIsNamed) {
  ScriptedSteps steps;
  steps.fail_removal = true;
  detail::PipelineHooks hooks;
  hooks.commit = &steps;
  const base::Bytes json_before = archive_.header_json;
  Status s = run(Op::Add, hooks);
  ASSERT_FALSE(s.ok());
  const std::vector<std::string> left = test::temp_files(dir_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(s.error().full(), "запись " + path_.string() + ": прежний файл остался под именем " +
                                  (dir_ / left[0]).string() + ": Input/output error");
  EXPECT_EQ(listed(testkit::reopen_sealed(path_)), (std::vector<std::string>{"old.txt", "new.txt"}));
  EXPECT_NE(archive_.header_json, json_before);
  EXPECT_EQ(listed(testkit::reopen_sealed(dir_ / left[0])), std::vector<std::string>{"old.txt"});
}

// What the record says of the file it wrote is taken from that file as it
// took the name: a file moved onto the name right after is not it.
TEST_F(Committing, TheRecordKnowsTheFileItWroteNotWhatTookTheNameAfter) {
  ASSERT_TRUE(run(Op::Add).ok());
  ASSERT_TRUE(archive_.written);
  EXPECT_EQ(archive_.written, platform::stamp_of(AT_FDCWD, path_.c_str()));
  ScriptedSteps steps;
  steps.at_folder_sync = [this] {
    spit(dir_ / "notes.txt", "my notes\n");
    fs::rename(dir_ / "notes.txt", path_);
  };
  detail::PipelineHooks hooks;
  hooks.commit = &steps;
  ASSERT_TRUE(run(Op::Delete, hooks).ok());
  ASSERT_TRUE(archive_.written);
  const std::optional<platform::FileStamp> there = platform::stamp_of(AT_FDCWD, path_.c_str());
  ASSERT_TRUE(there);
  EXPECT_NE(archive_.written->identity, there->identity);
}

// A create that may take only a free name (the window's) reserves it with
// an empty file once the archive is complete and takes the name only from
// that file: a file moved onto it, or written into it, meanwhile stays,
// and so does its absence; the empty file goes again after any failure.
TEST_F(Committing, ACreateOfANewNameTakesOnlyTheEmptyFileItMade) {
  struct Case {
    const char* what;
    std::function<void()> before_exchange;
    bool fail_sync;
    int error;                        // 0: created
    std::optional<std::string> left;  // what then stands at the name; none: nothing
  };
  const Case cases[] = {
      {"nothing else", {}, false, 0, std::nullopt},
      {"a file moved onto the name",
       [this] {
         spit(dir_ / "notes.txt", "my notes\n");
         fs::rename(dir_ / "notes.txt", path_);
       },
       false, EEXIST, "my notes\n"},
      {"written into the empty file", [this] { spit(path_, "typed"); }, false, EEXIST, "typed"},
      {"the empty file removed", [this] { fs::remove(path_); }, false, ENOENT, std::nullopt},
      {"a failed sync", {}, true, EIO, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    ScriptedSteps scripted;
    RecordingSteps failing("sync_file");
    scripted.before = {c.before_exchange};
    detail::PipelineHooks hooks;
    hooks.commit = c.fail_sync ? static_cast<platform::CommitSteps*>(&failing) : &scripted;
    CreateOptions options = locked_to_round();
    options.new_name_only = true;
    auto h = detail::create_archive(path_, {root_ / "in"}, options, {}, fixed_clock(), hooks);
    if (c.error == 0) {
      ASSERT_TRUE(h.ok()) << h.error().full();
      EXPECT_EQ(read_info(path_).value(), *h);
    } else {
      ASSERT_FALSE(h.ok());
      EXPECT_EQ(h.error().system_error(), c.error) << h.error().full();
      if (c.left) {
        EXPECT_EQ(slurp(path_), *c.left);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
      }
    }
    EXPECT_TRUE(test::temp_files(dir_).empty());
  }
  // A name that holds a file already is never taken, and the file stays.
  spit(path_, "before");
  CreateOptions options = locked_to_round();
  options.new_name_only = true;
  auto h = create_archive(path_, {root_ / "in"}, options, {}, fixed_clock());
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().full(), "запись " + path_.string() + ": File exists");
  EXPECT_EQ(slurp(path_), "before");
  EXPECT_TRUE(test::temp_files(dir_).empty());
}

TEST_F(Committing, ThroughALinkTheFileItNamesIsRewritten) {
  fs::create_directories(root_ / "links");
  const fs::path link = root_ / "links/a.vltx";
  fs::create_symlink(path_, link);
  OpenedArchive through = testkit::reopen_sealed(link);

  ASSERT_TRUE(add_files(through, {root_ / "in/new.txt"}, "").ok());
  ASSERT_TRUE(delete_paths(through, {"old.txt"}).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), path_);
  EXPECT_EQ(through.path, link);
  EXPECT_EQ(listed(testkit::reopen_sealed(path_)), std::vector<std::string>{"new.txt"});
  EXPECT_TRUE(test::temp_files(root_ / "links").empty());
  EXPECT_TRUE(test::temp_files(dir_).empty());

  // Creating through a link replaces the file it names, too.
  auto h = create_archive(link, {root_ / "in"}, locked_to_round(), {}, fixed_clock());
  ASSERT_TRUE(h.ok()) << h.error().full();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_info(path_).value(), *h);
}

TEST_F(Committing, OnlyARegularFileIsReplaced) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    fs::file_type type;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, fs::file_type::fifo},
      {"socket",
       [](const fs::path& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         if (p.native().size() >= sizeof addr.sun_path) return false;
         std::strcpy(addr.sun_path, p.c_str());
         bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         ::close(fd);
         return ok;
       },
       fs::file_type::socket},
      // A private twin of /dev/null; only root may make one.
      {"character device",
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       fs::file_type::character},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); }, fs::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / (std::string("t-") + std::to_string(static_cast<int>(c.type)));
    if (!c.make(target)) {
      std::cout << "skipped: no " << c.what << " can be made here\n";
      continue;
    }
    for (bool via_link : {false, true}) {
      const fs::path given = via_link ? dir_ / "link" : target;
      if (via_link) fs::create_symlink(target, given);
      auto h = create_archive(given, {root_ / "in"}, locked_to_round(), {}, fixed_clock());
      ASSERT_FALSE(h.ok());
      EXPECT_EQ(h.error().full(), "запись " + given.string() + ": не обычный файл");
      EXPECT_EQ(fs::symlink_status(target).type(), c.type);
      EXPECT_TRUE(test::temp_files(dir_).empty());
      if (via_link) fs::remove(given);
    }
  }
}

// A link at the target that leads nowhere is named as such; a file the user
// may write but not read is replaced like any other.
TEST_F(Committing, DanglingLinksAndWriteOnlyTargets) {
  const fs::path dangling = dir_ / "dangling.vltx";
  fs::create_symlink(dir_ / "missing.vltx", dangling);
  for (Op op : {Op::Create, Op::Add}) {
    SCOPED_TRACE(name(op));
    Status s;
    if (op == Op::Create) {
      s = test::status_of(create_archive(dangling, {root_ / "in"}, locked_to_round(), {}, fixed_clock()));
    } else {
      archive_ = testkit::seal_archive(path_, TarBuilder().end().str());
      archive_.path = dangling;
      s = add_files(archive_, {root_ / "in"}, "");
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "запись " + dangling.string() + ": ссылка на несуществующий файл");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir_ / "missing.vltx"));
    EXPECT_TRUE(test::temp_files(dir_).empty());
  }

  // Checked as an ordinary user: permissions do not bind root (in a folder
  // of the build tree, which that user can reach).
  const fs::path mine = testkit::make_temp_dir("vltx-write-only");
  test::spit(mine / "write-only.vltx", "old");
  test::spit(mine / "in" / "a.txt", "a");
  fs::permissions(mine / "write-only.vltx", fs::perms::owner_write | fs::perms::others_write,
                  fs::perm_options::replace);
  fs::permissions(mine / "in", fs::perms::all, fs::perm_options::replace);
  fs::permissions(mine / "in" / "a.txt", fs::perms::all, fs::perm_options::replace);
  const int answer = testkit::run_unprivileged(mine, [](const fs::path& dir) {
    CreateOptions o;
    o.unlock_at = base::Instant::from_unix(1700000000);
    auto h = create_archive(dir / "write-only.vltx", {dir / "in"}, o);
    if (!h.ok()) {
      std::ofstream(dir / "error.txt") << h.error().full();
      return 1;
    }
    auto back = read_info(dir / "write-only.vltx");
    return back.ok() && *back == *h ? 0 : 2;
  });
  EXPECT_EQ(answer, 0) << test::slurp(mine / "error.txt");
  fs::remove_all(mine);
}

TEST_F(Committing, TheSignalCleanupRemovesTheTemporaryFileOfAWriteInProgress) {
  std::vector<std::string> during, after;
  Status s = run(Op::Add, {}, [&](const Progress&) {
    if (during.empty()) {
      during = test::temp_files(dir_);
      remove_temporary_files();
      after = test::temp_files(dir_);
    }
    return false;  // a handler ends the process; here the write just stops
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(during.size(), 1u);
  EXPECT_TRUE(after.empty());
  // With no write running there is nothing to remove, and nothing else goes.
  spit(dir_ / ".vltx-abcdef.tmp", "someone else's");
  remove_temporary_files();
  EXPECT_TRUE(fs::exists(dir_ / ".vltx-abcdef.tmp"));
}

// The next write beside an archive removes what a dead one left, and only
// that: a file under our temporary name that holds no archive is the user's.
TEST_F(Committing, TheNextWriteRemovesOnlyLeftoversThatHoldAnArchive) {
  struct Case {
    std::string content;
    bool removed;
  };
  const Case cases[] = {{"", true}, {"VL", true}, {"VLTX\x01 rest of a header", true},
                        {"someone else's", false}, {"VLTx", false}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back(platform::make_temp_name(".vltx-", ".tmp"));
    spit(dir_ / names.back(), c.content);
  }
  spit(dir_ / ".vltx-backup.tmp", "VLTX");
  ASSERT_TRUE(run(Op::Add, {}).ok());
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(fs::exists(dir_ / names[i]), !cases[i].removed) << cases[i].content;
  EXPECT_TRUE(fs::exists(dir_ / ".vltx-backup.tmp"));
}

}  // namespace
}  // namespace vltx::archive

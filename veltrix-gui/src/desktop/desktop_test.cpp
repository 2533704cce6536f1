/*
 * Tests the desktop layer against the real file system, with each test working inside an
 * EnvSandbox root and environment. The covered areas are the per-user data folder, the UI language
 * list, the program folder, the ownership checks behind removal, moving items to a trash folder
 * with .trashinfo records, opening a path with the desktop opener, and the zenity file dialogs.
 * Where a test needs a fixed date or a failure on demand, it copies the default TrashContext and
 * replaces its hooks: deletion_date, rename_calls, foreign_topdir and uid. Programs are looked up
 * through a PATH that holds only shell scripts written by the tests.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/utf8.hpp"
#include "desktop/desktop.hpp"
#include "desktop/ownership.hpp"
#include "platform/file.hpp"
#include "platform/signals.hpp"
#include "testing/env.hpp"
#include "testing/wait.hpp"

namespace veltrix::desktop {
namespace {

using testing::slurp;
using testing::spit;

// Uses lstat, so a link reports its own mode. The result keeps the permission, setuid, setgid and
// sticky bits. Because st is zeroed first, a failed lstat records a test failure and returns 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A fake program on PATH: a shell script with the given body.
void fake_program(const fs::path& dir, const std::string& name, const std::string& body) {
  // The script runs through /bin/sh, so its body can be any shell text.
  spit(dir / name, "#!/bin/sh\n" + body);
  // Makes the script executable by its owner, so the PATH lookup can run it.
  fs::permissions(dir / name, fs::perms::owner_all);
}

// Checks the order APPDATA, then XDG_CONFIG_HOME, then HOME/.config. The cases show that a set but
// empty APPDATA, and a relative XDG_CONFIG_HOME, are both skipped in favour of the next variable.
TEST(Folders, AppDataDirFollowsTheVariablesInOrder) {
  struct Case {
    std::optional<std::string> appdata, config, home;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"/r/appdata", "/r/config", "/r/home", "/r/appdata/Veltrix"},
      // Set but empty counts as unset: never a relative "Veltrix" in the
      // working folder.
      {"", "/r/config", "/r/home", "/r/config/Veltrix"},
      {"", std::nullopt, "/r/home", "/r/home/.config/Veltrix"},
      {std::nullopt, "/r/config", "/r/home", "/r/config/Veltrix"},
      {std::nullopt, "relative", "/r/home", "/r/home/.config/Veltrix"},
      {std::nullopt, std::nullopt, "/r/home", "/r/home/.config/Veltrix"},
  };
  for (const Case& c : cases) {
    // Each case gets its own sandbox, so the variables set for one case are not the starting point
    // for the next.
    testing::EnvSandbox env("veltrix-folders");
    auto apply = [&env](const char* name, const std::optional<std::string>& v) {
      if (v) {
        env.set(name, *v);
      } else {
        env.unset(name);
      }
    };
    apply("APPDATA", c.appdata);
    apply("XDG_CONFIG_HOME", c.config);
    apply("HOME", c.home);
    const std::string& expected = c.expected;
    EXPECT_EQ(app_data_dir().value(), fs::path(expected)) << expected;
  }
  // Without HOME the account's home folder serves, never a shared folder.
  testing::EnvSandbox env("veltrix-folders");
  env.unset("APPDATA");
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  auto home = home_dir();
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(app_data_dir().value(), *home / ".config" / "Veltrix");
}

// With no home at all, the window's own folder is "Veltrix" in the
// temporary folder, which others can write into: made private when missing,
// used while it is a folder of this user's that no one else may enter, and
// refused (named) when another user made it first, when others may enter
// it, or when a link stands there. Run as an account without a home.
TEST(Folders, WithoutAHomeOnlyAPrivateFolderOfOurOwnServes) {
  constexpr uid_t kNoAccount = 54321;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an account without a home";
  if (::getpwuid(kNoAccount) != nullptr) GTEST_SKIP() << "uid " << kNoAccount << " has an account here";
  testing::EnvSandbox env("veltrix-no-home");
  // Lets others enter the sandbox root, so the child can reach tmp inside it after dropping to
  // kNoAccount.
  fs::permissions(env.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path tmp = env.root() / "tmp", shared = tmp / "Veltrix", elsewhere = env.root() / "elsewhere";
  const auto make = [&](const fs::path& p, uid_t owner, fs::perms perms) {
    fs::create_directories(p);
    ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);
    fs::permissions(p, perms, fs::perm_options::replace);
  };
  struct Case {
    const char* what;
    std::function<void()> before;
    bool served;
  };
  const Case cases[] = {
      {"nothing there", [] {}, true},
      {"made by another user, open to all", [&] { make(shared, 0, fs::perms::all); }, false},
      {"its own, but open to others", [&] { make(shared, kNoAccount, fs::perms::owner_all | fs::perms::others_exec); },
       false},
      {"a link to a private folder of its own",
       [&] {
         make(elsewhere, kNoAccount, fs::perms::owner_all);
         fs::create_directory_symlink(elsewhere, shared);
       },
       false},
      {"its own and private", [&] { make(shared, kNoAccount, fs::perms::owner_all); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp);
    fs::remove_all(elsewhere);
    fs::create_directories(tmp);
    // Makes tmp writable by everyone with the sticky bit, so it acts like a shared temporary
    // folder.
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
    c.before();
    // The change of uid happens only in the forked child, so the test process keeps root for the
    // next case. Exit codes: 10 means the child could not drop its rights. 0 means shared was
    // served. 11 means another folder was served. 1 means a refusal with EACCES whose message
    // begins with shared's path. 12 means any other error.
    const pid_t child = ::fork();
    if (child == 0) {
      // Supplementary groups and the gid have to be dropped before setuid, because once the uid is
      // no longer root these calls are refused.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoAccount) != 0 || ::setuid(kNoAccount) != 0) ::_exit(10);
      for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME"}) ::unsetenv(name);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const vltx::base::Result<fs::path> dir = app_data_dir();
      if (dir.ok()) ::_exit(dir.value() == shared ? 0 : 11);
      ::_exit(dir.error().system_error() == EACCES && dir.error().full().starts_with(shared.string()) ? 1 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.served ? 0 : 1);
    // In the "nothing there" case, this checks the folder that app_data_dir made: it must be owned
    // by the account and have mode 0700.
    if (c.served) {
      struct stat st {};
      ASSERT_EQ(::lstat(shared.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kNoAccount);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

// The cases show the order of the lookup. A colon list in LANGUAGE comes first, followed by the
// language from the first set variable among LC_ALL, LC_MESSAGES and LANG. Encoding and @modifier
// suffixes are dropped, a repeated entry appears once ("tl:tl_PH" with LANG tl_PH gives tl,
// tl_PH), and C, POSIX or an empty value add nothing.
TEST(Folders, PreferredLanguagesFromTheLocaleVariables) {
  struct Case {
    std::string language, lc_all, lc_messages, lang;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"pt_BR:de", "", "", "fr_FR.UTF-8", {"pt_BR", "de", "fr_FR"}},
      {"", "", "ja_JP.UTF-8", "en_US.UTF-8", {"ja_JP"}},
      {"", "C", "ja_JP", "en_US", {}},  // LC_ALL wins even when it names no language
      {"", "", "", "de_DE.UTF-8@euro", {"de_DE"}},
      {"tl:tl_PH", "", "", "tl_PH.UTF-8", {"tl", "tl_PH"}},
      {"", "", "", "POSIX", {}},
      {"", "", "", "", {}},
  };
  for (const Case& c : cases) {
    testing::EnvSandbox env("veltrix-langs");
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(preferred_ui_languages(), c.expected) << c.language << "|" << c.lang;
  }
}

// program_dir must be the folder holding this test binary, named desktop_test.
TEST(Folders, ProgramDirIsTheTestProgramsFolder) {
  auto dir = program_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(fs::exists(*dir / "desktop_test")) << *dir;
}

// The one answer to "is this ours?", on each of its grounds.
TEST(Ownership, APathIsOursOnlyOnItsGrounds) {
  // The fixture holds a file whose identity is recorded, a plain file, a folder, a FIFO, and links
  // to a file, to nothing and to a folder.
  testing::EnvSandbox env("veltrix-ownership");
  const fs::path dir = env.root() / "work";
  spit(dir / "made.txt", "x");
  const std::optional<FileIdentity> made = identity_of(dir / "made.txt");
  ASSERT_TRUE(made);
  spit(dir / "file.txt", "x");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "file.txt", dir / "link-to-file");
  fs::create_symlink(dir / "none", dir / "link-to-nothing");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  struct Case {
    const char* what;
    fs::path path;
    Grounds grounds;
    bool ours;
  };
  // MadeHere holds only for the very object whose identity was recorded. UserAsked holds for an
  // empty name, a file, or a link to a file or to nothing, but not for a folder, a pipe or a link
  // to a folder. LeftoverOfDeadRun refuses a non-folder even when it carries a temp name made with
  // the same prefix.
  const Case cases[] = {
      {"made here, still there", dir / "made.txt", MadeHere{*made}, true},
      {"made here, gone", dir / "gone.txt", MadeHere{*made}, false},
      {"another file", dir / "file.txt", MadeHere{*made}, false},
      {"asked for, nothing there", dir / "new.txt", UserAsked{}, true},
      {"asked for, a file", dir / "file.txt", UserAsked{}, true},
      {"asked for, a link to a file", dir / "link-to-file", UserAsked{}, true},
      {"asked for, a link to nothing", dir / "link-to-nothing", UserAsked{}, true},
      {"asked for, a folder", dir / "folder", UserAsked{}, false},
      {"asked for, a pipe", dir / "pipe", UserAsked{}, false},
      {"asked for, a link to a folder", dir / "link-to-folder", UserAsked{}, false},
      {"a name of ours, not a folder", dir / vltx::platform::make_temp_name("view-", ""), LeftoverOfDeadRun{"view-", ""}, false},
      {"a folder named by a person", dir / "folder", LeftoverOfDeadRun{"", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_ours(c.path, c.grounds), c.ours) << c.what;

  // Removal on the grounds of having made it: the same object only, and a
  // link inside it is removed, never followed.
  fs::create_directories(dir / "tree" / "a" / "b");
  // The link inside the tree points at "folder", which holds kept.txt. After the removal, kept.txt
  // shows whether the link was followed.
  spit(dir / "tree" / "a" / "b" / "c.txt", "x");
  fs::create_directory_symlink(dir / "folder", dir / "tree" / "a" / "link");
  spit(dir / "folder" / "kept.txt", "x");
  const std::optional<FileIdentity> tree = identity_of(dir / "tree");
  ASSERT_TRUE(tree);
  // The identity of made.txt is not the identity of tree, so the removal is refused and the tree
  // is left whole.
  EXPECT_FALSE(remove_if_ours(dir / "tree", MadeHere{*made}));
  EXPECT_TRUE(fs::exists(dir / "tree" / "a" / "b" / "c.txt"));
  EXPECT_TRUE(remove_if_ours(dir / "tree", MadeHere{*tree}));
  // symlink_status makes a leftover link at "tree" count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_TRUE(fs::exists(dir / "folder" / "kept.txt"));
}

// Fixture for the trash tests. The deletion date is fixed, so info files can be compared as exact
// strings. The home trash is expected under the sandbox's home/.local/share/Trash, and the first
// test checks that default_trash_context picks that folder.
class Trash : public ::testing::Test {
 protected:
  Trash() : env_("veltrix-trash") {
    context_ = default_trash_context();
    context_.deletion_date = [] { return std::string("2026-01-02T03:04:05"); };
    home_trash_ = env_.root() / "home" / ".local" / "share" / "Trash";
  }
  // Items to trash live under <root>/work. spit creates the missing parent folders as needed.
  fs::path work(const std::string& name) { return env_.root() / "work" / name; }

  testing::EnvSandbox env_;
  TrashContext context_;
  fs::path home_trash_;
};

TEST_F(Trash, HomeTrashRoundTripWithNameCollisions) {
  EXPECT_EQ(context_.home_trash, home_trash_);
  spit(work("a b.txt"), "first");
  spit(work("dir/inner.txt"), "inner");
  // The link's target is the relative "dir", so it still resolves after the link moves, and the
  // trashed object must be the link itself.
  fs::create_symlink("dir", work("link"));
  ASSERT_TRUE(move_to_trash({work("a b.txt"), work("dir/"), work("link")}, context_).ok());
  EXPECT_FALSE(fs::exists(work("a b.txt")));
  EXPECT_FALSE(fs::exists(work("dir")));
  EXPECT_FALSE(fs::is_symlink(work("link")));
  EXPECT_EQ(slurp(home_trash_ / "files" / "a b.txt"), "first");
  EXPECT_EQ(slurp(home_trash_ / "files" / "dir" / "inner.txt"), "inner");
  EXPECT_TRUE(fs::is_symlink(home_trash_ / "files" / "link"));  // the link, not its target

  // The Path line records the resolved absolute path of the item, with the space written as %20.
  // The test therefore compares against the canonical work folder.
  const std::string real_work = fs::canonical(env_.root() / "work").string();
  EXPECT_EQ(slurp(home_trash_ / "info" / "a b.txt.trashinfo"),
            "[Trash Info]\nPath=" + real_work + "/a%20b.txt\nDeletionDate=2026-01-02T03:04:05\n");

  // The same name twice more, and once with a stray file that has no info.
  spit(work("a b.txt"), "second");
  ASSERT_TRUE(move_to_trash({work("a b.txt")}, context_).ok());
  // The stray file sits in files/ with no info file. The third move still skips its number, so a
  // name counts as taken when it exists in files/ alone. Worked through: the first move keeps the
  // bare name, the second gets .2, .3 is the stray, and the third gets .4.
  spit(home_trash_ / "files" / "a b.txt.3", "stray");
  spit(work("a b.txt"), "third");
  ASSERT_TRUE(move_to_trash({work("a b.txt")}, context_).ok());
  EXPECT_EQ(slurp(home_trash_ / "files" / "a b.txt.2"), "second");
  EXPECT_EQ(slurp(home_trash_ / "files" / "a b.txt.3"), "stray");
  EXPECT_EQ(slurp(home_trash_ / "files" / "a b.txt.4"), "third");
  EXPECT_TRUE(fs::exists(home_trash_ / "info" / "a b.txt.4.trashinfo"));
  EXPECT_FALSE(fs::exists(home_trash_ / "info" / "a b.txt.3.trashinfo"));
  // The files folder is made private, mode 0700.
  EXPECT_EQ(mode_of(home_trash_ / "files"), 0700u);
}

// Names of 246-255 bytes leave no room for ".trashinfo": the entry's name is
// cut on a character boundary and numbered, the info file keeps the whole
// name for restoring.
TEST_F(Trash, NamesTooLongForTheInfoFileAreCutAndNumbered) {
  // The comma operator creates the work folder before canonical resolves it, because canonical
  // fails on a missing path.
  const std::string real_work = (fs::create_directories(env_.root() / "work"), fs::canonical(env_.root() / "work")).string();
  // ".trashinfo" is 10 bytes, so a name plus ".1" fits in 255 bytes only up to 243 bytes. The
  // third name is 242 'c' bytes, then ё and ж at 2 bytes each, then ".txt", which makes 250 bytes.
  // Cutting at 243 bytes would split ё, so the cut falls at 242 bytes.
  for (const std::string& name : {std::string(246, 'a'), std::string(255, 'b'), std::string(242, 'c') + "ёж.txt"}) {
    SCOPED_TRACE(name.size());
    spit(work(name), "long " + name.substr(0, 1));
    ASSERT_TRUE(move_to_trash({work(name)}, context_).ok());
    EXPECT_FALSE(fs::exists(work(name)));
    std::vector<fs::path> infos;
    for (const auto& e : fs::directory_iterator(home_trash_ / "info")) {
      // The three names start with different letters, so their first 8 bytes pick out the one info
      // file made for the current name.
      if (e.path().filename().string().starts_with(name.substr(0, 8))) infos.push_back(e.path());
    }
    ASSERT_EQ(infos.size(), 1u);
    const std::string info_name = infos[0].filename().string();
    EXPECT_LE(info_name.size(), 255u);
    EXPECT_TRUE(vltx::base::is_valid_utf8(info_name));  // cut between characters
    const std::string entry = info_name.substr(0, info_name.size() - std::strlen(".trashinfo"));
    // A cut name gets a number even the first time, starting at .1. A name that fits whole is
    // numbered only from .2.
    EXPECT_TRUE(entry.ends_with(".1")) << entry;
    EXPECT_EQ(slurp(home_trash_ / "files" / entry), "long " + name.substr(0, 1));
    // The first 200 bytes of each name are plain ASCII, so they appear in the Path line unencoded.
    EXPECT_NE(slurp(infos[0]).find("Path=" + real_work + "/" + name.substr(0, 200)), std::string::npos);
  }
  // The same long name again takes the next number.
  const std::string again(250, 'a');
  spit(work(again), "again");
  ASSERT_TRUE(move_to_trash({work(again)}, context_).ok());
  // 250 'a' bytes cut to 243, plus ".2", plus ".trashinfo" comes to exactly 255 bytes.
  EXPECT_EQ(slurp(home_trash_ / "files" / (std::string(243, 'a') + ".2")), "again");
}

TEST_F(Trash, NonAsciiNamesArePercentEncoded) {
  spit(work("отчёт%.txt"), "x");
  ASSERT_TRUE(move_to_trash({work("отчёт%.txt")}, context_).ok());
  // The info file's own name keeps the raw UTF-8 name. Only the Path value is encoded.
  std::string info = slurp(home_trash_ / "info" / "отчёт%.txt.trashinfo");
  // Each byte of the UTF-8 name is written as %XX in upper-case hex, and the literal '%' becomes
  // %25.
  EXPECT_NE(info.find("/%D0%BE%D1%82%D1%87%D1%91%D1%82%25.txt\n"), std::string::npos) << info;
}

// An item that cannot be moved takes its info file back only while that is
// the file made for it, holding what was written: one written into
// meanwhile stays.
TEST_F(Trash, AnInfoFileWrittenIntoMeanwhileStays) {
  // Both rounds trash the same item.txt, which the failing move never takes away.
  spit(work("item.txt"), "x");
  const fs::path info = home_trash_ / "info" / "item.txt.trashinfo";
  for (const bool written_into : {false, true}) {
    SCOPED_TRACE(written_into);
    TrashContext failing = context_;
    // The hook runs in place of the move of the item itself, after its info file exists. It can
    // rewrite that info file first, then fails with EIO.
    failing.rename_calls.rename_flagged = [&](const fs::path&, const fs::path&) {
      if (written_into) spit(info, "[Trash Info]\nmine\n");
      errno = EIO;
      return -1;
    };
    auto r = move_to_trash({work("item.txt")}, failing);
    ASSERT_FALSE(r.ok());
    // The errno set by the failing call is reported as the result's system_error.
    EXPECT_EQ(r.error->system_error, EIO);
    EXPECT_EQ(slurp(work("item.txt")), "x");
    // The info file is removed only when its contents are still what was written for the item.
    EXPECT_EQ(fs::exists(info), written_into);
    if (written_into) {
      EXPECT_EQ(slurp(info), "[Trash Info]\nmine\n");
    }
  }
}

// On a file system without the flag that keeps a rename from replacing, a
// file is linked into the trash and its old name then removed only while it
// still names the item: a file put in its place meanwhile stays, and a
// removal that fails leaves the item where it was, told, with no second
// link of it in the trash.
TEST_F(Trash, WithoutTheFlagTheOldNameGoesOnlyWhileItIsTheItem) {
  // Failing the no-replace rename with EINVAL sends move_to_trash down the link-then-unlink route
  // that these cases test.
  const auto no_flag = [](const fs::path&, const fs::path&) {
    errno = EINVAL;
    return -1;
  };
  struct Case {
    const char* what;
    std::function<void()> after_link;
    int unlink_error;  // 0: the real removal
    int answer;
    std::string left;  // at the item's place afterwards; empty: nothing
    bool in_trash;
  };
  // after_link runs between linking the item into the trash and removing its old name. unlink_at,
  // when set, replaces that removal.
  const Case cases[] = {
      {"as it was", {}, 0, 0, "", true},
      {"another file put in its place", [&] {
         // The rename gives item.txt a different object under the same name. The removal must then
         // leave the user's file, while the trash keeps the original "x".
         spit(work("other"), "the user's");
         fs::rename(work("other"), work("item.txt"));
       },
       0, 0, "the user's", true},
      {"a removal that fails", {}, EBUSY, EBUSY, "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the trash before each case keeps the earlier cases' entries from pushing the name
    // to a numbered one.
    fs::remove_all(home_trash_);
    spit(work("item.txt"), "x");
    TrashContext context = context_;
    context.rename_calls.rename_flagged = no_flag;
    context.rename_calls.after_link = c.after_link;
    if (c.unlink_error != 0) {
      context.rename_calls.unlink_at = [&](int, const char*) {
        errno = c.unlink_error;
        return -1;
      };
    }
    auto r = move_to_trash({work("item.txt")}, context);
    // A failed removal is reported with its errno, and the link and info file already made in the
    // trash are taken back.
    EXPECT_EQ(r.ok() ? 0 : r.error->system_error, c.answer);
    EXPECT_EQ(fs::exists(work("item.txt")) ? slurp(work("item.txt")) : std::string(), c.left);
    EXPECT_EQ(fs::exists(home_trash_ / "files" / "item.txt"), c.in_trash);
    EXPECT_EQ(fs::exists(home_trash_ / "info" / "item.txt.trashinfo"), c.in_trash);
    if (c.in_trash) {
      EXPECT_EQ(slurp(home_trash_ / "files" / "item.txt"), "x");
    }
  }
}

TEST_F(Trash, FailuresNameTheItemAndChangeNothing) {
  spit(work("kept.txt"), "kept");
  // The move stops at the first failing item. Items before it stay in the trash.
  auto r = move_to_trash({work("kept.txt"), work("missing.txt"), work("never.txt")}, context_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->kind, ProblemKind::TrashFailed);
  EXPECT_EQ(r.error->item, work("missing.txt"));
  EXPECT_EQ(r.error->system_error, ENOENT);
  EXPECT_TRUE(fs::exists(home_trash_ / "files" / "kept.txt"));  // the items before it went
  // The root and the empty path are refused as bad paths rather than tried.
  for (const char* bad : {"/", ""}) {
    auto refused = move_to_trash({fs::path(bad)}, context_);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error->kind, ProblemKind::TrashBadPath) << bad;
  }
  // A trash folder that is a file: the folder named, "not a folder" as the reason.
  TrashContext blocked = context_;
  // A home trash that is a regular file makes the creation of its subfolders fail with ENOTDIR.
  // The error names the item, and `where` names the place that failed.
  blocked.home_trash = work("blocked");
  spit(work("blocked"), "a file");
  spit(work("item.txt"), "x");
  auto not_folder = move_to_trash({work("item.txt")}, blocked);
  ASSERT_FALSE(not_folder.ok());
  EXPECT_EQ(not_folder.error->kind, ProblemKind::TrashFailed);
  EXPECT_EQ(not_folder.error->item, work("item.txt"));
  EXPECT_EQ(not_folder.error->system_error, ENOTDIR);
  EXPECT_FALSE(not_folder.error->where.empty());
}

// foreign_topdir tells move_to_trash that the item lies on a file system whose top folder is the
// one given. The cases show that <top>/.Trash/<uid> is used only when .Trash is a real sticky
// folder. Otherwise <top>/.Trash-<uid> is used, and when that is itself a link, the move is
// refused.
TEST_F(Trash, OtherFileSystemsUseTheirTopFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& top)> prepare;
    std::string trash;  // relative to the top folder; empty = refused
  };
  const std::string uid = std::to_string(::geteuid());
  const std::vector<Case> cases{
      {"no .Trash", [](const fs::path&) {}, ".Trash-" + uid},
      {"sticky .Trash",
       [](const fs::path& top) {
         fs::create_directories(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       ".Trash/" + uid},
      {"not sticky",
       [](const fs::path& top) {
         fs::create_directories(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all);
       },
       ".Trash-" + uid},
      {"linked .Trash",
       [](const fs::path& top) {
         fs::create_directories(top / "elsewhere");
         fs::permissions(top / "elsewhere", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink("elsewhere", top / ".Trash");
       },
       ".Trash-" + uid},
      {"linked .Trash-uid",
       [uid](const fs::path& top) {
         fs::create_directories(top / "elsewhere");
         fs::create_directory_symlink("elsewhere", top / (".Trash-" + uid));
       },
       ""},
  };
  for (const Case& c : cases) {
    // The case's index, taken from its address in the vector, gives each case its own folder:
    // mnt-0 to mnt-4.
    const fs::path top = work(std::string("mnt-") + std::to_string(&c - cases.data()));
    fs::create_directories(top / "sub");
    c.prepare(top);
    const fs::path item = top / "sub" / "f.txt";
    spit(item, "x");
    TrashContext context = context_;
    const fs::path real_top = fs::canonical(top);
    // The top is given in canonical form, as the foreign_topdir hook would report it.
    context.foreign_topdir = [real_top](const fs::path&) { return std::optional<fs::path>(real_top); };
    auto r = move_to_trash({item}, context);
    if (c.trash.empty()) {
      EXPECT_FALSE(r.ok()) << c.name;
      EXPECT_TRUE(fs::exists(item)) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << (r.error ? r.error->where.string() : "");
    EXPECT_EQ(slurp(top / c.trash / "files" / "f.txt"), "x") << c.name;
    // The user's trash folder on the other file system is made with mode 0700.
    EXPECT_EQ(mode_of(top / c.trash), 0700u) << c.name;
    // Paths in a top folder's trash are relative to that folder.
    EXPECT_EQ(slurp(top / c.trash / "info" / "f.txt.trashinfo"),
              "[Trash Info]\nPath=sub/f.txt\nDeletionDate=2026-01-02T03:04:05\n")
        << c.name;
    // The home trash stays untouched when the item goes to a top folder's trash.
    EXPECT_FALSE(fs::exists(home_trash_ / "files" / "f.txt")) << c.name;
  }
}

TEST_F(Trash, AnotherUsersTrashFolderIsRefused) {
  const fs::path top = fs::canonical(fs::path(env_.root()));
  // The folder is owned by the test's user but named for uid 4242. The owner does not match the
  // uid in the context, so it must be refused.
  fs::create_directories(top / ".Trash-4242");  // made by us, claimed for uid 4242
  spit(work("f.txt"), "x");
  TrashContext context = context_;
  context.uid = 4242;
  context.foreign_topdir = [top](const fs::path&) { return std::optional<fs::path>(top); };
  auto r = move_to_trash({work("f.txt")}, context);
  // The skip comes after the call. If the tests run as uid 4242, the folder really is that user's,
  // so no refusal is expected.
  if (::geteuid() == 4242) GTEST_SKIP();
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(fs::exists(work("f.txt")));
}

// foreign_topdir wrongly reports no other file system, so the home trash is chosen. The move
// across devices must then fail, with no copy made and nothing left in the home trash.
TEST_F(Trash, AcrossFileSystemsIsAnErrorNeverACopy) {
  // /dev/shm is a file system of its own on most machines.
  struct stat a {}, b {};
  // Runs only when /dev/shm is on a different device from the sandbox and can be written to.
  if (::stat("/dev/shm", &a) != 0 || ::stat(env_.root().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  const fs::path dir = vltx::testkit::make_temp_dir("/dev/shm/veltrix-trash");
  spit(dir / "far.txt", "far");
  TrashContext context = context_;
  // An empty optional means "same file system as the home trash".
  context.foreign_topdir = [](const fs::path&) { return std::optional<fs::path>(); };  // wrongly: home trash
  auto r = move_to_trash({dir / "far.txt"}, context);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(slurp(dir / "far.txt"), "far");
  EXPECT_FALSE(fs::exists(home_trash_ / "files" / "far.txt"));
  EXPECT_FALSE(fs::exists(home_trash_ / "info" / "far.txt.trashinfo"));
  fs::remove_all(dir);
}

// The real machine's answer for another file system: its top folder's own
// trash. Only where /dev/shm is a second writable file system, and only when
// its trash folder does not exist yet (the test removes what it made).
TEST_F(Trash, AnotherMountsTrashOnTheRealMachine) {
  // Uses the default context's own detection of the other file system's top folder. The test skips
  // when .Trash-<uid> or .Trash already exists there, so it only ever removes what it made itself.
  struct stat shm {}, here {};
  const fs::path own = "/dev/shm/.Trash-" + std::to_string(::geteuid());
  if (::stat("/dev/shm", &shm) != 0 || ::stat(env_.root().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      ::access("/dev/shm", W_OK) != 0 || fs::exists(fs::symlink_status(own)) || fs::exists("/dev/shm/.Trash")) {
    GTEST_SKIP() << "no second file system free to use";
  }
  const fs::path dir = vltx::testkit::make_temp_dir("/dev/shm/veltrix-trash");
  spit(dir / "far.txt", "far");
  TrashContext context = default_trash_context();
  context.deletion_date = [] { return std::string("2026-01-02T03:04:05"); };
  auto r = move_to_trash({dir / "far.txt"}, context);
  // The results are read, and the folders removed, before any assertion. An ASSERT that fails
  // returns early, and this order keeps it from leaving the trash folder behind.
  const std::string files = slurp(own / "files" / "far.txt");
  const std::string info = slurp(own / "info" / "far.txt.trashinfo");
  const unsigned mode = mode_of(own);
  fs::remove_all(own);
  fs::remove_all(dir);
  ASSERT_TRUE(r.ok()) << (r.error ? r.error->where.string() : "");
  EXPECT_EQ(files, "far");
  EXPECT_EQ(mode, 0700u);
  // The Path is relative to /dev/shm, the top folder: the temp folder's name, then far.txt.
  EXPECT_EQ(info, "[Trash Info]\nPath=" + dir.filename().string() + "/far.txt\nDeletionDate=2026-01-02T03:04:05\n");
}

// PATH holds only bin_, so the only programs found by name are the scripts the tests put there.
class Desktop : public ::testing::Test {
 protected:
  Desktop() : env_("veltrix-desktop"), bin_(env_.root() / "bin") {
    fs::create_directories(bin_);
    // Because PATH holds only bin_, the scripts must call mv by its absolute path.
    env_.set("PATH", bin_.string());
  }
  // Waits for a file that a detached program writes whole under a
  // temporary name and then renames (see `logged_args`).
  std::string wait_for(const fs::path& p) {
    // The log is renamed into place whole, so its existence means it is complete.
    testing::wait_until([&] { return fs::exists(p); }, std::chrono::milliseconds(10));
    return slurp(p);
  }
  // A stand-in's script that writes each of its arguments in brackets to `log`.
  static std::string logged_args(const fs::path& log) {
    // Each argument is written inside brackets, which shows where one argument ends and the next
    // begins. Writing to .part and then moving it makes the log appear all at once.
    return "for a in \"$@\"; do printf '[%s]' \"$a\"; done > " + log.string() + ".part\n/bin/mv " + log.string() +
           ".part " + log.string() + "\n";
  }
  testing::EnvSandbox env_;
  fs::path bin_;
};

TEST_F(Desktop, OpenWithShellPassesThePathAsOneArgument) {
  const fs::path log = env_.root() / "args";
  // The path holds spaces, a semicolon, a command substitution and quotes. It must reach the
  // opener as one literal argument, and no "pwned" file may be created.
  const std::string tricky = (env_.root() / "a b; $(touch pwned) 'x'").string();
  fake_program(bin_, "xdg-open", logged_args(log));
  ASSERT_TRUE(open_with_shell(tricky).ok());
  EXPECT_EQ(wait_for(log), "[" + tricky + "]");
  EXPECT_FALSE(fs::exists(env_.root() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

  fs::remove(bin_ / "xdg-open");
  fs::remove(log);
  // With xdg-open gone, gio is used with the "open" subcommand.
  fake_program(bin_, "gio", logged_args(log));
  ASSERT_TRUE(open_with_shell("/some/file").ok());
  EXPECT_EQ(wait_for(log), "[open][/some/file]");

  fs::remove(bin_ / "gio");
  // With no opener on PATH, the call fails at once with NoOpener, naming the item.
  auto missing = open_with_shell("/some/file");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->kind, ProblemKind::NoOpener);
  EXPECT_EQ(missing.error->item, fs::path("/some/file"));
}

TEST_F(Desktop, HowTheOpenerEndedIsTold) {
  struct Case {
    const char* name;
    std::string xdg_open;  // empty: not installed
    std::string gio;
    std::optional<ProblemKind> problem;
    std::string program;
    int status;
  };
  // The second case shows that a failing xdg-open is reported as such, without falling back to
  // gio. A program killed by a signal reports OpenerKilled with the signal number as its status,
  // and gio is named "gio open".
  const std::vector<Case> cases{
      {"xdg-open opens", "exit 0", "", std::nullopt, "", 0},
      {"xdg-open fails", "exit 4", "exit 0", ProblemKind::OpenerExited, "xdg-open", 4},
      {"gio alone fails", "", "exit 2", ProblemKind::OpenerExited, "gio open", 2},
      {"gio alone opens", "", "exit 0", std::nullopt, "", 0},
      {"killed", "kill -TERM $$", "", ProblemKind::OpenerKilled, "xdg-open", SIGTERM},
  };
  for (const Case& c : cases) {
    for (const char* tool : {"xdg-open", "gio"}) fs::remove(bin_ / tool);
    if (!c.xdg_open.empty()) fake_program(bin_, "xdg-open", c.xdg_open + "\n");
    if (!c.gio.empty()) fake_program(bin_, "gio", c.gio + "\n");
    std::promise<Outcome> told;
    // The opener's exit is reported later through the callback. The call itself succeeds once the
    // program has been started.
    ASSERT_TRUE(open_with_shell("/d/a.pdf", [&told](const Outcome& o) { told.set_value(o); }).ok()) << c.name;
    std::future<Outcome> answer = told.get_future();
    // kCeiling bounds the wait, so a callback that never comes fails the test instead of hanging
    // it.
    ASSERT_EQ(answer.wait_for(testing::kCeiling), std::future_status::ready) << c.name;
    const Outcome ended = answer.get();
    EXPECT_EQ(ended.error ? std::optional(ended.error->kind) : std::nullopt, c.problem) << c.name;
    if (!ended.error) continue;
    EXPECT_EQ(ended.error->item, fs::path("/d/a.pdf")) << c.name;
    EXPECT_EQ(ended.error->program, c.program) << c.name;
    EXPECT_EQ(ended.error->status, c.status) << c.name;
  }
}

TEST_F(Desktop, ZenityAnswersBecomePicks) {
  const fs::path log = env_.root() / "zargs";
  struct Case {
    const char* name;
    std::string script;  // empty: zenity missing
    std::vector<fs::path> paths;
    std::optional<ProblemKind> problem;
  };
  // Each line zenity prints becomes a path. Exit 1 is a cancel with no problem, any other nonzero
  // exit is DialogToolFailed, and a missing zenity is NoDialogTool.
  const std::vector<Case> cases{
      {"two files", "printf '/a/x y.txt\\n/b/z.txt\\n'; exit 0", {"/a/x y.txt", "/b/z.txt"}, std::nullopt},
      {"cancel", "exit 1", {}, std::nullopt},
      {"broken", "echo junk; exit 5", {}, ProblemKind::DialogToolFailed},
      {"missing", "", {}, ProblemKind::NoDialogTool},
  };
  for (const Case& c : cases) {
    fs::remove(bin_ / "zenity");
    if (!c.script.empty()) {
      fake_program(bin_, "zenity",
                   "for a in \"$@\"; do printf '[%s]' \"$a\"; done > " + log.string() + "\n" + c.script + "\n");
    }
    DialogPick pick = open_files_dialog("Что упаковать? %s", true, fs::path("/start"));
    EXPECT_EQ(pick.paths, c.paths) << c.name;
    EXPECT_EQ(pick.problem ? std::optional(pick.problem->kind) : std::nullopt, c.problem) << c.name;
    // cancelled() is true exactly when no paths came back, whether from a cancel or a problem.
    EXPECT_EQ(pick.cancelled(), c.paths.empty()) << c.name;
  }
  // The script exits 1, as a cancel, so only the logged arguments are checked.
  fake_program(bin_, "zenity",
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done > " + log.string() + "\nexit 1\n");
  (void)open_files_dialog("Что упаковать? %s", true, fs::path("/start"));
  // The title is passed as given, with "%s" left untouched. The start folder gets a trailing
  // slash, and the separator is a newline, matching the line-by-line reading of the answer.
  EXPECT_EQ(slurp(log), "[--file-selection][--title=Что упаковать? %s][--multiple][--separator=\n][--filename=/start/]");
  (void)save_file_dialog("Шаблон", fs::path("/lang"), "xx.json", FileFilter{"JSON", "json"});
  // A save dialog asks before overwriting. It starts at the folder joined with the suggested name,
  // and the filter is written as "name | *.ext".
  EXPECT_EQ(slurp(log),
            "[--file-selection][--save][--confirm-overwrite][--title=Шаблон][--filename=/lang/xx.json]"
            "[--file-filter=JSON | *.json]");
  (void)pick_folder_dialog("Куда", fs::path("/dest"));
  EXPECT_EQ(slurp(log), "[--file-selection][--directory][--title=Куда][--filename=/dest/]");
}

}  // namespace
}  // namespace veltrix::desktop

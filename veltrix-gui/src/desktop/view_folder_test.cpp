// The view folder and its record: what the views write is named before it
// takes its name, and only what is still as the record names it is ever
// written over or removed, by this run, at a signal or by a later run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/digest.hpp"
#include "desktop/desktop.hpp"
#include "desktop/ownership.hpp"
#include "desktop/view_record.hpp"
#include "platform/file.hpp"
#include "platform/signals.hpp"
#include "process.hpp"
#include "testing/env.hpp"

namespace veltrix::desktop {
namespace {

using testing::slurp;
using testing::spit;

// The core's SHA-256, as the window hands it to the view folder.
MakeHasher sha256() {
  class Core final : public ContentHasher {
   public:
    void add(std::span<const std::uint8_t> bytes) override { sha_.update(bytes); }
    Sha256 finish() override { return sha_.finish(); }

   private:
    vltx::crypto::Sha256 sha_;
  };
  return [] { return std::make_unique<Core>(); };
}

RecordedContent content(std::string_view bytes) { return content_of_bytes(bytes, sha256()); }

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Whether a run holds `folder` locked, as a live view folder is.
bool held_by_a_run(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << folder;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Every path below `root` (a link as itself), relative, with each file's
// bytes and a link's target.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "<dir>";
    } else {
      out[rel] = fs::is_regular_file(st) ? slurp(it->path()) : std::string("<other>");
    }
  }
  return out;
}

// What a view does: the entry extracted into a staging folder, then put in place.
std::optional<ViewFolder::Placed> view(ViewFolder& folder, const std::string& entry, const std::string& bytes) {
  const std::optional<ViewFolder::Staging> staging = folder.staging(entry);
  EXPECT_TRUE(staging);
  if (!staging) return std::nullopt;
  spit(staging->path / entry, bytes);
  std::optional<Problem> problem;
  std::optional<ViewFolder::Placed> placed = folder.place(*staging, entry, &problem);
  EXPECT_TRUE(placed) << entry << ": " << (problem ? problem->where.string() + " " + std::strerror(problem->system_error) : "");
  folder.drop(*staging);
  return placed;
}

// A runtime folder of our own for the test's view folders.
fs::path private_runtime(testing::EnvSandbox& env) {
  const fs::path runtime = env.root() / "run";
  fs::create_directories(runtime / "Veltrix");
  fs::permissions(runtime, fs::perms::owner_all);
  fs::permissions(runtime / "Veltrix", fs::perms::owner_all);
  env.set("XDG_RUNTIME_DIR", runtime.string());
  return runtime / "Veltrix";
}

// ---- The record -------------------------------------------------------------------

TEST(ViewRecord, WhatParsesWritesBackTheSameBytes) {
  const std::string a = "file 5 " + std::string(64, 'a') + " ";
  const std::vector<std::string> texts{
      "veltrix view record 1\n",
      "veltrix view record 1\nfolder docs\n",
      "veltrix view record 1\nfolder 2\nfolder 2/docs\n" + a + "2/docs/a.txt\nfolder docs\n" + a + "docs/a.txt\n",
      "veltrix view record 1\n" + a + "a%20b%25c%0Ad%FF%D0%B6.txt\n",
      "veltrix view record 1\nfile 0 " + std::string(64, '0') + " empty\nfile 18446744073709551615 " +
          std::string(64, 'f') + " huge\n",
  };
  for (const std::string& text : texts) {
    const std::optional<ViewRecord> record = parse_view_record(text);
    ASSERT_TRUE(record) << text;
    EXPECT_EQ(format_view_record(*record), text);
  }
  ViewRecord record;
  record.folders = {"docs", "d\xC3\xA9j\xC3\xA0 vu"};
  record.files["docs/a b.txt"] = content("alpha");
  record.files["d\xC3\xA9j\xC3\xA0 vu/%\n"] = content("");
  EXPECT_EQ(parse_view_record(format_view_record(record)), record);
}

TEST(ViewRecord, AnythingElseIsDamaged) {
  const std::string h = std::string(64, 'a');
  const std::vector<std::string> texts{
      "",
      "veltrix view record 2\n",
      "veltrix view record 1",
      "veltrix view record 1\nfolder docs",                       // no line feed at the end
      "veltrix view record 1\nfolder docs\nfolder docs\n",        // twice
      "veltrix view record 1\nfolder b\nfolder a\n",              // out of order
      "veltrix view record 1\nfolder \n",                         // no name
      "veltrix view record 1\nfolder a//b\n",                     // an empty name
      "veltrix view record 1\nfolder ../a\n",                     // up
      "veltrix view record 1\nfolder ./a\n",                      // here
      "veltrix view record 1\nfolder /a\n",                       // absolute
      "veltrix view record 1\nfolder a b\n",                      // a blank not written as %20
      "veltrix view record 1\nfolder a%2fb\n",                    // lower-case hex
      "veltrix view record 1\nfolder a%41\n",                     // a byte that is written as itself
      "veltrix view record 1\nfolder a%00\n",                     // NUL
      "veltrix view record 1\nfile 05 " + h + " a\n",            // a leading zero
      "veltrix view record 1\nfile 18446744073709551616 " + h + " a\n",  // too large
      "veltrix view record 1\nfile 5 " + std::string(64, 'A') + " a\n",  // upper-case digest
      "veltrix view record 1\nfile 5 " + std::string(63, 'a') + " a\n",  // short digest
      "veltrix view record 1\nfile 5 " + h + "\n",               // no path
      "veltrix view record 1\nfile -5 " + h + " a\n",
      "veltrix view record 1\nlink a b\n",
  };
  for (const std::string& text : texts) EXPECT_FALSE(parse_view_record(text)) << text;
}

// ---- The grounds of a record ----------------------------------------------------------

// A file a record names is ours while it holds the recorded content,
// however it was touched; a folder it names, once empty.
TEST(ViewOwnership, WhatARecordNamesIsOursOnlyAsItNamesIt) {
  testing::EnvSandbox env("veltrix-view-grounds");
  const fs::path dir = env.root() / "work";
  const fs::path outside = env.root() / "outside";
  spit(outside / "a.txt", "alpha");
  fs::create_directories(dir);
  spit(dir / "as-written", "alpha");
  spit(dir / "touched", "alpha");
  ::utimensat(AT_FDCWD, (dir / "touched").c_str(), nullptr, 0);
  spit(dir / "mode", "alpha");
  fs::permissions(dir / "mode", fs::perms::owner_all);
  spit(dir / "appended", "alpha and more");
  spit(dir / "same-size", "ALPHA");
  fs::create_symlink(outside / "a.txt", dir / "link");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "empty-too");
  fs::create_directories(dir / "holding");
  spit(dir / "holding" / "x", "x");
  fs::create_directory_symlink(dir / "empty", dir / "link-to-empty");

  const Recorded alpha{content("alpha"), sha256()};
  struct Case {
    const char* what;
    std::string name;
    Grounds grounds;
    bool ours;
  };
  const Case cases[] = {
      {"as written", "as-written", alpha, true},
      {"touched", "touched", alpha, true},
      {"its mode changed", "mode", alpha, true},
      {"appended to", "appended", alpha, false},
      {"the same size, other bytes", "same-size", alpha, false},
      {"a link to a file holding it", "link", alpha, false},
      {"a folder", "folder", alpha, false},
      {"a pipe", "pipe", alpha, false},
      {"nothing", "gone", alpha, false},
      {"a recorded folder, empty", "empty", RecordedFolder{}, true},
      {"a recorded folder, holding a file", "holding", RecordedFolder{}, false},
      {"a link to an empty folder", "link-to-empty", RecordedFolder{}, false},
      {"a recorded folder, another one than made", "empty-too", RecordedFolder{FileIdentity{1, 2}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_ours(dir / c.name, c.grounds), c.ours) << c.what;

  // Removal asks the same question: what is not ours is there afterwards,
  // byte for byte, and so is what a link leads to.
  const std::map<std::string, std::string> outside_before = tree(outside);
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = tree(dir / c.name);
    const bool gone = remove_if_ours(dir / c.name, c.grounds);
    EXPECT_EQ(gone, c.ours || c.name == "gone") << c.what;
    if (!c.ours && c.name != "gone") {
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir / c.name))) << c.what;
      EXPECT_EQ(tree(dir / c.name), before) << c.what;
    }
  }
  EXPECT_EQ(slurp(dir / "appended"), "alpha and more");
  EXPECT_EQ(tree(outside), outside_before);
}

// ---- The folder ---------------------------------------------------------------

TEST(ViewFolder, PrivateFreshHeldAndRemoved) {
  testing::EnvSandbox env("veltrix-view");
  const fs::path place = private_runtime(env);
  const fs::path runtime = place.parent_path();

  // In a usable runtime folder, under a name no person would choose.
  ViewFolder a(sha256()), b(sha256());
  auto pa = a.get();
  auto pb = b.get();
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(*pa, *pb);
  EXPECT_EQ(pa->parent_path(), place);
  EXPECT_TRUE(vltx::platform::is_temp_name(pa->filename().native(), "view-", "")) << *pa;
  EXPECT_EQ(mode_of(*pa), 0700u);
  EXPECT_TRUE(held_by_a_run(*pa));
  EXPECT_EQ(a.get(), pa);  // made once
  // Its record is there from the start, under a name no entry is extracted as.
  const std::string record = view_record_name(pa->filename().native());
  EXPECT_TRUE(vltx::platform::looks_like_temp_name(record)) << record;
  EXPECT_EQ(slurp(*pa / record), "veltrix view record 1\n");
  const std::optional<ViewFolder::Placed> shown = view(a, "docs/a.txt", "alpha");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->shown, *pa / "docs" / "a.txt");
  EXPECT_FALSE(shown->kept);
  EXPECT_EQ(slurp(shown->shown), "alpha");
  EXPECT_EQ(mode_of(shown->shown), 0600u);
  EXPECT_EQ(mode_of(*pa / "docs"), 0700u);
  EXPECT_EQ(tree(*pa), (std::map<std::string, std::string>{
                           {record, format_view_record(ViewRecord{{{"docs/a.txt", content("alpha")}}, {"docs"}})},
                           {"docs", "<dir>"},
                           {"docs/a.txt", "alpha"}}));
  EXPECT_TRUE(a.foreign().empty());
  EXPECT_TRUE(a.remove().empty());
  EXPECT_FALSE(fs::exists(*pa));
  EXPECT_TRUE(fs::exists(*pb));  // only its own
  EXPECT_FALSE(a.made().has_value());
  // Taken away meanwhile (a cleaner of the temporary folder): a new one.
  fs::remove_all(*pb);
  auto again = b.get();
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *pb);
  EXPECT_TRUE(fs::is_directory(*again));
  EXPECT_TRUE(b.remove().empty());

  // A runtime folder that others may write to is not trusted; neither is a
  // missing one: a fresh folder in the temporary folder instead.
  fs::permissions(runtime, fs::perms::all);
  for (bool set : {true, false}) {
    if (!set) env.unset("XDG_RUNTIME_DIR");
    ViewFolder c(sha256());
    auto pc = c.get();
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->parent_path(), env.root() / "tmp");
    EXPECT_TRUE(vltx::platform::is_temp_name(pc->filename().native(), "veltrix-view-", "")) << *pc;
    EXPECT_EQ(mode_of(*pc), 0700u);
    EXPECT_TRUE(held_by_a_run(*pc));
    EXPECT_TRUE(c.remove().empty());
    EXPECT_FALSE(fs::exists(*pc));
  }
}

// An entry's path is read one name at a time below the view folder: empty
// names and "." left out, an absolute path taken as relative, one that
// would climb out with ".." refused.
TEST(ViewFolder, AnEntryLandsInsideTheFolder) {
  testing::EnvSandbox env("veltrix-view-paths");
  private_runtime(env);
  struct Case {
    std::string entry;
    std::optional<std::string> lands;  // below the view folder; none: refused
  };
  const Case cases[] = {{"docs/a.txt", "docs/a.txt"},
                        {"/etc/passwd", "etc/passwd"},
                        {"a/../../x", std::nullopt},
                        {"./a//b", "a/b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ViewFolder folder(sha256());
    std::optional<Problem> problem;
    const std::optional<ViewFolder::Staging> staging = folder.staging(c.entry, &problem);
    std::optional<ViewFolder::Placed> placed;
    if (staging) {
      spit(staging->path / *c.lands, "bytes");  // as the extraction wrote it
      placed = folder.place(*staging, c.entry, &problem);
      folder.drop(*staging);
    }
    if (c.lands) {
      ASSERT_TRUE(placed);
      EXPECT_EQ(placed->shown, *folder.made() / *c.lands);
      EXPECT_EQ(slurp(placed->shown), "bytes");
    } else {
      EXPECT_FALSE(placed);
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->system_error, EINVAL);
    }
    EXPECT_TRUE(folder.remove().empty());
  }
}

// A folder made elsewhere in the view folder's place is not the view
// folder: closing leaves it (and what it holds) alone.
TEST(ViewFolder, RemovesOnlyTheFolderItMade) {
  testing::EnvSandbox env("veltrix-view-own");
  ViewFolder folder(sha256());
  const std::optional<fs::path> made = folder.get();
  ASSERT_TRUE(made);
  ASSERT_TRUE(view(folder, "a.txt", "alpha"));
  fs::rename(*made, env.root() / "moved");
  spit(*made / "a.txt", "alpha");
  const std::map<std::string, std::string> before = tree(*made);
  EXPECT_TRUE(folder.remove().empty());
  EXPECT_EQ(tree(*made), before);
  EXPECT_EQ(slurp(env.root() / "moved" / "a.txt"), "alpha");
}

// A link or folder of the user's in the record's place is never written
// through nor over: a view then fails naming the record as such, and what
// stands there stays.
TEST(ViewFolder, SomethingInTheRecordsPlaceIsNamedAsTakingIt) {
  testing::EnvSandbox env("veltrix-view-record-taken");
  private_runtime(env);
  const fs::path mine = env.root() / "important.txt";
  spit(mine, "IMPORTANT");
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a folder");
    ViewFolder folder(sha256());
    ASSERT_TRUE(view(folder, "a.txt", "alpha"));
    const fs::path record = *folder.made() / view_record_name(folder.made()->filename().native());
    fs::remove(record);
    if (link) {
      fs::create_symlink(mine, record);
    } else {
      fs::create_directory(record);
    }
    // The staging folder is named in the record before it is made.
    std::optional<Problem> problem;
    EXPECT_FALSE(folder.staging("b.txt", &problem));
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, ProblemKind::ViewRecordTaken);
    EXPECT_EQ(problem->where, record);
    EXPECT_EQ(fs::is_symlink(record), link);
    EXPECT_EQ(fs::is_directory(fs::symlink_status(record)), !link);
    EXPECT_EQ(slurp(mine), "IMPORTANT");
    (void)folder.remove();
  }
}

// Whatever the user did to a copy, viewing the entry again never writes
// over it when it no longer holds what the record names: the entry is shown
// from a numbered folder instead, the same one the next time. Closing takes
// what is still as the record names it and leaves the rest, byte for byte,
// answering what stays.
TEST(ViewFolder, ACopyTheUserChangedIsNeverWrittenOverNorRemoved) {
  testing::EnvSandbox env("veltrix-view-changed");
  const fs::path outside = env.root() / "outside";
  spit(outside / "mine.txt", "the user's");
  struct Case {
    const char* what;
    std::function<void(const fs::path& view)> act;
    std::string again;                // the entry's bytes when viewed again
    std::string shown;                // where it is shown then
    std::vector<std::string> stays;   // what stays at close, besides the folder
  };
  const std::vector<Case> cases{
      {"nothing", [](const fs::path&) {}, "alpha", "docs/a.txt", {}},
      {"nothing, the archive changed", [](const fs::path&) {}, "alpha two", "docs/a.txt", {}},
      {"touched", [](const fs::path& v) { ::utimensat(AT_FDCWD, (v / "docs/a.txt").c_str(), nullptr, 0); }, "alpha",
       "docs/a.txt", {}},
      {"its mode changed", [](const fs::path& v) { fs::permissions(v / "docs/a.txt", fs::perms::owner_all); }, "alpha",
       "docs/a.txt", {}},
      {"removed", [](const fs::path& v) { fs::remove(v / "docs/a.txt"); }, "alpha", "docs/a.txt", {}},
      {"edited", [](const fs::path& v) { spit(v / "docs/a.txt", "alpha, edited"); }, "alpha", "2/docs/a.txt",
       {"docs/a.txt"}},
      {"edited to the same size", [](const fs::path& v) { spit(v / "docs/a.txt", "ALPHA"); }, "alpha two",
       "2/docs/a.txt", {"docs/a.txt"}},
      {"replaced by a link", [&](const fs::path& v) {
         fs::remove(v / "docs/a.txt");
         fs::create_symlink(outside / "mine.txt", v / "docs/a.txt");
       }, "alpha", "2/docs/a.txt", {"docs/a.txt"}},
      {"its folder replaced by a file", [](const fs::path& v) {
         fs::remove_all(v / "docs");
         spit(v / "docs", "notes");
       }, "alpha", "2/docs/a.txt", {"docs"}},
      {"a note saved beside", [](const fs::path& v) { spit(v / "docs/notes.txt", "mine"); }, "alpha", "docs/a.txt",
       {"docs/notes.txt"}},
      {"edited, with a folder 2 of the user's", [](const fs::path& v) {
         spit(v / "docs/a.txt", "alpha, edited");
         spit(v / "2/photo.jpg", "photo");
       }, "alpha", "3/docs/a.txt", {"2", "docs/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewFolder folder(sha256());
    const std::optional<fs::path> root = folder.get();
    ASSERT_TRUE(root);
    ASSERT_TRUE(view(folder, "docs/a.txt", "alpha"));
    ASSERT_TRUE(view(folder, "b.txt", "beta"));
    c.act(*root);
    std::map<std::string, std::string> users;
    for (const std::string& path : c.stays) users[path] = slurp(*root / path);
    const std::map<std::string, std::string> users_outside = tree(outside);

    const std::optional<ViewFolder::Placed> again = view(folder, "docs/a.txt", c.again);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->shown, *root / c.shown);
    EXPECT_EQ(slurp(again->shown), c.again);
    const bool moved = c.shown != "docs/a.txt";
    EXPECT_EQ(again->kept.has_value(), moved);
    if (moved && again->kept) {
      EXPECT_EQ(*again->kept, *root / (c.stays.back() == "docs" ? "docs" : "docs/a.txt"));
    }
    // The next view goes where this one went.
    const std::optional<ViewFolder::Placed> third = view(folder, "docs/a.txt", c.again);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->shown, again->shown);
    for (const auto& [path, bytes] : users) EXPECT_EQ(slurp(*root / path), bytes) << path;

    std::vector<fs::path> stays;
    for (const std::string& path : c.stays) stays.push_back(*root / path);
    EXPECT_EQ(folder.foreign(), stays);
    EXPECT_EQ(folder.remove(), stays);
    EXPECT_EQ(fs::exists(*root), !stays.empty());
    // What stays is the user's, and the record that names what the views
    // wrote (a later start removes the folder by it once the user's files
    // are gone); none of the views' copies.
    std::set<std::string> left;
    for (const auto& [path, bytes] : tree(*root)) {
      if (bytes != "<dir>") left.insert(path);
    }
    std::set<std::string> expected;
    if (!stays.empty()) expected.insert(view_record_name(root->filename().native()));
    for (const auto& [path, bytes] : users) {
      if (bytes != "<dir>" && !fs::is_directory(*root / path)) expected.insert(path);
    }
    if (c.stays == std::vector<std::string>{"2", "docs/a.txt"}) expected.insert("2/photo.jpg");
    EXPECT_EQ(left, expected);
    for (const auto& [path, bytes] : users) EXPECT_EQ(slurp(*root / path), bytes) << path;
    EXPECT_EQ(tree(outside), users_outside);
    fs::remove_all(*root);
  }
}

// An ending signal removes what the views wrote, as it was written, with
// the staging folders, before the process ends by it; what the user
// changed or added stays with its folder, which is named on standard error.
TEST(ViewFolder, AnEndingSignalRemovesWhatTheViewsWroteAndNoMore) {
  testing::EnvSandbox env("veltrix-view-signal");
  private_runtime(env);
  const fs::path outside = env.root() / "outside";
  spit(outside / "keep.txt", "x");
  const fs::path told = env.root() / "view-path", said = env.root() / "stderr";
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "d" + std::to_string(i) + "/";
  struct Case {
    int sig;
    bool user_changed;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(c.sig);
    const pid_t child = ::fork();
    if (child == 0) {
      const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(2);
      vltx::platform::handle_ending_signals(&ViewFolder::remove_all_now);
      ViewFolder folder(sha256());
      const std::optional<fs::path> made = folder.get();
      if (!made) ::_exit(3);
      if (!view(folder, deep + "a.txt", "x") || !view(folder, "b.txt", "beta") || !view(folder, "b.txt", "beta two")) {
        ::_exit(4);
      }
      for (int i = 0; i < 100; ++i) {
        if (!view(folder, "many/f" + std::to_string(i), "x")) ::_exit(5);
      }
      if (!folder.staging("c.txt")) ::_exit(6);  // an extraction under way
      if (c.user_changed) {
        spit(*made / "b.txt", "beta, edited");
        spit(*made / "many" / "notes.txt", "mine");
        fs::create_directory_symlink(outside, *made / "link");
      }
      spit(told, made->string());
      ::raise(c.sig);
      ::_exit(7);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.sig);
    const fs::path made = slurp(told);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    if (!c.user_changed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
      EXPECT_EQ(slurp(said), "");
      continue;
    }
    EXPECT_EQ(tree(made), (std::map<std::string, std::string>{{"b.txt", "beta, edited"},
                                                              {"link", "-> " + outside.string()},
                                                              {"many", "<dir>"},
                                                              {"many/notes.txt", "mine"},
                                                              {view_record_name(made.filename().native()),
                                                               slurp(made / view_record_name(made.filename().native()))}}));
    EXPECT_EQ(slurp(said), "Veltrix: kept the view folder " + made.string() +
                               ": it holds files changed or added after viewing\n");
    fs::remove_all(made);
  }
}

// What the user puts into a staging folder while a view runs stays when the
// view ends, when the window closes and at an ending signal: a live staging
// folder loses only what the record names there, as it names it (here the
// copy extracted for a second view of an unchanged entry), and goes only
// once empty.
TEST(ViewFolder, WhatTheUserPutsInALiveStagingFolderStays) {
  testing::EnvSandbox env("veltrix-view-live-staging");
  private_runtime(env);
  const fs::path told = env.root() / "staging-path";
  enum When { kViewEnds, kWindowCloses, kSignal };
  for (const When when : {kViewEnds, kWindowCloses, kSignal}) {
    SCOPED_TRACE(when);
    const pid_t child = ::fork();
    if (child == 0) {
      if (when == kSignal) vltx::platform::handle_ending_signals(&ViewFolder::remove_all_now);
      ViewFolder folder(sha256());
      if (!view(folder, "docs/a.txt", "alpha")) ::_exit(3);
      const std::optional<ViewFolder::Staging> staging = folder.staging("docs/a.txt");
      if (!staging) ::_exit(4);
      spit(staging->path / "docs" / "a.txt", "alpha");  // what the extraction writes
      if (!folder.place(*staging, "docs/a.txt")) ::_exit(5);
      spit(staging->path / "docs" / "mine.txt", "the user's");
      spit(staging->path / "chapter" / "thesis.txt", "my thesis");
      spit(told, staging->path.string());
      if (when == kViewEnds) folder.drop(*staging);
      if (when == kWindowCloses && folder.remove().empty()) ::_exit(6);
      if (when == kSignal) ::raise(SIGTERM);
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (when == kSignal) {
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    const fs::path staging = slurp(told);
    EXPECT_EQ(tree(staging), (std::map<std::string, std::string>{{"chapter", "<dir>"},
                                                                 {"chapter/thesis.txt", "my thesis"},
                                                                 {"docs", "<dir>"},
                                                                 {"docs/mine.txt", "the user's"}}));
    fs::remove_all(staging.parent_path());
  }
}

// The view folder (runtime/Veltrix/view-…) a traced child made.
fs::path view_folder_in(const fs::path& runtime) {
  for (const auto& e : fs::directory_iterator(runtime)) {
    if (e.is_directory() && e.path().filename().string().starts_with("view-")) return e.path();
  }
  return {};
}

// A file of the user's that takes the name of a copy about to be replaced,
// right before the names are exchanged, gets its name back; when that
// second exchange finds the name removed, or a third file there, the view
// fails (never shown from what came out), and nothing that came out is lost:
// the user's file takes its name again, a third file stays in the staging
// folder, which the end of the view leaves it in.
TEST(ViewFolder, WhatTookACopysNameIsNeverShownNorLost) {
  testing::EnvSandbox env("veltrix-view-exchange-back");
  const fs::path runtime = private_runtime(env);
  const fs::path marker = env.root() / "placing";
  const auto put = [](const fs::path& at, const std::string& text) {
    spit(at.string() + ".new", text);
    fs::rename(at.string() + ".new", at);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& copy)> between;
    std::map<std::string, std::string> staged;  // what the staging folder keeps
  };
  const std::vector<Case> cases{
      {"the name removed", [](const fs::path& copy) { fs::remove(copy); }, {}},
      {"a third file moved onto the name", [&](const fs::path& copy) { put(copy, "a third"); },
       {{"docs", "<dir>"}, {"docs/a.txt", "a third"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(marker);
    std::size_t exchanges = 0;
    bool acted = false;
    const int placed = vltx::testkit::run_acting_at_syscall(
        [&] {
          ViewFolder folder(sha256());
          if (!view(folder, "docs/a.txt", "alpha")) return 3;
          const std::optional<ViewFolder::Staging> staging = folder.staging("docs/a.txt");
          if (!staging) return 4;
          spit(staging->path / "docs" / "a.txt", "alpha two");
          spit(marker, "");
          const bool shown = folder.place(*staging, "docs/a.txt").has_value();
          folder.drop(*staging);
          return shown ? 1 : 0;
        },
        SYS_renameat2,
        [&](const vltx::testkit::SyscallArgs& args) {
          // The copy's exchanges: between two folders (the record's is within one).
          return fs::exists(marker) && args[4] == RENAME_EXCHANGE && args[0] != args[2] && ++exchanges <= 2;
        },
        [&] {
          const fs::path copy = view_folder_in(runtime) / "docs" / "a.txt";
          if (exchanges == 1) put(copy, "the user's");
          if (exchanges == 2) c.between(copy);
        },
        &acted);
    ASSERT_TRUE(acted);
    EXPECT_EQ(placed, 0);
    const fs::path made = view_folder_in(runtime);
    EXPECT_EQ(slurp(made / "docs" / "a.txt"), "the user's");
    std::map<std::string, std::string> staged;
    for (const auto& e : fs::directory_iterator(made)) {
      if (e.path().filename().string().starts_with(".staging-")) staged = tree(e.path());
    }
    EXPECT_EQ(staged, c.staged);
    fs::remove_all(made);
  }
}

// A file put where the record lies, between the look at the record and the
// exchange that replaces it, keeps that place; the view that wanted to
// write the record fails.
TEST(ViewFolder, AFileThatTookTheRecordsPlaceKeepsIt) {
  testing::EnvSandbox env("veltrix-view-record-race");
  const fs::path runtime = private_runtime(env);
  const fs::path marker = env.root() / "viewing";
  fs::path record;
  bool acted = false;
  const int viewed = vltx::testkit::run_acting_at_syscall(
      [&] {
        ViewFolder folder(sha256());
        if (!view(folder, "a.txt", "alpha")) return 3;
        spit(marker, "");
        return folder.staging("b.txt").has_value() ? 1 : 0;
      },
      SYS_renameat2,
      [&](const vltx::testkit::SyscallArgs& args) {
        return !acted && fs::exists(marker) && args[4] == RENAME_EXCHANGE && args[0] == args[2];
      },
      [&] {
        const fs::path made = view_folder_in(runtime);
        record = made / view_record_name(made.filename().native());
        spit(made / "mine", "the user's");
        fs::rename(made / "mine", record);
      },
      &acted);
  ASSERT_TRUE(acted);
  EXPECT_EQ(viewed, 0);
  EXPECT_EQ(slurp(record), "the user's");
}

// What runs that died left: from a folder whose name passes the check of
// our temporary names and that no live run holds, what its own record names
// goes, as the record names it, and the folder once nothing else is left.
// The user's files in such a folder stay, with the folder, also inside a
// staging folder of a view that was under way; so do folders without a
// record, and every folder under any other name, whatever it holds.
TEST(ViewFolder, DeadRunsFoldersLoseOnlyWhatTheirRecordsName) {
  testing::EnvSandbox env("veltrix-view-stale");
  const fs::path in_runtime = private_runtime(env), in_tmp = env.root() / "tmp";
  const fs::path elsewhere = env.root() / "elsewhere";
  spit(elsewhere / "keep.txt", "x");
  const auto ours = [](const std::string& prefix) { return vltx::platform::make_temp_name(prefix, ""); };
  std::string unchecked = ours("view-");
  unchecked.back() = unchecked.back() == 'a' ? 'b' : 'a';
  const ViewRecord record{{{"docs/a.txt", content("alpha")}, {"b.txt", content("beta")}}, {"docs"}};
  const std::string staging = vltx::platform::make_temp_name(".staging-", ".tmp");
  // A view under way: the staging folder and the folder its entry goes in,
  // named before they were made; and the copy extracted there, once found.
  ViewRecord staged = record;
  staged.folders.insert({staging, staging + "/docs"});
  ViewRecord staged_copy = staged;
  staged_copy.files[staging + "/docs/c.txt"] = content("part");
  enum What { kRecord, kNoRecord, kDamagedRecord };
  struct Case {
    const char* what;
    fs::path path;
    What record;
    std::function<void(const fs::path&)> user;  // what the run, and then the user, did there
    std::set<std::string> stays;                // what is left ("" none: the folder went)
    const ViewRecord* names = nullptr;          // the dead run's record, when not `record`
  };
  const auto none = [](const fs::path&) {};
  const auto emptied = [](const fs::path& f) {
    fs::remove_all(f / "docs");
    fs::remove(f / "b.txt");
  };
  const auto extracted = [&](const fs::path& f) { spit(f / staging / "docs" / "c.txt", "part"); };
  const std::set<std::string> staging_kept{staging, staging + "/docs", staging + "/docs/c.txt", "record"};
  const std::vector<Case> cases{
      {"a dead run's folder", in_runtime / ours("view-"), kRecord, none, {}},
      {"a dead run's folder in the temporary folder", in_tmp / ours("veltrix-view-"), kRecord, none, {}},
      {"a dead run's folder, an extraction under way", in_runtime / ours("view-"), kRecord,
       [&](const fs::path& f) { fs::create_directories(f / staging / "docs"); }, {}, &staged},
      {"a dead run's folder, its extracted copy recorded", in_runtime / ours("view-"), kRecord, extracted, {},
       &staged_copy},
      {"a copy extracted that the record does not name yet", in_runtime / ours("view-"), kRecord, extracted,
       staging_kept, &staged},
      {"a staging folder the record does not name", in_runtime / ours("view-"), kRecord, extracted, staging_kept},
      {"the user's file in a dead run's staging folder", in_runtime / ours("view-"), kRecord,
       [&](const fs::path& f) {
         spit(f / staging / "docs" / "c.txt", "part");
         spit(f / staging / "chapter" / "thesis.txt", "my thesis");
       },
       {staging, staging + "/chapter", staging + "/chapter/thesis.txt", "record"}, &staged_copy},
      {"the viewed copy edited", in_runtime / ours("view-"), kRecord,
       [](const fs::path& f) { spit(f / "b.txt", "beta, edited"); }, {"b.txt", "record"}},
      {"a note saved beside", in_runtime / ours("view-"), kRecord,
       [](const fs::path& f) { spit(f / "docs" / "notes.txt", "mine"); }, {"docs", "docs/notes.txt", "record"}},
      {"a link put in", in_tmp / ours("veltrix-view-"), kRecord,
       [&](const fs::path& f) { fs::create_directory_symlink(elsewhere, f / "link"); }, {"link", "record"}},
      {"a pipe put in", in_tmp / ours("veltrix-view-"), kRecord,
       [](const fs::path& f) { ::mkfifo((f / "docs" / "pipe").c_str(), 0600); }, {"docs", "docs/pipe", "record"}},
      {"no record: the user's, under a name that passes", in_runtime / ours("view-"), kNoRecord, none,
       {"b.txt", "docs", "docs/a.txt"}},
      // A run that died between making its folder and writing its record.
      {"an empty folder without a record", in_runtime / ours("view-"), kNoRecord, emptied, {}},
      {"an empty folder without a record in the temporary folder", in_tmp / ours("veltrix-view-"), kNoRecord, emptied,
       {}},
      {"a damaged record", in_runtime / ours("view-"), kDamagedRecord, none, {"b.txt", "docs", "docs/a.txt", "record"}},
      {"the user's, named by a year", in_tmp / "veltrix-view-2024-notes", kRecord, none,
       {"b.txt", "docs", "docs/a.txt", "record"}},
      {"a check letter changed", in_runtime / unchecked, kRecord, none, {"b.txt", "docs", "docs/a.txt", "record"}},
      {"the other place's name", in_tmp / ours("view-"), kRecord, none, {"b.txt", "docs", "docs/a.txt", "record"}},
  };
  const auto record_of = [](const fs::path& folder) { return view_record_name(folder.filename().native()); };
  for (const Case& c : cases) {
    spit(c.path / "docs" / "a.txt", "alpha");
    spit(c.path / "b.txt", "beta");
    if (c.record == kRecord) spit(c.path / record_of(c.path), format_view_record(c.names ? *c.names : record));
    if (c.record == kDamagedRecord) spit(c.path / record_of(c.path), format_view_record(record) + "folder\n");
    c.user(c.path);
  }
  // Not a folder, under a name of ours.
  const fs::path file = in_runtime / ours("view-"), link = in_runtime / ours("view-");
  spit(file, "x");
  fs::create_directory_symlink(elsewhere, link);
  // A live run: this one's own folder.
  ViewFolder live(sha256());
  ASSERT_TRUE(view(live, "viewed.txt", "x"));
  const fs::path live_folder = *live.made();

  const auto left = [&](const Case& c) {
    std::set<std::string> out;
    for (const auto& [path, bytes] : tree(c.path)) out.insert(path == record_of(c.path) ? "record" : path);
    return out;
  };
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const Case& c : cases) before[c.what] = tree(c.path);
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    std::vector<fs::path> told = ViewFolder(sha256()).remove_stale();
    std::set<fs::path> kept(told.begin(), told.end());
    for (const Case& c : cases) {
      EXPECT_EQ(left(c), c.stays) << c.what;
      EXPECT_EQ(fs::exists(c.path), !c.stays.empty()) << c.what;
      // Told only of the dead runs' folders that stay.
      EXPECT_EQ(kept.count(c.path), c.stays.count("record") != 0 && c.record != kNoRecord &&
                                        vltx::platform::is_temp_name(c.path.filename().native(),
                                                                     c.path.parent_path() == in_tmp ? "veltrix-view-" : "view-", ""))
          << c.what;
      for (const std::string& path : c.stays) {
        if (path != "record") {
          EXPECT_EQ(tree(c.path)[path], before[c.what][path]) << c.what << ": " << path;
        }
      }
    }
    EXPECT_EQ(slurp(file), "x");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(live_folder / "viewed.txt"), "x") << "a live run's folder";
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  }
}

// A run killed outright leaves its folder as its record names it: the next
// start takes what is still as it was viewed, and the user's edit stays.
TEST(ViewFolder, AKilledRunsRecordIsTheOneTheNextStartReads) {
  testing::EnvSandbox env("veltrix-view-killed");
  private_runtime(env);
  const fs::path told = env.root() / "view-path";
  const pid_t child = ::fork();
  if (child == 0) {
    ViewFolder folder(sha256());
    if (!view(folder, "docs/a.txt", "alpha") || !view(folder, "b.txt", "beta") || !folder.staging("c.txt")) ::_exit(3);
    spit(told, folder.made()->string());
    ::_exit(0);  // as after SIGKILL: nothing removed, the lock gone with the process
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path made = slurp(told);
  spit(made / "b.txt", "beta, edited");
  EXPECT_EQ(ViewFolder(sha256()).remove_stale(), std::vector<fs::path>{made});
  const std::string record = view_record_name(made.filename().native());
  EXPECT_EQ(tree(made), (std::map<std::string, std::string>{{"b.txt", "beta, edited"}, {record, slurp(made / record)}}));
  // Once the user has taken the edit away, the folder goes.
  fs::remove(made / "b.txt");
  EXPECT_TRUE(ViewFolder(sha256()).remove_stale().empty());
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace veltrix::desktop

// Adding and deleting on sealed archives: what is kept, replaced and dropped,
// the record after the rewrite, and that every failure leaves the archive,
// its record and its folder exactly as they were.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "archive/archive.hpp"
#include "platform/file.hpp"
#include "archive/archive_testing.hpp"
#include "archive/detail/pipeline.hpp"
#include "archive_craft.hpp"
#include "tar_craft.hpp"

using vltx::base::Bytes;
using vltx::base::Status;
using vltx::format::Header;

namespace vltx::archive {
namespace {

using test::listed;
using test::slurp;
using test::spit;
using testkit::TarBuilder;

// Names in the order the archive lists them for old_tar(), folders without their trailing slash;
// the delete cases that must fail compare the listing against this.
const std::vector<std::string> kOldEntries = {"docs",  "docs/a.txt",  "docs/old.txt", "docs/sub",
                                              "docs/sub/b.txt", "docs2", "docs2/c.txt", "top.txt"};

// docs2 starts with the same letters as docs, so every case that removes or replaces "docs" also
// shows that matching goes by whole path components: docs2 and docs2/c.txt must survive.
std::string old_tar() {
  return TarBuilder()
      .dir("docs/")
      .file("docs/a.txt", "old a")
      .file("docs/old.txt", "old")
      .dir("docs/sub/")
      .file("docs/sub/b.txt", "b")
      .dir("docs2/")
      .file("docs2/c.txt", "c")
      .file("top.txt", "top")
      .end()
      .str();
}

// Each test starts from a sealed archive built from old_tar() at root_/store/a.vltx. add_files and
// delete_paths rewrite that file and update archive_ in place, so the fixture can compare that
// record with the disk.
class Changing : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    path_ = root_ / "store" / "a.vltx";
    // seal_archive writes into the store folder, and temp_files later scans that same folder, so
    // it must exist before either runs.
    fs::create_directories(path_.parent_path());
    archive_ = testkit::seal_archive(path_, old_tar());
  }

  // The record describes the file on the disk exactly as a fresh open would,
  // and the same key still opens it.
  void expect_matches_file() {
    OpenedArchive fresh = testkit::reopen_sealed(path_);
    EXPECT_EQ(archive_.header, fresh.header);
    EXPECT_EQ(archive_.header_json, fresh.header_json);
    EXPECT_EQ(archive_.payload_offset, fresh.payload_offset);
    EXPECT_EQ(archive_.path, path_);
    EXPECT_TRUE(test_archive(archive_).ok());
  }

  // Everything as it was: bytes, record, no temporary file.
  struct Snapshot {
    std::string bytes;
    Header header;
    Bytes json;
    std::uint64_t offset;
  };
  // Taken before a call that must fail: the file's bytes plus the three record fields that a
  // successful rewrite would change.
  Snapshot snapshot() const { return {slurp(path_), archive_.header, archive_.header_json, archive_.payload_offset}; }
  void expect_unchanged(const Snapshot& s) {
    EXPECT_TRUE(slurp(path_) == s.bytes);
    EXPECT_EQ(archive_.header, s.header);
    EXPECT_EQ(archive_.header_json, s.json);
    EXPECT_EQ(archive_.payload_offset, s.offset);
    // A rewrite that fails must also remove its temporary file from the archive's folder, not only
    // leave the archive alone.
    EXPECT_TRUE(test::temp_files(path_.parent_path()).empty());
  }

  fs::path path_;
  OpenedArchive archive_;
};

TEST_F(Changing, AddReplacesNamesAndAppendsAfterTheKeptEntries) {
  spit(root_ / "src/a.txt", "new a");
  spit(root_ / "src/docs/new.txt", "new");
  const Header before = archive_.header;

  // The file keeps its own name under the folder, giving docs/a.txt. The old docs/a.txt leaves its
  // place, the new one goes last, and the seven other entries keep their order.
  ASSERT_TRUE(add_files(archive_, {root_ / "src/a.txt"}, "docs").ok());
  EXPECT_EQ(listed(archive_), (std::vector<std::string>{"docs", "docs/old.txt", "docs/sub", "docs/sub/b.txt", "docs2",
                                                        "docs2/c.txt", "top.txt", "docs/a.txt"}));
  expect_matches_file();
  // Everything but the nonce prefix is kept.
  EXPECT_NE(archive_.header.nonce_prefix, before.nonce_prefix);
  // With the old prefix put back, the whole header compares equal, so the prefix is the only field
  // the add changed.
  Header same = archive_.header;
  same.nonce_prefix = before.nonce_prefix;
  EXPECT_EQ(same, before);

  // A folder replaces every old entry under its name, also those it lacks.
  ASSERT_TRUE(add_files(archive_, {root_ / "src/docs"}, "").ok());
  EXPECT_EQ(listed(archive_), (std::vector<std::string>{"docs2", "docs2/c.txt", "top.txt", "docs", "docs/new.txt"}));
  expect_matches_file();
  ASSERT_TRUE(extract_archive(archive_, root_ / "out", {}).ok());
  EXPECT_EQ(slurp(root_ / "out/docs/new.txt"), "new");
  EXPECT_EQ(slurp(root_ / "out/top.txt"), "top");
}

// "café" in Latin-1 and "cafè" in Latin-1 look alike as text; each keeps its
// bytes, so adding one replaces only itself and deleting names one of them.
TEST_F(Changing, NamesThatAreNotUtf8StayApart) {
  const std::string e_acute = "caf\xe9", e_grave = "caf\xe8";
  spit(root_ / "src" / e_acute, "acute");
  spit(root_ / "src" / e_grave, "grave");
  // Resealed empty, so the two non-UTF-8 names are the only entries and their order shows what
  // each add did.
  archive_ = testkit::seal_archive(path_, TarBuilder().end().str());
  ASSERT_TRUE(add_files(archive_, {root_ / "src" / e_acute, root_ / "src" / e_grave}, "").ok());
  spit(root_ / "src" / e_acute, "acute again");
  // Re-adding only the acute name removes only that entry and appends it, which puts the grave one
  // first.
  ASSERT_TRUE(add_files(archive_, {root_ / "src" / e_acute}, "").ok());
  auto entries = test::list_all(archive_);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].stored_path, e_grave);
  EXPECT_EQ((*entries)[1].stored_path, e_acute);
  EXPECT_EQ((*entries)[0].path, (*entries)[1].path);  // both "caf\uFFFD" as text
  ASSERT_TRUE(extract_archive(archive_, root_ / "out", {}).ok());
  EXPECT_EQ(slurp(root_ / "out" / e_acute), "acute again");
  EXPECT_EQ(slurp(root_ / "out" / e_grave), "grave");

  // Deletion matches the stored bytes, so exactly one of the two look-alike names goes.
  auto deleted = delete_paths(archive_, {e_grave}, {});
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(*deleted, 1u);
  entries = test::list_all(archive_);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].stored_path, e_acute);
}

TEST_F(Changing, FolderInsideTheArchiveIsNormalisedOrRefused) {
  spit(root_ / "src/x.txt", "x");
  // These temporary names come from the same generator and prefixes the program uses for its own
  // files, so the refusal cases below hit real temporary-file names.
  const std::string part = platform::make_temp_name(".vltx-", ".part");
  const std::string staging = platform::make_temp_name(".staging-", ".tmp");
  struct Case {
    std::string folder;
    std::string entry;  // where x.txt lands, or the error
    bool ok;
  };
  // Backslashes become slashes, and empty and "." components drop out, so "\docs\sub\" and
  // "/docs//./sub/" both give docs/sub. "" and "/" both mean the archive root. Errors quote the
  // folder after this normalising, with a NUL shown as \x00. The last case has a temporary-looking
  // prefix and suffix yet is accepted.
  const Case cases[] = {
      {"\\docs\\sub\\", "docs/sub/x.txt", true},
      {"/docs//./sub/", "docs/sub/x.txt", true},
      {"./docs/sub/.", "docs/sub/x.txt", true},
      {"", "x.txt", true},
      {"/", "x.txt", true},
      {"../x", "папка внутри архива: небезопасный путь в архиве: ../x (выход за пределы папки)", false},
      {"docs\\..\\..", "папка внутри архива: небезопасный путь в архиве: docs/../.. (выход за пределы папки)", false},
      // Ordinary folder names on Linux.
      {"c:/docs", "c:/docs/x.txt", true},
      {"docs/con", "docs/con/x.txt", true},
      {"do\x01cs", "do\x01cs/x.txt", true},
      {std::string("do\0cs", 5), "папка внутри архива: небезопасный путь в архиве: do\\x00cs (недопустимый символ)",
       false},
      // Named as our temporary files, whose every entry extraction refuses:
      // what went there would never come out.
      {part, "папка внутри архива: нельзя упаковать под именем временного файла программы: " + part, false},
      {"/docs/" + staging + "/sub/", "папка внутри архива: нельзя упаковать под именем временного файла программы: docs/" +
                                         staging + "/sub", false},
      {"docs/.vltx-notes1.part", "docs/.vltx-notes1.part/x.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Resealed empty for each case, so a success lists exactly the one entry and a failure
    // compares with a fresh snapshot.
    archive_ = testkit::seal_archive(path_, TarBuilder().end().str());
    auto before = snapshot();
    Status s = add_files(archive_, {root_ / "src/x.txt"}, c.folder);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.error().full();
      EXPECT_EQ(listed(archive_), std::vector<std::string>{c.entry});
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().full(), c.entry);
      expect_unchanged(before);
    }
  }
}

TEST_F(Changing, AddedFoldersRoundTripWithEveryKindOfName) {
  archive_ = testkit::seal_archive(path_, TarBuilder().end().str());
  auto files = test::make_source_tree(root_ / "src");
  // The archive and its temporary file lie inside the input folder.
  fs::rename(path_, root_ / "src/a.vltx");
  path_ = root_ / "src/a.vltx";
  // The record carries the path the rewrite works on, so it moves with the file.
  archive_.path = path_;
  // Overlapping inputs are kept as they are: the file comes twice.
  ASSERT_TRUE(add_files(archive_, {root_ / "src", root_ / "src/docs/a.txt"}, "").ok());
  auto names = listed(archive_);
  EXPECT_EQ(std::count(names.begin(), names.end(), "src/docs/a.txt"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.txt"), 1);
  for (const auto& n : names) EXPECT_EQ(n.find(".vltx"), std::string::npos) << n;
  expect_matches_file();

  // Only the "src" subtree is extracted, so the root-level a.txt does not disturb the comparison
  // with the source tree.
  ASSERT_TRUE(extract_archive(archive_, root_ / "out", {"src"}).ok());
  test::expect_tree_restored(root_ / "out/src", files);
}

TEST_F(Changing, DeleteRemovesAPathAndEverythingUnderIt) {
  struct Case {
    std::vector<std::string> paths;
    std::uint64_t count;
    std::vector<std::string> left;
    std::string error = {};  // empty: deleted
  };
  // Counts include folders: "docs" removes docs, docs/a.txt, docs/old.txt, docs/sub and
  // docs/sub/b.txt, which is 5. "docs/sub" plus "top.txt" gives 3. A path named twice counts once.
  // "doc" and "docs/s" match nothing because matching is by component. The error lists only the
  // unmatched paths, with raw bytes escaped as \xE9. "//" normalises to empty and fails even
  // beside a valid path.
  const Case cases[] = {
      {{"docs"}, 5, {"docs2", "docs2/c.txt", "top.txt"}},
      {{"docs/"}, 5, {"docs2", "docs2/c.txt", "top.txt"}},
      {{"docs/sub", "top.txt"}, 3, {"docs", "docs/a.txt", "docs/old.txt", "docs2", "docs2/c.txt"}},
      {{"docs2/c.txt", "docs2/c.txt"}, 1, {"docs", "docs/a.txt", "docs/old.txt", "docs/sub", "docs/sub/b.txt", "docs2", "top.txt"}},
      // A path that matches nothing is an error naming it, the archive left
      // as it was, also when other paths matched.
      {{"nothing", "doc", "docs/s"}, 0, kOldEntries, "в архиве нет: nothing, doc, docs/s"},
      {{"docs", "docs/missing", "caf\xe9"}, 0, kOldEntries, "в архиве нет: docs/missing, caf\\xE9"},
      // An empty path would name nothing (and say nothing) before.
      {{""}, 0, kOldEntries, "пустой путь внутри архива"},
      {{"docs", "//"}, 0, kOldEntries, "пустой путь внутри архива"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths[0]);
    archive_ = testkit::seal_archive(path_, old_tar());
    // The nonce tells a rewrite from none: a failure keeps it, and a success must change it.
    const Bytes nonce = archive_.header.nonce_prefix;
    const std::string before = slurp(path_);
    auto n = delete_paths(archive_, c.paths);
    if (!c.error.empty()) {
      ASSERT_FALSE(n.ok());
      EXPECT_EQ(n.error().full(), c.error);
      EXPECT_EQ(slurp(path_), before);
      EXPECT_EQ(archive_.header.nonce_prefix, nonce);
      EXPECT_TRUE(test::temp_files(path_.parent_path()).empty());
      continue;
    }
    ASSERT_TRUE(n.ok()) << n.error().full();
    EXPECT_EQ(*n, c.count);
    EXPECT_EQ(listed(archive_), c.left);
    EXPECT_NE(archive_.header.nonce_prefix, nonce);
    expect_matches_file();
  }
}

TEST_F(Changing, RefusalsLeaveEverythingAsItWas) {
  spit(root_ / "src/x.txt", "x");
  // The link lies outside the store folder and points at the archive; the add must still see
  // through it.
  fs::create_symlink(path_, root_ / "link.vltx");
  // The destructor puts the working directory back even when an ASSERT leaves the test early, so
  // later tests resolve paths as before.
  struct Cwd {
    fs::path old = fs::current_path();
    ~Cwd() { fs::current_path(old); }
  } cwd;
  // From inside the store folder, the relative name "a.vltx" resolves to the archive itself. Each
  // error quotes the input as it was given, whether relative or through the link.
  fs::current_path(path_.parent_path());
  struct Case {
    const char* what;
    std::function<Status()> run;
    std::string error;
  };
  // The archive is refused even when it comes second after a valid file: the whole add fails
  // before anything is written.
  const Case cases[] = {
      {"empty delete list", [&] { return test::status_of(delete_paths(archive_, {})); },
       "не указано, что удалить из архива: список путей пуст"},
      {"the archive itself", [&] { return add_files(archive_, {root_ / "src/x.txt", path_}, ""); },
       "нельзя упаковать архив в самого себя: " + path_.string()},
      {"the archive by a relative name", [&] { return add_files(archive_, {"a.vltx"}, ""); },
       "нельзя упаковать архив в самого себя: a.vltx"},
      {"the archive through a link", [&] { return add_files(archive_, {root_ / "link.vltx"}, "docs"); },
       "нельзя упаковать архив в самого себя: " + (root_ / "link.vltx").string()},
      {"a missing input", [&] { return add_files(archive_, {root_ / "src/missing"}, ""); },
       "нет доступа к " + (root_ / "src/missing").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = snapshot();
    Status s = c.run();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), c.error);
    expect_unchanged(before);
  }
}

TEST_F(Changing, TheRewrittenFileKeepsTheArchivesMode) {
  spit(root_ / "src/x.txt", "x");
  for (unsigned mode : {0640u, 0444u, 0600u}) {
    SCOPED_TRACE(mode);
    // The mode is set before each round. The archive returns to the same entries each time because
    // x.txt is added and then deleted. Even at 0444 both rewrites succeed and keep the bits.
    fs::permissions(path_, static_cast<fs::perms>(mode));
    ASSERT_TRUE(add_files(archive_, {root_ / "src/x.txt"}, "").ok());
    EXPECT_EQ(static_cast<unsigned>(fs::status(path_).permissions()), mode);
    ASSERT_TRUE(delete_paths(archive_, {"x.txt"}).ok());
    EXPECT_EQ(static_cast<unsigned>(fs::status(path_).permissions()), mode);
  }
}

TEST_F(Changing, ADamagedArchiveIsLeftByteForByte) {
  spit(root_ / "src/x.txt", "x");
  const std::string good = slurp(path_);
  const std::size_t payload = archive_.payload_offset;
  std::string flipped = good;
  // Flipping the low bit of byte 30 past the payload start damages sealed data inside the stream,
  // so opening fails the integrity check rather than a size check.
  flipped[payload + 30] = static_cast<char>(flipped[payload + 30] ^ 1);
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() - 7), "архив обрезан"},
      {"bit flipped", flipped, "проверка целостности не пройдена"},
      {"trailing bytes", good + "more", "лишние данные после конца архива"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The damaged bytes go on disk while the record still describes the good file; the snapshot
    // keeps both, so the check is that neither is touched.
    spit(path_, c.bytes);
    auto before = snapshot();
    Status added = add_files(archive_, {root_ / "src/x.txt"}, "");
    ASSERT_FALSE(added.ok());
    // Searched rather than compared, because the failure arrives wrapped in context from the
    // rewrite.
    EXPECT_NE(added.error().full().find(c.error), std::string::npos) << added.error().full();
    expect_unchanged(before);
    auto deleted = delete_paths(archive_, {"top.txt"});
    ASSERT_FALSE(deleted.ok());
    EXPECT_NE(deleted.error().full().find(c.error), std::string::npos) << deleted.error().full();
    expect_unchanged(before);
  }
}

TEST_F(Changing, CancellingInEachPhase) {
  spit(root_ / "src/x.txt", "x");
  struct Case {
    const char* what;
    ProgressPhase refuse;
    bool add;
  };
  for (const Case& c : {Case{"add, old entries", ProgressPhase::DecryptVerify, true},
                        Case{"add, packing", ProgressPhase::Packing, true},
                        Case{"delete", ProgressPhase::DecryptVerify, false}}) {
    SCOPED_TRACE(c.what);
    auto before = snapshot();
    // The refuser's callback answers false at the first report of the given phase.
    test::Refuser refuser{c.refuse};
    Status s = c.add ? add_files(archive_, {root_ / "src/x.txt"}, "", refuser.callback())
                     : test::status_of(delete_paths(archive_, {"docs"}, refuser.callback()));
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().full().find("Операция отменена"), std::string::npos) << s.error().full();
    // Refused while packing, the message is exactly the cancellation with no context, and the last
    // report seen was for the file being packed.
    if (c.refuse == ProgressPhase::Packing) {
      EXPECT_EQ(s.error().full(), "Операция отменена");
      EXPECT_EQ(refuser.seen.back().name, "x.txt");
    }
    expect_unchanged(before);
  }
}

// A file that changes while it is added fails the add by its name and
// leaves the archive as it was.
TEST_F(Changing, AFileThatChangesWhileItIsAddedLeavesTheArchive) {
  const fs::path big = root_ / "src/big.bin";
  for (const test::FileChange& c : test::file_changes()) {
    SCOPED_TRACE(c.what);
    // Rewritten for each case, because the previous case may have changed the file.
    test::spit_large_file(big);
    auto before = snapshot();
    // The progress callback from test::changing is tied to this file and to its entry name,
    // docs/big.bin.
    Status s = add_files(archive_, {big}, "docs", test::changing(c, big, "docs/big.bin"));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "файл изменился во время упаковки: " + big.string());
    expect_unchanged(before);
  }
}

// The compact JSON that another writer may have stored; ours is indented.
Bytes compact(const Bytes& json) {
  Bytes out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    // Each newline and the run of spaces after it are dropped; spaces elsewhere stay. For example,
    // "{\n  \"a\": 1\n}" becomes "{\"a\": 1}".
    if (json[i] == '\n') {
      while (i + 1 < json.size() && json[i + 1] == ' ') ++i;
      continue;
    }
    out.push_back(json[i]);
  }
  return out;
}

TEST_F(Changing, AHeaderThatWouldGrowPastTheLimitIsRefused) {
  // A header readers accept as stored, but not once written again in our
  // own spelling: neither add nor delete may make an archive nobody opens.
  Header h = testkit::seal_header();
  // With an empty comment, the compact size measures everything except the comment.
  h.comment = "";
  const std::size_t base = compact(format::serialize_header(h)).size();
  // The comment then fills the compact form exactly to the limit. If the base were 300 bytes, the
  // comment would get kMaxHeaderLength - 300 letters.
  h.comment = std::string(format::kMaxHeaderLength - base, 'c');
  Bytes stored = compact(format::serialize_header(h));
  ASSERT_EQ(stored.size(), format::kMaxHeaderLength);
  // The indented form of the same header is larger, so any rewrite would store more than the
  // limit.
  const std::size_t ours = format::serialize_header(h).size();
  ASSERT_GT(ours, format::kMaxHeaderLength);
  archive_ = testkit::seal_archive_with_json(path_, old_tar(), stored);
  // At exactly the limit, the stored header still reads, so the archive opens as it is.
  ASSERT_TRUE(read_info(path_).ok());
  spit(root_ / "src/x.txt", "x");
  const std::string error = "заголовок архива слишком большой: " + std::to_string(ours) +
                            " байт при пределе 1048576 байт (слишком длинный комментарий)";
  auto before = snapshot();
  Status added = add_files(archive_, {root_ / "src/x.txt"}, "");
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().full(), error);
  expect_unchanged(before);
  auto deleted = delete_paths(archive_, {"docs"});
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().full(), error);
  expect_unchanged(before);
}

TEST_F(Changing, AWriterFailureLeavesTheArchive) {
  detail::PipelineHooks no_thread;
  // Throws the error std::thread raises when no thread can be created, so the writer never starts.
  no_thread.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto before = snapshot();
  auto n = detail::delete_paths(archive_, {"docs"}, {}, no_thread);
  ASSERT_FALSE(n.ok());
  // Only the text is compared, leaving out any context put around it.
  EXPECT_EQ(n.error().text(), "не удалось запустить поток записи архива");
  expect_unchanged(before);
}

// A process killed in the middle of a rewrite leaves the old archive as it
// was (the temporary file beside it is all that remains).
TEST_F(Changing, AKilledProcessLeavesTheOldArchive) {
  spit(root_ / "src/x.txt", "x");
  const std::string before = slurp(path_);
  // reached() fires at the first Packing report, when the rewrite already has its temporary file
  // open. kill_when_reached ends the process at that point.
  EXPECT_TRUE(testkit::kill_when_reached([&](const std::function<void()>& reached) {
    (void)add_files(archive_, {root_ / "src/x.txt"}, "", [&](const Progress& p) {
      if (p.phase == ProgressPhase::Packing) reached();
      return true;
    });
  }));
  EXPECT_TRUE(slurp(path_) == before);
  EXPECT_TRUE(test_archive(testkit::reopen_sealed(path_)).ok());
  // Exactly one temporary file remains: the killed rewrite left it, and nothing removed it.
  EXPECT_EQ(test::temp_files(path_.parent_path()).size(), 1u);
}

}  // namespace
}  // namespace vltx::archive

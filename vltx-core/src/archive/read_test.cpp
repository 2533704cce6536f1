// Reading sealed archives: the header alone, listing, testing, extracting,
// progress and cancellation, and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "compression/compress.hpp"
#include "archive_craft.hpp"
#include "crypto/random.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "tar_craft.hpp"

namespace vltx::archive {
namespace {

using test::listed;
using test::slurp;
using test::tree;
using testkit::TarBuilder;

std::string random_text(std::size_t n) {
  base::Bytes b = crypto::random_bytes(n);
  return {b.begin(), b.end()};
}

class Reading : public test::Sandbox {};

TEST_F(Reading, ReadInfoGivesTheHeaderOrSaysWhatFailed) {
  auto sealed = testkit::seal_archive(root_ / "a.vltx", TarBuilder().end().str());
  auto h = read_info(root_ / "a.vltx");
  ASSERT_TRUE(h.ok()) << h.error().full();
  EXPECT_EQ(*h, sealed.header);

  auto missing = read_info(root_ / "missing.vltx");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "открытие " + (root_ / "missing.vltx").string());
  EXPECT_EQ(missing.error().full(), "открытие " + (root_ / "missing.vltx").string() + ": No such file or directory");

  // Anything but a regular file is refused before it is opened: a FIFO
  // without a writer would otherwise block for ever.
  ASSERT_EQ(::mkfifo((root_ / "fifo.vltx").c_str(), 0600), 0);
  auto fifo = read_info(root_ / "fifo.vltx");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().full(), "открытие " + (root_ / "fifo.vltx").string() + ": не обычный файл");
  auto opened = open_archive(root_ / "fifo.vltx", base::Bytes(48, 0), {});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(base::error_message(opened.error()), "открытие " + (root_ / "fifo.vltx").string() + ": не обычный файл");
  OpenedArchive swapped = testkit::reopen_sealed(root_ / "a.vltx");
  swapped.path = root_ / "fifo.vltx";
  auto listed_fifo = test::list_all(swapped);
  ASSERT_FALSE(listed_fifo.ok());
  EXPECT_EQ(listed_fifo.error().full(), "не обычный файл");

  test::spit(root_ / "plain.txt", "just text");
  auto plain = read_info(root_ / "plain.txt");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().full(), "это не архив Veltrix");
  EXPECT_FALSE(plain.error().corrupt());
  EXPECT_FALSE(missing.error().corrupt());

  // A damaged header is damage, and opening tells it by the error's kind.
  std::string cut = slurp(root_ / "a.vltx");
  cut[12] = '[';  // the JSON header no longer parses
  test::spit(root_ / "cut.vltx", cut);
  auto damaged = read_info(root_ / "cut.vltx");
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().corrupt()) << damaged.error().full();
  auto opened_damaged = open_archive(root_ / "cut.vltx", base::Bytes(48, 0), {});
  ASSERT_FALSE(opened_damaged.ok());
  EXPECT_EQ(opened_damaged.error().kind, base::Error::Kind::Corrupt);
  EXPECT_EQ(base::error_message(opened_damaged.error()), damaged.error().full());
}

TEST_F(Reading, ListsTestsAndExtractsEveryKindOfName) {
  const std::string long_name = "docs/" + std::string(150, 'x') + "/" + std::string(40, 'y') + ".txt";
  const std::string bad_utf8 = std::string("bad-\xff\xfe-name.txt");
  std::string bytes = TarBuilder()
                          .dir("docs/", 0755, 1600000000)
                          .file("docs/a.txt", "alpha", 0644, 1600000001)
                          .dir("docs/sub", 0555, 1600000002)
                          .file("docs/sub/b.txt", "beta", 0444, 1600000003)
                          .file("docs2/c.txt", "gamma")
                          .long_record('L', long_name)
                          .file(long_name.substr(0, 100), "long")
                          .file("папка/файл.txt", "кириллица")
                          .file(bad_utf8, "bytes")
                          .file("empty", "")
                          .dir("empty-dir")
                          .link("docs2/link", '2', "../../etc/passwd")
                          .end()
                          .str();
  auto a = testkit::seal_archive(root_ / "a.vltx", bytes);

  auto entries = test::list_all(a);
  ASSERT_TRUE(entries.ok()) << entries.error().full();
  const std::vector<std::string> all = {"docs",      "docs/a.txt",     "docs/sub",
                                        "docs/sub/b.txt", "docs2/c.txt", long_name,
                                        "папка/файл.txt", "bad-\xEF\xBF\xBD\xEF\xBF\xBD-name.txt", "empty",
                                        "empty-dir", "docs2/link"};
  EXPECT_EQ(test::paths_of(*entries), all);
  EXPECT_TRUE((*entries)[0].is_dir);
  EXPECT_FALSE((*entries)[1].is_dir);
  EXPECT_EQ((*entries)[1].size, 5u);
  EXPECT_EQ((*entries)[1].mtime, base::Instant::from_unix(1600000001));

  auto report = test_archive(a);
  ASSERT_TRUE(report.ok()) << report.error().full();
  EXPECT_EQ(report->objects, all.size());
  EXPECT_EQ(report->bytes, 5u + 4 + 5 + 4 + std::string("кириллица").size() + 5);

  // The link is refused and reported; everything else is extracted.
  auto whole = extract_archive(a, root_ / "whole", {});
  ASSERT_TRUE(whole.ok()) << whole.error().full();
  EXPECT_EQ(whole->objects, all.size() - 1);
  EXPECT_EQ(whole->refused_count, 1u);
  ASSERT_EQ(whole->refused.size(), 1u);
  EXPECT_EQ(whole->refused[0].path, "docs2/link");
  EXPECT_EQ(whole->refused[0].reason, "небезопасная запись в архиве (ссылка или специальный файл): docs2/link");
  EXPECT_FALSE(fs::exists(root_ / "whole/docs2/link"));

  for (const std::vector<std::string>& docs : {std::vector<std::string>{"docs"}, std::vector<std::string>{"docs/"}}) {
    fs::path dest = root_ / ("sel" + std::to_string(docs[0].size()));
    auto n = extract_archive(a, dest, docs);
    ASSERT_TRUE(n.ok()) << n.error().full();
    EXPECT_EQ(n->objects, 5u) << docs[0];
    EXPECT_EQ(tree(dest), (std::set<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt",
                                                 "docs/" + std::string(150, 'x'), long_name}));
    EXPECT_EQ(slurp(dest / "docs/sub/b.txt"), "beta");
    EXPECT_EQ(slurp(dest / long_name), "long");
    EXPECT_EQ(platform::lstat_info(dest / "docs/a.txt")->mtime, 1600000001);
    EXPECT_TRUE(platform::is_read_only(platform::lstat_info(dest / "docs/sub/b.txt")->mode));
    EXPECT_FALSE(platform::is_read_only(platform::lstat_info(dest / "docs/sub")->mode));
  }

  // Selections name the stored bytes (listed beside the text); the file on
  // the disk gets the bytes stored.
  EXPECT_EQ((*entries)[7].stored_path, bad_utf8);
  EXPECT_EQ((*entries)[0].stored_path, "docs");
  auto named = extract_archive(a, root_ / "named", {"папка", "empty", "empty-dir", (*entries)[7].stored_path});
  ASSERT_TRUE(named.ok()) << named.error().full();
  EXPECT_EQ(named->objects, 4u);
  EXPECT_EQ(slurp(root_ / "named/папка/файл.txt"), "кириллица");
  EXPECT_EQ(slurp(root_ / "named/empty"), "");
  EXPECT_TRUE(fs::is_directory(root_ / "named/empty-dir"));
  EXPECT_EQ(slurp(root_ / "named" / bad_utf8), "bytes");
  EXPECT_TRUE(named->unmatched.empty());

  // A named path that matches no entry is reported, the others extracted; an
  // empty one is refused before anything is done.
  auto typo = extract_archive(a, root_ / "typo", {"docs/sub", "no/such", "docs/a.tx"});
  ASSERT_TRUE(typo.ok()) << typo.error().full();
  EXPECT_EQ(typo->objects, 2u);
  EXPECT_EQ(typo->unmatched, (std::vector<std::string>{"no/such", "docs/a.tx"}));
  EXPECT_EQ(not_in_archive_failure(typo->unmatched).full(), "в архиве нет: no/such, docs/a.tx");
  auto empty = extract_archive(a, root_ / "empty-name", {"docs", ""});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().full(), "пустой путь внутри архива");
  EXPECT_FALSE(fs::exists(root_ / "empty-name"));
}

// An archive that holds an entry of its own name, extracted into its own
// folder, never replaces itself with it, whatever name leads the entry to
// it: that entry is refused by its name, the others are extracted, and the
// archive stays whole (a link in its place stays a link).
TEST_F(Reading, AnEntryNeverReplacesTheArchiveBeingRead) {
  struct Case {
    const char* what;
    std::string archive;    // where the archive lies, beneath the destination
    std::string opened_as;  // the name it is opened by
    std::string entry;      // the entry that would replace it
    std::string link;       // a symbolic link to it made first, when given
    std::string hard_link;  // a hard link to it made first, when given
  };
  const Case cases[] = {
      {"its own name", "outer.vltx", "outer.vltx", "outer.vltx", "", ""},
      {"its own name in a folder", "sub/outer.vltx", "sub/outer.vltx", "sub/outer.vltx", "", ""},
      {"another hard link of it", "outer.vltx", "outer.vltx", "copy.vltx", "", "copy.vltx"},
      {"a symbolic link to it", "outer.vltx", "outer.vltx", "link.vltx", "link.vltx", ""},
      {"its name, opened through a link", "outer.vltx", "via.vltx", "outer.vltx", "via.vltx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dest = root_ / "dest";
    fs::remove_all(dest);
    fs::create_directories((dest / c.archive).parent_path());
    const std::string bytes = TarBuilder()
                                  .file("before.txt", "before")
                                  .file(c.entry, "not an archive")
                                  .file("after.txt", "after")
                                  .end()
                                  .str();
    OpenedArchive a = testkit::seal_archive(dest / c.archive, bytes);
    if (!c.link.empty()) fs::create_symlink(fs::path(c.archive).filename(), dest / c.link);
    if (!c.hard_link.empty()) fs::create_hard_link(dest / c.archive, dest / c.hard_link);
    a.path = dest / c.opened_as;
    const std::string sealed = slurp(dest / c.archive);

    auto r = extract_archive(a, dest, {});
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->objects, 2u);
    EXPECT_EQ(r->refused_count, 1u);
    ASSERT_EQ(r->refused.size(), 1u);
    EXPECT_EQ(r->refused[0].path, c.entry);
    EXPECT_EQ(r->refused[0].reason, "нельзя заменить извлекаемый архив: " + c.entry);
    EXPECT_EQ(slurp(dest / "before.txt"), "before");
    EXPECT_EQ(slurp(dest / "after.txt"), "after");
    EXPECT_TRUE(slurp(dest / c.archive) == sealed);
    if (!c.link.empty()) {
      EXPECT_TRUE(fs::is_symlink(dest / c.link));
    }
    EXPECT_TRUE(test_archive(a).ok());
  }
}

// A file or folder extracted under the name of one of our temporary files
// could be taken for a dead run's leftover by the next run that writes into
// its folder (or by the window's view folder, which stages its copies in
// such folders), and removed: such an entry, and every entry inside a folder
// of that name, is refused by name, the others are extracted, and a second
// extraction into the same folder loses nothing.
TEST_F(Reading, NoEntryTakesTheNameOfOurTemporaryFiles) {
  const std::string part = platform::make_temp_name(".vltx-", ".part");
  const std::string archive_temp = platform::make_temp_name(".vltx-", ".tmp");
  const std::string settings_temp = platform::make_temp_name(".settings.json.", ".tmp");
  const std::string nested = "sub/" + platform::make_temp_name(".vltx-", ".part");
  const std::string part_folder = platform::make_temp_name(".vltx-", ".part");
  const std::string staging = platform::make_temp_name(".staging-", ".tmp");
  const std::string bytes = TarBuilder()
                                .file("before.txt", "before")
                                .file(part, "an entry, not a leftover")
                                .file(archive_temp, "")
                                .file(settings_temp, "{}")
                                .file(nested, "deeper")
                                .dir(part_folder + "/")
                                .file(part_folder + "/inside.txt", "inside")
                                .dir(staging + "/")
                                .dir(staging + "/chapter/")
                                .file(staging + "/chapter/thesis.txt", "thesis")
                                .file("sub/" + staging + "/deep.txt", "deep")
                                .file(".vltx-notes1.part", "a name a person chose")
                                .dir(".staging-notes1.tmp/")
                                .file("after.txt", "after")
                                .end()
                                .str();
  OpenedArchive a = testkit::seal_archive(root_ / "a.vltx", bytes);
  const fs::path dest = root_ / "dest";
  auto r = extract_archive(a, dest, {});
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->objects, 4u);
  EXPECT_EQ(r->refused_count, 10u);
  std::vector<std::string> refused;
  for (const RefusedEntry& e : r->refused) refused.push_back(e.reason);
  const std::string reason = "нельзя извлечь под именем временного файла программы: ";
  EXPECT_EQ(refused, (std::vector<std::string>{reason + part, reason + archive_temp, reason + settings_temp,
                                               reason + nested, reason + part_folder,
                                               reason + part_folder + "/inside.txt", reason + staging,
                                               reason + staging + "/chapter", reason + staging + "/chapter/thesis.txt",
                                               reason + "sub/" + staging + "/deep.txt"}));
  EXPECT_EQ(tree(dest), (std::set<std::string>{".staging-notes1.tmp", ".vltx-notes1.part", "after.txt", "before.txt"}));
  // A second extraction into that folder sweeps it for leftovers first.
  OpenedArchive b = testkit::seal_archive(root_ / "b.vltx", TarBuilder().file("more.txt", "more").end().str());
  ASSERT_TRUE(extract_archive(b, dest, {}).ok());
  EXPECT_EQ(slurp(dest / ".vltx-notes1.part"), "a name a person chose");
  EXPECT_EQ(slurp(dest / "more.txt"), "more");
}

// The refusals come in the order of the entries, whether the entry was
// refused as it was read (its name, its type) or by the writer that found
// its name holding the archive being read.
TEST_F(Reading, RefusalsComeInTheOrderOfTheEntries) {
  const std::string part = platform::make_temp_name(".vltx-", ".part");
  TarBuilder builder;
  builder.file("a.txt", "a").file("outer.vltx", "not an archive").link("l", '2', "a.txt").file(part, "x");
  for (int i = 0; i < 40; ++i) builder.file("f" + std::to_string(i), std::string(100, 'x'));
  builder.file("outer.vltx", "again").link("m", '2', "a.txt").file("b.txt", "b");
  const fs::path dest = root_ / "dest";
  fs::create_directories(dest);
  OpenedArchive a = testkit::seal_archive(dest / "outer.vltx", builder.end().str());
  const std::string sealed = slurp(dest / "outer.vltx");
  auto r = extract_archive(a, dest, {});
  ASSERT_TRUE(r.ok()) << r.error().full();
  std::vector<std::string> refused;
  for (const RefusedEntry& e : r->refused) refused.push_back(e.path);
  EXPECT_EQ(refused, (std::vector<std::string>{"outer.vltx", "l", part, "outer.vltx", "m"}));
  EXPECT_EQ(r->refused_count, 5u);
  EXPECT_EQ(r->objects, 42u);
  EXPECT_TRUE(slurp(dest / "outer.vltx") == sealed);
  EXPECT_EQ(slurp(dest / "b.txt"), "b");
}

TEST_F(Reading, EmptyArchive) {
  auto a = testkit::seal_archive(root_ / "empty.vltx", TarBuilder().end().str());
  EXPECT_TRUE(listed(a).empty());
  auto report = test_archive(a);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->objects, 0u);
  EXPECT_EQ(report->bytes, 0u);
  auto n = extract_archive(a, root_ / "new/nested/dest", {});
  ASSERT_TRUE(n.ok()) << n.error().full();
  EXPECT_EQ(n->objects, 0u);
  EXPECT_TRUE(fs::is_directory(root_ / "new/nested/dest"));
}

TEST_F(Reading, DestinationThatCannotBeMadeFailsBeforeReading) {
  auto a = testkit::seal_archive(root_ / "a.vltx", TarBuilder().file("x", "y").end().str());
  test::spit(root_ / "file", "in the way");
  auto n = extract_archive(a, root_ / "file/dest", {}, [](const Progress&) -> bool {
    ADD_FAILURE() << "the payload was read";
    return true;
  });
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "папка " + (root_ / "file/dest").string());
}

TEST_F(Reading, ProgressCountsDecryptedBytesAgainstTheFileSize) {
  std::string big = random_text(700 * 1024);
  auto a = testkit::seal_archive(root_ / "a.vltx", TarBuilder().file("big.bin", big).end().str());
  const std::uint64_t file_size = fs::file_size(root_ / "a.vltx");
  struct Case {
    ProgressPhase phase;
    bool extract;
  };
  for (Case c : {Case{ProgressPhase::DecryptVerify, false}, Case{ProgressPhase::Extract, true}}) {
    std::vector<Progress> seen;
    ProgressCallback cb = [&](const Progress& p) {
      seen.push_back(p);
      return true;
    };
    bool ok = c.extract ? extract_archive(a, root_ / "out", {}, cb).ok() : test_archive(a, cb).ok();
    ASSERT_TRUE(ok);
    ASSERT_GE(seen.size(), 3u);  // every 256 KiB and at the end
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].phase, c.phase);
      // Extraction names the entry being written, but in its last report,
      // asked once every file is written; testing names nothing.
      const bool written = c.extract && i + 1 == seen.size();
      EXPECT_EQ(seen[i].name, c.extract && !written ? "big.bin" : "");
      EXPECT_EQ(seen[i].total, file_size);
      if (i > 0) {
        EXPECT_GE(seen[i].done, seen[i - 1].done);
      }
    }
    // The last report is the end of the decrypted stream: every tar byte,
    // a little under the file's size.
    EXPECT_GE(seen.back().done, big.size() + 1024);
    EXPECT_LT(seen.back().done, file_size);
  }
}

TEST_F(Reading, CancellingStopsTestingAndExtracting) {
  // Zeros compress to little: the first entries are decoded long before the
  // first report, which comes inside the incompressible one.
  std::string bytes = TarBuilder()
                          .file("first.txt", "first")
                          .file("zeros.bin", std::string(200 * 1024, '\0'))
                          .file("big.bin", random_text(1200 * 1024))
                          .file("last.txt", "last")
                          .end()
                          .str();
  auto a = testkit::seal_archive(root_ / "a.vltx", bytes);
  test::Refuser test_refuser{ProgressPhase::DecryptVerify};
  auto t = test_archive(a, test_refuser.callback());
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().full().find("Операция отменена"), std::string::npos) << t.error().full();
  EXPECT_EQ(test_refuser.seen.size(), 1u);

  test::Refuser extract_refuser{ProgressPhase::Extract};
  auto x = extract_archive(a, root_ / "out", {}, extract_refuser.callback());
  ASSERT_FALSE(x.ok());
  EXPECT_NE(x.error().full().find("Операция отменена"), std::string::npos) << x.error().full();
  // What was extracted before the refusal stays; the file being written
  // when it came is not left half-written, under its name or a hidden one.
  EXPECT_EQ(slurp(root_ / "out/first.txt"), "first");
  EXPECT_EQ(tree(root_ / "out"), (std::set<std::string>{"first.txt", "zeros.bin"}));
}

// The reading's last question may come while the last files are still on
// the writer threads (a stream that ends without its end marker is read to
// its end with the last entry): a cancel given after it, before the
// extraction returns, still ends it as cancelled. What was handed over is
// written, as with a cancel in the middle of the stream.
TEST_F(Reading, ACancelUntilTheExtractionReturnsEndsItAsCancelled) {
  const std::string big = random_text(3 * 1024 * 1024);
  const std::string entries = TarBuilder().file("first.txt", "first").file("big.bin", big).str();
  for (const auto& [ending, tail] : std::vector<std::pair<std::string, std::string>>{
           {"end marker", std::string(1024, '\0')}, {"one zero block", std::string(512, '\0')}, {"no end marker", ""}}) {
    SCOPED_TRACE(ending);
    const fs::path folder = root_ / ending;
    fs::create_directories(folder);
    auto a = testkit::seal_archive(folder / "a.vltx", entries + tail);
    // The questions of an extraction that nobody stops: the reading's last
    // one names the entry being written.
    std::vector<Progress> seen;
    auto whole = extract_archive(a, folder / "whole", {}, [&](const Progress& p) {
      seen.push_back(p);
      return true;
    });
    ASSERT_TRUE(whole.ok()) << whole.error().full();
    std::size_t last_read = seen.size();
    while (last_read > 0 && seen[last_read - 1].name.empty()) --last_read;
    ASSERT_GT(last_read, 0u);
    EXPECT_EQ(seen[last_read - 1].name, "big.bin");

    // The same, with the user's cancel landing just after that question was
    // answered: every later one is answered "stop".
    std::size_t asked = 0, asked_after = 0;
    auto x = extract_archive(a, folder / "out", {}, [&](const Progress&) {
      if (++asked <= last_read) return true;
      ++asked_after;
      return false;
    });
    ASSERT_FALSE(x.ok()) << "the extraction finished as if nobody had cancelled";
    EXPECT_TRUE(is_cancellation(x.error())) << x.error().full();
    EXPECT_EQ(asked_after, 1u);
    EXPECT_EQ(tree(folder / "out"), (std::set<std::string>{"big.bin", "first.txt"}));
    EXPECT_EQ(slurp(folder / "out/big.bin"), big);
  }
}

// A file is written under a hidden name, registered for the program's
// signal handler, and takes its own name only once whole.
TEST_F(Reading, AFileTakesItsNameOnlyWhenWhole) {
  const std::string big = random_text(1200 * 1024);
  auto a = testkit::seal_archive(root_ / "a.vltx", TarBuilder().file("big.bin", big).end().str());
  bool looked = false;
  auto x = extract_archive(a, root_ / "out", {}, [&](const Progress& p) {
    if (p.phase != ProgressPhase::Extract || looked) return true;
    looked = true;
    // The file being written has no name yet: none at all where the file
    // system allows unnamed files, else a hidden one.
    const std::set<std::string> during = tree(root_ / "out");
    EXPECT_FALSE(during.contains("big.bin"));
    for (const std::string& name : during) {
      EXPECT_TRUE(name.starts_with(".vltx-") && name.ends_with(".part")) << name;
    }
    // What a program's handler of SIGINT and the like calls.
    remove_temporary_files();
    EXPECT_TRUE(tree(root_ / "out").empty());
    return false;
  });
  ASSERT_FALSE(x.ok());
  EXPECT_TRUE(looked);
  EXPECT_TRUE(tree(root_ / "out").empty());
  // Undisturbed, it comes back whole under its own name and nothing else.
  auto whole = extract_archive(a, root_ / "out", {});
  ASSERT_TRUE(whole.ok()) << whole.error().full();
  EXPECT_EQ(tree(root_ / "out"), (std::set<std::string>{"big.bin"}));
  EXPECT_EQ(slurp(root_ / "out/big.bin"), big);
}

// Damaged files: every reading operation meets the damage, wherever it is.
TEST_F(Reading, DamageFailsListTestAndExtract) {
  // Random content does not compress: the payload takes two chunks.
  std::string bytes = TarBuilder().file("a.txt", "alpha").file("big.bin", random_text(1300 * 1024)).end().str();
  const fs::path good = root_ / "good.vltx";
  auto sealed = testkit::seal_archive(good, bytes);
  const std::string original = slurp(good);
  const std::size_t payload = sealed.payload_offset;
  const std::size_t first_chunk_end = payload + 4 + (1 << 20) + 16;
  ASSERT_GT(original.size(), first_chunk_end + 100);

  const std::string integrity = "архив повреждён или ключ неверен (проверка целостности не пройдена)";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // a part of the full text
  };
  auto flipped = [&](std::size_t at) {
    std::string s = original;
    s[at] = static_cast<char>(s[at] ^ 0x04);
    return s;
  };
  const Case cases[] = {
      {"cut after the header", original.substr(0, payload), "архив обрезан"},
      {"cut inside the first length", original.substr(0, payload + 2), "архив обрезан"},
      {"cut inside the first chunk", original.substr(0, payload + 5000), "архив обрезан"},
      {"cut at the chunk boundary", original.substr(0, first_chunk_end), "архив обрезан"},
      {"cut inside the final chunk", original.substr(0, original.size() - 10), "архив обрезан"},
      {"one byte missing", original.substr(0, original.size() - 1), "архив обрезан"},
      {"bit flipped in the first chunk", flipped(payload + 100), integrity},
      {"bit flipped in the final chunk", flipped(original.size() - 20), integrity},
      {"bit flipped in a tag", flipped(first_chunk_end - 1), integrity},
      {"chunk length changed", flipped(first_chunk_end + 3), "архив повреждён (размер блока)"},
      {"trailing byte", original + "x", "лишние данные после конца архива"},
      {"trailing chunk", original + original.substr(payload, 100), "лишние данные после конца архива"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::spit(good, c.bytes);
    auto list = test::list_all(sealed);
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().full().find(c.error), std::string::npos) << list.error().full();
    auto t = test_archive(sealed);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().full().find(c.error), std::string::npos) << t.error().full();
    auto x = extract_archive(sealed, root_ / "out", {});
    ASSERT_FALSE(x.ok());
    EXPECT_NE(x.error().full().find(c.error), std::string::npos) << x.error().full();
    // Damage is a kind of its own, kept through every context added; so is
    // a chunk whose tag did not verify, told from the other damage.
    EXPECT_TRUE(list.error().corrupt());
    EXPECT_TRUE(t.error().corrupt());
    EXPECT_TRUE(x.error().corrupt());
    const bool tag = c.error == integrity;
    EXPECT_EQ(list.error().tag_mismatch(), tag);
    EXPECT_EQ(t.error().tag_mismatch(), tag);
    EXPECT_EQ(x.error().tag_mismatch(), tag);
    // No file is left half-written: the big one stands whole or not at all,
    // and no hidden temporary file stays.
    const std::set<std::string> left = tree(root_ / "out");
    for (const std::string& name : left) EXPECT_TRUE(name == "a.txt" || name == "big.bin") << name;
    if (left.contains("big.bin")) { EXPECT_EQ(slurp(root_ / "out/big.bin"), bytes.substr(1536, 1300 * 1024)); }
    fs::remove_all(root_ / "out");
  }

  // A changed header byte changes the hash every chunk is bound to: a fresh
  // open of that file fails at the first chunk.
  std::string changed = original;
  std::size_t at = changed.find("\"created\": \"2023-11-14T22:13:20Z\"");
  ASSERT_NE(at, std::string::npos);
  changed[at + 15] = '4';  // 2023 -> 2024
  test::spit(good, changed);
  auto reopened = testkit::reopen_sealed(good);
  auto changed_list = test::list_all(reopened);
  ASSERT_FALSE(changed_list.ok());
  // The stream's check says the archive is damaged: no layer says it again.
  EXPECT_EQ(changed_list.error().full(), integrity);
  EXPECT_TRUE(changed_list.error().corrupt());
  auto changed_test = test_archive(reopened);
  ASSERT_FALSE(changed_test.ok());
  EXPECT_EQ(changed_test.error().full(), integrity);

  // The wrong key fails the same way, at once.
  test::spit(good, original);
  OpenedArchive wrong = testkit::reopen_sealed(good);
  wrong.key[0] ^= 1;
  auto w = test::list_all(wrong);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().full(), integrity);
}

TEST_F(Reading, PayloadThatIsNoZstandardFrame) {
  const std::string compressed_tar = [] {
    const std::string tar = TarBuilder().file("a.txt", "alpha").end().str();
    base::MemoryReader in(base::as_bytes(tar));
    base::VectorWriter out;
    EXPECT_TRUE(compression::compress_stream(in, out).ok());
    return std::string(out.bytes().begin(), out.bytes().end());
  }();
  struct Case {
    const char* what;
    std::string plain;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "архив повреждён: неполный заголовок сжатого кадра"},
      {"text", "this is not compressed at all", "архив повреждён: сжатые данные не читаются (zstd: Unknown frame descriptor)"},
      {"frame header only", std::string("\x28\xb5\x2f\xfd\x04\x38", 6),
       "неполный сжатый кадр: поток обрывается раньше конца"},
      // A skippable frame (magic 0x184D2A50, length 4) before a real one:
      // the decoder would take its end for the end of the payload.
      {"skippable frame first", std::string("\x50\x2a\x4d\x18\x04\x00\x00\x00skip", 12) + compressed_tar,
       "архив повреждён: пропускаемый кадр там, где должен начинаться сжатый кадр"},
      {"skippable frame alone", std::string("\x50\x2a\x4d\x18\x00\x00\x00\x00", 8),
       "архив повреждён: пропускаемый кадр там, где должен начинаться сжатый кадр"},
  };
  for (const Case& c : cases) {
    auto a = testkit::seal_raw_payload(root_ / "raw.vltx", c.plain);
    auto l = test::list_all(a);
    ASSERT_FALSE(l.ok()) << c.what;
    EXPECT_EQ(l.error().full(), c.error) << c.what;
    auto t = test_archive(a);
    ASSERT_FALSE(t.ok()) << c.what;
    EXPECT_EQ(t.error().full(), l.error().full());
    EXPECT_TRUE(l.error().corrupt()) << c.what;
    EXPECT_TRUE(t.error().corrupt()) << c.what;
  }
  // The same frame without the skippable one in front reads as it should.
  auto plain = testkit::seal_raw_payload(root_ / "raw.vltx", compressed_tar);
  EXPECT_EQ(test::listed(plain), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace vltx::archive

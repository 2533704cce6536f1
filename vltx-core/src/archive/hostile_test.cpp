// Hostile archives: crafted tar streams sealed in the real format, read
// through the whole stack. Each refused entry gives its text, and nothing is
// ever written outside the destination.
#include <gtest/gtest.h>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "archive_craft.hpp"
#include "tar_craft.hpp"

namespace vltx::archive {
namespace {

using test::slurp;
using test::tree;
using testkit::TarBuilder;
using testkit::TarHeaderSpec;

// Fixture whose root_ (from test::Sandbox) holds a destination path and a sibling "outside" folder
// with one file, the place an escaping entry would reach.
class Hostile : public test::Sandbox {
 protected:
  // dest_ is only named here, not created: each test leaves its creation to extract_archive or
  // makes it itself.
  void SetUp() override {
    Sandbox::SetUp();
    dest_ = root_ / "dest";
    outside_ = root_ / "outside";
    fs::create_directories(outside_);
    test::spit(outside_ / "target.txt", "precious");
  }
  // Beyond the content of outside_, this also checks that root_ holds only "outside" and possibly
  // "dest" (the sealed a.vltx is set aside), so a write next to the destination fails the test
  // too.
  void expect_outside_untouched() {
    EXPECT_EQ(tree(outside_), (std::set<std::string>{"target.txt"}));
    EXPECT_EQ(slurp(outside_ / "target.txt"), "precious");
    std::set<std::string> top;
    for (auto& e : fs::directory_iterator(root_)) top.insert(e.path().filename().string());
    top.erase("a.vltx");
    // Both sets are accepted because the check runs whether or not an extraction created dest_.
    EXPECT_TRUE(top == (std::set<std::string>{"outside"}) || top == (std::set<std::string>{"dest", "outside"}));
  }
  fs::path dest_, outside_;
};

TEST_F(Hostile, EachUnsafeEntryIsRefusedWithItsText) {
  // An absolute path that would land inside outside_ if it were followed.
  const std::string abs = outside_.string() + "/evil";
  // Prefix of every refusal by entry type (links, devices, sparse and global headers); the entry's
  // path follows it.
  const std::string unsafe_type = "небезопасная запись в архиве (ссылка или специальный файл): ";
  auto path_error = [](const std::string& p, const char* reason) {
    return "небезопасный путь в архиве: " + p + " (" + reason + ")";
  };
  struct Case {
    const char* what;
    TarBuilder entries;
    std::string error;  // the full text, or a part of it when `part`
    bool part = false;
  };
  // Far over the path limit, so the reported name is cut to its first 256 bytes plus "…", even
  // though leaving the folder is the reason given.
  const std::string long_leaving = "../" + std::string(5000, 'n');
  // Grows in two-byte steps until it just passes kMaxEntryPathBytes; each component is short, so
  // only the total length can trigger the refusal.
  std::string deep_path;
  while (deep_path.size() <= kMaxEntryPathBytes) deep_path += "d/";
  // All but the last case refuse one entry and go on; the last declares a long-name record of 1 <<
  // 40 = 1099511627776 bytes, which breaks the stream and is matched as a substring.
  const Case cases[] = {
      {"parent", TarBuilder().file("../outside/evil", "x"), path_error("../outside/evil", "выход за пределы папки")},
      {"nested parent", TarBuilder().file("a/b/../../../outside/evil", "x"),
       path_error("a/b/../../../outside/evil", "выход за пределы папки")},
      {"absolute", TarBuilder().file(abs, "x"), path_error(abs, "абсолютный путь")},
      {"unc", TarBuilder().file("//server/share/evil", "x"), path_error("//server/share/evil", "абсолютный путь")},
      {"NUL inside a pax path", TarBuilder().pax({{"path", std::string("a\0b", 3)}}).file("harmless", "x"),
       path_error("a\\x00b", "недопустимый символ")},
      {"path past the system limit", TarBuilder().long_record('L', deep_path).file("cut", "x"),
       "небезопасный путь в архиве: " + deep_path.substr(0, 256) + "… (путь длиннее 4096 байт)"},
      {"symbolic link out", TarBuilder().link("link", '2', outside_.string()), unsafe_type + "link"},
      {"symbolic link in", TarBuilder().link("docs/link", '2', "ok.txt"), unsafe_type + "docs/link"},
      {"hard link", TarBuilder().link("hard", '1', abs), unsafe_type + "hard"},
      {"character device", TarBuilder().link("tty", '3', ""), unsafe_type + "tty"},
      {"block device", TarBuilder().link("sda", '4', ""), unsafe_type + "sda"},
      {"fifo", TarBuilder().link("pipe", '6', ""), unsafe_type + "pipe"},
      {"sparse", TarBuilder().sparse("holes", 1 << 20, {{4096, 3}}, "abc"), unsafe_type + "holes"},
      {"global header", TarBuilder().pax({{"comment", "x"}}, 'g'), unsafe_type + "pax_global_header"},
      // Shortened as every over-long name is: a huge hostile name cannot
      // flood the output.
      {"long name leaving", TarBuilder().long_record('L', long_leaving).file("cut", "x"),
       path_error(long_leaving.substr(0, 256) + "… (путь длиннее 4096 байт)", "выход за пределы папки")},
      {"pax path leaving", TarBuilder().pax({{"path", "../evil"}}).file("harmless", "x"),
       path_error("../evil", "выход за пределы папки")},
      {"long link target out", TarBuilder().long_record('K', "/" + std::string(300, 't')).link("ln", '2', "cut"),
       unsafe_type + "ln"},
      {"name too long for the disk", TarBuilder().long_record('L', std::string(300, 'n')).file(std::string(100, 'n'), "x"),
       path_error(std::string(300, 'n'), "имя длиннее 255 байт")},
      {"huge long-name record", TarBuilder().header(TarHeaderSpec{.name = "././@LongLink", .type = 'L', .size = 1ULL << 40}),
       "запись «длинное имя» размером 1099511627776 байт слишком велика", true},
  };
  // Each case's records are spliced between a good ok.txt and after.txt, so the test shows what
  // happens to the entries on both sides of the hostile one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that tree(dest_) sees only what this case wrote.
    fs::remove_all(dest_);
    std::string bytes = TarBuilder().file("ok.txt", "fine").raw(c.entries.str()).file("after.txt", "late").end().str();
    // Each case reseals a.vltx at the same path, so the check of the top level keeps ignoring that
    // name.
    auto a = testkit::seal_archive(root_ / "a.vltx", bytes);
    auto x = extract_archive(a, dest_, {});
    if (c.part) {
      // A broken stream ends the extraction: the entry before it was
      // written, the one after it never.
      ASSERT_FALSE(x.ok());
      EXPECT_NE(x.error().full().find(c.error), std::string::npos) << x.error().full();
      EXPECT_EQ(tree(dest_), (std::set<std::string>{"ok.txt"}));
    } else {
      // A refused entry is reported and passed over; the others come back.
      ASSERT_TRUE(x.ok()) << x.error().full();
      // Only ok.txt and after.txt count as objects; the hostile entry is counted in refused_count,
      // and its pax or long-name records are no entries of their own.
      EXPECT_EQ(x->objects, 2u);
      EXPECT_EQ(x->refused_count, 1u);
      ASSERT_EQ(x->refused.size(), 1u);
      EXPECT_EQ(x->refused[0].reason, c.error);
      EXPECT_EQ(tree(dest_), (std::set<std::string>{"ok.txt", "after.txt"}));
    }
    expect_outside_untouched();
  }
}

// Every refusal is counted, and the report keeps a bounded number of them.
TEST_F(Hostile, ManyRefusedEntriesAreCountedWithinBoundedMemory) {
  TarBuilder tar;
  // Fifty more than the report keeps, so the count and the kept list must differ.
  const std::size_t refused = kMaxRefusedKept + 50;
  // Each round adds one refused link and one good file, so objects and refused_count both equal
  // `refused`.
  for (std::size_t i = 0; i < refused; ++i) tar.link("l" + std::to_string(i), '2', "/etc/passwd").file("f" + std::to_string(i), "x");
  auto a = testkit::seal_archive(root_ / "a.vltx", tar.end().str());
  auto x = extract_archive(a, dest_, {});
  ASSERT_TRUE(x.ok()) << x.error().full();
  EXPECT_EQ(x->objects, refused);
  EXPECT_EQ(x->refused_count, refused);
  EXPECT_EQ(x->refused.size(), kMaxRefusedKept);
  // The first kMaxRefusedKept refusals are kept in order and later ones are only counted, so the
  // last kept is l(kMaxRefusedKept-1).
  EXPECT_EQ(x->refused.back().path, "l" + std::to_string(kMaxRefusedKept - 1));
  // With shown = 2 the text has the total, two reasons and a closing "…", because more than two
  // were refused.
  const std::string shown = refused_entries_failure(*x, 2).full();
  EXPECT_EQ(shown, "не извлечено объектов: " + std::to_string(refused) +
                       "\nнебезопасная запись в архиве (ссылка или специальный файл): l0"
                       "\nнебезопасная запись в архиве (ссылка или специальный файл): l1\n…");
  expect_outside_untouched();
}

TEST_F(Hostile, UnselectedUnsafeEntriesDoNotStopASelection) {
  std::string bytes = TarBuilder()
                          .file("../evil", "x")
                          .file("/abs/evil", "x")
                          .file("C:/evil", "x")
                          .file("safe/a\x01z", "x")
                          .link("safe-link", '2', "/etc/passwd")
                          .link("dev", '3', "")
                          .sparse("holes", 1 << 20, {{0, 3}}, "abc")
                          .dir("safe")
                          .file("safe/ok.txt", "fine")
                          .file("safe2/no.txt", "not selected")
                          .end()
                          .str();
  // Ten records: seven hostile ones, the "safe" folder and two files.
  auto a = testkit::seal_archive(root_ / "a.vltx", bytes);
  // Hostile names are listed and tested as they are.
  EXPECT_EQ(test::listed(a).size(), 10u);
  EXPECT_TRUE(test_archive(a).ok());
  // The trailing slash in "safe2/no.txt/" still selects the file; the parent folders safe and
  // safe2 are created around the two files.
  auto x = extract_archive(a, dest_, {"safe/ok.txt", "safe2/no.txt/"});
  ASSERT_TRUE(x.ok()) << x.error().full();
  EXPECT_EQ(x->objects, 2u);
  EXPECT_EQ(tree(dest_), (std::set<std::string>{"safe", "safe/ok.txt", "safe2", "safe2/no.txt"}));
  expect_outside_untouched();
  // Selecting the folder takes its unsafe member too, and stops there.
  fs::remove_all(dest_);
  // "safe" takes safe/ and everything under it, but not "safe-link", which only shares the prefix;
  // the control byte in safe/a\x01z is no reason to refuse on this platform.
  auto folder = extract_archive(a, dest_, {"safe"});
  ASSERT_TRUE(folder.ok()) << folder.error().full();
  EXPECT_EQ(folder->refused_count, 0u);
  EXPECT_EQ(slurp(dest_ / "safe/a\x01z"), "x");
}

// Names Windows cannot hold are ordinary here (control characters and the
// backslash too), and a name that is not UTF-8 comes back byte for byte:
// every entry is restored, none is refused.
TEST_F(Hostile, LinuxNamesAreRestoredAsStored) {
  // Names reserved or invalid on Windows, non-UTF-8 bytes (\xe9, \xe8) and control characters;
  // only '/' separates components, so "..\\outside\\evil" is one name and no step upward.
  const std::vector<std::string> names = {
      "aux.c", "con", "docs/Com1.txt", "LPT¹.log", "nul .txt", "backup 12:30.log", "Maildir/cur/1234.host:2,S",
      "what?.txt", "a<b>|\"*", "dot.", "blank ", "C:/x", "D:y", "caf\xe9", "caf\xe8", "back\\slash",
      "b\ttab.txt", "..\\notes", "..\\outside\\evil", "\\outside\\evil", "a\x01z", "a\x1b[2J", "docs/a\nb",
      "docs/\x7f\x1f"};
  TarBuilder tar;
  tar.dir("AUX");
  for (const std::string& n : names) tar.file(n, "content of " + n);
  auto a = testkit::seal_archive(root_ / "a.vltx", tar.end().str());
  auto x = extract_archive(a, dest_, {});
  ASSERT_TRUE(x.ok()) << x.error().full();
  // One more than the names for the AUX folder made first.
  EXPECT_EQ(x->objects, names.size() + 1);
  for (const std::string& n : names) EXPECT_EQ(slurp(dest_ / n), "content of " + n) << n;
  EXPECT_TRUE(fs::is_directory(dest_ / "AUX"));
  // "C:/x" is a file inside a folder named "C:", while "D:y" is a plain file name.
  EXPECT_TRUE(fs::is_directory(dest_ / "C:"));
  // Selections name the stored bytes: one of two names that look alike.
  fs::remove_all(dest_);
  // "caf\xe9" and "caf\xe8" differ in one byte; selection compares stored bytes, so exactly one is
  // extracted.
  auto one = extract_archive(a, dest_, {"caf\xe9"});
  ASSERT_TRUE(one.ok()) << one.error().full();
  EXPECT_EQ(one->objects, 1u);
  EXPECT_EQ(tree(dest_), (std::set<std::string>{"caf\xe9"}));
  expect_outside_untouched();
}

TEST_F(Hostile, PlantedLinksInTheDestinationAreNeverFollowed) {
  // Planted before any extraction: linkdir points at the outside folder and planted at
  // outside/target.txt.
  fs::create_directories(dest_);
  fs::create_directory_symlink(outside_, dest_ / "linkdir");
  fs::create_symlink(outside_ / "target.txt", dest_ / "planted");
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  // The cases run in order on the same dest_ without clearing it, so the links are still in place
  // for the first two, which must fail.
  const Case cases[] = {
      {"file through a linked folder", TarBuilder().file("linkdir/evil.txt", "x").end().str(), false},
      {"folder over a linked folder", TarBuilder().dir("linkdir").file("linkdir/x", "x").end().str(), false},
      {"file over a linked file", TarBuilder().file("planted", "from the archive").end().str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = testkit::seal_archive(root_ / "a.vltx", c.bytes);
    auto x = extract_archive(a, dest_, {});
    // The failure text is printed only when ok() disagrees with the expectation, to show why.
    EXPECT_EQ(x.ok(), c.ok) << (x.ok() ? "" : x.error().full());
    expect_outside_untouched();
  }
  // The planted file link was replaced, not written through.
  EXPECT_FALSE(fs::is_symlink(dest_ / "planted"));
  EXPECT_EQ(slurp(dest_ / "planted"), "from the archive");
}

}  // namespace
}  // namespace vltx::archive

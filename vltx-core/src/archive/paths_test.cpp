/*
 * Tests the archive path rules: check_entry_path refusals and their exact messages under Windows
 * and POSIX name rules, how refused paths are written out and shortened for messages, Selection
 * matching of requested paths, lossy UTF-8 conversion, archive names relative to a base, and the
 * on-disk input helpers. The table tests build each expected message from path_for_message plus a
 * reason, so a change to message wording or escaping has to change both sides. The InputsOnDisk
 * fixture builds a temporary tree with two symlinks before each of its tests and removes it
 * afterwards.
 */
#include "archive/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit.hpp"

using vltx::base::Status;

namespace vltx::archive {
namespace {

// Windows rules are expected to refuse ".." parts, a leading slash or backslash, the characters
// <>:"|?*, control bytes, a trailing dot or space in any part, and reserved device names in any
// part and any case. Reserved names stay refused with an extension, superscript digits or a
// Unicode space before the dot. Near misses such as "com10", "COM" or "comX" must pass.
TEST(CheckEntryPath, WindowsRefusalsAndTheirReasons) {
  struct Case {
    std::string path;
    // A null reason marks a path that must be accepted. Otherwise it is the parenthesized reason
    // expected at the end of the message.
    const char* reason;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", nullptr},
      {"docs/a.txt", nullptr},
      {"./docs/./a.txt", nullptr},
      {"archive.tar.gz", nullptr},
      {"a//b", nullptr},
      {"console", nullptr},
      {"com10", nullptr},
      {"COM", nullptr},
      {"lpt", nullptr},
      {"comX", nullptr},
      {"com¹0", nullptr},
      {"Юникод/файл.txt", nullptr},
      {"a/../b", "выход за пределы папки"},
      {"..", "выход за пределы папки"},
      {"a\\..\\b", "выход за пределы папки"},
      {"/etc/x", "абсолютный путь"},
      {"\\etc\\x", "абсолютный путь"},
      {"C:/x", "недопустимый символ"},
      {"a<b", "недопустимый символ"},
      {"a>b", "недопустимый символ"},
      {"a\"b", "недопустимый символ"},
      {"a|b", "недопустимый символ"},
      {"a?b", "недопустимый символ"},
      {"a*b", "недопустимый символ"},
      {"a\tb", "недопустимый символ"},
      {std::string("a\x1f" "b"), "недопустимый символ"},
      {"name.", "точка или пробел в конце имени"},
      {"name ", "точка или пробел в конце имени"},
      {"dir./x", "точка или пробел в конце имени"},
      {"con", "зарезервированное имя Windows"},
      {"Con.txt", "зарезервированное имя Windows"},
      {"com1", "зарезервированное имя Windows"},
      {"COM0", "зарезервированное имя Windows"},
      {"LPT¹.log", "зарезервированное имя Windows"},
      {"lpt²", "зарезервированное имя Windows"},
      {"com³.a.b", "зарезервированное имя Windows"},
      {"nul .txt", "зарезервированное имя Windows"},
      {"aux\u00a0.txt", "зарезервированное имя Windows"},   // no-break space before the dot
      {"prn\u3000.txt", "зарезервированное имя Windows"},   // ideographic space
      {"conin$", "зарезервированное имя Windows"},
      {"CONOUT$.x", "зарезервированное имя Windows"},
      {"ok/aux/deeper", "зарезервированное имя Windows"},
  };
  // EXPECT lets the remaining accepted cases run after one fails. ASSERT on a refusal stops before
  // error() would be read from a Status that holds no error.
  for (const Case& c : cases) {
    Status s = check_entry_path(c.path, NameRules::Windows);
    if (c.reason == nullptr) {
      EXPECT_TRUE(s.ok()) << c.path << ": " << s.error().full();
    } else {
      ASSERT_FALSE(s.ok()) << c.path;
      // The path is named as stored, backslashes included (control
      // characters written out).
      EXPECT_EQ(s.error().full(), "небезопасный путь в архиве: " + path_for_message(c.path) + " (" + c.reason + ")");
    }
  }
}

// Linux takes every name Windows reserves, control characters and the
// backslash: only what leaves the destination with "/" as the separator, the
// NUL character, a part longer than a Linux name and paths past the
// system's limit are refused.
TEST(CheckEntryPath, PosixRefusalsAndTheirReasons) {
  // A path of exactly the limit, in parts a Linux file system holds.
  std::string full_path;
  while (full_path.size() < kMaxEntryPathBytes) full_path += std::string(99, 'n') + "/";
  // The loop overshoots in parts of 99 bytes plus a slash. Cutting to one byte under the limit and
  // appending "x" leaves exactly kMaxEntryPathBytes bytes, with no trailing slash and every part
  // far below the name limit.
  full_path.resize(kMaxEntryPathBytes - 1);
  full_path += "x";
  struct Case {
    std::string path;
    const char* reason;  // nullptr: accepted
  };
  // Both limits are pinned as inclusive: the full_path at exactly the path limit and a name of
  // exactly kMaxEntryNameBytes pass, while a name one byte longer fails. The NUL case needs the
  // explicit length, since a plain literal would end at the NUL. Backslashes are ordinary name
  // bytes here, so "a\\..\\b" does not escape.
  const Case cases[] = {
      {"", nullptr},
      {"docs/a.txt", nullptr},
      {"aux.c", nullptr},
      {"con", nullptr},
      {"backup 12:30.log", nullptr},
      {"Maildir/cur/1234.host:2,S", nullptr},
      {"what?.txt", nullptr},
      {"a<b>|\"*", nullptr},
      {"name.", nullptr},
      {"name ", nullptr},
      {"C:/x", nullptr},
      {"caf\xe9", nullptr},  // Latin-1, not UTF-8
      {"a\\b", nullptr},    // a backslash inside a name
      {"a\\..\\b", nullptr},
      {"..\\notes", nullptr},
      {"\\etc\\x", nullptr},
      {"a\tb", nullptr},
      {"b\ttab.txt", nullptr},
      {"a\nb", nullptr},
      {"a\x1b[2Jb", nullptr},
      {"\x01\x7f", nullptr},
      {full_path, nullptr},
      {std::string(kMaxEntryNameBytes, 'n'), nullptr},
      {"a/" + std::string(kMaxEntryNameBytes + 1, 'n'), "имя длиннее 255 байт"},
      {"a/../b", "выход за пределы папки"},
      {"/etc/x", "абсолютный путь"},
      {std::string("a\0b", 3), "недопустимый символ"},
  };
  for (const Case& c : cases) {
    Status s = check_entry_path(c.path, NameRules::Posix);
    if (c.reason == nullptr) {
      EXPECT_TRUE(s.ok()) << c.path << ": " << s.error().full();
    } else {
      ASSERT_FALSE(s.ok()) << c.path;
      EXPECT_EQ(s.error().full(), "небезопасный путь в архиве: " + path_for_message(c.path) + " (" + c.reason + ")");
    }
  }
  // The one-argument overload is expected to accept "aux.c", which Windows rules refuse as a
  // reserved name.
  EXPECT_TRUE(check_entry_path("aux.c").ok()) << "Linux builds take Linux names";
}

// Under both rule sets, a path past the limit shows only its first 256 bytes, an ellipsis and the
// length note.
TEST(CheckEntryPath, PathsPastTheSystemLimitAreRefusedByTheirStart) {
  for (NameRules rules : {NameRules::Posix, NameRules::Windows}) {
    std::string deep;
    while (deep.size() <= kMaxEntryPathBytes) deep += "ab/";
    Status s = check_entry_path(deep, rules);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(),
              "небезопасный путь в архиве: " + deep.substr(0, 256) + "… (путь длиннее 4096 байт)");
  }
  // The cut falls between characters, never inside one.
  std::string cyrillic = std::string(254, 'x') + "/я";
  while (cyrillic.size() <= kMaxEntryPathBytes) cyrillic += "/y";
  // 254 x's and a slash make 255 bytes, so the two-byte "я" straddles the 256-byte cut. The
  // expected text keeps the whole letter, 257 bytes before the ellipsis.
  Status s = check_entry_path(cyrillic);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full(), "небезопасный путь в архиве: " + std::string(254, 'x') + "/я… (путь длиннее 4096 байт)");
}

// Every refusal names the path as messages show it: written out, and an
// over-long one cut to its start, whatever the reason for the refusal (a
// huge hostile name must not flood the terminal).
TEST(CheckEntryPath, RefusalsShowThePathWrittenOutAndShortened) {
  // "../" plus 253 n's is the same 256-byte start. The length note is part of the shown path even
  // though the refusal is for "..".
  const std::string huge = "../" + std::string(100000, 'n');
  const std::string shown = "../" + std::string(253, 'n') + "… (путь длиннее 4096 байт)";
  struct Case {
    std::string path;
    std::string message;
  };
  // The Latin-1 byte is shown as \xE9, and U+202E is shown as an escape rather than sent to the
  // terminal. The last case is refused for its 300-byte part; its over-long total only shortens
  // the shown path, so both notes appear, the reason last.
  const Case cases[] = {
      {"a/../caf\xe9", "небезопасный путь в архиве: a/../caf\\xE9 (выход за пределы папки)"},
      {"/inv\u202Efdp.exe", "небезопасный путь в архиве: /inv\\u202Efdp.exe (абсолютный путь)"},
      {huge, "небезопасный путь в архиве: " + shown + " (выход за пределы папки)"},
      {"a/" + std::string(300, 'n') + "/" + std::string(5000, 'x'),
       "небезопасный путь в архиве: a/" + std::string(254, 'n') + "… (путь длиннее 4096 байт) (имя длиннее 255 байт)"},
  };
  for (const Case& c : cases) {
    Status s = check_entry_path(c.path, NameRules::Posix);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), c.message);
  }
  // A path of exactly 4096 bytes comes back whole, so shortening starts only above that length.
  EXPECT_EQ(path_for_message(std::string(4096, 'x')), std::string(4096, 'x'));
  // An invalid byte and a control byte alike become \x escapes with uppercase hex.
  EXPECT_EQ(path_for_message("\xff\n"), "\\xFF\\x0A");
}

// A request takes itself and everything below it, matched by whole parts from the start: "docs"
// takes neither "docs2/c.txt" nor "doc" nor "x/docs". Trailing slashes in a request such as
// "docs//" are ignored.
TEST(Selection, FoldersTakeTheirContentsAndNamesThatTakeNothingAreKept) {
  const std::vector<std::string> docs = {"docs"};
  const std::vector<std::string> docs_slash = {"other", "docs//"};
  for (const auto* texts : {&docs, &docs_slash}) {
    Selection sel(*texts);
    EXPECT_TRUE(sel.takes("docs"));
    EXPECT_TRUE(sel.takes("docs/a.txt"));
    EXPECT_TRUE(sel.takes("docs/sub/b.txt"));
    EXPECT_FALSE(sel.takes("docs2/c.txt"));
    EXPECT_FALSE(sel.takes("doc"));
    EXPECT_FALSE(sel.takes("x/docs"));
    // After the takes calls above, only "other" has matched nothing.
    EXPECT_EQ(sel.unmatched(), texts == &docs ? std::vector<std::string>{} : std::vector<std::string>{"other"});
  }
  const std::vector<std::string> none;
  // An empty selection takes every path, the empty one included, and reports nothing unmatched.
  Selection all(none);
  EXPECT_TRUE(all.takes("anything"));
  EXPECT_TRUE(all.takes(""));
  EXPECT_TRUE(all.unmatched().empty());
  // Both match docs/a.txt: each is noted.
  const std::vector<std::string> nested = {"docs", "docs/a.txt", "caf\xe9"};
  // With overlapping requests, one matching path clears both "docs" and "docs/a.txt". Only the
  // Latin-1 request stays unmatched, kept as its raw bytes.
  Selection both(nested);
  EXPECT_TRUE(both.takes("docs/a.txt"));
  EXPECT_EQ(both.unmatched(), std::vector<std::string>{"caf\xe9"});
}

TEST(Selection, APathThatNamesNothingIsRefused) {
  // A request that is empty once its slashes are dropped ("", "/", "//") is refused even beside a
  // valid one. A name with a trailing slash, and an empty list, pass.
  for (const std::vector<std::string>& texts : {std::vector<std::string>{""}, {"docs", "/"}, {"//"}}) {
    Status s = Selection::check(texts);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "пустой путь внутри архива");
  }
  EXPECT_TRUE(Selection::check({"docs/", "a"}).ok());
  EXPECT_TRUE(Selection::check({}).ok());
}

TEST(TextLossy, InvalidSequencesBecomeReplacementCharacters) {
  // An incomplete but valid prefix becomes one U+FFFD: "\xe2\x82" then "x" gives one replacement
  // and the x. Bytes that can start no valid sequence, such as a surrogate after ED or the
  // overlong C0, each give their own replacement. A valid four-byte sequence passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"ф\xd0", "ф\uFFFD"},                    // a sequence cut by the end
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"\xe2\x82x", "\uFFFDx"},                // a maximal prefix counts once
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is no prefix
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_text_lossy(in), out);
  // Both helpers drop trailing slashes. entry_path_text also replaces invalid bytes, while
  // entry_path_bytes keeps them raw.
  EXPECT_EQ(entry_path_text("dir///"), "dir");
  EXPECT_EQ(entry_path_text("bad\xff/"), "bad\uFFFD");
  EXPECT_EQ(entry_path_bytes("bad\xff//"), "bad\xff");
}

TEST(ArchiveNames, RelativeToTheBase) {
  // The base is stripped as a prefix, with or without its trailing slash, and so is the leading
  // slash. The base itself gives "", and a path outside the base keeps all of it but the leading
  // slash.
  EXPECT_EQ(entry_archive_name("/data/photos/sub/b.jpg", "/data"), "photos/sub/b.jpg");
  EXPECT_EQ(entry_archive_name("/data/photos", "/data/"), "photos");
  EXPECT_EQ(entry_archive_name("/data", "/data"), "");
  EXPECT_EQ(entry_archive_name("/x/y", "/data"), "x/y");  // no prefix: the whole path
  EXPECT_EQ(entry_archive_name("/etc/passwd", "/"), "etc/passwd");
  // A name's own bytes: "café" in Latin-1 and "cafè" stay two names.
  EXPECT_EQ(entry_archive_name("/d/caf\xe9/x", "/d"), "caf\xe9/x");
  EXPECT_NE(entry_archive_name("/d/caf\xe9", "/d"), entry_archive_name("/d/caf\xe8", "/d"));

  std::vector<InputFile> inputs = {{"a", "/x/photos"}, {"/", "/"}, {"b", "/x/файл.txt"}, {"c", "/x/caf\xe9"}};
  // The name comes from the walk path, not the given one ("a" with "/x/photos" gives "photos").
  // The "/" input, whose name is empty, yields nothing.
  EXPECT_EQ(input_archive_names(inputs, ""), (std::vector<std::string>{"photos", "файл.txt", "caf\xe9"}));
  inputs.pop_back();
  // With a folder, each name is placed under it.
  EXPECT_EQ(input_archive_names(inputs, "docs/sub"), (std::vector<std::string>{"docs/sub/photos", "docs/sub/файл.txt"}));

  // "." parts and doubled, leading and trailing slashes are dropped. "" and "/" both give the root
  // "".
  EXPECT_EQ(normalize_archive_folder("./a//b/."), "a/b");
  EXPECT_EQ(normalize_archive_folder(""), "");
  EXPECT_EQ(normalize_archive_folder("/"), "");
  EXPECT_EQ(normalize_archive_folder("docs/sub/"), "docs/sub");
}

class InputsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // dir_ is made canonical so paths resolved through links compare equal to the expected ones
    // even if the temporary folder itself sits behind a link.
    dir_ = fs::canonical(testkit::make_temp_dir("vltx-paths"));
    fs::create_directories(dir_ / "real" / "sub");
    std::ofstream(dir_ / "real" / "a.txt") << "12345";
    std::ofstream(dir_ / "real" / "sub" / "b.txt") << "123";
    fs::create_directories(dir_ / "big");
    std::ofstream(dir_ / "big" / "huge") << std::string(10000, 'x');
    // The tree holds real/a.txt (5 bytes), real/sub/b.txt (3 bytes) and big/huge (10000 bytes).
    // real/link-to-big points to big and alias points to real.
    fs::create_symlink(dir_ / "big", dir_ / "real" / "link-to-big");
    fs::create_symlink(dir_ / "real", dir_ / "alias");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(InputsOnDisk, CollectResolvesLinksAndKeepsOrder) {
  fs::path old = fs::current_path();
  // The relative input is resolved against the current directory. It is restored before any
  // ASSERT, so a failure does not leave the process in the deleted folder.
  fs::current_path(dir_);
  // The given order and the duplicate are kept. Each entry records the path as given and its
  // resolved walk path, and the alias input walks real itself.
  auto inputs = collect_input_files({"real/a.txt", dir_ / "alias", "real/a.txt"});
  fs::current_path(old);
  ASSERT_TRUE(inputs.ok()) << inputs.error().full();
  ASSERT_EQ(inputs->size(), 3u);
  EXPECT_EQ((*inputs)[0].given_path, "real/a.txt");
  EXPECT_EQ((*inputs)[0].walk_path, dir_ / "real" / "a.txt");
  EXPECT_EQ((*inputs)[1].walk_path, dir_ / "real");  // named after the link's target
  EXPECT_EQ((*inputs)[2].walk_path, (*inputs)[0].walk_path);

  // One missing input fails the whole collection. text() names the path as given, and full() adds
  // the system's error text.
  auto missing = collect_input_files({dir_ / "real", "no/such/thing"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "нет доступа к no/such/thing");
  EXPECT_EQ(missing.error().full(), "нет доступа к no/such/thing: No such file or directory");
}

TEST_F(InputsOnDisk, TotalCountsRegularFilesWithoutFollowingLinks) {
  auto inputs = collect_input_files({dir_ / "real", dir_ / "real" / "a.txt"});
  ASSERT_TRUE(inputs.ok());
  // real holds 5 + 3 bytes, and a.txt listed again adds 5 more, so duplicates count twice.
  // link-to-big is not followed, or huge's 10000 bytes would count too.
  EXPECT_EQ(input_total_size(*inputs), 5u + 3u + 5u);
  EXPECT_EQ(input_total_size({}), 0u);
}

TEST_F(InputsOnDisk, ResolvePathAndExcludedInputs) {
  // Links in the existing part are resolved. A missing last part is appended to its resolved
  // folder, and a missing folder gives nullopt.
  EXPECT_EQ(resolve_path(dir_ / "alias" / "a.txt"), dir_ / "real" / "a.txt");
  // A file yet to be written resolves through its folder.
  EXPECT_EQ(resolve_path(dir_ / "alias" / "new.vltx"), dir_ / "real" / "new.vltx");
  EXPECT_EQ(resolve_path(dir_ / "none" / "new.vltx"), std::nullopt);
  EXPECT_EQ(resolve_path("/"), fs::path("/"));

  auto inputs = collect_input_files({dir_ / "real" / "sub", dir_ / "alias" / "a.txt"});
  ASSERT_TRUE(inputs.ok());
  std::vector<fs::path> exclusions = {*resolve_path(dir_ / "real" / "a.txt")};
  // The second input, alias/a.txt, resolves to the excluded real/a.txt, so its index 1 comes back.
  // No match gives nullopt.
  EXPECT_EQ(find_excluded_input(*inputs, exclusions), 1u);
  EXPECT_EQ(find_excluded_input(*inputs, {dir_ / "other"}), std::nullopt);
}

}  // namespace
}  // namespace vltx::archive

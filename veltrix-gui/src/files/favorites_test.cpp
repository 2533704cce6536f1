#include "files/favorites.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "files/own_file.hpp"
#include "platform/file.hpp"
#include "testing/tree.hpp"

namespace veltrix::files {
namespace {

using testing::TempTree;
using List = std::vector<std::string>;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Favorites, ParseOddFiles) {
  struct Case {
    const char* name;
    std::string text;
    List list;
  } cases[] = {
      {"empty", "", {}},
      {"one line, no break", "/a", {"/a"}},
      {"final break", "/a\n", {"/a"}},
      {"windows line ends", "/a\r\n/b\r\n", {"/a", "/b"}},
      {"blank line between", "/a\n\n/b", {"/a", "/b"}},
      {"blank windows line", "/a\r\n\r\n/b", {"/a", "/b"}},
      {"spaces kept", "  \n /x \n", {"  ", " /x "}},
      {"duplicates kept as the file has them", "/a\n/a\n/a/", {"/a", "/a", "/a/"}},
      {"lone carriage return inside a line", "/a\rb\n", {"/a\rb"}},
      {"only the last carriage return goes", "/a\r\r\n", {"/a\r"}},
      // A line that is not UTF-8 is kept byte for byte, and so are the others.
      {"not UTF-8", "/a\n/b\xff\n/c", {"/a", "/b\xff", "/c"}},
      {"Latin-1 name", "/home/caf\xe9\r\n/x", {"/home/caf\xe9", "/x"}},
      {"Cyrillic and markers", "/дом/Документы\n/100%s ##x", {"/дом/Документы", "/100%s ##x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_favorites(c.text), c.list) << c.name;
}

TEST(Favorites, FormatRoundTrip) {
  List lists[] = {{}, {"/a"}, {"/a", "/b b", "/дом"}, {" ", "/x"}, {"/a\rb", "/c"}, {"/b\xff", "/c\xe9"}};
  for (const List& l : lists) {
    std::string text = format_favorites(l);
    EXPECT_TRUE(text.empty() || text.back() != '\n');
    EXPECT_EQ(parse_favorites(text), l);
  }
  EXPECT_EQ(format_favorites({"/a", "/b"}), "/a\n/b");
}

TEST(Favorites, SaveCreatesFoldersAndLoadReadsBack) {
  TempTree t;
  std::string dir = t.path("cfg/Veltrix");
  EXPECT_TRUE(load_favorites(dir).list.empty());  // missing file
  EXPECT_FALSE(load_favorites(dir).unread) << "a missing file is an empty list";
  List l = {"/home/a", "/дом"};
  ASSERT_TRUE(save_favorites(dir, l).ok());
  EXPECT_EQ(read_all(dir + "/favorites.txt"), "/home/a\n/дом");
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(load_favorites(dir).list, l);
  // Removing the only favourite leaves an empty file.
  List one = {"/x"};
  ASSERT_TRUE(save_favorites(dir, one).ok());
  ASSERT_TRUE(remove_favorite(one, 0));
  ASSERT_TRUE(save_favorites(dir, one).ok());
  EXPECT_EQ(read_all(dir + "/favorites.txt"), "");
  EXPECT_TRUE(load_favorites(dir).list.empty());
}

// A file that is there but cannot be read whole gives no list and says why,
// so that the caller never writes it over; one that can is read whole,
// lines that are not UTF-8 included.
TEST(Favorites, AFileNotReadWholeSaysWhy) {
  TempTree t;
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    bool read;
  };
  const Case cases[] = {
      {"a line that is not UTF-8", [](const std::string& f) { std::ofstream(f, std::ios::binary) << "/a\n/b\xff\n/c"; }, true},
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
      {"a folder", [](const std::string& f) { std::filesystem::create_directories(f); }, false},
      {"larger than any list", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string((4 << 20) + 1, 'x'); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = t.path("app" + std::to_string(++n));
    std::filesystem::create_directories(dir);
    c.make(dir + "/favorites.txt");
    const FavoritesFile loaded = load_favorites(dir);
    EXPECT_EQ(loaded.unread.has_value(), !c.read);
    if (c.read) {
      EXPECT_EQ(loaded.list, (List{"/a", "/b\xff", "/c"}));
    }
    if (!c.read) {
      EXPECT_TRUE(loaded.list.empty());
    }
  }
}

TEST(Favorites, SaveFailureIsReported) {
  TempTree t;
  t.file("blocker");
  EXPECT_FALSE(save_favorites(t.path("blocker/Veltrix"), {"/a"}).ok());  // a file where the folder goes
}

// The program's own files are replaced whole: a reader of the old file keeps
// reading the old text, a link in the file's place is replaced rather than
// written through, and a failure leaves the old file and no temporary one.
// How deep arrays and objects nest, counted before any parsing: brackets
// inside strings (escaped quotes and backslashes among them) are text.
TEST(OwnFile, JsonNestingIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  const std::vector<Case> cases{
      {"", 0, true},
      {"{}", 1, true},
      {"{}", 0, false},
      {"[[{}]]", 3, true},
      {"[[{}]]", 2, false},
      {"[][][][]", 1, true},
      {"[[[", 2, false},
      {"]]]][[", 2, true},
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[["])", 1, true},
      {R"(["\\", [[[]]]])", 3, false},
      {R"(["\\\"[[[["])", 1, true},
      {std::string(64, '[') + std::string(64, ']'), kJsonNestingLimit, true},
      {std::string(65, '[') + std::string(65, ']'), kJsonNestingLimit, false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_nesting_within(c.text, c.limit), c.within) << c.text << " " << c.limit;
}

TEST(OwnFile, ReplacedWholeOrNotAtAll) {
  TempTree t;
  t.dir("cfg");
  const std::string dir = t.path("cfg"), target = dir + "/settings.json";
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };

  ASSERT_TRUE(save_own_file(dir, "settings.json", "old").ok());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(save_own_file(dir, "settings.json", "new text").ok());
  char seen[16] = {};
  EXPECT_EQ(::pread(reader, seen, sizeof seen, 0), 3);
  EXPECT_EQ(std::string(seen), "old");
  ::close(reader);
  EXPECT_EQ(read_all(target), "new text");

  // A link in the file's place (a dotfiles manager's) stays a link: the
  // file it leads to is written, whole, beside itself. Relative links lead
  // from their own folder; a link to nothing yet makes that file.
  t.dir("dotfiles");
  t.dir("dotfiles/veltrix");
  t.file("dotfiles/veltrix/favorites.txt", "old");
  t.file("dotfiles/veltrix/settings.json", "{}");
  std::filesystem::create_symlink(t.path("dotfiles/veltrix/favorites.txt"), dir + "/favorites.txt");
  std::filesystem::create_symlink("../dotfiles/veltrix/settings.json", dir + "/relative.json");
  std::filesystem::create_symlink("relative.json", dir + "/chain.json");
  std::filesystem::create_symlink(t.path("dotfiles/veltrix/new.txt"), dir + "/dangling.txt");
  struct LinkCase {
    const char* name;
    std::string file;  // the file written, behind the link
  };
  const LinkCase links[] = {
      {"favorites.txt", t.path("dotfiles/veltrix/favorites.txt")},
      {"relative.json", t.path("dotfiles/veltrix/settings.json")},
      {"chain.json", t.path("dotfiles/veltrix/settings.json")},
      {"dangling.txt", t.path("dotfiles/veltrix/new.txt")},
  };
  for (const LinkCase& c : links) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("for ") + c.name;
    ASSERT_TRUE(save_own_file(dir, c.name, text).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/" + c.name));
    EXPECT_EQ(read_all(c.file), text);
    EXPECT_EQ(read_all(dir + "/" + c.name), text);
  }
  // No temporary file stays beside the link or beside the file it leads to.
  std::vector<std::string> dotfiles;
  for (const auto& e : std::filesystem::directory_iterator(t.path("dotfiles/veltrix"))) {
    dotfiles.push_back(e.path().filename().string());
  }
  std::sort(dotfiles.begin(), dotfiles.end());
  EXPECT_EQ(dotfiles, (std::vector<std::string>{"favorites.txt", "new.txt", "settings.json"}));
  // Links that go round are an error, and nothing is written.
  std::filesystem::create_symlink("loop-b", dir + "/loop-a");
  std::filesystem::create_symlink("loop-a", dir + "/loop-b");
  EXPECT_FALSE(save_own_file(dir, "loop-a", "x").ok());
  for (const char* name : {"chain.json", "dangling.txt", "loop-a", "loop-b", "relative.json"}) {
    std::filesystem::remove(dir + "/" + name);
  }

  // A folder in the file's place: the rename fails, nothing else changes.
  std::filesystem::create_directories(dir + "/busy.txt/inner");
  const vltx::base::Status failed = save_own_file(dir, "busy.txt", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().full().find(dir + "/busy.txt"), std::string::npos) << failed.error().full();
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/busy.txt/inner"));
  EXPECT_EQ(names(), (std::vector<std::string>{"busy.txt", "favorites.txt", "settings.json"}));
}

// A file the user named in a save dialog replaces only a regular file or
// nothing; a folder, a pipe or a link to a folder there is refused and left
// as it was. A link to a file (a dotfiles manager's) is written through, as
// the window's own files are: the link stays, the file it leads to gets the
// text. A dead run's leftover beside it goes only when it holds what the
// writer says such files start with.
TEST(OwnFile, AChosenFileReplacesOnlyAFileOrNothing) {
  TempTree t;
  t.dir("out");
  t.dir("out/folder");
  t.dir("dotfiles");
  t.file("out/file.txt", "old");
  t.file("dotfiles/xx.json", "{\"my\": \"translation\"}");
  ASSERT_EQ(::mkfifo(t.path("out/pipe").c_str(), 0600), 0);
  std::filesystem::create_directory_symlink(t.path("out/folder"), t.path("out/to-folder"));
  std::filesystem::create_symlink("../dotfiles/xx.json", t.path("out/to-file"));
  std::filesystem::create_symlink("to-file", t.path("out/to-link"));
  std::filesystem::create_symlink(t.path("dotfiles/new.json"), t.path("out/to-nothing"));
  std::filesystem::create_symlink("pipe", t.path("out/to-pipe"));
  struct Case {
    const char* name;
    const char* written;  // the file that gets the text; none: refused
  };
  const Case cases[] = {{"new.txt", "out/new.txt"},     {"file.txt", "out/file.txt"},
                        {"folder", nullptr},            {"pipe", nullptr},
                        {"to-folder", nullptr},         {"to-pipe", nullptr},
                        {"to-file", "dotfiles/xx.json"}, {"to-link", "dotfiles/xx.json"},
                        {"to-nothing", "dotfiles/new.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t.path(std::string("out/") + c.name);
    const bool link = std::filesystem::is_symlink(path);
    const std::string target = link ? std::filesystem::read_symlink(path).string() : std::string();
    const std::string text = std::string("Veltrix 2FA\nsaved as ") + c.name;
    EXPECT_EQ(save_chosen_file(path, text).ok(), c.written != nullptr);
    if (c.written != nullptr) {
      EXPECT_EQ(read_all(t.path(c.written)), text);
    }
    // A link stays the link it was.
    EXPECT_EQ(std::filesystem::is_symlink(path), link);
    if (link) {
      EXPECT_EQ(std::filesystem::read_symlink(path).string(), target);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(t.path("out/folder")));
  EXPECT_TRUE(std::filesystem::is_fifo(t.path("out/pipe")));

  const std::string ours = vltx::platform::make_temp_name(".file.txt.", ".tmp");
  const std::string users = vltx::platform::make_temp_name(".file.txt.", ".tmp");
  t.file("out/" + ours, "Veltrix 2FA\nsecret");
  t.file("out/" + users, "the user's notes");
  vltx::platform::WholeFileOptions options;
  options.leftover_content = [](vltx::platform::File& f) { return vltx::platform::holds_beginning_of(f, "Veltrix 2FA\n", true); };
  ASSERT_TRUE(save_chosen_file(t.path("out/file.txt"), "Veltrix 2FA\nagain", options).ok());
  EXPECT_FALSE(std::filesystem::exists(t.path("out/" + ours)));
  EXPECT_EQ(read_all(t.path("out/" + users)), "the user's notes");
}

// What a save that died left beside favorites.txt goes with the next save
// only when it holds (the start of) a list as the window writes it; any
// other file under such a name stays.
TEST(Favorites, ADeadSavesLeftoverGoesOnlyWhenItHoldsAList) {
  TempTree t;
  const std::string dir = t.path("Veltrix");
  std::filesystem::create_directories(dir);
  struct Case {
    std::string content;
    bool removed;
  };
  const Case cases[] = {{"", true},          {"/home/me/one\n/home/me/tw", true}, {"/home/me/one\n", true},
                        {"my notes", false}, {"/home/me/one\nnotes", false},      {"\n/home", false}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back(vltx::platform::make_temp_name(".favorites.txt.", ".tmp"));
    std::ofstream(std::filesystem::path(dir) / names.back(), std::ios::binary) << c.content;
  }
  ASSERT_TRUE(save_favorites(dir, {"/a"}).ok());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::filesystem::exists(std::filesystem::path(dir) / names[i]), !cases[i].removed) << cases[i].content;
  }
}

TEST(Favorites, AddKeepsOneOfEqualPaths) {
  List l;
  EXPECT_EQ(add_favorite(l, "/home/a"), AddFavorite::Added);
  EXPECT_EQ(add_favorite(l, "/home/a/"), AddFavorite::AlreadyThere);
  EXPECT_EQ(add_favorite(l, "/home//a"), AddFavorite::AlreadyThere);
  EXPECT_EQ(add_favorite(l, "/home/A"), AddFavorite::Added);    // case counts
  EXPECT_EQ(add_favorite(l, "/home\\a"), AddFavorite::Added);   // "\" is a character
  EXPECT_EQ(add_favorite(l, "/bad\xff"), AddFavorite::NotStorable);     // would make the file unreadable
  EXPECT_EQ(add_favorite(l, "/two\nlines"), AddFavorite::NotStorable);  // would come back as two
  EXPECT_EQ(add_favorite(l, "/ends\r"), AddFavorite::NotStorable);      // would lose its "\r" before the next line
  EXPECT_EQ(add_favorite(l, ""), AddFavorite::NotStorable);
  EXPECT_EQ(l, (List{"/home/a", "/home/A", "/home\\a"}));
  EXPECT_TRUE(remove_favorite(l, 1));
  EXPECT_EQ(l, (List{"/home/a", "/home\\a"}));
  EXPECT_FALSE(remove_favorite(l, 2));
}

}  // namespace
}  // namespace veltrix::files

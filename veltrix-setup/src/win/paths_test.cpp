#include <gtest/gtest.h>

#include "win/win.hpp"

namespace setup::win {
namespace {

TEST(PathKey, Normalizes) {
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"/home/u/.local/share/Programs/Veltrix/", "/home/u/.local/share/Programs/Veltrix"},
      {"/a/./b/../c", "/a/c"},
      {"/a//b///", "/a/b"},
      {"/", "/"},
      {"/Apps\\Veltrix", "/Apps\\Veltrix"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path_key(c.in), c.key) << c.in;
  // A relative path is taken against the current folder.
  EXPECT_EQ(normalize_path_key("x/../y"), (fs::current_path() / "y").string());
}

TEST(PathKey, PathsAreComparedExactly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/a/b", "/a/b/", true},
      {"/a/b", "/a/./c/../b", true},
      {"/a/b", "/a/bc", false},
      // Case, Unicode case and the other separator make other folders.
      {"/home/u/Apps/Veltrix", "/home/u/apps/veltrix", false},
      {"/home/ПАПКА", "/home/папка", false},
      {"/a/b", "\\a\\b", false},
      // Bytes that are no text compare as bytes, not through U+FFFD.
      {"/home/\xe9t\xe9", "/home/\xe8t\xe8", false},
      {"/home/\xe9t\xe9", "/home/\xe9t\xe9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

TEST(PathKey, TextHelpers) {
  EXPECT_EQ(utf8_text("ok\xff!"), "ok\xEF\xBF\xBD!");
  EXPECT_EQ(utf8_text("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
  EXPECT_TRUE(names_equal("Veltrix.Archive", "VELTRIX.ARCHIVE"));
  EXPECT_FALSE(names_equal("Veltrix.Archive", "Veltrix.Archiv"));
  EXPECT_TRUE(is_full_path("/x"));
  EXPECT_FALSE(is_full_path("x/y"));
  EXPECT_FALSE(is_full_path(""));
  EXPECT_FALSE(is_full_path("C:\\Programs"));
}

}  // namespace
}  // namespace setup::win

#include <gtest/gtest.h>

#include "win/win.hpp"

namespace setup::win {
namespace {

TEST(PathKey, Normalizes) {
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"C:\\Programs\\X\\", "c:\\programs\\x"},
      {"c:/programs/x", "c:\\programs\\x"},
      {"\\\\?\\C:\\X", "c:\\x"},
      {"C:\\", "c:"},
      {"/home/u/.local/share/Programs/Veltrix/", "\\home\\u\\.local\\share\\programs\\veltrix"},
      {"C:\\ÄRGER", "c:\\ärger"},
      {"\\\\?\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path_key(c.in), c.key) << c.in;
}

TEST(PathKey, PathsEqual) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"C:\\Programs\\X\\", "c:/programs/x", true},
      {"\\\\?\\C:\\X", "C:\\X", true},
      {"C:\\", "C:", true},
      {"C:\\ÄRGER", "c:\\ärger", true},
      {"\\\\?\\UNC\\server\\share", "\\\\server\\share", false},
      {"/a/b", "/a/b/", true},
      {"/a/b", "/a/bc", false},
      {"/home/ПАПКА", "/home/папка", true},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

TEST(PathKey, TextHelpers) {
  EXPECT_EQ(lower_text("ÀÉÎ ΣΑΣ ABC"), "àéî σασ abc");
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

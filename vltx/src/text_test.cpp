#include "text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vltx::console {
namespace {

TEST(Utf8, ValidityAndLossyText) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"Привет, мир", true, "Привет, мир"},
      {"\xF0\x9F\x94\x92", true, "\xF0\x9F\x94\x92"},  // U+1F512
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                      // overlong "/"
      {"\xE0\x80\xAF", false, r + r + r},              // overlong, three bytes
      {"\xED\xA0\x80", false, r + r + r},              // surrogate U+D800
      {"\xF4\x90\x80\x80", false, r + r + r + r},      // above U+10FFFF
      {"\xE2\x82", false, r},                          // truncated: one maximal subpart
      {"\xE2\x82" "x", false, r + "x"},
      {"\xF0\x9F\x94", false, r},
      {"\x80", false, r},                              // lone continuation byte
      {"\xC3\x28", false, r + "("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lossy);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
  }
  EXPECT_EQ(display_path(std::filesystem::path("dir/\xFF.vltx")), "dir/" + r + ".vltx");
}

TEST(Utf8, TerminalTextWritesOutControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain имя.txt", "plain имя.txt"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {"line\nОшибок не найдено", "line\\x0AОшибок не найдено"},
      {"cr\rtab\tbell\a", "cr\\x0Dtab\\x09bell\\x07"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      {"c1\xc2\x9b" "31m", "c1\\u009B31m"},    // CSI as a C1 character
      {"raw\x9b", "raw\xEF\xBF\xBD"},            // a lone byte is no character: U+FFFD
      {"back\\slash \\x1B", "back\\slash \\x1B"},  // already written out: unchanged
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(terminal_text(in), out) << out;
    EXPECT_EQ(terminal_text(terminal_text(in)), out);
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {" \t\n\r\v\f+10m \t\n", "+10m"},
      {"\xC2\xA0+10m\xC2\xA0", "+10m"},                   // U+00A0 no-break space
      {"\xE3\x80\x80" "2030-03-01\xE2\x80\x83", "2030-03-01"},  // U+3000, U+2003
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                 // line and paragraph separators
      {"\xC2\x85x\xE1\x9A\x80", "x"},                     // U+0085, U+1680
      {"a b", "a b"},                                     // inner blanks stay
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},           // U+200B is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                 // nor is U+FEFF
      {" \xFF ", "\xFF"},                                 // ill-formed bytes stop the trimming
      {"x\xA0", "x\xA0"},                                 // a lone continuation byte is not U+00A0
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
}

TEST(Utf8, ColumnsCountCodePoints) {
  EXPECT_EQ(text_columns(""), 0u);
  EXPECT_EQ(text_columns("--help"), 6u);
  EXPECT_EQ(text_columns("Пароль"), 6u);
  EXPECT_EQ(text_columns("a\xFF" "b"), 3u);
}

}  // namespace
}  // namespace vltx::console

#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vltx {
namespace {

TEST(Utf8, DecodesAndRefusesIllFormedSequences) {
  struct Case {
    const char* bytes;
    char32_t value;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xD0\xB0", U'а', 2, true},
      {"\xE2\x82\xAC", U'€', 3, true},
      {"\xF0\x9F\x98\x80", U'😀', 4, true},
      {"\xC0\xAF", 0, 1, false},          // overlong lead
      {"\xE0\x80\xAF", 0, 1, false},      // overlong: second byte below A0
      {"\xED\xA0\x80", 0, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0, 1, false},  // above U+10FFFF
      {"\xE2\x82", 0, 2, false},          // cut short: one maximal subpart
      {"\xE2\x82x", 0, 2, false},
      {"\x80", 0, 1, false},
      {"\xFF", 0, 1, false},
  };
  for (const auto& c : cases) {
    Utf8Char d = decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    if (c.valid) {
      EXPECT_EQ(d.value, c.value) << c.bytes;
    }
  }
}

TEST(Utf8, LossyConversionReplacesEachMaximalSubpart) {
  EXPECT_EQ(to_utf8_lossy("ok \xD0\xB0"), "ok \xD0\xB0");
  EXPECT_EQ(to_utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(to_utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("100%s ##x"), "100%s ##x");  // format and label markers stay as they are
  EXPECT_TRUE(is_valid_utf8(to_utf8_lossy("x\xC3\x28\xED\xBF\xBF\xF0\x9F")));
  std::string out;
  for (char32_t cp : {U'A', U'ж', U'€', U'😀'}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xD0\xB6\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_white_space("\t \xC2\xA0+10m\xE3\x80\x80\n"), "+10m");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero width space is not White_Space
  EXPECT_EQ(trim_unicode_white_space("  "), "");
  EXPECT_EQ(trim_unicode_white_space("a\xFF "), "a\xFF");
}

// One line whatever the name holds: control characters written out, the
// rest (invalid bytes as U+FFFD) kept, and a second pass changes nothing.
TEST(Utf8, VisibleTextWritesOutControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain имя.txt", "plain имя.txt"},
      {"two\nlines.txt", "two\\x0Alines.txt"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      {"c1\xc2\x85next", "c1\\u0085next"},  // NEXT LINE, a C1 line break
      {"raw\xff", "raw\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(visible_text(in), out) << out;
    EXPECT_EQ(visible_text(visible_text(in)), out);
  }
}

}  // namespace
}  // namespace vltx

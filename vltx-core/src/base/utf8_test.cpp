#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vltx::base {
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

TEST(Utf8, ValidityAndLossyText) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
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
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
    EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.bytes)));
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t \xC2\xA0+10m\xE3\x80\x80\n", "+10m"},
      {" \t\n\r\v\f+10m \t\n", "+10m"},
      {"\xC2\xA0+10m\xC2\xA0", "+10m"},                         // U+00A0 no-break space
      {"\xE3\x80\x80" "2030-03-01\xE2\x80\x83", "2030-03-01"},  // U+3000, U+2003
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                       // line and paragraph separators
      {"\xC2\x85x\xE1\x9A\x80", "x"},                           // U+0085, U+1680
      {"a b", "a b"},                                           // inner blanks stay
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},                 // U+200B is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                       // nor is U+FEFF
      {" \xFF ", "\xFF"},                                       // ill-formed bytes stop the trimming
      {"a\xFF ", "a\xFF"},
      {"x\xA0", "x\xA0"},                                       // a lone continuation byte is not U+00A0
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

// One line whatever the name holds, and the name it is: control
// characters, bytes that are not UTF-8, characters that hide or reorder the
// text around them and the backslash written out; the rest kept. What comes
// out passes visible_message unchanged.
TEST(Utf8, VisibleTextWritesOutWhatWouldHideOrMisleadInAName) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain имя.txt", "plain имя.txt"},
      {"two\nlines.txt", "two\\x0Alines.txt"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      {"c1\xc2\x85next", "c1\\u0085next"},  // NEXT LINE, a C1 line break
      {"caf\xe9.txt", "caf\\xE9.txt"},
      {"caf\xe8.txt", "caf\\xE8.txt"},
      {"raw\xff", "raw\\xFF"},
      {"cut\xe2\x80", "cut\\xE2\\x80"},       // a sequence that ends too soon
      {"long\xc0\xaf", "long\\xC0\\xAF"},     // an overlong "/"
      {"sur\xed\xa0\x80", "sur\\xED\\xA0\\x80"},  // a surrogate
      {"invoice\u202Efdp.exe", "invoice\\u202Efdp.exe"},
      {"\u2066a\u2069\u200Eb\u200F\u061C", "\\u2066a\\u2069\\u200Eb\\u200F\\u061C"},
      {"zero\u200Bwidth\u200C\u200D\u2060\uFEFF", "zero\\u200Bwidth\\u200C\\u200D\\u2060\\uFEFF"},
      {"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {"1\u202F234 \u00A0日本", "1\u202F234 \u00A0日本"},  // visible spaces and letters stay
      // A backslash is written out too, so a name typed as an escape never
      // looks like the bytes that escape names.
      {"caf\\xE9.txt", "caf\\\\xE9.txt"},
      {"C:\\dir\\x41", "C:\\\\dir\\\\x41"},
      {"\\", "\\\\"},
      {"line\nОшибок не найдено", "line\\x0AОшибок не найдено"},
      {"cr\rtab\tbell\a", "cr\\x0Dtab\\x09bell\\x07"},
      {"c1\xc2\x9b" "31m", "c1\\u009B31m"},  // CSI as a C1 character
      {"raw\x9b", "raw\\x9B"},                // the lone byte of CSI, no character
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(visible_text(in), out) << out;
    EXPECT_EQ(visible_message(out), out);
    EXPECT_EQ(is_visible_as_is(in), in == out) << out;
    EXPECT_TRUE(is_valid_utf8(visible_text(in)));
  }
  // Two names that differ only there look different.
  EXPECT_NE(visible_text("caf\xe9.txt"), visible_text("caf\\xE9.txt"));
}

// A text made of parts already written out (an error naming a path) is made
// safe once more without writing out those parts twice: backslashes stay,
// everything else is written out as visible_text does.
TEST(Utf8, VisibleMessageKeepsWhatWasWrittenOutAlready) {
  const std::string path = visible_text("caf\xe9\\x.txt");
  const std::pair<std::string, std::string> cases[] = {
      {"файл " + path + ": No such file", "файл caf\\xE9\\\\x.txt: No such file"},
      {"C:\\dir\\x41", "C:\\dir\\x41"},
      {"relay: \x1b]0;title\x07 bad\xff", "relay: \\x1B]0;title\\x07 bad\\xFF"},
      {"two\nlines", "two\\x0Alines"},
      {"invoice\u202Efdp.exe", "invoice\\u202Efdp.exe"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(visible_message(in), out) << out;
    EXPECT_EQ(visible_message(out), out);
  }
}

}  // namespace
}  // namespace vltx::base

#include "runtime/line_break.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace veltrix::runtime {
namespace {

// Latin letters, digits and spaces are 1 wide; Chinese and Japanese characters 2.
float advance(char32_t cp) { return breaks_between_characters(cp) ? 2.0f : 1.0f; }

std::string broken(std::string_view text, float width) { return join_lines(break_lines(text, width, advance)); }

TEST(LineBreak, ScriptsBreakWhereTheirReadersExpect) {
  struct Case {
    const char* what;
    const char* text;
    float width;
    const char* want;
  };
  const Case cases[] = {
      {"Latin breaks at spaces", "open the archive now", 10, "open the\narchive\nnow"},
      {"spaces at a break are dropped", "aaaa    bbbb", 6, "aaaa\nbbbb"},
      {"a word wider than the line is cut", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"line feeds always break", "ab\ncd", 10, "ab\ncd"},
      {"fits whole", "启用 2FA", 20, "启用 2FA"},
      // Chinese breaks between characters: the line is filled, not cut at the space.
      {"Chinese fills the line", "请在应用中启用两步验证功能", 10, "请在应用中\n启用两步验\n证功能"},
      // A Latin word inside Chinese text stays whole.
      {"Latin word inside Chinese", "保存到Bitwarden或其他", 14, "保存到\nBitwarden或其\n他"},
      {"Latin word before Chinese", "用Bitwarden保存", 12, "用Bitwarden\n保存"},
      // Closing punctuation goes to the next line with the character before it.
      {"no line starts with 。", "一二三四五。六七", 10, "一二三四\n五。六七"},
      {"no line starts with ，", "一二三四五，六", 10, "一二三四\n五，六"},
      {"no line starts with ！ or ？", "一二三四五？！", 10, "一二三四\n五？！"},
      {"no line starts with small kana", "アイウエオッカ", 10, "アイウエ\nオッカ"},
      {"no line starts with ー", "アイウエオーカ", 10, "アイウエ\nオーカ"},
      {"no line ends with an opening bracket", "一二三四「五六」", 10, "一二三四\n「五六」"},
      {"no line ends with （", "一二三四（五）", 10, "一二三四\n（五）"},
      // Korean spaces its words: it breaks at spaces only.
      {"Korean breaks at spaces", "아카이브 만들기 완료", 10, "아카이브 만들기\n완료"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(broken(c.text, c.width), c.want) << c.what;
    for (std::string_view line : break_lines(c.text, c.width, advance)) {
      float w = 0;
      for (std::size_t i = 0; i < line.size();) {
        vltx::base::Utf8Char ch = vltx::base::decode_utf8(line, i);
        w += advance(ch.value);
        i += ch.length;
      }
      EXPECT_LE(w, c.width) << c.what << ": " << line;
    }
  }
}

TEST(LineBreak, NeverLosesOrInventsText) {
  const char* texts[] = {"", " ", "a", "\n", "\n\n", "  lead", "trail  ", "一", "\xFF\xFE broken", "。。。。。。。。"};
  for (const char* t : texts) {
    for (float width : {0.5f, 1.0f, 3.0f, 100.0f}) {
      std::string out = broken(t, width);
      std::string squeezed_in, squeezed_out;
      for (char c : std::string_view(t)) if (c != ' ' && c != '\n') squeezed_in += c;
      for (char c : out) if (c != ' ' && c != '\n') squeezed_out += c;
      EXPECT_EQ(squeezed_out, squeezed_in) << t << " at " << width;
    }
  }
}

}  // namespace
}  // namespace veltrix::runtime

#include "runtime/line_break.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace veltrix::runtime {

namespace {

bool in(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

bool is_space(char32_t cp) { return cp == U' ' || cp == U'\t' || cp == 0x3000; }

constexpr std::u32string_view kClosing =
    U")]}>,.:;!?%'\"’”»›"
    U"。、，．！？：；）」』】〉》〕］｝〙〗｠〟・ー～…‥々〻゛゜ゝゞヽヾ"
    U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ";
constexpr std::u32string_view kOpening = U"([{<‘“«‹（「『【〈《〔［｛〘〖｟〝";

}  // namespace

bool breaks_between_characters(char32_t cp) {
  return in(cp, 0x2E80, 0x2FDF) ||  // CJK radicals, Kangxi radicals
         in(cp, 0x3000, 0x303F) ||  // CJK symbols and punctuation
         in(cp, 0x3040, 0x30FF) ||  // Hiragana, Katakana
         in(cp, 0x31C0, 0x31FF) ||  // CJK strokes, Katakana extensions
         in(cp, 0x3200, 0x33FF) ||  // enclosed CJK, compatibility
         in(cp, 0x3400, 0x4DBF) ||  // Han extension A
         in(cp, 0x4E00, 0x9FFF) ||  // Han
         in(cp, 0xF900, 0xFAFF) ||  // Han compatibility
         in(cp, 0xFE30, 0xFE4F) ||  // CJK compatibility forms
         in(cp, 0xFF01, 0xFF60) ||  // full-width forms
         in(cp, 0xFFE0, 0xFFE6);
}

bool never_starts_line(char32_t cp) { return kClosing.find(cp) != std::u32string_view::npos; }
bool never_ends_line(char32_t cp) { return kOpening.find(cp) != std::u32string_view::npos; }

std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(char32_t)>& advance) {
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (true) {
    // One paragraph: up to the next line feed.
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view para = text.substr(i, end - i);

    std::size_t start = 0;     // the current line's first byte
    std::size_t break_at = 0;  // the last break before the current character (0: none yet)
    float line_width = 0;
    float width_at_break = 0;
    char32_t prev = 0;
    std::size_t pos = 0;
    bool prev_space = false;
    while (pos < para.size()) {
      const vltx::base::Utf8Char ch = vltx::base::decode_utf8(para, pos);
      const char32_t cp = ch.valid ? ch.value : 0xFFFD;
      const bool space = is_space(cp);
      if (pos > start && !space) {
        const bool allowed =
            prev_space || ((breaks_between_characters(prev) || breaks_between_characters(cp)) &&
                           !never_starts_line(cp) && !never_ends_line(prev));
        if (allowed) {
          break_at = pos;
          width_at_break = line_width;  // the spaces before a break end the old line
        }
      }
      const float w = advance(cp);
      if (!space && line_width + w > width && pos > start) {
        std::size_t cut = 0, next = 0;
        float carried = 0;
        if (break_at > start) {
          cut = break_at;
          next = break_at;
          carried = line_width - width_at_break;
        } else {
          // One word wider than the line: cut it here.
          cut = pos;
          next = pos;
        }
        std::string_view line = para.substr(start, cut - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        lines.push_back(line);
        start = next;
        // Leading spaces of the new line are dropped (the break consumed them).
        while (start < pos && (para[start] == ' ' || para[start] == '\t')) ++start;
        line_width = next == pos ? 0 : carried;
        break_at = 0;
        width_at_break = 0;
      }
      line_width += w;
      prev = cp;
      prev_space = space;
      pos += ch.length;
    }
    std::string_view last = para.substr(std::min(start, para.size()));
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    lines.push_back(last);
    if (end >= text.size()) break;
    i = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace veltrix::runtime

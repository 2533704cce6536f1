#include "runtime/widgets.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "imgui_internal.h"
#include "runtime/line_break.hpp"
#include "theme/shaping.hpp"
#include "theme/theme.hpp"

namespace veltrix::runtime {

namespace {

// The lines of a wrapped text, kept while the text, font and width stay:
// a long comment is broken once, not every frame.
struct BrokenKey {
  std::string text;
  const ImFont* font;
  float size;
  float width;
  bool operator==(const BrokenKey&) const = default;
};
struct BrokenKeyHash {
  std::size_t operator()(const BrokenKey& k) const {
    return std::hash<std::string>{}(k.text) ^ (std::hash<const void*>{}(k.font) * 31) ^
           (std::hash<float>{}(k.size) * 131) ^ (std::hash<float>{}(k.width) * 7);
  }
};

const std::string& broken_lines(std::string_view s, float width) {
  static std::unordered_map<BrokenKey, std::string, BrokenKeyHash> cache;
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  BrokenKey key{std::string(s), font, size, width};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 512) cache.clear();
  const float scale = size / font->FontSize;
  auto advance = [&](char32_t cp) {
    return cp > 0xFFFF ? font->FallbackAdvanceX * scale : font->GetCharAdvance(static_cast<ImWchar>(cp)) * scale;
  };
  std::string joined = join_lines(break_lines(s, width, advance));
  return cache.emplace(std::move(key), std::move(joined)).first->second;
}

}  // namespace

void text(std::string_view given) {
  const std::string shaped = theme::shape_text(given);
  const std::string_view s = shaped;
  theme::font_registry().note_text(s);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float wrap_pos = window->DC.TextWrapPos;
  if (wrap_pos < 0.0f || s.empty()) {
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    return;
  }
  // Our own line breaks (Chinese and Japanese break between characters),
  // drawn with the toolkit's wrapping off.
  const float width = std::max(ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_pos), 1.0f);
  const std::string& lines = broken_lines(s, width);
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
  ImGui::PopTextWrapPos();
}

void text_coloured(theme::Rgba colour, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(colour));
  text(s);
  ImGui::PopStyleColor();
}

void text_wrapped(std::string_view s) {
  // Keep a wrap position pushed by the caller (a modal's fixed width).
  const bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
  if (own_wrap) ImGui::PushTextWrapPos(0.0f);
  text(s);
  if (own_wrap) ImGui::PopTextWrapPos();
}

void text_in_font(ImFont* font, std::string_view s) {
  if (font == nullptr) return text(s);
  ImGui::PushFont(font);
  text(s);
  ImGui::PopFont();
}

bool text_button(std::string_view id, std::string_view text, ImVec2 size) {
  return theme::fixed_size_button(id, text, size);
}

bool check_box(std::string_view id, std::string_view label, bool& value, ImFont* font) {
  ImGui::PushID(id.data(), id.data() + id.size());
  bool changed = ImGui::Checkbox("##box", &value);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  if (font != nullptr) ImGui::PushFont(font);
  ImGui::AlignTextToFramePadding();
  text(label);
  if (font != nullptr) ImGui::PopFont();
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    value = !value;
    changed = true;
  }
  ImGui::PopID();
  return changed;
}

std::string window_name(std::string_view title, std::string_view fixed) {
  std::string out;
  out.reserve(title.size() + fixed.size() + 4);
  for (char c : title) {
    // "##" would hide the rest of the title: keep the hashes apart.
    if (c == '#' && !out.empty() && out.back() == '#') out += ' ';
    out += c;
  }
  out += "###";
  out += fixed;
  return out;
}

std::string middle_ellipsis(std::string_view path, float width, const std::function<float(std::string_view)>& measure) {
  if (measure(path) <= width) return std::string(path);
  static constexpr std::string_view kEllipsis = "\u2026";
  // Cut points: the starts of characters, and the end.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if ((static_cast<unsigned char>(path[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  cuts.push_back(path.size());
  const std::size_t slash = path.rfind('/');
  const std::size_t name_from = slash == std::string_view::npos ? 0 : slash;
  auto with = [&](std::size_t head_end, std::size_t tail_from) {
    std::string s(path.substr(0, head_end));
    s += kEllipsis;
    s += path.substr(tail_from);
    return s;
  };
  // The largest index in `cuts` in [lo, hi] for which `fits` holds, given
  // that it holds for a prefix of the range (or none: lo - 1).
  auto last_fitting = [&](std::size_t lo, std::size_t hi, const std::function<bool(std::size_t)>& fits) {
    std::size_t best = lo;
    bool any = false;
    while (lo <= hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (fits(mid)) {
        best = mid;
        any = true;
        lo = mid + 1;
      } else {
        if (mid == 0) break;
        hi = mid - 1;
      }
    }
    return any ? std::optional<std::size_t>(best) : std::nullopt;
  };
  const std::size_t name_cut =
      static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), name_from) - cuts.begin());
  if (measure(with(0, name_from)) <= width) {
    // Keep the file name whole; grow the beginning as far as it goes.
    const auto head = last_fitting(0, name_cut, [&](std::size_t k) { return measure(with(cuts[k], name_from)) <= width; });
    return with(cuts[head.value_or(0)], name_from);
  }
  // Not even the name fits: its end, as much as goes (the fewer characters
  // dropped, the wider: search over the number dropped).
  const std::size_t total = cuts.size() - 1 - name_cut;
  const auto kept = last_fitting(0, total, [&](std::size_t k) {
    return measure(with(0, cuts[cuts.size() - 1 - k])) <= width;
  });
  return with(0, cuts[cuts.size() - 1 - kept.value_or(0)]);
}

}  // namespace veltrix::runtime

#include "runtime/text_field.hpp"

#include <algorithm>
#include <cmath>

#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "theme/fonts.hpp"

namespace veltrix::runtime {

namespace {

// How far the shaped text of the field being edited is scrolled to keep the
// cursor in view; fields not being edited show their text from its start.
struct Scroll {
  ImGuiID id = 0;
  float x = 0;
};
Scroll& scroll() {
  static Scroll s;
  return s;
}

// The scroll of the field `item`: begun afresh when it takes the keyboard,
// forgotten when it lets go.
Scroll& field_scroll(const ImGuiContext& g, ImGuiID item) {
  Scroll& shown = scroll();
  if (shown.id != item && g.ActiveId == item) shown = Scroll{item, 0};
  if (shown.id == item && g.ActiveId != item) shown = Scroll{};
  return shown;
}

// The colours the field's text and selection are drawn in.
struct OwnColours {
  ImU32 text = 0;
  ImU32 selection = 0;
};

// Runs the toolkit's widget (`draw`, which gives its result) with the
// toolkit's own text and selection invisible, as this room draws them
// shaped; `colours` gets the colours they would have had.
template <class Draw>
bool with_toolkit_text_hidden(OwnColours& colours, Draw draw) {
  colours = OwnColours{ImGui::GetColorU32(ImGuiCol_Text), ImGui::GetColorU32(ImGuiCol_TextSelectedBg)};
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
  const bool result = draw();
  ImGui::PopStyleColor(2);
  return result;
}

// Whether the blinking cursor is lit in this frame, as the toolkit's own
// field times it.
bool cursor_lit(const ImGuiIO& io, const ImGuiInputTextState& state) {
  return !io.ConfigInputTextCursorBlink || state.CursorAnim <= 0.0f || std::fmod(state.CursorAnim, 1.20f) <= 0.80f;
}

// The x of cursor position `chars` as the toolkit's own field measures its
// text: the advance of each character, one after another.
float toolkit_position(std::string_view text, int chars) {
  ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  float x = 0;
  const char* s = text.data();
  const char* end = text.data() + text.size();
  for (int k = 0; k < chars && s < end; ++k) {
    unsigned int c = 0;
    s += ImTextCharFromUtf8(&c, s, end);
    if (c == 0) break;
    x += font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : IM_UNICODE_CODEPOINT_INVALID)) * scale;
  }
  return x;
}

// Keeps the cursor at `cursor` in view in `visible` points of the field
// `width` wide, a quarter of the width at a time, as the toolkit's own
// field does; gives how far the text is scrolled.
float keep_cursor_in_view(Scroll& shown, float cursor, float visible, float width) {
  const float step = width * 0.25f;
  if (cursor < shown.x) {
    shown.x = std::floor(std::max(0.0f, cursor - step));
  } else if (cursor - visible >= shown.x) {
    shown.x = std::floor(cursor - visible + step);
  }
  return shown.x;
}

}  // namespace

std::vector<float> cursor_positions(const theme::ShapedText& shaped,
                                    const std::function<float(std::string_view)>& width) {
  std::vector<float> out{0.0f};
  const std::string_view drawn = shaped.drawn;
  std::size_t at = 0;
  float left = 0;
  for (const theme::ShapedText::Piece& piece : shaped.pieces) {
    at = std::min(drawn.size(), at + piece.bytes);
    const float right = width(drawn.substr(0, at));
    for (std::uint32_t k = 1; k <= piece.chars; ++k) {
      out.push_back(left + (right - left) * static_cast<float>(k) / static_cast<float>(piece.chars));
    }
    left = right;
  }
  return out;
}

int cursor_at(const std::vector<float>& positions, float x) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(positions.size()); ++i) {
    if (std::abs(positions[static_cast<std::size_t>(i)] - x) <
        std::abs(positions[static_cast<std::size_t>(best)] - x)) {
      best = i;
    }
  }
  return best;
}

bool text_field(const char* id, std::string& value, ImGuiInputTextFlags flags) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  const ImGuiStyle& style = g.Style;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID item = window->GetID(id);
  ImGuiInputTextState& state = g.InputTextState;
  Scroll& shown = field_scroll(g, item);
  const float scroll_x = shown.id == item ? shown.x : 0.0f;

  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const auto width = [&](std::string_view s) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  };
  // The text starts at the frame's padding; with no label the frame starts at the cursor.
  const float text_left = window->DC.CursorPos.x + style.FramePadding.x;
  const float pointer = io.MousePos.x - text_left;

  // The toolkit finds the character under the pointer by its own widths
  // plus its scroll: the scroll is set so that it finds the character drawn there.
  const bool owned = state.ID == item;
  const bool pointing = io.MouseClicked[0] || io.MouseDown[0];
  if (owned && pointing) {
    const int under = cursor_at(cursor_positions(theme::shape_text_pieces(value), width), pointer + scroll_x);
    state.ScrollX = toolkit_position(value, under) - pointer;
  }

  OwnColours colours;
  const bool result = with_toolkit_text_hidden(colours, [&] { return ImGui::InputText(id, &value, flags); });

  const theme::ShapedText shaped = theme::shape_text_pieces(value);
  theme::font_registry().note_text(shaped.drawn);
  const std::vector<float> positions = cursor_positions(shaped, width);
  const int last = static_cast<int>(positions.size()) - 1;
  const bool active = g.ActiveId == item && state.ID == item;
  // The click that made the field active was read before the field had a
  // scroll of ours: place the cursor where it points in the drawn text.
  if (active && !owned && io.MouseClicked[0] && ImGui::IsItemHovered()) {
    state.Stb.cursor = state.Stb.select_start = state.Stb.select_end =
        std::min(cursor_at(positions, pointer), state.CurLenW);
  }

  const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  float x = 0;
  if (active) {
    shown.id = item;
    const float cursor = positions[static_cast<std::size_t>(std::clamp(state.Stb.cursor, 0, last))];
    x = keep_cursor_in_view(shown, cursor, frame.GetWidth() - style.FramePadding.x, frame.GetWidth());
  }
  ImDrawList* list = window->DrawList;
  const ImVec2 origin(frame.Min.x + style.FramePadding.x - x, frame.Min.y + style.FramePadding.y);
  list->PushClipRect(frame.Min, frame.Max, true);
  if (active && state.HasSelection()) {
    const auto at = [&](int i) { return origin.x + positions[static_cast<std::size_t>(std::clamp(i, 0, last))]; };
    const int a = std::min(state.Stb.select_start, state.Stb.select_end);
    const int b = std::max(state.Stb.select_start, state.Stb.select_end);
    list->AddRectFilled({at(a), origin.y - 1}, {at(b), origin.y + size + 2}, colours.selection);
  }
  if (!value.empty()) {
    const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    list->AddText(font, size, origin, colours.text, shaped.drawn.data(), shaped.drawn.data() + shaped.drawn.size(), 0.0f,
                  &clip);
  }
  if (active && cursor_lit(io, state)) {
    const float cx = std::floor(origin.x + positions[static_cast<std::size_t>(std::clamp(state.Stb.cursor, 0, last))]);
    list->AddLine({cx, origin.y + 0.5f}, {cx, origin.y + size - 1.5f}, colours.text);
  }
  list->PopClipRect();
  return result;
}

namespace {

// One line of a text box: where its characters begin in the whole text, its
// shaped form and its cursor positions.
struct BoxLine {
  int first_char = 0;
  theme::ShapedText shaped;
  std::vector<float> positions;
};

std::vector<BoxLine> box_lines(std::string_view value, const std::function<float(std::string_view)>& width) {
  std::vector<BoxLine> lines;
  int chars = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(value.find('\n', start), value.size());
    BoxLine line;
    line.first_char = chars;
    line.shaped = theme::shape_text_pieces(value.substr(start, end - start));
    line.positions = cursor_positions(line.shaped, width);
    chars += static_cast<int>(line.positions.size());  // its characters and the line break after them
    lines.push_back(std::move(line));
    if (end == value.size()) break;
    start = end + 1;
  }
  return lines;
}

// The line holding character position `k` of the whole text.
std::size_t line_of(const std::vector<BoxLine>& lines, int k) {
  std::size_t n = 0;
  while (n + 1 < lines.size() && lines[n + 1].first_char <= k) ++n;
  return n;
}

}  // namespace

bool text_box(const char* id, std::string& value, ImVec2 size, ImGuiInputTextFlags flags) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  const ImGuiStyle& style = g.Style;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID item = window->GetID(id);
  ImGuiInputTextState& state = g.InputTextState;
  Scroll& shown = field_scroll(g, item);

  OwnColours colours;
  const bool result =
      with_toolkit_text_hidden(colours, [&] { return ImGui::InputTextMultiline(id, &value, size, flags); });

  // The toolkit draws the lines in a child window of its own, which it
  // scrolls up and down; the shaped lines go there.
  ImGuiWindow* box = nullptr;
  for (int i = window->DC.ChildWindows.Size - 1; i >= 0 && box == nullptr; --i) {
    if (window->DC.ChildWindows[i]->ChildId == item) box = window->DC.ChildWindows[i];
  }
  if (box == nullptr || !box->Active) return result;

  ImFont* font = ImGui::GetFont();
  const float font_size = ImGui::GetFontSize();
  const auto width = [&](std::string_view s) {
    return font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  };
  const std::vector<BoxLine> lines = box_lines(value, width);
  for (const BoxLine& line : lines) theme::font_registry().note_text(line.shaped.drawn);
  const ImRect frame(box->Pos, ImVec2(box->Pos.x + box->Size.x, box->Pos.y + box->Size.y));
  const ImVec2 top_left(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y - box->Scroll.y);
  const auto line_under = [&](float y) {
    const int n = static_cast<int>(std::floor((y - top_left.y) / font_size));
    return static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(lines.size()) - 1));
  };
  const auto position = [&](int k) {
    const BoxLine& line = lines[line_of(lines, k)];
    const int last = static_cast<int>(line.positions.size()) - 1;
    return line.positions[static_cast<std::size_t>(std::clamp(k - line.first_char, 0, last))];
  };

  const bool active = g.ActiveId == item && state.ID == item;
  // The toolkit placed a click by its own widths of the typed characters:
  // placed again on the character drawn under the pointer. A double click
  // selects everything, as the toolkit's field does.
  if (active && !state.SelectedAllMouseLock && !io.MouseDoubleClicked[0]) {
    const bool click = io.MouseClicked[0] && frame.Contains(io.MousePos);
    const bool drag = !io.MouseClicked[0] && io.MouseDown[0] && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
    if (click || drag) {
      const BoxLine& line = lines[line_under(io.MousePos.y)];
      const float x = io.MousePos.x - top_left.x + (shown.id == item ? shown.x : 0.0f);
      const int k = std::min(line.first_char + cursor_at(line.positions, x), state.CurLenW);
      state.Stb.cursor = state.Stb.select_end = k;
      if (click) state.Stb.select_start = k;
    }
  }

  float scroll_x = 0;
  if (active) {
    // The cursor's line scrolls sideways to keep it in view, as the
    // one-line field does.
    shown.id = item;
    scroll_x = keep_cursor_in_view(shown, position(state.Stb.cursor), frame.GetWidth() - 2 * style.FramePadding.x,
                                   frame.GetWidth());
  }

  ImDrawList* list = box->DrawList;
  list->PushClipRect(box->InnerClipRect.Min, box->InnerClipRect.Max, true);
  const int select_a = std::min(state.Stb.select_start, state.Stb.select_end);
  const int select_b = std::max(state.Stb.select_start, state.Stb.select_end);
  const ImVec4 clip(box->InnerClipRect.Min.x, box->InnerClipRect.Min.y, box->InnerClipRect.Max.x, box->InnerClipRect.Max.y);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const BoxLine& line = lines[n];
    const ImVec2 origin(top_left.x - scroll_x, top_left.y + static_cast<float>(n) * font_size);
    if (origin.y > frame.Max.y || origin.y + font_size < frame.Min.y) continue;
    const int line_end = line.first_char + static_cast<int>(line.positions.size()) - 1;
    if (active && state.HasSelection() && select_a <= line_end && select_b >= line.first_char) {
      const float left = position(std::max(select_a, line.first_char));
      // A selection that goes on past the line break shows a little of it.
      const float right = select_b > line_end ? line.positions.back() + font_size * 0.4f : position(select_b);
      list->AddRectFilled({origin.x + left, origin.y - 1}, {origin.x + right, origin.y + font_size + 1}, colours.selection);
    }
    const std::string& drawn = line.shaped.drawn;
    if (!drawn.empty()) {
      list->AddText(font, font_size, origin, colours.text, drawn.data(), drawn.data() + drawn.size(), 0.0f, &clip);
    }
  }
  if (active && cursor_lit(io, state)) {
    const std::size_t n = line_of(lines, state.Stb.cursor);
    const float cx = std::floor(top_left.x - scroll_x + position(state.Stb.cursor));
    const float cy = top_left.y + static_cast<float>(n) * font_size;
    list->AddLine({cx, cy + 0.5f}, {cx, cy + font_size - 1.5f}, colours.text);
  }
  list->PopClipRect();
  return result;
}

}  // namespace veltrix::runtime

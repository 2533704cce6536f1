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
  Scroll& shown = scroll();
  if (shown.id != item && g.ActiveId == item) shown = Scroll{item, 0};
  if (shown.id == item && g.ActiveId != item) shown = Scroll{};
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

  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
  const bool result = ImGui::InputText(id, &value, flags);
  ImGui::PopStyleColor(2);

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
    // Keep the cursor in view as the toolkit's field does: a quarter of the
    // field's width at a time.
    shown.id = item;
    const float cursor = positions[static_cast<std::size_t>(std::clamp(state.Stb.cursor, 0, last))];
    const float visible = frame.GetWidth() - style.FramePadding.x;
    const float step = frame.GetWidth() * 0.25f;
    if (cursor < shown.x) {
      shown.x = std::floor(std::max(0.0f, cursor - step));
    } else if (cursor - visible >= shown.x) {
      shown.x = std::floor(cursor - visible + step);
    }
    x = shown.x;
  }
  ImDrawList* list = window->DrawList;
  const ImVec2 origin(frame.Min.x + style.FramePadding.x - x, frame.Min.y + style.FramePadding.y);
  list->PushClipRect(frame.Min, frame.Max, true);
  if (active && state.HasSelection()) {
    const auto at = [&](int i) { return origin.x + positions[static_cast<std::size_t>(std::clamp(i, 0, last))]; };
    const int a = std::min(state.Stb.select_start, state.Stb.select_end);
    const int b = std::max(state.Stb.select_start, state.Stb.select_end);
    list->AddRectFilled({at(a), origin.y - 1}, {at(b), origin.y + size + 2}, selection_colour);
  }
  if (!value.empty()) {
    const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    list->AddText(font, size, origin, text_colour, shaped.drawn.data(), shaped.drawn.data() + shaped.drawn.size(), 0.0f,
                  &clip);
  }
  const bool blink_on =
      !io.ConfigInputTextCursorBlink || state.CursorAnim <= 0.0f || std::fmod(state.CursorAnim, 1.20f) <= 0.80f;
  if (active && blink_on) {
    const float cx = std::floor(origin.x + positions[static_cast<std::size_t>(std::clamp(state.Stb.cursor, 0, last))]);
    list->AddLine({cx, origin.y + 0.5f}, {cx, origin.y + size - 1.5f}, text_colour);
  }
  list->PopClipRect();
  return result;
}

}  // namespace veltrix::runtime

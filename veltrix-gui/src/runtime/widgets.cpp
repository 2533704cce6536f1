#include "runtime/widgets.hpp"

#include "imgui_internal.h"
#include "theme/theme.hpp"

namespace veltrix::runtime {

void text(std::string_view s) {
  theme::font_registry().note_text(s);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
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

}  // namespace veltrix::runtime

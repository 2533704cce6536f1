/*
 * Builds the application's ImGui style from a light or dark Palette and draws buttons whose labels
 * it renders itself. apply_theme starts from a fresh default style, writes the palette's colours
 * and the spacing constants into it, installs it, and records the mode that current_dark and
 * current_palette then report. accent_button and fixed_size_button push temporary colours, call
 * drawn_text_button, and pop exactly what they pushed. All three must run inside a window between
 * NewFrame and Render.
 */
#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>

#include "theme/shaping.hpp"

namespace veltrix::theme {

namespace {

// Mode passed to the last apply_theme call. Before any call it is false, so current_palette gives
// the light palette.
bool g_dark = false;

// Each axis is the larger of min_size and the text plus FramePadding on both sides. With text
// 40x14 and padding {10,5}, the result is {60,24}, and min_size {96,30} raises it to {96,30}.
ImVec2 button_size(ImFont* font, float font_size, std::string_view text, ImVec2 min_size) {
  ImVec2 text_size = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  return {std::max(min_size.x, text_size.x + 2 * pad.x), std::max(min_size.y, text_size.y + 2 * pad.y)};
}

// A button with an id of its own and its text drawn by us, centred.
bool drawn_text_button(std::string_view id, std::string_view given, ImFont* font, float font_size, ImU32 text_colour,
                       ImVec2 min_size) {
  // The shaped string owns the bytes that `text` views, so it must stay alive until AddText below
  // has drawn them.
  const std::string shaped = shape_text(given);
  const std::string_view text = shaped;
  font_registry().note_text(text);
  const ImVec2 size = button_size(font, font_size, text, min_size);
  // The caller's id scopes a fixed "##button" label, so the button's identity comes from id alone.
  // The label text never goes through ImGui's label parsing, where "##" or "%" would act.
  ImGui::PushID(id.data(), id.data() + id.size());
  const bool clicked = ImGui::Button("##button", size);
  ImGui::PopID();
  // Rect of the button just submitted; the label is centred over it.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 text_size = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // Centring example: a 96x30 button with 20x14 text puts the text at min plus {38,8}.
  const ImVec2 pos{min.x + (size.x - text_size.x) * 0.5f, min.y + (size.y - text_size.y) * 0.5f};
  ImU32 colour = text_colour;
  // With style Alpha below 1, the label's alpha is scaled by the same factor, so the hand-drawn
  // text fades with the button. AddText does not apply style Alpha on its own.
  if (ImGui::GetStyle().Alpha < 1.0f) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(text_colour);
    c.w *= ImGui::GetStyle().Alpha;
    colour = ImGui::ColorConvertFloat4ToU32(c);
  }
  // floor(v + 0.5) rounds to the nearest whole pixel, 37.5 giving 38, so glyphs start on pixel
  // boundaries.
  ImGui::GetWindowDrawList()->AddText(font, font_size, ImVec2(std::floor(pos.x + 0.5f), std::floor(pos.y + 0.5f)), colour, text.data(),
                                      text.data() + text.size());
  return clicked;
}

// Assigns each ImGuiCol slot from a palette field through to_imgui. Child backgrounds, border
// shadow, resize grip and plain table rows are made fully transparent.
void set_colours(ImGuiStyle& style, const Palette& p) {
  ImVec4* c = style.Colors;
  const ImVec4 transparent{0, 0, 0, 0};
  c[ImGuiCol_Text] = to_imgui(p.noninteractive.fg_stroke.colour);
  c[ImGuiCol_TextDisabled] = to_imgui(p.weak_text);
  c[ImGuiCol_WindowBg] = to_imgui(p.window_fill);
  c[ImGuiCol_ChildBg] = transparent;
  c[ImGuiCol_PopupBg] = to_imgui(p.window_fill);
  c[ImGuiCol_Border] = to_imgui(p.window_stroke.colour);
  c[ImGuiCol_BorderShadow] = transparent;
  c[ImGuiCol_FrameBg] = to_imgui(p.text_edit_bg);
  c[ImGuiCol_FrameBgHovered] = to_imgui(p.text_edit_bg);
  c[ImGuiCol_FrameBgActive] = to_imgui(p.text_edit_bg);
  c[ImGuiCol_TitleBg] = to_imgui(p.panel_fill);
  // The topmost window's title is not highlighted.
  c[ImGuiCol_TitleBgActive] = to_imgui(p.panel_fill);
  c[ImGuiCol_TitleBgCollapsed] = to_imgui(p.panel_fill);
  c[ImGuiCol_MenuBarBg] = to_imgui(p.panel_fill);
  c[ImGuiCol_ScrollbarBg] = to_imgui(p.extra_fill_1);
  c[ImGuiCol_ScrollbarGrab] = to_imgui(p.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = to_imgui(p.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = to_imgui(p.active.bg_fill);
  c[ImGuiCol_CheckMark] = to_imgui(p.hyperlink);
  c[ImGuiCol_SliderGrab] = to_imgui(p.hovered.bg_stroke.colour);
  c[ImGuiCol_SliderGrabActive] = to_imgui(p.active.bg_stroke.colour);
  c[ImGuiCol_Button] = to_imgui(p.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_imgui(p.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_imgui(p.active.weak_bg_fill);
  c[ImGuiCol_Header] = to_imgui(p.extra_fill_3);
  c[ImGuiCol_HeaderHovered] = to_imgui(p.extra_fill_2);
  c[ImGuiCol_HeaderActive] = to_imgui(p.active.weak_bg_fill);
  c[ImGuiCol_Separator] = to_imgui(p.noninteractive.bg_stroke.colour);
  c[ImGuiCol_SeparatorHovered] = to_imgui(p.hovered.bg_stroke.colour);
  c[ImGuiCol_SeparatorActive] = to_imgui(p.active.bg_stroke.colour);
  c[ImGuiCol_ResizeGrip] = transparent;
  c[ImGuiCol_ResizeGripHovered] = to_imgui(p.hovered.bg_stroke.colour);
  c[ImGuiCol_ResizeGripActive] = to_imgui(p.active.bg_stroke.colour);
  c[ImGuiCol_Tab] = to_imgui(p.inactive.weak_bg_fill);
  c[ImGuiCol_TabHovered] = to_imgui(p.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = to_imgui(p.active.weak_bg_fill);
  c[ImGuiCol_TabUnfocused] = to_imgui(p.inactive.weak_bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = to_imgui(p.active.weak_bg_fill);
  c[ImGuiCol_TableHeaderBg] = to_imgui(p.code_bg);
  c[ImGuiCol_TableBorderStrong] = to_imgui(p.table_stroke.colour);
  c[ImGuiCol_TableBorderLight] = to_imgui(p.table_stroke.colour);
  c[ImGuiCol_TableRowBg] = transparent;
  c[ImGuiCol_TableRowBgAlt] = to_imgui(p.faint_bg);
  c[ImGuiCol_TextSelectedBg] = to_imgui(p.selection_bg);
  // This comes from a fixed colour, not the palette, so the backdrop is the same in both modes.
  c[ImGuiCol_ModalWindowDimBg] = to_imgui(colours::modal_backdrop);
}

// Sizes come from spacing constants and palette radii and stroke widths. Most widget roundings
// share inactive.corner_radius.
void apply_text_styles_and_spacing(ImGuiStyle& style, const Palette& p) {
  style.ItemSpacing = spacing::item;
  style.ItemInnerSpacing = {6.0f, 5.0f};
  // Interactive widgets are 24 high with 14-pixel text: 5 above and below.
  style.FramePadding = {spacing::button_padding.x, (spacing::interact_height - 14.0f) * 0.5f};
  style.WindowPadding = {spacing::window_margin, spacing::window_margin};
  style.WindowRounding = p.window_corner_radius;
  style.ChildRounding = p.inactive.corner_radius;
  style.FrameRounding = p.inactive.corner_radius;
  style.PopupRounding = p.menu_corner_radius;
  style.GrabRounding = p.inactive.corner_radius;
  style.ScrollbarRounding = p.inactive.corner_radius;
  style.TabRounding = p.tab_radius_top;
  style.WindowBorderSize = p.window_stroke.width;
  style.PopupBorderSize = p.window_stroke.width;
  style.FrameBorderSize = p.inactive.bg_stroke.width;
  style.ChildBorderSize = p.noninteractive.bg_stroke.width;
  // Tabs are drawn without a border whatever the palette's strokes are.
  style.TabBorderSize = 0.0f;
  style.IndentSpacing = 18.0f;
  style.ScrollbarSize = 12.0f;
  style.GrabMinSize = 12.0f;
  style.WindowTitleAlign = {0.0f, 0.5f};
  style.SelectableTextAlign = {0.0f, 0.5f};
}

}  // namespace

// The colour passes through to_straight first; its four channels are then copied in r, g, b, a
// order.
ImVec4 to_imgui(Rgba c) {
  StraightRgba s = to_straight(c);
  return {s.r, s.g, s.b, s.a};
}

// Packed form of to_imgui, for comparing against vertex colours and ImU32 style values.
ImU32 to_imgui_u32(Rgba c) { return ImGui::ColorConvertFloat4ToU32(to_imgui(c)); }

void apply_theme(bool dark) {
  const Palette& p = palette(dark);
  ImGuiStyle style;  // the toolkit's defaults, so nothing drifts between calls
  if (dark) {
    // The toolkit's preset fills every slot, including any that set_colours leaves unassigned.
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  set_colours(style, p);
  apply_text_styles_and_spacing(style, p);
  // The whole style is replaced in one assignment, so nothing set by an earlier apply_theme
  // survives.
  ImGui::GetStyle() = style;
  g_dark = dark;
}

bool current_dark() { return g_dark; }

const Palette& current_palette() { return palette(g_dark); }

// Colours come from palette(dark), not the current mode. Hover mixes the fill 12% toward white and
// active 15% toward black. The border equals the fill, so it does not show.
bool accent_button(std::string_view id, std::string_view text, bool dark, ImVec2 min_size) {
  const Palette& p = palette(dark);
  const Rgba fill = p.accent_fill;
  ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(mix(fill, opaque(255, 255, 255), 0.12f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(mix(fill, opaque(0, 0, 0), 0.15f)));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(fill));
  // A bold 14-pixel font, falling back to the current font when the registry has none. The label
  // is always white.
  ImFont* font = bold_font(14.0f);
  if (font == nullptr) font = ImGui::GetFont();
  const bool clicked = drawn_text_button(id, text, font, 14.0f, IM_COL32(255, 255, 255, 255), min_size);
  // Pops the four colours pushed above; the count must match the pushes.
  ImGui::PopStyleColor(4);
  return clicked;
}

bool fixed_size_button(std::string_view id, std::string_view text, ImVec2 min_size) {
  // The border uses the current palette's inactive stroke, and the text takes the current font and
  // ImGuiCol_Text.
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(current_palette().inactive.bg_stroke.colour));
  const bool clicked = drawn_text_button(id, text, ImGui::GetFont(), ImGui::GetFontSize(),
                                         ImGui::GetColorU32(ImGuiCol_Text), min_size);
  ImGui::PopStyleColor();
  return clicked;
}

ImFont* bold_font(float size) { return font_registry().get(FontFamily::Bold, size); }

}  // namespace veltrix::theme

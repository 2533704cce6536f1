/*
 * Supplies the wizard's drawing helpers on top of Dear ImGui: two fixed colour sets picked by dark
 * mode, a font lookup that never returns null, a label drawn at an exact size, a check box whose
 * text also toggles it, a framed box, and a round tick mark. The framed box draws its content
 * first and its frame afterwards on a lower draw-list channel, because its height is known only
 * after the content is laid out. Each helper pops every font, colour and style it pushes before
 * returning, so the helpers can be nested, for example labels and check boxes inside a framed box.
 */
#include "ui/draw.hpp"

#include <algorithm>

#include "theme/theme.hpp"

namespace setup::ui {

namespace {

using veltrix::theme::opaque;

// The later-step disc: the gradient bottom with each channel times 0.9,
// rounded, taken with alpha 230 as premultiplied bytes as they stand.
constexpr Rgba later_disc(Rgba bottom) {
  // Rounds to nearest: for 29 this gives (261 + 5) / 10 = 26, and for 136 it gives (1224 + 5) / 10
  // = 122.
  auto scale = [](std::uint8_t c) { return static_cast<std::uint8_t>((c * 9 + 5) / 10); };
  return {scale(bottom.r), scale(bottom.g), scale(bottom.b), 230};
}
// Checked at compile time against the two gradient bottoms the colour sets below use.
static_assert(later_disc(opaque(29, 76, 136)) == Rgba{26, 68, 122, 230});
static_assert(later_disc(opaque(21, 52, 92)) == Rgba{19, 47, 83, 230});

// Entries are positional and must follow WizardColours's field order; the last one is derived from
// the 15th entry, (29, 76, 136).
const WizardColours kLight{
    opaque(47, 111, 184),  opaque(20, 125, 112),  opaque(31, 132, 62),   opaque(192, 47, 47),
    opaque(168, 106, 0),   opaque(246, 248, 251), opaque(220, 226, 234), opaque(255, 255, 255),
    opaque(225, 231, 239), opaque(15, 23, 34),    opaque(241, 244, 248), opaque(252, 253, 254),
    opaque(213, 220, 229), opaque(58, 128, 204),  opaque(29, 76, 136),   opaque(47, 111, 184),
    opaque(47, 111, 184),  later_disc(opaque(29, 76, 136)),
};
// Same layout as kLight; here the last entry is derived from (21, 52, 92), which is again the 15th
// entry.
const WizardColours kDark{
    opaque(93, 156, 230), opaque(79, 209, 191), opaque(92, 203, 124), opaque(255, 123, 114),
    opaque(242, 184, 75), opaque(42, 48, 57),   opaque(58, 66, 78),   opaque(26, 30, 36),
    opaque(51, 58, 69),   opaque(255, 255, 255), opaque(34, 39, 46),  opaque(38, 44, 52),
    opaque(56, 63, 73),   opaque(42, 95, 158),  opaque(21, 52, 92),   opaque(93, 156, 230),
    opaque(29, 76, 136),  later_disc(opaque(21, 52, 92)),
};

}  // namespace

// Returns a reference to a namespace-level constant, so it stays valid for the whole run.
const WizardColours& wizard_colours(bool dark) { return dark ? kDark : kLight; }

ImU32 u32(Rgba colour) { return veltrix::theme::to_imgui_u32(colour); }

ImU32 white(int alpha) { return IM_COL32(255, 255, 255, alpha); }

// Falls back to the toolkit's current font when the registry has none for this family and size, so
// callers can use the result without a null check.
ImFont* font(FontFamily family, float size) {
  ImFont* f = veltrix::theme::font_registry().get(family, size);
  return f != nullptr ? f : ImGui::GetFont();
}

void space(float h) {
  // Added to the toolkit's item spacing, as the gap a layout leaves.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h);
}

Rgba weak_colour() { return veltrix::theme::current_palette().weak_text; }

void label(std::string_view text, FontFamily family, float size, std::optional<Rgba> colour, bool wrap) {
  veltrix::theme::font_registry().note_text(text);
  ImFont* f = font(family, size);
  ImGui::PushFont(f);
  // A font baked at a neighbouring size stands in until the next rebuild.
  ImGui::SetWindowFontScale(size / f->FontSize);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, veltrix::theme::to_imgui(*colour));
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  if (colour) ImGui::PopStyleColor();
  // The window font scale stays set for the window, so it is reset here; otherwise every later
  // item would be drawn with this label's scale.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

// The ID scope makes each box's "##box" unique, so several check boxes can share one window.
bool check_box(const char* id, std::string_view text, bool* value, float size) {
  ImGui::PushID(id);
  bool changed = ImGui::Checkbox("##box", value);
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
  // The line's text baseline already lines the text up with the box.
  label(text, FontFamily::Proportional, size, std::nullopt, false);
  // The last item is the label's text, so clicking the text flips the value just as clicking the
  // box does.
  if (ImGui::IsItemClicked()) {
    *value = !*value;
    changed = true;
  }
  ImGui::PopID();
  return changed;
}

void framed_box(Rgba fill, Rgba stroke, Margins m, const std::function<void()>& content) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float full = ImGui::GetContentRegionAvail().x;
  // Content goes to channel 1 and the frame to channel 0, so after merging the fill lies under the
  // content.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos({start.x + m.left, start.y + m.top});
  ImGui::BeginGroup();
  // The content's wrapping edge: the box's right edge less its margin.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + full - m.left - m.right);
  ImGui::PushItemWidth(full - m.left - m.right);
  content();
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Example: if the content group ends at y 200 and m.bottom is 10, the box ends at 210.
  const float bottom = ImGui::GetItemRectMax().y + m.bottom;
  dl->ChannelsSetCurrent(0);
  const ImVec2 max{start.x + full, bottom};
  dl->AddRectFilled(start, max, u32(fill), 6.0f);
  dl->AddRect(start, max, u32(stroke), 6.0f, 0, 1.0f);
  dl->ChannelsMerge();
  // Returns to the box's top corner and reserves the whole box, so the layout continues below the
  // frame and not below the content group.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy({full, bottom - start.y});
}

void draw_tick(ImDrawList* dl, float x, float y, float r, ImU32 fill, ImU32 tick) {
  dl->AddCircleFilled({x, y}, r, fill, 48);
  // A fully transparent tick colour draws only the disc.
  if ((tick >> IM_COL32_A_SHIFT) == 0) return;
  // The tick is designed on a radius of 10 and scaled by s; for r 6.5 the stroke would be 1.3
  // wide, so the 1.6 floor applies.
  const float s = r / 10.0f;
  const ImVec2 points[3] = {{x - 4.6f * s, y + 0.2f * s}, {x - 1.3f * s, y + 3.6f * s}, {x + 4.8f * s, y - 3.6f * s}};
  dl->AddPolyline(points, 3, tick, 0, std::max(2.0f * s, 1.6f));
}

}  // namespace setup::ui

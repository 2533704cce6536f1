// Drawing helpers of the wizard's panels (UI thread, inside a frame): the
// wizard's colours by theme, fonts by family and size, labels that show any
// text as it stands, framed boxes and the tick disc.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "imgui.h"
#include "theme/colour.hpp"
#include "theme/fonts.hpp"
#include "ui/state.hpp"

namespace setup::ui {

using veltrix::theme::FontFamily;
using veltrix::theme::Rgba;

// The wizard's colours in one theme.
struct WizardColours {
  Rgba accent, positive, success, error, warning;
  Rgba note_fill, note_stroke, terms_fill, track, strong_text;
  Rgba button_bar_fill, page_fill, separator;
  Rgba gradient_top, gradient_bottom, done_tick, current_number, later_disc;
};
const WizardColours& wizard_colours(bool dark);

ImU32 u32(Rgba colour);
// White at alpha a, in the toolkit's straight form.
ImU32 white(int alpha);
ImFont* font(FontFamily family, float size);

struct Margins {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// Vertical space of `h` points between the items around it.
void space(float h);
// A label in `family` at `size`; `colour` none = the style's text colour.
// `wrap` wraps at the right edge of the available width.
void label(std::string_view text, FontFamily family, float size, std::optional<Rgba> colour, bool wrap);
// The style's weak text colour.
Rgba weak_colour();
// A check box whose text is drawn as data beside it (and toggles it too).
bool check_box(const char* id, std::string_view text, bool* value, float size = 14.0f);
// A framed box over the full available width: fill, 1-point stroke, radius 6.
void framed_box(Rgba fill, Rgba stroke, Margins margins, const std::function<void()>& content);
// A disc with a white (or `tick`) check mark over it.
void draw_tick(ImDrawList* dl, float x, float y, float r, ImU32 fill, ImU32 tick);

// The central panel's page.
struct FolderPicker;
void draw_page(SetupState& state, FolderPicker& picker);
// The left panel: gradient, logo, product name and the flow's steps.
void draw_side_panel(SetupState& state, ImVec2 min, ImVec2 max);
// The button bar; true when a button asked the window to close.
bool draw_button_bar(SetupState& state, ImVec2 min, ImVec2 max);
// Frees what the side panel made (the logo texture).
void release_side_panel(SetupState& state);

}  // namespace setup::ui

// The look of Veltrix and its installer: the light and dark themes and the
// buttons and fonts the dialogs share. Everything here runs on the UI thread
// with a current toolkit context; fonts must have been installed
// (`install_fonts_for_language`) before a frame uses them.
//
// Labels are never passed to the toolkit as labels or formats: the buttons
// take a fixed identifier from the code and draw their text themselves, so a
// text holding "##" or "%s" is shown as it stands.
#pragma once

#include <string_view>

#include "imgui.h"
#include "theme/colour.hpp"
#include "theme/fonts.hpp"

namespace veltrix::theme {

// A premultiplied colour in the toolkit's straight-alpha form.
ImVec4 to_imgui(Rgba c);
ImU32 to_imgui_u32(Rgba c);

// Installs the palette of the chosen theme, the text styles and the spacing in
// the current context's style. Rebuilt from the toolkit's defaults on every
// call, so calling it again with the same flag gives the same style.
void apply_theme(bool dark);
// The dark flag of the theme last applied (false before any).
bool current_dark();
// The palette of the theme last applied.
const Palette& current_palette();

// The spacing of the text styles (points, 1 point = 1 pixel).
namespace spacing {
inline const ImVec2 item{8.0f, 5.0f};
inline const ImVec2 button_padding{10.0f, 4.0f};
inline constexpr float interact_height = 24.0f;
inline constexpr float window_margin = 16.0f;
inline constexpr float menu_margin = 6.0f;
}  // namespace spacing

// Menus, context menus and combo lists keep a margin of 6 where windows keep
// 16; the toolkit takes a popup's margin from the style when it begins, so
// hold one of these around BeginMenu, BeginPopup* and BeginCombo.
class MenuMargin {
 public:
  MenuMargin() { ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {spacing::menu_margin, spacing::menu_margin}); }
  ~MenuMargin() { ImGui::PopStyleVar(); }
  MenuMargin(const MenuMargin&) = delete;
  MenuMargin& operator=(const MenuMargin&) = delete;
};

// The smallest size of the dialogs' buttons.
inline const ImVec2 kDialogButtonSize{96.0f, 30.0f};

// The primary button: `text` in white, bold 14, on the accent fill of the theme
// given (not of the style selected), at least `min_size`. Returns true when
// clicked. Place it disabled with ImGui::BeginDisabled.
bool accent_button(std::string_view id, std::string_view text, bool dark, ImVec2 min_size = kDialogButtonSize);
// An ordinary button of the current style, at least `min_size`.
bool fixed_size_button(std::string_view id, std::string_view text, ImVec2 min_size = kDialogButtonSize);
// The bold family at `size` pixels.
ImFont* bold_font(float size);

}  // namespace veltrix::theme

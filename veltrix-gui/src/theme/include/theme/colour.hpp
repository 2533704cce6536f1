// Colours of the GUI and the light and dark palettes.
//
// Every colour here is premultiplied RGBA bytes: white at alpha a is stored as
// (a, a, a, a). The OpenGL back end blends straight alpha, so a colour is turned
// into the toolkit's straight form at exactly one point, `to_imgui`.
// Nothing in this header needs a toolkit context.
#pragma once

#include <cstdint>

namespace veltrix::theme {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(Rgba, Rgba) = default;
};

constexpr Rgba opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
// Black with the given alpha, premultiplied (all colour bytes zero).
constexpr Rgba black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
// White with the given alpha, premultiplied.
constexpr Rgba white_alpha(std::uint8_t a) { return {a, a, a, a}; }

// The straight-alpha components (0..1) of a premultiplied colour: rgb * 255 / a,
// rounded and clamped; a fully transparent colour gives transparent black.
struct StraightRgba {
  float r = 0, g = 0, b = 0, a = 0;
};
StraightRgba to_straight(Rgba c);
// Linear mix of two premultiplied colours, t = 0 gives `a`.
Rgba mix(Rgba a, Rgba b, float t);

// A colour chosen by the dark flag of the current style.
struct ColourPair {
  Rgba dark;
  Rgba light;
  constexpr Rgba pick(bool is_dark) const { return is_dark ? dark : light; }
};

namespace colours {
inline constexpr ColourPair accent{opaque(93, 156, 230), opaque(47, 111, 184)};
inline constexpr ColourPair success{opaque(92, 203, 124), opaque(31, 132, 62)};
inline constexpr ColourPair amber{opaque(242, 184, 75), opaque(168, 106, 0)};
inline constexpr ColourPair teal{opaque(79, 209, 191), opaque(20, 125, 112)};
inline constexpr ColourPair error_red{opaque(255, 123, 114), opaque(192, 47, 47)};
inline constexpr ColourPair card_border{opaque(58, 66, 78), opaque(220, 226, 234)};
inline constexpr ColourPair inner_fill{opaque(42, 48, 57), opaque(246, 248, 251)};
inline constexpr ColourPair separator_line{opaque(56, 63, 73), opaque(213, 220, 229)};
// The backdrop behind every modal dialog.
inline constexpr Rgba modal_backdrop = black_alpha(100);
}  // namespace colours

struct Stroke {
  float width = 1.0f;
  Rgba colour;
};

struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Rgba colour;
};

// The look of a widget in one interaction state.
struct WidgetVisuals {
  Rgba bg_fill;       // frames, check boxes, the fill behind a value
  Rgba weak_bg_fill;  // buttons
  Stroke bg_stroke;   // border
  Stroke fg_stroke;   // text and marks
  float corner_radius = 4.0f;
  float expansion = 0.0f;
};

struct Palette {
  bool dark = false;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Rgba panel_fill;
  Rgba window_fill;
  Stroke window_stroke;
  float window_corner_radius = 10.0f;
  float menu_corner_radius = 6.0f;
  Shadow window_shadow, popup_shadow;
  Rgba extreme_bg;
  Rgba text_edit_bg;
  Rgba faint_bg;
  Rgba selection_bg;
  Stroke selection_stroke;
  Rgba hyperlink;
  Rgba warn_text;
  Rgba error_text;
  // Colours for the finer elements: striped and header rows, hovered and
  // selected list rows, the fill behind code-like text, table lines.
  Rgba extra_fill_1, extra_fill_2, extra_fill_3;
  Rgba code_bg;
  Stroke table_stroke;
  // Corner radii of tabs: upper corners and lower corners.
  float tab_radius_top = 6.0f, tab_radius_bottom = 2.0f;
  // The primary button's fill.
  Rgba accent_fill;
  // Text that says less: hints, secondary columns.
  Rgba weak_text;
  // Text that says more: titles, large numbers.
  Rgba strong_text;
};

const Palette& light_palette();
const Palette& dark_palette();
inline const Palette& palette(bool dark) { return dark ? dark_palette() : light_palette(); }

}  // namespace veltrix::theme

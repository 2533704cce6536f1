/*
 * Converts premultiplied Rgba colours to straight floating-point ones, blends two colours channel
 * by channel, and builds the light and dark palettes. Each palette is filled field by field from
 * hex literals, with weak_text derived last from two fields set before it. Both are kept in
 * function-local statics, so each accessor returns one shared, constant instance built on first
 * use.
 */
#include "theme/colour.hpp"

#include <algorithm>
#include <cmath>

namespace veltrix::theme {

// Divides each premultiplied channel by alpha with rounding, (v·255 + a/2)/a, then clamps to 255,
// because a channel above alpha has no straight value. For example, {200,100,50,100} gives red
// 510, clamped to 1.0, and blue 12800/100 = 128, so 128/255.
StraightRgba to_straight(Rgba c) {
  // Returning early for alpha 0 avoids dividing by zero, whatever the colour bytes hold.
  if (c.a == 0) return {};
  auto unpremultiply = [&](std::uint8_t v) {
    int straight = (v * 255 + c.a / 2) / c.a;
    return static_cast<float>(std::min(straight, 255)) / 255.0f;
  };
  return {unpremultiply(c.r), unpremultiply(c.g), unpremultiply(c.b), c.a / 255.0f};
}

// Interpolates all four channels, alpha included, then rounds to nearest and clamps to 0..255. A t
// outside 0..1 still yields a valid byte; for example, 200 towards 0 at t = 0.5 gives 100.
Rgba mix(Rgba a, Rgba b, float t) {
  auto lerp = [t](std::uint8_t x, std::uint8_t y) {
    float v = x + (static_cast<float>(y) - x) * t;
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a)};
}

namespace {

// Splits the low 24 bits into red, green and blue; the byte casts drop any higher bits.
Rgba hex(std::uint32_t rgb) {
  return opaque(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb));
}

Palette make_light() {
  Palette p;
  p.dark = false;
  p.noninteractive = {hex(0xF1F4F8), hex(0xF8F8F8), {1.0f, hex(0xD8DEE6)}, {1.0f, hex(0x1D2430)}, 4, 0};
  p.inactive = {hex(0xE1E6ED), hex(0xE8ECF1), {1.0f, hex(0xCBD3DD)}, {1.0f, hex(0x1D2430)}, 4, 0};
  p.hovered = {hex(0xD6E6F8), hex(0xE1ECF9), {1.0f, hex(0x6F9FD6)}, {1.5f, hex(0x0F1722)}, 4, 0};
  p.active = {hex(0xBCD4F0), hex(0xC8DCF3), {1.0f, hex(0x2F6FB8)}, {1.5f, hex(0x0F1722)}, 4, 0};
  p.open = {hex(0xD6E6F8), hex(0xE1ECF9), {1.0f, hex(0x6F9FD6)}, {1.0f, hex(0x000000)}, 4, 0};
  p.panel_fill = hex(0xF1F4F8);
  p.window_fill = hex(0xFCFDFE);
  p.window_stroke = {1.0f, hex(0xC9D2DD)};
  p.window_shadow = {0, 8, 28, 0, black_alpha(46)};
  p.popup_shadow = {0, 4, 14, 0, black_alpha(36)};
  p.extreme_bg = hex(0xFFFFFF);
  p.text_edit_bg = hex(0xFFFFFF);
  p.faint_bg = hex(0xF5F8FB);
  p.selection_bg = hex(0xCFE2F7);
  p.selection_stroke = {1.0f, hex(0x0F3D6E)};
  p.hyperlink = hex(0x2F6FB8);
  p.warn_text = hex(0xA86A00);
  p.error_text = hex(0xC02F2F);
  p.extra_fill_1 = hex(0xF6F8FB);
  p.extra_fill_2 = hex(0xE9F1FB);
  p.extra_fill_3 = hex(0xCFE2F7);
  p.code_bg = hex(0xEEF2F7);
  p.table_stroke = {1.0f, hex(0xD5DCE5)};
  p.accent_fill = hex(0x2F6FB8);
  // Must come after noninteractive and panel_fill are set. Going 42% of the way from 0x1D2430 to
  // 0xF1F4F8 gives red 29 + 212·0.42 → 118, green 123 and blue 132.
  p.weak_text = mix(p.noninteractive.fg_stroke.colour, p.panel_fill, 0.42f);
  p.strong_text = hex(0x000000);
  return p;
}

Palette make_dark() {
  Palette p;
  p.dark = true;
  p.noninteractive = {hex(0x22272E), hex(0x3C3C3C), {1.0f, hex(0x363E49)}, {1.0f, hex(0xD9DFE7)}, 4, 0};
  p.inactive = {hex(0x2D343D), hex(0x323943), {1.0f, hex(0x404955)}, {1.0f, hex(0xD9DFE7)}, 4, 0};
  p.hovered = {hex(0x36506D), hex(0x334A64), {1.0f, hex(0x5D9CE6)}, {1.5f, hex(0xF2F5F9)}, 4, 0};
  p.active = {hex(0x2B5C91), hex(0x2B5C91), {1.0f, hex(0x7FB2EE)}, {1.5f, hex(0xFFFFFF)}, 4, 0};
  p.open = {hex(0x36506D), hex(0x334A64), {1.0f, hex(0x5D9CE6)}, {1.0f, hex(0xD2D2D2)}, 4, 0};
  p.panel_fill = hex(0x22272E);
  p.window_fill = hex(0x262C34);
  p.window_stroke = {1.0f, hex(0x3D4652)};
  p.window_shadow = {0, 8, 28, 0, black_alpha(120)};
  p.popup_shadow = {0, 4, 14, 0, black_alpha(100)};
  p.extreme_bg = hex(0x1A1E24);
  p.text_edit_bg = hex(0x1A1E24);
  p.faint_bg = hex(0x1F242A);
  p.selection_bg = hex(0x2B4E78);
  p.selection_stroke = {1.0f, hex(0xD5E7FF)};
  p.hyperlink = hex(0x5D9CE6);
  p.warn_text = hex(0xF2B84B);
  p.error_text = hex(0xFF7B72);
  p.extra_fill_1 = hex(0x1E2329);
  p.extra_fill_2 = hex(0x263241);
  p.extra_fill_3 = hex(0x2B4E78);
  p.code_bg = hex(0x272D35);
  p.table_stroke = {1.0f, hex(0x363E49)};
  p.accent_fill = hex(0x3578C8);
  p.weak_text = mix(p.noninteractive.fg_stroke.colour, p.panel_fill, 0.42f);
  p.strong_text = hex(0xFFFFFF);
  return p;
}

}  // namespace

// Built on the first call with thread-safe static initialisation; the reference stays valid for
// the rest of the program.
const Palette& light_palette() {
  static const Palette p = make_light();
  return p;
}

const Palette& dark_palette() {
  static const Palette p = make_dark();
  return p;
}

}  // namespace veltrix::theme

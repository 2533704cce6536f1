// Drawing primitives of the icon set: the per-call canvas with its
// coordinate and colour conventions, the disabled tint, and the filled shapes
// (gradient polygon, rounded box, disc, arrow, sparkle) that every icon part
// is built from. Used by icons.cpp and its tests; callers outside the room use
// `draw_icon` instead.
//
// Coordinates given as fractions (fx, fy) mean (min x + fx * w, min y + fy * h)
// of the canvas; lengths written as fractions scale with the width w, also
// when they are vertical. Colours are premultiplied and always the enabled
// colour: the primitives apply `icon_tint` themselves.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "icons/painter.hpp"

namespace veltrix::icons {

// What every drawing step of one icon reads. Built at the start of a call and
// borrowed for its length.
struct IconCanvas {
  Rect rect;
  Painter* painter = nullptr;
  float w = 0.0f;  // rect width: every length that scales uses it
  bool enabled = true;
  bool dark = false;

  float h() const { return rect.max.y - rect.min.y; }
  // The point at fractions (fx, fy) of the rectangle.
  Vec2 at(float fx, float fy) const { return Vec2{rect.min.x + fx * w, rect.min.y + fy * h()}; }
  // The same painter and theme on another rectangle.
  IconCanvas sub(Rect r) const { return IconCanvas{r, painter, r.max.x - r.min.x, enabled, dark}; }
};

IconCanvas make_canvas(Painter& painter, Rect rect, bool enabled);

// The colour to paint: unchanged when enabled; otherwise a grey of the same
// lightness at 45 % (dark) or 55 % (light) strength.
Rgba icon_tint(Rgba colour, bool enabled, bool dark);

// Width of every explicit outline: w / 26 held between 0.9 and 2.6.
float outline_width(float w);

// Fills a polygon that is star-shaped around `centre` with a vertical
// gradient from `top` (its highest point) to `bottom` (its lowest) as one
// triangle fan, then strokes its outline: in `outline` when given, else in a
// darker shade of the fill at mid-height, 0.6 wide. Points within 0.05 of the
// previous one are merged; fewer than three left draw nothing.
void fill_gradient_polygon(const IconCanvas& canvas, std::span<const Vec2> points, Vec2 centre, Rgba top,
                           Rgba bottom, std::optional<Rgba> outline);

// A box from (x0, y0) to (x1, y1) (fractions of w and h) with rounded corners
// (radius a fraction of w, held to half the smaller side), 28 points.
void fill_rounded_box(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float radius, Rgba top,
                      Rgba bottom, std::optional<Rgba> outline);

// A disc at (fx, fy) of radius `radius` * w: 20 points below a canvas width
// of 24, else 40.
void fill_disc(const IconCanvas& canvas, float fx, float fy, float radius, Rgba top, Rgba bottom,
               std::optional<Rgba> outline);

// The outline of an arrow from `tail` to `tip` (points), with head length
// `head_length`, shaft half-width `shaft` and head half-width `head`, as
// 7 points: tail, shaft and head on one side, tip, head, shaft and tail on
// the other. A zero-length arrow keeps its points on the tail.
std::array<Vec2, 7> arrow_points(Vec2 tail, Vec2 tip, float head_length, float shaft, float head);

// A four-pointed gold star at (fx, fy), points `outer` * w long and `inner`
// * w between them; with `outlined` a dark gold outline, else the derived one.
void draw_sparkle(const IconCanvas& canvas, float fx, float fy, float outer, float inner, bool outlined);

// Strokes, tinted, dropped when the width is 0 or below or the colour is
// fully transparent.
void stroke_line(const IconCanvas& canvas, Vec2 from, Vec2 to, float width, Rgba colour);
void stroke_path(const IconCanvas& canvas, std::span<const Vec2> points, bool closed, float width, Rgba colour);

}  // namespace veltrix::icons

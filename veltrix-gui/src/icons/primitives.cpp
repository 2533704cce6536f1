/*
 * Builds every filled icon shape as a point list on an IconCanvas and sends it through
 * fill_gradient_polygon, which merges near points, paints one triangle fan whose vertex colours
 * follow a vertical gradient, and strokes its outline. Fractional coordinates become points
 * through canvas.at, and lengths scale with canvas.w. Each colour is tinted once: in gradient_at
 * for fills and in the stroke helpers for outlines. The derived outline reuses an already tinted
 * fill colour and goes to the painter directly.
 */
#include "icons/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace veltrix::icons {
namespace {

// Points closer than this are one point: keeps a polygon given with its first
// point repeated at the end from closing twice, and collapses empty boxes.
constexpr float kMergeDistance = 0.05f;

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Clamps to 0..255 and truncates; callers add 0.5 first to round to nearest.
std::uint8_t byte_from(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// The fill colour at height `y` of a polygon spanning from `min_y` by `span`.
Rgba gradient_at(const IconCanvas& canvas, float y, float min_y, float span, Rgba top, Rgba bottom) {
  // t runs from 0 at the polygon's highest point to 1 at its lowest; for a square spanning y 20 to
  // 40, a centre at y 30 gets t = 0.5, and red 200 to 0 mixes to 100.
  const float t = std::clamp((y - min_y) / span, 0.0f, 1.0f);
  const auto mix = [t](std::uint8_t a, std::uint8_t b) {
    return byte_from((1.0f - t) * static_cast<float>(a) + t * static_cast<float>(b) + 0.5f);
  };
  const Rgba c{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), mix(top.a, bottom.a)};
  return icon_tint(c, canvas.enabled, canvas.dark);
}

constexpr float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

}  // namespace

IconCanvas make_canvas(Painter& painter, Rect rect, bool enabled) {
  return IconCanvas{rect, &painter, rect.max.x - rect.min.x, enabled, painter.dark()};
}

Rgba icon_tint(Rgba colour, bool enabled, bool dark) {
  if (enabled) return colour;
  if (colour.a == 0) return Rgba{};
  // The grey comes from the stored bytes and is premultiplied by alpha again
  // with the toolkit's rounding of g * a / 255.
  const int luma = (3 * colour.r + 6 * colour.g + colour.b) / 10;
  // Red (242, 124, 114) has luma 1584 / 10 = 158 and grey 158 * 0.7 + 45 = 155.6, truncated to
  // 155; black maps to 45 and white to 223.
  const int grey = static_cast<int>(std::clamp(static_cast<float>(luma) * 0.7f + 45.0f, 0.0f, 255.0f));
  std::uint8_t v = static_cast<std::uint8_t>(grey);
  if (colour.a < 255) {
    const int p = grey * colour.a;
    // For stored white at alpha 110, grey 122 gives p = 13420 and v = 53.
    v = static_cast<std::uint8_t>((p + ((p + 128) >> 8) + 128) >> 8);
  }
  const float strength = dark ? 0.45f : 0.55f;
  const auto scale = [strength](std::uint8_t c) { return byte_from(static_cast<float>(c) * strength + 0.5f); };
  // Grey and alpha are scaled alike, so the result stays premultiplied: grey 155 in dark mode
  // becomes 70 at alpha 115.
  return Rgba{scale(v), scale(v), scale(v), scale(colour.a)};
}

float outline_width(float w) { return std::clamp(w / 26.0f, 0.9f, 2.6f); }

void stroke_line(const IconCanvas& canvas, Vec2 from, Vec2 to, float width, Rgba colour) {
  const Rgba c = icon_tint(colour, canvas.enabled, canvas.dark);
  // Tinting comes first, so a disabled colour whose alpha scales down to 0 is dropped as well;
  // alpha 1 gives 1 * 0.45 + 0.5, which truncates to 0.
  if (width <= 0.0f || c.a == 0) return;
  canvas.painter->line(from, to, width, c);
}

void stroke_path(const IconCanvas& canvas, std::span<const Vec2> points, bool closed, float width, Rgba colour) {
  const Rgba c = icon_tint(colour, canvas.enabled, canvas.dark);
  if (width <= 0.0f || c.a == 0 || points.size() < 2) return;
  canvas.painter->path(points, closed, width, c);
}

void fill_gradient_polygon(const IconCanvas& canvas, std::span<const Vec2> points, Vec2 centre, Rgba top,
                           Rgba bottom, std::optional<Rgba> outline) {
  std::vector<Vec2> kept;
  kept.reserve(points.size());
  for (const Vec2& p : points) {
    if (kept.empty() || distance(p, kept.back()) > kMergeDistance) kept.push_back(p);
  }
  while (kept.size() > 1 && distance(kept.back(), kept.front()) <= kMergeDistance) kept.pop_back();
  if (kept.size() < 3) return;

  float min_y = kept.front().y;
  float max_y = kept.front().y;
  for (const Vec2& p : kept) {
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // At least 1, so a flat polygon never divides by zero in gradient_at.
  const float span = std::max(max_y - min_y, 1.0f);

  // A fan around the centre: vertex 0 is the centre, 1..n the outline.
  std::vector<MeshVertex> vertices;
  vertices.reserve(kept.size() + 1);
  vertices.push_back(MeshVertex{centre, gradient_at(canvas, centre.y, min_y, span, top, bottom)});
  for (const Vec2& p : kept) vertices.push_back(MeshVertex{p, gradient_at(canvas, p.y, min_y, span, top, bottom)});
  const auto n = static_cast<std::uint32_t>(kept.size());
  std::vector<std::uint32_t> indices;
  indices.reserve(static_cast<std::size_t>(n) * 3);
  // Triangle (0, k, k + 1) for each outline edge, then (0, n, 1) to close the fan: n triangles and
  // 3n indices, so a square gives 0,1,2 0,2,3 0,3,4 0,4,1.
  for (std::uint32_t k = 1; k < n; ++k) indices.insert(indices.end(), {0, k, k + 1});
  indices.insert(indices.end(), {0, n, 1});
  canvas.painter->mesh(vertices, indices);

  if (outline) {
    stroke_path(canvas, kept, true, outline_width(canvas.w), *outline);
  } else {
    // A darker shade of the fill itself; already tinted, so it is drawn as is.
    const Rgba mid = gradient_at(canvas, (min_y + max_y) * 0.5f, min_y, span, top, bottom);
    const auto shade = [](std::uint8_t c) { return byte_from(static_cast<float>(c) * 0.6f + 0.5f); };
    const Rgba c{shade(mid.r), shade(mid.g), shade(mid.b), shade(mid.a)};
    // Calling the painter directly instead of stroke_path avoids tinting twice; the width stays
    // 0.6 at every canvas size.
    if (c.a != 0) canvas.painter->path(kept, true, 0.6f, c);
  }
}

void fill_rounded_box(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float radius, Rgba top,
                      Rgba bottom, std::optional<Rgba> outline) {
  const Vec2 a = canvas.at(x0, y0);
  const Vec2 b = canvas.at(x1, y1);
  const float left = a.x;
  const float right = b.x;
  const float upper = a.y;
  const float lower = b.y;
  // A reversed box makes a half side negative, so r is held at 0; on a 100-point canvas, a box 20
  // high with radius 0.5 gets r = 10.
  const float r = std::max(std::min({radius * canvas.w, (right - left) / 2.0f, (lower - upper) / 2.0f}), 0.0f);

  // Quarter circles clockwise on screen from the bottom-right corner.
  struct Corner {
    Vec2 centre;
    float start_degrees;
  };
  // With y growing downward, increasing angles turn clockwise on screen, so each quarter runs from
  // its start angle through 90 degrees more.
  const Corner corners[] = {
      {{right - r, lower - r}, 0.0f},
      {{left + r, lower - r}, 90.0f},
      {{left + r, upper + r}, 180.0f},
      {{right - r, upper + r}, 270.0f},
  };
  std::array<Vec2, 28> points;
  std::size_t i = 0;
  for (const Corner& c : corners) {
    // Seven points per quarter in 15-degree steps, both ends included. Where a straight side
    // vanishes, the ends of adjacent quarters coincide and fill_gradient_polygon merges them; with
    // r = 0, each corner collapses to one point.
    for (int k = 0; k <= 6; ++k) {
      const float angle = radians(c.start_degrees + static_cast<float>(k) * 15.0f);
      points[i++] = Vec2{c.centre.x + r * std::cos(angle), c.centre.y + r * std::sin(angle)};
    }
  }
  fill_gradient_polygon(canvas, points, Vec2{(left + right) / 2.0f, (upper + lower) / 2.0f}, top, bottom, outline);
}

void fill_disc(const IconCanvas& canvas, float fx, float fy, float radius, Rgba top, Rgba bottom,
               std::optional<Rgba> outline) {
  const Vec2 centre = canvas.at(fx, fy);
  const float r = radius * canvas.w;
  const int count = canvas.w < 24.0f ? 20 : 40;
  std::vector<Vec2> points;
  points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(count);
    points.push_back(Vec2{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
  }
  fill_gradient_polygon(canvas, points, centre, top, bottom, outline);
}

std::array<Vec2, 7> arrow_points(Vec2 tail, Vec2 tip, float head_length, float shaft, float head) {
  Vec2 u{tip.x - tail.x, tip.y - tail.y};
  const float length = std::hypot(u.x, u.y);
  // For a zero-length arrow, u and n stay zero, so every offset vanishes and base, tip and tail
  // all coincide.
  if (length > 0.0f) u = Vec2{u.x / length, u.y / length};
  // n is u turned a quarter: for an arrow pointing up, u = (0, -1) and n = (1, 0).
  const Vec2 n{-u.y, u.x};
  const Vec2 base{tip.x - head_length * u.x, tip.y - head_length * u.y};
  const auto off = [&n](Vec2 p, float d) { return Vec2{p.x + d * n.x, p.y + d * n.y}; };
  return {off(tail, shaft), off(base, shaft), off(base, head), tip, off(base, -head), off(base, -shaft),
          off(tail, -shaft)};
}

void draw_sparkle(const IconCanvas& canvas, float fx, float fy, float outer, float inner, bool outlined) {
  const Vec2 centre = canvas.at(fx, fy);
  std::array<Vec2, 8> points;
  for (int i = 0; i < 8; ++i) {
    // Even indices are the long points and odd ones the short points between them; because y grows
    // downward, starting at -90 degrees puts point 0 straight up.
    const float d = (i % 2 == 0 ? outer : inner) * canvas.w;
    const float angle = radians(static_cast<float>(i) * 45.0f - 90.0f);
    points[static_cast<std::size_t>(i)] = Vec2{centre.x + d * std::cos(angle), centre.y + d * std::sin(angle)};
  }
  fill_gradient_polygon(canvas, points, centre, opaque(255, 229, 138), opaque(240, 154, 24),
                        outlined ? std::optional<Rgba>(opaque(154, 98, 6)) : std::nullopt);
}

}  // namespace veltrix::icons

// The painter that the drawn icons paint on: the handful of shape operations
// they need, in points, with premultiplied colours.
//
// `ImGuiPainter` (imgui_painter.hpp) adds the shapes to a Dear ImGui draw
// list; `RecordingPainter` (recording_painter.hpp) keeps them for tests.
// Shapes are painted in the order they are added; clipping is the painter's.
#pragma once

#include <cstdint>
#include <span>

namespace veltrix::icons {

// A colour as bytes R, G, B, A with premultiplied alpha: white at alpha a is
// (a, a, a, a).
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An opaque colour.
constexpr Rgba opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Rgba{r, g, b, 255}; }

// White at alpha a, premultiplied.
constexpr Rgba white_alpha(std::uint8_t a) { return Rgba{a, a, a, a}; }

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// An axis-aligned rectangle in points; y grows downward.
struct Rect {
  Vec2 min;
  Vec2 max;
};

// One vertex of a triangle mesh.
struct MeshVertex {
  Vec2 pos;
  Rgba colour;
};

class Painter {
 public:
  virtual ~Painter() = default;

  // The dark-mode flag of the current style.
  virtual bool dark() const = 0;
  // The fill colour of the panel the icons sit on.
  virtual Rgba panel_fill() const = 0;

  // Triangles through `indices` (three a triangle) into `vertices`, each
  // vertex with its own colour, interpolated across the triangle.
  virtual void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) = 0;
  // A stroked polyline through `points`, closed or open, never filled.
  virtual void path(std::span<const Vec2> points, bool closed, float width, Rgba colour) = 0;
  // A stroked straight segment.
  virtual void line(Vec2 from, Vec2 to, float width, Rgba colour) = 0;
  // A filled circle without stroke.
  virtual void circle(Vec2 centre, float radius, Rgba colour) = 0;
  // A filled rectangle with the same corner radius on all four corners and
  // no stroke.
  virtual void rect(Rect box, float corner_radius, Rgba colour) = 0;
};

}  // namespace veltrix::icons

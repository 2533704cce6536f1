// A painter that keeps the shapes it is given, for tests of everything that
// draws icons: which parts appear at which size, their points and colours.
#pragma once

#include <variant>
#include <vector>

#include "icons/painter.hpp"

namespace veltrix::icons {

struct RecordedMesh {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
};

struct RecordedPath {
  std::vector<Vec2> points;
  bool closed = false;
  float width = 0.0f;
  Rgba colour;
};

struct RecordedLine {
  Vec2 from;
  Vec2 to;
  float width = 0.0f;
  Rgba colour;
};

struct RecordedCircle {
  Vec2 centre;
  float radius = 0.0f;
  Rgba colour;
};

struct RecordedRect {
  Rect box;
  float corner_radius = 0.0f;
  Rgba colour;
};

using RecordedShape = std::variant<RecordedMesh, RecordedPath, RecordedLine, RecordedCircle, RecordedRect>;

class RecordingPainter final : public Painter {
 public:
  explicit RecordingPainter(bool dark = false, Rgba panel_fill = opaque(241, 244, 248))
      : dark_(dark), panel_fill_(panel_fill) {}

  bool dark() const override { return dark_; }
  Rgba panel_fill() const override { return panel_fill_; }

  void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) override;
  void path(std::span<const Vec2> points, bool closed, float width, Rgba colour) override;
  void line(Vec2 from, Vec2 to, float width, Rgba colour) override;
  void circle(Vec2 centre, float radius, Rgba colour) override;
  void rect(Rect box, float corner_radius, Rgba colour) override;

  // The shapes in the order they were added.
  const std::vector<RecordedShape>& shapes() const { return shapes_; }
  // The shapes of one type, in order.
  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const RecordedShape& s : shapes_) {
      if (const T* t = std::get_if<T>(&s)) out.push_back(*t);
    }
    return out;
  }
  // Every colour painted, vertex colours included, in order.
  std::vector<Rgba> colours() const;
  void clear() { shapes_.clear(); }

 private:
  bool dark_;
  Rgba panel_fill_;
  std::vector<RecordedShape> shapes_;
};

}  // namespace veltrix::icons

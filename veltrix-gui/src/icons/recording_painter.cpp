/*
 * Records every Painter call as one RecordedShape at the end of shapes_, copying span contents
 * into owned vectors so a recording outlives the caller's buffers. colours() walks that list in
 * call order and expands a mesh into its vertex colours.
 */
#include "icons/recording_painter.hpp"

#include <type_traits>

namespace veltrix::icons {

void RecordingPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) {
  shapes_.emplace_back(RecordedMesh{{vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}});
}

void RecordingPainter::path(std::span<const Vec2> points, bool closed, float width, Rgba colour) {
  shapes_.emplace_back(RecordedPath{{points.begin(), points.end()}, closed, width, colour});
}

void RecordingPainter::line(Vec2 from, Vec2 to, float width, Rgba colour) {
  shapes_.emplace_back(RecordedLine{from, to, width, colour});
}

void RecordingPainter::circle(Vec2 centre, float radius, Rgba colour) {
  shapes_.emplace_back(RecordedCircle{centre, radius, colour});
}

void RecordingPainter::rect(Rect box, float corner_radius, Rgba colour) {
  shapes_.emplace_back(RecordedRect{box, corner_radius, colour});
}

std::vector<Rgba> RecordingPainter::colours() const {
  std::vector<Rgba> out;
  for (const RecordedShape& s : shapes_) {
    if (const auto* m = std::get_if<RecordedMesh>(&s)) {
      for (const MeshVertex& v : m->vertices) out.push_back(v.colour);
    } else {
      std::visit([&out](const auto& shape) {
        // The if constexpr is needed for this to compile: RecordedMesh has no colour member,
        // although the get_if branch above already handled it.
        if constexpr (!std::is_same_v<std::decay_t<decltype(shape)>, RecordedMesh>) out.push_back(shape.colour);
      }, s);
    }
  }
  return out;
}

}  // namespace veltrix::icons

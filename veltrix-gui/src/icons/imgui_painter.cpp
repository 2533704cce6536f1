/*
 * Adapts the icon painter to a Dear ImGui draw list: each shape call turns its points into ImVec2
 * and its premultiplied colour into ImGui's packed straight-alpha colour through straight_colour,
 * then hands the shape to the list. Meshes are written directly into reserved index and vertex
 * space with the white-pixel texture coordinate, so they draw as flat colour; the other shapes use
 * the list's own polyline, circle and rectangle calls.
 */
#include "icons/imgui_painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace veltrix::icons {
namespace {

ImVec2 to_imvec(Vec2 p) { return ImVec2(p.x, p.y); }

}  // namespace

std::uint32_t straight_colour(Rgba c) {
  // Alpha 0 returns 0 at once, which also keeps the division below from being by zero.
  if (c.a == 0) return 0;
  const auto unmultiply = [a = static_cast<unsigned>(c.a)](std::uint8_t v) {
    // Rounded division: white at alpha 110 gives (110 * 255 + 55) / 110 = 255; a byte above its
    // alpha would pass 255 and is held there.
    return std::min(255u, (static_cast<unsigned>(v) * 255u + a / 2u) / a);
  };
  return IM_COL32(unmultiply(c.r), unmultiply(c.g), unmultiply(c.b), c.a);
}

void ImGuiPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) {
  if (vertices.empty() || indices.empty()) return;
  list_->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
  // Read after PrimReserve: it may start a new vertex offset when the 16-bit
  // index range would overflow.
  const unsigned base = list_->_VtxCurrentIdx;
  const ImVec2 uv = list_->_Data->TexUvWhitePixel;
  // Mesh indices count from the mesh's first vertex, so each is shifted by the list's current
  // vertex index.
  for (const std::uint32_t i : indices) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  for (const MeshVertex& v : vertices) list_->PrimWriteVtx(to_imvec(v.pos), uv, straight_colour(v.colour));
}

void ImGuiPainter::path(std::span<const Vec2> points, bool closed, float width, Rgba colour) {
  if (points.size() < 2) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (const Vec2& p : points) pts.push_back(to_imvec(p));
  list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), straight_colour(colour),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

void ImGuiPainter::line(Vec2 from, Vec2 to, float width, Rgba colour) {
  // Not AddLine: it shifts by half a pixel, which would set lines off from
  // the fills they sit on.
  const ImVec2 pts[2] = {to_imvec(from), to_imvec(to)};
  list_->AddPolyline(pts, 2, straight_colour(colour), ImDrawFlags_None, width);
}

void ImGuiPainter::circle(Vec2 centre, float radius, Rgba colour) {
  list_->AddCircleFilled(to_imvec(centre), radius, straight_colour(colour));
}

void ImGuiPainter::rect(Rect box, float corner_radius, Rgba colour) {
  list_->AddRectFilled(to_imvec(box.min), to_imvec(box.max), straight_colour(colour), corner_radius,
                       ImDrawFlags_RoundCornersAll);
}

}  // namespace veltrix::icons

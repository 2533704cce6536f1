// The icon painter on a Dear ImGui draw list.
//
// The icons' colours are premultiplied; ImGui's OpenGL back end blends
// straight alpha, so every colour is converted here, at the one point where
// it reaches the draw list (otherwise translucent white would come out grey).
#pragma once

#include "icons/painter.hpp"

struct ImDrawList;

namespace veltrix::icons {

// A premultiplied colour as the packed straight-alpha colour of ImGui
// (IM_COL32 layout): each of R, G, B is c * 255 / a, rounded and held at 255.
std::uint32_t straight_colour(Rgba premultiplied);

class ImGuiPainter final : public Painter {
 public:
  // `dark` and `panel_fill` come from the current theme; the draw list is
  // borrowed for the painter's life.
  ImGuiPainter(ImDrawList* list, bool dark, Rgba panel_fill) : list_(list), dark_(dark), panel_fill_(panel_fill) {}

  bool dark() const override { return dark_; }
  Rgba panel_fill() const override { return panel_fill_; }

  void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) override;
  void path(std::span<const Vec2> points, bool closed, float width, Rgba colour) override;
  void line(Vec2 from, Vec2 to, float width, Rgba colour) override;
  void circle(Vec2 centre, float radius, Rgba colour) override;
  void rect(Rect box, float corner_radius, Rgba colour) override;

 private:
  ImDrawList* list_;
  bool dark_;
  Rgba panel_fill_;
};

}  // namespace veltrix::icons

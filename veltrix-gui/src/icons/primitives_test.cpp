/*
 * Checks the icon primitives by drawing onto a RecordingPainter and reading the kept meshes and
 * paths back with all<T>() and shapes(), clearing it between cases. Expected values are worked by
 * hand from the arithmetic of icon_tint, straight_colour, the gradient fan, point merging, the
 * rounded-box radius and the disc point count. Canvases come from canvas_on, which places a square
 * at (10, 20), so fractions map to known points.
 */
#include "icons/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "icons/imgui_painter.hpp"
#include "icons/recording_painter.hpp"
#include "testing/icon_print.hpp"

namespace veltrix::icons {
namespace {

IconCanvas canvas_on(RecordingPainter& painter, float size, bool enabled = true) {
  // A square of side `size` with its top-left corner at (10, 20), so w equals size.
  return make_canvas(painter, Rect{{10.0f, 20.0f}, {10.0f + size, 20.0f + size}}, enabled);
}

TEST(IconTint, Table) {
  struct Case {
    const char* what;
    Rgba in;
    bool enabled;
    bool dark;
    Rgba out;
  };
  // Dark mode scales by 0.45 and light mode by 0.55, with rounding: grey 155 becomes 70 or 85,
  // alpha 255 becomes 115 or 140, and greys 45 and 223 in dark mode become 20 and 100.
  const Case cases[] = {
      {"enabled keeps the colour", opaque(242, 124, 114), true, true, opaque(242, 124, 114)},
      {"enabled keeps translucent white", white_alpha(110), true, false, white_alpha(110)},
      {"disabled red in dark: grey 155 at 0.45", opaque(242, 124, 114), false, true, Rgba{70, 70, 70, 115}},
      {"disabled red in light: grey 155 at 0.55", opaque(242, 124, 114), false, false, Rgba{85, 85, 85, 140}},
      {"disabled white at 110 in light: grey 122 premultiplied to 53", white_alpha(110), false, false,
       Rgba{29, 29, 29, 61}},
      {"disabled transparent stays transparent", Rgba{10, 20, 30, 0}, false, true, Rgba{0, 0, 0, 0}},
      {"disabled black: grey 45", opaque(0, 0, 0), false, true, Rgba{20, 20, 20, 115}},
      {"disabled white in dark: grey 223", opaque(255, 255, 255), false, true, Rgba{100, 100, 100, 115}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icon_tint(c.in, c.enabled, c.dark), c.out) << c.what;
  }
}

TEST(StraightColour, UndoesPremultiplication) {
  // Reads R from the lowest byte up to A in the highest, the order in which straight_colour packs
  // with IM_COL32.
  const auto unpack = [](std::uint32_t c) {
    return Rgba{static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
                static_cast<std::uint8_t>((c >> 16) & 0xff), static_cast<std::uint8_t>(c >> 24)};
  };
  EXPECT_EQ(unpack(straight_colour(white_alpha(110))), (Rgba{255, 255, 255, 110}));
  // The dark disabled red from the tint table comes back as grey 155: (70 * 255 + 57) / 115 = 155.
  EXPECT_EQ(unpack(straight_colour(Rgba{70, 70, 70, 115})), (Rgba{155, 155, 155, 115}));
  EXPECT_EQ(unpack(straight_colour(opaque(1, 2, 3))), opaque(1, 2, 3));
  EXPECT_EQ(straight_colour(Rgba{0, 0, 0, 0}), 0u);
  // A colour brighter than its alpha cannot come from premultiplication; it
  // is held at white rather than wrapping round.
  EXPECT_EQ(unpack(straight_colour(Rgba{200, 0, 0, 100})), (Rgba{255, 0, 0, 100}));
}

TEST(FillGradientPolygon, FanGradientAndOutlines) {
  RecordingPainter painter;
  const IconCanvas c = canvas_on(painter, 52.0f);
  const std::vector<Vec2> square = {{10, 20}, {30, 20}, {30, 40}, {10, 40}};
  // The square spans y 20 to 40 around centre (20, 30), so vertices 1 and 2 sit at the top and 3
  // and 4 at the bottom.
  fill_gradient_polygon(c, square, Vec2{20, 30}, opaque(200, 100, 0), opaque(0, 100, 200), opaque(1, 2, 3));

  const auto meshes = painter.all<RecordedMesh>();
  ASSERT_EQ(meshes.size(), 1u);
  const RecordedMesh& m = meshes[0];
  ASSERT_EQ(m.vertices.size(), 5u);
  // Four triangles fanned from the centre, the last closing back to vertex 1.
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}));
  EXPECT_EQ(m.vertices[0].colour, opaque(100, 100, 100)) << "the centre at mid-height";
  EXPECT_EQ(m.vertices[1].colour, opaque(200, 100, 0)) << "top";
  EXPECT_EQ(m.vertices[3].colour, opaque(0, 100, 200)) << "bottom";

  const auto paths = painter.all<RecordedPath>();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(paths[0].closed);
  EXPECT_EQ(paths[0].points.size(), 4u);
  EXPECT_EQ(paths[0].colour, opaque(1, 2, 3));
  EXPECT_FLOAT_EQ(paths[0].width, 2.0f) << "52 / 26";

  // Without an outline colour: the fill at mid-height, darkened to 0.6, 0.6 wide.
  painter.clear();
  fill_gradient_polygon(c, square, Vec2{20, 30}, opaque(200, 100, 0), opaque(0, 100, 200), std::nullopt);
  const auto derived = painter.all<RecordedPath>();
  ASSERT_EQ(derived.size(), 1u);
  // The mid-height fill (100, 100, 100, 255) times 0.6 rounds to 60, and alpha 255 * 0.6 rounds to
  // 153.
  EXPECT_EQ(derived[0].colour, (Rgba{60, 60, 60, 153}));
  EXPECT_FLOAT_EQ(derived[0].width, 0.6f);
}

TEST(FillGradientPolygon, MergesNearPointsAndDropsCollapsedShapes) {
  RecordingPainter painter;
  const IconCanvas c = canvas_on(painter, 16.0f);

  // The first point repeated at the end is not closed twice; a point within
  // 0.05 of its predecessor is merged.
  const std::vector<Vec2> repeated = {{0, 0}, {10, 0}, {10.04f, 0}, {10, 10}, {0, 10}, {0.03f, 0.0f}};
  fill_gradient_polygon(c, repeated, Vec2{5, 5}, opaque(255, 255, 255), opaque(0, 0, 0), std::nullopt);
  ASSERT_EQ(painter.all<RecordedMesh>().size(), 1u);
  // (10.04, 0) merges into (10, 0) and (0.03, 0) into the first point, leaving 4 outline points
  // plus the centre.
  EXPECT_EQ(painter.all<RecordedMesh>()[0].vertices.size(), 5u);
  EXPECT_EQ(painter.all<RecordedPath>()[0].points.size(), 4u);

  // Fewer than three distinct points: neither fill nor outline.
  painter.clear();
  const std::vector<Vec2> flat = {{0, 0}, {0.01f, 0.0f}, {5, 5}, {5.02f, 5.0f}};
  // Merging leaves only (0, 0) and (5, 5), so even the explicit outline is skipped.
  fill_gradient_polygon(c, flat, Vec2{1, 1}, opaque(255, 255, 255), opaque(0, 0, 0), opaque(1, 1, 1));
  EXPECT_TRUE(painter.shapes().empty());

  // A rounded box of zero size collapses the same way.
  fill_rounded_box(c, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, opaque(255, 255, 255), opaque(0, 0, 0), opaque(1, 1, 1));
  EXPECT_TRUE(painter.shapes().empty());
}

TEST(FillRoundedBox, RadiusHeldToHalfTheSmallerSide) {
  struct Case {
    const char* what;
    float x0, y0, x1, y1, radius;
    float expected_radius;  // in points, on a 100-point canvas
    std::size_t kept_points;
  };
  // A box 20 high with radius 0.5 is held to r = 10. The right side's two ends meet as the first
  // and last point and the left side's meet in the middle, so 28 points become 26. A reversed box
  // gets r = 0, and each corner's seven points collapse to one.
  const Case cases[] = {
      {"radius as given", 0.1f, 0.1f, 0.9f, 0.5f, 0.05f, 5.0f, 28},
      // The straight sides vanish: quarters that meet share an end point.
      {"radius beyond half the height", 0.1f, 0.1f, 0.9f, 0.3f, 0.5f, 10.0f, 26},
      {"negative size: radius 0, four corners", 0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.0f, 4},
  };
  for (const Case& k : cases) {
    RecordingPainter painter;
    const IconCanvas c = canvas_on(painter, 100.0f);
    fill_rounded_box(c, k.x0, k.y0, k.x1, k.y1, k.radius, opaque(255, 255, 255), opaque(0, 0, 0), opaque(1, 1, 1));
    const auto meshes = painter.all<RecordedMesh>();
    ASSERT_EQ(meshes.size(), 1u) << k.what;
    const auto& v = meshes[0].vertices;
    EXPECT_EQ(v.size() - 1, k.kept_points) << k.what;
    // The first point (bottom-right corner, 0 degrees) lies `radius` left of
    // the right edge's corner centre, so it sits on the right edge.
    const float right = 10.0f + std::max(k.x0, k.x1) * 100.0f;
    const float bottom = 20.0f + std::max(k.y0, k.y1) * 100.0f;
    // For the reversed box, the first point lies at x1, not at the larger x, so its position is
    // not checked.
    if (k.x1 > k.x0) {
      EXPECT_NEAR(v[1].pos.x, right, 1e-3f) << k.what;
      EXPECT_NEAR(v[1].pos.y, bottom - k.expected_radius, 1e-3f) << k.what;
    }
  }
}

TEST(FillDisc, PointCountByCanvasWidth) {
  struct Case {
    float width;
    std::size_t points;
  };
  // 23.9 and 24.0 sit on either side of the switch from 20 to 40 points; 14 and 60 are the ends of
  // the documented size range.
  for (const Case k : {Case{23.9f, 20}, Case{24.0f, 40}, Case{14.0f, 20}, Case{60.0f, 40}}) {
    RecordingPainter painter;
    const IconCanvas c = canvas_on(painter, k.width);
    fill_disc(c, 0.5f, 0.5f, 0.4f, opaque(255, 255, 255), opaque(0, 0, 0), std::nullopt);
    ASSERT_EQ(painter.all<RecordedMesh>().size(), 1u) << k.width;
    // The mesh adds the centre vertex; the outline has only the ring.
    EXPECT_EQ(painter.all<RecordedMesh>()[0].vertices.size(), k.points + 1) << k.width;
    EXPECT_EQ(painter.all<RecordedPath>()[0].points.size(), k.points) << k.width;
  }
}

TEST(ArrowPoints, Outline) {
  const auto p = arrow_points(Vec2{0, 10}, Vec2{0, 0}, 4.0f, 1.0f, 3.0f);
  // Pointing up: u = (0, -1), n = (1, 0), head base at y 4.
  const Vec2 expected[7] = {{1, 10}, {1, 4}, {3, 4}, {0, 0}, {-3, 4}, {-1, 4}, {-1, 10}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(p[static_cast<std::size_t>(i)].x, expected[i].x, 1e-5f) << i;
    EXPECT_NEAR(p[static_cast<std::size_t>(i)].y, expected[i].y, 1e-5f) << i;
  }
  // Zero length: every point on the tail, which then draws nothing.
  for (const Vec2& q : arrow_points(Vec2{5, 5}, Vec2{5, 5}, 4.0f, 1.0f, 3.0f)) EXPECT_EQ(q, (Vec2{5, 5}));
}

TEST(Strokes, EmptyStrokesAreDropped) {
  RecordingPainter painter;
  const IconCanvas c = canvas_on(painter, 32.0f);
  // Zero and negative widths and a fully transparent colour are each dropped.
  stroke_line(c, Vec2{0, 0}, Vec2{1, 1}, 0.0f, opaque(1, 2, 3));
  stroke_line(c, Vec2{0, 0}, Vec2{1, 1}, -1.0f, opaque(1, 2, 3));
  stroke_line(c, Vec2{0, 0}, Vec2{1, 1}, 2.0f, Rgba{0, 0, 0, 0});
  const std::vector<Vec2> pts = {{0, 0}, {1, 1}, {2, 0}};
  stroke_path(c, pts, false, 0.0f, opaque(1, 2, 3));
  stroke_path(c, pts, true, 1.0f, Rgba{0, 0, 0, 0});
  EXPECT_TRUE(painter.shapes().empty());
  // An enabled colour at alpha 1 is still drawn; when enabled, only alpha 0 is dropped.
  stroke_line(c, Vec2{0, 0}, Vec2{1, 1}, 0.5f, white_alpha(1));
  EXPECT_EQ(painter.shapes().size(), 1u);
}

TEST(Sparkle, FourPointsStartingStraightUp) {
  RecordingPainter painter;
  const IconCanvas c = canvas_on(painter, 100.0f);
  // The canvas runs from (10, 20) to (110, 120), so the centre is (60, 70) and the outer point
  // lies 30 above it at (60, 40).
  draw_sparkle(c, 0.5f, 0.5f, 0.3f, 0.1f, true);
  const auto meshes = painter.all<RecordedMesh>();
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_EQ(meshes[0].vertices.size(), 9u);
  EXPECT_NEAR(meshes[0].vertices[1].pos.x, 60.0f, 1e-4f);
  EXPECT_NEAR(meshes[0].vertices[1].pos.y, 40.0f, 1e-4f) << "outer point straight up";
  // With `outlined` set, the outline is the dark gold given, not the derived shade.
  EXPECT_EQ(painter.all<RecordedPath>()[0].colour, opaque(154, 98, 6));
}

}  // namespace
}  // namespace veltrix::icons

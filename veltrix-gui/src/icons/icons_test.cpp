/*
 * Checks draw_icon by drawing into a RecordingPainter and inspecting the lines, circles, rects,
 * open paths and meshes it records. Every icon is placed as a square at (100, 50) on a light or
 * dark panel, so an expected position is that origin plus a fraction of the size. The cases cover
 * the widths where detail appears, the archive drawn inside Add at its own 0.86 width, grey
 * disabled colours, theme-dependent parts, padlock geometry, staying inside the rectangle, and
 * zero-sized rectangles.
 */
#include "icons/icons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "icons/recording_painter.hpp"
#include "testing/icon_print.hpp"

namespace veltrix::icons {
namespace {

constexpr Rgba kLightPanel = opaque(241, 244, 248);
constexpr Rgba kDarkPanel = opaque(34, 39, 46);

Rect square_at(float x, float y, float size) { return Rect{{x, y}, {x + size, y + size}}; }

// The painter gets the theme and the panel fill; draw_add paints its badge ring with that fill,
// and the tests below find the ring by that colour.
RecordingPainter record(IconKind kind, float size, bool enabled = true, bool dark = false) {
  RecordingPainter painter(dark, dark ? kDarkPanel : kLightPanel);
  draw_icon(painter, square_at(100.0f, 50.0f, size), kind, enabled);
  return painter;
}

std::vector<IconKind> all_kinds() {
  std::vector<IconKind> kinds;
  // Assumes the kinds are numbered from 0 to kIconKindCount − 1 with no gaps.
  for (int i = 0; i < kIconKindCount; ++i) kinds.push_back(static_cast<IconKind>(i));
  return kinds;
}

// Fine detail appears exactly at the widths where the icon is no longer
// small (20) or gets its third rib or text line (22).
TEST(DrawIcon, DetailThresholds) {
  // Each maker returns a counter for one sort of recorded primitive, matched by colour or by point
  // count, so that a case can compare the count just below its width with the count at it.
  const auto lines_in = [](Rgba colour) {
    return [colour](const RecordingPainter& p) {
      int n = 0;
      for (const auto& l : p.all<RecordedLine>()) n += l.colour == colour;
      return n;
    };
  };
  const auto circles_in = [](Rgba colour) {
    return [colour](const RecordingPainter& p) {
      int n = 0;
      for (const auto& c : p.all<RecordedCircle>()) n += c.colour == colour;
      return n;
    };
  };
  const auto paths_of = [](std::size_t points) {
    return [points](const RecordingPainter& p) {
      int n = 0;
      // Only unclosed paths are counted, which leaves closed outlines out.
      for (const auto& path : p.all<RecordedPath>()) n += !path.closed && path.points.size() == points;
      return n;
    };
  };
  const auto meshes_of = [](std::size_t vertices) {
    return [vertices](const RecordingPainter& p) {
      int n = 0;
      for (const auto& m : p.all<RecordedMesh>()) n += m.vertices.size() == vertices;
      return n;
    };
  };

  struct Case {
    const char* what;
    IconKind kind;
    float threshold;
    std::function<int(const RecordingPainter&)> count;
    int below;
    int at;
  };
  // Example: File at 21.9 draws two lines in (168, 180, 196) and at 22 three; Wizard's 9-vertex
  // meshes go from 1 to 3 when its two small sparkles appear at 20.
  const Case cases[] = {
      {"file text lines", IconKind::File, 22.0f, lines_in(opaque(168, 180, 196)), 2, 3},
      {"bin ribs", IconKind::Delete, 22.0f, lines_in(white_alpha(150)), 2, 3},
      {"shield ridge", IconKind::Test, 22.0f, lines_in(white_alpha(40)), 0, 1},
      {"archive lid line", IconKind::Archive, 22.0f, lines_in(white_alpha(110)), 0, 1},
      {"archive elapsed arc", IconKind::Archive, 22.0f, paths_of(25), 0, 1},
      {"eye highlight", IconKind::View, 20.0f, circles_in(opaque(255, 255, 255)), 0, 1},
      {"folder light line", IconKind::Folder, 20.0f, lines_in(white_alpha(120)), 0, 1},
      {"padlock light line", IconKind::Locked, 20.0f, lines_in(white_alpha(110)), 0, 1},
      {"magnifier glint", IconKind::Search, 20.0f, paths_of(11), 0, 1},
      {"small sparkles", IconKind::Wizard, 20.0f, meshes_of(9), 1, 3},
  };
  for (const Case& c : cases) {
    // Checking 0.1 below as well as at the threshold pins the comparison: a >= turned into > would
    // fail the "at" check.
    EXPECT_EQ(c.count(record(c.kind, c.threshold - 0.1f)), c.below) << c.what << " below " << c.threshold;
    EXPECT_EQ(c.count(record(c.kind, c.threshold)), c.at) << c.what << " at " << c.threshold;
  }
}

// The archive picture inside Add is 0.86 of the icon wide: large at 32
// (27.52), small at 16 (13.76) with the bigger clock radius 0.24.
TEST(DrawIcon, ArchiveInsideAddFollowsItsOwnWidth) {
  const RecordingPainter large = record(IconKind::Add, 32.0f);
  int arcs = 0;
  for (const auto& p : large.all<RecordedPath>()) arcs += !p.closed && p.points.size() == 25;
  EXPECT_EQ(arcs, 1);
  bool clasp = false;
  for (const auto& m : large.all<RecordedMesh>()) {
    for (const auto& v : m.vertices) clasp |= v.colour == opaque(255, 208, 94);
  }
  EXPECT_TRUE(clasp) << "the clasp's top edge in its top colour";

  const RecordingPainter small = record(IconKind::Add, 16.0f);
  const auto meshes = small.all<RecordedMesh>();
  // Asserted first so that meshes[2] below cannot read past the end.
  ASSERT_GE(meshes.size(), 3u);
  EXPECT_EQ(meshes.size(), 4u) << "body, lid, clock face, badge: no clasp";
  // Meshes come in drawing order, so the third one is the clock face, after body and lid.
  const RecordedMesh& face = meshes[2];
  ASSERT_EQ(face.vertices.size(), 21u) << "20 points below a width of 24";
  const float w = 0.86f * 16.0f;
  const Vec2 centre = face.vertices[0].pos;
  // Vertex 0 is the disc's centre at 100 + 0.5 × 13.76 = 106.88 and 50 + 0.665 × 13.76 = 59.1504;
  // vertex 1 lies 0.24 × 13.76 = 3.3024 to its right.
  EXPECT_NEAR(centre.x, 100.0f + 0.5f * w, 1e-4f);
  EXPECT_NEAR(centre.y, 50.0f + 0.665f * w, 1e-4f);
  EXPECT_NEAR(face.vertices[1].pos.x - centre.x, 0.24f * w, 1e-4f);
  for (const auto& p : small.all<RecordedPath>()) EXPECT_NE(p.points.size(), 25u) << "no arc";
}

// A disabled icon is grey at about half opacity in every part, except the
// ring that cuts the Add badge out, which keeps the panel's colour.
TEST(DrawIcon, DisabledIconsAreGrey) {
  for (const bool dark : {false, true}) {
    // The dark theme allows a lower alpha ceiling than the light one, 115 against 140.
    const int max_alpha = dark ? 115 : 140;
    const Rgba panel = dark ? kDarkPanel : kLightPanel;
    for (const IconKind kind : all_kinds()) {
      for (const float size : {16.0f, 32.0f}) {
        const RecordingPainter p = record(kind, size, false, dark);
        int panel_coloured = 0;
        for (const Rgba& c : p.colours()) {
          // Panel-coloured entries skip the grey checks; the count below requires exactly one of
          // them for Add and none for any other kind.
          if (c == panel) {
            ++panel_coloured;
            continue;
          }
          EXPECT_TRUE(c.r == c.g && c.g == c.b) << "kind " << int(kind) << " size " << size << " colour " << c;
          EXPECT_LE(c.a, max_alpha) << "kind " << int(kind) << " size " << size;
          // With premultiplied alpha, a grey channel can never exceed its alpha.
          EXPECT_LE(c.r, c.a) << "premultiplied";
        }
        EXPECT_EQ(panel_coloured, kind == IconKind::Add ? 1 : 0) << "kind " << int(kind) << " dark " << dark;
      }
    }
  }
}

TEST(DrawIcon, ThemeDependentParts) {
  // Kinds with a part whose colour follows the theme; every other kind is
  // painted the same in both themes.
  const std::vector<IconKind> themed = {IconKind::View,   IconKind::Delete, IconKind::Search, IconKind::Wizard,
                                        IconKind::File,   IconKind::Locked, IconKind::Unlocked};
  for (const IconKind kind : all_kinds()) {
    const bool expect_differ = std::find(themed.begin(), themed.end(), kind) != themed.end();
    const RecordingPainter light = record(kind, 32.0f, true, false);
    const RecordingPainter dark = record(kind, 32.0f, true, true);
    std::vector<Rgba> l = light.colours();
    std::vector<Rgba> d = dark.colours();
    // Removing each panel's colour from its own list leaves only the picture's colours to compare.
    if (kind == IconKind::Add) {
      // The badge ring is the panel fill, which differs by construction.
      std::erase(l, kLightPanel);
      std::erase(d, kDarkPanel);
    }
    EXPECT_EQ(l != d, expect_differ) << "kind " << int(kind);
  }

  // The lens ring's bottom is its top colour at three quarters.
  const auto lens_bottom = [](bool dark) {
    const auto meshes = record(IconKind::Search, 32.0f, true, dark).all<RecordedMesh>();
    // Vertex 11 is the point at 90 degrees, the disc's lowest.
    return meshes.at(0).vertices.at(11).colour;
  };
  // (93, 156, 230) and (42, 95, 158) at 0.75, plus 0.5 and truncated, give these two colours.
  EXPECT_EQ(lens_bottom(true), opaque(70, 117, 173));
  EXPECT_EQ(lens_bottom(false), opaque(32, 71, 119));
}

TEST(DrawIcon, PadlocksShareTheRightLeg) {
  struct Case {
    IconKind kind;
    float left_leg_y;
    Rgba keyhole;
  };
  // Keyholes are the outline colours at 0.65: gold (154, 98, 6) gives (100, 64, 4), green (23,
  // 101, 47) gives (15, 66, 31).
  for (const Case c : {Case{IconKind::Locked, 0.47f, opaque(100, 64, 4)},
                       Case{IconKind::Unlocked, 0.30f, opaque(15, 66, 31)}}) {
    const RecordingPainter p = record(c.kind, 40.0f);
    const auto paths = p.all<RecordedPath>();
    ASSERT_FALSE(paths.empty());
    // The shackle is the first path drawn, ahead of the body's light line.
    const RecordedPath& shackle = paths[0];
    ASSERT_EQ(shackle.points.size(), 17u);
    EXPECT_NEAR(shackle.points.front().x, 100.0f + 0.29f * 40.0f, 1e-4f);
    EXPECT_NEAR(shackle.points.front().y, 50.0f + c.left_leg_y * 40.0f, 1e-4f);
    EXPECT_NEAR(shackle.points.back().x, 100.0f + 0.71f * 40.0f, 1e-4f);
    EXPECT_NEAR(shackle.points.back().y, 50.0f + 0.47f * 40.0f, 1e-4f);
    const auto circles = p.all<RecordedCircle>();
    ASSERT_FALSE(circles.empty());
    EXPECT_EQ(circles.back().colour, c.keyhole);
    const auto rects = p.all<RecordedRect>();
    // The keyhole stem is the only rect in a padlock, with its fixed corner radius of 1.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].colour, c.keyhole);
    EXPECT_FLOAT_EQ(rects[0].corner_radius, 1.0f);
  }
}

// Every icon at every size its callers use draws something and stays inside
// its rectangle (strokes may reach half their width beyond a point).
TEST(DrawIcon, EveryKindStaysInsideItsRectangle) {
  for (const IconKind kind : all_kinds()) {
    for (const float size : {14.0f, 16.0f, 18.0f, 32.0f, 36.0f, 42.0f, 56.0f, 60.0f}) {
      const RecordingPainter p = record(kind, size);
      EXPECT_FALSE(p.all<RecordedMesh>().empty()) << "kind " << int(kind) << " size " << size;
      // The slack is 0.005 of the size, 0.16 at a 32-wide icon.
      const float slack = 0.005f * size;
      const auto inside = [&](Vec2 q) {
        return q.x >= 100.0f - slack && q.x <= 100.0f + size + slack && q.y >= 50.0f - slack &&
               q.y <= 50.0f + size + slack;
      };
      for (const auto& m : p.all<RecordedMesh>()) {
        for (const auto& v : m.vertices) EXPECT_TRUE(inside(v.pos)) << "kind " << int(kind) << " size " << size;
      }
      for (const auto& path : p.all<RecordedPath>()) {
        for (const auto& q : path.points) EXPECT_TRUE(inside(q)) << "kind " << int(kind) << " size " << size;
      }
      for (const auto& c : p.all<RecordedCircle>()) {
        // The ring that cuts out the Add badge reaches 0.01 w past the
        // corner; it is painted in the panel's colour, so nothing shows.
        if (c.colour == kLightPanel) continue;
        EXPECT_TRUE(inside(Vec2{c.centre.x - c.radius, c.centre.y - c.radius}) &&
                    inside(Vec2{c.centre.x + c.radius, c.centre.y + c.radius}))
            << "kind " << int(kind) << " size " << size;
      }
    }
  }
}

TEST(DrawIcon, DegenerateRectanglesDrawNoFilledShapes) {
  for (const IconKind kind : all_kinds()) {
    for (const float size : {0.0f, 0.01f}) {
      const RecordingPainter p = record(kind, size);
      // Sizes of 0 and 0.01 must yield no filled meshes, and any circle still recorded must have a
      // finite radius.
      EXPECT_TRUE(p.all<RecordedMesh>().empty()) << "kind " << int(kind) << " size " << size;
      for (const auto& c : p.all<RecordedCircle>()) EXPECT_TRUE(std::isfinite(c.radius));
    }
  }
}

}  // namespace
}  // namespace veltrix::icons

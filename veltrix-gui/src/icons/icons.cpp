/*
 * Draws each icon kind as vector shapes into a Painter, scaled to whatever rectangle it is given.
 * draw_icon builds one IconCanvas from the painter, the rectangle and the enabled flag, then hands
 * it to a per-kind routine. Each routine places its shapes by fractions of the icon's width and
 * height through the canvas, so one picture serves every size; below kSmallBelow or kDetailFrom
 * some fine strokes are dropped or thinned out. The archive picture is reused as the base of Add
 * and Extract by drawing it on a sub-canvas, which has its own width and therefore its own detail
 * level.
 */
#include "icons/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <vector>

#include "icons/primitives.hpp"

namespace veltrix::icons {
namespace {

// Colours shared by several pictures: the hand colour by both clocks, the gold by the archive
// clasp, the Extract arrow and the locked padlock, the blue disc by Info and Clock, and the navy
// as the archive's outline.
constexpr Rgba kWhite = opaque(255, 255, 255);
constexpr Rgba kHandColour = opaque(27, 40, 56);
constexpr Rgba kChestNavy = opaque(23, 60, 105);
constexpr Rgba kGoldTop = opaque(255, 208, 94);
constexpr Rgba kGoldBottom = opaque(227, 148, 18);
constexpr Rgba kGoldOutline = opaque(154, 98, 6);
constexpr Rgba kBlueDiscTop = opaque(102, 168, 238);
constexpr Rgba kBlueDiscBottom = opaque(33, 90, 154);
constexpr Rgba kBlueDiscOutline = opaque(23, 67, 117);

// Below this width an icon is small and drops its finest detail.
constexpr float kSmallBelow = 20.0f;
// From this width on ribs and text lines come in threes, and the archive
// picture is drawn large (arc, ticks, lid line, clasp).
constexpr float kDetailFrom = 22.0f;

// Degrees to radians for the float trigonometry below; 90 gives about 1.5708.
constexpr float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// Picks a colour by theme; the parts drawn with it are the ones that differ between a dark and a
// light panel.
Rgba pick(bool dark, Rgba if_dark, Rgba if_light) { return dark ? if_dark : if_light; }

// Each channel times `factor`, plus 0.5, truncated; opaque.
Rgba scaled(Rgba c, float factor) {
  // Worked example: (93, 156, 230) at 0.75 gives 69.75, 117.0 and 172.5, which become 70.25, 117.5
  // and 173.0 after adding 0.5, and truncate to (70, 117, 173). The clamp keeps a factor above 1
  // from wrapping past 255.
  const auto s = [factor](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * factor + 0.5f, 0.0f, 255.0f));
  };
  return opaque(s(c.r), s(c.g), s(c.b));
}

// A position given as fractions of the icon's width and height; c.at turns it into a painter
// point, so (0.5, 0.5) is the centre at any size.
struct Frac {
  float x;
  float y;
};

// Maps each fraction through the canvas and fills the closed shape with a top-to-bottom gradient;
// `centre`, also a fraction, is passed on as the gradient's centre point, and `outline` adds an
// edge when set.
void polygon(const IconCanvas& c, std::initializer_list<Frac> fractions, Frac centre, Rgba top, Rgba bottom,
             std::optional<Rgba> outline) {
  std::vector<Vec2> points;
  points.reserve(fractions.size());
  for (const Frac& f : fractions) points.push_back(c.at(f.x, f.y));
  fill_gradient_polygon(c, points, c.at(centre.x, centre.y), top, bottom, outline);
}

// Width is in painter units, not a fraction, so callers scale it by w themselves.
void line(const IconCanvas& c, Frac from, Frac to, float width, Rgba colour) {
  stroke_line(c, c.at(from.x, from.y), c.at(to.x, to.y), width, colour);
}

// Strokes an unclosed polyline; the tests tell the arc, glint, check, handle and shackle apart by
// such open paths and their point counts.
void open_path(const IconCanvas& c, std::span<const Vec2> points, float width, Rgba colour) {
  stroke_path(c, points, false, width, colour);
}

// A filled circle; `tinted` is off only for parts that keep their colour.
void dot(const IconCanvas& c, Vec2 centre, float radius, Rgba colour, bool tinted = true) {
  const Rgba paint = tinted ? icon_tint(colour, c.enabled, c.dark) : colour;
  // A zero radius or a fully transparent paint sends no circle to the painter at all.
  if (radius <= 0.0f || paint.a == 0) return;
  c.painter->circle(centre, radius, paint);
}

void box(const IconCanvas& c, Vec2 min, Vec2 max, float corner_radius, Rgba colour) {
  const Rgba paint = icon_tint(colour, c.enabled, c.dark);
  // An empty or inverted rectangle, as at a zero icon size, or a transparent paint draws nothing.
  if (paint.a == 0 || max.x <= min.x || max.y <= min.y) return;
  c.painter->rect(Rect{min, max}, corner_radius, paint);
}

Vec2 offset(Vec2 p, float dx, float dy) { return Vec2{p.x + dx, p.y + dy}; }

// Points on a circle around `centre` at `angles_degrees` (0 to the right,
// growing clockwise on screen).
Vec2 polar(Vec2 centre, float distance, float degrees) {
  const float a = radians(degrees);
  // Screen y grows downwards, so positive angles turn clockwise and -90 points straight up.
  return Vec2{centre.x + distance * std::cos(a), centre.y + distance * std::sin(a)};
}

// The elapsed third of a turn on the archive's clock, clockwise from twelve.
std::array<Vec2, 25> clock_arc_points(Vec2 centre, float distance) {
  // 25 points 5 degrees apart run from -90 to +30 degrees, 120 degrees in all; the count of 25 is
  // also how the tests tell this arc from the 11-point glint.
  std::array<Vec2, 25> points;
  for (int i = 0; i < 25; ++i) {
    points[static_cast<std::size_t>(i)] = polar(centre, distance, -90.0f + static_cast<float>(i) * 5.0f);
  }
  return points;
}

// The magnifier's glint: a short arc on the upper left of the glass.
std::array<Vec2, 11> glint_points(Vec2 centre, float distance) {
  // Eleven points 0.12 radians apart cover 1.2 radians from the fixed start angle, which is given
  // in radians rather than going through radians().
  std::array<Vec2, 11> points;
  for (int i = 0; i < 11; ++i) {
    const float a = 3.2986722f + (static_cast<float>(i) / 10.0f) * 1.2f;
    points[static_cast<std::size_t>(i)] = Vec2{centre.x + distance * std::cos(a), centre.y + distance * std::sin(a)};
  }
  return points;
}

// The chest with its clock, alone (Archive) or as the base of Add and Extract.
void draw_archive_glyph(const IconCanvas& c) {
  const float w = c.w;
  // Decided by the canvas's own width, so inside Add and Extract the 0.86 sub-canvas decides: a
  // 32-wide icon gives 27.52 and the large picture, a 16-wide one 13.76 and the small one.
  const bool large = w >= kDetailFrom;
  // Body first, then the lid, whose span of 0.19 to 0.40 overlaps the body's top at 0.36.
  fill_rounded_box(c, 0.10f, 0.36f, 0.90f, 0.94f, 0.08f, opaque(79, 149, 224), opaque(31, 79, 140), kChestNavy);
  fill_rounded_box(c, 0.04f, 0.19f, 0.96f, 0.40f, 0.07f, opaque(134, 189, 243), opaque(58, 124, 198), kChestNavy);
  if (large) {
    line(c, {0.12f, 0.235f}, {0.88f, 0.235f}, 0.03f * w, white_alpha(110));
    fill_rounded_box(c, 0.43f, 0.31f, 0.57f, 0.45f, 0.03f, kGoldTop, kGoldBottom, kGoldOutline);
  }
  // Without arc and ticks the small face is drawn larger, 0.24 against 0.215 of the width.
  const float r = large ? 0.215f : 0.24f;
  fill_disc(c, 0.5f, 0.665f, r, kWhite, opaque(223, 233, 245), kChestNavy);
  const Vec2 centre = c.at(0.5f, 0.665f);
  if (large) {
    // With r at 0.215 the arc runs at 0.18 of the width and the ticks between 0.14 and 0.105, all
    // inside the face.
    const auto arc = clock_arc_points(centre, (r - 0.035f) * w);
    open_path(c, arc, 0.035f * w, opaque(232, 163, 28));
    for (const float degrees : {0.0f, 90.0f, 180.0f, 270.0f}) {
      stroke_line(c, polar(centre, (r - 0.075f) * w, degrees), polar(centre, (r - 0.11f) * w, degrees), 0.022f * w,
                  opaque(61, 88, 120));
    }
  }
  // Hands keep at least one unit of width: at w 22 the formula gives exactly 1, at 44 it gives 2.
  const float hand_width = std::max(w / 22.0f, 1.0f);
  // The long hand points straight up, 0.68 r long; the short one goes 0.48 r right and 0.12 r
  // down.
  stroke_line(c, centre, offset(centre, 0.0f, -0.68f * r * w), hand_width, kHandColour);
  stroke_line(c, centre, offset(centre, 0.48f * r * w, 0.12f * r * w), hand_width, kHandColour);
  // The centre pin, at least 1.2 wide, covers the point where the hands meet; it is orange only in
  // the large picture.
  dot(c, centre, std::max(0.035f * w, 1.2f), large ? opaque(217, 130, 10) : kHandColour);
}

void draw_add(const IconCanvas& c) {
  const float w = c.w;
  const Rect& r = c.rect;
  // The archive fills the top-left 0.86 of the icon, leaving the lower right corner for the badge.
  draw_archive_glyph(c.sub(Rect{r.min, Vec2{r.min.x + 0.86f * w, r.min.y + 0.86f * c.h()}}));
  // The ring cuts the badge out of the picture in the panel's own colour,
  // which stays as it is on a disabled icon.
  dot(c, c.at(0.76f, 0.76f), 0.25f * w, c.painter->panel_fill(), false);
  // The badge disc at radius 0.20 sits inside the 0.25 ring, leaving a band of 0.05 in the panel's
  // colour around it; the ring itself reaches 0.76 + 0.25 = 1.01 of the width, slightly past the
  // corner.
  fill_disc(c, 0.76f, 0.76f, 0.20f, opaque(95, 210, 131), opaque(32, 132, 61), opaque(23, 101, 47));
  // Each plus arm spans 0.22 of the width through the badge centre and stays at least 1.6 wide at
  // small sizes.
  const float plus = std::max(0.075f * w, 1.6f);
  line(c, {0.65f, 0.76f}, {0.87f, 0.76f}, plus, kWhite);
  line(c, {0.76f, 0.65f}, {0.76f, 0.87f}, plus, kWhite);
}

void draw_extract(const IconCanvas& c) {
  const float w = c.w;
  const Rect& r = c.rect;
  // The archive is moved down by 0.14 of the width, and the arrow rises from (0.60, 0.46) over it
  // towards the top-right corner.
  const Vec2 min{r.min.x, r.min.y + 0.14f * w};
  draw_archive_glyph(c.sub(Rect{min, Vec2{min.x + 0.86f * w, min.y + 0.86f * c.h()}}));
  const auto arrow = arrow_points(c.at(0.60f, 0.46f), c.at(0.97f, 0.05f), 0.27f * w, 0.075f * w, 0.19f * w);
  // The midpoint of the arrow's second and sixth points is passed as the gradient's centre.
  const Vec2 base = Vec2{(arrow[1].x + arrow[5].x) / 2.0f, (arrow[1].y + arrow[5].y) / 2.0f};
  fill_gradient_polygon(c, arrow, base, kGoldTop, kGoldBottom, kGoldOutline);
}

void draw_test(const IconCanvas& c) {
  const float w = c.w;
  // The right flank curves in towards the tip; the left flank mirrors it.
  constexpr std::array<float, 8> flank_y = {0.3500007f, 0.456375f, 0.5506359f, 0.6386265f,
                                            0.7226099f, 0.8037471f, 0.8827274f, 0.96f};
  // Right flank: x = 0.87 − 0.37 s² for s = 1/8 … 1, so it narrows slowly at first and reaches the
  // centre line, x 0.5, at the tip where s is 1 and y is 0.96.
  std::array<Frac, 8> right;
  for (int i = 1; i <= 8; ++i) {
    const float s = static_cast<float>(i) / 8.0f;
    right[static_cast<std::size_t>(i - 1)] = Frac{0.87f - 0.37f * s * s, flank_y[static_cast<std::size_t>(i - 1)]};
  }
  std::vector<Vec2> shield;
  shield.reserve(18);
  shield.push_back(c.at(0.5f, 0.05f));
  shield.push_back(c.at(0.87f, 0.17f));
  for (const Frac& f : right) shield.push_back(c.at(f.x, f.y));
  // The left flank mirrors right points 7 down to 1 about x 0.5; the eighth point is the tip on
  // the centre line and is not repeated, giving 1 + 1 + 8 + 7 + 1 = 18 points.
  for (int i = 7; i >= 1; --i) {
    const Frac& f = right[static_cast<std::size_t>(i - 1)];
    shield.push_back(c.at(1.0f - f.x, f.y));
  }
  shield.push_back(c.at(0.13f, 0.17f));
  fill_gradient_polygon(c, shield, c.at(0.5f, 0.45f), opaque(69, 205, 184), opaque(15, 122, 105),
                        opaque(11, 92, 80));
  if (w >= kDetailFrom) line(c, {0.5f, 0.12f}, {0.5f, 0.86f}, 0.02f * w, white_alpha(40));
  const std::array<Vec2, 3> check = {c.at(0.31f, 0.50f), c.at(0.45f, 0.64f), c.at(0.71f, 0.35f)};
  // The check mark stays at least 1.8 wide so it survives at the smallest sizes.
  open_path(c, check, std::max(0.095f * w, 1.8f), kWhite);
}

void draw_view(const IconCanvas& c) {
  const float w = c.w;
  std::vector<Vec2> eye;
  eye.reserve(28);
  // sin(πi/14) raised to 0.85: zero at both corners, 1 in the middle, and fuller than a plain sine
  // near the ends.
  const auto lid = [](int i) { return std::pow(std::sin(std::numbers::pi_v<float> * static_cast<float>(i) / 14.0f), 0.85f); };
  const auto x_at = [](int i) { return 0.05f + 0.9f * (static_cast<float>(i) / 14.0f); };
  // 15 upper points left to right, then 13 lower points back right to left. The lower run leaves
  // out i 0 and 14, which the upper run already holds, so the outline has 28 points and opens 0.3
  // of the height each way at the middle.
  for (int i = 0; i <= 14; ++i) eye.push_back(c.at(x_at(i), 0.5f - 0.3f * lid(i)));
  for (int i = 13; i >= 1; --i) eye.push_back(c.at(x_at(i), 0.5f + 0.3f * lid(i)));
  fill_gradient_polygon(c, eye, c.at(0.5f, 0.5f), kWhite, opaque(228, 235, 243),
                        pick(c.dark, opaque(154, 167, 184), opaque(74, 86, 104)));
  fill_disc(c, 0.5f, 0.5f, 0.18f, opaque(120, 182, 244), opaque(29, 90, 160), opaque(22, 63, 112));
  dot(c, c.at(0.5f, 0.5f), 0.075f * w, opaque(14, 27, 42));
  if (w >= kSmallBelow) dot(c, c.at(0.555f, 0.445f), 0.035f * w, kWhite);
}

void draw_delete(const IconCanvas& c) {
  const float w = c.w;
  // The bin body narrows from 0.58 of the width at its top to 0.48 at its bottom.
  polygon(c, {{0.21f, 0.29f}, {0.79f, 0.29f}, {0.74f, 0.94f}, {0.26f, 0.94f}}, {0.5f, 0.6f},
          opaque(242, 124, 114), opaque(192, 54, 47), opaque(142, 36, 34));
  const float rib = std::max(0.04f * w, 1.0f);
  // Three ribs from kDetailFrom on, two below it; each is at least 1 wide.
  const auto ribs = w >= kDetailFrom ? std::vector<float>{0.38f, 0.50f, 0.62f} : std::vector<float>{0.41f, 0.59f};
  for (const float x : ribs) line(c, {x, 0.40f}, {x, 0.84f}, rib, white_alpha(150));
  const std::array<Vec2, 4> handle = {c.at(0.39f, 0.18f), c.at(0.39f, 0.10f), c.at(0.61f, 0.10f),
                                      c.at(0.61f, 0.18f)};
  // The handle is stroked before the lid, so the lid box spanning 0.16 to 0.28 covers the handle's
  // feet at y 0.18.
  open_path(c, handle, outline_width(w) * 1.4f, pick(c.dark, opaque(232, 176, 171), opaque(142, 36, 34)));
  fill_rounded_box(c, 0.13f, 0.16f, 0.87f, 0.28f, 0.03f, opaque(226, 98, 90), opaque(168, 44, 39),
                   opaque(142, 36, 34));
}

void draw_search(const IconCanvas& c) {
  const float w = c.w;
  const Rgba handle = pick(c.dark, opaque(194, 203, 214), opaque(58, 67, 82));
  // The handle is drawn before the lens, so the ring of radius 0.31 around (0.41, 0.41) covers its
  // inner end at (0.60, 0.60), about 0.27 from the centre; the dot rounds off its outer end.
  line(c, {0.60f, 0.60f}, {0.88f, 0.88f}, 0.14f * w, handle);
  dot(c, c.at(0.88f, 0.88f), 0.07f * w, handle);
  const Rgba ring_top = pick(c.dark, opaque(93, 156, 230), opaque(42, 95, 158));
  // The ring's lower colour is its top colour at three quarters, computed through scaled.
  fill_disc(c, 0.41f, 0.41f, 0.31f, ring_top, scaled(ring_top, 0.75f),
            pick(c.dark, opaque(156, 198, 245), opaque(29, 74, 128)));
  fill_disc(c, 0.41f, 0.41f, 0.225f, opaque(242, 248, 255), opaque(178, 212, 246), std::nullopt);
  if (w >= kSmallBelow) {
    const auto glint = glint_points(c.at(0.41f, 0.41f), 0.15f * w);
    open_path(c, glint, 0.04f * w, kWhite);
  }
}

void draw_wizard(const IconCanvas& c) {
  const float w = c.w;
  const Rgba shaft = pick(c.dark, opaque(179, 189, 202), opaque(57, 66, 82));
  line(c, {0.12f, 0.90f}, {0.56f, 0.46f}, 0.11f * w, shaft);
  // A white tip overlaps the shaft's upper end from 0.50 to 0.58.
  line(c, {0.50f, 0.52f}, {0.58f, 0.44f}, 0.11f * w, kWhite);
  dot(c, c.at(0.12f, 0.90f), 0.055f * w, shaft);
  // The large sparkle is always drawn; the two small ones only from kSmallBelow.
  draw_sparkle(c, 0.70f, 0.30f, 0.28f, 0.085f, true);
  if (w >= kSmallBelow) {
    draw_sparkle(c, 0.27f, 0.22f, 0.10f, 0.035f, false);
    draw_sparkle(c, 0.88f, 0.66f, 0.085f, 0.03f, false);
  }
}

void draw_info(const IconCanvas& c) {
  const float w = c.w;
  fill_disc(c, 0.5f, 0.5f, 0.44f, kBlueDiscTop, kBlueDiscBottom, kBlueDiscOutline);
  dot(c, c.at(0.5f, 0.29f), 0.068f * w, kWhite);
  const float cx = c.rect.min.x + 0.5f * w;
  // The stem's corner radius is rounded to whole units: 0.64 at a 32-wide icon gives 1, and 0.28
  // at 14 gives 0.
  const float corner = std::clamp(std::round(0.02f * w), 0.0f, 255.0f);
  box(c, Vec2{cx - 0.06f * w, c.rect.min.y + 0.42f * c.h()}, Vec2{cx + 0.06f * w, c.rect.min.y + 0.76f * c.h()},
      corner, kWhite);
}

void draw_folder(const IconCanvas& c) {
  // The back panel with its tab on the upper left goes first; the front box from 0.34 down then
  // covers its lower part.
  polygon(c, {{0.05f, 0.86f}, {0.05f, 0.20f}, {0.10f, 0.15f}, {0.38f, 0.15f}, {0.46f, 0.25f}, {0.95f, 0.25f},
              {0.95f, 0.86f}},
          {0.5f, 0.55f}, opaque(233, 177, 58), opaque(201, 138, 20), opaque(156, 106, 14));
  fill_rounded_box(c, 0.05f, 0.34f, 0.95f, 0.88f, 0.05f, opaque(255, 223, 134), opaque(242, 178, 58),
                   opaque(168, 118, 15));
  if (c.w >= kSmallBelow) line(c, {0.09f, 0.39f}, {0.91f, 0.39f}, 0.03f * c.w, white_alpha(120));
}

void draw_file(const IconCanvas& c) {
  const float w = c.w;
  const Rgba outline = pick(c.dark, opaque(169, 180, 194), opaque(124, 136, 154));
  polygon(c, {{0.18f, 0.05f}, {0.62f, 0.05f}, {0.84f, 0.27f}, {0.84f, 0.95f}, {0.18f, 0.95f}}, {0.5f, 0.5f}, kWhite,
          opaque(230, 236, 243), outline);
  // The folded corner is a triangle painted over the page's cut corner, sharing its diagonal from
  // (0.62, 0.05) to (0.84, 0.27).
  polygon(c, {{0.62f, 0.05f}, {0.84f, 0.27f}, {0.62f, 0.27f}}, {0.68f, 0.20f}, opaque(223, 230, 239),
          opaque(196, 207, 220), outline);
  // Three text lines from kDetailFrom on, two below it, each at least 1 wide.
  const auto rows = w >= kDetailFrom ? std::vector<float>{0.45f, 0.59f, 0.73f} : std::vector<float>{0.52f, 0.72f};
  for (const float y : rows) line(c, {0.30f, y}, {0.72f, y}, std::max(0.05f * w, 1.0f), opaque(168, 180, 196));
}

void draw_up(const IconCanvas& c) {
  const float w = c.w;
  const auto arrow = arrow_points(c.at(0.5f, 0.92f), c.at(0.5f, 0.08f), 0.38f * w, 0.10f * w, 0.30f * w);
  const Vec2 base = Vec2{(arrow[1].x + arrow[5].x) / 2.0f, (arrow[1].y + arrow[5].y) / 2.0f};
  fill_gradient_polygon(c, arrow, base, opaque(114, 176, 240), opaque(34, 89, 154), kBlueDiscOutline);
}

void draw_padlock(const IconCanvas& c, bool locked) {
  const float w = c.w;
  // Locked lowers the arch to 0.32 and runs the left leg down to 0.47, into the body that starts
  // at 0.44; unlocked lifts the arch to 0.22 and stops the left leg at 0.30, above the body.
  const float leg_start = locked ? 0.47f : 0.30f;
  const float arch_y = locked ? 0.32f : 0.22f;
  const Rgba top = locked ? kGoldTop : opaque(95, 210, 131);
  const Rgba bottom = locked ? kGoldBottom : opaque(32, 132, 61);
  const Rgba outline = locked ? kGoldOutline : opaque(23, 101, 47);

  std::vector<Vec2> shackle;
  shackle.reserve(17);
  shackle.push_back(c.at(0.29f, leg_start));
  // The arc's 15 points sweep from 180 to 360 degrees around (0.5, arch_y) at radius 0.21, so it
  // ends at x 0.29 and 0.71 where the legs run; with both leg ends the path has 17 points.
  for (int i = 0; i <= 14; ++i) {
    const float a = radians(180.0f + static_cast<float>(i) * (180.0f / 14.0f));
    shackle.push_back(c.at(0.5f + 0.21f * std::cos(a), arch_y + 0.21f * std::sin(a)));
  }
  // The right leg ends at 0.47 inside the body in both states.
  shackle.push_back(c.at(0.71f, 0.47f));
  open_path(c, shackle, 0.11f * w, pick(c.dark, opaque(195, 204, 216), opaque(86, 98, 117)));

  // The body is filled after the shackle, so it hides the leg ends.
  fill_rounded_box(c, 0.13f, 0.44f, 0.87f, 0.95f, 0.10f, top, bottom, outline);
  if (w >= kSmallBelow) line(c, {0.19f, 0.50f}, {0.81f, 0.50f}, 0.03f * w, white_alpha(110));
  // Gold outline (154, 98, 6) at 0.65 gives (100, 64, 4); the green (23, 101, 47) gives (15, 66,
  // 31).
  const Rgba keyhole = scaled(outline, 0.65f);
  dot(c, c.at(0.5f, 0.64f), 0.075f * w, keyhole);
  box(c, c.at(0.47f, 0.64f), c.at(0.53f, 0.80f), 1.0f, keyhole);
}

void draw_drive(const IconCanvas& c) {
  fill_rounded_box(c, 0.05f, 0.28f, 0.95f, 0.78f, 0.09f, opaque(241, 244, 248), opaque(181, 192, 205),
                   opaque(95, 107, 124));
  line(c, {0.14f, 0.62f}, {0.60f, 0.62f}, std::max(0.05f * c.w, 1.0f), opaque(125, 137, 154));
  fill_disc(c, 0.80f, 0.62f, 0.06f, opaque(127, 240, 160), opaque(31, 154, 74), std::nullopt);
}

void draw_clock(const IconCanvas& c) {
  const float w = c.w;
  fill_disc(c, 0.5f, 0.5f, 0.44f, kBlueDiscTop, kBlueDiscBottom, kBlueDiscOutline);
  fill_disc(c, 0.5f, 0.5f, 0.34f, kWhite, opaque(226, 235, 246), std::nullopt);
  const Vec2 centre = c.at(0.5f, 0.5f);
  const float hand = std::max(0.0625f * w, 1.0f);
  // Long hand 0.25 of the width straight up, short hand 0.18 right and 0.06 down, both at least 1
  // wide.
  stroke_line(c, centre, offset(centre, 0.0f, -0.25f * w), hand, kHandColour);
  stroke_line(c, centre, offset(centre, 0.18f * w, 0.06f * w), hand, kHandColour);
  dot(c, centre, std::max(0.05f * w, 1.0f), opaque(217, 130, 10));
}

}  // namespace

// Every case returns from the function, so only an IconKind value outside the listed ones reaches
// the message and abort below.
void draw_icon(Painter& painter, Rect rect, IconKind kind, bool enabled) {
  const IconCanvas c = make_canvas(painter, rect, enabled);
  switch (kind) {
    case IconKind::Add: return draw_add(c);
    case IconKind::Extract: return draw_extract(c);
    case IconKind::Test: return draw_test(c);
    case IconKind::View: return draw_view(c);
    case IconKind::Delete: return draw_delete(c);
    case IconKind::Search: return draw_search(c);
    case IconKind::Wizard: return draw_wizard(c);
    case IconKind::Info: return draw_info(c);
    case IconKind::Folder: return draw_folder(c);
    case IconKind::File: return draw_file(c);
    case IconKind::Archive: return draw_archive_glyph(c);
    case IconKind::Up: return draw_up(c);
    case IconKind::Locked: return draw_padlock(c, true);
    case IconKind::Unlocked: return draw_padlock(c, false);
    case IconKind::Drive: return draw_drive(c);
    case IconKind::Clock: return draw_clock(c);
  }
  std::fprintf(stderr, "internal error: icon kind %d\n", static_cast<int>(kind));
  std::abort();
}

}  // namespace veltrix::icons

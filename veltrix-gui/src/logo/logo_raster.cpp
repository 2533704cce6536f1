#include "logo/logo_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Everything below is single precision on purpose: the installer and the GUI
// must produce the same bytes, so no step may silently widen to double.

namespace veltrix::logo {
namespace {

struct Colour {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

constexpr Colour bytes(int r, int g, int b) {
  return Colour{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                static_cast<float>(b) / 255.0f};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Colour gradient(Colour a, Colour b, float t) {
  return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Signed distance to a rounded box given the axis distances beyond the
// straight part of its edges (|p - centre| - (half extent - radius)).
float rounded_box_distance(float ax, float ay, float radius) {
  const float ox = std::max(ax, 0.0f);
  const float oy = std::max(ay, 0.0f);
  return std::min(std::max(ax, ay), 0.0f) + std::sqrt(ox * ox + oy * oy) - radius;
}

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float pax = px - ax;
  const float pay = py - ay;
  const float bax = bx - ax;
  const float bay = by - ay;
  const float h = clamp01((pax * bax + pay * bay) / (bax * bax + bay * bay));
  const float dx = pax - bax * h;
  const float dy = pay - bay * h;
  return std::sqrt(dx * dx + dy * dy);
}

const Colour kNavy = bytes(23, 60, 105);
const Colour kBodyTop = bytes(79, 149, 224);
const Colour kBodyBottom = bytes(31, 79, 140);
const Colour kLidTop = bytes(140, 194, 245);
const Colour kLidBottom = bytes(58, 124, 198);
const Colour kClaspBorder = bytes(154, 98, 6);
const Colour kClaspTop = bytes(255, 208, 94);
const Colour kClaspBottom = bytes(227, 148, 18);
const Colour kFaceTop = bytes(255, 255, 255);
const Colour kFaceBottom = bytes(223, 233, 245);
const Colour kArc = bytes(232, 163, 28);
const Colour kTick = bytes(61, 88, 120);
const Colour kHand = bytes(27, 40, 56);
const Colour kCentre = bytes(240, 160, 32);

constexpr float kClockX = 0.5f;
constexpr float kClockY = 0.665f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kArcEnd = 2.0943952f;  // one third of a turn from twelve o'clock

// Terms that depend only on the sample's y, computed once per sample row.
struct RowTerms {
  float y = 0.0f;
  float t_face = 0.0f;
  float t_clasp = 0.0f;
  float t_lid = 0.0f;
  float t_body = 0.0f;
  float ay_body = 0.0f;
  float ay_lid = 0.0f;
  float ay_clasp = 0.0f;
  float shadow_y = 0.0f;  // ((y - 0.95) / 0.045)^2
  bool lid_strip = false;
};

RowTerms row_terms(float y) {
  RowTerms t;
  t.y = y;
  t.t_face = clamp01((y - 0.45f) / 0.43f);
  t.t_clasp = clamp01((y - 0.31f) / 0.16f);
  t.t_lid = clamp01((y - 0.19f) / 0.215f);
  t.t_body = clamp01((y - 0.36f) / 0.575f);
  t.ay_body = std::fabs(y - 0.6475f) - 0.2175f;
  t.ay_lid = std::fabs(y - 0.2975f) - 0.0475f;
  t.ay_clasp = std::fabs(y - 0.39f) - 0.05f;
  const float sy = (y - 0.95f) / 0.045f;
  t.shadow_y = sy * sy;
  t.lid_strip = y >= 0.215f && y < 0.245f;
  return t;
}

struct Sample {
  Colour colour;
  float alpha = 0.0f;
};

// The clock's face colour at a sample inside the face (distance k from the
// centre, k <= 0.195).
Colour clock_face(float x, float y, float k, float t_face) {
  Colour c = gradient(kFaceTop, kFaceBottom, t_face);
  if (k > 0.16f) {
    float angle = std::atan2(x - kClockX, kClockY - y);
    if (angle < 0.0f) angle += kTwoPi;
    if (angle < kArcEnd) c = kArc;
  }
  const bool on_tick = segment_distance(x, y, 0.5f, 0.525f, 0.5f, 0.565f) < 0.011f ||
                       segment_distance(x, y, 0.64f, 0.665f, 0.60f, 0.665f) < 0.011f ||
                       segment_distance(x, y, 0.5f, 0.805f, 0.5f, 0.765f) < 0.011f ||
                       segment_distance(x, y, 0.36f, 0.665f, 0.40f, 0.665f) < 0.011f;
  if (on_tick) c = kTick;
  const bool on_hand = segment_distance(x, y, kClockX, kClockY, 0.5f, 0.52f) < 0.016f ||
                       segment_distance(x, y, kClockX, kClockY, 0.6f, 0.695f) < 0.018f;
  if (on_hand) c = kHand;
  if (k < 0.03f) c = k > 0.02f ? kHand : kCentre;
  return c;
}

// One sample of the picture: each shape that contains it overwrites what the
// shapes before it set, so the last one wins.
Sample sample_at(float x, const RowTerms& row) {
  const float y = row.y;
  Sample s;

  // Shadow: the only shape with partial coverage.
  const float sx = (x - 0.5f) / 0.44f;
  const float e = sx * sx + row.shadow_y;
  if (e < 1.0f) {
    s.colour = Colour{};
    s.alpha = std::clamp((1.0f - e) * 0.28f, 0.0f, 1.0f);
  }

  const float ax_centre = std::fabs(x - 0.5f);

  // Body, lighter towards its left edge.
  const float d_body = rounded_box_distance(ax_centre - 0.33f, row.ay_body, 0.07f);
  if (d_body < 0.0f) {
    s.alpha = 1.0f;
    if (d_body > -0.02f) {
      s.colour = kNavy;
    } else {
      Colour c = gradient(kBodyTop, kBodyBottom, row.t_body);
      if (x < 0.2f) {
        const float k = clamp01((0.2f - x) * 0.1f / 0.1f);
        c = Colour{c.r * (1.0f - k) + k, c.g * (1.0f - k) + k, c.b * (1.0f - k) + k};
      }
      s.colour = c;
    }
  }

  // Lid with its light strip.
  const float d_lid = rounded_box_distance(ax_centre - 0.40f, row.ay_lid, 0.06f);
  if (d_lid < 0.0f) {
    s.alpha = 1.0f;
    if (d_lid > -0.02f) {
      s.colour = kNavy;
    } else {
      Colour c = gradient(kLidTop, kLidBottom, row.t_lid);
      if (row.lid_strip && x >= 0.09f && x < 0.91f) {
        c = Colour{c.r * 0.55f + 0.45f, c.g * 0.55f + 0.45f, c.b * 0.55f + 0.45f};
      }
      s.colour = c;
    }
  }

  // Clasp.
  const float d_clasp = rounded_box_distance(ax_centre - 0.05f, row.ay_clasp, 0.03f);
  if (d_clasp < 0.0f) {
    s.alpha = 1.0f;
    s.colour = d_clasp > -0.016f ? kClaspBorder : gradient(kClaspTop, kClaspBottom, row.t_clasp);
  }

  // Clock: rim, then the face with its arc, ticks, hands and centre.
  const float cx = x - kClockX;
  const float cy = y - kClockY;
  const float k = std::sqrt(cx * cx + cy * cy);
  if (k < 0.215f) {
    s.alpha = 1.0f;
    s.colour = k > 0.195f ? kNavy : clock_face(x, y, k, row.t_face);
  }
  return s;
}

std::uint8_t channel_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

std::vector<std::uint8_t> rasterize_logo(std::size_t size) {
  std::size_t length = 0;
  if (__builtin_mul_overflow(size, size, &length) || __builtin_mul_overflow(length, std::size_t{4}, &length)) {
    std::fputs("internal error: logo size too large\n", stderr);
    std::abort();
  }
  std::vector<std::uint8_t> out(length, 0);
  if (size == 0) return out;

  const float n = static_cast<float>(size);
  std::vector<RowTerms> rows(4);
  for (std::size_t r = 0; r < size; ++r) {
    for (int k = 0; k < 4; ++k) {
      const float y = (static_cast<float>(r) + (static_cast<float>(k) + 0.5f) * 0.25f) / n;
      rows[static_cast<std::size_t>(k)] = row_terms(y);
    }
    for (std::size_t c = 0; c < size; ++c) {
      float sum_r = 0.0f;
      float sum_g = 0.0f;
      float sum_b = 0.0f;
      float sum_a = 0.0f;
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
          const float x = (static_cast<float>(c) + (static_cast<float>(l) + 0.5f) * 0.25f) / n;
          const Sample s = sample_at(x, rows[static_cast<std::size_t>(k)]);
          sum_r += s.colour.r * s.alpha;
          sum_g += s.colour.g * s.alpha;
          sum_b += s.colour.b * s.alpha;
          sum_a += s.alpha;
        }
      }
      if (sum_a / 16.0f > 0.0f) {
        std::uint8_t* px = out.data() + (r * size + c) * 4;
        px[0] = channel_byte(sum_r / sum_a * 255.0f);
        px[1] = channel_byte(sum_g / sum_a * 255.0f);
        px[2] = channel_byte(sum_b / sum_a * 255.0f);
        px[3] = channel_byte(sum_a / 16.0f * 255.0f);
      }
    }
  }
  return out;
}

IconImage app_icon_image() {
  return IconImage{rasterize_logo(kAppIconSize), kAppIconSize, kAppIconSize};
}

}  // namespace veltrix::logo

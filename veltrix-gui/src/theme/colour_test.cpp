/*
 * Checks the colour conversion, the per-theme colour pairs and the two palettes against fixed byte
 * values. Each test reads the colours or palettes directly and needs no setup.
 */
#include "theme/colour.hpp"

#include <gtest/gtest.h>

namespace veltrix::theme {
namespace {

TEST(Colour, PremultipliedToStraight) {
  struct Case {
    Rgba in;
    float r, g, b, a;
  };
  // The last case traces the clamp: green (25500 + 50)/100 = 255, red 510 clamps to 255, and blue
  // rounds to 128.
  const Case cases[] = {
      {opaque(47, 111, 184), 47 / 255.f, 111 / 255.f, 184 / 255.f, 1.0f},
      {white_alpha(100), 1.0f, 1.0f, 1.0f, 100 / 255.f},  // translucent white stays white, not grey
      {black_alpha(100), 0, 0, 0, 100 / 255.f},
      {{0, 0, 0, 0}, 0, 0, 0, 0},
      {{10, 20, 30, 0}, 0, 0, 0, 0},         // an impossible colour with alpha 0 is transparent
      {{200, 100, 50, 100}, 1.0f, 1.0f, 128 / 255.f, 100 / 255.f},  // over-bright bytes clamp
  };
  for (const Case& c : cases) {
    StraightRgba s = to_straight(c.in);
    EXPECT_FLOAT_EQ(s.r, c.r);
    EXPECT_FLOAT_EQ(s.g, c.g);
    EXPECT_FLOAT_EQ(s.b, c.b);
    EXPECT_FLOAT_EQ(s.a, c.a);
  }
}

// These values match the palettes: the dark accent is 0x5D9CE6 and the dark error red is 0xFF7B72,
// both as in make_dark, and the light accent is 0x2F6FB8 as in make_light.
TEST(Colour, PairsPickByDarkFlag) {
  EXPECT_EQ(colours::accent.pick(true), opaque(93, 156, 230));
  EXPECT_EQ(colours::accent.pick(false), opaque(47, 111, 184));
  EXPECT_EQ(colours::error_red.pick(true), opaque(255, 123, 114));
  EXPECT_EQ(colours::modal_backdrop, (Rgba{0, 0, 0, 100}));
}

TEST(Colour, PalettesDifferWhereTheThemesDo) {
  const Palette& light = light_palette();
  const Palette& dark = dark_palette();
  EXPECT_FALSE(light.dark);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(light.accent_fill, opaque(47, 111, 184));
  EXPECT_EQ(dark.accent_fill, opaque(53, 120, 200));
  EXPECT_EQ(light.panel_fill, opaque(241, 244, 248));
  EXPECT_EQ(dark.panel_fill, opaque(34, 39, 46));
  EXPECT_EQ(light.extreme_bg, opaque(255, 255, 255));
  EXPECT_EQ(dark.extreme_bg, opaque(26, 30, 36));
  // Neither builder sets window_corner_radius, so this line checks the value a Palette starts
  // with.
  for (const Palette* p : {&light, &dark}) {
    EXPECT_EQ(p->hovered.expansion, 0.0f);
    EXPECT_EQ(p->active.expansion, 0.0f);
    EXPECT_EQ(p->window_corner_radius, 10.0f);
  }
}

TEST(Colour, MixIsLinearAndClamped) {
  EXPECT_EQ(mix(opaque(0, 0, 0), opaque(255, 255, 255), 0.0f), opaque(0, 0, 0));
  EXPECT_EQ(mix(opaque(0, 0, 0), opaque(255, 255, 255), 1.0f), opaque(255, 255, 255));
  // At the midpoint, (0+100)/2 = 50, 100 stays 100 and (200+0)/2 = 100; an alpha that is equal at
  // both ends stays unchanged.
  EXPECT_EQ(mix(opaque(0, 100, 200), opaque(100, 100, 0), 0.5f), opaque(50, 100, 100));
}

}  // namespace
}  // namespace veltrix::theme

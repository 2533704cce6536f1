#include "logo/logo_raster.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrix::logo {
namespace {

using Pixel = std::array<int, 4>;

Pixel pixel_at(const std::vector<std::uint8_t>& image, std::size_t size, std::size_t row, std::size_t column) {
  const std::uint8_t* p = image.data() + (row * size + column) * 4;
  return Pixel{p[0], p[1], p[2], p[3]};
}

// Writes the image beside the build's other outputs, for a look by eye.
void write_png(const std::vector<std::uint8_t>& image, std::size_t size, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VLTX_BINARY_DIR) / "veltrix-gui" / "images";
  std::filesystem::create_directories(dir);
  const int n = static_cast<int>(size);
  ASSERT_NE(stbi_write_png((dir / name).c_str(), n, n, 4, image.data(), n * 4), 0) << name;
}

TEST(LogoRaster, PinnedPixelsAt256) {
  const std::vector<std::uint8_t> logo = rasterize_logo(256);
  ASSERT_EQ(logo.size(), 256u * 256u * 4u);
  write_png(logo, 256, "logo-256.png");

  // Every sample above y = 0.19 lies outside the picture.
  for (std::size_t row = 0; row < 48; ++row) {
    for (std::size_t column = 0; column < 256; ++column) {
      ASSERT_EQ(pixel_at(logo, 256, row, column), (Pixel{0, 0, 0, 0})) << row << "," << column;
    }
  }

  struct Case {
    const char* what;
    std::size_t row;
    std::size_t column;
    Pixel expected;
  };
  const Case cases[] = {
      {"lid's top border, one sample row in four covered", 48, 128, {23, 60, 105, 64}},
      {"centre of the clock", 170, 128, {240, 160, 32, 255}},
      {"centre of the shadow, black at 0.28", 243, 128, {0, 0, 0, 71}},
      {"body's left border", 100, 20, {23, 60, 105, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_at(logo, 256, c.row, c.column), c.expected) << c.what;
  }
}

TEST(LogoRaster, DegenerateSizes) {
  EXPECT_TRUE(rasterize_logo(0).empty());

  // One pixel: its 16 samples spread over the whole picture. The top sample
  // row (y = 0.125) lies above the lid; the other twelve land on the lid,
  // the clock face and the body, all opaque.
  const std::vector<std::uint8_t> one = rasterize_logo(1);
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one[3], 191);  // round(12 / 16 * 255)
  EXPECT_GT(one[2], one[0]) << "a blue picture";
}

TEST(LogoRaster, SmallerSizeIsTheSamePicture) {
  const std::vector<std::uint8_t> logo = rasterize_logo(192);
  ASSERT_EQ(logo.size(), 192u * 192u * 4u);
  write_png(logo, 192, "logo-192.png");

  // The lid starts at y = 0.19 (row 36.48), so rows 0 to 35 are empty.
  for (std::size_t row = 0; row < 36; ++row) {
    for (std::size_t column = 0; column < 192; ++column) {
      ASSERT_EQ(pixel_at(logo, 192, row, column)[3], 0) << row << "," << column;
    }
  }
  EXPECT_GT(pixel_at(logo, 192, 36, 96)[3], 0);
  // The clock's centre dot (radius 0.02, 3.8 pixels) at (0.5, 0.665).
  EXPECT_EQ(pixel_at(logo, 192, 127, 96), (Pixel{240, 160, 32, 255}));
  // Body's left border at the same place in unit coordinates as at 256.
  EXPECT_EQ(pixel_at(logo, 192, 75, 15), (Pixel{23, 60, 105, 255}));
}

TEST(LogoRaster, WindowIconIsTheLogoAt256) {
  const IconImage icon = app_icon_image();
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  EXPECT_EQ(icon.rgba, rasterize_logo(256));
}

}  // namespace
}  // namespace veltrix::logo

// The program's logo as a raster: a blue time-locked chest with a gold clasp
// and a clock face above a soft shadow, computed in code (no image files).
//
// One routine makes both the GUI's window icon and the installer's logo, so
// both programs show identical pixels. The picture is defined in unit
// coordinates and rendered by signed-distance tests with 4 x 4 supersampling,
// all in single-precision floats: the bytes for a given size are fixed and
// must not change between builds or programs.
//
// The library has no toolkit dependency; callers wrap the bytes into the
// icon or texture record of their toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrix::logo {

// The logo at `size` x `size` pixels: size * size * 4 bytes, row-major from
// the top row, each pixel R, G, B, A with straight (not premultiplied) alpha.
// Pixels that no part of the picture covers are (0, 0, 0, 0); size 0 gives
// an empty buffer. A size whose buffer length overflows ends the program.
std::vector<std::uint8_t> rasterize_logo(std::size_t size);

// An RGBA image as a window icon takes it.
struct IconImage {
  std::vector<std::uint8_t> rgba;  // width * height * 4, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Edge of the window icon in pixels.
inline constexpr std::uint32_t kAppIconSize = 256;

// The window icon of both programs: the logo at 256 x 256.
IconImage app_icon_image();

}  // namespace veltrix::logo

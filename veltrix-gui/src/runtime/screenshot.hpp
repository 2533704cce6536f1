// Window captures: the pixels of the rendered frame and a PNG writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace veltrix::runtime {

// RGBA pixels, rows top to bottom, four bytes per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads the current OpenGL back buffer (call after rendering, before the
// swap) and turns it the right way up: OpenGL's first row is the bottom one.
Image capture_framebuffer(int width, int height);

// Writes `image` as an 8-bit RGBA PNG, replacing the file, through an 8 KiB
// buffer; the pixels go as they are (no alpha conversion). Returns false on
// any failure and leaves no partial file behind.
bool save_png(const std::filesystem::path& path, const Image& image);

}  // namespace veltrix::runtime

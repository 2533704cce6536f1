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

// Writes `image` as an 8-bit RGBA PNG; the pixels go as they are (no alpha
// conversion). The PNG is written to a temporary file beside `path` and
// renamed over it when complete, so a failure leaves an existing file as it
// was. Only a regular file is replaced: a device, FIFO or folder at `path`
// is refused before anything is written. Returns false on any failure.
bool save_png(const std::filesystem::path& path, const Image& image);

}  // namespace veltrix::runtime

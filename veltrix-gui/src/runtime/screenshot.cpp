#include "runtime/screenshot.hpp"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "stb_image_write.h"

namespace veltrix::runtime {

Image capture_framebuffer(int width, int height) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> raw(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  image.rgba.resize(raw.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.rgba.data() + row * static_cast<std::size_t>(y),
                raw.data() + row * static_cast<std::size_t>(height - 1 - y), row);
  }
  return image;
}

namespace {

struct Sink {
  std::FILE* file = nullptr;
  bool failed = false;
};

void write_to(void* context, void* data, int size) {
  auto* sink = static_cast<Sink*>(context);
  if (sink->failed || size <= 0) return;
  if (std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) != static_cast<std::size_t>(size)) {
    sink->failed = true;
  }
}

}  // namespace

bool save_png(const std::filesystem::path& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return false;
  }
  Sink sink;
  sink.file = std::fopen(path.c_str(), "wb");
  if (sink.file == nullptr) return false;
  static thread_local char buffer[8192];
  std::setvbuf(sink.file, buffer, _IOFBF, sizeof buffer);
  const int ok = stbi_write_png_to_func(write_to, &sink, image.width, image.height, 4, image.rgba.data(),
                                        image.width * 4);
  const bool closed = std::fclose(sink.file) == 0;
  if (ok == 0 || sink.failed || !closed) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
  }
  return true;
}

}  // namespace veltrix::runtime

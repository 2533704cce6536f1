#include "runtime/screenshot.hpp"

#include <GL/gl.h>

#include <cstring>
#include <string_view>

#include "desktop/ownership.hpp"
#include "platform/file.hpp"
#include "stb_image_write.h"

namespace veltrix::runtime {

Image capture_framebuffer(int width, int height) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  image.rgba.resize(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  // Turned the right way up in place: one buffer of the frame's size, not two.
  std::vector<std::uint8_t> spare(row);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = image.rgba.data() + row * static_cast<std::size_t>(top);
    std::uint8_t* b = image.rgba.data() + row * static_cast<std::size_t>(bottom);
    std::memcpy(spare.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, spare.data(), row);
  }
  return image;
}

namespace {

// The first bytes of every PNG file.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

struct Sink {
  vltx::platform::File* file = nullptr;
  std::vector<std::uint8_t> buffer;
  bool failed = false;

  void flush() {
    if (!failed && !buffer.empty() && !file->write(buffer).ok()) failed = true;
    buffer.clear();
  }
};

void write_to(void* context, void* data, int size) {
  auto* sink = static_cast<Sink*>(context);
  if (sink->failed || size <= 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  sink->buffer.insert(sink->buffer.end(), bytes, bytes + size);
  if (sink->buffer.size() >= 8192) sink->flush();
}

}  // namespace

bool save_png(const std::filesystem::path& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return false;
  }
  // The file the screenshot variable names: only a regular file (or
  // nothing) is ever replaced; a device, a FIFO or a folder there is
  // refused before anything is written.
  if (!desktop::is_ours(path, desktop::UserAsked{})) return false;
  // Written beside the target and renamed into place when complete; a
  // failure removes only that temporary file. A dead run's leftover beside
  // it goes when it holds the start of a PNG, as ours do.
  auto temp = vltx::platform::TempFile::create_beside(path, ".", ".png.tmp", [](vltx::platform::File& file) {
    return vltx::platform::holds_beginning_of(file, kPngSignature, true);
  });
  if (!temp.ok()) return false;
  Sink sink;
  sink.file = &temp->file();
  sink.buffer.reserve(16384);
  const int ok = stbi_write_png_to_func(write_to, &sink, image.width, image.height, 4, image.rgba.data(),
                                        image.width * 4);
  sink.flush();
  if (ok == 0 || sink.failed) return false;
  return temp->commit(path).ok();
}

}  // namespace veltrix::runtime

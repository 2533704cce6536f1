#include "runtime/screenshot.hpp"

#include <GL/gl.h>

#include <cstring>
#include <system_error>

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
  // Only a regular file (or nothing) is ever replaced: a device, a FIFO or a
  // folder named as the target is refused before anything is written.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::regular &&
      status.type() != std::filesystem::file_type::symlink) {
    return false;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  // Written beside the target and renamed into place when complete; a
  // failure removes only that temporary file.
  auto temp = vltx::platform::TempFile::create_beside(path, ".", ".png.tmp");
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

// The program's logo in the user's hicolor icon theme, rendered by the
// shared logo routine and written as PNG files.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
// Its writers of other formats are compiled in as well and left unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <cerrno>
#include <optional>
#include <string>

#include "logo/logo_raster.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

constexpr int kSizes[] = {48, 128, 256};

std::optional<fs::path> hicolor() {
  auto data = local_data_home();
  if (!data) return std::nullopt;
  return *data / "icons" / "hicolor";
}

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The logo at `size` pixels as the PNG file we write.
std::optional<std::string> logo_png(int size) {
  const auto rgba = veltrix::logo::rasterize_logo(static_cast<std::size_t>(size));
  std::string png;
  if (stbi_write_png_to_func(append_bytes, &png, size, size, 4, rgba.data(), size * 4) == 0) return std::nullopt;
  return png;
}

}  // namespace

std::vector<fs::path> icon_files() {
  std::vector<fs::path> files;
  auto theme = hicolor();
  if (!theme) return files;
  for (int size : kSizes) {
    const fs::path dir = *theme / (std::to_string(size) + "x" + std::to_string(size));
    files.push_back(dir / "apps" / "veltrix.png");
    files.push_back(dir / "mimetypes" / "application-x-veltrix-archive.png");
  }
  return files;
}

std::vector<DesktopItem> icon_items() {
  std::vector<DesktopItem> items;
  const auto files = icon_files();
  // The program's icon and the archive type's, one size after another.
  for (std::size_t i = 0; i + 1 < files.size(); i += 2) {
    auto png = logo_png(kSizes[i / 2]);
    if (!png) continue;  // out of memory: the icon is left out, nothing else
    items.push_back({DesktopRole::Icon, files[i], *png, std::nullopt, 0644});
    items.push_back({DesktopRole::Icon, files[i + 1], std::move(*png), std::nullopt, 0644});
  }
  return items;
}

}  // namespace setup::win

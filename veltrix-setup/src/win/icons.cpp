// The program's logo in the user's hicolor icon theme, rendered by the
// shared logo routine and written as PNG files.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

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

// Ours: the very bytes we write there.
bool holds(const fs::path& file, const std::string& png) {
  auto now = read_file(file, png.size() + 1);
  return now && now.value() == png;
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

Status install_icons() {
  auto theme = hicolor();
  if (!theme) return {};
  for (int size : kSizes) {
    const auto png = logo_png(size);
    if (!png) return Err{std::string("PNG: ") + system_error_text(ENOMEM)};
    const fs::path dir = *theme / (std::to_string(size) + "x" + std::to_string(size));
    for (const fs::path& file : {dir / "apps" / "veltrix.png", dir / "mimetypes" / "application-x-veltrix-archive.png"}) {
      // Written where none is; one that stands there already is ours as it
      // is, or another's, and stays.
      if (path_kind(file) != Kind::Missing) continue;
      if (auto made = create_folders(file.parent_path()); !made)
        return Err{path_text(file.parent_path()) + ": " + system_error_text(made.error())};
      if (auto written = write_file(file, *png, 0644); !written)
        return Err{path_text(file) + ": " + system_error_text(written.error())};
    }
  }
  return {};
}

Status remove_icons() {
  Failures failures;
  std::optional<std::string> png;
  int png_size = 0;
  for (const auto& file : icon_files()) {
    // Only the logo as we write it goes.
    const int size = std::stoi(file.parent_path().parent_path().filename().string());
    if (size != png_size) {
      png = logo_png(size);
      png_size = size;
    }
    if (!png || !holds(file, *png)) continue;
    if (auto r = remove_file(file); !r && !is_not_found(r.error())) failures.add(file, r.error());
    remove_folder_if_empty(file.parent_path());
    remove_folder_if_empty(file.parent_path().parent_path());
  }
  return failures.status();
}

}  // namespace setup::win

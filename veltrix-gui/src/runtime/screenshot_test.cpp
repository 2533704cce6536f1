#include "runtime/screenshot.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "stb_image.h"

namespace veltrix::runtime {
namespace {

namespace fs = std::filesystem;

fs::path temp_folder() {
  std::string tmpl = (fs::temp_directory_path() / "veltrix-png-XXXXXX").string();
  return mkdtemp(tmpl.data());
}

TEST(SavePng, RoundTripKeepsPixelsAndAlpha) {
  fs::path dir = temp_folder();
  Image img{3, 2, {}};
  for (int i = 0; i < 3 * 2; ++i) {
    img.rgba.insert(img.rgba.end(), {static_cast<std::uint8_t>(i * 40), 7, 200, static_cast<std::uint8_t>(i * 50)});
  }
  const fs::path path = dir / "a.png";
  ASSERT_TRUE(save_png(path, img));
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 24), img.rgba);
  stbi_image_free(data);
  // Replaces an existing file.
  Image one{1, 1, {1, 2, 3, 4}};
  ASSERT_TRUE(save_png(path, one));
  data = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, 1);
  stbi_image_free(data);
  fs::remove_all(dir);
}

TEST(SavePng, FailuresLeaveNoFile) {
  fs::path dir = temp_folder();
  Image img{1, 1, {1, 2, 3, 4}};
  EXPECT_FALSE(save_png(dir / "missing" / "a.png", img));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(save_png(dir, img));  // a folder where the file must go
  EXPECT_FALSE(save_png(dir / "empty.png", Image{}));
  EXPECT_FALSE(save_png(dir / "short.png", Image{2, 2, {1, 2, 3, 4}}));
  EXPECT_FALSE(fs::exists(dir / "empty.png"));
  EXPECT_FALSE(fs::exists(dir / "short.png"));
  if (fs::exists("/dev/full")) EXPECT_FALSE(save_png("/dev/full", img));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrix::runtime

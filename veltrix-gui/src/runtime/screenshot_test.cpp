#include "runtime/screenshot.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <filesystem>

#include "platform/file.hpp"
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

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything in `dir` but the names given: no temporary file may stay.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Image noisy_image(int side) {
  Image img{side, side, {}};
  std::uint32_t x = 12345;
  for (int i = 0; i < side * side * 4; ++i) {
    x = x * 1664525u + 1013904223u;
    img.rgba.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  return img;
}

TEST(SavePng, FailuresLeaveNoFile) {
  fs::path dir = temp_folder();
  Image img{1, 1, {1, 2, 3, 4}};
  EXPECT_FALSE(save_png(dir / "missing" / "a.png", img));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(save_png(dir, img));  // a folder where the file must go
  EXPECT_FALSE(save_png(dir / "empty.png", Image{}));
  EXPECT_FALSE(save_png(dir / "short.png", Image{2, 2, {1, 2, 3, 4}}));
  EXPECT_TRUE(names_in(dir).empty());
  fs::remove_all(dir);
}

// A write that fails midway (the file-size limit stops it) leaves the file
// that stood at the target exactly as it was, and no temporary file.
TEST(SavePng, AFailedWriteLeavesTheOldFileAsItWas) {
  fs::path dir = temp_folder();
  const fs::path path = dir / "shot.png";
  { std::ofstream(path, std::ios::binary) << "the old picture"; }
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved_png = save_png(path, noisy_image(128));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(saved_png);
  EXPECT_EQ(read_all(path), "the old picture");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"shot.png"});
  fs::remove_all(dir);
}

// A target that is not a regular file is refused before anything is
// written: it stays what it was (a FIFO is never opened, so nothing blocks).
// The full device is a twin made in the test's own folder, never the
// system's node.
TEST(SavePng, TargetsThatAreNotRegularFilesAreLeftAlone) {
  fs::path dir = temp_folder();
  Image img{1, 1, {1, 2, 3, 4}};
  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(save_png(fifo, img));
  EXPECT_TRUE(fs::is_fifo(fifo));
  if (geteuid() == 0) {
    const fs::path full = dir / "full";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    EXPECT_FALSE(save_png(full, img));
    EXPECT_TRUE(fs::is_character_file(full));
  }
  const auto names = names_in(dir);
  for (const auto& name : names) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  fs::remove_all(dir);
}

// A run that died while saving left its temporary file beside the target:
// the next save removes it when it holds the start of a PNG, as ours do;
// a file of another content under such a name, and any other name, stay.
TEST(SavePng, OnlyLeftoversHoldingAPngAreRemoved) {
  fs::path dir = temp_folder();
  const auto leftover = [&](const std::string& content) {
    const fs::path path = dir / vltx::platform::make_temp_name(".", ".png.tmp");
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  const fs::path png_start = leftover(std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR");
  const fs::path cut_short = leftover("\x89PN");
  const fs::path notes = leftover("the user's notes");
  const fs::path named = dir / ".shot.png.tmp";
  std::ofstream(named, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
  ASSERT_TRUE(save_png(dir / "shot.png", Image{1, 1, {1, 2, 3, 4}}));
  EXPECT_FALSE(fs::exists(png_start));
  EXPECT_FALSE(fs::exists(cut_short));
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(fs::exists(named));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrix::runtime

// The needed-library check: ELF dynamic sections read from bytes, libraries
// looked up in a library path, an ld.so cache and default folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using Libraries = TempHome;

std::string self_bytes() {
  auto self = running_program_path();
  auto bytes = read_file(self.value(), std::size_t{1} << 31);
  return bytes ? bytes.value() : std::string{};
}

// Where this machine keeps a library, for the links the fixtures make.
fs::path system_copy(const std::string& name) {
  for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64"})
    if (fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  return {};
}

TEST_F(Libraries, NeededAndMissing) {
  const std::string elf = self_bytes();
  auto needed = needed_libraries(elf);
  ASSERT_TRUE(needed);
  for (const char* name : {"libc.so.6", "libstdc++.so.6"})
    EXPECT_NE(std::find(needed->begin(), needed->end(), name), needed->end()) << name;

  // This machine runs the test, so it has every library.
  auto none = missing_libraries(elf, LibrarySearch::of_system());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty()) << none->front();

  // A library path that holds all but one: that one is missing.
  const fs::path dir = root_ / "libs";
  fs::create_directories(dir);
  for (const auto& name : *needed) {
    if (name == "libstdc++.so.6") continue;
    ASSERT_FALSE(system_copy(name).empty()) << name;
    fs::create_symlink(system_copy(name), dir / name);
  }
  LibrarySearch hiding;
  hiding.library_path = {dir};
  auto one = missing_libraries(elf, hiding);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<std::string>{"libstdc++.so.6"});
  // Libraries the program opens itself are looked for alike, once each.
  EXPECT_EQ(*missing_libraries(elf, hiding, {"libc.so.6", "libvltx-opened.so.1", "libstdc++.so.6"}),
            (std::vector<std::string>{"libstdc++.so.6", "libvltx-opened.so.1"}));

  // A file of another kind under the name does not count, as for the loader.
  spit(dir / "libstdc++.so.6", std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(60, '\0'));
  EXPECT_EQ(*missing_libraries(elf, hiding), std::vector<std::string>{"libstdc++.so.6"});
  fs::remove(dir / "libstdc++.so.6");

  // The ld.so cache names it: found through the cache alone.
  const fs::path hidden = root_ / "elsewhere" / "libstdc++.so.6";
  fs::create_directories(hidden.parent_path());
  fs::create_symlink(system_copy("libstdc++.so.6"), hidden);
  std::string cache = "glibc-ld.so.cache1.1";
  auto put32 = [&](std::uint32_t v) { cache.append(reinterpret_cast<const char*>(&v), 4); };
  put32(1);                                   // entries
  put32(0);                                   // string bytes (unused here)
  cache.append(4, '\0');                      // flags and padding
  for (int i = 0; i < 4; ++i) put32(0);       // extension offset, unused
  const std::uint32_t strings = 48 + 24;
  const std::string key = "libstdc++.so.6", value = hidden.string();
  put32(0x0303);                              // x86-64 libc6
  put32(strings);
  put32(strings + static_cast<std::uint32_t>(key.size()) + 1);
  put32(0);
  cache.append(8, '\0');                      // hwcap
  cache += key + '\0' + value + '\0';
  spit(root_ / "ld.so.cache", cache);
  hiding.cache_file = root_ / "ld.so.cache";
  EXPECT_TRUE(missing_libraries(elf, hiding)->empty());
  // Behind the old layout as well.
  std::string both = "ld.so-1.7.0";
  both.append(1, '\0');
  std::uint32_t zero = 0;
  both.append(reinterpret_cast<const char*>(&zero), 4);
  both += cache;
  spit(root_ / "ld.so.cache", both);
  EXPECT_TRUE(missing_libraries(elf, hiding)->empty());
}

// Damaged or hostile bytes give no answer and never read out of bounds.
TEST_F(Libraries, BrokenProgramsAreNoPrograms) {
  const std::string elf = self_bytes();
  ASSERT_GT(elf.size(), 4096u);
  std::string far_header = elf;
  const std::uint64_t huge = ~std::uint64_t{0} - 8;
  std::memcpy(far_header.data() + 0x20, &huge, 8);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "#!/bin/sh\necho hi\n"},
      {"header only", elf.substr(0, 64)},
      {"cut in the program headers", elf.substr(0, 100)},
      {"program headers out of the file", far_header},
      {"32-bit", std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(200, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(needed_libraries(c.bytes)) << c.what;
    EXPECT_FALSE(missing_libraries(c.bytes, LibrarySearch::of_system())) << c.what;
  }
}

}  // namespace
}  // namespace setup::win

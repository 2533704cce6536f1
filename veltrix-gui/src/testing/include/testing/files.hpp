// File helpers for tests: a whole file's bytes, and a file written with its
// folders. Test code only.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veltrix::testing {

// The whole file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `text` to `path` (replacing it), making its folders first.
inline void spit(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace veltrix::testing

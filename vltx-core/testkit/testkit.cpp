#include "testkit.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace vltx::testkit {

const nlohmann::json& tlock_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream in(std::string(VLTX_TESTDATA_DIR) + "/tlock-vectors.json");
    if (!in) throw std::runtime_error("cannot open tlock-vectors.json");
    return nlohmann::json::parse(in);
  }();
  return vectors;
}

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace vltx::testkit

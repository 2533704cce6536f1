// Helpers shared by the tests of several rooms.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vltx::testkit {

// The public test vectors (testdata/tlock-vectors.json), parsed once.
const nlohmann::json& tlock_vectors();

// A fresh private folder under the build tree, removed again by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace vltx::testkit

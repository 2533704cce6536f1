// For tests: a private folder that stands in for the user's home, with every
// variable that leads to the user's real folders pointed into it, and the old
// values put back afterwards. A test's fixture holds one as a member (see
// also testing/language_sandbox.hpp); the file helpers come along.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "testing/files.hpp"
#include "testkit.hpp"

namespace veltrix::testing {

class EnvSandbox {
 public:
  explicit EnvSandbox(const std::string& prefix) : root_(vltx::testkit::make_temp_dir(prefix)) {
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "tmp");
    set("HOME", (root_ / "home").string());
    set("XDG_CONFIG_HOME", (root_ / "home" / ".config").string());
    set("XDG_DATA_HOME", (root_ / "home" / ".local" / "share").string());
    set("XDG_CACHE_HOME", (root_ / "home" / ".cache").string());
    unset("XDG_RUNTIME_DIR");
    set("TMPDIR", (root_ / "tmp").string());
    set("APPDATA", (root_ / "appdata").string());
    unset("LOCALAPPDATA");
    unset("VELTRIX_LANG");
    unset("VELTRIX_DRAND_RELAYS");
  }
  ~EnvSandbox() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  EnvSandbox(const EnvSandbox&) = delete;
  EnvSandbox& operator=(const EnvSandbox&) = delete;

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace veltrix::testing

// Test helpers for the window's state report (VELTRIX_STATE): reading its
// "key: value" lines and waiting until the program reports a state, in place
// of fixed sleeps. Frames drawn are counted by the frame log (window.hpp).
// Test code only.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "testing/wait.hpp"

namespace veltrix::testing {

class StateFile {
 public:
  using Facts = std::map<std::string, std::string>;

  explicit StateFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  // The facts of the last report; empty before the first one.
  Facts read() const {
    Facts facts;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      facts[line.substr(0, colon)] = value;
    }
    return facts;
  }
  std::string get(const std::string& key) const {
    const Facts facts = read();
    const auto it = facts.find(key);
    return it == facts.end() ? std::string() : it->second;
  }
  // Waits until `holds` is true of a report; false when none came to hold it
  // (kCeiling passed).
  bool wait(const std::function<bool(const Facts&)>& holds) const {
    return wait_until([&] { return holds(read()); });
  }
  bool wait_for(const std::string& key, const std::string& value) const {
    return wait([&](const Facts& f) { return f.count(key) != 0 && f.at(key) == value; });
  }

 private:
  std::filesystem::path path_;
};

}  // namespace veltrix::testing

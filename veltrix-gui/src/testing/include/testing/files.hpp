// File helpers for tests: a whole file's bytes, a file written with its
// folders, and a call that must not wait on a FIFO. Test code only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "testing/wait.hpp"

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

// Runs `call` and tells whether it returned on its own while nobody wrote to
// the FIFOs `fifos`. A call that hangs on one is released after kCeiling
// (each FIFO opened for writing and closed, so a blocked reader sees its end)
// and false comes back, so a regression fails instead of hanging.
inline bool returns_while_fifos_wait(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(kCeiling) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  return false;
}

}  // namespace veltrix::testing

#include "runtime/start_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "desktop/ownership.hpp"

namespace veltrix::runtime {
namespace {

struct Trace {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool opened = false;
};

Trace& trace() {
  static Trace t;
  return t;
}

}  // namespace

void start_trace(std::string_view step) {
  // The clock is read before the lock: a thread waiting for it is not
  // charged to its step.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  Trace& t = trace();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.opened) {
    t.opened = true;
    const char* path = std::getenv("VELTRIX_START_TRACE");
    // The file the variable names, emptied: only a regular file or nothing.
    if (path != nullptr && *path != '\0' && desktop::is_ours(path, desktop::UserAsked{})) t.file = std::fopen(path, "wb");
  }
  if (t.file == nullptr) return;
  if (std::fprintf(t.file, "%.*s %lld\n", static_cast<int>(step.size()), step.data(), ns) < 0 ||
      std::fflush(t.file) != 0) {
    std::fclose(t.file);
    t.file = nullptr;
  }
}

}  // namespace veltrix::runtime

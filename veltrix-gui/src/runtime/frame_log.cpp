#include "runtime/frame_log.hpp"

#include <cstdlib>

#include "desktop/ownership.hpp"

namespace veltrix::runtime {

FrameLog::FrameLog() {
  const char* path = std::getenv("VELTRIX_FRAME_LOG");
  // The file the variable names, emptied: only a regular file or nothing
  // (a FIFO there would hold the window in fopen for good).
  if (path != nullptr && *path != '\0' && desktop::is_ours(path, desktop::UserAsked{})) file_ = std::fopen(path, "wb");
}

FrameLog::~FrameLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void FrameLog::frame_drawn(bool exposed) {
  if (file_ == nullptr) return;
  // A write that fails (disk full) only stops the log: the window goes on.
  if (std::fputc(exposed ? 'x' : '.', file_) == EOF || std::fflush(file_) != 0) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace veltrix::runtime

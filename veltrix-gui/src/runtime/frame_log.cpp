#include "runtime/frame_log.hpp"

#include <cstdlib>

namespace veltrix::runtime {

FrameLog::FrameLog() {
  const char* path = std::getenv("VELTRIX_FRAME_LOG");
  if (path != nullptr && *path != '\0') file_ = std::fopen(path, "wb");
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

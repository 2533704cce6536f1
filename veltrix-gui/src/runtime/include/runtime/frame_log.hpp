// The frame log, for tests that drive a window: when the environment variable
// VELTRIX_FRAME_LOG names a file, the window's loop calls `frame_drawn` after
// every frame it shows, and each call appends one byte to that file: 'x' when
// the window system asked for the frame (an Expose: the window was uncovered,
// or a test asked, see below), '.' otherwise. The file's size is the number of
// frames drawn.
//
// A test that sends input and then asks for a redraw (XClearArea with
// exposures) knows that once an 'x' frame after its request is drawn, the
// program has read every event sent before it: X delivers a client's events
// in order. So it waits for frames, never for the clock. Without the variable
// (or when the file cannot be made) nothing is written and nothing fails.
#pragma once

#include <cstdio>

namespace veltrix::runtime {

class FrameLog {
 public:
  // Opens (and empties) the file named by VELTRIX_FRAME_LOG, if any.
  FrameLog();
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // One frame more, `exposed` when the window system asked for it; written
  // through at once, so a reader sees it.
  void frame_drawn(bool exposed);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace veltrix::runtime

// Screenshot mode: started unattended with VELTRIX_SCREENSHOT set, the window
// draws a fixed number of frames, saves a PNG of itself and closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/window.hpp"

namespace veltrix::shell {

inline constexpr std::uint32_t kDefaultScreenshotFrames = 40;

// The frame limit from the value of VELTRIX_SCREENSHOT_FRAMES: an unsigned
// 32-bit decimal number with an optional leading "+"; anything else (unset
// included) gives 40.
std::uint32_t screenshot_frame_limit(const char* value);

class ScreenshotMode {
 public:
  explicit ScreenshotMode(std::filesystem::path path) : path_(std::move(path)) {}

  // One step, at the end of every frame: counts the frame, asks for the next
  // one at once, sleeps 25 ms from the second frame on, and in frame N (read
  // from VELTRIX_SCREENSHOT_FRAMES in this frame) asks for the capture, which
  // is saved to the path (silently failing) before the window closes.
  void step(FrameContext& ctx);

  std::uint32_t frame_count() const { return frame_count_; }

 private:
  std::filesystem::path path_;
  std::uint32_t frame_count_ = 0;
};

// VELTRIX_THEME: set and valid text gives the dark theme exactly when it is
// "dark"; unset gives nothing (the saved setting decides).
std::optional<bool> dark_from_environment();

}  // namespace veltrix::shell

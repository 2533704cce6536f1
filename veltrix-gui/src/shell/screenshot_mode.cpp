/*
 * Counts the frames actually shown in screenshot mode, requesting repaints so they keep coming,
 * and on the frame numbered by VELTRIX_SCREENSHOT_FRAMES asks for a capture whose callback writes
 * the PNG and then closes the window. The dark-theme choice is read from the environment here too.
 */
#include "shell/screenshot_mode.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/utf8.hpp"
#include "runtime/screenshot.hpp"
#include "runtime/start_trace.hpp"

namespace veltrix::shell {

std::uint32_t screenshot_frame_limit(const char* value) {
  if (value == nullptr) return kDefaultScreenshotFrames;
  std::string_view text(value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Only a digit may start what remains, so "-5", " 5", "++5" and "+" fall back to the default
  // before reaching from_chars.
  if (text.empty() || text.front() < '0' || text.front() > '9') return kDefaultScreenshotFrames;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  // Trailing text such as "5 " or "0x10", or a value past 4294967295 (out of range for
  // from_chars), also gives the default.
  if (ec != std::errc() || end != text.data() + text.size()) return kDefaultScreenshotFrames;
  return n;
}

void ScreenshotMode::step(FrameContext& ctx) {
  if (ctx.layout_pass()) return;  // never shown: not one of the frames counted
  ++frame_count_;
  ctx.repaint.request_now();
  const std::uint32_t limit = screenshot_frame_limit(std::getenv("VELTRIX_SCREENSHOT_FRAMES"));
  if (frame_count_ >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (frame_count_ == limit) {
    ctx.request_screenshot([path = path_, &ctx](const runtime::Image& image) {
      (void)runtime::save_png(path, image);
      runtime::start_trace("png-written");
      ctx.close();
    });
  }
}

std::optional<bool> dark_from_environment() {
  const char* value = std::getenv("VELTRIX_THEME");
  // A value that is not UTF-8 counts as unset, not as a light theme.
  if (value == nullptr || !vltx::base::is_valid_utf8(value)) return std::nullopt;
  return std::strcmp(value, "dark") == 0;
}

}  // namespace veltrix::shell

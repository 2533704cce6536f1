// What the window shows until the application state is wired in: the five
// panels (menu bar, toolbar, address bar, status bar, central listing) with
// sample content in several scripts, drawn in the chosen theme, the screenshot
// mode and the close hook. It also supplies a stand-in window icon.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/screenshot_mode.hpp"
#include "shell/window.hpp"

namespace veltrix::shell {

// A 256 x 256 icon drawn in code: a rounded accent square with a clock face.
IconImage placeholder_icon();

struct PlaceholderOptions {
  std::string language = "ru";
  bool dark = false;
  std::optional<std::filesystem::path> screenshot_path;
  // Runs once when the window closes (the view folder's removal goes here).
  std::function<void()> on_close;
};

// Reads VELTRIX_LANG, VELTRIX_THEME and VELTRIX_SCREENSHOT.
PlaceholderOptions placeholder_options_from_environment();

class PlaceholderApp : public App {
 public:
  explicit PlaceholderApp(PlaceholderOptions options);
  void start(FrameContext& ctx) override;
  void frame(FrameContext& ctx) override;
  void on_close() override;

 private:
  PlaceholderOptions options_;
  std::optional<ScreenshotMode> screenshot_;
  bool closed_ = false;
};

}  // namespace veltrix::shell

// The native window of Veltrix and its frame loop (GLFW 3.3, OpenGL 3,
// Dear ImGui 1.86).
//
// The window is shown only after a few frames drawn while it is hidden have
// laid it out (bars take the height their content needed the frame before),
// so the first frame on screen is already in order. The loop is
// event-driven: it sleeps until input arrives or the earliest repaint
// request is due, draws two more frames after input (the layout
// settles over frames) and one after a wake-up from another thread. An `App`
// draws each frame; the window owns the toolkit context, the key queue, the
// modal host, the panels and the repaint scheduler and lends them to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

namespace veltrix::shell {

// A window icon: straight-alpha RGBA, rows top to bottom.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct WindowOptions {
  std::string title = "Veltrix";
  int width = 960;
  int height = 620;
  int min_width = 640;
  int min_height = 400;
  // Made on the helper thread while the window opens (a rasterised logo
  // takes a while); no icon when empty.
  std::function<IconImage()> icon;
};

// What a frame may use and ask of the window. Lent to `App` for one call.
class FrameContext {
 public:
  runtime::KeyQueue& keys;
  runtime::ModalHost& modals;
  runtime::Panels& panels;
  runtime::RepaintScheduler& repaint;

  // Sets the window's title; the window is told only when it changed.
  void set_title(std::string_view title);
  // Asks for one capture of this frame's pixels, read after the frame was
  // rendered and before it is shown; `done` gets them once the frame is on
  // screen. A second request in the same frame replaces the first.
  void request_screenshot(std::function<void(const runtime::Image&)> done);
  // Asks the window to close after this frame.
  void close() { close_requested_ = true; }

  // A context for frames run without a window (tests).
  static FrameContext for_testing(runtime::KeyQueue& k, runtime::ModalHost& m, runtime::Panels& p,
                                  runtime::RepaintScheduler& r) {
    return FrameContext(k, m, p, r);
  }
  const std::string& title() const { return title_; }
  // Whether this frame only lays the window out before it is first shown:
  // it is drawn but never displayed (screenshot mode does not count it).
  bool layout_pass() const { return layout_pass_; }

 private:
  friend class Window;
  FrameContext(runtime::KeyQueue& k, runtime::ModalHost& m, runtime::Panels& p, runtime::RepaintScheduler& r)
      : keys(k), modals(m), panels(p), repaint(r) {}
  std::string title_;
  bool title_changed_ = false;
  std::function<void(const runtime::Image&)> screenshot_;
  bool close_requested_ = false;
  bool layout_pass_ = false;
};

class App {
 public:
  virtual ~App() = default;
  // Once, on a helper thread while the window and its OpenGL context are
  // being made (which takes a while with a software renderer): CPU-only work
  // on the toolkit context such as building the font atlas. It must not touch
  // the window, OpenGL or anything the UI thread uses meanwhile.
  virtual void prepare() {}
  // Once, on the UI thread after `prepare` and before the first frame: the
  // place to apply the theme.
  virtual void start(FrameContext&) {}
  // Every frame, between the toolkit's NewFrame and Render.
  virtual void frame(FrameContext& ctx) = 0;
  // Every frame after `frame`, once the frame's layout is known
  // (`ctx.panels.layout_changed()`: another frame follows).
  virtual void frame_laid_out(FrameContext&) {}
  // When the window is asked to close (its close button, the program's own
  // request): false keeps it open, and the app closes it later itself (after
  // a last word to the user).
  virtual bool may_close() { return true; }
  // Once, when the window closes (by the user, the program or the system),
  // while the toolkit still exists: stop and join background work here.
  virtual void on_close() {}
};

// Opens the window, runs the app until the window closes and tears everything
// down. `make_app` is called once, on the helper thread while the window and
// its OpenGL context are being made (before the app's `prepare` there), so
// that reading settings, languages and the first folder waits for neither;
// the app it returns must outlive this call. Returns 0, or 1 after a message
// on standard error when no window or OpenGL context could be made or
// `make_app` threw.
int run_window(const WindowOptions& options, const std::function<App&()>& make_app);
// The same for an app made beforehand.
int run_window(const WindowOptions& options, App& app);

}  // namespace veltrix::shell

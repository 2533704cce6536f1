#include "shell/window.hpp"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "imgui.h"
#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "runtime/font_texture.hpp"
#include "runtime/frame_log.hpp"
#include "runtime/secret_text.hpp"
#include "runtime/start_trace.hpp"
#include "theme/theme.hpp"

namespace veltrix::shell {

void FrameContext::set_title(std::string_view title) {
  if (title == title_) return;
  title_ = std::string(title);
  title_changed_ = true;
}

void FrameContext::request_screenshot(std::function<void(const runtime::Image&)> done) {
  screenshot_ = std::move(done);
}

namespace {

// Set by every input callback: after input the window draws two more frames.
bool g_input_seen = false;

// At most this many hidden frames lay the window out before it is shown.
constexpr int kLayoutPasses = 8;
// At most this many frames in a row are drawn for a layout still settling.
constexpr int kSettlingFrames = 8;

void on_cursor_pos(GLFWwindow*, double, double) { g_input_seen = true; }
void on_mouse_button(GLFWwindow*, int, int, int) { g_input_seen = true; }
void on_scroll(GLFWwindow*, double, double) { g_input_seen = true; }
void on_char(GLFWwindow*, unsigned int) { g_input_seen = true; }
void on_cursor_enter(GLFWwindow*, int) { g_input_seen = true; }
void on_focus(GLFWwindow*, int) { g_input_seen = true; }
void on_size(GLFWwindow*, int, int) { g_input_seen = true; }
// The window system asked for a frame (an Expose); the frame log marks it.
bool g_exposed = false;
void on_refresh(GLFWwindow*) { g_input_seen = g_exposed = true; }

void on_glfw_error(int code, const char* description) {
  std::fprintf(stderr, "Veltrix: GLFW error %d: %s\n", code, description != nullptr ? description : "");
}

}  // namespace

class Window {
 public:
  Window(const WindowOptions& options, const std::function<App&()>& make_app)
      : options_(options), make_app_(make_app) {}
  int run();

 private:
  bool open();
  bool open_window();
  void set_icon(const IconImage& icon);
  void draw_frame(FrameContext& ctx);
  void hold_fast_presses();
  void release_held_keys();
  void close();

  const WindowOptions& options_;
  const std::function<App&()>& make_app_;
  App* app_ = nullptr;
  GLFWwindow* window_ = nullptr;
  runtime::KeyQueue keys_;
  runtime::ModalHost modals_;
  runtime::Panels panels_;
  runtime::RepaintScheduler repaint_;
  runtime::FrameLog frame_log_;
  runtime::FontTexture font_texture_;
  // The renderer's shaders and the font texture: made for the first frame
  // shown, since the hidden layout frames draw nothing.
  bool renderer_ready_ = false;
  bool shown_once_ = false;
  std::vector<int> held_keys_;
  bool held_ctrl_ = false;
  bool held_shift_ = false;
};

bool Window::open() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Frames stop while nothing changes, so a blinking caret would freeze half the time.
  io.ConfigInputTextCursorBlink = false;
  // The toolkit's keyboard navigation: arrows, Page Up/Down, Home and End
  // move the focus between the table's rows (and a dialog's widgets). It
  // leaves Enter, Backspace, Delete and Ctrl+A to the frame's shortcuts.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // For the window tests: VELTRIX_DOUBLE_CLICK_TIME=<seconds> (up to an
  // hour) is the time within which two clicks make a double click, so that
  // two clicks each read in frames of their own stay one double click on a
  // machine whose frames come slower than the usual 0.3 s allows.
  if (const char* text = std::getenv("VELTRIX_DOUBLE_CLICK_TIME"); text != nullptr) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end != text && *end == '\0' && seconds > 0 && seconds <= 3600) io.MouseDoubleClickTime = static_cast<float>(seconds);
  }

  // GLFW first, while the process has this one thread: its input method
  // reads the locale's compose table a character at a time, which stdio
  // locks once there is a second thread.
  glfwSetErrorCallback(on_glfw_error);
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "Veltrix: cannot open a window with OpenGL 3.2\n");
    ImGui::DestroyContext();
    return false;
  }
  runtime::start_trace("glfw-init");

  // Opening the window and its OpenGL context is the longest step of the
  // start with a software renderer, and needs none of the app: the icon, the
  // app and its fonts are made meanwhile on a helper thread. The UI thread
  // touches no toolkit or app state until the helper is joined.
  IconImage icon;
  std::thread helper([this, &icon] {
    try {
      if (options_.icon) icon = options_.icon();
      runtime::start_trace("icon");
      app_ = &make_app_();
      runtime::start_trace("state");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Veltrix: starting failed: %s\n", e.what());
      return;
    }
    try {
      app_->prepare();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Veltrix: preparing the window failed: %s\n", e.what());
    }
    // The atlas is built here whatever `prepare` did: with the toolkit's own
    // font when the app installed none. The hidden layout frames need it
    // built, and the renderer, which would build it, comes only after them.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  });
  const bool made = open_window();
  helper.join();
  runtime::start_trace("joined");
  if (!made) std::fprintf(stderr, "Veltrix: cannot open a window with OpenGL 3.2\n");
  if (!made || app_ == nullptr) {
    if (made) glfwDestroyWindow(window_);
    window_ = nullptr;
    glfwTerminate();
    ImGui::DestroyContext();
    return false;
  }
  set_icon(icon);

  // Our callbacks go in first: the back end keeps what it finds and chains to it.
  keys_.install(window_);
  glfwSetCursorPosCallback(window_, on_cursor_pos);
  glfwSetMouseButtonCallback(window_, on_mouse_button);
  glfwSetScrollCallback(window_, on_scroll);
  glfwSetCharCallback(window_, on_char);
  glfwSetCursorEnterCallback(window_, on_cursor_enter);
  glfwSetWindowFocusCallback(window_, on_focus);
  glfwSetFramebufferSizeCallback(window_, on_size);
  glfwSetWindowRefreshCallback(window_, on_refresh);
  ImGui_ImplGlfw_InitForOpenGL(window_, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  repaint_.set_wake([] { glfwPostEmptyEvent(); });
  return true;
}

bool Window::open_window() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // The toolkit draws without depth or stencil tests: no such buffers to
  // allocate, clear and carry.
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  // Shown once the first frames have laid it out.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  window_ = glfwCreateWindow(options_.width, options_.height, options_.title.c_str(), nullptr, nullptr);
  if (window_ == nullptr) return false;
  runtime::start_trace("window");
  glfwSetWindowSizeLimits(window_, options_.min_width, options_.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(1);
  runtime::start_trace("context");
  return true;
}

// Set while the window is still hidden: it is shown with its icon.
void Window::set_icon(const IconImage& icon) {
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())};
    glfwSetWindowIcon(window_, 1, &image);
  }
}

void Window::close() {
  repaint_.set_wake({});
  keys_.uninstall();
  font_texture_.release();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  runtime::wipe_all_secret_text();
  ImGui::DestroyContext();
  glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
}

// The toolkit reads keys as "down" states once per frame, so a press and a
// release that both came before this frame would pass unseen by its widgets
// (Enter or Backspace in a text field). Such a key is held down for this one
// frame and released after it; modifiers held at the press are held likewise.
void Window::hold_fast_presses() {
  ImGuiIO& io = ImGui::GetIO();
  for (const runtime::KeyPress& press : keys_.presses()) {
    if (press.key < 0 || press.key >= static_cast<int>(IM_ARRAYSIZE(io.KeysDown)) || io.KeysDown[press.key]) continue;
    io.KeysDown[press.key] = true;
    held_keys_.push_back(press.key);
    if ((press.mods & GLFW_MOD_CONTROL) != 0 && !io.KeyCtrl) {
      io.KeyCtrl = true;
      held_ctrl_ = true;
    }
    if ((press.mods & GLFW_MOD_SHIFT) != 0 && !io.KeyShift) {
      io.KeyShift = true;
      held_shift_ = true;
    }
  }
}

void Window::release_held_keys() {
  ImGuiIO& io = ImGui::GetIO();
  for (int key : held_keys_) io.KeysDown[key] = false;
  held_keys_.clear();
  if (held_ctrl_) io.KeyCtrl = false;
  if (held_shift_) io.KeyShift = false;
  held_ctrl_ = held_shift_ = false;
}

void Window::draw_frame(FrameContext& ctx) {
  theme::FontRegistry& fonts = theme::font_registry();
  // Between frames: the atlas is not in use now.
  if (fonts.needs_rebuild()) fonts.rebuild();
  if (fonts.take_texture_stale() && renderer_ready_) font_texture_.upload();
  if (!ctx.layout_pass_ && !renderer_ready_) {
    runtime::create_renderer_objects();
    font_texture_.upload();
    renderer_ready_ = true;
    runtime::start_trace("gl-objects");
  }
  repaint_.frame_started(runtime::RepaintScheduler::Clock::now());
  keys_.begin_frame();
  hold_fast_presses();
  if (renderer_ready_) ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  modals_.before_new_frame();
  ImGui::NewFrame();
  modals_.begin_frame(keys_);
  panels_.begin_frame();
  app_->frame(ctx);
  panels_.note_window_sizes();
  app_->frame_laid_out(ctx);
  modals_.end_frame();
  if (modals_.layout_settling()) repaint_.request_now();
  ImGui::Render();
  release_held_keys();

  if (ctx.layout_pass_) {
    if (ctx.title_changed_) {
      glfwSetWindowTitle(window_, ctx.title_.c_str());
      ctx.title_changed_ = false;
    }
    return;
  }
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 clear = theme::to_imgui(theme::current_palette().panel_fill);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // The pixels are read before the swap and handed on once the frame is on
  // screen: writing them (a PNG) keeps no frame from the screen.
  std::optional<runtime::Image> capture;
  if (ctx.screenshot_) capture = runtime::capture_framebuffer(width, height);
  glfwSwapBuffers(window_);
  if (!shown_once_) runtime::start_trace("first-swap");
  shown_once_ = true;
  frame_log_.frame_drawn(std::exchange(g_exposed, false));
  if (capture) {
    auto done = std::move(ctx.screenshot_);
    ctx.screenshot_ = nullptr;
    done(*capture);
  }

  if (ctx.title_changed_) {
    glfwSetWindowTitle(window_, ctx.title_.c_str());
    ctx.title_changed_ = false;
  }
  if (ctx.close_requested_) glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

int Window::run() {
  if (!open()) return 1;
  FrameContext ctx(keys_, modals_, panels_, repaint_);
  ctx.title_ = options_.title;
  app_->start(ctx);
  // The first frames lay out the panels and find the characters the fonts
  // lack: draw them hidden until the layout holds, then show the window.
  ctx.layout_pass_ = true;
  for (int pass = 0; pass < kLayoutPasses; ++pass) {
    glfwPollEvents();
    draw_frame(ctx);
    if (pass > 0 && !panels_.layout_changed() && !theme::font_registry().needs_rebuild()) break;
  }
  ctx.layout_pass_ = false;
  runtime::start_trace("layout");
  if (glfwWindowShouldClose(window_) == GLFW_FALSE) glfwShowWindow(window_);
  int extra_frames = 1;
  int settling_frames = 0;
  // A request to close that the app turns down is withdrawn: the window
  // goes on until the app asks again.
  const auto closing = [&] {
    if (glfwWindowShouldClose(window_) == GLFW_FALSE) return false;
    if (app_->may_close()) return true;
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
    ctx.close_requested_ = false;
    extra_frames = std::max(extra_frames, 1);
    return false;
  };
  while (!closing()) {
    if (extra_frames > 0) {
      glfwPollEvents();
      --extra_frames;
    } else {
      std::optional<runtime::RepaintScheduler::Clock::duration> wait =
          repaint_.wait_time(runtime::RepaintScheduler::Clock::now());
      if (!wait) {
        glfwWaitEvents();
      } else if (*wait > std::chrono::milliseconds(0)) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
      } else {
        glfwPollEvents();
      }
    }
    if (closing()) break;
    if (g_input_seen || keys_.has_pending()) {
      g_input_seen = false;
      extra_frames = 2;
    }
    draw_frame(ctx);
    // A layout still settling (a bar or a window that changed its size, the
    // atlas short of characters) is drawn again: a few frames in a row at
    // most, so that a size that never settles cannot keep the loop awake.
    const bool settling = panels_.layout_changed() || theme::font_registry().needs_rebuild();
    settling_frames = settling ? settling_frames + 1 : 0;
    if (settling && settling_frames <= kSettlingFrames) extra_frames = std::max(extra_frames, 1);
  }
  app_->on_close();
  close();
  return 0;
}

int run_window(const WindowOptions& options, const std::function<App&()>& make_app) {
  Window window(options, make_app);
  return window.run();
}

int run_window(const WindowOptions& options, App& app) {
  return run_window(options, [&app]() -> App& { return app; });
}

}  // namespace veltrix::shell

// The wizard's window: a fixed 640 x 440 window with the logo as its icon,
// an event-driven frame loop, the three panels, the close refusal while an
// engine runs, and the screenshot mode. `run_wizard_window` returns when the window
// has closed, after the worker has been joined and the toolkit shut down.
#include <GLFW/glfw3.h>

#include <chrono>
#include <thread>
#include <utility>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "logo/logo_raster.hpp"
#include "runtime/frame_log.hpp"
#include "runtime/repaint.hpp"
#include "runtime/screenshot.hpp"
#include "theme/theme.hpp"
#include "ui/draw.hpp"
#include "ui/folder_picker.hpp"
#include "ui/window.hpp"

namespace setup::ui {

using install::SetupArgs;
using install::SetupTexts;
using install::russian_texts;

namespace {

using namespace std::chrono_literals;
using veltrix::runtime::RepaintScheduler;

constexpr int kWidth = 640;
constexpr int kHeight = 440;
constexpr float kSideWidth = 196.0f;
constexpr float kButtonBarHeight = 56.0f;
constexpr std::uint32_t kScreenshotFrame = 30;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;

// Set by the input callbacks: after input the window draws two more frames,
// since the toolkit's layout settles over frames.
bool g_input_seen = false;
void on_cursor_pos(GLFWwindow*, double, double) { g_input_seen = true; }
void on_mouse_button(GLFWwindow*, int, int, int) { g_input_seen = true; }
void on_scroll(GLFWwindow*, double, double) { g_input_seen = true; }
void on_char(GLFWwindow*, unsigned int) { g_input_seen = true; }
void on_key(GLFWwindow*, int, int, int, int) { g_input_seen = true; }
void on_focus(GLFWwindow*, int) { g_input_seen = true; }
// The window system asked for a frame (an Expose); the frame log marks it.
bool g_exposed = false;
void on_refresh(GLFWwindow*) { g_input_seen = g_exposed = true; }

bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, std::optional<ui::Rgba> fill) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill ? veltrix::theme::to_imgui(*fill) : ImVec4{0, 0, 0, 0});
  const bool visible = ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return visible;
}

class WizardWindow {
 public:
  WizardWindow(const SetupArgs& args, const std::optional<fs::path>& existing, const SetupTexts& texts,
               std::shared_ptr<ExitSlot> slot)
      : args_(args), existing_(existing), texts_(texts), slot_(std::move(slot)) {}

  bool run();

 private:
  bool open();
  void start();
  void frame();
  void shut_down();

  const SetupArgs& args_;
  const std::optional<fs::path>& existing_;
  const SetupTexts& texts_;
  std::shared_ptr<ExitSlot> slot_;
  GLFWwindow* window_ = nullptr;
  RepaintScheduler repaint_;
  veltrix::runtime::FrameLog frame_log_;
  std::unique_ptr<SetupState> state_;
  ui::FolderPicker picker_;
  bool close_ = false;
  bool capture_ = false;
};

bool WizardWindow::open() {
  if (glfwInit() != GLFW_TRUE) return false;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // Not resizable: no resize frame and no maximise button.
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  const std::string_view title = texts_[args_.uninstall ? install::kTextUninstallTitle : install::kTextSetupTitle];
  window_ = glfwCreateWindow(kWidth, kHeight, std::string(title).c_str(), nullptr, nullptr);
  if (window_ == nullptr) {
    glfwTerminate();
    return false;
  }
  glfwSetWindowSizeLimits(window_, kWidth, kHeight, kWidth, kHeight);
  const veltrix::logo::IconImage icon = veltrix::logo::app_icon_image();
  GLFWimage image{static_cast<int>(icon.width), static_cast<int>(icon.height),
                  const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window_, 1, &image);
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;
  // Ours first: the back end keeps the callbacks it finds and chains to them.
  glfwSetCursorPosCallback(window_, on_cursor_pos);
  glfwSetMouseButtonCallback(window_, on_mouse_button);
  glfwSetScrollCallback(window_, on_scroll);
  glfwSetCharCallback(window_, on_char);
  glfwSetKeyCallback(window_, on_key);
  glfwSetWindowFocusCallback(window_, on_focus);
  glfwSetWindowRefreshCallback(window_, on_refresh);
  ImGui_ImplGlfw_InitForOpenGL(window_, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  repaint_.set_wake([] { glfwPostEmptyEvent(); });
  return true;
}

void WizardWindow::start() {
  // The glyphs of the whole table are baked from the start.
  std::vector<std::string_view> glyphs(texts_.begin(), texts_.end());
  veltrix::theme::install_fonts_for_language(&texts_ == &russian_texts() ? "ru" : "en", glyphs);
  state_ = make_setup_state(args_, existing_, texts_, slot_, WizardEnvironment::from_process());
  veltrix::theme::apply_theme(state_->dark);
  RepaintScheduler* repaint = &repaint_;
  state_->repaint = [repaint] { repaint->request_now(); };
}

void WizardWindow::frame() {
  SetupState& s = *state_;
  take_outcome(s);
  look_at_folder(s);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 origin = vp->Pos;
  const ImVec2 size = vp->Size;
  const ui::WizardColours& c = ui::wizard_colours(s.dark);

  if (begin_panel("##side", origin, {kSideWidth, size.y}, {0, 0}, std::nullopt)) {
    ui::draw_side_panel(s, origin, {origin.x + kSideWidth, origin.y + size.y});
  }
  ImGui::End();

  const ImVec2 bar_pos{origin.x + kSideWidth, origin.y + size.y - kButtonBarHeight};
  const ImVec2 bar_size{size.x - kSideWidth, kButtonBarHeight};
  if (begin_panel("##buttons", bar_pos, bar_size, {20.0f, 0.0f}, c.button_bar_fill)) {
    // The drawn folder picker is modal: the buttons wait until it is closed.
    ImGui::BeginDisabled(picker_.open);
    if (ui::draw_button_bar(s, bar_pos, {bar_pos.x + bar_size.x, bar_pos.y + bar_size.y})) close_ = true;
    ImGui::EndDisabled();
  }
  ImGui::End();

  const ImVec2 page_pos{origin.x + kSideWidth, origin.y};
  const ImVec2 page_size{size.x - kSideWidth, size.y - kButtonBarHeight};
  if (begin_panel("##page", page_pos, page_size, {28.0f, 26.0f}, c.page_fill)) ui::draw_page(s, picker_);
  ImGui::End();

  if (auto chosen = ui::draw_folder_picker(picker_, s, page_pos, {page_pos.x + page_size.x, page_pos.y + page_size.y}))
    s.folder_text = win::path_text(picked_install_folder(*chosen));

  if (worker_running(s.progress)) repaint_.request_after(50ms);

  if (s.screenshot_path) {
    ++s.frame_count;
    repaint_.request_now();
    if (s.frame_count >= 2) std::this_thread::sleep_for(25ms);
    if (s.frame_count == kScreenshotFrame) capture_ = true;
  }
}

bool WizardWindow::run() {
  if (!open()) return false;
  start();
  int extra_frames = 3;
  for (;;) {
    if (extra_frames > 0) {
      glfwPollEvents();
      --extra_frames;
    } else if (auto wait = repaint_.wait_time(RepaintScheduler::Clock::now()); !wait) {
      glfwWaitEvents();
    } else if (*wait > 0ms) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
    } else {
      glfwPollEvents();
    }
    if (glfwWindowShouldClose(window_) == GLFW_TRUE) {
      // The title bar's close button (or the system) asked: refused while an engine runs.
      if (!close_refused(*state_)) break;
      glfwSetWindowShouldClose(window_, GLFW_FALSE);
    }
    if (g_input_seen) {
      g_input_seen = false;
      extra_frames = 2;
    }

    veltrix::theme::FontRegistry& fonts = veltrix::theme::font_registry();
    if (fonts.needs_rebuild()) {
      fonts.rebuild();
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    repaint_.frame_started(RepaintScheduler::Clock::now());
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    frame();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (capture_) {
      capture_ = false;
      // A capture that cannot be written is dropped; the window closes all the same.
      (void)veltrix::runtime::save_png(fs::path(*state_->screenshot_path),
                                       veltrix::runtime::capture_framebuffer(width, height));
      close_ = true;
    }
    glfwSwapBuffers(window_);
    frame_log_.frame_drawn(std::exchange(g_exposed, false));
    if (fonts.needs_rebuild()) extra_frames = std::max(extra_frames, 1);
    if (close_) break;
  }
  shut_down();
  return true;
}

void WizardWindow::shut_down() {
  // No worker may report into a toolkit that is going away.
  if (state_) {
    // A run that waits for another installer ends its wait and so ends.
    ui::stop_worker_wait(*state_);
    join_worker(*state_);
    ui::release_side_panel(*state_);
    state_->repaint = nullptr;
  }
  repaint_.set_wake({});
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
  state_.reset();
}

}  // namespace
}  // namespace setup::ui

namespace setup::ui {

install::ExitAction run_wizard_window(const SetupArgs& args, const std::optional<fs::path>& existing,
                                      const SetupTexts& texts) {
  auto slot = std::make_shared<ExitSlot>();
  bool opened = false;
  {
    WizardWindow window(args, existing, texts, slot);
    opened = window.run();
  }
  std::lock_guard lock(slot->mutex);
  slot->action.window_opened = opened;
  return slot->action;
}

}  // namespace setup::ui

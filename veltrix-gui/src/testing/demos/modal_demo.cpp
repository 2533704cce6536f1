// A test program: the window with stacked modals, for checking real input
// under Xvfb. It logs what happened, one line per event, to the file named by
// its second argument:
//   modal_demo stack LOG     a notice under a confirmation; each dismissal logs
//                            "dismissed ID"; the window closes when none is left
//   modal_demo progress LOG  a progress dialog that Escape and the backdrop
//                            cannot dismiss
//   modal_demo input LOG     a text field inside a modal; Enter logs "submitted TEXT"
//   modal_demo slow-input LOG the same with every frame taking 150 ms, so that a
//                            key's press and release arrive within one frame
//   modal_demo wake LOG      no modal; logs "frame" for every frame, and a helper
//                            thread asks for a repaint after 700 ms ("woken")
// Every frame's shortcut keys are logged too ("key enter", "key ctrl+f", ...).
// With VELTRIX_SCREENSHOT set it saves a picture of the modals and closes.
// translation keys: lookup calls only (the demo's sample texts are not keys)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <string>

#include "imgui.h"
#include "runtime/runtime.hpp"
#include "shell/app_frame.hpp"
#include "shell/screenshot_mode.hpp"
#include "shell/window.hpp"
#include "theme/theme.hpp"

namespace {

using namespace veltrix;

class ModalDemo : public shell::App {
 public:
  ModalDemo(std::string mode, std::string log) : mode_(std::move(mode)), log_(log, std::ios::app) {
    if (const char* shot = std::getenv("VELTRIX_SCREENSHOT"); shot != nullptr) screenshot_.emplace(shot);
    if (mode_ == "progress") {
      open_ = {"progress"};
    } else if (mode_ == "wake") {
      open_ = {};
    } else if (mode_ == "input" || mode_ == "slow-input") {
      open_ = {"input"};
    } else {
      open_ = {"notice", "confirm"};
    }
  }

  void prepare() override {
    theme::install_fonts_for_language("ru", {"Сообщение", "Подтверждение", "Выполняется", "Отмена", "Строка под затемнением"});
  }

  void on_close() override {
    if (helper_.joinable()) helper_.join();
  }

  void start(shell::FrameContext& ctx) override {
    theme::apply_theme(shell::dark_from_environment().value_or(false));
    ctx.set_title("Veltrix modal demo");
    write("ready");
    if (mode_ == "wake") {
      helper_ = std::thread([this, &ctx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        woken_ = true;
        ctx.repaint.request_now();
      });
    }
  }

  void frame(shell::FrameContext& ctx) override {
    const runtime::ShortcutKeys k = runtime::read_shortcut_keys(ctx.keys);
    if (mode_ == "slow-input") std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (mode_ == "wake") {
      write("frame");
      if (woken_.exchange(false)) write("woken");
    }
    if (k.enter) write("key enter");
    if (k.backspace) write("key backspace");
    if (k.delete_) write("key delete");
    if (k.ctrl_a) write("key ctrl+a");
    if (k.ctrl_f) write("key ctrl+f");

    ctx.panels.begin_top("##top", {.margins = {8, 8, 2, 2}, .fill = theme::current_palette().panel_fill,
                                   .separator = true});
    runtime::text("Файл");
    ctx.panels.end_panel();
    ctx.panels.begin_central("##central", {.margins = {8, 8, 8, 8}, .fill = theme::current_palette().extreme_bg});
    for (int i = 0; i < 20; ++i) runtime::text("Строка под затемнением");
    ctx.panels.end_panel();

    std::vector<std::string> still_open;
    for (const std::string& id : open_) {
      const bool progress = id == "progress";
      runtime::ModalOptions options{.content_width = progress   ? runtime::modal_width::progress
                                                   : id == "notice" ? runtime::modal_width::notice_min
                                                                    : runtime::modal_width::delete_confirm,
                                    .dismissable = !progress};
      bool dismissed = false;
      ctx.modals.begin_modal(id, options, &dismissed);
      runtime::text_in_font(theme::bold_font(18.0f), progress ? "Выполняется" : id == "notice" ? "Сообщение"
                                                                                               : "Подтверждение");
      if (id == "input") {
        ImGui::SetNextItemWidth(-1);
        if (ImGui::InputText("##field", field_, sizeof field_, ImGuiInputTextFlags_EnterReturnsTrue)) {
          write(std::string("submitted ") + field_);
        }
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere(-1);
      }
      runtime::text_wrapped("%s%n a##b — текст, который не должен ломать кадр, даже когда он длиннее одной строки.");
      ImGui::Spacing();
      theme::accent_button("ok", "OK", theme::current_dark());
      ImGui::SameLine();
      theme::fixed_size_button("cancel", "Отмена");
      ctx.modals.end_modal();
      if (dismissed) {
        write("dismissed " + id);
      } else {
        still_open.push_back(id);
      }
    }
    open_ = std::move(still_open);
    if (open_.empty() && mode_ != "wake") ctx.close();
    if (screenshot_) screenshot_->step(ctx);
  }

 private:
  void write(const std::string& line) {
    log_ << line << '\n';
    log_.flush();
  }
  std::string mode_;
  std::ofstream log_;
  std::vector<std::string> open_;
  std::optional<shell::ScreenshotMode> screenshot_;
  char field_[64] = {};
  std::thread helper_;
  std::atomic<bool> woken_{false};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: modal_demo stack|progress LOG\n");
    return 2;
  }
  ModalDemo demo(argv[1], argv[2]);
  shell::WindowOptions options;
  options.icon = shell::window_icon;
  return shell::run_window(options, demo);
}

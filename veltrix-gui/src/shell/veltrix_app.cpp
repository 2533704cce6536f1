// The program's App: the AppState made at start-up, drawn every frame.
#include <cstdlib>

#include "browser/listing.hpp"
#include "imgui.h"
#include "logo/logo_raster.hpp"
#include "desktop/desktop.hpp"
#include "runtime/start_trace.hpp"
#include "lang/language.hpp"
#include "shell/app_frame.hpp"
#include "theme/fonts.hpp"
#include "theme/shaping.hpp"
#include "theme/theme.hpp"

namespace veltrix::shell {

using app::StartupInputs;
using app::start_app;
using app::start_languages;
using lang::active_language;
using lang::set_display_form;

IconImage window_icon() {
  logo::IconImage logo = logo::app_icon_image();
  return IconImage{static_cast<int>(logo.width), static_cast<int>(logo.height), std::move(logo.rgba)};
}

VeltrixApp::VeltrixApp(StartupInputs inputs, Views views) : inputs_(std::move(inputs)), views_(std::move(views)) {
  // The system's fonts (fontconfig) are read once per process: first here,
  // where the shaper and the atlas will want them.
  (void)theme::load_system_fonts();
  runtime::start_trace("fonts-found");
  // Devanagari is drawn shaped: translations as they are looked up, names as they are drawn.
  set_display_form(&theme::shape_text, &theme::unshape_text);
  early_ = start_languages(inputs_);
  // The file manager's services, its language switch among them: every row
  // (types, drive names, folder rows inside an archive) is translated anew.
  browser::install_services(app_);
  app_.services.language_menu = draw_language_menu;
  app_.services.copy_text = [](const std::string& text) { ImGui::SetClipboardText(text.c_str()); };
  start_app(app_, inputs_, early_);
  // Copies for viewing that a killed or crashed run left behind go now, as
  // that run's record names them; what the user changed or added stays.
  app::tell_kept_view_folders(app_, app_.view_folder->remove_stale());
  if (app_.screenshot_path) screenshot_.emplace(*app_.screenshot_path);
  if (const char* state = std::getenv("VELTRIX_STATE"); state != nullptr && *state != '\0') state_report_.emplace(state);
}

void VeltrixApp::prepare() {
  const std::string glyphs = language_glyph_text();
  theme::install_fonts_for_language(active_language(), {glyphs});
  runtime::start_trace("atlas");
}

void VeltrixApp::start(FrameContext& ctx) {
  theme::apply_theme(app_.dark);
  app_.ui->set_wake_hook([&repaint = ctx.repaint] { repaint.request_now(); });
  // The window's context lives as long as the window.
  app_.services.close_window = [&ctx] { ctx.close(); };
  app_.services.request_repaint = [&repaint = ctx.repaint] { repaint.request_after(std::chrono::milliseconds(16)); };
}

void VeltrixApp::frame(FrameContext& ctx) {
  // Frames that jobs asked for reach the window's scheduler.
  if (const auto due = app_.ui->pending_deadline()) ctx.repaint.request_at(*due);
  app_.ui->frame_drawn(std::chrono::steady_clock::now());
  run_frame(app_, ctx, views_, screenshot_ ? &*screenshot_ : nullptr);
}

void VeltrixApp::frame_laid_out(FrameContext& ctx) {
  if (state_report_ && !ctx.layout_pass()) {
    state_report_->frame_shown(app_, ctx.modals.shown_last_frame(), ctx.panels.layout_changed());
  }
}

bool VeltrixApp::may_close() { return closed_ || app::may_close(app_); }

void VeltrixApp::on_close() {
  if (closed_) return;
  closed_ = true;
  app::on_close(app_);
}

}  // namespace veltrix::shell

// The application in the window: the per-frame update of the AppState, the
// action dispatcher that draws the windows and dialogs and carries out what
// they confirm, the language menu, and the shell::App adapter that the
// program `Veltrix` runs.
//
// The panels' and dialogs' contents are reached through `Views`, one hook
// per content function, with the arguments those functions take;
// default_views() gives the program's own, tests replace any of them.
//
// UI thread only, inside a frame (run_frame, dispatch_actions,
// draw_language_menu).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/actions.hpp"
#include "app/app.hpp"
#include "app/startup.hpp"
#include "browser/choices.hpp"
#include "menus/menus.hpp"
#include "shell/screenshot_mode.hpp"
#include "shell/state_report.hpp"
#include "shell/window.hpp"
#include "theme/colour.hpp"

namespace veltrix::shell {

namespace fs = std::filesystem;

struct Views {
  // Panels.
  // The menu bar and the toolbar report the commands chosen; the frame
  // carries them out once every panel is drawn.
  std::function<void(app::AppState&, FrameContext&, menus::MenuChoice&)> top_panel;
  // Given the toolbar's inputs as the frame worked them out after the menu bar.
  std::function<void(const menus::ToolbarState&, app::AppState&, FrameContext&, menus::MenuChoice&)> toolbar_panel;
  // The panels that report what the user chose; the frame carries it out
  // once every panel is drawn.
  std::function<void(bool dark, app::AppState&, FrameContext&, browser::AddressChoice&)> address_panel;
  std::function<void(bool dark, const app::Location&, const std::vector<app::ListEntry>&, const std::set<std::size_t>&,
                     const std::optional<app::StatusLine>&, const std::optional<app::Job>&)>
      status_panel;
  std::function<void(app::AppState&, FrameContext&, browser::CentralChoice&)> central_panel;
  // Dialogs (drawn inside a modal the dispatcher frames) and windows' contents.
  // `busy`: a job runs, so the create buttons wait.
  std::function<void(app::CreateDialog&, bool dark, bool busy, app::DialogChoice&)> create_dialog;
  std::function<void(app::TotpSetupDialog&, const std::string& link, bool code_ok, bool busy, app::TotpSetupChoice&)>
      totp_setup_dialog;
  std::function<void(const fs::path& archive, app::OpenDialog&, bool need_password, bool need_totp, app::DialogChoice&)>
      open_dialog;
  std::function<void(app::ExtractDialog&, app::DialogChoice&)> extract_dialog;
  std::function<void(app::SearchWindow&, bool& search_requested, std::optional<app::EntryPath>& pick)> search_window;
  // The whole information window, title bar included; false once closed.
  std::function<bool(const app::InfoWindow&)> info_window;
  std::function<void(const app::Job&, const std::optional<vltx::archive::Progress>&, bool& cancel)> progress_dialog;
  std::function<void(const std::vector<app::EntryPath>&, bool in_archive, app::DialogChoice&)> delete_confirm;
  std::function<bool(const std::string& title, const std::string& text)> notice_dialog;
  std::function<void(FrameContext&, bool& close, std::optional<menus::WizardChoice>& choice)> wizard;
  std::function<void(bool& close)> about_window;
  std::function<void()> how_it_works_window;
  // Opening a row (Enter on one selected row, a double click, "open"),
  // viewing the selection, the information window.
  std::function<void(app::AppState&, std::size_t row)> open_entry;
  std::function<void(app::AppState&)> view_selected;
  std::function<void(app::AppState&)> show_archive_info;
  // One level up (Backspace).
  std::function<void(app::AppState&)> go_up;
};

// The program's hooks: the file manager's panels, the archive windows' lock
// card, badges, dialogs, entry actions and information window, the creation
// dialogs; plain stand-ins where nothing of its own is drawn yet.
Views default_views();

// Identities of the modal dialogs.
namespace modal_id {
inline constexpr const char* create = "##create";
inline constexpr const char* extract = "##extract";
inline constexpr const char* open = "##open";
inline constexpr const char* totp_setup = "##totp-setup";
inline constexpr const char* progress = "##progress";
inline constexpr const char* delete_confirm = "##delete";
inline constexpr const char* notice = "##notice";
inline constexpr const char* wizard = "##wizard";
}  // namespace modal_id

// The frame of the AppState: job result, automatic opening, title,
// shortcuts, panels, dispatcher, screenshot step, wiping of secret text left
// in the toolkit, timed repaint.
void run_frame(app::AppState& app, FrameContext& ctx, const Views& views, ScreenshotMode* screenshot);
// The keyboard shortcuts of the frame (acted on when allowed).
void act_on_shortcuts(app::AppState& app, const runtime::ShortcutKeys& keys, bool widget_has_keyboard,
                      const Views& views);
// The windows and dialogs in their fixed order, and what they confirmed.
void dispatch_actions(app::AppState& app, FrameContext& ctx, const Views& views);
// The "Язык" submenu's content; it reports what was chosen.
void draw_language_menu(app::LanguageChoice& choice);
// The texts whose characters the atlas must hold: every character of the
// loaded language tables.
std::string language_glyph_text();

// The program's App: start-up, fonts, theme, the frame and the close hook.
class VeltrixApp : public App {
 public:
  VeltrixApp(app::StartupInputs inputs, Views views);
  void prepare() override;
  void start(FrameContext& ctx) override;
  void frame(FrameContext& ctx) override;
  void frame_laid_out(FrameContext& ctx) override;
  bool may_close() override;
  void on_close() override;

  app::AppState& state() { return app_; }

 private:
  app::StartupInputs inputs_;
  app::EarlyStart early_;
  Views views_;
  app::AppState app_;
  std::optional<ScreenshotMode> screenshot_;
  std::optional<StateReport> state_report_;
  bool closed_ = false;
};

// The window's icon: the logo.
IconImage window_icon();

}  // namespace veltrix::shell

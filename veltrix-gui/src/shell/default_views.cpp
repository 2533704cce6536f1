// Plain stand-ins for the panels' and dialogs' contents: enough to use the
// program (the settings menu, the status line, the rows, every dialog's
// buttons) until the file manager and the archive windows draw their own.
#include <algorithm>
#include <chrono>
#include <string>

#include "imgui.h"
#include "imgui_stdlib.h"
#include "base/utf8.hpp"
#include "browser/draw.hpp"
#include "browser/listing.hpp"
#include "archive_ui/entry_actions.hpp"
#include "menus/menus.hpp"
#include "files/folder.hpp"
#include "language.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_frame.hpp"
#include "theme/theme.hpp"

namespace veltrix::shell {
namespace {

// "Отмена" and the accent "OK" on one row.
void choice_buttons(DialogChoice& choice, bool dark) {
  if (theme::fixed_size_button("cancel", tr("Отмена"))) choice = DialogChoice::Cancel;
  ImGui::SameLine();
  if (theme::accent_button("ok", "OK", dark)) choice = DialogChoice::Confirm;
}

void error_line(const std::optional<std::string>& error) {
  if (error) runtime::text_coloured(theme::current_palette().error_text, *error);
}

// The menus' and toolbar's outside needs in the window: native dialogs,
// the language submenu, closing and repaint requests.
menus::MenuEnv window_env(FrameContext& ctx) {
  menus::MenuEnv env = menus::native_env();
  env.language_menu = [](AppState& app) { draw_language_menu(app); };
  env.close_window = [&ctx] { ctx.close(); };
  env.request_repaint = [&ctx] { ctx.repaint.request_after(std::chrono::milliseconds(16)); };
  return env;
}

// Opening a row as a double click does, until the entry actions land: a
// drive or folder is shown, an archive file is shown as an archive, a folder
// inside the archive is entered; other rows are left alone.
void stand_in_open_entry(AppState& app, std::size_t row) {
  if (row >= app.listing.size()) return;
  const ListEntry& entry = app.listing[row];
  if (const auto* drive = std::get_if<DriveTarget>(&entry.target)) {
    browser::open_folder(app, drive->root);
  } else if (const auto* file = std::get_if<FileSystemTarget>(&entry.target)) {
    if (entry.is_dir) {
      browser::open_folder(app, file->path);
    } else if (files::is_archive_file(file->path.string())) {
      open_archive_file(app, file->path);
    }
  } else if (const auto* inner = std::get_if<InArchiveTarget>(&entry.target); inner != nullptr && entry.is_dir) {
    if (ArchiveView* view = archive_view(app)) {
      view->inner_folder = inner->path;
      browser::refresh_listing(app);
    }
  }
}

}  // namespace

Views default_views() {
  Views v;
  v.top_panel = [](AppState& app, FrameContext& ctx) { menus::draw_top_panel(app, window_env(ctx)); };
  v.toolbar_panel = [](theme::Rgba first, theme::Rgba second, bool dark, bool job_runs, bool in_archive, bool opened,
                       bool archive_selected, bool anything_selected, AppState& app, FrameContext& ctx) {
    menus::ToolbarState s;
    s.job_running = job_runs;
    s.in_archive = in_archive;
    s.archive_open = opened;
    s.archive_selected = archive_selected;
    s.rows_selected = anything_selected;
    s.gradient_top = first;
    s.gradient_bottom = second;
    s.dark = dark;
    menus::draw_toolbar_panel(s, app, window_env(ctx));
  };
  v.address_panel = [](bool dark, AppState& app, FrameContext&) { browser::draw_address_panel(dark, app); };
  v.status_panel = [](bool dark, const Location&, const std::vector<ListEntry>& listing,
                      const std::set<std::size_t>& selection, const std::optional<StatusLine>& status,
                      const std::optional<Job>&) {
    browser::draw_status_panel(dark, listing, selection, status, std::chrono::steady_clock::now());
  };
  v.central_panel = [](AppState& app, FrameContext&) {
    browser::CentralHooks hooks;
    hooks.open_entry = stand_in_open_entry;
    hooks.view_selected = archive_ui::view_selected;
    hooks.show_archive_info = archive_ui::show_archive_info;
    hooks.draw_context_menu = [](const AppState&, std::string& command) { menus::draw_context_menu(command); };
    // Until the lock card lands: one line with the unlock time.
    hooks.draw_lock_card = [](AppState& state, bool&) {
      if (const ArchiveView* view = archive_view(state)) {
        ImGui::SetCursorPos({24, 30});
        runtime::text(tr_fmt("Архив ещё заперт до {time}", {{"time", format_local_time(view->header.unlock_at)}}));
      }
    };
    browser::draw_central_panel(app, hooks);
  };
  v.create_dialog = [](CreateDialog& d, bool dark, DialogChoice& choice) {
    runtime::text(d.archive_name);
    error_line(d.error);
    choice_buttons(choice, dark);
  };
  v.totp_setup_dialog = [](TotpSetupDialog& d, const std::string&, bool code_ok, TotpSetupChoice& choice) {
    runtime::text(display_text(d.archive.filename()));
    if (theme::fixed_size_button("back", tr("Назад"))) choice = TotpSetupChoice::Back;
    ImGui::SameLine();
    ImGui::BeginDisabled(!code_ok);
    if (theme::accent_button("create", tr("Код верный, создать архив"), theme::current_dark())) {
      choice = TotpSetupChoice::Create;
    }
    ImGui::EndDisabled();
  };
  v.open_dialog = [](OpenDialog& d, bool, bool, DialogChoice& choice) {
    error_line(d.error);
    choice_buttons(choice, theme::current_dark());
  };
  v.extract_dialog = [](ExtractDialog& d, DialogChoice& choice) {
    runtime::text(d.destination);
    choice_buttons(choice, theme::current_dark());
  };
  v.search_window = [](SearchWindow& w, bool& requested, std::optional<EntryPath>& pick) {
    browser::draw_search_window(w, requested, pick);
  };

  v.info_window = [](const InfoWindow& w) { runtime::text(display_text(w.path)); };
  v.progress_dialog = [](const Job& job, const std::optional<vltx::Progress>&, bool& cancel) {
    runtime::text(job.title);
    if (theme::fixed_size_button("cancel", tr("Отмена"))) cancel = true;
  };
  v.delete_confirm = [](const std::vector<EntryPath>&, bool, DialogChoice& choice) {
    choice_buttons(choice, theme::current_dark());
  };
  v.notice_dialog = [](const std::string& title, const std::string& text) {
    runtime::text_in_font(theme::bold_font(15.0f), title);
    runtime::text_wrapped(text);
    return theme::accent_button("ok", "OK", theme::current_dark());
  };
  v.wizard = [](AppState& app, FrameContext& ctx, bool& close) { menus::draw_wizard(close, app, window_env(ctx)); };
  v.about_window = [](bool& close) { menus::draw_about_window(close); };
  v.how_it_works_window = [] { menus::draw_how_it_works_window(); };
  v.go_up = [](AppState& app) { browser::go_up(app); };
  v.open_entry = stand_in_open_entry;

  return v;
}

}  // namespace veltrix::shell

// Plain stand-ins for the panels' and dialogs' contents: enough to use the
// program (the settings menu, the status line, the rows, every dialog's
// buttons) until the file manager and the archive windows draw their own.
#include <algorithm>
#include <string>

#include "imgui.h"
#include "imgui_stdlib.h"
#include "archive_ui/dialogs.hpp"
#include "base/utf8.hpp"
#include "browser/draw.hpp"
#include "browser/listing.hpp"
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

void settings_menu(AppState& app) {
  if (theme::fixed_size_button("settings-menu", tr("Параметры"), {0, 0})) {
    ImGui::OpenPopup("##settings-popup");
    ImGui::SetNextWindowPos({ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y});  // below the button
  }
  if (!ImGui::BeginPopup("##settings-popup")) return;
  if (ImGui::Selectable(runtime::window_name(tr("Тёмная тема"), "dark-theme").c_str(), app.dark,
                        ImGuiSelectableFlags_DontClosePopups)) {
    app.dark = !app.dark;
    theme::apply_theme(app.dark);
    save_settings(app);
  }
  if (ImGui::BeginMenu(runtime::window_name(tr("Язык"), "language-menu").c_str())) {
    draw_language_menu(app);
    ImGui::EndMenu();
  }
  ImGui::EndPopup();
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
  v.top_panel = [](AppState& app, FrameContext&) { settings_menu(app); };
  v.toolbar_panel = [](theme::Rgba first, theme::Rgba second, bool, bool, bool, bool, bool, bool, AppState&,
                       FrameContext&) {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max{min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight()};
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(min, max, theme::to_imgui_u32(first), theme::to_imgui_u32(first),
                                                        theme::to_imgui_u32(second), theme::to_imgui_u32(second));
    ImGui::Dummy({1, ImGui::GetFrameHeight()});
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
  v.delete_confirm = [](const std::vector<EntryPath>& targets, bool in_archive, DialogChoice& choice) {
    switch (archive_ui::draw_delete_confirm(targets.size(), in_archive)) {
      case archive_ui::DialogAction::Confirm: choice = DialogChoice::Confirm; break;
      case archive_ui::DialogAction::Cancel: choice = DialogChoice::Cancel; break;
      case archive_ui::DialogAction::None: break;
    }
  };
  v.notice_dialog = [](const std::string& title, const std::string& text) {
    runtime::text_in_font(theme::bold_font(15.0f), title);
    runtime::text_wrapped(text);
    return theme::accent_button("ok", "OK", theme::current_dark());
  };
  v.wizard = [](AppState&, FrameContext&, bool& close) {
    if (theme::fixed_size_button("close", tr("Закрыть"))) close = true;
  };
  v.about_window = [](bool& close) {
    ImGui::Dummy({16, 16});
    runtime::text("Veltrix");
    if (theme::fixed_size_button("about-ok", "OK")) close = true;
  };
  v.how_it_works_window = [] {};
  v.go_up = [](AppState& app) { browser::go_up(app); };
  v.open_entry = stand_in_open_entry;

  return v;
}

}  // namespace veltrix::shell

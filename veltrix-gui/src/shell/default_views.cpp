// Plain stand-ins for the panels' and dialogs' contents: enough to use the
// program (the settings menu, the status line, the rows, every dialog's
// buttons) until the file manager and the archive windows draw their own.
#include <algorithm>
#include <string>

#include "imgui.h"
#include "imgui_stdlib.h"
#include "base/utf8.hpp"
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

void rows(const AppState& app) {
  if (const ArchiveView* view = archive_view(app)) {
    if (!view->opened()) {
      runtime::text(tr_fmt("Архив ещё заперт до {time}", {{"time", format_local_time(view->header.unlock_at)}}));
      return;
    }
    for (const vltx::ArchiveEntry& e : *view->entries) runtime::text(e.path);
    return;
  }
  for (std::size_t i = 0; i < app.listing.size(); ++i) {
    const bool selected = app.selection.contains(i);
    runtime::text_coloured(selected ? theme::current_palette().strong_text : theme::current_palette().weak_text,
                           app.listing[i].name);
  }
}

void read_rows(AppState& app, const fs::path& path, std::vector<ListEntry>& rows, std::optional<std::string>& error) {
  auto records = files::read_folder(path.string());
  if (!records.ok()) {
    error = records.error().text();
    return;
  }
  std::vector<files::DirRecord> sorted = std::move(records).value();
  std::sort(sorted.begin(), sorted.end(), [](const files::DirRecord& a, const files::DirRecord& b) {
    return a.is_dir != b.is_dir ? a.is_dir : a.name < b.name;
  });
  for (const files::DirRecord& r : sorted) {
    ListEntry row;
    row.name = vltx::to_utf8_lossy(r.name);
    row.target = FileSystemTarget{path / r.name};
    row.is_dir = r.is_dir;
    if (!r.is_dir) row.size = r.size;
    rows.push_back(std::move(row));
  }
  (void)app;
}

void stand_in_open_folder(AppState& app, fs::path path) {
  app.pending_action = PendingAction::None;
  std::vector<ListEntry> rows;
  std::optional<std::string> error;
  read_rows(app, path, rows, error);
  if (error) {
    app.notice = NoticeDialog{tr("Ошибка"), tr_fmt("Не удалось открыть папку {path}:\n{err}",
                                                   {{"path", display_text(path)}, {"err", *error}})};
    return;
  }
  app.location = FolderLocation{path};
  app.listing = std::move(rows);
  app.selection.clear();
  app.selection_anchor.reset();
  app.address_text = display_text(path);
}

void stand_in_refresh(AppState& app) {
  app.listing.clear();
  app.selection.clear();
  app.selection_anchor.reset();
  if (const auto* folder = std::get_if<FolderLocation>(&app.location)) {
    std::optional<std::string> error;
    read_rows(app, folder->path, app.listing, error);
  }
}

}  // namespace

void install_stand_in_services(AppState& app) {
  if (!app.services.open_folder) app.services.open_folder = stand_in_open_folder;
  if (!app.services.refresh_listing) app.services.refresh_listing = stand_in_refresh;
}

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
  v.address_panel = [](bool, AppState& app, FrameContext&) { runtime::text(app.address_text); };
  v.status_panel = [](bool, const Location&, const std::vector<ListEntry>&, const std::set<std::size_t>&,
                      const std::optional<StatusLine>& status, const std::optional<Job>&) {
    runtime::text(status ? status->text : std::string());
  };
  v.central_panel = [](AppState& app, FrameContext&) {
    ImGui::SetCursorPos({10, 8});
    ImGui::BeginGroup();
    rows(app);
    ImGui::EndGroup();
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
    ImGui::AlignTextToFramePadding();
    runtime::text(tr("Имя содержит:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-90);
    if (ImGui::InputText("##query", &w.query, ImGuiInputTextFlags_EnterReturnsTrue)) requested = true;
    ImGui::SameLine();
    if (runtime::text_button("find", tr("Найти"))) requested = true;
    runtime::text(tr_fmt("Найдено: {n}. Двойной щелчок — перейти.", {{"n", std::to_string(w.results.size())}}));
    for (std::size_t i = 0; i < w.results.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      if (ImGui::Selectable("##result", false, ImGuiSelectableFlags_AllowDoubleClick) &&
          ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        pick = w.results[i].target;
      }
      const std::string& shown = w.results[i].display;
      theme::font_registry().note_text(shown);
      ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
      ImGui::PopID();
    }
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
  v.wizard = [](AppState&, FrameContext&, bool& close) {
    if (theme::fixed_size_button("close", tr("Закрыть"))) close = true;
  };
  v.about_window = [](bool& close) {
    ImGui::Dummy({16, 16});
    runtime::text("Veltrix");
    if (theme::fixed_size_button("about-ok", "OK")) close = true;
  };
  v.how_it_works_window = [] {};
  v.go_up = [](AppState& app) {
    if (const auto* folder = std::get_if<FolderLocation>(&app.location); folder != nullptr && folder->path.has_parent_path() &&
                                                                        folder->path != folder->path.parent_path()) {
      app.services.open_folder(app, folder->path.parent_path());
    }
  };
  return v;
}

}  // namespace veltrix::shell

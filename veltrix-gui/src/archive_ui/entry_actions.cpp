/*
 * Turns the file list's row actions into changes of the application state. Opening a row looks at
 * the kind of its target: a drive, a path inside the open archive or a file-system path. It then
 * lists a folder, enters an archive folder, queues archived files for viewing, opens an archive,
 * or hands the file to the desktop shell. Asking for information reads an archive's header and
 * size once into an InfoWindow record. info_rows rebuilds the grid from that record every frame,
 * and draw_info_window shows it as a two-column table.
 */
#include "archive_ui/entry_actions.hpp"

#include <cfloat>
#include <system_error>

#include "archive/archive.hpp"
#include "archive_ui/dialog_frame.hpp"
#include "archive_ui/time_text.hpp"
#include "base/utf8.hpp"
#include "imgui.h"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "runtime/widgets.hpp"

namespace veltrix::archive_ui {

namespace fs = std::filesystem;

using app::AppState;
using app::ArchiveView;
using app::DriveTarget;
using app::EntryPath;
using app::FileSystemTarget;
using app::InArchiveTarget;
using app::InfoWindow;
using app::ListEntry;
using app::NoticeDialog;
using app::archive_view;
using app::find_archive_path;
using app::format_local_time;
using app::format_size;
using app::open_archive_file;
using app::open_with_desktop;
using app::rebuild_rows;
using app::selected_entries;
using app::set_status;
using app::view_file_job;
using files::is_archive_path;
using lang::tr;
using lang::tr_fmt;

namespace {

// A file on disk that is not a folder: an archive in the view, anything else
// with the desktop shell.
void open_file(AppState& app, const fs::path& path) {
  // The suffix check is case-blind enough for "archive.VLTX" to open as an archive, while a bare
  // ".vltx" or "x.vltx.txt" goes to the shell, as the tests show.
  if (is_archive_path(path)) {
    open_archive_file(app, path);
    return;
  }
  // The title given here becomes the title of any failure notice the opener reports later.
  open_with_desktop(app, path, tr("Просмотр"));
}

void show_folder(AppState& app, const fs::path& path) {
  // open_folder is an optional service: when it is unset, a drive or folder row does nothing.
  if (app.services.open_folder) app.services.open_folder(app, path);
}

// The window drawn from what is read here, once: its frames read nothing.
InfoWindow info_window(const fs::path& path, const vltx::format::Header& header) {
  // The error_code overload turns a missing or unreadable file into an empty size instead of an
  // exception, and the window then shows a blank size.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return InfoWindow{path, header, ec ? std::nullopt : std::optional<std::uint64_t>(size)};
}

}  // namespace

void open_entry(AppState& app, std::size_t index) {
  // An index past the listing, such as a stale one, is ignored.
  if (index >= app.listing.size()) return;
  // A copy rather than a reference, since the calls below take the whole AppState and may change
  // app.listing.
  const ListEntry entry = app.listing[index];
  if (const auto* drive = std::get_if<DriveTarget>(&entry.target)) {
    show_folder(app, drive->root);
  } else if (const auto* inside = std::get_if<InArchiveTarget>(&entry.target)) {
    // An archived file is queued for viewing by its path. An archived folder becomes the view's
    // inner folder, and the rows are rebuilt. With no archive view, a folder row does nothing.
    if (!entry.is_dir) {
      view_file_job(app, {inside->path});
    } else if (ArchiveView* view = archive_view(app)) {
      view->inner_folder = inside->path;
      rebuild_rows(app);
    }
  } else if (const auto* file = std::get_if<FileSystemTarget>(&entry.target)) {
    if (entry.is_dir) {
      show_folder(app, file->path);
    } else {
      open_file(app, file->path);
    }
  }
}

void view_selected(AppState& app) {
  const std::vector<EntryPath> targets = selected_entries(app);
  if (targets.empty()) return;
  // Only the first selected entry decides the branch. A drive first matches neither branch, so
  // nothing happens.
  if (std::holds_alternative<InArchiveTarget>(targets.front())) {
    // The archived files among the selected rows, in listing order.
    std::vector<std::string> paths;
    // Walks the row indices rather than `targets`, because only the row's is_dir tells archived
    // folders from files. Folders and out-of-range indices are skipped.
    for (const std::size_t index : app.selection) {
      if (index >= app.listing.size() || app.listing[index].is_dir) continue;
      if (const auto* inside = std::get_if<InArchiveTarget>(&app.listing[index].target)) {
        paths.push_back(inside->path);
      }
    }
    if (paths.empty()) {
      // Only folders: they are entered by opening them.
      set_status(app, tr("Папку нельзя просмотреть: откройте её, чтобы увидеть, что в ней."));
      return;
    }
    view_file_job(app, std::move(paths));
  } else if (const auto* file = std::get_if<FileSystemTarget>(&targets.front())) {
    // Only the first path is opened; the rest of the selection is not looked at, and a folder here
    // goes through open_file to the shell.
    open_file(app, file->path);
  }
}

void show_archive_info(AppState& app) {
  // The archive in view wins over any selection; its header is the one already held by the view,
  // and only the size is read from disk.
  if (const ArchiveView* view = archive_view(app)) {
    app.info_window = info_window(view->path, view->header);
    return;
  }
  // With no view, the first archive among the selected paths is used; with none at all, the about
  // window opens instead.
  const std::optional<fs::path> found = find_archive_path(selected_entries(app));
  if (!found) {
    app.about_open = true;
    return;
  }
  auto info = vltx::archive::read_info(*found);
  if (!info.ok()) {
    // Only the error's text() is shown, which the tests show leaves out the file path.
    app.notice = NoticeDialog{tr("Информация"), info.error().text()};
    return;
  }
  app.info_window = info_window(*found, info.value());
}

// Reads nothing from disk: every value comes from the record, so the grid stays as it was when the
// window opened. Status compares `now` with the unlock instant, so it counts down frame by frame.
// The comment row is added last and only when the header has one, giving 10 or 11 rows.
std::vector<std::pair<std::string, std::string>> info_rows(const InfoWindow& window, const vltx::base::Instant& now) {
  const vltx::format::Header& h = window.header;
  std::vector<std::pair<std::string, std::string>> rows{
      {tr("Архив"), vltx::base::visible_text(window.path.native())},
      {tr("Размер"), window.size ? format_size(*window.size) : std::string()},
      {tr("Создан"), format_local_time(h.created)},
      {tr("Откроется"), format_local_time(h.unlock_at)},
      {tr("Статус"), now >= h.unlock_at ? tr("время наступило")
                                        : tr_fmt("осталось {time}", {{"time", format_duration(h.unlock_at, now)}})},
      {tr("Замок времени"), tr_fmt("drand quicknet, раунд {round}", {{"round", std::to_string(h.drand.round)}})},
      {tr("Пароль"), h.password ? tr("да (Argon2id)") : tr("нет")},
      {"2FA", h.totp ? tr("да (TOTP-секрет)") : tr("нет")},
      {tr("Шифрование"), "XChaCha20-Poly1305"},
      {tr("Сжатие"), h.compression},
  };
  if (h.comment) rows.emplace_back(tr("Комментарий"), *h.comment);
  return rows;
}

// The label goes in the fixed-width first column and the value in the stretching second one,
// wrapped there.
void info_row(std::string_view label, std::string_view value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  runtime::text_coloured(weak_text(), label);
  ImGui::TableNextColumn();
  runtime::text_wrapped(value);
}

// Minimum and maximum width are both 420, so only the height follows the rows. The close button
// clears `open`. End is called whatever Begin returned, as Dear ImGui requires. The rows are
// rebuilt each frame with the current clock.
bool draw_info_window(const InfoWindow& window) {
  bool open = true;
  // 420 wide; as tall as its rows.
  ImGui::SetNextWindowSizeConstraints({420.0f, 0.0f}, {420.0f, FLT_MAX});
  const std::string name = runtime::window_name(tr("Информация об архиве"), "Информация об архиве");
  if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_modal(icons::IconKind::Archive, vltx::base::visible_text(window.path.filename().native()), "");
    if (ImGui::BeginTable("##archive-info", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
      for (const auto& [label, value] : info_rows(window, vltx::base::system_now())) info_row(label, value);
      ImGui::EndTable();
    }
  }
  ImGui::End();
  return open;
}

}  // namespace veltrix::archive_ui

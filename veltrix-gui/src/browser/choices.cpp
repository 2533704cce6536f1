// The panels' choices, carried out by the frame's dispatcher.
#include "browser/choices.hpp"

#include <utility>

#include "base/utf8.hpp"
#include "browser/listing.hpp"
#include "files/folder.hpp"
#include "files/paths.hpp"
#include "lang/language.hpp"

namespace veltrix::browser {

using app::AppState;
using app::ArchiveView;
using app::FolderLocation;
using app::NoticeDialog;
using lang::tr;

void open_typed_address(AppState& app) {
  // The address of a folder whose path holds a control character is shown
  // written out; Enter on it unchanged opens that folder again.
  if (const auto* folder = std::get_if<FolderLocation>(&app.location);
      folder != nullptr && app.address_text == vltx::base::visible_text(folder->path.native())) {
    open_folder(app, fs::path(folder->path));
    return;
  }
  // Inside an archive the bar shows the archive's path and the folder in it.
  if (ArchiveView* view = app::archive_view(app)) {
    if (std::optional<std::string> inner = archive_folder_at(*view, vltx::base::trim_unicode_white_space(app.address_text))) {
      view->inner_folder = std::move(*inner);
      refresh_listing(app);
      return;
    }
  }
  // A relative path names a place in the folder shown (inside an archive,
  // the archive's folder; on the drive list, the root), made absolute, so
  // that the location, "Up" and the title all see where it is.
  const fs::path typed = app::typed_path(app.address_text);
  const fs::path base = current_folder_path(app).value_or(fs::path("/"));
  const files::Address address = files::resolve_address(app::absolute_path(typed, base).native());
  switch (address.kind) {
    case files::AddressKind::Folder:
      open_folder(app, fs::path(address.path));
      break;
    case files::AddressKind::Archive:
      app::open_archive_file(app, fs::path(address.path));
      break;
    case files::AddressKind::NotFound:
      app.notice = NoticeDialog{tr("Путь"), tr("Такой папки нет.")};
      break;
  }
}

void carry_out(AppState& app, const AddressChoice& c) {
  if (c.drives_menu_opened) {
    app.drives_menu.clear();
    for (const files::Mount& m : app.services.list_drives()) app.drives_menu.push_back(m.mount_point);
  }
  if (c.this_computer) show_drives(app);
  if (c.open_folder) open_folder(app, *c.open_folder);
  if (c.add_favourite) add_current_folder(app);
  if (c.remove_favourite) remove_favorite(app, *c.remove_favourite);
  if (c.up) go_up(app);
  if (c.enter) open_typed_address(app);
}

void carry_out(AppState& app, const CentralChoice& choice, const EntryActions& actions) {
  if (choice.open_archive) {
    if (ArchiveView* view = app::archive_view(app)) {
      view->retry_at.reset();
      app::open_archive_job(app, false);
    }
    return;
  }
  const TableOutcomes& o = choice.table;
  if (o.header_click) apply_header_click(app, *o.header_click);
  if (o.row_click && o.row_click->row < app.listing.size()) {
    apply_row_click(app.selection, app.selection_anchor, o.row_click->row, o.row_click->ctrl, o.row_click->shift);
  }
  if (o.double_click && *o.double_click < app.listing.size() && actions.open_entry) {
    actions.open_entry(app, *o.double_click);
  }
  if (!o.menu_command) return;
  const std::string& c = *o.menu_command;
  if (c == "open") {
    if (!app.selection.empty() && actions.open_entry) actions.open_entry(app, *app.selection.begin());
  } else if (c == "view") {
    if (actions.view_selected) actions.view_selected(app);
  } else if (c == "extract") {
    app::start_extract(app);
  } else if (c == "add") {
    app::add_files_job(app);
  } else if (c == "delete") {
    app::ask_delete_selected(app);
  } else if (c == "info") {
    if (actions.show_archive_info) actions.show_archive_info(app);
  }
}

}  // namespace veltrix::browser

// What the user chose in the file manager's panels in one frame, and the
// dispatcher's carrying it out.
//
// Contract:
// - The panels only fill these records while they are drawn (each starts
//   empty every frame); they read and write nothing on disk.
// - The frame's dispatcher calls carry_out once every panel is drawn, on the
//   UI thread; that is where folders are read, archives opened, the mount
//   table read and the favourites written. Failures become `notice`, as in
//   the operations of browser/listing.hpp.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace veltrix::browser {

namespace fs = std::filesystem;

// The address panel: its up button, the field, the drives menu and the
// favourites in it.
struct AddressChoice {
  bool up = false;
  bool enter = false;               // Enter in the address field
  bool drives_menu_opened = false;  // its drives are read for it
  bool this_computer = false;
  std::optional<fs::path> open_folder;  // a drive or a favourite
  bool add_favourite = false;           // the current folder
  std::optional<std::size_t> remove_favourite;
};

// The file table; the last row drawn wins.
struct TableOutcomes {
  std::optional<app::SortColumn> header_click;
  struct RowClick {
    std::size_t row = 0;
    bool ctrl = false;
    bool shift = false;
  };
  std::optional<RowClick> row_click;
  std::optional<std::size_t> double_click;
  std::optional<std::string> menu_command;
};

// The central panel: the lock card or the file table.
struct CentralChoice {
  bool open_archive = false;  // the lock card's open button
  TableOutcomes table;
};

// What a row or the selection is opened with (the archive room's entry
// actions in the program). An empty member does nothing.
struct EntryActions {
  std::function<void(app::AppState&, std::size_t row)> open_entry;
  std::function<void(app::AppState&)> view_selected;
  std::function<void(app::AppState&)> show_archive_info;
};

// In this order: the drives menu's drives read, "Этот компьютер", a drive
// or favourite opened, a favourite added or removed, up, Enter.
void carry_out(app::AppState& app, const AddressChoice& choice);
// The lock card's open button (the next attempt starts now), else the
// table's outcomes: header click, row click, double click, menu command.
// Row indices are those of the listing the table was drawn from.
void carry_out(app::AppState& app, const CentralChoice& choice, const EntryActions& actions);

// Enter in the address field: a folder, an archive, or the notice "Путь" /
// "Такой папки нет.". A relative path is taken from the folder shown (the
// archive's folder inside an archive, "/" on the drive list) and opened as
// the absolute path it names.
void open_typed_address(app::AppState& app);

}  // namespace veltrix::browser

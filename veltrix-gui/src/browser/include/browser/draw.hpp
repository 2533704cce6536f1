// The file manager's panels: the address bar with its drives menu and
// favourites, the status bar, the file table (or the archive's lock card),
// and the search window's content.
//
// Contract:
// - UI thread only, inside a frame, within the panel the frame opened.
// - Names, paths and translations are shown as data: never a format string,
//   never a widget label (identifiers come from the code).
// - Nothing here reads or writes the disk: the panels report what the user
//   chose (browser/choices.hpp) and the frame's dispatcher carries it out
//   once every panel is drawn.
// - The file table draws only the rows in view, so 100,000 rows stay smooth.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/choices.hpp"
#include "browser/listing.hpp"
#include "icons/icons.hpp"
#include "imgui.h"

namespace veltrix::browser {

namespace fs = std::filesystem;

// What the central panel draws of the archive windows. Every member may be
// empty: an empty hook draws nothing (no lock card, no context menu).
struct CentralHooks {
  // The lock card of an archive not yet opened; sets `open_requested` when
  // its open button was pressed.
  std::function<void(const app::AppState&, bool& open_requested)> draw_lock_card;
  // Fills the row's context menu; a chosen command id goes into `command`.
  std::function<void(const app::AppState&, std::string& command)> draw_context_menu;
};

// The column table of the file table.
struct FileColumn {
  const char* header;  // the language key
  app::SortColumn column;
  float initial_width;  // 0: the remaining width
  float min_width;
};
inline constexpr FileColumn kFileColumns[] = {
    {"Имя", app::SortColumn::Name, 340, 120},
    {"Размер", app::SortColumn::Size, 110, 60},
    {"Тип", app::SortColumn::Type, 170, 80},
    {"Изменён", app::SortColumn::Modified, 0, 120},
};

// The address panel: divider, up button, place icon, drives menu (the
// drives read when it opened, `drives_menu`, and the favourites), the
// address field, which it edits.
void draw_address_panel(bool dark, app::AppState& app, AddressChoice& choice);

// The status panel: divider, the summary, the status line while fresh, and
// `right_side` (the archive badge and job indicator) aligned right.
void draw_status_panel(bool dark, const std::vector<app::ListEntry>& listing, const std::set<std::size_t>& selection,
                       const std::optional<app::StatusLine>& status, app::SteadyTime now,
                       const std::function<void()>& right_side = {});

// The central panel: the lock card of an archive not yet opened, otherwise
// the file table.
void draw_central_panel(app::AppState& app, const CentralHooks& hooks, CentralChoice& choice);
// The table alone, reporting its outcomes; `scroll_to` brings that row into
// view (from the next frame on).
TableOutcomes draw_file_table(const app::AppState& app, const CentralHooks& hooks,
                              std::optional<std::size_t> scroll_to = std::nullopt);
// The icon of a row.
icons::IconKind row_icon(const app::ListEntry& row);

// The search window's content: the query row, the results (a double click
// sets `jump`), the count line.
void draw_search_window(app::SearchWindow& window, bool& search_requested, std::optional<app::RowTarget>& jump);
// The search window's first size: 480 wide, tall enough for the query row,
// a full result list and the count line (less on a low window).
ImVec2 search_window_size();

// One favourite's row in a menu: its path button and a "✕" button.
void draw_favorite_items(const fs::path& path, std::optional<fs::path>& open_choice,
                         std::optional<std::size_t>& remove_choice, std::size_t index);

}  // namespace veltrix::browser

// The file manager's places and rows on the application state: showing a
// folder, the drive list or a folder inside the archive in view, going up,
// sorting, re-translating the rows, the selection rules of the file table,
// favourites and the file search. Nothing here draws.
//
// Contract:
// - UI thread only; every operation reads the disk synchronously.
// - No operation returns an error: a failure becomes `notice`, or the entry
//   is skipped.
// - Paths are kept as the system's bytes in every target; a row's `name` is
//   display text only (written out as vltx::visible_text writes it: bytes
//   that are not UTF-8 as "\xE9", control, bidi and zero-width characters as
//   escapes) and is never fed back into an operation.
// - Whenever `listing` is replaced, `selection` is emptied; whenever it is
//   replaced or re-sorted, `selection_anchor` is cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace veltrix::app {

// Rows compare their times by the instant they denote.
inline bool operator<(const LocalTime& a, const LocalTime& b) { return a.instant < b.instant; }

}  // namespace veltrix::app

namespace veltrix::browser {

namespace fs = std::filesystem;

// ---- Rows -------------------------------------------------------------------------------

// An instant as a local date-time: the instant and the UTC offset in force at it.
app::LocalTime local_time(const vltx::base::Instant& t);
// "%d.%m.%Y %H:%M" of the wall-clock time at the row's own offset; empty
// beyond the calendar's range.
std::string row_time_text(const app::LocalTime& t);
// The type column's text of a name, translated.
std::string file_type_name(std::string_view name, bool is_dir);
// The drive row of a mount point.
app::ListEntry drive_row(const std::string& mount_point);
// The rows of the folder `inner_folder` ("" = root) of an archive's entries,
// in the archive's order, unsorted.
std::vector<app::ListEntry> archive_rows(const std::vector<vltx::archive::ArchiveEntry>& entries, const std::string& inner_folder);

// ---- Places -----------------------------------------------------------------------------

// Shows a folder of the file system; an unreadable folder gives the notice
// "Не удалось открыть папку {path}:\n{err}" and leaves everything as it was.
void open_folder(app::AppState& app, fs::path folder);
// Rebuilds the rows of the archive folder in view; nothing elsewhere.
void refresh_listing(app::AppState& app);
// The folder of the archive in view (its stored path, "" for the root) that
// an address as the bar shows it names: the archive's path, then "/" and a
// folder in it; none for any other address, and for a folder of an archive
// not yet opened.
std::optional<std::string> archive_folder_at(const app::ArchiveView& view, std::string_view address);
// Shows the drive list (mount points, "/" first).
void show_drives(app::AppState& app);
// One level up: archive folder -> its parent folder -> archive root ->
// the folder holding the archive; a folder -> its parent; "/" -> the drive
// list; the drive list stays.
void go_up(app::AppState& app);
// Sorts `listing` by the sort state, keeping the selected rows selected.
void sort_listing(app::AppState& app);
// Makes `code` the language (fonts installed when it changes), re-translates
// the rows, re-sorts, saves the settings and asks for a repaint.
void switch_language(app::AppState& app, const std::string& code);
// Re-translates the rows and the drive list's address (the part of the
// language switch that needs no fonts or settings).
void retranslate_rows(app::AppState& app);
// The folder shown, or the folder holding the archive in view; none on the drive list.
std::optional<fs::path> current_folder_path(const app::AppState& app);

// Points the app room's hooks (open_folder, refresh_listing,
// switch_language) at the operations above.
void install_services(app::AppState& app);

// ---- The file table's outcomes -------------------------------------------------------------

// A row click with the Ctrl and Shift states (the table's selection rules).
void apply_row_click(std::set<std::size_t>& selection, std::optional<std::size_t>& anchor, std::size_t row, bool ctrl,
                     bool shift);
// A header click: the same column flips the direction, another column sorts
// ascending by it; then the listing is re-sorted.
void apply_header_click(app::AppState& app, app::SortColumn column);
// Ctrl+A: every row, the anchor kept.
void select_all(app::AppState& app);

// ---- Status bar ---------------------------------------------------------------------------

// "Выбрано: {items}, {bytes}" for a selection, else
// "Всего: {folders} и {bytes} в {files}", translated with plural forms.
std::string selection_summary(const std::vector<app::ListEntry>& listing, const std::set<std::size_t>& selection);
// Whether a status set at `since` is still shown at `now` (under 8 whole seconds).
bool status_visible(app::SteadyTime since, app::SteadyTime now);

// ---- Favourites ----------------------------------------------------------------------------

// The favourites change in favorites.txt as it holds them now (another
// window, or the user, may have changed it since it was read): the file is
// read again, the change made to its list, and the list written back only
// over the file as read (read again when it changed in between); the list in
// memory becomes the file's. A file that is there but cannot be read is left
// as it is, and a failure to write is told on the status line (in both the
// change stays in the list in memory).
// Adds the current folder unless there is none or it is listed.
void add_current_folder(app::AppState& app);
// Removes the favourite at `index` (the same path in the file).
void remove_favorite(app::AppState& app, std::size_t index);

}  // namespace veltrix::browser

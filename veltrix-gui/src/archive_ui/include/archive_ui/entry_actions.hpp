// What opening, viewing and asking about a row does, and the information
// window of an archive.
//
// Contract: UI thread only; failures become notices, nothing is returned.
// The draw functions run inside a frame; the others need none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/instant.hpp"
#include "app/state.hpp"

namespace veltrix::archive_ui {

// A double click, Enter or "open" on row `index`: lists a drive or folder,
// enters a folder inside the archive, opens an archive file, extracts an
// archived file for viewing, or hands any other file to the desktop shell.
void open_entry(app::AppState& app, std::size_t index);

// "Просмотр": the first selected row decides (archived files are viewed,
// file-system paths opened as by open_entry, drives ignored).
void view_selected(app::AppState& app);

// "Инфо": the information window of the archive in view or of the first
// selected archive file (its header and size read here, once); the about
// window when there is none.
void show_archive_info(app::AppState& app);

// The information grid's rows, label and value, as shown at `now`; from the
// window's record alone.
std::vector<std::pair<std::string, std::string>> info_rows(const app::InfoWindow& window, const vltx::base::Instant& now);

// One row of the grid: the label in weak text, the value wrapping.
void info_row(std::string_view label, std::string_view value);

// The window; false once the user has closed it.
bool draw_info_window(const app::InfoWindow& window);

}  // namespace veltrix::archive_ui

// The state report: with VELTRIX_STATE naming a file, the window writes
// after every frame shown a few facts about itself as "key: value" lines, so
// that tests driving it with real input can wait for a state instead of a
// fixed time. The file is replaced whole (written beside it, then renamed).
//
// Lines: "frames" (frames shown so far), "title", "location" (folder,
// archive or drives), "opened" (for an archive: 1 once its listing is
// open, else 0), "selection" (row indices, ascending), "rows" (the row
// count), "types" (the Type column, rows joined by " | "), "search" (open or
// closed), "job" (running or none), "modals" (the modal dialogs the frame
// before showed, bottom to top, by their identities without "##": "open",
// "progress"), "notice" (the notice shown: its title, ": " and its text),
// "dialog_error" (the error line of the dialog in front, when it shows one),
// "search_results" and "search_note" (while the search window is open: its
// result count and the note under it), "status" (the status line's text),
// "text_input" (1 while a text field has the keyboard), "popups" (how many
// pop-ups of the toolkit are open: a calendar, a drop-down in it, a menu),
// "table_scroll" and "table_view" (the file table's scroll offset and the
// height of its rows' area, in points), "table_scroll_x_max" (how far it
// scrolls sideways), "columns" (its four column widths) and "layout"
// (changing when a bar or a window changed its size in this frame, so that
// another frame follows; else settled). Values are on one line, and texts
// of the window are written in the translations' own characters (as they
// leave the window), never in the glyph codes the drawing uses.
//
// UI thread only, inside a frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace veltrix::shell {

// The report's text for this frame (`frames` shown so far; `modals` as the
// modal host lists those of the frame before).
std::string state_report_text(const app::AppState& app, std::uint64_t frames, const std::vector<std::string>& modals);

class StateReport {
 public:
  explicit StateReport(std::filesystem::path path) : path_(std::move(path)) {}
  // Writes the report of a frame shown.
  void frame_shown(const app::AppState& app, const std::vector<std::string>& modals, bool layout_changing);

 private:
  std::filesystem::path path_;
  std::uint64_t frames_ = 0;
};

}  // namespace veltrix::shell

// The bodies of the open, extract, progress and delete dialogs.
//
// Contract:
// - A body draws inside a modal the caller has begun and reports what its
//   buttons did; it edits its record in place and starts nothing: the
//   native dialogs its "Обзор…" and "Загрузить из файла…" ask for, and the
//   reading of the chosen file, are the dispatcher's (app/actions.hpp).
// - Secret texts are never logged or shown anywhere but in the field.
// - UI thread only, inside a frame (the readers need no frame).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.hpp"
#include "app/actions.hpp"
#include "archive/progress.hpp"
#include "archive_ui/dialog_frame.hpp"
#include "app/state.hpp"

namespace veltrix::archive_ui {

namespace fs = std::filesystem;

// ---- Open dialog ------------------------------------------------------------------

// The body (width 460). Enter in the password field confirms;
// "Загрузить из файла…" reports Browse.
DialogAction draw_open_dialog(const fs::path& view_path, bool password_needed, bool second_factor_needed,
                              app::OpenDialog& dialog);

// ---- Extract dialog ------------------------------------------------------------------

// The text field with its "Обзор…" button; true when the button was pressed.
bool draw_destination_row(std::string& destination);
// The body (width 500); "Обзор…" reports Browse.
DialogAction draw_extract_dialog(app::ExtractDialog& dialog);

// The destination of a confirmed extract dialog (the dispatcher's): the text
// trimmed of white space, a relative path taken from the archive's folder. A
// blank text gives none and sets the dialog's error.
using veltrix::app::extract_destination;

// ---- Progress dialog --------------------------------------------------------------

// The spinner and "Подождите…".
void draw_waiting_row();
// The bar's fraction: done / total, at most 1, 0 for a total of 0.
float progress_fraction(const vltx::archive::Progress& progress);
// The body (width 420), with the writing note under the bar when there is
// one. True when "Отмена" was pressed this frame.
bool draw_progress_dialog(std::string_view job_title, const std::optional<vltx::archive::Progress>& progress,
                          std::optional<vltx::archive::WriteNote> note = std::nullopt);

// ---- Delete confirmation -------------------------------------------------------------

// The question for `count` targets, from the archive or to the trash.
std::string delete_question(std::size_t count, bool in_archive);
// The body (width 400).
DialogAction draw_delete_confirm(std::size_t count, bool in_archive);

}  // namespace veltrix::archive_ui

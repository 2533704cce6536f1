// What the GUI does with archives: the job starters (opening, the drand
// check, viewing, adding, testing, extracting, deleting, creating), and the
// parts of the frame update that need no window (applying a job's result,
// the automatic opening and its timer, the window title, the exit hook).
//
// Contract:
// - UI thread only. Starters check their preconditions, refuse while a job
//   runs (status "Подождите: выполняется другая операция"; an opening request
//   is dropped silently), copy their inputs and start one job thread.
// - Workers turn every failure into a message: opening into OpenFailed with
//   the core's Error, the drand check into DrandStatus, the others into
//   Failed with the error's full text. A worker never throws out of its thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/jobs.hpp"
#include "app/state.hpp"
#include "app/problem_text.hpp"

namespace veltrix::app {

// ---- Starting and reading jobs -----------------------------------------------------

using JobWorker = std::function<void(JobContext&)>;

// Starts `worker` on a new thread as the running job, unless one runs: then
// the status says so, the worker (and its inputs) is dropped, and the answer
// is false.
bool start_job(AppState& app, std::string title, bool silent, JobWorker worker);

// Looks once at the running job's channel without waiting. A message or a
// lost job empties `job`.
JobPoll poll_job(AppState& app);

// ---- Starters ---------------------------------------------------------------------------

// Unlocks the archive in view: fetches the round's signature (unless cached),
// opens with the held credentials and lists. May open the open dialog instead,
// or do nothing (before the unlock time, see the rules in the source). A
// Cancel ends the job at once (OpenCancelled), whatever the relays do.
void open_archive_job(AppState& app, bool automatic);

// The rows an archive view keeps: every entry, gathered from the core's
// streaming listing into a store of bounded size (entries and their paths). A
// tiny archive can name a great many long paths, so past `budget` bytes the
// listing fails ("список содержимого архива не помещается в {MiB} МиБ
// памяти") instead of taking the machine's memory. Once `cancelled` says so,
// it stops with the cancellation.
inline constexpr std::uint64_t kMaxRowBytes = std::uint64_t{512} << 20;
vltx::base::Result<std::vector<vltx::archive::ArchiveEntry>> list_rows(const vltx::archive::OpenedArchive& archive,
                                                                       std::uint64_t budget = kMaxRowBytes,
                                                                       const std::function<bool()>& cancelled = {});
// The latest quicknet round, as a DrandStatus message; a Cancel ends the
// wait at once, as cancelled.
void drand_check_job(AppState& app, std::string title, bool silent);
// The extract command: the dialog for an opened archive, or opening first.
void start_extract(AppState& app);
// Extracts the first of `paths` into the view folder and hands it to the shell.
void view_file_job(AppState& app, std::vector<std::string> paths);
// The add command: into an opened archive, or a creation dialog elsewhere.
void add_files_job(AppState& app);
// The integrity test of the archive in view, or of a selected archive.
void test_archive_job(AppState& app);
// Creates the archive at `target`, never replacing a file that is there when
// the archive is done, or that takes the name while the archive takes it
// (then the job fails with "Такой файл уже есть. Выберите другое имя."); a
// cancelled job, or one that failed before the archive took its name,
// leaves no file behind (an empty file of its own that could not go is
// named). A failure's text begins with the target's path. False when the
// job did not start.
bool create_archive_job(AppState& app, fs::path target, std::vector<fs::path> inputs, vltx::archive::CreateOptions options);
// The confirmed extract dialog: into `destination`, `selection` (empty = all).
void extract_job(AppState& app, fs::path destination, std::vector<std::string> selection);
// The confirmed delete of paths inside the opened archive.
void delete_job(AppState& app, std::vector<std::string> paths);
// The delete confirmation's answer: archive paths go to delete_job, file-system
// paths (drive roots left out) to the trash in one operation.
void confirm_delete(AppState& app, std::vector<EntryPath> entries);

// ---- Language menu -----------------------------------------------------------------------

// "Открыть папку языков": makes the user's language folder and shows it.
void open_language_folder(AppState& app);
// "Создать шаблон перевода…": a save dialog in that folder, then the template.
void save_translation_template(AppState& app);
// "Перезагрузить языки": reloads the tables and re-applies the current language.
void reload_languages(AppState& app);
// The language switch of the menu: services.switch_language, the file
// manager's, which also rebuilds the fonts and the rows and saves the choice.
// Without it nothing is switched, rather than half of it.
void switch_language(AppState& app, const std::string& code);
// What was chosen in the "Язык" submenu, once the frame's panels are drawn:
// the switch, then the folder, the template, the reload.
void carry_out(AppState& app, const LanguageChoice& choice);

// ---- Frame update ----------------------------------------------------------------------

// Step 1: at most one result from the running job, applied.
void update_job(AppState& app);
void apply_job_result(AppState& app, JobResult result);
// Step 2: the automatic opening of an archive whose time has come.
void automatic_opening(AppState& app);
// Step 3: "Veltrix", "{folder} — Veltrix" or "{name} — Veltrix".
std::string window_title_for(const Location& location);


// Whether the window may close now. When the view folder holds what is not
// the views' own (a copy changed after viewing, a file saved beside it), a
// notice names it first, once, and dismissing it closes the window.
bool may_close(AppState& app);

// At start, the view folders of runs that died that stay (remove_stale's
// answer): named whole in a notice that stays until dismissed, after any
// notice already on show, and each on standard error.
void tell_kept_view_folders(AppState& app, const std::vector<fs::path>& kept);

// The exit hook: cancels a running job and joins the job threads for at
// most `limit`, then removes from the view folder what the views wrote
// (desktop::ViewFolder::remove). What stays is named on standard error and
// answered.
std::vector<fs::path> on_close(AppState& app, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

}  // namespace veltrix::app

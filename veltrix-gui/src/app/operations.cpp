// The job starters and their workers.
#include "app/operations.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "lang/language.hpp"
#include "desktop/desktop.hpp"

namespace veltrix::app {

using lang::failure_words;
using lang::system_error_words;
using lang::tr;
using lang::tr_count;
using lang::tr_fmt;

namespace {

namespace jr = job_result;

std::string busy_text() { return tr("Подождите: выполняется другая операция"); }

// Refused entries named in the failure text of an extraction.
constexpr std::size_t kRefusalsShown = 10;

// Failed with `text`; a cancellation only when the user pressed cancel: an
// error text that merely mentions one is an error.
jr::Failed failed(const JobContext& ctx, const vltx::base::Failure& failure, std::string text) {
  return jr::Failed{std::move(text), ctx.cancelled() && vltx::archive::is_cancellation(failure)};
}

// The verdict of a job that failed on the opened archive, in the window's
// language: `heading`, or for damage the plain explanation that opening
// gives too; then `lead` (what the job worked on) and the failure's words
// (which say which step or chunk failed), the wrong key that the key check
// already ruled out left out.
std::string verdict(std::string_view heading, const vltx::base::Failure& failure, const std::string& lead = {}) {
  if (!failure.corrupt()) return std::string(heading) + "\n" + lead + failure_words(failure);
  return tr("Архив повреждён: проверка целостности не пройдена. Файл был изменён, обрезан или скопирован с ошибками.") +
         "\n\n" + lead + damage_words(failure);
}

// The view when it is opened, else null.
ArchiveView* opened_view(AppState& app) {
  ArchiveView* view = archive_view(app);
  return view != nullptr && view->opened() ? view : nullptr;
}

}  // namespace

vltx::base::Result<std::vector<vltx::archive::ArchiveEntry>> list_rows(const vltx::archive::OpenedArchive& archive, std::uint64_t budget,
                                                                       const std::function<bool()>& cancelled) {
  std::vector<vltx::archive::ArchiveEntry> rows;
  std::uint64_t used = 0;
  VLTX_TRY(vltx::archive::list_entries(archive, [&](const vltx::archive::ArchiveEntry& e) -> vltx::base::Status {
    if (cancelled && cancelled()) return vltx::base::Failure::cancellation("Операция отменена");  // untranslated: the core's words for it
    used += sizeof(vltx::archive::ArchiveEntry) + e.path.size() + e.stored_path.size();
    if (used > budget) {
      // untranslated: the words the core used for this before
      return vltx::base::Failure("список содержимого архива не помещается в " + std::to_string(budget >> 20) +
                                 " МиБ памяти");
    }
    rows.push_back(e);
    return {};
  }));
  return rows;
}

namespace {

// After the window changed the opened archive itself (its session's mutex
// held): the new file's stamp noted, as the core took it from that file
// right after it took the name (a file moved onto the name since is not
// the one written), and the rows listed anew with `text`, or the failure of
// the listing under `heading`.
void send_rows_after_change(JobContext& ctx, Session& session, std::string_view heading, std::string text) {
  if (session.archive.written) session.stamp = *session.archive.written;
  auto entries = list_rows(session.archive);
  if (!entries.ok()) {
    ctx.send(failed(ctx, entries.error(), verdict(heading, entries.error())));
    return;
  }
  ctx.send(jr::Changed{std::move(entries).value(), std::move(text)});
}

// Before a job works on the opened archive (its session's mutex held):
// true when the file is still the one opened; else the job is over, and
// says that another program changed or removed it.
bool still_as_opened(JobContext& ctx, Session& session) {
  const ArchiveFileNow now = look_again(session);
  if (now == ArchiveFileNow::AsOpened) return true;
  ctx.send(jr::ArchiveChanged{session.archive.path, now == ArchiveFileNow::Gone});
  return false;
}

// A job on the opened archive failed (its session's mutex held): when the
// file changed meanwhile, that is what the user hears, never damage.
// `detail` is the failure's own words unless given.
void send_failure(JobContext& ctx, Session& session, std::string_view heading, const vltx::base::Failure& failure,
                  const std::string& lead = {}) {
  if (const ArchiveFileNow now = look_again(session); now != ArchiveFileNow::AsOpened && !ctx.cancelled()) {
    ctx.send(jr::ArchiveChanged{session.archive.path, now == ArchiveFileNow::Gone});
    return;
  }
  ctx.send(failed(ctx, failure, verdict(heading, failure, lead)));
}

}  // namespace


// ---- Framework ----------------------------------------------------------------------------

bool start_job(AppState& app, std::string title, bool silent, JobWorker worker) {
  if (app.job) {
    set_status(app, busy_text());
    return false;
  }
  auto channel = std::make_shared<JobChannel>();
  auto progress = std::make_shared<ProgressState>(app.services.job_progress);
  auto cancel = std::make_shared<CancelFlag>(false);
  std::thread thread;
  try {
    thread = std::thread([channel, ui = app.ui, progress, cancel, worker = std::move(worker)]() mutable {
      {
        JobContext context(channel, ui, progress, cancel);
        try {
          worker(context);
        } catch (...) {
          // Nothing is sent: the window reads the closed channel as a lost job.
        }
        worker = nullptr;  // the inputs go before the channel closes
      }
      std::lock_guard lock(channel->mutex);
      channel->thread_ended = true;
      channel->ended.notify_all();
    });
  } catch (const std::system_error&) {
    app.notice = NoticeDialog{tr("Ошибка"), tr("Внутренняя ошибка фоновой задачи. Попробуйте ещё раз.")};
    return false;
  }
  app.job_threads.adopt(channel, std::move(thread));
  app.job = Job{channel, std::move(title), app.services.monotonic_now(), progress, cancel, silent};
  return true;
}

JobPoll poll_job(AppState& app) {
  if (!app.job) return std::monostate{};
  std::optional<JobResult> message;
  bool closed;
  {
    JobChannel& channel = *app.job->receiver;
    std::lock_guard lock(channel.mutex);
    message = std::move(channel.message);
    channel.message.reset();
    closed = channel.closed;
  }
  if (!message && !closed) return std::monostate{};
  app.job.reset();
  app.job_threads.reap();
  if (message) return std::move(*message);
  return JobLost{};
}

// ---- Opening and drand ------------------------------------------------------------------

void open_archive_job(AppState& app, bool automatic) {
  ArchiveView* view = archive_view(app);
  if (view == nullptr || view->opened() || app.job) return;
  const bool needs = view->needs_credentials();
  const bool due = app.services.utc_now() >= opening_time(view->header);
  const bool held = view->credentials != nullptr;
  if (due) {
    if (needs && !held) {
      app.open_dialog = OpenDialog{};
      return;
    }
  } else {
    if (needs && !held) {
      if (!view->round_signature) return;
      app.open_dialog = OpenDialog{};
      return;
    }
    // Before the time only the user asks the relays (they answer "not yet"),
    // unless a signature is already held.
    if (automatic && !view->round_signature) return;
  }

  if (!view->round_signature) {
    if (auto notice = relay_setting_notice(app)) {
      if (!automatic) app.notice = std::move(notice);
      return;
    }
  }
  const fs::path path = view->path;
  const std::optional<vltx::base::Bytes> cached = view->round_signature;
  const auto credentials = view->credentials ? view->credentials : std::make_shared<const vltx::archive::Credentials>();
  const vltx::drand::FetchContext fetch = app.services.fetch_context;
  start_job(app, tr("Открытие архива"), automatic, [=](JobContext& ctx) {
    // The relays may keep it waiting for many seconds: Cancel ends the wait.
    run_until_cancelled(ctx, jr::OpenCancelled{path}, [&] {
      std::optional<vltx::base::Bytes> signature = cached;
      // Another program may rewrite the archive while it is read (the
      // console's add or delete): a failure after the file changed is no
      // damage, and the opening starts again on the file as it now stands.
      for (int attempt = 1;; ++attempt) {
        // Noted before anything is read: a change after it is always seen.
        const std::optional<FileStamp> stamp = file_stamp(path);
        std::optional<std::span<const std::uint8_t>> known;
        if (signature) known = *signature;
        vltx::archive::Unlock unlock = vltx::archive::unlock_by_drand(path, *credentials, fetch, known);
        if (unlock.signature) signature = unlock.signature;
        std::optional<vltx::base::Error> failure;
        std::optional<std::vector<vltx::archive::ArchiveEntry>> entries;
        if (!unlock.opened.ok()) {
          failure = std::move(unlock.opened).error();
        } else if (auto listed = list_rows(unlock.opened.value(), kMaxRowBytes, [&ctx] { return ctx.cancelled(); });
                   !listed.ok()) {
          // Read with a key that passed its check: damage is worded as such.
          failure = vltx::base::Error::from_failure(listed.error());
          if (failure->kind == vltx::base::Error::Kind::Corrupt) failure->text = damage_words(listed.error());
        } else {
          entries = std::move(listed).value();
        }
        if (!failure) {
          ctx.send(jr::Opened{path, std::move(*entries), signature.value_or(vltx::base::Bytes{}),
                              std::move(unlock.opened).value(), stamp.value_or(FileStamp{})});
          return;
        }
        const bool changed = stamp && file_stamp(path) != stamp;
        if (!changed || attempt == 3 || ctx.cancelled()) {
          ctx.send(jr::OpenFailed{path, std::move(signature), std::move(*failure), automatic});
          return;
        }
      }
    });
  });
}

void drand_check_job(AppState& app, std::string title, bool silent) {
  if (auto notice = relay_setting_notice(app)) {
    if (!silent) app.notice = std::move(notice);
    return;
  }
  const vltx::drand::FetchContext fetch = app.services.fetch_context;
  start_job(app, std::move(title), silent, [fetch](JobContext& ctx) {
    run_until_cancelled(ctx, jr::Failed{tr("Операция отменена"), true}, [&] {
      auto outcome = vltx::drand::fetch_latest_round(vltx::drand::kQuicknet.hash, fetch);
      if (const auto* got = std::get_if<vltx::drand::Got<std::uint64_t>>(&outcome)) {
        ctx.send(jr::DrandStatus{got->value});
      } else if (const auto* failed = std::get_if<vltx::drand::Failed>(&outcome);
                 failed != nullptr && failed->cause != vltx::drand::Failed::Cause::Unreachable) {
        ctx.send(jr::DrandStatus{failed->message, true});
      } else {
        ctx.send(jr::DrandStatus{vltx::drand::beacon_fetch_message(outcome)});
      }
    });
  });
}

void start_extract(AppState& app) {
  if (ArchiveView* view = archive_view(app)) {
    if (view->opened()) {
      open_extract_dialog(app, false);
      return;
    }
    app.pending_action = PendingAction::Extract;
    open_archive_job(app, false);
    if (!app.job && !app.open_dialog) {
      app.notice = NoticeDialog{tr("Извлечение"), tr("Архив ещё заперт: время открытия не наступило.")};
      app.pending_action = PendingAction::None;
    }
    return;
  }
  auto archive = find_archive_path(selected_entries(app));
  if (!archive) {
    app.notice = NoticeDialog{tr("Извлечение"), tr("Выберите архив .vltx.")};
    return;
  }
  app.pending_action = PendingAction::Extract;
  open_archive_file(app, *archive);
}

// ---- Content jobs --------------------------------------------------------------------------

void view_file_job(AppState& app, std::vector<std::string> paths) {
  ArchiveView* view = opened_view(app);
  if (view == nullptr || paths.empty()) return;
  const std::string entry = paths.front();
  std::optional<desktop::Problem> error;
  auto folder = app.view_folder->get(&error);
  if (!folder) {
    app.notice = NoticeDialog{tr("Просмотр"), error ? problem_words(*error) : std::string()};
    return;
  }
  SharedSession session = view->session;
  start_job(app, tr("Подготовка к просмотру"), true, [session, entry, views = app.view_folder](JobContext& ctx) {
    const std::string heading = tr("Не удалось подготовить файл к просмотру.");
    std::optional<desktop::Problem> problem;
    // Extracted beside the view folder's files first: the entry takes its
    // place there only once the folder's record names what it holds.
    const std::optional<desktop::ViewFolder::Staging> staging = views->staging(entry, &problem);
    if (!staging) {
      ctx.send(jr::Failed{heading + "\n" + (problem ? problem_words(*problem) : std::string())});
      return;
    }
    struct Drop {
      desktop::ViewFolder& views;
      const desktop::ViewFolder::Staging& staging;
      ~Drop() { views.drop(staging); }
    } drop{*views, *staging};
    {
      std::lock_guard lock(session->mutex);
      if (!still_as_opened(ctx, *session)) return;
      auto extracted = vltx::archive::extract_archive(session->archive, staging->path, {entry}, ctx.progress_callback());
      if (!extracted.ok()) {
        send_failure(ctx, *session, heading, extracted.error());
        return;
      }
      if (extracted->refused_count > 0) {
        const vltx::base::Failure refused = vltx::archive::refused_entries_failure(*extracted, kRefusalsShown);
        ctx.send(failed(ctx, refused, verdict(heading, refused)));
        return;
      }
    }
    const std::optional<desktop::ViewFolder::Placed> placed = views->place(*staging, entry, &problem);
    if (!placed) {
      ctx.send(jr::Failed{heading + "\n" + (problem ? problem_words(*problem) : std::string())});
      return;
    }
    ctx.send(jr::ViewReady{placed->shown, placed->kept});
  });
}

void add_files_job(AppState& app) {
  if (ArchiveView* view = archive_view(app)) {
    if (!view->opened()) {
      app.notice = NoticeDialog{tr("Добавление"), tr("Архив ещё заперт. Добавлять файлы можно после открытия.")};
      return;
    }
    desktop::DialogPick pick = app.services.open_files_dialog(tr("Добавить в архив"));
    if (cancelled_pick(app, pick)) return;
    // The dialog may have run for a while: the view is looked up again.
    view = opened_view(app);
    if (view == nullptr) return;
    SharedSession session = view->session;
    const std::string folder = view->inner_folder;
    start_job(app, tr("Добавление в архив"), false,
              [session, folder, files = std::move(pick.paths)](JobContext& ctx) {
                const std::string heading = tr("Не удалось добавить файлы в архив.");
                std::lock_guard lock(session->mutex);
                if (!still_as_opened(ctx, *session)) return;
                auto added = vltx::archive::add_files(session->archive, files, folder, ctx.progress_callback(), ctx.write_settings());
                if (!added.ok()) {
                  send_failure(ctx, *session, heading, added.error());
                  return;
                }
                send_rows_after_change(ctx, *session, heading, tr("Файлы добавлены"));
              });
    return;
  }
  std::vector<fs::path> paths;
  for (const EntryPath& e : selected_entries(app)) {
    if (const auto* f = std::get_if<FileSystemTarget>(&e)) paths.push_back(f->path);
  }
  if (paths.empty()) {
    desktop::DialogPick pick = app.services.open_files_dialog(tr("Что упаковать?"));
    if (cancelled_pick(app, pick)) return;
    paths = std::move(pick.paths);
  }
  app.create_dialog = new_create_dialog(paths, app.services.utc_now());
}

void test_archive_job(AppState& app) {
  if (ArchiveView* view = opened_view(app)) {
    SharedSession session = view->session;
    start_job(app, tr("Проверка архива"), false, [session](JobContext& ctx) {
      std::lock_guard lock(session->mutex);
      if (!still_as_opened(ctx, *session)) return;
      auto report = vltx::archive::test_archive(session->archive, ctx.progress_callback());
      if (!report.ok()) {
        // "Damaged" only for the core's corruption mark: an archive that
        // cannot be read is named with the system's own reason.
        const vltx::base::Failure& e = report.error();
        send_failure(ctx, *session, tr("Не удалось проверить архив."), e,
                     vltx::base::visible_text(session->archive.path.native()) + ":\n");
        return;
      }
      ctx.send(jr::Done{tr_fmt("Ошибок не найдено.\nПроверено объектов: {n}, данных: {size}.",
                               {{"n", std::to_string(report->objects)}, {"size", format_size(report->bytes)}})});
    });
    return;
  }
  if (auto archive = find_archive_path(selected_entries(app))) {
    app.pending_action = PendingAction::Test;
    open_archive_file(app, *archive);
    return;
  }
  if (const ArchiveView* view = archive_view(app)) {
    app.notice = NoticeDialog{tr("Проверка"), tr_fmt("Архив заперт до {time}. Проверить содержимое можно после открытия.",
                                                   {{"time", format_local_time(view->header.unlock_at)}})};
    return;
  }
  app.notice = NoticeDialog{tr("Проверка"), tr("Выберите архив .vltx.")};
}

bool create_archive_job(AppState& app, fs::path target, std::vector<fs::path> inputs, vltx::archive::CreateOptions options) {
  return start_job(app, tr("Создание архива"), false,
                   [target = std::move(target), inputs = std::move(inputs),
                    options = std::make_shared<vltx::archive::CreateOptions>(std::move(options))](JobContext& ctx) {
                     // Once the archive is whole, its name is taken with a
                     // new empty file, made only when nothing is there, and
                     // the archive takes the name only from that file, as it
                     // was made: a file that appeared meanwhile, or took the
                     // name since, is never replaced.
                     options->new_name_only = true;
                     auto header = vltx::archive::create_archive(target, inputs, *options, ctx.progress_callback(), {},
                                                                 ctx.write_settings());
                     if (header.ok()) {
                       ctx.send(jr::Created{target});
                       return;
                     }
                     // A file stands at the name, from before or since: the
                     // plain refusal ("write {target}" over "File exists");
                     // anything said beside it (a file put aside) is shown.
                     const vltx::base::Failure& f = header.error();
                     if (f.system_error() == EEXIST && f.full() == f.text() + ": " + f.cause()) {
                       ctx.send(jr::Failed{tr("Такой файл уже есть. Выберите другое имя.")});
                       return;
                     }
                     ctx.send(failed(ctx, header.error(),
                                     tr("Не удалось создать архив.") + "\n" + vltx::base::visible_text(target.native()) +
                                         ":\n" + failure_words(header.error())));
                   });
}

void extract_job(AppState& app, fs::path destination, std::vector<std::string> selection) {
  ArchiveView* view = opened_view(app);
  if (view == nullptr) return;
  SharedSession session = view->session;
  auto open_with_shell = app.services.open_with_shell;
  start_job(app, tr("Извлечение"), false,
            [session, destination = std::move(destination), selection = std::move(selection),
             open_with_shell](JobContext& ctx) {
              std::lock_guard lock(session->mutex);
              if (!still_as_opened(ctx, *session)) return;
              auto report = vltx::archive::extract_archive(session->archive, destination, selection, ctx.progress_callback());
              if (!report.ok()) {
                send_failure(ctx, *session, tr("Не удалось извлечь файлы."), report.error());
                return;
              }
              // Refused entries make the job a failure that names them; the
              // rest has been extracted all the same.
              if (report->refused_count > 0) {
                const vltx::base::Failure refused = vltx::archive::refused_entries_failure(*report, kRefusalsShown);
                ctx.send(failed(ctx, refused, verdict(tr("Некоторые объекты не извлечены."), refused)));
                return;
              }
              // A failure to show it does not matter.
              if (open_with_shell) (void)open_with_shell(destination, {});
              ctx.send(jr::Done{tr_fmt("Извлечено объектов: {n}\nв {path}",
                                       {{"n", std::to_string(report->objects)}, {"path", vltx::base::visible_text(destination.native())}})});
            });
}

void delete_job(AppState& app, std::vector<std::string> paths) {
  ArchiveView* view = opened_view(app);
  if (view == nullptr) return;
  SharedSession session = view->session;
  start_job(app, tr("Удаление из архива"), false, [session, paths = std::move(paths)](JobContext& ctx) {
    const std::string heading = tr("Не удалось удалить из архива.");
    std::lock_guard lock(session->mutex);
    if (!still_as_opened(ctx, *session)) return;
    auto removed = vltx::archive::delete_paths(session->archive, paths, ctx.progress_callback(), ctx.write_settings());
    if (!removed.ok()) {
      send_failure(ctx, *session, heading, removed.error());
      return;
    }
    send_rows_after_change(ctx, *session, heading, tr_fmt("Удалено объектов: {n}", {{"n", std::to_string(*removed)}}));
  });
}

void confirm_delete(AppState& app, std::vector<EntryPath> entries) {
  std::vector<std::string> archive_paths;
  std::vector<fs::path> files;
  for (const EntryPath& e : entries) {
    if (const auto* in = std::get_if<InArchiveTarget>(&e)) archive_paths.push_back(in->path);
    if (const auto* f = std::get_if<FileSystemTarget>(&e)) files.push_back(f->path);
  }
  if (!archive_paths.empty()) {
    if (opened_view(app) == nullptr) return;
    if (app.job) {
      set_status(app, busy_text());
      return;
    }
    delete_job(app, std::move(archive_paths));
    return;
  }
  if (files.empty()) return;  // drive roots only: nothing to move, nothing to report
  desktop::Outcome moved = app.services.move_to_trash(files);
  if (moved.ok()) {
    set_status(app, tr_fmt("В корзину: {items}", {{"items", tr_count("{n} объект", files.size())}}));
  }
  // The folder is read again for what did move; a failed move's message
  // stays the notice, with the reading's own failure after it.
  if (const auto* folder = std::get_if<FolderLocation>(&app.location); folder != nullptr && app.services.open_folder) {
    app.services.open_folder(app, folder->path);
  }
  if (!moved.ok()) {
    std::string text = problem_words(*moved.error);
    if (app.notice) text += "\n\n" + app.notice->text;
    app.notice = NoticeDialog{tr("Удаление"), std::move(text)};
  }
}

namespace {

// The first paths of `paths`, one a line, and "…" when there are more.
std::string path_lines(const std::vector<fs::path>& paths) {
  constexpr std::size_t kShown = 10;
  std::string lines;
  for (std::size_t i = 0; i < paths.size() && i < kShown; ++i) {
    lines += (lines.empty() ? "" : "\n") + vltx::base::visible_text(paths[i].native());
  }
  if (paths.size() > kShown) lines += "\n…";
  return lines;
}

}  // namespace

bool may_close(AppState& app) {
  if (app.exit_notice_shown) return true;
  const std::vector<fs::path> stays = app.view_folder->foreign();
  if (stays.empty()) return true;
  app.exit_notice_shown = true;
  NoticeDialog notice{tr("Выход"), tr_fmt("Эти файлы в папке просмотра изменены или добавлены после просмотра и "
                                          "остаются на месте:\n{files}",
                                          {{"files", path_lines(stays)}})};
  notice.closes_window = true;
  app.notice = std::move(notice);
  return false;
}

void tell_kept_view_folders(AppState& app, const std::vector<fs::path>& kept) {
  if (kept.empty()) return;
  std::string folders;
  for (const fs::path& folder : kept) {
    const std::string shown = vltx::base::visible_text(folder.native());
    folders += (folders.empty() ? "" : ", ") + shown;
    say_on_standard_error("Veltrix: kept the view folder of an earlier run, which holds files changed or added after "
                          "viewing: " + shown);
  }
  show_notice_in_turn(app, NoticeDialog{tr("Просмотр"), tr_fmt("Папки просмотра прошлых запусков оставлены: в них есть "
                                                                "файлы, изменённые или добавленные после просмотра: "
                                                                "{folders}",
                                                                {{"folders", folders}})});
}

std::vector<fs::path> on_close(AppState& app, std::chrono::milliseconds limit) {
  // From here on no job may touch the toolkit, which goes away after us.
  app.ui->set_wake_hook(nullptr);
  if (app.job) app.job->cancel->store(true);
  (void)app.job_threads.shutdown(limit);
  std::vector<fs::path> stays = app.view_folder->remove();
  for (const fs::path& path : stays) {
    const std::string line = "Veltrix: kept in the view folder, changed or added after viewing: " +
                             vltx::base::visible_text(path.native()) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return stays;
}

}  // namespace veltrix::app

// The parts of the frame update that need no window: a job's result, the
// automatic opening with its retry timer, and the window title.

#include <utility>

#include "base/utf8.hpp"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "files/paths.hpp"

namespace veltrix::app {

using lang::tr;
using lang::tr_fmt;

namespace {

namespace jr = job_result;
using std::chrono::seconds;

bool same_path(const fs::path& a, const fs::path& b) { return FileSystemTarget{a} == FileSystemTarget{b}; }

// The view the result of an opening of `path` is meant for, or null.
ArchiveView* view_for(AppState& app, const fs::path& path) {
  ArchiveView* view = archive_view(app);
  return view != nullptr && same_path(view->path, path) ? view : nullptr;
}

// The notice's text for an archive that another program changed into
// something that no longer opens, with the verdict that opening it gives.
std::string no_longer_opens_text(const fs::path& path, const std::string& verdict) {
  return tr_fmt("Архив {path} изменила другая программа после того, как он был открыт, и открыть его больше нельзя.",
                {{"path", vltx::base::visible_text(path.native())}}) +
         "\n\n" + verdict;
}

bool credential_failure(vltx::base::Error::Kind kind) {
  return kind == vltx::base::Error::Kind::PasswordRequired || kind == vltx::base::Error::Kind::TotpRequired ||
         kind == vltx::base::Error::Kind::WrongKey;
}

void apply(AppState& app, jr::Created& r) {
  app.creating.reset();
  if (const auto* folder = std::get_if<FolderLocation>(&app.location); folder != nullptr && app.services.open_folder) {
    app.services.open_folder(app, folder->path);
  }
  set_status(app, tr_fmt("Архив создан: {path}", {{"path", vltx::base::visible_text(r.path.native())}}));
}

void apply(AppState& app, jr::Opened& r) {
  ArchiveView* view = view_for(app, r.path);
  if (view == nullptr) return;
  view->round_signature = std::move(r.beacon_signature);
  view->entries = std::move(r.entries);
  view->session = new_session_slot(std::move(r.archive), r.stamp);
  app.open_dialog.reset();
  if (app.notice && app.notice->retry_goes_on) app.notice.reset();
  rebuild_rows(app);
  set_status(app, tr("Архив открыт: время наступило, подпись drand получена."));
  if (std::exchange(view->reopened_after_change, false)) {
    app.notice = NoticeDialog{tr("Архив изменён"),
                              tr_fmt("Архив {path} изменила другая программа после того, как он был открыт. Он открыт "
                                     "заново: повторите действие.",
                                     {{"path", vltx::base::visible_text(r.path.native())}})};
  }
  const PendingAction pending = app.pending_action;
  app.pending_action = PendingAction::None;
  if (pending == PendingAction::Extract) open_extract_dialog(app, true);
  if (pending == PendingAction::Test) test_archive_job(app);
}

// A failure that may pass by itself: tried again in 30 seconds. Automatic
// attempts say so on the status line, the user's own in a notice.
void retry_soon(AppState& app, ArchiveView& view, bool automatic, std::string status, NoticeDialog notice) {
  view.retry_at = app.services.monotonic_now() + seconds(30);
  if (automatic) {
    set_status(app, std::move(status));
  } else {
    notice.retry_goes_on = true;
    app.notice = std::move(notice);
  }
}

void apply(AppState& app, jr::OpenFailed& r) {
  if (!credential_failure(r.failure.kind)) app.pending_action = PendingAction::None;
  ArchiveView* view = view_for(app, r.path);
  if (view == nullptr) return;
  if (r.beacon_signature) view->round_signature = std::move(r.beacon_signature);
  const SteadyTime now = app.services.monotonic_now();
  switch (r.failure.kind) {
    case vltx::base::Error::Kind::Locked:
      view->retry_at = now + seconds(5);
      // The relays may lag behind the clock for a while after the time: the
      // status line says what the card says.
      if (lock_state(*view, app.services.utc_now()).kind == LockState::Kind::Locked) {
        set_status(app, tr_fmt("Архив ещё заперт до {time}", {{"time", format_local_time(opening_time(view->header))}}));
      } else {
        set_status(app, tr("Время открытия наступило, но узлы drand ещё не выдают подпись: повторю через 5 секунд"));
      }
      break;
    case vltx::base::Error::Kind::PasswordRequired:
    case vltx::base::Error::Kind::TotpRequired:
    case vltx::base::Error::Kind::WrongKey: {
      view->credentials.reset();
      OpenDialog dialog;
      dialog.error = open_error_text(r.failure);
      app.open_dialog = std::move(dialog);
      break;
    }
    // Failures of the relays may pass by themselves: tried again.
    case vltx::base::Error::Kind::DrandUnavailable:
      retry_soon(app, *view, r.automatic, tr("Нет связи с drand, повторю через 30 секунд"),
                 NoticeDialog{tr("Нет связи с drand"),
                              tr_fmt("Не удалось получить подпись времени ни с одного узла drand.\nПроверьте "
                                     "интернет и попробуйте ещё раз.\n\n{err}",
                                     {{"err", r.failure.text}})});
      break;
    case vltx::base::Error::Kind::NotPublished:
      retry_soon(app, *view, r.automatic,
                 tr("Раунд drand ещё не опубликован: возможно, часы компьютера спешат. Повторю через 30 секунд"),
                 NoticeDialog{tr("Раунд drand ещё не опубликован"), open_error_text(r.failure)});
      break;
    case vltx::base::Error::Kind::RoundNotServed:
    case vltx::base::Error::Kind::RelayFault:
      retry_soon(app, *view, r.automatic, tr("Узел drand не выдаёт раунд архива, повторю через 30 секунд"),
                 NoticeDialog{tr("Раунд drand недоступен"), open_error_text(r.failure)});
      break;
    case vltx::base::Error::Kind::BeaconRejected:
      retry_soon(app, *view, r.automatic, tr("Узел drand прислал неверную подпись, повторю через 30 секунд"),
                 NoticeDialog{tr("Подпись drand не прошла проверку"), open_error_text(r.failure)});
      break;
    case vltx::base::Error::Kind::UnsupportedChain:
    case vltx::base::Error::Kind::Corrupt:
    case vltx::base::Error::Kind::Other:
    default: {
      view->retry_at = now + seconds(31'536'000);
      std::string text = open_error_text(r.failure);
      // The core's own words stay below the plain explanation: they say
      // which chunk or step failed.
      if (r.failure.kind == vltx::base::Error::Kind::Corrupt) {
        text = tr("Архив повреждён: проверка целостности не пройдена. Файл был изменён, обрезан или скопирован с ошибками.") +
               "\n\n" + text;
      }
      if (std::exchange(view->reopened_after_change, false)) {
        // Opened again after another program changed it: that is what the
        // user hears, with the verdict of the file as it now stands.
        app.notice = NoticeDialog{tr("Архив изменён"), no_longer_opens_text(r.path, text)};
      } else {
        app.notice = NoticeDialog{tr("Ошибка открытия"), std::move(text)};
      }
      break;
    }
  }
}

void apply(AppState& app, jr::Changed& r) {
  ArchiveView* view = archive_view(app);
  if (view != nullptr && view->opened()) {
    view->entries = std::move(r.entries);
    rebuild_rows(app);
  }
  set_status(app, std::move(r.text));
}

void apply(AppState& app, jr::ViewReady& r) {
  if (r.kept) {
    // What stood where the entry was shown before is the user's now: where
    // it is, and where the new copy is, are said whole until dismissed,
    // and on standard error.
    const std::string kept = vltx::base::visible_text(r.kept->native());
    const std::string copy = vltx::base::visible_text(r.path.native());
    show_notice_in_turn(app, NoticeDialog{tr("Просмотр"), tr_fmt("{path} изменён после просмотра и оставлен как есть; "
                                                                  "файл показан из новой копии: {copy}",
                                                                  {{"path", kept}, {"copy", copy}})});
    say_on_standard_error("Veltrix: " + kept + " was changed after viewing and is left as it is; the file is shown "
                          "from a new copy: " + copy);
  }
  open_with_desktop(app, r.path, tr("Просмотр"));
}

void apply(AppState& app, jr::Done& r) { app.notice = NoticeDialog{tr("Готово"), std::move(r.text)}; }

void apply(AppState& app, jr::Failed& r) {
  std::optional<CreateDialog> creating = std::move(app.creating);
  app.creating.reset();
  if (r.cancelled) {
    set_status(app, tr("Операция отменена"));
  } else if (creating && !app.create_dialog) {
    // A failed creation shows its dialog again, everything typed kept, with
    // the reason in it: the user mends the name or frees space and confirms.
    creating->error = std::move(r.text);
    app.create_dialog = std::move(creating);
  } else {
    app.notice = NoticeDialog{tr("Ошибка"), std::move(r.text)};
  }
}

void apply(AppState& app, jr::ArchiveChanged& r) {
  app.pending_action = PendingAction::None;
  const std::string path = vltx::base::visible_text(r.path.native());
  const ArchiveView* view = view_for(app, r.path);
  if (view == nullptr) {
    // The user went elsewhere meanwhile (a view is prepared in the
    // background): told, and left where they are.
    set_status(app, tr("Архив изменён") + ": " + path);
    return;
  }
  if (r.gone) {
    // The folder that held it, as it now stands; the status line no longer
    // speaks of its opening.
    if (auto parent = files::parent_path(r.path.native()); parent && app.services.open_folder) {
      app.services.open_folder(app, fs::path(*parent));
    }
    set_status(app, tr("Архив изменён") + ": " + path);
    app.notice = NoticeDialog{tr("Архив изменён"), tr_fmt("Архива {path} больше нет: другая программа удалила или "
                                                          "переместила его после того, как он был открыт.",
                                                          {{"path", path}})};
    return;
  }
  // Opened again as it now stands, with what the user gave for it: an
  // addition or deletion of the console keeps the key, so that opens it at
  // once; another archive in its place asks anew. The old listing goes
  // either way: it no longer describes the file.
  const std::shared_ptr<const vltx::archive::Credentials> credentials = view->credentials;
  const std::optional<vltx::base::Bytes> signature = view->round_signature;
  const std::uint64_t round = view->header.drand.round;
  app.notice.reset();
  set_status(app, tr("Архив изменён") + ": " + path);
  vltx::base::Result<vltx::format::Header, std::string> header = archive_header(r.path);
  if (!header.ok()) {
    // Not even a header: the folder that holds it, as it now stands.
    if (auto parent = files::parent_path(r.path.native()); parent && app.services.open_folder) {
      app.services.open_folder(app, fs::path(*parent));
    }
    app.notice = NoticeDialog{tr("Архив изменён"), no_longer_opens_text(r.path, header.error())};
    return;
  }
  show_archive(app, r.path, std::move(header).value(), [&](ArchiveView& fresh) {
    fresh.credentials = credentials;
    if (fresh.header.drand.round == round) fresh.round_signature = signature;
    fresh.reopened_after_change = true;
  });
}

void apply(AppState& app, jr::OpenCancelled& r) {
  // Nothing follows a cancelled opening: no pending extraction or test, and
  // no automatic attempt right after it (as when the open dialog is
  // cancelled); the user opens the archive from the toolbar.
  app.pending_action = PendingAction::None;
  if (ArchiveView* view = view_for(app, r.path)) view->retry_at = app.services.monotonic_now() + seconds(3600);
  set_status(app, tr("Операция отменена"));
}

void apply(AppState& app, jr::DrandStatus& r) {
  if (const auto* round = std::get_if<std::uint64_t>(&r.answer)) {
    app.notice = NoticeDialog{
        tr("Связь с drand"),
        tr_fmt("Связь есть. Текущий раунд quicknet: {round}\n({time})",
               {{"round", std::to_string(*round)}, {"time", format_local_time(vltx::drand::round_time(*round))}})};
  } else if (r.answered) {
    app.notice = NoticeDialog{tr("Связь с drand"), tr_fmt("Узел drand ответил, но не дал текущего раунда ({relays})",
                                                          {{"relays", std::get<std::string>(r.answer)}})};
  } else {
    app.notice = NoticeDialog{tr("Связь с drand"), tr_fmt("Нет связи: {err}", {{"err", std::get<std::string>(r.answer)}})};
  }
}

}  // namespace

void apply_job_result(AppState& app, JobResult result) {
  std::visit([&app](auto& r) { apply(app, r); }, result);
}

void update_job(AppState& app) {
  JobPoll poll = poll_job(app);
  if (std::holds_alternative<JobLost>(poll)) {
    app.creating.reset();
    app.notice = NoticeDialog{tr("Ошибка"), tr("Внутренняя ошибка фоновой задачи. Попробуйте ещё раз.")};
  } else if (auto* result = std::get_if<JobResult>(&poll)) {
    apply_job_result(app, std::move(*result));
  }
}

void automatic_opening(AppState& app) {
  if (app.job || app.create_dialog || app.totp_setup || app.extract_dialog || app.open_dialog || app.delete_confirm ||
      (app.notice && !app.notice->retry_goes_on) || app.wizard_open) {
    return;
  }
  ArchiveView* view = archive_view(app);
  if (view == nullptr || view->opened()) return;
  if (app.services.utc_now() < opening_time(view->header)) return;
  const SteadyTime now = app.services.monotonic_now();
  if (view->retry_at && now < *view->retry_at) return;
  if (!view->needs_credentials() || view->credentials) {
    view->retry_at = now + seconds(5);
    open_archive_job(app, true);
  } else if (!view->retry_at) {
    // Offered once per view; afterwards opening is left to the user.
    view->retry_at = now + seconds(3600);
    app.open_dialog = OpenDialog{};
  }
}

std::string window_title_for(const Location& location) {
  if (const auto* folder = std::get_if<FolderLocation>(&location)) return vltx::base::visible_text(folder->path.native()) + " — Veltrix";
  if (const auto* view = std::get_if<ArchiveView>(&location)) return vltx::base::visible_text(view->path.filename().native()) + " — Veltrix";
  return "Veltrix";
}

}  // namespace veltrix::app

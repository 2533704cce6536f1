// The small operations on the application state and its texts.
#include "app/state.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "base/utf8.hpp"
#include "crypto/digest.hpp"
#include "files/folder.hpp"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "app/problem_text.hpp"
#include "app/unlock_time.hpp"

namespace veltrix::app {

// Each call of the returned factory makes a fresh hasher with its own SHA-256 state: add feeds
// bytes into it and finish yields the digest, so separate contents never share a running hash.
desktop::MakeHasher content_sha256() {
  class CoreSha256 final : public desktop::ContentHasher {
   public:
    void add(std::span<const std::uint8_t> bytes) override { sha_.update(bytes); }
    desktop::Sha256 finish() override { return sha_.finish(); }

   private:
    vltx::crypto::Sha256 sha_;
  };
  return [] { return std::make_unique<CoreSha256>(); };
}

using lang::failure_words;
using lang::tr;
using lang::tr_count;
using lang::tr_fmt;

namespace {

// The non-empty components: "/a/b/" and "/a//b" are the same path.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

}  // namespace

// Compares non-empty components, so a trailing or doubled slash never makes two targets differ;
// the root "/" is itself a component, so "a/b" and "/a/b" stay different.
bool FileSystemTarget::operator==(const FileSystemTarget& other) const {
  return components(path) == components(other.path);
}

bool DriveTarget::operator==(const DriveTarget& other) const { return components(root) == components(other.root); }

// The archive opens at the later of its own unlock time and the time of its drand round: an
// unlock_at of 1000 with a round due at 1030 gives 1030.
vltx::base::Instant opening_time(const vltx::format::Header& header) {
  return std::max(header.unlock_at, vltx::drand::round_time(header.drand.round));
}

// Only the built-in drand chain is accepted; any other chain hash yields a translated refusal that
// names it.
std::optional<std::string> other_chain_refusal(const vltx::format::Header& header) {
  if (vltx::drand::is_builtin_chain(header.drand.chain_hash)) return std::nullopt;
  return tr_fmt("неподдерживаемая сеть drand {chain}", {{"chain", header.drand.chain_hash}});
}

// The order matters: an opened archive reads as opened whatever its header says, and a foreign
// chain reads as locked even once its time has passed; only then is the time compared.
LockState lock_state(const ArchiveView& view, const vltx::base::Instant& now) {
  if (view.opened()) return {LockState::Kind::Opened, tr("Открыт")};
  if (auto refusal = other_chain_refusal(view.header)) return {LockState::Kind::Locked, std::move(*refusal)};
  if (now >= opening_time(view.header)) return {LockState::Kind::Due, tr("Время открытия наступило")};
  return {LockState::Kind::Locked, tr_fmt("Заперт до {time}", {{"time", format_local_time(opening_time(view.header))}})};
}

// With no TOTP secret in the pending dialog the span is empty rather than absent.
std::span<const std::uint8_t> TotpSetupDialog::secret() const {
  const auto& s = pending.dialog.totp_secret;
  return s ? s->span() : std::span<const std::uint8_t>{};
}

std::string outside_text(std::string_view shown) { return lang::plain_text(shown); }

// Only the filter's shown name is turned into plain text; the extension is passed on as it stands.
std::optional<desktop::FileFilter> outside_filter(const std::optional<desktop::FileFilter>& filter) {
  if (!filter) return std::nullopt;
  return desktop::FileFilter{outside_text(filter->name), filter->extension};
}

SharedSession new_session_slot(vltx::archive::OpenedArchive archive, FileStamp stamp) {
  return std::make_shared<Session>(std::move(archive), stamp);
}

AppState::AppState() = default;

AppState::~AppState() {
  // A job still running must not outlive what it reports to: it is told to
  // stop, and may no longer wake a window that is gone (the exit hook has
  // normally done both already).
  ui->set_wake_hook(nullptr);
  // The cancel flag is raised before the job is released, so a thread still holding it sees the
  // stop request.
  if (job) job->cancel->store(true);
  job.reset();
  (void)job_threads.shutdown(std::chrono::milliseconds(0));
}

ArchiveView* archive_view(AppState& app) { return std::get_if<ArchiveView>(&app.location); }
const ArchiveView* archive_view(const AppState& app) { return std::get_if<ArchiveView>(&app.location); }

// The status line is stamped with the services' monotonic clock, so its age does not depend on
// wall-clock changes.
void set_status(AppState& app, std::string text) {
  app.status = StatusLine{std::move(text), app.services.monotonic_now()};
}

// Only one notice is shown at a time; later ones wait in FIFO order until notice_dismissed moves
// the oldest one up.
void show_notice_in_turn(AppState& app, NoticeDialog notice) {
  if (app.notice) {
    app.waiting_notices.push_back(std::move(notice));
  } else {
    app.notice = std::move(notice);
  }
}

void notice_dismissed(AppState& app) {
  app.notice.reset();
  if (app.waiting_notices.empty()) return;
  app.notice = std::move(app.waiting_notices.front());
  app.waiting_notices.pop_front();
}

void say_on_standard_error(const std::string& line) {
  // The newline is appended first so the whole line goes out in a single fputs.
  const std::string whole = line + "\n";
  std::fputs(whole.c_str(), stderr);
}

std::string dialog_problem_text(const desktop::DialogPick& pick) {
  return pick.problem ? problem_words(*pick.problem) : std::string();
}

// Gives no notice unless the fetch context recorded a relay item that is not a web address; the
// notice quotes that item.
std::optional<NoticeDialog> relay_setting_notice(const AppState& app) {
  const auto& bad = app.services.fetch_context.unusable_relay;
  if (!bad) return std::nullopt;
  return NoticeDialog{tr("Узлы drand"),
                      tr_fmt("VELTRIX_DRAND_RELAYS: «{item}» — не адрес http:// или https://.\nИсправьте переменную "
                             "или удалите её, чтобы использовать встроенные узлы drand.",
                             {{"item", *bad}})};
}

// A cancelled pick returns true. Its problem text, if any, goes to the status line, while a plain
// cancel leaves the status untouched.
bool cancelled_pick(AppState& app, const desktop::DialogPick& pick) {
  if (!pick.cancelled()) return false;
  std::string why = dialog_problem_text(pick);
  if (!why.empty()) set_status(app, std::move(why));
  return true;
}

std::vector<EntryPath> selected_entries(const AppState& app) {
  std::vector<EntryPath> out;
  for (std::size_t index : app.selection) {  // a std::set iterates in ascending order
    // Indices past the end of the listing are skipped, since the selection can be left over from
    // an earlier, longer listing.
    if (index < app.listing.size()) out.push_back(app.listing[index].target);
  }
  return out;
}

std::string open_error_text(const vltx::base::Error& failure) {
  using K = vltx::base::Error::Kind;
  // The round and UTC time are formatted up front even for kinds that never use them. Corrupt and
  // Other word the system error within the core's text, and any other kind falls back to the
  // core's own message.
  const std::string round = std::to_string(failure.round);
  const std::string time = vltx::base::format_utc_text(failure.unlock_at);
  switch (failure.kind) {
    case K::PasswordRequired: return tr("Нужен пароль.");
    case K::TotpRequired: return tr("Нужен секрет 2FA.");
    case K::WrongKey: return tr("Неверный пароль или секрет 2FA.");
    case K::DrandUnavailable:
      return tr_fmt("Нет связи с drand: {relays}", {{"relays", failure.text}}) + "\n" +
             tr("Проверьте подключение к интернету и повторите попытку.");
    case K::NotPublished:
      return tr_fmt("drand ещё не опубликовал раунд {round}, хотя по часам этого компьютера его время ({time}) уже "
                    "наступило ({relays})",
                    {{"round", round}, {"time", time}, {"relays", failure.text}}) +
             "\n" + tr("Возможно, часы компьютера спешат: проверьте дату и время.");
    case K::RelayFault:
      return tr_fmt("Узел drand ответил, но не дал подписи раунда {round} ({relays})",
                    {{"round", round}, {"relays", failure.text}});
    case K::RoundNotServed:
      return tr_fmt("Узел drand не выдаёт раунд {round}, хотя его время ({time}) давно прошло ({relays})",
                    {{"round", round}, {"time", time}, {"relays", failure.text}});
    case K::BeaconRejected:
      return tr_fmt("Узел drand прислал подпись раунда {round}, которая не прошла проверку ключом сети ({relays})",
                    {{"round", round}, {"relays", failure.text}});
    case K::UnsupportedChain: return tr_fmt("неподдерживаемая сеть drand {chain}", {{"chain", failure.text}});
    case K::Corrupt: return lang::system_words_in(failure.text, failure.system_error);
    case K::Other: return lang::system_words_in(failure.text, failure.system_error);
    default: return vltx::base::error_message(failure);
  }
}

std::string damage_words(const vltx::base::Failure& failure) {
  std::string text = failure_words(failure);
  // For a failed integrity tag, the core's cause is cut from the end of the text: "x: bad tag"
  // with cause "bad tag" leaves "x: ", to which the damage words are appended. The std::min keeps
  // a cause longer than the text from underflowing.
  if (!failure.tag_mismatch()) return text;
  // The core's own cause ends the text (a chunk's failure has no system
  // error that failure_words would word anew): it gives way to the words
  // of damage alone.
  text.resize(text.size() - std::min(text.size(), failure.cause().size()));
  return text + tr("блок архива не прошёл проверку целостности");
}

// Does nothing unless an archive is on show. With whole false, only in-archive entries among the
// selection are listed. The destination is the archive's folder plus its stem: "/d/a.vltx" gives
// "/d/a", an empty name gives "Veltrix" and a bare name without a folder lies under ".".
void open_extract_dialog(AppState& app, bool whole) {
  const ArchiveView* view = archive_view(app);
  if (view == nullptr) return;
  ExtractDialog dialog;
  if (!whole) {
    for (const EntryPath& e : selected_entries(app)) {
      if (const auto* in = std::get_if<InArchiveTarget>(&e)) dialog.entries.push_back(in->path);
    }
  }
  // A name that begins with its only dot has no extension and stays whole.
  const fs::path name = view->path.filename();
  const std::string stem = name.empty() ? std::string("Veltrix") : name.stem().native();
  const fs::path parent = view->path.has_parent_path() ? view->path.parent_path() : fs::path(".");
  dialog.destination = PathField::showing(parent / stem);
  app.extract_dialog = std::move(dialog);
}

void ask_delete_selected(AppState& app) {
  std::vector<EntryPath> entries = selected_entries(app);
  // Drives are never deleted: they are left out, and nothing is asked when
  // nothing else was selected.
  std::erase_if(entries, [](const EntryPath& e) { return std::holds_alternative<DriveTarget>(e); });
  if (entries.empty()) return;
  // An archive that is not yet opened gets no delete question at all.
  if (const ArchiveView* view = archive_view(app); view != nullptr && !view->opened()) return;
  app.delete_confirm = DeleteConfirm{std::move(entries)};
}

// Returns the first file-system target with an archive path; in-archive entries and drives are
// passed over.
std::optional<fs::path> find_archive_path(const std::vector<EntryPath>& targets) {
  for (const EntryPath& t : targets) {
    const auto* f = std::get_if<FileSystemTarget>(&t);
    if (f != nullptr && is_archive_path(f->path)) return f->path;
  }
  return std::nullopt;
}

// Without a refresh service, the selection and its anchor are cleared so no index points into rows
// that are gone.
void rebuild_rows(AppState& app) {
  if (app.services.refresh_listing) {
    app.services.refresh_listing(app);
  } else {
    app.selection.clear();
    app.selection_anchor.reset();
  }
}

void open_archive_file(AppState& app, fs::path path) { open_archive_file(app, std::move(path), {}); }

vltx::base::Result<vltx::format::Header, std::string> archive_header(const fs::path& path) {
  // A pipe or device named like an archive would hold the window in open()
  // for good: only a regular file (a link to one counts) is read. A missing
  // file gets the core's own words.
  const files::PathKind kind = files::path_kind(path.native());
  if (kind == files::PathKind::Folder || kind == files::PathKind::Other) {
    return vltx::base::Err{vltx::base::visible_text(path.native()) + ":\n" + tr("Открыть как архив можно только обычный файл.")};
  }
  auto header = vltx::archive::read_info(path);
  if (!header.ok()) return vltx::base::Err{vltx::base::visible_text(path.native()) + ":\n" + failure_words(header.error())};
  return std::move(header).value();
}

// prepare sees the view before it becomes the location. The listing is cleared and the address
// text set before the rows are rebuilt and the opening job is started.
void show_archive(AppState& app, fs::path path, vltx::format::Header header,
                  const std::function<void(ArchiveView&)>& prepare) {
  ArchiveView view;
  view.path = std::move(path);
  view.header = std::move(header);
  if (prepare) prepare(view);
  app.location = std::move(view);
  // What the file manager's rows would show, were it not there.
  app.listing.clear();
  app.address_text = vltx::base::visible_text(std::get<ArchiveView>(app.location).path.native());
  rebuild_rows(app);
  open_archive_job(app, false);
}

void open_archive_file(AppState& app, fs::path path, const std::function<void(ArchiveView&)>& prepare) {
  auto header = archive_header(path);
  // On failure any pending action is dropped, so a later opening does not carry it out, and the
  // error notice replaces any current one directly instead of queueing.
  if (!header.ok()) {
    app.pending_action = PendingAction::None;
    app.notice = NoticeDialog{tr("Ошибка"), std::move(header).error()};
    return;
  }
  show_archive(app, std::move(path), std::move(header).value(), prepare);
}

// The field keeps the path it was made from next to its visible text.
PathField PathField::showing(fs::path path) {
  std::string text = vltx::base::visible_text(path.native());
  return {std::move(text), std::move(path)};
}

// While the text is still exactly what was shown, the original native path is returned, so bytes
// that visible_text could not show survive; once the text is edited, the typed text wins.
std::string PathField::value() const { return text == vltx::base::visible_text(made_from.native()) ? made_from.native() : text; }

// A lone "/" is kept: "/d/x//" becomes "/d/x" and "/" stays "/".
fs::path without_trailing_slashes(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(std::move(text));
}

// Whitespace is trimmed first. "~" gives the home folder and "~//docs" gives home/docs, while
// "~user" and any text without a home stay literal names.
fs::path typed_path(std::string_view text) {
  const std::string_view typed = vltx::base::trim_unicode_white_space(text);
  if (typed == "~" || typed.starts_with("~/")) {
    // Without a home there is nothing "~" could stand for: it stays a name.
    if (const std::optional<fs::path> home = desktop::home_dir()) {
      std::string rest(typed.substr(1));
      while (rest.starts_with('/')) rest.erase(0, 1);
      return rest.empty() ? *home : *home / rest;
    }
  }
  return fs::path(std::string(typed));
}

// An empty path is returned as is. A relative path is joined to the base when one is given, then
// normalized and stripped of trailing slashes: "docs/../a/" with base "/w" gives "/w/a".
fs::path absolute_path(const fs::path& path, const std::optional<fs::path>& base) {
  if (path.empty()) return path;
  const fs::path whole = path.is_relative() && base ? *base / path : path;
  return without_trailing_slashes(whole.lexically_normal());
}

namespace {

// Whether `path` is `folder` or lies below it, component by component.
bool within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  // Every component of the folder must equal the path's component at the same place; the path may
  // go on further. So "/d/photos/x" lies within "/d/photos", but "/d/photosx" does not.
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the "" a trailing "/" leaves
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The proposed archive `name` moved out of every packed folder it would lie
// in: beside the outermost of them.
fs::path outside_packed(fs::path name, const std::vector<fs::path>& packed) {
  // Passes repeat until one moves nothing. With "/a/b/c" and "/a/b" packed, "/a/b/c/x.vltx" goes
  // first to "/a/b/x.vltx" and then to "/a/x.vltx".
  for (bool moved = true; moved;) {
    moved = false;
    for (const fs::path& p : packed) {
      if (!p.has_relative_path() || !within(name.parent_path(), p)) continue;  // "/" has no outside
      name = p.parent_path() / name.filename();
      moved = true;
    }
  }
  return name;
}

}  // namespace

CreateDialog new_create_dialog(const std::vector<fs::path>& given, const vltx::base::Instant& now) {
  CreateDialog d;
  std::vector<fs::path> paths;
  // No base is given, so a relative path is only normalized and stays relative.
  for (const fs::path& p : given) paths.push_back(absolute_path(p, std::nullopt));
  d.files = paths;
  fs::path name;
  // One path names the archive after itself ("/d/a.txt" gives "/d/a.vltx"). Several are named
  // after the first one's folder ("/data/a.txt" gives "/data/data.vltx"). A path such as "/" has
  // an empty filename, so it gets no extension and no move.
  if (paths.size() == 1) {
    name = paths[0];
    if (!name.filename().empty()) name.replace_extension("vltx");
  } else {
    const fs::path parent = paths.empty() ? fs::path() : paths[0].parent_path();
    // A name for the disk: the translation's own characters.
    const std::string base = parent.filename().empty() ? outside_text(tr("Архив")) : parent.filename().native();
    name = parent / (base + ".vltx");
  }
  if (!name.filename().empty()) name = outside_packed(std::move(name), paths);
  d.archive_name = PathField::showing(std::move(name));
  // One day ahead, in the local time in force at that later moment.
  if (const auto later = vltx::base::add_seconds(now, 86400)) set_unlock_time(d, local_time_at(*later));
  return d;
}

std::string format_size(std::uint64_t bytes) {
  // Below 1024 bytes the count is worded. Above that, the size is divided by 1024 at most three
  // more times, shown with one decimal: 1536 gives "1.5" KB, and 5·1024⁵ stays in TB as "5120.0".
  // If to_chars fails, the raw byte count is returned.
  if (bytes < 1024) return tr_count("{n} байт", bytes);
  static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double x = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (x >= 1024.0 && unit < 3) {
    x /= 1024.0;
    ++unit;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
  if (ec != std::errc()) return std::to_string(bytes);
  return std::string(buf, end) + " " + tr(kUnits[unit]);
}

// Gives the local "dd.mm.yyyy HH:MM". If localtime_r or strftime fails, the civil time of the
// instant itself, with no zone offset applied, is written in the same layout.
std::string format_local_time(const vltx::base::Instant& t) {
  std::tm tm{};
  const std::time_t seconds = static_cast<std::time_t>(t.seconds);
  char buf[64];
  if (::localtime_r(&seconds, &tm) != nullptr && std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm) > 0) {
    return buf;
  }
  const vltx::base::CivilTime c = vltx::base::to_civil(t);
  std::snprintf(buf, sizeof buf, "%02u.%02u.%lld %02u:%02u", c.day, c.month, static_cast<long long>(c.year), c.hour,
                c.minute);
  return buf;
}

}  // namespace veltrix::app

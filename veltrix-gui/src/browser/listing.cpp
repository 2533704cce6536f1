// Places, rows, selection, favourites and search of the file manager.
#include "browser/listing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.hpp"
#include "files/drives.hpp"
#include "files/favorites.hpp"
#include "files/file_types.hpp"
#include "files/folder.hpp"
#include "files/order.hpp"
#include "files/paths.hpp"
#include "files/search.hpp"
#include "files/text.hpp"
#include "lang/language.hpp"
#include "app/settings.hpp"
#include "theme/fonts.hpp"

namespace veltrix::browser {

using app::AppState;
using app::ArchiveView;
using app::DriveTarget;
using app::FileSystemTarget;
using app::FolderLocation;
using app::InArchiveTarget;
using app::ListEntry;
using app::LocalTime;
using app::NoticeDialog;
using app::PendingAction;
using app::RowTarget;
using app::SortColumn;
using app::SteadyTime;
using app::ThisComputer;
using app::archive_view;
using app::save_settings;
using app::set_status;
using lang::active_language;
using lang::failure_words;
using lang::language_characters;
using lang::set_language;
using lang::system_error_words;
using lang::tr;
using lang::tr_count;
using lang::tr_fmt;
using lang::tr_plural;

namespace {

// Keeps the file manager's rows on AppState in step with the place shown. open_folder turns a
// folder's records into rows, archive_rows builds one level of an archive's entries, and
// show_drives lists mount points. Each passes its rows to replace_listing, which drops the
// selection and its anchor; folder and archive rows then go through sort_listing, which selects
// the same rows again by target. Names become display text while targets keep the raw bytes.
// Favourite changes go through change_favorites, which reads favorites.txt again, applies the
// change and writes only over the file as it was read.
std::string path_text(const fs::path& p) { return vltx::base::visible_text(p.native()); }

// Replaces the rows; the selection and its anchor go with the old ones.
void replace_listing(AppState& app, std::vector<ListEntry> rows) {
  // Indices in `selection` and the anchor point into the old rows, so both are cleared together
  // with the swap rather than left pointing at unrelated rows.
  app.listing = std::move(rows);
  app.selection.clear();
  app.selection_anchor.reset();
}

// tr runs on every call, so drive rows built or re-translated after a language switch pick up the
// new text.
std::string drive_type_text() { return tr("Локальный диск"); }

// The type texts of one listing. A file's text depends only on the part of
// its name after the last dot, and the rows of a folder share a handful of
// those: each is case-mapped and translated once per listing, not per row.
class TypeTexts {
 public:
  // Folders share one cached text, names without a dot share another, and every other name is
  // keyed by the bytes after its last dot. For example, "report.PDF" caches under "PDF", and a
  // second "x.PDF" is served from the map. ".cfg" has its dot at 0 and caches under "cfg". The
  // returned reference stays valid across later insertions because unordered_map nodes do not
  // move, and the optional slots are members.
  const std::string& of(std::string_view name, bool is_dir) {
    if (is_dir) return once(folder_, name, true);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return once(plain_, name, false);
    const std::string_view ext = name.substr(dot + 1);
    if (auto it = by_ext_.find(ext); it != by_ext_.end()) return it->second;
    return by_ext_.emplace(std::string(ext), file_type_name(name, false)).first->second;
  }

 private:
  // The first name that reaches an empty slot decides its text. This is correct only because
  // file_type_name gives the same text to every folder and to every name without a dot.
  const std::string& once(std::optional<std::string>& slot, std::string_view name, bool is_dir) {
    if (!slot) slot = file_type_name(name, is_dir);
    return *slot;
  }
  // is_transparent together with std::equal_to<> lets by_ext_.find take the string_view directly,
  // without building a std::string for each row.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::optional<std::string> folder_, plain_;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> by_ext_;
};

// The row's name on one line: the bytes themselves when they show as they
// are (taken over), else their text written out as the core writes it.
std::string row_name(std::string& bytes) {
  // Takes `bytes` by non-const reference and may move out of it. Callers must not use the source
  // string afterwards.
  if (vltx::base::is_visible_as_is(bytes)) return std::move(bytes);
  return vltx::base::visible_text(bytes);
}

}  // namespace

// ---- Rows -------------------------------------------------------------------------------

LocalTime local_time(const vltx::base::Instant& t) {
  // The offset defaults to 0 (UTC) when localtime_r fails. Otherwise tm_gmtoff gives the offset in
  // force at that instant, so each row carries its own offset across a daylight-saving change.
  LocalTime out{t, 0};
  const std::time_t seconds = static_cast<std::time_t>(t.seconds);
  std::tm tm{};
  if (::localtime_r(&seconds, &tm) != nullptr) out.utc_offset = static_cast<std::int32_t>(tm.tm_gmtoff);
  return out;
}

// Shifts the instant by the row's offset to get the wall-clock seconds, then formats
// day.month.year hour:minute. An offset of 3 * 3600 turns 22:13 into 01:13 of the next day.
// INT64_MAX seconds plus 3600 overflows and gives "".
std::string row_time_text(const LocalTime& t) {
  vltx::base::Instant wall = t.instant;
  // A time from a file's metadata may be anything: beyond the calendar's
  // range nothing is shown.
  if (__builtin_add_overflow(wall.seconds, t.utc_offset, &wall.seconds) || !wall.in_range()) return {};
  const vltx::base::CivilTime c = vltx::base::to_civil(wall);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%04lld %02u:%02u", static_cast<unsigned>(c.day),
                static_cast<unsigned>(c.month), static_cast<long long>(c.year), static_cast<unsigned>(c.hour),
                static_cast<unsigned>(c.minute));
  return buf;
}

std::string file_type_name(std::string_view name, bool is_dir) {
  const files::FileTypeText t = files::file_type_text(name, is_dir);
  // A type text that carries the extension uses the template key with {ext} filled in. Otherwise
  // the key is translated as it is.
  return t.has_ext() ? tr_fmt(t.key, {{"ext", t.ext}}) : tr(t.key);
}

// Drive rows have no size and no modification time. Only the name, target, folder flag and type
// are set.
ListEntry drive_row(const std::string& mount_point) {
  ListEntry row;
  row.name = files::drive_name(mount_point);
  row.target = DriveTarget{fs::path(mount_point)};
  row.is_dir = true;
  row.type_text = drive_type_text();
  return row;
}

// Rows keep the archive's order, and the first entry that mentions a name fixes that name's place.
// An entry is used only if its stored path starts with "inner_folder/" and is longer than that
// prefix. With inner_folder "a", the prefix is "a/", so "a" itself and "a/" are skipped while
// "a/d.txt" gives the rest "d.txt".
std::vector<ListEntry> archive_rows(const std::vector<vltx::archive::ArchiveEntry>& entries, const std::string& inner_folder) {
  std::vector<ListEntry> rows;
  const std::string prefix = inner_folder.empty() ? std::string() : inner_folder + "/";
  const std::string folder_type = tr("Папка с файлами");
  TypeTexts types;
  std::unordered_set<std::string> folders;  // stored names of the folder rows
  auto time_of = [](const vltx::archive::ArchiveEntry& e) -> std::optional<LocalTime> {
    if (!e.mtime) return std::nullopt;
    return local_time(*e.mtime);
  };
  for (const vltx::archive::ArchiveEntry& e : entries) {
    const std::string& stored = e.stored_path;
    if (stored.size() <= prefix.size() || stored.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = stored.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    // A deeper path only implies its first component as a folder. That folder row has no time
    // until a folder entry of the same name supplies one. `folders` keeps the row unique however
    // many files lie under it.
    if (slash != std::string::npos) {
      std::string first = rest.substr(0, slash);
      if (!folders.insert(first).second) continue;
      ListEntry row;
      row.name = vltx::base::visible_text(first);
      row.target = InArchiveTarget{prefix + first};
      row.is_dir = true;
      row.type_text = folder_type;
      rows.push_back(std::move(row));
      continue;
    }
    if (e.is_dir) {
      // Another entry for a folder that is already listed never adds a row. It sets that row's
      // time, so "a/x.txt" followed by a folder entry "a" gives one row "a" that carries the
      // entry's time.
      if (!folders.insert(rest).second) {
        // Known from a deeper path first: the folder's own entry gives its time.
        const std::string shown = vltx::base::visible_text(rest);
        for (ListEntry& row : rows) {
          if (row.is_dir && row.name == shown) {
            row.modified = time_of(e);
            break;
          }
        }
        continue;
      }
      ListEntry row;
      row.name = vltx::base::visible_text(rest);
      row.target = InArchiveTarget{stored};
      row.is_dir = true;
      row.modified = time_of(e);
      row.type_text = folder_type;
      rows.push_back(std::move(row));
      continue;
    }
    ListEntry row;
    row.name = vltx::base::visible_text(rest);
    row.target = InArchiveTarget{stored};
    row.size = e.size;
    row.modified = time_of(e);
    // The type text comes from the display name, not the stored bytes. file_type_name only reads
    // the part after the last dot, so an escaped byte there changes the extension shown.
    row.type_text = types.of(row.name, false);
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- Places -----------------------------------------------------------------------------

void open_folder(AppState& app, fs::path folder) {
  // The pending action is cleared before the read, so it is also cleared when the folder cannot be
  // opened.
  app.pending_action = PendingAction::None;
  // Mounts in this set go to read_folder. Records that come back with `probed` false get neither a
  // time nor a size below.
  const files::MountSet unprobed = files::current_unprobed_mounts();
  auto records = files::read_folder(folder.native(), &unprobed);
  if (!records.ok()) {
    app.notice = NoticeDialog{
        tr("Ошибка"), tr_fmt("Не удалось открыть папку {path}:\n{err}",
                             {{"path", path_text(folder)}, {"err", records.error().text(system_error_words(records.error().code))}})};
    return;
  }
  std::vector<ListEntry> rows;
  rows.reserve(records.value().size());
  TypeTexts types;
  for (files::DirRecord& r : records.value()) {
    ListEntry row;
    // The target is built from r.name before row_name may move those bytes out.
    row.target = FileSystemTarget{fs::path(files::join_path(folder.native(), r.name))};
    row.name = row_name(r.name);
    row.is_dir = r.is_dir;
    row.type_text = types.of(row.name, r.is_dir);
    if (r.probed) {
      row.modified = local_time(r.modified);
      if (!r.is_dir) row.size = r.size;
    }
    rows.push_back(std::move(row));
  }
  // The address, location and rows change only after a successful read, so a failure leaves the
  // previous place intact. path_text reads `folder` before the move on the next line empties it.
  app.address_text = path_text(folder);
  app.location = FolderLocation{std::move(folder)};
  replace_listing(app, std::move(rows));
  sort_listing(app);
}

// Does nothing unless an archive is in view. A view with no entries, as for an archive not yet
// opened, gives an empty listing but still its address.
void refresh_listing(AppState& app) {
  ArchiveView* view = archive_view(app);
  if (view == nullptr) return;
  std::vector<ListEntry> rows;
  if (view->entries) rows = archive_rows(*view->entries, view->inner_folder);
  // The inner folder follows the archive's path, joined with "/" as every
  // other path of the system is.
  std::string address = path_text(view->path);
  // For example, archive ".../box.vltx" with inner folder "a/b" shows ".../box.vltx/a/b". Control
  // bytes in the inner folder appear escaped, as they do in the rows.
  if (!view->inner_folder.empty()) address += "/" + vltx::base::visible_text(view->inner_folder);
  app.address_text = std::move(address);
  replace_listing(app, std::move(rows));
  sort_listing(app);
}

// Trailing slashes are dropped first, so "box.vltx/a/" names "a" and "box.vltx" alone names the
// root "". The text after the archive's path must then begin with "/". "box.vltxx/a" leaves "x/a"
// and gives none.
std::optional<std::string> archive_folder_at(const ArchiveView& view, std::string_view address) {
  const std::string archive = path_text(view.path);
  if (!address.starts_with(archive)) return std::nullopt;
  address.remove_prefix(archive.size());
  while (address.ends_with('/')) address.remove_suffix(1);
  if (address.empty()) return std::string();
  if (!address.starts_with('/') || !view.entries) return std::nullopt;
  address.remove_prefix(1);
  // Every folder an entry lies in, and every folder entry, as the rows name them.
  for (const vltx::archive::ArchiveEntry& e : *view.entries) {
    const std::string& stored = e.stored_path;
    // Each '/' in a stored path gives a candidate folder, and a folder entry also offers its whole
    // path. "a/b/c.txt" offers "a" and "a/b" but never "a/b/c.txt". The stored bytes are returned,
    // not the shown text they were compared by.
    for (std::size_t end = stored.find('/'); ; end = stored.find('/', end + 1)) {
      if (end == std::string::npos && !e.is_dir) break;
      const std::string folder = stored.substr(0, end);
      if (vltx::base::visible_text(folder) == address) return folder;
      if (end == std::string::npos) break;
    }
  }
  return std::nullopt;
}

void show_drives(AppState& app) {
  app.pending_action = PendingAction::None;
  std::vector<ListEntry> rows;
  // Reads the drives through the services hook, so a test can replace it. The rows are not passed
  // through sort_listing and keep the hook's order.
  for (const files::Mount& m : app.services.list_drives()) rows.push_back(drive_row(m.mount_point));
  app.location = ThisComputer{};
  app.address_text = tr("Этот компьютер");
  replace_listing(app, std::move(rows));
}

void go_up(AppState& app) {
  if (std::holds_alternative<ThisComputer>(app.location)) return;
  if (const auto* folder = std::get_if<FolderLocation>(&app.location)) {
    if (auto parent = files::parent_path(folder->path.native())) {
      open_folder(app, fs::path(*parent));
    } else {
      show_drives(app);
    }
    return;
  }
  // Inside an archive, the inner folder loses its last component: "docs/2024" becomes "docs", then
  // "". From the root the view leaves the archive for the folder holding it, or for an empty path
  // when the archive's path has no parent.
  ArchiveView& view = std::get<ArchiveView>(app.location);
  if (!view.inner_folder.empty()) {
    const std::size_t slash = view.inner_folder.rfind('/');
    view.inner_folder = slash == std::string::npos || slash == 0 ? std::string() : view.inner_folder.substr(0, slash);
    refresh_listing(app);
    return;
  }
  auto parent = files::parent_path(view.path.native());
  open_folder(app, parent ? fs::path(*parent) : fs::path());
}

// The selection is carried by target, because sorting moves the rows that the indices named.
// Selected indices past the end are dropped. Re-selecting uses a linear std::find over the saved
// targets for each row.
void sort_listing(AppState& app) {
  std::vector<RowTarget> selected;
  for (std::size_t i : app.selection) {
    if (i < app.listing.size()) selected.push_back(app.listing[i].target);
  }
  // The static_cast converts by underlying value, so app::SortColumn and files::SortColumn must
  // keep matching values.
  files::sort_entries(app.listing, static_cast<files::SortColumn>(app.sort_column), app.sort_ascending);
  app.selection.clear();
  app.selection_anchor.reset();
  if (selected.empty()) return;
  for (std::size_t i = 0; i < app.listing.size(); ++i) {
    if (std::find(selected.begin(), selected.end(), app.listing[i].target) != selected.end()) app.selection.insert(i);
  }
}

// Only drive rows get a new name. Other rows keep their display names and only get type texts in
// the new language. The address is re-translated only on the drive list, since folder and archive
// addresses are paths.
void retranslate_rows(AppState& app) {
  TypeTexts types;
  for (ListEntry& row : app.listing) {
    if (const auto* drive = std::get_if<DriveTarget>(&row.target)) {
      row.name = files::drive_name(drive->root.native());
      row.type_text = drive_type_text();
    } else {
      row.type_text = types.of(row.name, row.is_dir);
    }
  }
  if (std::holds_alternative<ThisComputer>(app.location)) app.address_text = tr("Этот компьютер");
}

void switch_language(AppState& app, const std::string& code) {
  // Compared before set_language runs, so switching to the language already active installs no
  // fonts.
  const bool changed = code != active_language();
  (void)set_language(code);
  if (changed) {
    // The atlas holds what the tables can show and the names on screen.
    std::string table_characters;
    // The font atlas gets the language's own characters and every row name on screen, so names in
    // other scripts still have glyphs.
    for (char32_t c : language_characters()) vltx::base::append_utf8(table_characters, c);
    std::vector<std::string_view> texts{table_characters};
    texts.reserve(app.listing.size() + 1);
    for (const ListEntry& row : app.listing) texts.push_back(row.name);
    theme::install_fonts_for_language(active_language(), texts);
  }
  retranslate_rows(app);
  // The translated type texts can change the order when sorting by type, so the rows are sorted
  // again after re-translation.
  sort_listing(app);
  save_settings(app);
  app.ui->request_repaint();
}

// For an archive view, this gives the folder that holds the archive file. None is returned on the
// drive list and for an archive path with no parent.
std::optional<fs::path> current_folder_path(const AppState& app) {
  if (const auto* folder = std::get_if<FolderLocation>(&app.location)) return folder->path;
  if (const ArchiveView* view = archive_view(app)) {
    if (auto parent = files::parent_path(view->path.native())) return fs::path(*parent);
  }
  return std::nullopt;
}

void install_services(AppState& app) {
  app.services.open_folder = [](AppState& a, fs::path p) { open_folder(a, std::move(p)); };
  app.services.refresh_listing = [](AppState& a) { refresh_listing(a); };
  // Qualified with browser:: so the hook calls this namespace's switch_language.
  app.services.switch_language = [](AppState& a, const std::string& code) { browser::switch_language(a, code); };
}

// ---- The file table's outcomes -------------------------------------------------------------

void apply_row_click(std::set<std::size_t>& selection, std::optional<std::size_t>& anchor, std::size_t row, bool ctrl,
                     bool shift) {
  // Shift with an anchor selects the inclusive range between the anchor and the clicked row. Ctrl
  // adds that range to the selection, while no Ctrl replaces it, and the anchor stays where it
  // was. With anchor 2, a Shift click on 5 gives {2,3,4,5}. Shift without an anchor falls through
  // to the Ctrl or plain click below.
  if (shift && anchor) {
    if (!ctrl) selection.clear();
    for (std::size_t i = std::min(*anchor, row); i <= std::max(*anchor, row); ++i) selection.insert(i);
    return;
  }
  if (ctrl) {
    // erase returns 0 when the row was not selected, so Ctrl toggles. The anchor still moves to a
    // row that Ctrl has just unselected.
    if (!selection.erase(row)) selection.insert(row);
  } else {
    selection = {row};
  }
  anchor = row;
}

void apply_header_click(AppState& app, SortColumn column) {
  if (column == app.sort_column) {
    app.sort_ascending = !app.sort_ascending;
  } else {
    app.sort_column = column;
    app.sort_ascending = true;
  }
  sort_listing(app);
}

void select_all(AppState& app) {
  std::set<std::size_t> all;
  // Indices arrive in ascending order, so the end() hint makes each insert amortised constant. The
  // anchor is left as it was.
  for (std::size_t i = 0; i < app.listing.size(); ++i) all.insert(all.end(), i);
  app.selection = std::move(all);
}

// ---- Status bar ---------------------------------------------------------------------------

std::string selection_summary(const std::vector<ListEntry>& listing, const std::set<std::size_t>& selection) {
  // With a selection, the item count is selection.size() even for indices past the end (rows {1,
  // 9} count as 2 items). Bytes are summed only for in-range files; folders add nothing.
  if (!selection.empty()) {
    std::uint64_t bytes = 0;
    for (std::size_t i : selection) {
      if (i < listing.size() && !listing[i].is_dir) bytes += listing[i].size.value_or(0);
    }
    return tr_fmt("Выбрано: {items}, {bytes}",
                  {{"items", tr_count("{n} объект", selection.size())},
                   {"bytes", tr_plural("{n} байт", bytes, files::group_digits(bytes))}});
  }
  std::uint64_t folders = 0, file_count = 0, bytes = 0;
  for (const ListEntry& row : listing) {
    if (row.is_dir) {
      ++folders;
    } else {
      ++file_count;
      bytes += row.size.value_or(0);
    }
  }
  // With no selection, the summary covers every row: rows with is_dir count as folders, and only
  // files add bytes, with a missing size counted as 0.
  return tr_fmt("Всего: {folders} и {bytes} в {files}",
                {{"folders", tr_count("{n} папка", folders)},
                 {"bytes", tr_plural("{n} байт", bytes, files::group_digits(bytes))},
                 {"files", tr_count("{n} файле", file_count)}});
}

bool status_visible(SteadyTime since, SteadyTime now) {
  // A `now` earlier than `since` keeps the status shown instead of giving a negative age.
  if (now < since) return true;
  // Truncates to whole seconds: 7.9 s counts as 7 and is shown, 8.0 s counts as 8 and is not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count() < 8;
}

// ---- Favourites ----------------------------------------------------------------------------


namespace {

// Reads and writes one after another while other programs change the file
// in between, before a change gives up.
constexpr int kFavouriteAttempts = 8;

// Makes `change` to the favourites as favorites.txt holds them now (another
// window, or the user, may have changed the file since it was read) and
// writes the list back only over the file as read; the list in memory then
// is the file's. `change` answers whether it changed the list (nothing to
// write otherwise). A file that is there but cannot be read is never written
// over, and a failure leaves the change in memory alone; the status line
// says why.
void change_favorites(AppState& app, const std::function<bool(std::vector<std::string>&)>& change) {
  // A copy of the list in memory is taken in case the file cannot be used. keep_in_memory applies
  // the change to that copy and reports why nothing was written.
  std::vector<std::string> in_memory;
  for (const fs::path& p : app.favorites) in_memory.push_back(p.native());
  const auto keep_in_memory = [&](const std::string& why) {
    if (change(in_memory)) app.favorites.assign(in_memory.begin(), in_memory.end());
    set_status(app, why);
  };
  const auto failed = [](const vltx::base::Failure& f) {
    return tr_fmt("Не удалось сохранить избранное: {error}", {{"error", failure_words(f)}});
  };
  vltx::base::Result<fs::path> dir = desktop::app_data_dir();
  if (!dir.ok()) return keep_in_memory(failed(dir.error()));
  for (int attempt = 0; attempt < kFavouriteAttempts; ++attempt) {
    // Each attempt reads the file afresh. The read result also serves as the version that
    // save_favorites_over writes over.
    vltx::base::Result<files::OwnFileRead> read = files::read_favorites(dir->native());
    if (!read.ok()) {
      // What the file holds is not in the list: writing it would lose that.
      return keep_in_memory(app::kept_unread_words(*dir / files::kFavoritesFile, failure_words(read.error())));
    }
    // A successful read clears any earlier note that the file could not be read.
    app.favorites_unread.reset();
    std::vector<std::string> list = files::parse_favorites(read->text);
    // When the change does nothing to the file's list, as when adding a folder already listed,
    // nothing is written. The list in memory still takes the file's contents.
    if (!change(list)) {
      app.favorites.assign(list.begin(), list.end());
      return;
    }
    vltx::base::Result<bool> written = files::save_favorites_over(dir->native(), list, *read);
    if (!written.ok()) {
      // After a write error, the list in memory becomes the file's list with the change applied,
      // though the file was not written.
      app.favorites.assign(list.begin(), list.end());
      set_status(app, failed(written.error()));
      return;
    }
    // A false result means the file changed after this attempt read it, so the loop reads it again
    // and applies the change anew. After eight such attempts, EAGAIN is reported.
    if (*written) {
      app.favorites.assign(list.begin(), list.end());
      return;
    }
  }
  keep_in_memory(failed(vltx::base::Failure::from_errno(EAGAIN)));
}

}  // namespace

void add_current_folder(AppState& app) {
  const std::optional<fs::path> folder = current_folder_path(app);
  if (!folder) return;
  change_favorites(app, [&](std::vector<std::string>& list) {
    // files::add_favorite decides what counts as already listed. A path spelled with a trailing
    // "//" is not added a second time.
    return files::add_favorite(list, folder->native()) == files::AddFavorite::Added;
  });
}

void remove_favorite(AppState& app, std::size_t index) {
  // An out-of-range index does nothing, and the file is not read.
  if (index >= app.favorites.size()) return;
  const std::string gone = app.favorites[index].native();
  change_favorites(app, [&](std::vector<std::string>& list) {
    // The entry as the file holds it: the same bytes, else the same path.
    auto it = std::find(list.begin(), list.end(), gone);
    if (it == list.end()) {
      it = std::find_if(list.begin(), list.end(), [&](const std::string& f) { return files::paths_equal(f, gone); });
    }
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  });
}

}  // namespace veltrix::browser

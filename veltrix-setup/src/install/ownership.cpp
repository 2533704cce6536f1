// What the installer may remove or overwrite, decided in one place.
#include "install/ownership.hpp"

#include <algorithm>
#include <cerrno>
#include <set>

#include "install/engine.hpp"
#include "install/payload.hpp"
#include "install/texts.hpp"

namespace setup::install {
namespace {

// The place of an installation's file, or of a desktop file, inside a
// recorded installation's folder: that installation and the path in it. Of
// installations inside one another, the innermost.
std::optional<std::pair<const Installation*, std::string>> inside_installation(const InstallRecord& record,
                                                                              const fs::path& full) {
  std::optional<std::pair<const Installation*, std::string>> found;
  for (const auto& i : record.installations) {
    const fs::path rel = full.lexically_relative(i.folder);
    if (rel.empty() || rel.native().starts_with("..") || rel == ".") continue;
    if (!found || rel.native().size() < found->second.size()) found = std::pair{&i, rel.string()};
  }
  return found;
}

// True when the record names `place` with `content`, in whichever part:
// the desktop's, or the installation whose folder holds it.
bool recorded_anywhere(const InstallRecord& record, const Place& place, const Content& content) {
  const fs::path full = place.full();
  if (recorded(record.desktop, full.string(), content)) return true;
  auto inside = inside_installation(record, full);
  return inside && recorded(inside->first->files, inside->second, content);
}

// True when `name` is one of `names`.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A place of a kind this installer writes: a payload file (or the record an
// earlier version kept) in an installation's folder; on the desktop's
// side, one of the exact places it writes for this user. The record is
// written by us, but an edited one must not aim a removal at anything else.
bool of_our_kinds(const InstallRecord& record, const Place& place) {
  const fs::path full = place.full();
  if (auto inside = inside_installation(record, full)) {
    const std::string& rel = inside->second;
    if (rel.starts_with("lang/")) return rel.ends_with(".json") && rel.find('/', 5) == std::string::npos;
    if (one_of(rel, {win::kGuiProgram, win::kConsoleProgram, win::kSetupProgram, kFolderRecordName})) return true;
    for (const auto& file : payload_documents())
      if (rel == file.name) return true;
    if (!place.folder.empty()) return false;
  }
  const auto places = desktop_places();
  return std::any_of(places.begin(), places.end(), [&](const fs::path& p) { return same_desktop_place(full, p); });
}

std::size_t depth(const fs::path& p) { return static_cast<std::size_t>(std::distance(p.begin(), p.end())); }

}  // namespace

std::vector<fs::path> desktop_places() {
  std::vector<fs::path> places;
  const auto data = win::local_data_home();
  if (data) {
    // What every run writes under the data folder, in either language,
    // every option on; the program's folder is no part of these names.
    std::vector<fs::path> names;
    for (const SetupTexts* texts : {&english_texts(), &russian_texts()})
      for (const auto& item : win::association_items(registration_of(true, true, *texts, "/")))
        names.push_back(item.path.lexically_relative(*data));
    for (const auto& file : win::icon_files()) names.push_back(file.lexically_relative(*data));
    if (auto menu = win::known_folder_path(ShortcutPlace::StartMenu))
      names.push_back((*menu / win::shortcut_file_name()).lexically_relative(*data));
    for (const auto& home_data : win::local_data_homes())
      for (const auto& name : names)
        if (std::find(places.begin(), places.end(), home_data / name) == places.end()) places.push_back(home_data / name);
  }
  for (const auto& desk : win::desktop_shortcut_folders()) places.push_back(desk / win::shortcut_file_name());
  if (const fs::path bin = win::user_bin_folder(); !bin.empty())
    for (std::string_view program : {win::kGuiProgram, win::kConsoleProgram, win::kSetupProgram})
      places.push_back(bin / program);
  return places;
}

bool same_desktop_place(const fs::path& a, const fs::path& b) {
  if (a.filename() != b.filename()) return false;
  return win::paths_equal(a, b) || win::same_place(a.parent_path(), b.parent_path());
}

const Content& Wanted::content() const {
  if (!worked_out) worked_out = target ? Content{0, {}, target} : Content{bytes.size(), win::sha256_hex(bytes), std::nullopt};
  return *worked_out;
}

Found find(const Place& place, Looks* looks) {
  Found found;
  const std::string key = place.full().string();
  if (!place.folder.empty()) {
    const win::FileFacts* known = nullptr;
    if (looks != nullptr)
      if (auto it = looks->files.find(key); it != looks->files.end()) known = &it->second;
    auto facts = win::file_facts_in(place.folder, place.path, known);
    if (facts && looks != nullptr) looks->files[key] = facts.value();
    if (facts) {
      found.kind = Found::Kind::File;
      found.content = {facts.value().size, std::move(facts.value().sha256), std::nullopt};
      found.stamp = facts.value().stamp;
    } else if (!win::is_not_found(facts.error())) {
      // A link, a folder or anything else under a name of ours, or on the
      // way to it: never ours inside an installation's folder.
      found.kind = Found::Kind::Other;
      if (facts.error() != ELOOP && facts.error() != EINVAL) found.error = facts.error();
    }
    return found;
  }
  const win::PathFacts* known = nullptr;
  if (looks != nullptr)
    if (auto it = looks->paths.find(key); it != looks->paths.end()) known = &it->second;
  auto facts = win::path_facts(place.path, known);
  if (facts && looks != nullptr) looks->paths[key] = facts.value();
  if (!facts) {
    found.kind = Found::Kind::Other;
    found.error = facts.error();
    return found;
  }
  const win::PathFacts& f = facts.value();
  switch (f.kind) {
    case win::Kind::Missing: break;
    case win::Kind::File:
      found.kind = Found::Kind::File;
      found.content = {f.size, f.sha256, std::nullopt};
      found.stamp = f.stamp;
      break;
    case win::Kind::Folder: found.kind = Found::Kind::Folder; break;
    case win::Kind::Other:
      found.kind = f.target ? Found::Kind::Link : Found::Kind::Other;
      if (f.target) found.content.target = f.target;
      break;
  }
  return found;
}

win::Standing Found::standing() const {
  win::Standing s;
  if (kind == Kind::File) {
    s.kind = win::Standing::Kind::File;
    s.stamp = stamp;
  } else if (kind == Kind::Link && content.target) {
    s.kind = win::Standing::Kind::Link;
    s.target = *content.target;
  }
  return s;
}

Verdict is_ours(const InstallRecord& record, const Place& place, const Found& found,
                std::span<const Wanted> we_write) {
  switch (found.kind) {
    case Found::Kind::Missing: return Verdict::Missing;
    case Found::Kind::Other: return Verdict::NotOurs;
    case Found::Kind::Folder:
      // A folder is ours only as one a run of ours made.
      return place.folder.empty() && record.made_folder(place.path) ? Verdict::Ours : Verdict::NotOurs;
    case Found::Kind::File:
    case Found::Kind::Link: break;
  }
  if (of_our_kinds(record, place) && recorded_anywhere(record, place, found.content)) return Verdict::Ours;
  // Exactly what we write there: the size first, the digest only then.
  for (const Wanted& w : we_write) {
    const bool same = w.target || found.content.target
                          ? w.target == found.content.target
                          : w.bytes.size() == found.content.size && w.content() == found.content;
    if (same) return Verdict::Ours;
  }
  return Verdict::NotOurs;
}

vltx::base::Result<Owner, int> Owner::open() {
  auto record = read_record();
  if (!record) return vltx::base::Err{record.error()};
  return Owner(std::move(record).value());
}

Installation& Owner::installation(const fs::path& folder) {
  if (Installation* inst = record_.installation(folder)) return *inst;
  record_.installations.push_back({folder, false, {}});
  return record_.installations.back();
}

std::vector<RecordedFile>& Owner::entries_of(const Place& place) {
  return place.folder.empty() ? record_.desktop : installation(place.folder).files;
}

void Owner::forget(const Place& place) {
  const fs::path full = place.full();
  std::erase_if(record_.desktop, [&](const RecordedFile& f) { return f.path == full.string(); });
  for (auto& i : record_.installations) {
    const fs::path rel = full.lexically_relative(i.folder);
    if (rel.empty() || rel.native().starts_with("..")) continue;
    std::erase_if(i.files, [&](const RecordedFile& f) { return f.path == rel.string(); });
  }
}

void Owner::expect(std::span<const Wanted> wanted) {
  std::vector<fs::path> folders;
  std::set<std::string> seen;
  for (const Wanted& w : wanted) {
    // Where a file of the user's stands this run writes nothing: nothing
    // of it is noted, so that it never passes for a change of ours.
    const Found found = look(w.place);
    if (found.error != 0 || is_ours(record_, w.place, found, {&w, 1}) == Verdict::NotOurs) continue;
    const Content content = w.content();
    auto& entries = entries_of(w.place);
    if (!recorded(entries, w.place.path, content)) entries.push_back({w.place.path, content});
    if (fs::path folder = w.place.full().parent_path(); seen.insert(folder.string()).second)
      folders.push_back(std::move(folder));
  }
  // The folders on the way that are missing now: this run makes them.
  note_made_folders(win::missing_folders(folders));
}

void Owner::note_made_folders(std::span<const fs::path> folders) {
  std::set<std::string> known;
  for (const auto& f : record_.folders) known.insert(win::normalize_path_key(f));
  for (const auto& f : folders)
    if (known.insert(win::normalize_path_key(f)).second) record_.folders.push_back(f);
}

vltx::base::Result<Done, int> Owner::put(const Wanted& wanted, std::span<const Wanted> also_ours) {
  std::vector<Wanted> ours(also_ours.begin(), also_ours.end());
  ours.push_back(wanted);
  const Found found = look(wanted.place);
  if (found.error != 0) return vltx::base::Err{found.error};
  if (is_ours(record_, wanted.place, found, ours) == Verdict::NotOurs) return Done::Kept;
  const fs::path full = wanted.place.full();
  if (auto made = win::create_folders(full.parent_path()); !made) return vltx::base::Err{made.error()};
  // Only while the place still holds what was looked at: a file moved or
  // written there meanwhile stays.
  auto written = wanted.target ? win::make_link_if(full, *wanted.target, found.standing())
                               : win::write_file_if(full, wanted.bytes, wanted.mode, found.standing());
  if (!written) return vltx::base::Err{written.error()};
  if (!written.value()) return Done::Kept;
  forget(wanted.place);
  entries_of(wanted.place).push_back({wanted.place.path, wanted.content()});
  return Done::Put;
}

vltx::base::Result<Done, int> Owner::remove(const Place& place, std::span<const Wanted> we_write) {
  const Found found = look(place);
  if (found.error != 0) return vltx::base::Err{found.error};
  switch (is_ours(record_, place, found, we_write)) {
    case Verdict::Missing:
      forget(place);
      return Done::Gone;
    case Verdict::NotOurs:
      forget(place);
      return Done::Kept;
    case Verdict::Ours: break;
  }
  // A folder is never removed here, only as one a run made (remove_made_folders).
  if (found.kind == Found::Kind::Folder) {
    forget(place);
    return Done::Kept;
  }
  auto removed = place.folder.empty() ? win::remove_file_if(place.path, found.standing())
                                      : win::remove_file_in_if(place.folder, place.path, found.standing());
  if (!removed && !win::is_not_found(removed.error())) return vltx::base::Err{removed.error()};
  forget(place);
  // Changed since it was looked at: what stands there now is not ours.
  if (removed && !removed.value()) return Done::Kept;
  return Done::Removed;
}

std::size_t Owner::remove_made_folders(std::span<const fs::path> places) {
  // Each path in both its forms once: the folders they lead to are looked
  // up here, not again for every pair.
  win::PathResolver resolver;
  std::vector<win::PathForms> ours_places;
  for (const auto& p : places) ours_places.push_back(resolver.forms(p));
  std::optional<win::PathForms> home;
  if (auto h = win::env_var("HOME"); h && win::is_full_path(*h)) home = resolver.forms(*h);
  auto ours = [&](const fs::path& folder) {
    // Never the root, the home or a folder above it.
    if (folder.lexically_normal().relative_path().empty()) return false;
    const win::PathForms forms = resolver.forms(folder);
    if (home && win::at_or_above(forms, *home)) return false;
    return std::any_of(ours_places.begin(), ours_places.end(),
                       [&](const win::PathForms& p) { return win::at_or_above(forms, p); });
  };
  std::vector<fs::path> folders = record_.folders;
  // Deepest first, so that a folder emptied by its children goes too.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
  std::set<fs::path> forgotten;
  std::size_t removed = 0;
  for (const auto& folder : folders) {
    const Place place{{}, folder.string()};
    const Found found = find(place);
    bool gone = found.kind == Found::Kind::Missing;
    const bool one_of_ours = !gone && found.kind == Found::Kind::Folder && ours(folder);
    if (one_of_ours && is_ours(record_, place, found) == Verdict::Ours && win::remove_folder(folder).ok()) {
      gone = true;
      ++removed;
    }
    // A folder that is not a folder any more, or that is not one of our
    // places, is no folder of ours to keep in mind either.
    if (gone || !one_of_ours) forgotten.insert(folder);
  }
  std::erase_if(record_.folders, [&](const fs::path& f) { return forgotten.count(f) > 0; });
  return removed;
}

}  // namespace setup::install

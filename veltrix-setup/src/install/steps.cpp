// Steps both engines take.
#include "install/steps.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "install/payload.hpp"

namespace setup::install {
namespace {

constexpr unsigned kProgramMode = 0755;
constexpr unsigned kDataMode = 0644;

// What did not happen when a file of the user's stands where `role` goes.
Text kept_text_of(win::DesktopRole role) {
  switch (role) {
    case win::DesktopRole::MenuEntry: return kTextNoMenuEntry;
    case win::DesktopRole::DesktopShortcut: return kTextNoDesktopShortcut;
    case win::DesktopRole::Association: return kTextNotAssociated;
    case win::DesktopRole::FileManagerCommand: return kTextNoFileManagerCommand;
    case win::DesktopRole::Icon:
    case win::DesktopRole::Link: break;
  }
  return kTextKeptNotOurs;
}

void note_once(RunReport& report, std::string sentence) {
  if (std::find(report.notes.begin(), report.notes.end(), sentence) == report.notes.end())
    report.notes.push_back(std::move(sentence));
}

// The folder a database tool writes into, when a run of ours made it and it
// holds nothing the tool builds from but what is gone: `sources` of it.
bool database_ours_alone(const InstallRecord& record, const fs::path& folder, const fs::path& sources,
                         std::string_view source_ending) {
  if (!record.made_folder(folder)) return false;
  auto names = win::list_folder(sources);
  if (!names) return win::is_not_found(names.error());
  return std::none_of(names.value().begin(), names.value().end(),
                      [&](const std::string& n) { return n.ends_with(source_ending); });
}

}  // namespace

std::vector<PlannedFile> payload_plan(std::string_view own) {
  std::vector<PlannedFile> plan;
  if (payload_has_gui()) plan.push_back({std::string(win::kGuiProgram), payload_gui(), kProgramMode});
  plan.push_back({std::string(win::kConsoleProgram), payload_console(), kProgramMode});
  for (const auto& file : payload_documents()) plan.push_back({std::string(file.name), file.bytes, kDataMode});
  for (const auto& file : payload_languages()) plan.push_back({"lang/" + std::string(file.name), file.bytes, kDataMode});
  if (!own.empty()) plan.push_back({std::string(win::kSetupProgram), own, kProgramMode});
  return plan;
}

std::vector<std::string> program_names(const std::vector<PlannedFile>& plan) {
  std::vector<std::string> names;
  for (const auto& p : plan)
    if (p.path == win::kGuiProgram || p.path == win::kConsoleProgram || p.path == win::kSetupProgram)
      names.push_back(p.path);
  return names;
}

std::optional<std::string_view> payload_bytes(std::string_view path) {
  for (const auto& p : payload_plan({}))
    if (p.path == path) return p.bytes;
  return std::nullopt;
}

Result<std::string, InstallError> own_bytes() {
  auto self = win::running_program_path();
  if (!self) return Err{InstallError::failed(path_error_text("/proc/self/exe", self.error()))};
  auto bytes = win::read_file(self.value(), std::size_t{1} << 31);
  if (!bytes) return Err{InstallError::failed(path_error_text(self.value(), bytes.error()))};
  return std::move(bytes).value();
}

std::vector<win::DesktopItem> desktop_items(const SetupOptions& options, const SetupTexts& texts,
                                            const fs::path& folder, const std::vector<std::string>& programs) {
  const fs::path program = folder / win::kGuiProgram;
  std::vector<win::DesktopItem> items =
      win::association_items(registration_of(options.assoc, options.menu, texts, program));
  const std::string_view description = texts[kTextShortcutDescription];
  if (options.start_menu)
    if (auto item = shortcut_item(ShortcutPlace::StartMenu, program, folder, description)) items.push_back(*item);
  if (options.desktop)
    if (auto item = shortcut_item(ShortcutPlace::Desktop, program, folder, description)) items.push_back(*item);
  for (auto& icon : win::icon_items()) items.push_back(std::move(icon));
  if (options.add_to_path)
    for (auto& link : user_link_items(folder, programs)) items.push_back(std::move(link));
  return items;
}

std::vector<win::DesktopItem> items_leading_to(const fs::path& folder, const std::vector<std::string>& programs) {
  const fs::path program = folder / win::kGuiProgram;
  std::vector<win::DesktopItem> items;
  for (const SetupTexts* texts : {&english_texts(), &russian_texts()}) {
    for (auto& item : win::association_items(registration_of(true, true, *texts, program))) items.push_back(std::move(item));
    for (auto place : {ShortcutPlace::StartMenu, ShortcutPlace::Desktop})
      if (auto item = shortcut_item(place, program, folder, (*texts)[kTextShortcutDescription])) items.push_back(*item);
  }
  for (auto& link : user_link_items(folder, programs)) items.push_back(std::move(link));
  // And what the registry asks for as it stands, in whatever language it
  // was registered, at the places this installer writes.
  const auto places = desktop_places();
  for (auto& item : win::association_items(win::registration_in_hive()))
    if (std::any_of(places.begin(), places.end(), [&](const fs::path& p) { return same_desktop_place(item.path, p); }))
      items.push_back(std::move(item));
  // The MIME package names a type, no program.
  std::erase_if(items, [](const win::DesktopItem& item) { return item.path.filename() == win::mime_package_path().filename(); });
  return items;
}

std::vector<win::DesktopItem> desktop_items_of_any_run(const fs::path& folder,
                                                       const std::vector<std::string>& programs) {
  std::vector<win::DesktopItem> items = items_leading_to(folder, programs);
  for (const SetupTexts* texts : {&english_texts(), &russian_texts()})
    for (auto& item : win::association_items(registration_of(true, false, *texts, folder / win::kGuiProgram)))
      if (item.path.filename() == win::mime_package_path().filename()) items.push_back(std::move(item));
  for (auto& icon : win::icon_items()) items.push_back(std::move(icon));
  return items;
}

bool leads_to(const fs::path& path, const Found& found, const std::vector<win::DesktopItem>& items) {
  return std::any_of(items.begin(), items.end(), [&](const win::DesktopItem& item) {
    if (item.path.filename() != path.filename()) return false;
    if (item.target) return found.kind == Found::Kind::Link && found.content.target == item.target;
    return found.kind == Found::Kind::File && wanted_at(item).content() == found.content;
  });
}

std::vector<std::string> entries_leading_to(Owner& owner, const fs::path& folder,
                                            const std::vector<std::string>& programs) {
  const auto items = items_leading_to(folder, programs);
  const auto places = desktop_places();
  std::vector<std::string> entries;
  for (const auto& f : owner.record().desktop) {
    const fs::path path(f.path);
    // At a place of ours it went, or was kept as changed, already.
    if (std::any_of(places.begin(), places.end(), [&](const fs::path& p) { return same_desktop_place(path, p); }))
      continue;
    const Found found = owner.look(Place{{}, f.path});
    if (f.content == found.content && leads_to(path, found, items) &&
        std::find(entries.begin(), entries.end(), f.path) == entries.end())
      entries.push_back(f.path);
  }
  return entries;
}

Wanted wanted_in(const fs::path& folder, const PlannedFile& file) {
  return Wanted{Place{folder, file.path}, file.bytes, std::nullopt, file.mode};
}

Wanted wanted_at(const win::DesktopItem& item) {
  return Wanted{Place{{}, item.path.string()}, item.bytes, item.target, item.mode};
}

DesktopOutcome reconcile_desktop(Owner& owner, const std::vector<win::DesktopItem>& wanted,
                                 const std::vector<win::DesktopItem>& byte_for_byte,
                                 const std::vector<std::string>& programs, const SetupTexts& texts,
                                 RunReport& report, win::Failures& failures) {
  DesktopOutcome outcome;
  // The desktop's databases are built from the MIME packages and the
  // entries that name types: the folders where this run changed one.
  auto changed = [&](const fs::path& path) {
    const fs::path dir = path.parent_path();
    fs::path database;
    if (dir.filename() == "packages" && dir.parent_path().filename() == "mime") database = dir.parent_path();
    if (dir.filename() == "applications" && path.filename() == "veltrix-archive.desktop") database = dir;
    if (!database.empty() && std::find(outcome.databases.begin(), outcome.databases.end(), database) == outcome.databases.end())
      outcome.databases.push_back(database);
  };
  bool menu_wanted = false, menu_made = false, association_kept = false, association_wanted = false;
  for (const auto& item : wanted) {
    const Wanted w = wanted_at(item);
    std::vector<Wanted> also;
    for (const auto& other : byte_for_byte)
      if (other.path == item.path) also.push_back(wanted_at(other));
    auto done = owner.put(w, also);
    if (item.role == win::DesktopRole::MenuEntry) menu_wanted = true;
    if (item.role == win::DesktopRole::Association) association_wanted = true;
    if (!done) {
      failures.add(item.path, done.error());
      if (item.role == win::DesktopRole::Association) association_kept = true;
      continue;
    }
    if (done.value() == Done::Kept) {
      // A file of ours the user has changed is told as such, as on removal.
      const bool recorded = std::any_of(owner.record().desktop.begin(), owner.record().desktop.end(),
                                        [&](const RecordedFile& f) { return f.path == item.path.string(); });
      note_once(report, fill_text(texts[recorded ? kTextKeptChanged : kept_text_of(item.role)], {win::shown_path(item.path)}));
      if (item.role == win::DesktopRole::Association) association_kept = true;
      continue;
    }
    changed(item.path);
    if (item.role == win::DesktopRole::MenuEntry) menu_made = true;
  }
  outcome.in_menu = menu_wanted && menu_made;
  outcome.associated = association_wanted && !association_kept;

  // Every other place: what the record names there, and what this installer
  // writes there byte for byte.
  std::map<std::string, std::vector<Wanted>> others;
  for (const auto& f : owner.record().desktop) others[f.path];
  for (const auto& item : byte_for_byte) others[item.path.string()].push_back(wanted_at(item));
  for (const auto& item : wanted) others.erase(item.path.string());
  for (const auto& [path, contents] : others) {
    // The same file under another spelling (a link on the way, as in an
    // XDG folder given through one): what this run has just put there.
    if (std::any_of(wanted.begin(), wanted.end(),
                    [&](const win::DesktopItem& item) { return win::same_place(item.path, path); })) {
      owner.forget(Place{{}, path});
      continue;
    }
    // Whether it still holds what the record names: kept then only because
    // it is no longer in a place this installer writes to.
    const Found found = owner.look(Place{{}, path});
    bool recorded_here = false, unchanged = false;
    for (const auto& f : owner.record().desktop)
      if (f.path == path) {
        recorded_here = true;
        unchanged = (found.kind == Found::Kind::File || found.kind == Found::Kind::Link) && f.content == found.content;
      }
    auto done = owner.remove(Place{{}, path}, contents);
    if (!done) {
      failures.add(path, done.error());
    } else if (done.value() == Done::Kept && recorded_here) {
      note_once(report, fill_text(texts[unchanged ? kTextKeptNotOurPlace : kTextKeptChanged], {win::shown_path(path)}));
      // Ours as it was written, in a place this installer no longer writes
      // to (the desktop or data folder moved), leading to an installation
      // of ours: it stays recorded, so that the programs it starts stay as
      // long as it does (entries_leading_to).
      if (unchanged && std::any_of(owner.record().installations.begin(), owner.record().installations.end(),
                                   [&](const Installation& i) { return leads_to(path, found, items_leading_to(i.folder, programs)); }))
        owner.record().desktop.push_back({path, found.content});
    } else if (done.value() == Done::Removed) {
      changed(path);
      outcome.removed_any = true;
    } else if (done.value() == Done::Gone && recorded_here) {
      // Gone before this run (one killed after removing it, before the
      // desktop's tools ran): the database still knows it until rebuilt.
      const auto places = desktop_places();
      if (std::any_of(places.begin(), places.end(), [&](const fs::path& p) { return same_desktop_place(path, p); }))
        changed(path);
    }
  }
  return outcome;
}

std::optional<std::string> update_databases(const InstallRecord& record, const std::vector<fs::path>& changed,
                                            bool every_tool, const SetupTexts& texts) {
  // Those the run changed, and, in the data folders of this user, those in
  // folders a run of ours made that are left with nothing to build from (a
  // run killed before it got here). Never a folder elsewhere that merely
  // bears the name.
  std::vector<fs::path> databases = changed;
  for (const auto& data : win::local_data_homes())
    for (const bool mime : {true, false}) {
      const fs::path f = data / (mime ? "mime" : "applications");
      if (win::path_kind(f) == win::Kind::Folder &&
          database_ours_alone(record, f, mime ? f / "packages" : f, mime ? ".xml" : ".desktop") &&
          std::find(databases.begin(), databases.end(), f) == databases.end())
        databases.push_back(f);
    }
  // What the tools build is theirs: they are run again, and nothing they
  // wrote is removed.
  win::Failures failures;
  for (const fs::path& folder : databases) failures.add(win::notify_assoc_changed(folder).status());
  for (const auto& missing : win::missing_database_tools()) {
    const std::string_view kind = missing.tool == "update-mime-database" ? "mime" : "applications";
    if (every_tool || std::any_of(changed.begin(), changed.end(), [&](const fs::path& d) { return d.filename() == kind; }))
      failures.add(fill_text(texts[kTextToolMissing], {missing.tool, missing.package}));
  }
  if (auto told = failures.status(); !told) return told.error();
  return std::nullopt;
}

std::size_t remove_installation_files(Owner& owner, const fs::path& folder, const std::vector<PlannedFile>& plan,
                                      const SetupTexts& texts, RunReport& report, win::Failures& failures) {
  std::vector<std::string> paths;
  if (const Installation* inst = owner.record().installation(folder)) {
    for (const auto& f : inst->files)
      if (std::find(paths.begin(), paths.end(), f.path) == paths.end()) paths.push_back(f.path);
  } else {
    for (const auto& p : plan) paths.push_back(p.path);
  }
  // "Changed since it was installed" of what the record names; a file
  // there that no record names is told as the user's.
  const bool recorded_folder = owner.record().installation(folder) != nullptr;
  std::size_t removed = 0;
  for (const auto& path : paths) {
    std::vector<Wanted> exact;
    for (const auto& p : plan)
      if (p.path == path) exact.push_back(wanted_in(folder, p));
    const Place place{folder, path};
    auto done = owner.remove(place, exact);
    if (!done) {
      failures.add(folder / path, done.error());
      continue;
    }
    if (done.value() == Done::Removed) ++removed;
    if (done.value() == Done::Kept)
      report.notes.push_back(fill_text(texts[recorded_folder ? kTextKeptChanged : kTextKeptNotOurs],
                                       {win::shown_path(folder / path)}));
  }
  return removed;
}

bool holds_what_is_not_ours(const InstallRecord& record, const fs::path& folder) {
  std::set<std::string> ours;
  for (const auto& f : record.desktop) ours.insert(f.path);
  for (const auto& i : record.installations)
    for (const auto& f : i.files) ours.insert((i.folder / f.path).string());
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory() || it->is_symlink())
      if (!ours.count(it->path().string())) return true;
  return false;
}

std::vector<fs::path> our_places(const InstallRecord& record, const std::vector<fs::path>& removed) {
  std::vector<fs::path> places;
  for (const auto& i : record.installations) {
    places.push_back(i.folder);
    places.push_back(i.folder / "lang");
  }
  for (const auto& f : removed) {
    places.push_back(f);
    places.push_back(f / "lang");
  }
  if (const fs::path hive = win::hive_path(); !hive.empty()) places.push_back(hive.parent_path());
  for (auto& f : win::desktop_folders()) places.push_back(std::move(f));
  return places;
}

std::size_t remove_made_folders(Owner& owner, const std::vector<fs::path>& removed) {
  const std::size_t gone = owner.remove_made_folders(our_places(owner.record(), removed));
  InstallRecord& record = owner.record();
  if (!record.installations.empty() || !record.desktop.empty()) return gone;
  // Nothing of ours is left: the state folder's own go once the lock is let
  // go (it lives in them), the others hold the user's files now.
  const fs::path state = win::hive_path().parent_path();
  std::vector<fs::path> state_folders;
  for (const auto& f : record.folders) {
    const auto rel = state.lexically_relative(f);
    if (!rel.empty() && !rel.native().starts_with("..")) state_folders.push_back(f);
  }
  win::RunLock::remove_after_release(std::move(state_folders));
  record.folders.clear();
  return gone;
}

void remove_leftovers_of_runs(const InstallRecord& record, const fs::path& folder, const std::vector<fs::path>& places,
                              const std::vector<PlannedFile>& plan, const std::vector<win::DesktopItem>& wanted) {
  // What this run writes at the target, by its whole path (names repeat:
  // the icons of three sizes): a file of the plan in this installation or
  // in a recorded one, or a desktop file of this run.
  std::vector<fs::path> folders = {folder};
  for (const auto& i : record.installations) folders.push_back(i.folder);
  const win::KnownContent known = [&](const fs::path& target) -> std::optional<std::string_view> {
    for (const auto& item : wanted)
      if (!item.target && win::paths_equal(item.path, target)) return std::string_view(item.bytes);
    for (const auto& p : plan)
      for (const auto& f : folders)
        if (win::paths_equal(f / p.path, target)) return p.bytes;
    return std::nullopt;
  };
  const win::RecordedContent recorded = [&](const fs::path& target) {
    std::vector<std::pair<std::uint64_t, std::string>> contents;
    auto add = [&](const RecordedFile& f) {
      if (!f.content.target) contents.emplace_back(f.content.size, f.content.sha256);
    };
    for (const auto& f : record.desktop)
      if (win::paths_equal(f.path, target)) add(f);
    for (const auto& i : record.installations)
      for (const auto& f : i.files)
        if (win::paths_equal(i.folder / f.path, target)) add(f);
    return contents;
  };
  const win::OurProgram our_program = [&](const fs::path& to) {
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
      return std::any_of(plan.begin(), plan.end(), [&](const PlannedFile& p) { return win::paths_equal(f / p.path, to); }) ||
             win::paths_equal(f / win::kSetupProgram, to);
    });
  };
  win::remove_leftovers(places, known, recorded, our_program);
}

std::vector<fs::path> leftover_places(const InstallRecord& record, const fs::path& folder) {
  std::vector<fs::path> places = {folder, folder / "lang"};
  if (const fs::path hive = win::hive_path(); !hive.empty()) places.push_back(hive.parent_path());
  for (auto& f : win::desktop_folders()) places.push_back(std::move(f));
  for (const auto& i : record.installations) {
    places.push_back(i.folder);
    places.push_back(i.folder / "lang");
  }
  return places;
}

void take_in_other_spellings(Owner& owner, const fs::path& folder) {
  auto& installations = owner.record().installations;
  for (auto it = installations.begin(); it != installations.end();) {
    if (win::paths_equal(it->folder, folder) || !win::same_place(it->folder, folder)) {
      ++it;
      continue;
    }
    Installation* named = owner.record().installation(folder);
    if (named == nullptr) {
      it->folder = folder;
      ++it;
      continue;
    }
    for (auto& f : it->files)
      if (std::none_of(named->files.begin(), named->files.end(), [&](const RecordedFile& n) { return n.path == f.path; }))
        named->files.push_back(std::move(f));
    it = installations.erase(it);
  }
}

void take_in_folder_record(Owner& owner, const fs::path& folder) {
  if (owner.record().installation(folder) != nullptr) return;
  bool named = false;
  if (auto key = win::open_user_key(kUninstallKey)) {
    for (const char* value : {"InstallLocation", "Veltrix.Pending"})
      if (auto v = win::query_string_value(*key, value); v && win::paths_equal(v->text, folder)) named = true;
    win::close_key(*key);
  }
  if (!named) return;
  auto files = read_folder_record(folder);
  if (!files) return;
  Installation& inst = owner.installation(folder);
  inst.files = std::move(*files);
  // Its `lang` was made by that version, for the files it lists there.
  if (std::any_of(inst.files.begin(), inst.files.end(), [](const RecordedFile& f) { return f.path.starts_with("lang/"); }) &&
      !owner.record().made_folder(folder / "lang"))
    owner.record().folders.push_back(folder / "lang");
  // The earlier record itself goes with the files it names.
  if (auto facts = win::file_facts_in(folder, kFolderRecordName))
    inst.files.push_back({std::string(kFolderRecordName), {facts.value().size, facts.value().sha256, std::nullopt}});
}

std::optional<fs::path> state_folder_holds_others(const InstallRecord& record) {
  if (!record.installations.empty() || !record.desktop.empty()) return std::nullopt;
  const fs::path state = win::hive_path().parent_path();
  auto names = win::list_folder(state);
  if (!names) return std::nullopt;
  const std::string ours[] = {win::hive_path().filename().string(), win::hive_lock_path().filename().string(),
                              record_path().filename().string()};
  for (const auto& name : names.value())
    if (std::find(std::begin(ours), std::end(ours), name) == std::end(ours)) return state;
  return std::nullopt;
}

}  // namespace setup::install

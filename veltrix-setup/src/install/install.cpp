// The install engine.
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "install/engine.hpp"
#include "install/ownership.hpp"
#include "install/payload.hpp"
#include "install/steps.hpp"

namespace setup::install {
namespace {

std::string flag(bool on) { return on ? "1" : "0"; }

// The uninstall entry of an installation that is whole, with the options
// it was made with: written last, in the run's registry batch.
Result<void, int> write_uninstall_entry(const SetupOptions& options, const fs::path& folder) {
  auto key = win::create_user_key(kUninstallKey);
  if (!key) return Err{key.error()};
  win::Key& entry = key.value();
  const fs::path setup_copy = folder / win::kSetupProgram;
  struct Sz {
    const char* name;
    std::string text;
  };
  const Sz strings[] = {
      {"DisplayName", "Veltrix"},
      {"DisplayVersion", std::string(kVersion)},
      {"Publisher", "Veltrix"},
      {"DisplayIcon", win::path_text(folder / win::kGuiProgram) + ",0"},
      {"InstallLocation", win::path_text(folder)},
      {"UninstallString", command_word(setup_copy) + " --uninstall"},
      {"QuietUninstallString", command_word(setup_copy) + " --uninstall /S"},
  };
  Result<void, int> r;
  const bool flags[] = {options.assoc, options.menu, options.start_menu, options.desktop, options.add_to_path};
  for (size_t i = 0; i < std::size(kOptionValues) && r; ++i) r = win::set_sz_value(entry, kOptionValues[i], flag(flags[i]));
  for (const auto& v : strings)
    if (r) r = win::set_sz_value(entry, v.name, v.text);
  const auto kib = static_cast<std::uint32_t>(estimated_install_size() >> 10);
  if (r) r = win::set_dword_value(entry, "EstimatedSize", kib);
  if (r) r = win::set_dword_value(entry, "NoModify", 1);
  if (r) r = win::set_dword_value(entry, "NoRepair", 1);
  // Notes of earlier versions, which the record replaces.
  if (r) r = win::delete_value(entry, "Veltrix.Pending");
  if (r) r = win::delete_value(entry, "Veltrix.Folders");
  win::close_key(entry);
  return r;
}

// Why the folder `path` cannot be made, or written into, as it stands: a
// file in the place of a folder on its way, a link on its way that leads to
// no folder, or the nearest folder that exists not open to writing. Nothing
// when it can.
std::optional<std::string> cannot_make_text(const fs::path& path, bool writable, const SetupTexts& texts) {
  for (fs::path f = path; !f.empty(); f = f.parent_path()) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) == 0) {
      // A link to a folder on the way is that folder; one that leads
      // nowhere, or to anything else, stops the way.
      if (S_ISLNK(st.st_mode) && ::stat(f.c_str(), &st) != 0)
        return fill_text(texts[kTextLinkInTheWay], {win::shown_path(f)});
      if (!S_ISDIR(st.st_mode)) return fill_text(texts[kTextNotAFolder], {win::shown_path(f)});
      if (writable && ::access(f.c_str(), W_OK) != 0) return path_error_text(f, errno);
      return std::nullopt;
    }
    if ((errno != ENOENT && errno != ENOTDIR) || f == f.parent_path()) return std::nullopt;
  }
  return std::nullopt;
}

// After an install that failed: the record keeps only what stands. What
// this run planned and did not put in place is forgotten, and so is an
// installation with no file left that was not whole before; the folders
// this run made and left empty go. A failed first install so leaves
// nothing behind, and what it did write stays recorded for the next run.
void forget_what_was_not_made(Owner& owner, const fs::path& folder, bool was_whole) {
  InstallRecord& record = owner.record();
  auto missing = [&](const Place& place) { return owner.look(place).kind == Found::Kind::Missing; };
  std::erase_if(record.desktop, [&](const RecordedFile& f) { return missing(Place{{}, f.path}); });
  for (auto& i : record.installations)
    std::erase_if(i.files, [&](const RecordedFile& f) { return missing(Place{i.folder, f.path}); });
  if (!was_whole)
    std::erase_if(record.installations, [&](const Installation& i) {
      return i.files.empty() && win::paths_equal(i.folder, folder);
    });
  remove_made_folders(owner, {folder});
  (void)owner.save();
}

// The install once its record names what it may make: the files, the
// registration, the desktop's side, and the earlier installations taken
// away. See install().
Result<RunReport, InstallError> install_planned(Owner& owner, const SetupOptions& options, const SetupTexts& texts,
                                                const ProgressCallback& progress, const fs::path& folder,
                                                const std::vector<PlannedFile>& plan, const std::vector<Wanted>& wanted,
                                                const std::vector<win::DesktopItem>& desktop, const std::string& own) {
  auto failed = [](std::string text) { return Err{InstallError::failed(std::move(text))}; };
  auto step = [&](float fraction, Text text) { progress(fraction, texts[text]); };
  step(0.05f, kTextCopying);
  const std::uint64_t size = estimated_install_size();
  const float total = static_cast<float>(size == 0 ? 1 : size);
  float count = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedFile& p = plan[i];
    auto done = owner.put(wanted[i]);
    if (!done) return Err{file_error(folder / p.path, done.error(), texts)};
    // Looked at a moment ago: another program put something there since.
    if (done.value() == Done::Kept)
      return failed(fill_text(texts[kTextFilesInTheWay], {win::shown_path(folder), win::shown_path(p.path)}));
    count += static_cast<float>(p.bytes.size());
    // The share of the payload written so far, after each program and
    // each language file.
    const bool program_file = p.path == win::kGuiProgram || p.path == win::kConsoleProgram;
    if (program_file || p.path.starts_with("lang/")) {
      if (p.path == win::kConsoleProgram && !payload_has_gui()) step(0.05f, kTextCopying);
      step(0.05f + 0.7f * count / total, kTextCopying);
    }
  }
  // Files of an earlier version that this one no longer has go, when unchanged.
  RunReport report;
  win::Failures failures;
  {
    std::vector<std::string> stale;
    for (const auto& f : owner.installation(folder).files)
      if (std::none_of(plan.begin(), plan.end(), [&](const PlannedFile& p) { return p.path == f.path; }) &&
          f.path != win::kSetupProgram)
        stale.push_back(f.path);
    for (const auto& path : stale) {
      auto done = owner.remove(Place{folder, path});
      if (!done) failures.add(folder / path, done.error());
      else if (done.value() == Done::Kept)
        report.notes.push_back(fill_text(texts[kTextKeptChanged], {win::shown_path(folder / path)}));
    }
  }

  // The registrations' changes are written once, at the end, under the
  // registry's lock, which the copying above does not need; a failure on
  // the way drops them all.
  win::RegistryBatch batch;
  step(0.78f, kTextRegistering);
  const fs::path program = folder / win::kGuiProgram;
  if (auto r = register_shell_integration(options.assoc, options.menu, texts, program); !r)
    return failed(settings_error_text(r.error(), texts));
  step(0.86f, kTextShortcuts);
  const DesktopOutcome outcome = reconcile_desktop(owner, desktop, {}, program_names(plan), texts, report, failures);
  // Asked for, with no desktop folder to put it in: said, not passed over.
  if (options.desktop && std::none_of(desktop.begin(), desktop.end(), [](const win::DesktopItem& item) {
        return item.role == win::DesktopRole::DesktopShortcut;
      }))
    report.notes.push_back(std::string(texts[kTextNoDesktopFolder]));
  report.in_menu = outcome.in_menu;
  report.associated = outcome.associated;
  // The desktop's databases make the association: without their tools, or
  // when one fails, .vltx files open with nothing, which is said.
  if (auto problem = update_databases(owner.record(), outcome.databases, options.assoc, texts)) {
    const bool claimed = options.assoc && report.associated;
    report.notes.push_back(fill_text(texts[claimed ? kTextNotAssociatedBecause : kTextDatabaseNotRebuilt], {*problem}));
    report.associated = false;
  }

  // One installation at a time: the others the record names (an earlier
  // one elsewhere, a run into another folder that did not finish) go once
  // this one is whole, their PATH entries first.
  std::vector<fs::path> others;
  for (const auto& i : owner.record().installations)
    if (!win::paths_equal(i.folder, folder)) others.push_back(i.folder);
  step(0.93f, kTextPath);
  failures.add(update_user_path(folder, options.add_to_path, texts));
  for (const auto& other : others) failures.add(update_user_path(other, false, texts));
  if (auto told = failures.status(); !told) return failed(std::move(told).error());

  // The remembered options and the entry that claims the installation:
  // only a run that got this far writes them, and only once the record says
  // the installation is whole (and the one that is: any other the record
  // names is not, and goes below; a removal finds this one first).
  if (auto r = write_uninstall_entry(options, folder); !r) return failed(settings_error_text(r.error(), texts));
  std::vector<bool> were_finished;
  for (auto& i : owner.record().installations) {
    were_finished.push_back(i.finished);
    i.finished = win::paths_equal(i.folder, folder);
  }
  auto as_it_was = [&] {
    for (std::size_t k = 0; k < were_finished.size(); ++k) owner.record().installations[k].finished = were_finished[k];
  };
  if (auto r = owner.save(); !r) {
    as_it_was();
    return failed(record_error_text(r.error()));
  }
  if (auto r = batch.commit(); !r) {
    as_it_was();
    (void)owner.save();
    return failed(settings_error_text(r.error(), texts));
  }

  for (const auto& other : others) {
    // A program that runs from it keeps it, until an uninstall.
    if (auto running = running_program_in(other)) {
      report.notes.push_back(fill_text(texts[kTextEarlierRunning], {win::shown_path(other), *running}));
      continue;
    }
    win::Failures left;
    const std::size_t gone = remove_installation_files(owner, other, payload_plan(own), texts, report, left);
    if (left.empty()) {
      std::erase_if(owner.record().installations, [&](const Installation& i) { return win::paths_equal(i.folder, other); });
      if (gone > 0) report.notes.push_back(fill_text(texts[kTextRemovedEarlier], {win::shown_path(other)}));
    } else {
      report.notes.push_back(fill_text(texts[kTextEarlierLeft], {win::shown_path(other), left.status().error()}));
    }
  }
  remove_made_folders(owner, others);
  for (const auto& other : others)
    if (!owner.record().installation(other) && holds_what_is_not_ours(owner.record(), other))
      report.notes.push_back(fill_text(texts[kTextKeptFolder], {win::shown_path(other)}));
  // The installation is whole and registered: a record that cannot be
  // brought up to date with what went since still names only what was
  // ours, and the next run puts it right.
  if (auto r = owner.save(); !r)
    report.notes.push_back(fill_text(texts[kTextRecordNotUpdated], {record_error_text(r.error())}));
  step(1.0f, kTextDone);
  return report;
}

}  // namespace

Result<RunReport, InstallError> install(const SetupOptions& options, const SetupTexts& texts,
                                        const ProgressCallback& progress) {
  auto failed = [](std::string text) { return Err{InstallError::failed(std::move(text))}; };
  auto step = [&](float fraction, Text text) { progress(fraction, texts[text]); };
  // "." and ".." taken out first: "a/x/../b" names a/b even when x is missing.
  const fs::path folder =
      win::is_full_path(options.folder) ? fs::path(win::normalize_path_key(options.folder)) : options.folder;

  step(0.02f, kTextChecking);
  if (auto refused = refused_folder_text(folder, texts)) return failed(std::move(*refused));
  if (auto refused = home_refusal_text(texts)) return failed(std::move(*refused));
  // One run at a time, from here to the end.
  std::string waiting_for;  // the step text outlives the call
  win::RunLock run_lock([&](std::optional<long> holder) {
    waiting_for = waiting_text(holder, texts);
    progress(0.02f, waiting_for);
  });
  if (run_lock.stopped()) return Err{InstallError::stopped()};
  if (auto refused = run_lock.refused()) return failed(lock_refusal_text(*refused, texts));

  // Everything that could stop the run is looked at before anything is
  // written: after this block the run changes things.
  const fs::path lang = folder / "lang";
  // Links are never followed: one where our folder or `lang` should be is
  // an error naming it, and nothing is written through it.
  for (const fs::path& own : {folder, lang}) {
    if (auto refused = not_a_folder_text(own, texts)) return failed(std::move(*refused));
    if (auto refused = cannot_make_text(own, true, texts)) return failed(std::move(*refused));
  }
  // The user PATH separates its folders with ";": a folder with one in its
  // name cannot be put there, nor taken out again.
  if (options.add_to_path && win::path_text(folder).find(';') != std::string::npos)
    return failed(fill_text(texts[kTextPathSemicolon], {win::shown_path(folder)}));
  // A registry that does not read would stop the run at its end.
  if (auto unreadable = win::hive_read_error()) return failed(settings_error_text(*unreadable, texts));
  auto opened = Owner::open();
  if (!opened) {
    if (opened.error() == EBADMSG) return failed(fill_text(texts[kTextRecordDamagedInstall], {win::shown_path(record_path())}));
    return failed(path_error_text(record_path(), opened.error()));
  }
  Owner& owner = opened.value();
  take_in_folder_record(owner, folder);
  take_in_other_spellings(owner, folder);
  if (auto program = running_program_in(folder)) return Err{InstallError::running(*program, win::shown_path(folder))};
  if (auto missing = missing_libraries_text(texts, win::LibrarySearch::of_system())) return failed(std::move(*missing));

  // The installer copies itself, unless it already runs from the folder.
  auto self = win::running_program_path();
  if (!self) return failed(path_error_text("/proc/self/exe", self.error()));
  const bool copy_self = !win::paths_equal(self.value(), folder / win::kSetupProgram);
  std::string own;
  if (copy_self) {
    auto bytes = own_bytes();
    if (!bytes) return Err{bytes.error()};
    own = std::move(bytes).value();
  }
  const std::vector<PlannedFile> plan = payload_plan(own);
  std::vector<std::string> programs = program_names(plan);
  if (!copy_self) programs.emplace_back(win::kSetupProgram);
  const std::vector<win::DesktopItem> desktop = desktop_items(options, texts, folder, programs);

  // Only an empty or new folder, or one that holds an installation of ours,
  // takes an installation: nothing of a folder of the user's is replaced,
  // nor is anything in it removed.
  if (auto occupied = occupied_folder_text(folder, texts)) return failed(std::move(*occupied));
  // A run that was killed left its temporary files; no other run is writing now.
  // What any run writes on the desktop's side for this folder, besides
  // what this one does: a killed run may have had other options.
  std::vector<win::DesktopItem> any_run = desktop_items_of_any_run(folder, programs);
  any_run.insert(any_run.end(), desktop.begin(), desktop.end());
  remove_leftovers_of_runs(owner.record(), folder, leftover_places(owner.record(), folder), plan, any_run);
  // Every file this run replaces in the folder must be ours: what the
  // record names with the content found, or already what this run writes.
  std::vector<std::string> in_the_way;
  std::vector<Wanted> wanted;
  for (const PlannedFile& p : plan) {
    wanted.push_back(wanted_in(folder, p));
    const Found found = owner.look(wanted.back().place);
    if (found.error != 0) return failed(path_error_text(folder / p.path, found.error));
    if (is_ours(owner.record(), wanted.back().place, found, {&wanted.back(), 1}) == Verdict::NotOurs)
      in_the_way.push_back(p.path);
  }
  if (!in_the_way.empty()) {
    std::string names;
    for (const auto& n : in_the_way) names += (names.empty() ? "" : ", ") + win::shown_path(n);
    return failed(fill_text(texts[kTextFilesInTheWay], {win::shown_path(folder), names}));
  }
  for (const auto& item : desktop) {
    if (auto refused = cannot_make_text(item.path.parent_path(), false, texts)) return failed(std::move(*refused));
    wanted.push_back(wanted_at(item));
  }

  // The record, before anything is made: this installation unfinished, with
  // everything this run may put in place beside what is there now, and the
  // folders it may make, so that whatever a killed run leaves is known.
  const bool was_whole = owner.record().installation(folder) && owner.record().installation(folder)->finished;
  owner.installation(folder).finished = false;
  owner.expect(wanted);
  if (!copy_self) {
    // The running installer is this folder's own copy: its bytes are this
    // installer's, so it is recorded as it stands.
    if (auto now = win::file_facts_in(folder, win::kSetupProgram)) {
      auto& files = owner.installation(folder).files;
      const Content c{now.value().size, now.value().sha256, std::nullopt};
      if (!recorded(files, win::kSetupProgram, c)) files.push_back({std::string(win::kSetupProgram), c});
    }
  }
  owner.note_made_folders(win::RunLock::folders_made());
  if (auto r = owner.save(); !r) return failed(record_error_text(r.error()));

  // From here on a failure leaves the record naming only what stands.
  auto made = install_planned(owner, options, texts, progress, folder, plan, wanted, desktop, own);
  if (!made) forget_what_was_not_made(owner, folder, was_whole);
  return made;
}

}  // namespace setup::install

// The uninstall engine.
#include <algorithm>
#include <cerrno>

#include "install/engine.hpp"
#include "install/ownership.hpp"
#include "install/steps.hpp"

namespace setup::install {
namespace {

// The files of `plan` that stand in `folder` exactly as this installer
// writes them: what an installation without a record consists of.
std::vector<RecordedFile> identical_files(Owner& owner, const fs::path& folder, const std::vector<PlannedFile>& plan) {
  std::vector<RecordedFile> files;
  for (const auto& p : plan) {
    const Wanted w = wanted_in(folder, p);
    const Found found = owner.look(w.place);
    if (is_ours(owner.record(), w.place, found, {&w, 1}) == Verdict::Ours) files.push_back({p.path, found.content});
  }
  return files;
}

}  // namespace

Result<RunReport, InstallError> uninstall(const fs::path& given, const SetupTexts& texts,
                                          const ProgressCallback& progress) {
  auto failed = [](std::string text) { return Err{InstallError::failed(std::move(text))}; };
  auto step = [&](float fraction, Text text) { progress(fraction, texts[text]); };
  // "." and ".." taken out first: "a/x/../b" names a/b even when x is missing.
  const fs::path folder = win::is_full_path(given) ? fs::path(win::normalize_path_key(given)) : given;

  step(0.05f, kTextChecking);
  // Every path below is joined to the folder: an empty or relative one would
  // aim the deletions at whatever the current folder happens to be.
  if (auto refused = refused_folder_text(folder, texts)) return failed(std::move(*refused));
  if (auto refused = home_refusal_text(texts)) return failed(std::move(*refused));
  // One run at a time, from here to the end.
  std::string waiting_for;  // the step text outlives the call
  win::RunLock run_lock([&](std::optional<long> holder) {
    waiting_for = waiting_text(holder, texts);
    progress(0.05f, waiting_for);
  });
  if (run_lock.stopped()) return Err{InstallError::stopped()};
  if (auto refused = run_lock.refused()) return failed(lock_refusal_text(*refused, texts));
  // Links are never followed: one where our folder or `lang` should be is
  // an error naming it, and nothing is deleted through it.
  for (const fs::path& own : {folder, folder / "lang"})
    if (auto refused = not_a_folder_text(own, texts)) return failed(std::move(*refused));
  if (auto program = running_program_in(folder)) return Err{InstallError::running(*program, win::shown_path(folder))};
  // A registry or record that does not read says so, naming its file,
  // rather than "not installed".
  if (auto unreadable = win::hive_read_error()) return failed(settings_error_text(*unreadable, texts));
  auto opened = Owner::open();
  if (!opened) {
    if (opened.error() == EBADMSG) return failed(fill_text(texts[kTextRecordDamaged], {win::shown_path(record_path())}));
    return failed(path_error_text(record_path(), opened.error()));
  }
  Owner& owner = opened.value();
  take_in_folder_record(owner, folder);
  take_in_other_spellings(owner, folder);

  // What is ours in the folder: the files the record names with the content
  // it names; without a record of the folder, the files identical to this
  // installer's, when one of its programs is there. Anything else stays, in
  // a registered folder too: the registration alone only lets the run take
  // away what it registered.
  const bool recorded_here = owner.record().installation(folder) != nullptr;
  auto own = own_bytes();
  if (!own) return Err{own.error()};
  const std::vector<PlannedFile> plan = payload_plan(own.value());
  const bool unrecorded = !recorded_here && holds_payload_program(folder);
  const auto location = read_install_location();
  const bool registered_here = location && win::paths_equal(*location, folder);
  if (!recorded_here && !unrecorded && !registered_here)
    return Err{InstallError::nothing_found(fill_text(texts[kTextNothingFound], {win::shown_path(folder)}))};
  // The registration and the desktop's side lead to one installation: the
  // one the record calls whole, or the one the registry names when the
  // record has it too (a move killed as it ended); without a whole one, the
  // one the registry names, or any when it names none. The registry's word
  // alone never outweighs the record's: an edited InstallLocation leaves
  // nothing leading to programs this run removes. Removing another copy
  // leaves them alone.
  const Installation* whole = owner.record().finished();
  const bool owns_registration = (whole != nullptr && win::paths_equal(whole->folder, folder)) ||
                                 (registered_here && (recorded_here || whole == nullptr)) ||
                                 (whole == nullptr && !location);
  const bool had_registration = registered_here || (owns_registration && win::open_user_key(kUninstallKey));

  // First of all the record says that the installation is going: it is no
  // longer whole, and names every file of it (found identical to this
  // installer's, when no record named the folder), so a run killed from here
  // on leaves nothing the next one cannot finish. When that cannot be
  // written, nothing is removed.
  const bool folder_was_there = win::path_kind(folder) == win::Kind::Folder;
  std::vector<std::string> kept_as_not_ours;
  bool was_whole = false;
  if (recorded_here || unrecorded) {
    Installation& inst = owner.installation(folder);
    if (unrecorded) {
      inst.files = identical_files(owner, folder, plan);
      // What stands under a name of ours and is not ours stays, named.
      for (const auto& p : plan)
        if (win::path_kind(folder / p.path) != win::Kind::Missing &&
            std::none_of(inst.files.begin(), inst.files.end(), [&](const RecordedFile& f) { return f.path == p.path; }))
          kept_as_not_ours.push_back(fill_text(texts[kTextKeptNotOurs], {win::shown_path(folder / p.path)}));
    } else {
      // A file the record does not name (a record restored or edited) that
      // is byte for byte what this installer writes there is ours as well.
      for (RecordedFile& f : identical_files(owner, folder, plan))
        if (std::none_of(inst.files.begin(), inst.files.end(), [&](const RecordedFile& r) { return r.path == f.path; }))
          inst.files.push_back(std::move(f));
    }
    was_whole = inst.finished;
    inst.finished = false;
    if (auto r = owner.save(); !r)
      return failed(fill_text(texts[kTextNothingRemoved], {record_error_text(r.error())}));
  }

  // Then what leads to the files: the registration and the PATH entries (of
  // every installation the record or the registry names, when this one
  // owns the registration), in one write of the registry. When that cannot
  // be written, nothing is removed either.
  step(0.20f, kTextCleaningUp);
  std::vector<fs::path> on_path = {folder};
  const auto also_off_path = [&](const fs::path& f) {
    if (std::none_of(on_path.begin(), on_path.end(), [&](const fs::path& p) { return win::paths_equal(p, f); }))
      on_path.push_back(f);
  };
  if (owns_registration) {
    for (const auto& i : owner.record().installations) also_off_path(i.folder);
    if (location) also_off_path(*location);
  }
  {
    win::RegistryBatch batch;
    if (registered_here)
      if (auto key = win::open_user_key(kUninstallKey)) {
        (void)win::delete_value(*key, "InstallLocation");
        win::close_key(*key);
      }
    if (owns_registration) {
      unregister_file_association();
      remove_context_menu();
      (void)win::delete_key_tree("Software\\Classes\\Veltrix.Archive");
      // The entry and the remembered options go with the registration: the
      // record leads the next removal to whatever this one leaves.
      (void)win::delete_key_tree(kUninstallKey);
    }
    win::Failures path_failures;
    for (const auto& f : on_path) path_failures.add(update_user_path(f, false, texts));
    // A PATH that cannot be changed keeps the whole batch from being
    // written: the registration stays with the files it leads to.
    auto told = path_failures.status();
    if (told)
      if (auto r = batch.commit(); !r) told = Err{settings_error_text(r.error(), texts)};
    if (!told) {
      if (Installation* inst = owner.record().installation(folder)) {
        inst->finished = was_whole;
        (void)owner.save();
      }
      return failed(fill_text(texts[kTextNothingRemoved], {told.error()}));
    }
  }

  // What this installer writes on the desktop's side, byte for byte, for
  // this folder's programs.
  const std::vector<win::DesktopItem> byte_for_byte =
      owns_registration ? desktop_items_of_any_run(folder, program_names(plan)) : std::vector<win::DesktopItem>{};
  remove_leftovers_of_runs(owner.record(), folder, leftover_places(owner.record(), folder), plan, byte_for_byte);

  // The desktop's files that reflected the registration: menu entries and
  // commands, shortcuts, icons, links.
  RunReport report;
  win::Failures failures;
  bool desktop_removed = false;
  if (owns_registration) {
    const DesktopOutcome outcome = reconcile_desktop(owner, {}, byte_for_byte, program_names(plan), texts, report, failures);
    desktop_removed = outcome.removed_any;
    // A database that cannot be rebuilt keeps no removal from finishing:
    // what was Veltrix's is gone either way, and the run says so, also when
    // the tool for a database this run changed is not installed.
    if (auto problem = update_databases(owner.record(), outcome.databases, false, texts))
      report.notes.push_back(fill_text(texts[kTextDatabaseNotRebuilt], {*problem}));
  }
  step(0.40f, kTextPath);
  (void)owner.save();

  // Then the files, once nothing is left that leads to them: a menu entry
  // that could not be removed keeps its program until the next removal, and
  // so does one of ours left in a place Veltrix no longer writes to.
  for (const auto& entry : entries_leading_to(owner, folder, program_names(plan)))
    failures.add(fill_text(texts[kTextLeadsToRemoved], {win::shown_path(entry)}));
  step(0.55f, kTextRemovingFiles);
  std::size_t removed = 0;
  if (failures.empty() && (recorded_here || unrecorded)) {
    removed = remove_installation_files(owner, folder, plan, texts, report, failures);
    report.notes.insert(report.notes.end(), kept_as_not_ours.begin(), kept_as_not_ours.end());
  }

  // An installation that could not be removed whole stays recorded, and so
  // do the registry's entry and options, so that the next uninstall
  // finishes the job.
  std::vector<fs::path> others;
  if (failures.empty()) {
    std::erase_if(owner.record().installations, [&](const Installation& i) { return win::paths_equal(i.folder, folder); });
    if (owns_registration) {
      // Every other installation the record names goes with it: runs into
      // other folders that did not finish, earlier ones not yet taken away.
      for (const auto& i : owner.record().installations) others.push_back(i.folder);
      for (const auto& other : others) {
        if (auto program = running_program_in(other)) {
          report.notes.push_back(fill_text(texts[kTextEarlierRunning], {win::shown_path(other), *program}));
          report.kept_running = true;
          continue;
        }
        win::Failures left;
        for (const auto& entry : entries_leading_to(owner, other, program_names(plan)))
          left.add(fill_text(texts[kTextLeadsToRemoved], {win::shown_path(entry)}));
        const std::size_t gone = left.empty() ? remove_installation_files(owner, other, plan, texts, report, left) : 0;
        if (left.empty()) {
          std::erase_if(owner.record().installations,
                        [&](const Installation& i) { return win::paths_equal(i.folder, other); });
          if (gone > 0) report.notes.push_back(fill_text(texts[kTextAlsoRemoved], {win::shown_path(other)}));
        } else {
          // This removal is done; that installation stays recorded, for the
          // next one, and the run ends as failed, saying so.
          report.notes.push_back(fill_text(texts[kTextEarlierLeft], {win::shown_path(other), left.status().error()}));
          report.left_some = true;
        }
      }
    }
    // The registry's keys that hold nothing any more: a registry that cannot
    // be written now keeps empty keys, which harm nothing.
    win::RegistryBatch batch;
    (void)win::prune_empty_keys();
    (void)batch.commit();
  }
  others.push_back(folder);
  const std::size_t folders_gone = remove_made_folders(owner, others);
  if (failures.empty())
    for (const auto& f : others)
      if (!owner.record().installation(f) && (removed > 0 || !win::paths_equal(f, folder)) &&
          holds_what_is_not_ours(owner.record(), f))
        report.notes.push_back(fill_text(texts[kTextKeptFolder], {win::shown_path(f)}));
  // The registry itself when nothing is left in it; the state folder goes
  // once the run's lock is let go, unless it holds what is not ours.
  if (auto r = win::forget_empty_hive(true); !r) failures.add(win::hive_path(), r.error());
  if (auto told = failures.status(); !told) {
    (void)owner.save();
    return failed(std::move(told).error());
  }
  // Everything is removed: a record that cannot be brought up to date
  // still names only what was ours, and the next run puts it right.
  if (auto r = owner.save(); !r)
    report.notes.push_back(fill_text(texts[kTextRecordNotUpdated], {record_error_text(r.error())}));
  if (auto kept = state_folder_holds_others(owner.record()))
    report.notes.push_back(fill_text(texts[kTextKeptFolder], {win::shown_path(*kept)}));
  // Nothing of ours was in the folder any more (a folder the user has
  // filled since, a registry that names another): said as it is, and
  // "only its registration" only where there was one. Folders a killed
  // run made and left empty count as removed.
  const bool removed_any = removed > 0 || desktop_removed || folders_gone > 0 ||
                           (folder_was_there && win::path_kind(folder) == win::Kind::Missing);
  if (!removed_any && !had_registration)
    return Err{InstallError::nothing_found(fill_text(texts[kTextNothingFound], {win::shown_path(folder)}))};
  report.registration_only = !removed_any;
  step(1.0f, kTextDone);
  return report;
}

}  // namespace setup::install

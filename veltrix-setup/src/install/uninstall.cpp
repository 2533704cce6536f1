// The uninstall engine.
#include <algorithm>
#include <cerrno>

#include "install/engine.hpp"
#include "install/ownership.hpp"
#include "install/steps.hpp"

namespace setup::install {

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
    if (win::path_kind(own) == win::Kind::Other) return failed(fill_text(texts[kTextLinkInTheWay], {win::path_text(own)}));
  if (auto program = running_program_in(folder)) return Err{InstallError::running(*program, win::path_text(folder))};
  // A registry or record that does not read says so, naming its file,
  // rather than "not installed".
  if (auto unreadable = win::hive_read_error()) return failed(settings_error_text(*unreadable, texts));
  auto opened = Owner::open();
  if (!opened) {
    if (opened.error() == EBADMSG) return failed(fill_text(texts[kTextRecordDamaged], {win::path_text(record_path())}));
    return failed(path_error_text(record_path(), opened.error()));
  }
  Owner& owner = opened.value();
  take_in_folder_record(owner, folder);
  take_in_other_spellings(owner, folder);
  // Where the desktop's files of ours were at the start: their folders may
  // go when emptied.
  std::vector<fs::path> desktop_before;
  for (const auto& f : owner.record().desktop) {
    desktop_before.push_back(fs::path(f.path).parent_path());
    // A MIME package's folder stands beside the database the desktop builds.
    if (desktop_before.back().filename() == "packages") desktop_before.push_back(desktop_before.back().parent_path());
  }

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
    return Err{InstallError::nothing_found(fill_text(texts[kTextNothingFound], {win::path_text(folder)}))};
  // The desktop's side belongs to the registered installation; removing
  // another copy leaves it alone.
  const Installation* whole = owner.record().finished();
  const bool owns_registration =
      registered_here || (!location && (whole == nullptr || win::paths_equal(whole->folder, folder)));

  // First of all, the installation is no longer whole: a run killed from
  // here on leaves no registration that claims it, and the record leads the
  // next run to the rest.
  // A note that cannot be written (a disk full of what this run is about
  // to remove) does not stop the removal: the record on disk still leads a
  // later run to the installation.
  bool was_whole = false;
  if (Installation* inst = owner.record().installation(folder)) {
    was_whole = inst->finished;
    inst->finished = false;
    (void)owner.save();
  }
  // What this installer writes on the desktop's side, byte for byte, while
  // the registration still says what it wrote.
  const std::vector<win::DesktopItem> byte_for_byte =
      owns_registration ? desktop_items_of_any_run(folder, program_names(plan)) : std::vector<win::DesktopItem>{};
  remove_leftovers_of_runs(leftover_places(owner.record(), folder), plan, byte_for_byte);

  // Then what leads to the files: the registration and the PATH entry, in
  // one write of the registry, and the desktop's files that reflected them
  // (menu entries and commands, shortcuts, icons, links).
  RunReport report;
  win::Failures failures;
  step(0.20f, kTextCleaningUp);
  bool registry_written = false;
  auto unregister = [&] {
    if (registered_here)
      if (auto key = win::open_user_key(kUninstallKey)) {
        (void)win::delete_value(*key, "InstallLocation");
        win::close_key(*key);
      }
    if (owns_registration) {
      unregister_file_association();
      remove_context_menu();
      (void)win::delete_key_tree("Software\\Classes\\Veltrix.Archive");
    }
  };
  {
    win::RegistryBatch batch;
    unregister();
    failures.add(update_user_path(folder, false, texts));
    // As the record: a registry that cannot be written now (a full disk) is
    // written again once the files are gone.
    registry_written = batch.commit().ok();
  }
  bool desktop_removed = false;
  if (owns_registration) {
    const DesktopOutcome outcome = reconcile_desktop(owner, {}, byte_for_byte, texts, report, failures);
    desktop_removed = outcome.removed_any;
    // A database that cannot be rebuilt keeps no removal from finishing:
    // what was Veltrix's is gone either way, and the run says so.
    win::Failures databases;
    update_databases(owner, outcome.databases, databases);
    if (auto told = databases.status(); !told) report.notes.push_back(told.error());
  }
  step(0.40f, kTextPath);
  (void)owner.save();

  // Then the files.
  step(0.55f, kTextRemovingFiles);
  std::size_t removed = 0;
  // Only once nothing is left that leads to them: a menu entry that could
  // not be removed keeps its program until the next removal.
  if (failures.empty() && (recorded_here || unrecorded))
    removed = remove_installation_files(owner, folder, plan, was_whole, texts, report, failures);

  // An installation that could not be removed whole stays recorded, and so
  // do the registry's entry and options, so that the next uninstall
  // finishes the job.
  std::vector<fs::path> others;
  {
    win::RegistryBatch batch;
    if (!registry_written) {
      unregister();
      failures.add(update_user_path(folder, false, texts));
    }
    if (failures.empty()) {
      std::erase_if(owner.record().installations, [&](const Installation& i) { return win::paths_equal(i.folder, folder); });
      if (owns_registration) {
        (void)win::delete_key_tree(kUninstallKey);
        // Every other installation the record names goes with it: runs into
        // other folders that did not finish, earlier ones not yet taken away.
        for (const auto& i : owner.record().installations) others.push_back(i.folder);
        for (const auto& other : others) {
          if (auto program = running_program_in(other)) {
            report.notes.push_back(fill_text(texts[kTextEarlierRunning], {win::path_text(other), *program}));
            report.kept_running = true;
            continue;
          }
          win::Failures left;
          const std::size_t gone = remove_installation_files(owner, other, plan, false, texts, report, left);
          if (left.empty()) {
            std::erase_if(owner.record().installations,
                          [&](const Installation& i) { return win::paths_equal(i.folder, other); });
            if (gone > 0) report.notes.push_back(fill_text(texts[kTextAlsoRemoved], {win::path_text(other)}));
          } else {
            report.notes.push_back(fill_text(texts[kTextEarlierLeft], {win::path_text(other), left.status().error()}));
          }
        }
      }
    }
    (void)win::prune_empty_keys();
    if (auto r = batch.commit(); !r) failures.add(settings_error_text(r.error(), texts));
  }
  others.push_back(folder);
  for (const auto& f : desktop_before) others.push_back(f);
  remove_made_folders(owner, others);
  if (failures.empty() && removed > 0 && holds_what_is_not_ours(owner.record(), folder))
    report.notes.push_back(fill_text(texts[kTextKeptFolder], {win::path_text(folder)}));
  if (auto r = owner.save(); !r) failures.add(record_path(), r.error());
  // The registry itself when nothing is left in it; the state folder goes
  // once the run's lock is let go.
  if (auto r = win::forget_empty_hive(); !r) failures.add(win::hive_path(), r.error());
  if (auto told = failures.status(); !told) return failed(std::move(told).error());
  // Nothing of ours was in the folder any more (a folder the user has
  // filled since, a registry that names another): said as it is.
  report.registration_only = removed == 0 && !desktop_removed;
  step(1.0f, kTextDone);
  return report;
}

}  // namespace setup::install

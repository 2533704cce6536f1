// The uninstall engine and the installer's deletion of its own file.
#include <cerrno>
#include <set>

#include "install/engine.hpp"
#include "install/payload.hpp"
#include "install/record.hpp"

namespace setup::install {
namespace {

constexpr std::string_view kProgramNames[] = {win::kGuiProgram, win::kConsoleProgram, win::kSetupProgram};

// The files of an installation made before installs kept their record,
// by name: whatever content they have counts as theirs.
std::vector<std::string> unrecorded_names() {
  std::vector<std::string> names;
  for (std::string_view name : kProgramNames) names.emplace_back(name);
  for (const auto& file : payload_documents()) names.emplace_back(file.name);
  for (const auto& file : payload_languages()) names.push_back("lang/" + std::string(file.name));
  return names;
}

}  // namespace

Result<RunReport, InstallError> uninstall(const fs::path& given, const SetupTexts& texts,
                                          const ProgressCallback& progress) {
  auto step = [&](float fraction, Text text) { progress(fraction, texts[text]); };
  // "." and ".." taken out first: "a/x/../b" names a/b even when x is missing.
  const fs::path folder = win::is_full_path(given) ? fs::path(win::normalize_path_key(given)) : given;

  step(0.05f, kTextChecking);
  // Every path below is joined to the folder: an empty or relative one would
  // aim the deletions at whatever the current folder happens to be.
  if (auto refused = refused_folder_text(folder, texts)) return Err{InstallError::failed(std::move(*refused))};
  if (auto refused = home_refusal_text(texts)) return Err{InstallError::failed(std::move(*refused))};
  // One run at a time, from here to the end.
  std::string waiting_for;  // the step text outlives the call
  win::RunLock run_lock([&](std::optional<long> holder) {
    waiting_for = waiting_text(holder, texts);
    progress(0.05f, waiting_for);
  });
  if (run_lock.stopped()) return Err{InstallError::stopped()};
  // Links are never followed: one where our folder or `lang` should be is
  // an error naming it, and nothing is deleted through it.
  for (const fs::path& own : {folder, folder / "lang"})
    if (win::path_kind(own) == win::Kind::Other)
      return Err{InstallError::failed(fill_text(texts[kTextLinkInTheWay], {win::path_text(own)}))};
  if (auto program = running_program_in(folder)) return Err{InstallError::running(*program, win::path_text(folder))};

  // Every registry change of this run is written once, at the end.
  win::RegistryBatch batch;
  // A registry that does not read says so, naming its file, rather than
  // "not installed".
  if (auto unreadable = win::hive_read_error()) return Err{InstallError::failed(settings_error_text(*unreadable, texts))};
  const auto recorded = read_install_location();
  const auto pending = read_pending_location();
  const bool registered_here = (recorded && win::paths_equal(*recorded, folder)) ||
                               (!recorded && pending && win::paths_equal(*pending, folder));

  // What is ours: the files the folder's record names, with the content it
  // names; without a record (an installation older than records), the
  // files of our names in a folder that holds one of our programs. Anything
  // else is never touched, in a registered folder too: the registration
  // alone only lets the run take away what it registered.
  auto record = read_install_record(folder);
  if (!record && !win::is_not_found(record.error()) && record.error() != ENAMETOOLONG) {
    const fs::path file = folder / kRecordName;
    if (record.error() == EBADMSG)
      return Err{InstallError::failed(fill_text(texts[kTextRecordDamaged], {win::path_text(file)}))};
    return Err{InstallError::failed(path_error_text(file, record.error()))};
  }
  const bool by_record = record && record.value().has_value();
  const bool by_names = !by_record && holds_our_program(folder);
  if (!by_record && !by_names && !registered_here)
    return Err{InstallError::nothing_found(fill_text(texts[kTextNothingFound], {win::path_text(folder)}))};
  const bool owns_registration = (!recorded && !pending) || registered_here;
  const std::vector<fs::path> made = owns_registration ? read_made_folders() : std::vector<fs::path>{};

  step(0.20f, kTextRemovingFiles);
  RunReport report;
  win::Failures failures;
  // Leftovers of killed runs; no other run is writing now.
  remove_leftovers_of_runs(leftover_places(folder));
  std::vector<std::string> paths;
  if (by_record) {
    std::set<std::string> seen;
    for (const auto& f : *record.value())
      if (seen.insert(f.path).second) paths.push_back(f.path);
  } else if (by_names) {
    paths = unrecorded_names();
  }

  InstallRecord left;  // files of ours that are still there
  for (const auto& path : paths) {
    auto facts = win::file_facts_in(folder, path);
    if (!facts) {
      const int code = facts.error();
      // Gone already, or something other than a file of ours stands there now.
      if (win::is_not_found(code) || code == EINVAL || code == ELOOP) continue;
      failures.add(folder / path, code);
      if (by_record)
        for (const auto& f : *record.value())
          if (f.path == path) left.push_back(f);
      continue;
    }
    const win::FileFacts& f = facts.value();
    // Changed since it was installed: the user's now.
    if (by_record && !recorded_content(*record.value(), path, f.size, f.sha256)) {
      report.kept.push_back(fill_text(texts[kTextKeptChanged], {win::path_text(folder / path)}));
      continue;
    }
    if (auto removed = win::remove_file_in(folder, path); !removed && !win::is_not_found(removed.error())) {
      failures.add(folder / path, removed.error());
      left.push_back({path, f.size, f.sha256});
    }
  }
  // The record keeps what is left, so that a later uninstall finishes the job.
  if (!left.empty()) {
    if (auto r = write_file_replacing(folder / kRecordName, record_text(left), 0644); !r)
      failures.add(r.error().kind == InstallError::Kind::Failed ? r.error().message : std::string(texts[kTextRunning]));
  } else if (by_record) {
    if (auto removed = win::remove_file_in(folder, kRecordName); !removed && !win::is_not_found(removed.error()))
      failures.add(folder / kRecordName, removed.error());
  }
  win::remove_folder_if_empty(folder / "lang");

  step(0.55f, kTextCleaningUp);
  if (owns_registration) {
    unregister_file_association();
    remove_context_menu();
    (void)win::delete_key_tree("Software\\Classes\\Veltrix.Archive");
    failures.add(win::notify_assoc_changed());
    const fs::path program = folder / win::kGuiProgram;
    for (ShortcutPlace place : {ShortcutPlace::StartMenu, ShortcutPlace::Desktop}) {
      auto r = set_shortcut(place, false, program, folder, texts[kTextShortcutDescription]);
      if (!r) failures.add(r.error());
    }
    failures.add(win::remove_icons());
  }

  step(0.80f, kTextPath);
  failures.add(update_user_path(folder, false, texts));

  // An installation that could not be removed whole stays registered, so
  // that the next uninstall finds it.
  const bool whole = failures.empty();
  // The folders the installation made are noted with the run's lock before
  // the registry that lists them goes.
  if (owns_registration && whole) win::RunLock::remove_after_release(made);
  if (owns_registration && whole) {
    if (auto r = win::delete_key_tree(kUninstallKey); !r)
      return Err{InstallError::failed(settings_error_text(r.error(), texts))};
  }
  if (auto r = win::prune_empty_keys(); !r) failures.add(settings_error_text(r.error(), texts));
  win::remove_folder_if_empty(folder);

  if (auto r = batch.commit(); !r) return Err{InstallError::failed(settings_error_text(r.error(), texts))};
  // Last, the folders the installation made, when empty now, and the
  // registry itself when nothing is left in it; the registry's own folder
  // and those above it go once the run's lock is let go.
  if (owns_registration) {
    if (whole)
      if (auto r = win::forget_empty_hive(); !r) failures.add(win::hive_path(), r.error());
    win::remove_made_folders(made);
  }
  if (auto told = failures.status(); !told) return Err{InstallError::failed(std::move(told).error())};
  step(1.0f, kTextDone);
  return report;
}

void schedule_self_delete(const fs::path& folder) {
  // The engine has deleted the running file already; what is left is the
  // folder, when it became empty meanwhile.
  win::remove_folder_if_empty(folder);
}

}  // namespace setup::install

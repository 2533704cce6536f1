// The uninstall engine and the installer's deletion of its own file.
#include "install/engine.hpp"
#include "install/payload.hpp"

namespace setup::install {
namespace {

// True when the folder holds a file of ours, is the recorded installation,
// is on the user's Path, or has links in ~/.local/bin pointing into it.
bool anything_of_ours(const fs::path& folder, const std::optional<fs::path>& recorded) {
  if (recorded && win::paths_equal(*recorded, folder)) return true;
  for (std::string_view name : {win::kGuiProgram, win::kConsoleProgram, win::kSetupProgram})
    if (win::path_kind(folder / name) != win::Kind::Missing) return true;
  for (const auto& file : payload_languages())
    if (win::path_kind(folder / "lang" / std::string(file.name)) != win::Kind::Missing) return true;
  for (const auto& file : payload_documents())
    if (win::path_kind(folder / std::string(file.name)) != win::Kind::Missing) return true;
  return win::folder_on_user_path(folder) || !win::links_into(folder).empty();
}

}  // namespace

Result<bool, InstallError> uninstall(const fs::path& given, const SetupTexts& texts,
                                     const ProgressCallback& progress) {
  auto step = [&](float fraction, std::size_t text) { progress(fraction, texts[text]); };
  // "." and ".." taken out first: "a/x/../b" names a/b even when x is missing.
  const fs::path folder = win::is_full_path(given) ? fs::path(win::normalize_path_key(given)) : given;

  step(0.05f, kTextChecking);
  // Every path below is joined to the folder: an empty or relative one would
  // aim the deletions at whatever the current folder happens to be.
  if (auto refused = refused_folder_text(folder, texts)) return Err{InstallError::failed(std::move(*refused))};
  // Links are never followed: one where our folder or `lang` should be is
  // an error naming it, and nothing is deleted through it.
  for (const fs::path& own : {folder, folder / "lang"})
    if (win::path_kind(own) == win::Kind::Other)
      return Err{InstallError::failed(fill_text(texts[kTextLinkInTheWay], {win::path_text(own)}))};
  if (running_program_in(folder)) return Err{InstallError::running()};

  // Every registry change of this run is written once, at the end.
  win::RegistryBatch batch;
  auto recorded = read_install_location();
  if (!recorded) {
    // A damaged registry says so, naming its file, rather than "not installed".
    if (auto damaged = win::hive_damage()) return Err{InstallError::failed(std::move(*damaged))};
  }
  if (!anything_of_ours(folder, recorded))
    return Err{InstallError::nothing_found(fill_text(texts[kTextNothingFound], {win::path_text(folder)}))};
  const bool owns_registration = !recorded || win::paths_equal(*recorded, folder);

  step(0.20f, kTextRemovingFiles);
  for (std::string_view name : {win::kGuiProgram, win::kConsoleProgram}) {
    const fs::path file = folder / name;
    auto removed = win::remove_file(file);
    if (removed || win::is_not_found(removed.error())) continue;
    return Err{file_error(file, removed.error(), texts)};
  }
  for (const auto& file : payload_documents()) (void)win::remove_file(folder / std::string(file.name));
  const fs::path lang = folder / "lang";
  for (const auto& file : payload_languages()) (void)win::remove_file(lang / std::string(file.name));
  win::remove_folder_if_empty(lang);
  if (auto names = win::list_folder(folder)) {
    for (const auto& name : names.value())
      if (name.ends_with(".setup-tmp")) (void)win::remove_file(folder / name);
  }

  step(0.55f, kTextCleaningUp);
  if (owns_registration) {
    unregister_file_association();
    remove_context_menu();
    (void)win::delete_key_tree("Software\\Classes\\Veltrix.Archive");
    win::notify_assoc_changed();
    const fs::path program = folder / win::kGuiProgram;
    (void)set_shortcut(ShortcutPlace::StartMenu, false, program, folder, texts[kTextShortcutDescription]);
    (void)set_shortcut(ShortcutPlace::Desktop, false, program, folder, texts[kTextShortcutDescription]);
    win::remove_icons();
  }

  step(0.80f, kTextPath);
  if (auto r = update_user_path(folder, false); !r) return Err{InstallError::failed(std::move(r).error())};

  if (owns_registration) {
    if (auto r = win::delete_key_tree(kUninstallKey); !r) return Err{InstallError::failed(std::move(r).error())};
  }

  // On Linux a running program's file can be deleted: the copy of the
  // installer goes now, also when it is the one running.
  const fs::path setup_copy = folder / win::kSetupProgram;
  if (auto removed = win::remove_file(setup_copy); !removed && !win::is_not_found(removed.error()))
    return Err{file_error(setup_copy, removed.error(), texts)};
  win::remove_folder_if_empty(folder);

  if (auto r = batch.commit(); !r) return Err{InstallError::failed(std::move(r).error())};
  step(1.0f, kTextDone);
  return false;
}

void schedule_self_delete(const fs::path& folder) {
  // The engine has deleted the running file already; what is left is the
  // folder, when it became empty meanwhile.
  win::remove_folder_if_empty(folder);
}

}  // namespace setup::install

// The uninstall engine and the installer's deletion of its own file.
#include "install/engine.hpp"
#include "install/payload.hpp"

namespace setup {

Result<bool, InstallError> uninstall(const fs::path& folder, const SetupTexts& texts,
                                     const ProgressCallback& progress) {
  auto step = [&](float fraction, std::size_t text) { progress(fraction, texts[text]); };

  step(0.05f, kTextChecking);
  // Every path below is joined to the folder: an empty or relative one would
  // aim the deletions at whatever the current folder happens to be.
  if (!win::is_full_path(folder)) return Err{InstallError::failed(std::string(texts[kTextFolderNotFull]))};
  if (running_program_in(folder)) return Err{InstallError::running()};

  auto recorded = read_install_location();
  const bool owns_registration = !recorded || win::paths_equal(*recorded, folder);

  step(0.20f, kTextRemovingFiles);
  for (std::string_view name : {win::kGuiProgram, win::kConsoleProgram}) {
    const fs::path file = folder / name;
    auto removed = win::remove_file(file);
    if (removed || win::is_not_found(removed.error())) continue;
    if (win::is_access_error(removed.error())) return Err{InstallError::running()};
    return Err{InstallError::failed(path_error_text(file, removed.error()))};
  }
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
  }

  step(0.80f, kTextPath);
  if (auto r = update_user_path(folder, false); !r) return Err{InstallError::failed(std::move(r).error())};

  if (owns_registration) {
    if (auto r = win::delete_key_tree(kUninstallKey); !r) return Err{InstallError::failed(std::move(r).error())};
  }

  const fs::path setup_copy = folder / win::kSetupProgram;
  bool must_delete_itself = false;
  auto self = win::running_program_path();
  if (self && win::paths_equal(self.value(), setup_copy)) {
    must_delete_itself = true;
  } else {
    (void)win::remove_file(setup_copy);
    win::remove_folder_if_empty(folder);
  }

  step(1.0f, kTextDone);
  return must_delete_itself;
}

void schedule_self_delete(const fs::path& folder) {
  auto self = win::running_program_path();
  if (!self) return;
  if (!win::start_deferred_delete(self.value(), folder)) {
    win::delay_delete_on_reboot(self.value());
    win::delay_delete_on_reboot(folder);
  }
}

}  // namespace setup

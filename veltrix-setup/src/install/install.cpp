// The install engine and the helpers both engines share.
#include <algorithm>
#include <cerrno>

#include "install/engine.hpp"
#include "install/payload.hpp"
#include "install/record.hpp"

namespace setup::install {
namespace {

constexpr unsigned kProgramMode = 0755;
constexpr unsigned kDataMode = 0644;

std::string flag(bool on) { return on ? "1" : "0"; }

const char* const kOptionNames[] = {"Veltrix.Assoc", "Veltrix.Menu", "Veltrix.StartMenu", "Veltrix.Desktop",
                                    "Veltrix.Path"};

// The folders an installation made outside its own folder, one path a line
// in the uninstall entry, so that removal takes them away again when they
// are empty (a path with a line break in it is never noted).
constexpr std::string_view kMadeFoldersValue = "Veltrix.Folders";

Result<void, int> write_made_folders(const win::Key& entry, const std::vector<fs::path>& made) {
  std::string text;
  for (const auto& f : made) {
    const std::string p = win::path_text(f);
    if (p.find('\n') == std::string::npos) text += p + "\n";
  }
  return win::set_sz_value(entry, kMadeFoldersValue, text);
}

// The uninstall entry, without the remembered options: written before the
// first file is put in place, so that an uninstall after a run ended
// half-way finds the folder.
Result<void, int> write_uninstall_entry(const fs::path& folder, const std::vector<fs::path>& made) {
  const fs::path setup_copy = folder / win::kSetupProgram;
  win::RegistryBatch batch;
  auto key = win::create_user_key(kUninstallKey);
  if (!key) return Err{std::move(key).error()};
  win::Key& entry = key.value();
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
  for (const auto& v : strings)
    if (r) r = win::set_sz_value(entry, v.name, v.text);
  const auto kib = static_cast<std::uint32_t>(estimated_install_size() >> 10);
  if (r) r = win::set_dword_value(entry, "EstimatedSize", kib);
  if (r) r = win::set_dword_value(entry, "NoModify", 1);
  if (r) r = win::set_dword_value(entry, "NoRepair", 1);
  if (r) r = write_made_folders(entry, made);
  win::close_key(entry);
  if (!r) return r;
  return batch.commit();
}

}  // namespace

std::string path_error_text(const fs::path& path, int code) {
  return win::path_text(path) + ": " + win::system_error_text(code);
}

std::string settings_error_text(int code, const SetupTexts& texts) {
  if (code == win::kHiveDamaged) return fill_text(texts[kTextSettingsDamaged], {win::path_text(win::hive_path())});
  return path_error_text(win::hive_path(), code);
}

InstallError file_error(const fs::path& path, int code, const SetupTexts& texts) {
  if (code == EACCES || code == EPERM)
    return InstallError::failed(fill_text(texts[kTextAccessDenied], {win::path_text(path)}));
  if (win::is_access_error(code)) return InstallError::running();
  return InstallError::failed(path_error_text(path, code));
}

std::optional<std::string> refused_folder_text(const fs::path& folder, const SetupTexts& texts) {
  // A root ("/", "//", "/a/..") has no folder of its own to hold the programs.
  if (!win::is_full_path(folder) || folder.lexically_normal().relative_path().empty())
    return std::string(texts[kTextFolderNotFull]);
  if (win::utf8_text(win::path_text(folder)) != win::path_text(folder)) return std::string(texts[kTextFolderNotText]);
  return std::nullopt;
}

std::string install_error_text(const InstallError& error, const SetupTexts& texts, bool removing) {
  if (error.kind == InstallError::Kind::Running) return std::string(texts[kTextRunning]);
  if (error.kind == InstallError::Kind::NothingFound) return error.message;
  return std::string(texts[removing ? kTextRemovalFailedHeading : kTextFailedHeading]) + "\n" + error.message;
}

std::vector<fs::path> read_made_folders() {
  std::vector<fs::path> made;
  auto key = win::open_user_key(kUninstallKey);
  if (!key) return made;
  auto v = win::query_string_value(*key, kMadeFoldersValue);
  win::close_key(*key);
  if (!v) return made;
  std::string_view rest = v->text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (win::is_full_path(fs::path(std::string(line)))) made.emplace_back(std::string(line));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  return made;
}

std::optional<fs::path> read_install_location() {
  auto key = win::open_user_key(kUninstallKey);
  if (!key) return std::nullopt;
  auto v = win::query_string_value(*key, "InstallLocation");
  win::close_key(*key);
  if (!v || v->text.empty()) return std::nullopt;
  return fs::path(v->text);
}

fs::path default_install_folder() {
  if (auto recorded = read_install_location()) return *recorded;
  if (auto local = win::local_app_data()) return *local / "Programs" / "Veltrix";
  if (auto profile = win::user_profile()) return *profile / "AppData" / "Local" / "Programs" / "Veltrix";
  return fs::path("/") / "AppData" / "Local" / "Programs" / "Veltrix";
}

SetupOptions load_saved_options() {
  SetupOptions o;
  o.folder = default_install_folder();
  auto key = win::open_user_key(kUninstallKey);
  if (!key) return o;
  bool* fields[] = {&o.assoc, &o.menu, &o.start_menu, &o.desktop, &o.add_to_path};
  for (size_t i = 0; i < std::size(kOptionNames); ++i) {
    if (auto v = win::query_string_value(*key, kOptionNames[i])) *fields[i] = v->text == "1";
  }
  win::close_key(*key);
  return o;
}

std::uint64_t estimated_install_size() {
  std::uint64_t size = payload_total();
  if (auto self = win::running_program_path()) {
    if (auto own = win::file_size(self.value())) size += *own;
  }
  return size;
}

std::vector<fs::path> leftover_places(const fs::path& folder) {
  std::vector<fs::path> places = {folder, folder / "lang", win::hive_path().parent_path()};
  for (auto& f : win::integration_folders()) places.push_back(std::move(f));
  if (auto desk = win::known_folder_path(ShortcutPlace::Desktop)) places.push_back(*desk);
  return places;
}

std::optional<std::string> path_note(const SetupOptions& options, const SetupTexts& texts) {
  const fs::path bin = win::user_bin_folder();
  if (!options.add_to_path || win::on_process_path(bin)) return std::nullopt;
  return fill_text(texts[kTextBinNotOnPath], {win::path_text(bin), win::path_text(bin)});
}

std::optional<std::string> finish_note(const SetupOptions& options, const SetupTexts& texts) {
  std::optional<std::string> note = path_note(options, texts);
  if (auto libraries = window_libraries_note(texts, win::LibrarySearch::of_system()))
    note = (note ? *note + " " : std::string()) + *libraries + ".";
  return note;
}

bool is_installation(const fs::path& folder) {
  if (win::path_kind(folder / kRecordName) == win::Kind::File) return true;
  for (std::string_view name : {win::kGuiProgram, win::kConsoleProgram, win::kSetupProgram}) {
    auto facts = win::file_facts_in(folder, name);
    if (facts && facts.value().elf) return true;
  }
  return false;
}

bool running_program_in(const fs::path& folder) {
  auto found = win::find_processes_by_image({std::string(win::kGuiProgram), std::string(win::kConsoleProgram)});
  for (const auto& exe : found)
    if (win::paths_equal(exe.parent_path(), folder)) return true;
  return false;
}

Result<void, InstallError> write_file_replacing(const fs::path& target, std::string_view bytes, unsigned mode) {
  auto written = win::write_file(target, bytes, mode);
  if (written) return {};
  const int code = written.error();
  if (code == ETXTBSY || code == EBUSY) return Err{InstallError::running()};
  return Err{InstallError::failed(path_error_text(target, code))};
}

Result<void, InstallError> install(const SetupOptions& options, const SetupTexts& texts,
                                   const ProgressCallback& progress) {
  auto failed = [](std::string text) { return Err{InstallError::failed(std::move(text))}; };
  auto step = [&](float fraction, Text text) { progress(fraction, texts[text]); };
  // "." and ".." taken out first: "a/x/../b" names a/b even when x is missing.
  const fs::path folder =
      win::is_full_path(options.folder) ? fs::path(win::normalize_path_key(options.folder)) : options.folder;

  step(0.02f, kTextChecking);
  if (auto refused = refused_folder_text(folder, texts)) return failed(std::move(*refused));
  // One run at a time, from here to the end.
  win::RunLock run_lock([&] { step(0.02f, kTextWaitingForOtherRun); });
  const fs::path lang = folder / "lang";
  // Links are never followed: one where our folder or `lang` should be is
  // an error naming it, and nothing is written through it.
  for (const fs::path& own : {folder, lang})
    if (win::path_kind(own) == win::Kind::Other) return failed(fill_text(texts[kTextLinkInTheWay], {win::path_text(own)}));
  if (running_program_in(folder)) return Err{InstallError::running()};
  // A run that was killed left its temporary files; no other run is writing now.
  if (auto r = win::remove_leftovers(leftover_places(folder)); !r) return failed(std::move(r).error());
  if (auto missing = missing_libraries_text(texts, win::LibrarySearch::of_system())) return failed(std::move(*missing));

  // Before anything is put in place: the uninstall entry, so that an
  // uninstall after a run killed at any later point finds the folder, and
  // in it the folders this run may make (for the desktop's files, and
  // above the installation's folder), with those an earlier run made, so
  // that it takes those away too when they are empty.
  std::vector<fs::path> made = read_made_folders();
  std::vector<fs::path> places = win::integration_folders();
  places.push_back(folder);
  for (auto& f : win::missing_folders(places))
    if (std::find(made.begin(), made.end(), f) == made.end()) made.push_back(std::move(f));
  if (auto r = write_uninstall_entry(folder, made); !r) return failed(settings_error_text(r.error(), texts));

  step(0.05f, kTextCopying);
  if (auto ok = win::create_folders(folder); !ok) return failed(path_error_text(folder, ok.error()));
  const std::uint64_t size = estimated_install_size();
  const float total = static_cast<float>(size == 0 ? 1 : size);
  const fs::path program = folder / win::kGuiProgram;

  // The installer copies itself, unless it already runs from the folder.
  auto self = win::running_program_path();
  if (!self) return failed(win::system_error_text(self.error()));
  const bool copy_self = !win::paths_equal(self.value(), folder / win::kSetupProgram);
  std::string own_bytes;
  if (copy_self) {
    auto bytes = win::read_file(self.value(), std::size_t{1} << 31);
    if (!bytes) return failed(path_error_text(self.value(), bytes.error()));
    own_bytes = std::move(bytes.value());
  }

  // What this run puts into the folder, in order.
  struct Planned {
    std::string path;  // relative to the folder
    std::string_view bytes;
    unsigned mode;
  };
  std::vector<Planned> plan;
  if (payload_has_gui()) plan.push_back({std::string(win::kGuiProgram), payload_gui(), kProgramMode});
  plan.push_back({std::string(win::kConsoleProgram), payload_console(), kProgramMode});
  for (const auto& file : payload_documents()) plan.push_back({std::string(file.name), file.bytes, kDataMode});
  for (const auto& file : payload_languages()) plan.push_back({"lang/" + std::string(file.name), file.bytes, kDataMode});
  if (copy_self) plan.push_back({std::string(win::kSetupProgram), own_bytes, kProgramMode});

  // The record is written before anything is put in place and names both
  // what the folder holds now and what it will hold, so that an uninstall
  // after a run killed half-way still finds every file of ours.
  auto earlier = read_install_record(folder);
  if (!earlier && earlier.error() != EBADMSG) return failed(path_error_text(folder / kRecordName, earlier.error()));
  InstallRecord pending = earlier ? earlier.value().value_or(InstallRecord{}) : InstallRecord{};
  InstallRecord written;
  for (const Planned& p : plan) {
    if (auto now = win::file_facts_in(folder, p.path); now && !recorded_content(pending, p.path, now.value().size, now.value().sha256))
      pending.push_back({p.path, now.value().size, now.value().sha256});
    written.push_back({p.path, p.bytes.size(), win::sha256_hex(p.bytes)});
  }
  if (!copy_self) {
    if (auto now = win::file_facts_in(folder, win::kSetupProgram))
      written.push_back({std::string(win::kSetupProgram), now.value().size, now.value().sha256});
  }
  pending.insert(pending.end(), written.begin(), written.end());
  if (auto r = write_file_replacing(folder / kRecordName, record_text(pending), kDataMode); !r) return r;

  float count = 0;
  for (const Planned& p : plan) {
    if (p.path.starts_with("lang/")) {
      if (auto ok = win::create_folders(lang); !ok) return failed(path_error_text(lang, ok.error()));
    }
    if (auto r = write_file_replacing(folder / p.path, p.bytes, p.mode); !r) return r;
    count += static_cast<float>(p.bytes.size());
    // The share of the payload written so far, after each program and
    // each language file.
    const bool program_file = p.path == win::kGuiProgram || p.path == win::kConsoleProgram;
    if (program_file || p.path.starts_with("lang/")) {
      if (p.path == win::kConsoleProgram && !payload_has_gui()) step(0.05f, kTextCopying);
      step(0.05f + 0.7f * count / total, kTextCopying);
    }
  }

  // The record now names what was written, and files of an earlier
  // version that this one no longer has, while they are unchanged.
  InstallRecord final_record = written;
  if (earlier && earlier.value()) {
    for (const auto& old : *earlier.value()) {
      const bool rewritten = std::any_of(written.begin(), written.end(), [&](const RecordedFile& w) { return w.path == old.path; });
      if (rewritten || recorded_content(final_record, old.path, old.size, old.sha256)) continue;
      if (auto now = win::file_facts_in(folder, old.path); now && now.value().size == old.size && now.value().sha256 == old.sha256)
        final_record.push_back(old);
    }
  }
  if (auto r = write_file_replacing(folder / kRecordName, record_text(final_record), kDataMode); !r) return r;

  // The registrations' changes are written once, at the end, under the
  // registry's lock, which the copying above does not need.
  win::RegistryBatch batch;
  step(0.78f, kTextRegistering);
  if (auto r = register_shell_integration(options.assoc, options.menu, texts, program); !r)
    return failed(settings_error_text(r.error(), texts));
  if (auto r = win::notify_assoc_changed(); !r) return failed(std::move(r).error());

  step(0.86f, kTextShortcuts);
  const std::string_view description = texts[kTextShortcutDescription];
  if (auto r = set_shortcut(ShortcutPlace::StartMenu, options.start_menu, program, folder, description); !r)
    return failed(std::move(r).error());
  if (auto r = set_shortcut(ShortcutPlace::Desktop, options.desktop, program, folder, description); !r)
    return failed(std::move(r).error());
  if (auto r = win::install_icons(); !r) return failed(std::move(r).error());

  step(0.93f, kTextPath);
  if (auto r = update_user_path(folder, options.add_to_path, texts); !r) return failed(std::move(r).error());

  // The remembered options: only a run that got this far changes them.
  auto key = win::create_user_key(kUninstallKey);
  if (!key) return failed(settings_error_text(key.error(), texts));
  win::Key& entry = key.value();
  const bool flags[] = {options.assoc, options.menu, options.start_menu, options.desktop, options.add_to_path};
  for (size_t i = 0; i < std::size(kOptionNames); ++i) {
    if (auto r = win::set_sz_value(entry, kOptionNames[i], flag(flags[i])); !r) {
      win::close_key(entry);
      return failed(settings_error_text(r.error(), texts));
    }
  }
  // Of the folders noted, those that exist now are the ones made.
  std::erase_if(made, [](const fs::path& f) { return win::path_kind(f) != win::Kind::Folder; });
  if (auto r = write_made_folders(entry, made); !r) {
    win::close_key(entry);
    return failed(settings_error_text(r.error(), texts));
  }
  win::close_key(entry);
  if (auto r = batch.commit(); !r) return failed(settings_error_text(r.error(), texts));
  step(1.0f, kTextDone);
  return {};
}

}  // namespace setup::install

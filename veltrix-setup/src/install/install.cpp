// The install engine and the helpers both engines share.
#include <algorithm>
#include <cerrno>
#include <functional>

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

// Set while an install writes into a folder, from before the first change
// until it finishes, so that an uninstall after a run killed or failed
// half-way finds the folder; it never claims an installation.
constexpr std::string_view kPendingValue = "Veltrix.Pending";

// Notes the folder this run begins to write into, with the folders it may
// make (for the desktop's files, and above the installation's folder), so
// that a removal takes those away too when they are empty.
Result<void, int> write_pending_entry(const fs::path& folder, const std::vector<fs::path>& made) {
  win::RegistryBatch batch;
  auto key = win::create_user_key(kUninstallKey);
  if (!key) return Err{std::move(key).error()};
  Result<void, int> r = win::set_sz_value(*key, kPendingValue, win::path_text(folder));
  if (r) r = write_made_folders(*key, made);
  win::close_key(*key);
  if (!r) return r;
  return batch.commit();
}

// The uninstall entry of an installation that is complete: written last, in
// the run's registry batch, and the pending note goes.
Result<void, int> write_uninstall_entry(win::Key& entry, const fs::path& folder, const std::vector<fs::path>& made) {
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
  for (const auto& v : strings)
    if (r) r = win::set_sz_value(entry, v.name, v.text);
  const auto kib = static_cast<std::uint32_t>(estimated_install_size() >> 10);
  if (r) r = win::set_dword_value(entry, "EstimatedSize", kib);
  if (r) r = win::set_dword_value(entry, "NoModify", 1);
  if (r) r = win::set_dword_value(entry, "NoRepair", 1);
  if (r) r = write_made_folders(entry, made);
  if (r) r = win::delete_value(entry, kPendingValue);
  return r;
}

std::optional<fs::path> read_entry_folder(std::string_view name) {
  auto key = win::open_user_key(kUninstallKey);
  if (!key) return std::nullopt;
  auto v = win::query_string_value(*key, name);
  win::close_key(*key);
  if (!v || v->text.empty()) return std::nullopt;
  return fs::path(v->text);
}

// Undoes the pending note of a first run into `folder` that failed before
// anything of ours was put in it: no registration then claims the folder,
// and the folders the run noted and made go again when empty.
void forget_pending_entry(const fs::path& folder, const std::vector<fs::path>& noted_now) {
  if (auto key = win::open_user_key(kUninstallKey)) {
    if (auto pending = win::query_string_value(*key, kPendingValue); pending && pending->text == win::path_text(folder))
      (void)win::delete_value(*key, kPendingValue);
    win::close_key(*key);
  }
  (void)win::prune_empty_keys();
  if (!win::open_user_key(kUninstallKey)) (void)win::forget_empty_hive();
  win::remove_made_folders(noted_now);
}

}  // namespace

std::string path_error_text(const fs::path& path, int code) {
  return win::path_text(path) + ": " + win::system_error_text(code);
}

std::string settings_error_text(int code, const SetupTexts& texts) {
  if (code == win::kHiveDamaged) return fill_text(texts[kTextSettingsDamaged], {win::path_text(win::hive_path())});
  // The whole-file reader refuses a FIFO, a device or a socket so.
  if (code == EEXIST) return fill_text(texts[kTextSettingsNotAFile], {win::path_text(win::hive_path())});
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
  if (error.kind == InstallError::Kind::Running) {
    if (error.program == win::kConsoleProgram) return fill_text(texts[kTextConsoleRunning], {error.message});
    return std::string(texts[kTextRunning]);
  }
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

std::optional<fs::path> read_install_location() { return read_entry_folder("InstallLocation"); }

std::optional<fs::path> read_pending_location() { return read_entry_folder(kPendingValue); }

fs::path default_install_folder() {
  if (auto recorded = read_install_location()) return *recorded;
  if (auto local = win::local_app_data()) return *local / "Programs" / "Veltrix";
  // The same place in the profile; without one there is no folder to
  // propose, and an empty field asks for one.
  if (auto profile = win::user_profile()) return *profile / ".local" / "share" / "Programs" / "Veltrix";
  return {};
}

std::optional<std::string> home_refusal_text(const SetupTexts& texts) {
  auto home = win::env_var("HOME");
  if (home && win::is_full_path(*home) && fs::path(*home).lexically_normal().has_relative_path())
    return std::nullopt;
  return std::string(texts[kTextHomeNotSet]);
}

std::string waiting_text(std::optional<long> holder, const SetupTexts& texts) {
  if (!holder) return std::string(texts[kTextWaitingForOtherRun]);
  return fill_text(texts[kTextWaitingForProcess], {std::to_string(*holder)});
}

std::string kept_text(const RunReport& report) {
  std::string text;
  for (const auto& k : report.kept) text += (text.empty() ? "" : "; ") + k;
  return text;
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

bool holds_our_program(const fs::path& folder) {
  for (std::string_view name : {win::kGuiProgram, win::kConsoleProgram, win::kSetupProgram}) {
    auto facts = win::file_facts_in(folder, name, /*whole=*/false);
    if (facts && facts.value().elf) return true;
  }
  return false;
}

std::optional<std::string> occupied_folder_text(const fs::path& folder, const SetupTexts& texts) {
  if (win::path_kind(folder) != win::Kind::Folder) return std::nullopt;
  auto names = win::list_folder(folder);
  if (!names) return path_error_text(folder, names.error());
  if (names.value().empty()) return std::nullopt;
  auto record = read_install_record(folder);
  if (!record) {
    if (record.error() == EBADMSG)
      return fill_text(texts[kTextRecordDamagedInstall], {win::path_text(folder / kRecordName)});
    return path_error_text(folder / kRecordName, record.error());
  }
  if (record.value() || holds_our_program(folder)) return std::nullopt;
  return fill_text(texts[kTextFolderNotEmpty], {win::path_text(folder)});
}

std::optional<std::string> running_program_in(const fs::path& folder) {
  bool gui = false, console = false;
  for (const auto& exe :
       win::find_processes_by_image({std::string(win::kGuiProgram), std::string(win::kConsoleProgram)})) {
    if (!win::paths_equal(exe.parent_path(), folder)) continue;
    (win::names_equal(exe.filename().string(), win::kGuiProgram) ? gui : console) = true;
  }
  // The window program first: its text asks to close its windows.
  if (gui) return std::string(win::kGuiProgram);
  if (console) return std::string(win::kConsoleProgram);
  return std::nullopt;
}

Result<void, InstallError> write_file_replacing(const fs::path& target, std::string_view bytes, unsigned mode) {
  auto written = win::write_file(target, bytes, mode);
  if (written) return {};
  const int code = written.error();
  if (code == ETXTBSY || code == EBUSY) return Err{InstallError::running()};
  return Err{InstallError::failed(path_error_text(target, code))};
}

namespace {

// The bytes this installer writes under a file name of its payload.
std::optional<std::string_view> payload_bytes(std::string_view name) {
  if (name == win::kGuiProgram && payload_has_gui()) return payload_gui();
  if (name == win::kConsoleProgram) return payload_console();
  for (const auto& file : payload_documents())
    if (file.name == name) return file.bytes;
  for (const auto& file : payload_languages())
    if (file.name == name) return file.bytes;
  return std::nullopt;
}

}  // namespace

void remove_leftovers_of_runs(const std::vector<fs::path>& places) {
  win::remove_leftovers(places, payload_bytes);
}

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
  const fs::path lang = folder / "lang";
  // Links are never followed: one where our folder or `lang` should be is
  // an error naming it, and nothing is written through it.
  for (const fs::path& own : {folder, lang})
    if (win::path_kind(own) == win::Kind::Other) return failed(fill_text(texts[kTextLinkInTheWay], {win::path_text(own)}));
  if (auto program = running_program_in(folder)) return Err{InstallError::running(*program, win::path_text(folder))};
  // A run that was killed left its temporary files; no other run is writing now.
  remove_leftovers_of_runs(leftover_places(folder));
  if (auto missing = missing_libraries_text(texts, win::LibrarySearch::of_system())) return failed(std::move(*missing));

  // Only an empty or new folder, or one that holds an installation of ours,
  // takes an installation: nothing of a folder of the user's is replaced.
  if (auto occupied = occupied_folder_text(folder, texts)) return failed(std::move(*occupied));
  auto earlier = read_install_record(folder);
  if (!earlier && !win::is_not_found(earlier.error()))
    return failed(path_error_text(folder / kRecordName, earlier.error()));
  const InstallRecord earlier_record = earlier ? earlier.value().value_or(InstallRecord{}) : InstallRecord{};
  const bool has_record = earlier && earlier.value();
  // An installation older than records: its files are ours by their names.
  const bool unrecorded_installation = !has_record && holds_our_program(folder);

  // The installer copies itself, unless it already runs from the folder.
  auto self = win::running_program_path();
  if (!self) return failed(path_error_text("/proc/self/exe", self.error()));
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

  // Every file this run replaces must be ours: what an earlier install
  // recorded with the content it recorded, a file of an installation older
  // than records, or already what this run writes. Anything else stops the
  // run before it changes anything.
  InstallRecord written;
  std::vector<std::string> in_the_way;
  for (const Planned& p : plan) {
    written.push_back({p.path, p.bytes.size(), win::sha256_hex(p.bytes)});
    auto now = win::file_facts_in(folder, p.path);
    if (!now) {
      if (win::is_not_found(now.error())) continue;
      if (now.error() == ELOOP || now.error() == EINVAL) {  // a link, a folder or a FIFO under our name
        in_the_way.push_back(p.path);
        continue;
      }
      return failed(path_error_text(folder / p.path, now.error()));
    }
    const win::FileFacts& f = now.value();
    const bool ours = unrecorded_installation || (f.size == written.back().size && f.sha256 == written.back().sha256) ||
                      recorded_content(earlier_record, p.path, f.size, f.sha256);
    if (!ours) in_the_way.push_back(p.path);
  }
  if (!in_the_way.empty()) {
    std::string names;
    for (const auto& n : in_the_way) names += (names.empty() ? "" : ", ") + n;
    return failed(fill_text(texts[kTextFilesInTheWay], {win::path_text(folder), names}));
  }
  if (!copy_self) {
    // The running installer is this folder's own copy.
    if (auto now = win::file_facts_in(folder, win::kSetupProgram))
      written.push_back({std::string(win::kSetupProgram), now.value().size, now.value().sha256});
  }

  // Before anything is put in place: the pending note, so that an uninstall
  // after a run killed at any later point finds the folder, and in it the
  // folders this run may make, with those an earlier run made, so that it
  // takes those away too when they are empty.
  std::vector<fs::path> made = read_made_folders();
  std::vector<fs::path> noted_now;
  std::vector<fs::path> places = win::integration_folders();
  places.push_back(folder);
  std::vector<fs::path> missing = win::missing_folders(places);
  for (auto& f : win::RunLock::folders_made()) missing.push_back(std::move(f));
  for (auto& f : missing) {
    if (std::find(made.begin(), made.end(), f) != made.end()) continue;
    made.push_back(f);
    noted_now.push_back(std::move(f));
  }
  const auto pending_before = read_pending_location();
  const bool first_here = !pending_before || !win::paths_equal(*pending_before, folder);
  if (auto r = write_pending_entry(folder, made); !r) return failed(settings_error_text(r.error(), texts));
  // Until the record is in the folder nothing of ours is there: a failure
  // takes the note back, so that no registration claims the folder.
  bool record_written = false;
  struct PendingGuard {
    std::function<void()> undo;
    ~PendingGuard() {
      if (undo) undo();
    }
  } pending_guard{[&] {
    if (!record_written && first_here) forget_pending_entry(folder, noted_now);
  }};

  step(0.05f, kTextCopying);
  if (auto ok = win::create_folders(folder); !ok) return failed(path_error_text(folder, ok.error()));
  const std::uint64_t size = estimated_install_size();
  const float total = static_cast<float>(size == 0 ? 1 : size);
  const fs::path program = folder / win::kGuiProgram;

  // The record is written before anything is put in place and names what
  // the earlier record named and what this run writes, by the content of
  // each, so that an uninstall after a run killed half-way finds every file
  // of ours and nothing else.
  InstallRecord pending = earlier_record;
  pending.insert(pending.end(), written.begin(), written.end());
  if (auto r = write_file_replacing(folder / kRecordName, record_text(pending), kDataMode); !r) return Err{r.error()};
  record_written = true;

  float count = 0;
  for (const Planned& p : plan) {
    if (p.path.starts_with("lang/")) {
      if (auto ok = win::create_folders(lang); !ok) return failed(path_error_text(lang, ok.error()));
    }
    if (auto r = write_file_replacing(folder / p.path, p.bytes, p.mode); !r) return Err{r.error()};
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
  for (const auto& old : earlier_record) {
    const bool rewritten = std::any_of(written.begin(), written.end(), [&](const RecordedFile& w) { return w.path == old.path; });
    if (rewritten || recorded_content(final_record, old.path, old.size, old.sha256)) continue;
    if (auto now = win::file_facts_in(folder, old.path); now && now.value().size == old.size && now.value().sha256 == old.sha256)
      final_record.push_back(old);
  }
  if (auto r = write_file_replacing(folder / kRecordName, record_text(final_record), kDataMode); !r) return Err{r.error()};

  // The registrations' changes are written once, at the end, under the
  // registry's lock, which the copying above does not need.
  RunReport report;
  win::RegistryBatch batch;
  step(0.78f, kTextRegistering);
  if (auto r = register_shell_integration(options.assoc, options.menu, texts, program); !r)
    return failed(settings_error_text(r.error(), texts));
  if (auto r = win::notify_assoc_changed(); !r) return failed(std::move(r).error());

  step(0.86f, kTextShortcuts);
  const std::string_view description = texts[kTextShortcutDescription];
  for (auto [place, on] : {std::pair{ShortcutPlace::StartMenu, options.start_menu}, std::pair{ShortcutPlace::Desktop, options.desktop}}) {
    auto r = set_shortcut(place, on, program, folder, description);
    if (!r) return failed(std::move(r).error());
    if (r.value()) report.kept.push_back(fill_text(texts[kTextKeptNotOurs], {win::path_text(*r.value())}));
  }
  if (auto r = win::install_icons(); !r) return failed(std::move(r).error());

  step(0.93f, kTextPath);
  if (auto r = update_user_path(folder, options.add_to_path, texts, &report.kept); !r) return failed(std::move(r).error());

  // The remembered options and the entry that claims the installation:
  // only a run that got this far writes them.
  auto key = win::create_user_key(kUninstallKey);
  if (!key) return failed(settings_error_text(key.error(), texts));
  win::Key& entry = key.value();
  const bool flags[] = {options.assoc, options.menu, options.start_menu, options.desktop, options.add_to_path};
  Result<void, int> saved;
  for (size_t i = 0; i < std::size(kOptionNames) && saved; ++i) saved = win::set_sz_value(entry, kOptionNames[i], flag(flags[i]));
  // Of the folders noted, those that exist now are the ones made.
  std::erase_if(made, [](const fs::path& f) { return win::path_kind(f) != win::Kind::Folder; });
  if (saved) saved = write_uninstall_entry(entry, folder, made);
  win::close_key(entry);
  if (!saved) return failed(settings_error_text(saved.error(), texts));
  if (auto r = batch.commit(); !r) return failed(settings_error_text(r.error(), texts));
  step(1.0f, kTextDone);
  return report;
}

}  // namespace setup::install

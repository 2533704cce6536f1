// What both engines and the wizard share: folders, options, texts of failures.
#include <algorithm>
#include <cerrno>

#include "install/engine.hpp"
#include "install/ownership.hpp"
#include "install/payload.hpp"
#include "install/record.hpp"
#include "install/steps.hpp"

namespace setup::install {
namespace {

// Names that mark a build tool's output folder, which holds the programs
// side by side without being an installation.
constexpr std::string_view kBuildMarkers[] = {"CMakeFiles", "cmake_install.cmake", "Veltrix-Setup.d"};

}  // namespace

std::string path_error_text(const fs::path& path, int code) {
  return win::shown_path(path) + ": " + win::system_error_text(code);
}

std::string record_error_text(int code) { return path_error_text(record_path(), code); }

std::string settings_error_text(int code, const SetupTexts& texts) {
  if (code == win::kHiveDamaged) return fill_text(texts[kTextSettingsDamaged], {win::shown_path(win::hive_path())});
  // The whole-file reader refuses a FIFO, a device or a socket so.
  if (code == EEXIST) return fill_text(texts[kTextSettingsNotAFile], {win::shown_path(win::hive_path())});
  return path_error_text(win::hive_path(), code);
}

InstallError file_error(const fs::path& path, int code, const SetupTexts& texts) {
  if (code == EACCES || code == EPERM)
    return InstallError::failed(fill_text(texts[kTextAccessDenied], {win::shown_path(path)}));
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

std::optional<std::string> not_a_folder_text(const fs::path& own, const SetupTexts& texts) {
  switch (win::path_kind(own)) {
    case win::Kind::Missing:
    case win::Kind::Folder: return std::nullopt;
    case win::Kind::File: return fill_text(texts[kTextNotAFolder], {win::shown_path(own)});
    case win::Kind::Other: break;
  }
  std::error_code ec;
  if (fs::is_symlink(own, ec)) return fill_text(texts[kTextLinkInTheWay], {win::shown_path(own)});
  return fill_text(texts[kTextNotAFolder], {win::shown_path(own)});
}

std::string install_error_text(const InstallError& error, const SetupTexts& texts, bool removing) {
  if (error.kind == InstallError::Kind::Running) {
    if (error.program == win::kConsoleProgram) return fill_text(texts[kTextConsoleRunning], {error.message});
    return std::string(texts[kTextRunning]);
  }
  if (error.kind == InstallError::Kind::NothingFound) return error.message;
  return std::string(texts[removing ? kTextRemovalFailedHeading : kTextFailedHeading]) + "\n" + error.message;
}

std::string lock_refusal_text(int code, const SetupTexts& texts) {
  if (code == EEXIST) return fill_text(texts[kTextLockNotAFile], {win::shown_path(win::hive_lock_path())});
  return path_error_text(win::hive_lock_path().parent_path(), code);
}

std::optional<fs::path> read_install_location() {
  auto key = win::open_user_key(kUninstallKey);
  if (!key) return std::nullopt;
  auto v = win::query_string_value(*key, "InstallLocation");
  win::close_key(*key);
  if (!v || v->text.empty()) return std::nullopt;
  return fs::path(v->text);
}

std::optional<fs::path> recorded_installation() {
  auto record = read_record();
  if (!record || record.value().installations.empty()) return std::nullopt;
  // The one the registry names, when the record has it: a run killed after
  // it registered its installation, before the record called it whole.
  if (auto registered = read_install_location())
    if (const Installation* named = record.value().installation(*registered)) return named->folder;
  if (const Installation* done = record.value().finished()) return done->folder;
  return record.value().installations.front().folder;
}

fs::path default_install_folder() {
  if (auto registered = read_install_location()) return *registered;
  if (auto recorded = recorded_installation()) return *recorded;
  if (auto local = win::local_app_data()) return *local / "Programs" / "Veltrix";
  // The same place in the profile; without one there is no folder to
  // propose, and an empty field asks for one.
  if (auto profile = win::user_profile()) return *profile / ".local" / "share" / "Programs" / "Veltrix";
  return {};
}

std::optional<std::string> home_refusal_text(const SetupTexts& texts) {
  auto home = win::env_var("HOME");
  std::error_code ec;
  if (home && win::is_full_path(*home) && fs::path(*home).lexically_normal().has_relative_path() &&
      fs::is_directory(*home, ec))
    return std::nullopt;
  return std::string(texts[kTextHomeNotSet]);
}

std::string waiting_text(std::optional<long> holder, const SetupTexts& texts) {
  if (!holder) return std::string(texts[kTextWaitingForOtherRun]);
  return fill_text(texts[kTextWaitingForProcess], {std::to_string(*holder)});
}

std::string notes_text(const RunReport& report) {
  std::string text;
  for (const auto& k : report.notes) text += (text.empty() ? "" : "; ") + k;
  return text;
}

SetupOptions load_saved_options() {
  SetupOptions o;
  o.folder = default_install_folder();
  auto key = win::open_user_key(kUninstallKey);
  if (!key) return o;
  bool* fields[] = {&o.assoc, &o.menu, &o.start_menu, &o.desktop, &o.add_to_path};
  for (size_t i = 0; i < std::size(kOptionValues); ++i) {
    if (auto v = win::query_string_value(*key, kOptionValues[i])) *fields[i] = v->text == "1";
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

std::optional<std::string> path_note(const SetupOptions& options, const SetupTexts& texts) {
  const fs::path bin = win::user_bin_folder();
  if (!options.add_to_path || win::on_process_path(bin)) return std::nullopt;
  return fill_text(texts[kTextBinNotOnPath], {win::shown_path(bin), win::shown_path(bin)});
}

std::optional<std::string> finish_note(const SetupOptions& options, const SetupTexts& texts) {
  std::optional<std::string> note = path_note(options, texts);
  if (auto libraries = window_libraries_note(texts, win::LibrarySearch::of_system()))
    note = (note ? *note + " " : std::string()) + *libraries + ".";
  return note;
}

bool holds_payload_program(const fs::path& folder) {
  for (auto marker : kBuildMarkers)
    if (win::path_kind(folder / std::string(marker)) != win::Kind::Missing) return false;
  const std::vector<PlannedFile> plan = payload_plan({});
  auto holds_any = [&](bool languages) {
    return std::any_of(plan.begin(), plan.end(), [&](const PlannedFile& p) {
      const bool language = p.path.starts_with("lang/");
      const bool program = p.path == win::kGuiProgram || p.path == win::kConsoleProgram;
      if (!(languages ? language : program)) return false;
      const Wanted w = wanted_in(folder, p);
      return is_ours(InstallRecord{}, w.place, find(w.place), {&w, 1}) == Verdict::Ours;
    });
  };
  if (!holds_any(false)) return false;
  // A folder the registry does not name (a copy, or one given by hand) also
  // holds our language files as we carry them: copies of our programs among
  // the user's own files (a home, ~/bin) make no installation.
  const auto location = read_install_location();
  return (location && win::paths_equal(*location, folder)) || holds_any(true);
}

std::optional<std::string> occupied_folder_text(const fs::path& folder, const SetupTexts& texts) {
  if (win::path_kind(folder) != win::Kind::Folder) return std::nullopt;
  auto names = win::list_folder(folder);
  if (!names) return path_error_text(folder, names.error());
  // Leftovers of our own runs do not fill a folder: our temporary names
  // holding the start of what we write there.
  const win::KnownContent payload = [&](const fs::path& target) {
    return payload_bytes(target.lexically_relative(folder).string());
  };
  std::erase_if(names.value(), [&](const std::string& n) { return win::holds_leftover(folder, n, payload); });
  if (names.value().empty()) return std::nullopt;
  auto record = read_record();
  if (!record) {
    if (record.error() == EBADMSG)
      return fill_text(texts[kTextRecordDamagedInstall], {win::shown_path(record_path())});
    return path_error_text(record_path(), record.error());
  }
  if (record.value().installation(folder) || holds_payload_program(folder)) return std::nullopt;
  // An installation of an earlier version, registered with its own record.
  if (auto location = read_install_location(); location && win::paths_equal(*location, folder) &&
                                                 read_folder_record(folder))
    return std::nullopt;
  return fill_text(texts[kTextFolderNotEmpty], {win::shown_path(folder)});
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

}  // namespace setup::install

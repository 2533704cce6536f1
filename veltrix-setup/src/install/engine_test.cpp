#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "install/engine.hpp"
#include "install/payload.hpp"
#include "win/hive_detail.hpp"
#include "platform/file.hpp"
#include "win/test_home.hpp"

namespace setup::install {
namespace {

struct Report {
  float fraction;
  std::string step;
};

class Engine : public win::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(home_ / "Desktop");
  }

  Result<RunReport, InstallError> run_install(const SetupOptions& o) {
    reports_.clear();
    return install(o, english_texts(), [&](float f, std::string_view s) { reports_.push_back({f, std::string(s)}); });
  }
  Result<RunReport, InstallError> run_uninstall(const fs::path& folder) {
    reports_.clear();
    return uninstall(folder, english_texts(), [&](float f, std::string_view s) { reports_.push_back({f, std::string(s)}); });
  }

  SetupOptions options(bool all_on) {
    SetupOptions o = load_saved_options();
    if (all_on) o.desktop = o.add_to_path = true;
    return o;
  }

  static std::optional<std::string> hive_text(std::string_view key, std::string_view name) {
    auto k = win::open_user_key(key);
    if (!k) return std::nullopt;
    auto v = win::query_string_value(*k, name);
    win::close_key(*k);
    if (!v) return std::nullopt;
    return v->text;
  }

  fs::path menu_entry() const { return home_ / ".local/share/applications/Veltrix.desktop"; }
  fs::path desktop_entry() const { return home_ / "Desktop/Veltrix.desktop"; }

  std::vector<Report> reports_;
};

TEST_F(Engine, InstallWritesEverything) {
  const SetupOptions o = options(true);
  const fs::path folder = home_ / ".local/share/Programs/Veltrix";
  ASSERT_EQ(o.folder, folder);
  auto r = run_install(o);
  ASSERT_TRUE(r) << r.error().message;

  // Files: the payload byte for byte, programs 0755, licence texts and
  // language files 0644.
  if (payload_has_gui()) {
    EXPECT_EQ(slurp(folder / "Veltrix"), payload_gui());
    EXPECT_EQ(mode_of(folder / "Veltrix"), 0755u);
  }
  EXPECT_EQ(slurp(folder / "vltx"), payload_console());
  EXPECT_EQ(mode_of(folder / "vltx"), 0755u);
  for (const auto& f : payload_languages()) {
    EXPECT_EQ(slurp(folder / "lang" / std::string(f.name)), f.bytes) << f.name;
    EXPECT_EQ(mode_of(folder / "lang" / std::string(f.name)), 0644u);
  }
  std::vector<std::string> documents;
  for (const auto& f : payload_documents()) {
    documents.emplace_back(f.name);
    EXPECT_EQ(slurp(folder / std::string(f.name)), f.bytes) << f.name;
    EXPECT_EQ(mode_of(folder / std::string(f.name)), 0644u);
  }
  EXPECT_EQ(documents, (std::vector<std::string>{"LICENSE.txt", "THIRD-PARTY-NOTICES.txt"}));
  EXPECT_TRUE(slurp(folder / "LICENSE.txt").starts_with("MIT License"));
  for (const char* library : {"Dear ImGui", "GLFW", "FreeType", "HarfBuzz", "libsodium", "Zstandard", "libcurl"})
    EXPECT_NE(slurp(folder / "THIRD-PARTY-NOTICES.txt").find(library), std::string::npos) << library;
  auto self = win::running_program_path();
  ASSERT_TRUE(self);
  EXPECT_EQ(fs::file_size(folder / "Veltrix-Setup"), fs::file_size(self.value()));
  EXPECT_EQ(mode_of(folder / "Veltrix-Setup"), 0755u);
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_FALSE(e.path().string().ends_with(".setup-tmp")) << e.path();

  // The uninstall entry with the options remembered.
  const std::string setup_path = (folder / "Veltrix-Setup").string();
  const std::pair<const char*, std::string> values[] = {
      {"DisplayName", "Veltrix"},
      {"DisplayVersion", "0.1.0"},
      {"Publisher", "Veltrix"},
      {"DisplayIcon", (folder / "Veltrix").string() + ",0"},
      {"InstallLocation", folder.string()},
      {"UninstallString", "\"" + setup_path + "\" --uninstall"},
      {"QuietUninstallString", "\"" + setup_path + "\" --uninstall /S"},
      {"Veltrix.Assoc", "1"},
      {"Veltrix.Menu", "1"},
      {"Veltrix.StartMenu", "1"},
      {"Veltrix.Desktop", "1"},
      {"Veltrix.Path", "1"},
  };
  for (const auto& [name, text] : values) EXPECT_EQ(hive_text(kUninstallKey, name), text) << name;
  auto key = win::open_user_key(kUninstallKey);
  auto size = win::query_raw_value(*key, "EstimatedSize");
  ASSERT_TRUE(size && size.value());
  const std::uint32_t kib = static_cast<std::uint32_t>(estimated_install_size() >> 10);
  EXPECT_EQ(size.value()->bytes, std::string(reinterpret_cast<const char*>(&kib), 4));
  EXPECT_EQ(size.value()->type, win::kRegDword);

  // Shortcuts, association and PATH made real on the desktop.
  EXPECT_NE(slurp(menu_entry()).find("Exec=\"" + (folder / "Veltrix").string() + "\"\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(desktop_entry()));
  EXPECT_TRUE(fs::exists(win::mime_package_path()));
  EXPECT_TRUE(fs::exists(win::association_entry_path()));
  EXPECT_EQ(fs::read_symlink(home_ / ".local/bin/vltx"), folder / "vltx");
  EXPECT_EQ(hive_text("Environment", "Path"), folder.string());

  // Progress: texts from the table, fractions rising from 0.02 to 1.
  ASSERT_FALSE(reports_.empty());
  EXPECT_FLOAT_EQ(reports_.front().fraction, 0.02f);
  EXPECT_EQ(reports_.front().step, english_texts()[kTextChecking]);
  EXPECT_FLOAT_EQ(reports_.back().fraction, 1.0f);
  EXPECT_EQ(reports_.back().step, english_texts()[kTextDone]);
  for (size_t i = 1; i < reports_.size(); ++i) EXPECT_GE(reports_[i].fraction, reports_[i - 1].fraction) << i;
  EXPECT_EQ(reports_.size(), 2 + 2 + payload_languages().size() + 4);

  // Copying advances by the share of the payload written so far.
  const float total = static_cast<float>(estimated_install_size());
  float count = static_cast<float>(payload_gui().size());
  EXPECT_FLOAT_EQ(reports_[2].fraction, 0.05f + 0.7f * count / total);
  count += static_cast<float>(payload_console().size());
  EXPECT_FLOAT_EQ(reports_[3].fraction, 0.05f + 0.7f * count / total);
  for (const auto& f : payload_documents()) count += static_cast<float>(f.bytes.size());
  for (const auto& f : payload_languages()) count += static_cast<float>(f.bytes.size());
  EXPECT_FLOAT_EQ(reports_[3 + payload_languages().size()].fraction, 0.05f + 0.7f * count / total);
  const float after_copy[] = {0.78f, 0.86f, 0.93f, 1.0f};
  const std::size_t after_texts[] = {kTextRegistering, kTextShortcuts, kTextPath, kTextDone};
  for (size_t i = 0; i < 4; ++i) {
    const Report& rep = reports_[reports_.size() - 4 + i];
    EXPECT_FLOAT_EQ(rep.fraction, after_copy[i]);
    EXPECT_EQ(rep.step, english_texts()[after_texts[i]]);
  }
}

TEST_F(Engine, UpdateInPlaceFollowsTheNewOptions) {
  SetupOptions o = options(true);
  ASSERT_TRUE(run_install(o));
  const fs::path folder = o.folder;

  // A leftover of an interrupted write (the start of the program it was
  // writing); the user's files named like leftovers, and a planted link
  // under one of our names that would redirect a write outside the folder
  // if it were followed: those stay.
  const std::string leftover = vltx::platform::make_temp_name(".vltx.", ".setup-tmp");
  spit(folder / leftover, std::string(payload_console().substr(0, 1000)));
  spit(folder / "Veltrix-Setup.setup-tmp", "half");
  spit(root_ / "outside", "precious");
  const std::string planted = vltx::platform::make_temp_name(".vltx.", ".setup-tmp");
  fs::create_symlink(root_ / "outside", folder / planted);

  SetupOptions saved = load_saved_options();
  EXPECT_TRUE(saved.desktop);
  EXPECT_TRUE(saved.add_to_path);
  saved.desktop = false;
  saved.add_to_path = false;
  auto r = run_install(saved);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(slurp(root_ / "outside"), "precious");
  EXPECT_EQ(slurp(folder / "vltx"), payload_console());
  EXPECT_FALSE(fs::exists(folder / leftover));
  EXPECT_EQ(slurp(folder / "Veltrix-Setup.setup-tmp"), "half");
  EXPECT_EQ(fs::read_symlink(folder / planted), root_ / "outside");
  EXPECT_FALSE(fs::exists(desktop_entry()));
  EXPECT_TRUE(fs::exists(menu_entry()));
  EXPECT_FALSE(hive_text("Environment", "Path").has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".local/bin/vltx")));
  EXPECT_EQ(hive_text(kUninstallKey, "Veltrix.Desktop"), "0");
}

TEST_F(Engine, OptionsSwitchedOffWriteNothingOfThem) {
  SetupOptions o = options(false);
  o.assoc = o.menu = o.start_menu = false;
  spit(desktop_entry(), "made by hand");
  ASSERT_TRUE(run_install(o));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\Veltrix.Archive"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\.vltx"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\*\\shell\\Veltrix.Add"));
  EXPECT_FALSE(fs::exists(menu_entry()));
  EXPECT_EQ(slurp(desktop_entry()), "made by hand");  // the user's own, not a shortcut of ours
  EXPECT_FALSE(fs::exists(win::mime_package_path()));
  EXPECT_FALSE(fs::exists(win::association_entry_path()));
  EXPECT_FALSE(fs::exists(home_ / ".local/bin"));
  EXPECT_EQ(hive_text(kUninstallKey, "Veltrix.Assoc"), "0");
}

TEST_F(Engine, SavedOptionsReadOnlyTheOneCharacterOne) {
  auto key = win::create_user_key(kUninstallKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(win::set_sz_value(key.value(), "Veltrix.Desktop", "true"));
  ASSERT_TRUE(win::set_sz_value(key.value(), "Veltrix.Path", "1"));
  ASSERT_TRUE(win::set_sz_value(key.value(), "Veltrix.Assoc", ""));
  ASSERT_TRUE(win::set_dword_value(key.value(), "Veltrix.StartMenu", 0));  // not a string: default
  ASSERT_TRUE(win::set_sz_value(key.value(), "InstallLocation", "/opt/v"));
  SetupOptions o = load_saved_options();
  EXPECT_EQ(o.folder, "/opt/v");
  EXPECT_FALSE(o.assoc);
  EXPECT_TRUE(o.menu);  // missing
  EXPECT_TRUE(o.start_menu);
  EXPECT_FALSE(o.desktop);
  EXPECT_TRUE(o.add_to_path);
}

TEST_F(Engine, DefaultFolderFollowsTheFolderMapping) {
  EXPECT_EQ(default_install_folder(), home_ / ".local/share/Programs/Veltrix");
  set("LOCALAPPDATA", root_ / "local");
  EXPECT_EQ(default_install_folder(), root_ / "local/Programs/Veltrix");
  unset("LOCALAPPDATA");
  unset("XDG_DATA_HOME");
  unset("HOME");
  set("USERPROFILE", root_ / "profile");
  EXPECT_EQ(default_install_folder(), root_ / "profile/.local/share/Programs/Veltrix");
  // Without any of them nothing is proposed: never a folder under "/".
  unset("USERPROFILE");
  EXPECT_EQ(default_install_folder(), fs::path());
}

TEST_F(Engine, UninstallRemovesWhatItWrote) {
  SetupOptions o = options(true);
  ASSERT_TRUE(run_install(o));
  const fs::path folder = o.folder;
  spit(folder / "lang" / "xx.json", "{\"_code\": \"xx\"}");  // the user's own
  const std::string stale = vltx::platform::make_temp_name(".LICENSE.txt.", ".setup-tmp");
  spit(folder / stale, std::string(payload_documents()[0].bytes.substr(0, 10)));
  spit(folder / "keep.setup-tmp", "x");
  spit(folder / "keep.setup-tmp.bak", "x");
  spit(home_ / ".config/Veltrix/settings.json", "{}");
  spit(home_ / ".config/Veltrix/favorites.txt", "/home");

  auto r = run_uninstall(folder);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(reports_.back().step, english_texts()[kTextDone]);
  for (const char* gone :
       {"Veltrix", "vltx", "Veltrix-Setup", stale.c_str(), "lang/en.json", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"})
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  EXPECT_TRUE(fs::exists(folder / "lang" / "xx.json"));
  EXPECT_TRUE(fs::exists(folder / "keep.setup-tmp"));
  EXPECT_TRUE(fs::exists(folder / "keep.setup-tmp.bak"));
  EXPECT_TRUE(fs::exists(home_ / ".config/Veltrix/settings.json"));
  EXPECT_TRUE(fs::exists(home_ / ".config/Veltrix/favorites.txt"));
  EXPECT_FALSE(win::open_user_key(kUninstallKey));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\Veltrix.Archive"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\.vltx"));
  EXPECT_FALSE(hive_text("Environment", "Path"));
  EXPECT_FALSE(fs::exists(menu_entry()));
  EXPECT_FALSE(fs::exists(desktop_entry()));
  EXPECT_FALSE(fs::exists(win::mime_package_path()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".local/bin/vltx")));

  // A second run finds nothing of ours, says so and touches nothing, not
  // even the folder the user's files kept.
  fs::remove(folder / "lang" / "xx.json");
  fs::remove(folder / "keep.setup-tmp.bak");
  fs::remove(folder / "keep.setup-tmp");
  auto again = run_uninstall(folder);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, InstallError::Kind::NothingFound);
  EXPECT_EQ(again.error().message, "nothing of Veltrix was found in " + folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
}

// A copy of the installation elsewhere (the folder copied by hand): its
// files, identical to this installer's, go with its PATH entry; the
// registered installation keeps its registration.
TEST_F(Engine, UninstallOfASecondCopyLeavesTheRegisteredOne) {
  SetupOptions a = options(false);
  ASSERT_TRUE(run_install(a));
  const fs::path b = root_ / "copy";
  fs::copy(a.folder, b, fs::copy_options::recursive);
  spit(b / "notes.txt", "mine");
  auto env = win::create_user_key("Environment");
  ASSERT_TRUE(win::set_string_value(env.value(), "Path", "/bin;" + b.string(), win::kRegExpandSz));
  auto r = run_uninstall(b);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value().notes, std::vector<std::string>{"kept " + b.string() + ": it holds files that are not Veltrix's"});
  EXPECT_EQ(slurp(b / "notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(b / "vltx"));
  EXPECT_EQ(hive_text("Environment", "Path"), "/bin");
  EXPECT_EQ(hive_text(kUninstallKey, "InstallLocation"), a.folder.string());
  EXPECT_TRUE(win::open_user_key("Software\\Classes\\.vltx"));
  EXPECT_TRUE(fs::exists(menu_entry()));
  EXPECT_TRUE(fs::exists(a.folder / "vltx"));
}

// One installation at a time: an install into another folder takes the
// earlier one away once it is whole, its PATH entry and links with it, and
// says so; a file the user changed there stays and is named.
TEST_F(Engine, AnInstallElsewhereTakesTheEarlierOneAway) {
  SetupOptions a = options(true);
  ASSERT_TRUE(run_install(a));
  spit(a.folder / "LICENSE.txt", "edited");
  SetupOptions b = a;
  b.folder = root_ / "B" / "Veltrix";
  auto r = run_install(b);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value().notes, (std::vector<std::string>{
                                 "kept " + (a.folder / "LICENSE.txt").string() + ": changed since it was installed",
                                 "removed the earlier installation in " + a.folder.string(),
                                 "kept " + a.folder.string() + ": it holds files that are not Veltrix's"}));
  EXPECT_FALSE(fs::exists(a.folder / "vltx"));
  EXPECT_EQ(slurp(a.folder / "LICENSE.txt"), "edited");
  EXPECT_EQ(hive_text("Environment", "Path"), b.folder.string());
  EXPECT_EQ(fs::read_symlink(home_ / ".local/bin/vltx"), b.folder / "vltx");
  EXPECT_EQ(hive_text(kUninstallKey, "InstallLocation"), b.folder.string());
  EXPECT_EQ(recorded_installation(), b.folder);
}

// Uninstalling joins every name to the folder: an empty or relative one is
// refused before anything is deleted.
TEST_F(Engine, UninstallRefusesAFolderThatIsNotFull) {
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  spit(root_ / "vltx", "not ours to delete");
  for (const char* folder : {"", ".", "relative"}) {
    auto r = run_uninstall(folder);
    ASSERT_FALSE(r) << folder;
    EXPECT_EQ(r.error().kind, InstallError::Kind::Failed);
    EXPECT_EQ(r.error().message, english_texts()[kTextFolderNotFull]);
  }
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(root_ / "vltx"));

  SetupOptions o = options(false);
  o.folder = "relative/Veltrix";
  auto r = run_install(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, english_texts()[kTextFolderNotFull]);
}

TEST_F(Engine, RunningCopyInTheFolderRefuses) {
  SetupOptions o = options(false);
  ASSERT_TRUE(run_install(o));
  // A real process whose program file is the folder's vltx, running until
  // the test ends it.
  const fs::path exe = o.folder / "vltx";
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(exe.c_str(), "vltx", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_TRUE(win::wait_until([&] { return running_program_in(o.folder).has_value(); }));
  EXPECT_FALSE(running_program_in(root_ / "elsewhere"));

  auto r = run_install(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, InstallError::Kind::Running);
  EXPECT_EQ(install_error_text(r.error(), english_texts()),
            "vltx is running from " + o.folder.string() + ". Wait for it to finish or stop it, then click Retry.");
  auto u = run_uninstall(o.folder);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().kind, InstallError::Kind::Running);
  EXPECT_TRUE(fs::exists(o.folder / "lang" / "ru.json") || payload_languages().empty());

  // Another folder is no obstacle; the installation a program runs from
  // stays until an uninstall, and the run says so.
  SetupOptions other = o;
  other.folder = root_ / "elsewhere";
  auto elsewhere = run_install(other);
  ASSERT_TRUE(elsewhere) << elsewhere.error().message;
  EXPECT_EQ(elsewhere.value().notes,
            std::vector<std::string>{"the installation in " + o.folder.string() +
                                     " stays while vltx runs from it; Veltrix-Setup --uninstall /S removes it later"});
  EXPECT_TRUE(fs::exists(o.folder / "lang"));
  // The one now whole is the one a removal takes first.
  EXPECT_EQ(recorded_installation(), other.folder);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

int g_hive_writes = 0;

// Each engine run reads and writes the registry once, under its lock,
// however many keys and values it changes.
TEST_F(Engine, RegistryWritesPerRun) {
  win::detail::set_hive_commit_hook([] { ++g_hive_writes; });
  SetupOptions o = options(true);
  // An install writes once, at the end: the record, not the registry,
  // notes what it is about to make.
  g_hive_writes = 0;
  ASSERT_TRUE(run_install(o));
  EXPECT_EQ(g_hive_writes, 1);
  g_hive_writes = 0;
  ASSERT_TRUE(run_install(o));  // an update writes the entry's values again
  EXPECT_EQ(g_hive_writes, 1);
  // An uninstall twice: first what leads to the installation, last its entry.
  g_hive_writes = 0;
  ASSERT_TRUE(run_uninstall(o.folder));
  EXPECT_EQ(g_hive_writes, 2);
  win::detail::set_hive_commit_hook(nullptr);
  // What the batch wrote is all there.
  EXPECT_FALSE(win::open_user_key(kUninstallKey));
  EXPECT_FALSE(hive_text("Environment", "Path"));
}

TEST_F(Engine, ErrorTexts) {
  const InstallError failed = InstallError::failed("x: y");
  EXPECT_EQ(install_error_text(failed, english_texts()), "Installation could not be completed:\nx: y");
  EXPECT_EQ(install_error_text(failed, russian_texts()), "Не удалось завершить установку:\nx: y");
  EXPECT_EQ(install_error_text(InstallError::running(), russian_texts()),
            "Veltrix сейчас запущен. Закройте все окна Veltrix и нажмите «Повторить».");
  EXPECT_EQ(path_error_text("/a/b", 2), "/a/b: No such file or directory (os error 2)");

  // A permission error is one, not "Veltrix is running"; a file in use is.
  struct Case {
    int code;
    InstallError::Kind kind;
    std::string ru;
  } cases[] = {
      {EACCES, InstallError::Kind::Failed, "Не удалось завершить установку:\nнет доступа: /a/b"},
      {EPERM, InstallError::Kind::Failed, "Не удалось завершить установку:\nнет доступа: /a/b"},
      {ETXTBSY, InstallError::Kind::Running, std::string(russian_texts()[kTextRunning])},
      {EBUSY, InstallError::Kind::Running, std::string(russian_texts()[kTextRunning])},
      {EIO, InstallError::Kind::Failed, "Не удалось завершить установку:\n/a/b: " + win::system_error_text(EIO)},
  };
  for (const auto& c : cases) {
    const InstallError e = file_error("/a/b", c.code, russian_texts());
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(install_error_text(e, russian_texts()), c.ru) << c.code;
  }
  EXPECT_EQ(install_error_text(InstallError::nothing_found("nothing"), english_texts()), "nothing");
  EXPECT_EQ(fill_text("a {} b {} c", {"{}", "%s"}), "a {} b %s c");
  EXPECT_EQ(fill_text("{}{}", {"x"}), "x{}");
}

// The check of the payload programs' libraries names what a library path
// hides, with the Debian package that brings it.
TEST_F(Engine, MissingLibrariesAreNamedWithTheirPackages) {
  EXPECT_FALSE(missing_libraries_text(english_texts(), win::LibrarySearch::of_system()));
  auto needed = win::needed_libraries(payload_console());
  ASSERT_TRUE(needed);
  const fs::path dir = root_ / "libs";
  fs::create_directories(dir);
  for (const auto& name : *needed) {
    EXPECT_TRUE(debian_package_of(name)) << name;
    if (name == "libsodium.so.23") continue;
    for (const char* sys : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"}) {
      if (fs::exists(fs::path(sys) / name) && !fs::exists(fs::symlink_status(dir / name)))
        fs::create_symlink(fs::path(sys) / name, dir / name);
    }
  }
  if (auto gui = win::needed_libraries(payload_gui())) {
    for (const auto& name : *gui) EXPECT_TRUE(debian_package_of(name)) << name;
  }
  win::LibrarySearch hiding;
  hiding.library_path = {dir};
  // The GUI's own libraries are hidden as well; libsodium is needed by both.
  auto text = missing_libraries_text(english_texts(), hiding);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("libsodium.so.23"), std::string::npos) << *text;
  const auto install_at = text->find(". Install them with: sudo apt-get install ");
  ASSERT_NE(install_at, std::string::npos) << *text;
  EXPECT_LT(text->find("libsodium.so.23"), install_at) << *text;
  EXPECT_NE(text->find(" libsodium23", install_at), std::string::npos) << *text;
  // The HTTP library, which the programs open at their first drand request
  // and their files do not name, is checked as well.
  EXPECT_LT(text->find("libcurl.so.4"), install_at) << *text;
  EXPECT_NE(text->find(" libcurl4", install_at), std::string::npos) << *text;
  EXPECT_EQ(text->rfind("Libraries that Veltrix needs are missing: ", 0), 0u) << *text;
  // Only the console program's libraries stop an install: the window's own
  // are not in that text but in the finish line's note, which leaves out
  // the console's.
  EXPECT_EQ(text->find("libglfw"), std::string::npos) << *text;
  if (payload_has_gui()) {
    auto note = window_libraries_note(english_texts(), hiding);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind("Libraries that Veltrix needs are missing: ", 0), 0u) << *note;
    EXPECT_NE(note->find("libglfw.so.3"), std::string::npos) << *note;
    EXPECT_NE(note->find(" libglfw3"), std::string::npos) << *note;
    EXPECT_EQ(note->find("libsodium"), std::string::npos) << *note;
  }
  EXPECT_FALSE(window_libraries_note(english_texts(), win::LibrarySearch::of_system()));
  // The wizard's module: its window libraries, their packages and the
  // silent form to use instead.
  if (!payload_wizard().empty()) {
    EXPECT_FALSE(wizard_libraries_text(english_texts(), win::LibrarySearch::of_system()));
    auto wizard = wizard_libraries_text(russian_texts(), hiding);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->rfind("Окно установки не открывается: не хватает нужных ему библиотек: ", 0), 0u) << *wizard;
    for (const char* part : {"libglfw.so.3", " libglfw3", "Veltrix-Setup /S"})
      EXPECT_NE(wizard->find(part), std::string::npos) << part << " in " << *wizard;
  }
}

TEST_F(Engine, TextTables) {
  for (const SetupTexts* t : {&english_texts(), &russian_texts()}) {
    for (size_t i = 0; i < kSetupTextCount; ++i) EXPECT_FALSE((*t)[i].empty()) << i;
    // The terms split into exactly four paragraphs at blank lines.
    std::string_view terms = (*t)[kTextTermsBody];
    size_t parts = 1;
    for (size_t p = 0; (p = terms.find("\n\n", p)) != std::string_view::npos; p += 2) ++parts;
    EXPECT_EQ(parts, 4u);
  }
  // An archive opens only with the secret saved when it was made, never with
  // an app's six-digit code: the texts speak of the secret, so no one throws
  // it away.
  for (const auto& [t, secret] : {std::pair{&english_texts(), "2FA secret"}, std::pair{&russian_texts(), "секрет"}}) {
    for (size_t i = 0; i < kSetupTextCount; ++i)
      for (const char* misleading : {"2FA code", "2FA app", "кодом 2FA", "приложению 2FA"})
        EXPECT_EQ((*t)[i].find(misleading), std::string_view::npos) << misleading << " in text " << i;
    for (Text name : {kTextFeatureProtection, kTextTermsBody})
      EXPECT_NE((*t)[name].find(secret), std::string_view::npos) << (*t)[name];
  }
  EXPECT_EQ(english_texts()[kTextDecimalSeparator], ".");
  EXPECT_EQ(russian_texts()[kTextDecimalSeparator], ",");
  EXPECT_EQ(russian_texts()[kTextMegabytes], "МБ");
  EXPECT_EQ(english_texts()[kTextBrowse], "Browse\u2026");
  EXPECT_EQ(russian_texts()[kTextShortcutDescription], "Veltrix \u2014 архиватор с замком времени");
}

// The installer speaks of Linux as it is: no text names the registry, its
// keys, Explorer, the Start menu, Program Files or .exe files.
TEST_F(Engine, TextsUseLinuxWords) {
  const char* windows_words[] = {"registry", "hkcu", "explorer", "start menu", "program files", ".exe",
                                 "реестр",   "Реестр", "проводник", "Проводник", "Пуск"};
  for (const SetupTexts* t : {&english_texts(), &russian_texts()}) {
    for (size_t i = 0; i < kSetupTextCount; ++i) {
      std::string lower((*t)[i]);
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      for (const char* word : windows_words)
        EXPECT_EQ(lower.find(word), std::string::npos) << word << " in text " << i << ": " << (*t)[i];
    }
  }
}

}  // namespace
}  // namespace setup::install

// End to end: the built `Veltrix-Setup` run as a user would run it, against
// a temporary home.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kSetup = SETUP_PROGRAM;
const fs::path kPayloadDir = SETUP_PAYLOAD_DIR;
const fs::path kLangDir = SETUP_LANG_DIR;

struct Outcome {
  int status = -1;
  std::string out;  // standard output and standard error together
};

Outcome run(const fs::path& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Outcome r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string line(const std::string& text) { return "Veltrix-Setup: " + text + "\n"; }
const std::string kFailed = "Installation could not be completed:\n";

bool wait_until_gone(const fs::path& p, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!fs::exists(fs::symlink_status(p))) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::vector<fs::path> leftovers(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().string().ends_with(".setup-tmp")) found.push_back(it->path());
  return found;
}

class SilentSetup : public setup::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    set("VELTRIX_SETUP_LANG", "en");
    fs::create_directories(home_ / "Desktop");
  }

  std::optional<std::string> hive_text(std::string_view key, std::string_view name) {
    auto k = win::open_user_key(key);
    if (!k) return std::nullopt;
    auto v = win::query_string_value(*k, name);
    if (!v) return std::nullopt;
    return v->text;
  }

  void expect_installed(const fs::path& folder) {
    EXPECT_EQ(mode_of(folder / "vltx"), 0755u);
    EXPECT_EQ(fs::file_size(folder / "vltx"), fs::file_size(kPayloadDir / "vltx"));
    if (SETUP_HAS_GUI) {
      EXPECT_EQ(mode_of(folder / "Veltrix"), 0755u);
      EXPECT_EQ(fs::file_size(folder / "Veltrix"), fs::file_size(kPayloadDir / "Veltrix"));
    }
    EXPECT_EQ(mode_of(folder / "Veltrix-Setup"), 0755u);
    EXPECT_EQ(fs::file_size(folder / "Veltrix-Setup"), fs::file_size(kSetup));
    std::set<std::string> shipped, installed;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kLangDir, ec))
      if (e.path().extension() == ".json") shipped.insert(e.path().filename().string());
    for (const auto& name : shipped) {
      EXPECT_EQ(mode_of(folder / "lang" / name), 0644u) << name;
      EXPECT_EQ(slurp(folder / "lang" / name), slurp(kLangDir / name)) << name;
    }
    EXPECT_TRUE(leftovers(folder).empty());
    EXPECT_EQ(hive_text("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix", "InstallLocation"),
              folder.string());
  }
};

TEST_F(SilentSetup, InstallUpdateRefuseAndRemove) {
  const fs::path folder = root_ / "my programs" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path", "--desktop"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string()));
  expect_installed(folder);
  const fs::path apps = home_ / ".local/share/applications";
  EXPECT_TRUE(fs::exists(apps / "Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(apps / "veltrix-archive.desktop"));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/mime/packages/veltrix-archive.xml"));
  EXPECT_EQ(fs::read_symlink(home_ / ".local/bin/vltx"), folder / "vltx");

  // The installed console program runs, also through the PATH link.
  for (const fs::path& vltx : {folder / "vltx", home_ / ".local/bin/vltx"}) {
    Outcome v = run(vltx, {"--version"});
    EXPECT_EQ(v.status, 0) << v.out;
    EXPECT_EQ(v.out, "vltx 0.1.0\n");
  }
  // The installed GUI starts and keeps running under a virtual display.
  if (SETUP_HAS_GUI && ::access("/usr/bin/xvfb-run", X_OK) == 0) {
    Outcome g = run("/usr/bin/xvfb-run", {"-a", "timeout", "4", (folder / "Veltrix").string()});
    EXPECT_TRUE(g.status == 124 || g.status == 0) << g.status << " " << g.out;
  }

  // Again, with no folder given: the remembered one, updated in place, the
  // remembered desktop shortcut and PATH kept.
  r = run(kSetup, {"--SILENT"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string()));
  expect_installed(folder);
  EXPECT_TRUE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(home_ / ".local/bin/vltx")));

  // A copy running from the folder stops both engines with status 2.
  {
    const fs::path saved = root_ / "vltx.saved";
    fs::copy_file(folder / "vltx", saved);
    fs::remove(folder / "vltx");
    fs::copy_file("/bin/sleep", folder / "vltx");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string exe = (folder / "vltx").string();
      ::execl(exe.c_str(), "vltx", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the child runs the copy, not the test program it forked from.
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == folder / "vltx") break;
      std::this_thread::sleep_for(10ms);
    }
    r = run(kSetup, {"/S"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, line("Veltrix is running. Close all Veltrix windows and click Retry."));
    set("VELTRIX_SETUP_LANG", "RU_ru");
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, line("Veltrix сейчас запущен. Закройте все окна Veltrix и нажмите «Повторить»."));
    set("VELTRIX_SETUP_LANG", "en");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    fs::remove(folder / "vltx");
    fs::copy_file(saved, folder / "vltx");
    EXPECT_TRUE(fs::exists(folder / "Veltrix-Setup"));
  }

  // The GUI's own files and a user's language file are not the installer's.
  spit(home_ / ".config/Veltrix/settings.json", "{\"language\": \"ru\"}");
  spit(home_ / ".config/Veltrix/favorites.txt", "/home");
  spit(folder / "lang" / "my.json", "{}");

  // Removal by the installed copy: it deletes its own file after it ended.
  r = run(folder / "Veltrix-Setup", {"--uninstall", "/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string()));
  EXPECT_TRUE(wait_until_gone(folder / "Veltrix-Setup", 10s));
  for (const char* gone : {"Veltrix", "vltx", "lang/en.json", "lang/ru.json"})
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  EXPECT_EQ(slurp(folder / "lang" / "my.json"), "{}");
  EXPECT_EQ(slurp(home_ / ".config/Veltrix/settings.json"), "{\"language\": \"ru\"}");
  EXPECT_EQ(slurp(home_ / ".config/Veltrix/favorites.txt"), "/home");
  for (const fs::path& gone : {apps / "Veltrix.desktop", home_ / "Desktop/Veltrix.desktop",
                               apps / "veltrix-archive.desktop",
                               home_ / ".local/share/mime/packages/veltrix-archive.xml", home_ / ".local/bin/vltx"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  EXPECT_FALSE(win::open_user_key("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\Veltrix.Archive"));
  EXPECT_FALSE(hive_text("Environment", "Path"));

  // Nothing is left to remove.
  r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line("Veltrix is not installed"));
}

TEST_F(SilentSetup, SelfRemovalTakesTheFolder) {
  // A folder name that would run a command if it were pasted into shell text.
  const fs::path local = root_ / "odd $(touch pwned) `touch pwned2` 'q\" ; x";
  set("LOCALAPPDATA", local);
  Outcome r = run(kSetup, {"/S", "--no-menu", "--no-assoc", "--no-start"});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path folder = local / "Programs/Veltrix";
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string()));
  EXPECT_FALSE(fs::exists(home_ / ".local/share/applications/Veltrix.desktop"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\Veltrix.Archive"));
  // The installed copy updates its own installation without copying itself.
  const auto copied_at = fs::last_write_time(folder / "Veltrix-Setup");
  r = run(folder / "Veltrix-Setup", {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string()));
  EXPECT_EQ(fs::last_write_time(folder / "Veltrix-Setup"), copied_at);
  EXPECT_FALSE(fs::exists(folder / "Veltrix-Setup.setup-tmp"));

  r = run(folder / "Veltrix-Setup", {"/uninstall", "-s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(wait_until_gone(folder, 10s));
  EXPECT_TRUE(fs::exists(local / "Programs"));
  for (const char* planted : {"pwned", "pwned2"}) {
    EXPECT_FALSE(fs::exists(root_ / "tmp" / planted));
    EXPECT_FALSE(fs::exists(fs::current_path() / planted));
  }
}

TEST_F(SilentSetup, FaultsGiveTheirTextAndStatus) {
  spit(root_ / "file", "x");
  const fs::path with_dir = root_ / "taken";
  fs::create_directories(with_dir / "vltx" / "inside");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    fs::path clean;  // a folder that must hold no temporary file afterwards
  } cases[] = {
      {{"/S", "--dir", (root_ / "file" / "sub").string()},
       1,
       line(kFailed + (root_ / "file" / "sub").string() + ": Not a directory (os error 20)"),
       {}},
      {{"/S", "/D=" + with_dir.string()},
       1,
       line(kFailed + (with_dir / "vltx").string() + ": Is a directory (os error 21)"),
       with_dir},
      {{"/S", "--dir=relative/folder"}, 1, line(kFailed + "Enter a full folder path, e.g. C:\\Programs\\Veltrix."), {}},
      {{"/S", "/uninstall"}, 1, line("Veltrix is not installed"), {}},
  };
  for (const auto& c : cases) {
    Outcome r = run(kSetup, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out);
    if (!c.clean.empty()) {
      EXPECT_TRUE(leftovers(c.clean).empty());
      EXPECT_TRUE(fs::is_directory(c.clean / "vltx" / "inside"));
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "relative"));
  EXPECT_FALSE(fs::exists(win::hive_path()));

  // A damaged hive: the files are written, the first registry change fails,
  // and the hive stays as it was.
  spit(win::hive_path(), "{\"veltrix-registry\": 1, \"root\": ");
  Outcome r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kFailed + "create HKCU\\Software\\Classes\\Veltrix.Archive: damaged registry file " +
                        win::hive_path().string() + " (os error 74)"));
  EXPECT_EQ(slurp(win::hive_path()), "{\"veltrix-registry\": 1, \"root\": ");
  EXPECT_TRUE(leftovers(home_ / ".local/share/Programs/Veltrix").empty());
}

TEST_F(SilentSetup, WizardRoadWithoutAWindowEndsQuietly) {
  unset("DISPLAY");
  unset("WAYLAND_DISPLAY");
  Outcome r = run(kSetup, {"--no-menu"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs/Veltrix"));
}

}  // namespace
}  // namespace setup

// The wizard in real windows: each case runs on an X server of its own
// (ctest starts this program through the window tests' Xvfb wrapper). Every
// run gets HOME, the XDG folders and the Windows-like folder variables in a
// temporary folder; screenshots stay in the build folder
// (screenshots/setup-*.png) for a look. Input waits for the frames that take
// it in (testing/window.hpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "logo/logo_raster.hpp"
#include "testing/window.hpp"
#include "win/test_home.hpp"

namespace veltrix::testing {
namespace {

const fs::path kSetup = SETUP_PROGRAM;

bool near(std::array<int, 4> got, std::array<int, 4> want, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

std::string show(std::array<int, 4> c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

// The window's pixels as they are on the X server, saved as PNG for a look.
bool grab_window(const std::string& window, const fs::path& path) {
  const std::optional<Png> png = capture_window(window);
  return png && save_png(*png, path);
}

struct Colours {
  std::array<int, 4> gradient_top, gradient_bottom, accent_button, page, bar;
};
const Colours kLight{{58, 128, 204, 255}, {29, 76, 136, 255}, {47, 111, 184, 255}, {252, 253, 254, 255},
                     {241, 244, 248, 255}};
const Colours kDark{{42, 95, 158, 255}, {21, 52, 92, 255}, {53, 120, 200, 255}, {38, 44, 52, 255},
                    {34, 39, 46, 255}};

// Coordinates in the window (640 x 440) of what the tests click.
constexpr int kForwardX = 460, kButtonY = 412;  // the button left of Cancel
constexpr int kRightmostX = 572;                // Cancel, or Finish and Close
constexpr int kBrowseX = 566, kBrowseY = 97;
constexpr int kDesktopBoxX = 248, kDesktopBoxY = 289;
constexpr int kPathBoxX = 248, kPathBoxY = 320;
constexpr int kPickerOkX = 466, kPickerButtonY = 353;
constexpr int kLaunchBoxX = 236, kLaunchBoxY = 208;

class Wizard : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    quiet_ = true;
    for (const char* var : {"VELTRIX_SETUP_LANG", "VELTRIX_SETUP_THEME", "VELTRIX_SETUP_PAGE", "LANG", "LOCALAPPDATA",
                            "APPDATA", "USERPROFILE"})
      dropped_.push_back(var);
    switch_home("home");
  }

  // Points every per-user folder into root_/name (the installer's own view
  // of a home: no APPDATA-like variables, its state under XDG_STATE_HOME;
  // the runtime and temporary folders beside the home, out of what an
  // installation leaves in it).
  void switch_home(const std::string& name) {
    use_home(root_ / name, {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"});
    for (const auto& [var, suffix] : {std::pair{"XDG_RUNTIME_DIR", "-run"}, std::pair{"TMPDIR", "-tmp"}}) {
      const fs::path dir = root_ / (name + suffix);
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
      env_[var] = dir.string();
    }
    env_["VELTRIX_SETUP_LANG"] = "en";
    fs::create_directories(home_ / "Desktop");
  }

  // Starts the wizard with `args` and `env` (a fixed page: nothing runs) and
  // gives the picture of its window, kept as `name` in the build folder,
  // once the frames after its first have settled the layout; the window is
  // closed after it.
  std::optional<Png> page_picture(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                  const std::string& name) {
    const pid_t pid = start(kSetup, args, env);
    const std::string window = find_window(".*Veltrix.*");
    if (window.empty() || !first_frames()) {
      ADD_FAILURE() << name << ": no window";
      return std::nullopt;
    }
    std::optional<Png> png = picture(window, name);
    EXPECT_EQ(close_window(window, pid), 0) << name;
    return png;
  }

  fs::path hive() const { return home_ / "XDG_STATE_HOME"; }
  // The engine's last step, the remembered options, is in the registry.
  bool engine_finished() const {
    return slurp(hive() / "Veltrix" / "registry.json").find("\"Veltrix.Path\"") != std::string::npos;
  }

  using WindowTestBase::start;
  pid_t start(const fs::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return start(argv, extra);
  }

  // Waits for the first frames, then clicks an empty spot of the side panel:
  // after the first frames, and after a blocking dialog, the toolkit learns
  // the pointer from this click, so a button's click is not its first input.
  void point_into(const std::string& window) {
    first_frames();
    click(window, 100, 400);
  }
  // Starts the installing wizard with `args` and goes past its first two
  // pages (Next, I agree) to the options; its window, "" when none came.
  std::string start_at_options(const std::vector<std::string>& args, pid_t& pid) {
    pid = start(kSetup, args);
    const std::string window = find_window("Veltrix Setup");
    if (window.empty()) return window;
    point_into(window);
    click(window, kForwardX, kButtonY);  // Next
    click(window, kForwardX, kButtonY);  // I agree
    return window;
  }
  // Waits until the window shows a last page (Finish, or Close after a
  // removal): its one button, at the right end, in the accent colour.
  static bool wait_for_last_page(const std::string& window) {
    return wait_until([&] { return near(pixel_at(window, 612, 402), kLight.accent_button, 1); });
  }

  // Processes whose program is `program`, with their working folders.
  static std::vector<std::pair<pid_t, fs::path>> processes_of(const fs::path& program) {
    std::vector<std::pair<pid_t, fs::path>> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code lec;
      fs::path exe = fs::read_symlink(e.path() / "exe", lec);
      if (lec || exe != program) continue;
      out.emplace_back(static_cast<pid_t>(std::stol(name)), fs::read_symlink(e.path() / "cwd", lec));
    }
    return out;
  }


  // Everything the installation put into a home, as relative path -> content
  // with the home's path taken out.
  std::map<std::string, std::string> footprint(const fs::path& home) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path rel = it->path().lexically_relative(home);
      // The lock file and the GL driver's shader cache are no part of an installation.
      if (rel.string().find(".lock") != std::string::npos || rel.string().starts_with("XDG_CACHE_HOME")) continue;
      std::string content;
      if (it->is_symlink()) {
        content = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        content = slurp(it->path());
      } else {
        continue;
      }
      for (std::size_t at; (at = content.find(home.string())) != std::string::npos;)
        content.replace(at, home.string().size(), "$HOME");
      out[rel.string()] = content;
    }
    return out;
  }
};

// One page of the installing or the removing wizard, for its pictures.
struct Page {
  bool uninstall;
  int index;
  const char* name;
  // Where the accent button is: the forward button left of Cancel, or the
  // only button at the right end; none while the engine runs.
  enum Accent { kForward, kRightmost, kNoAccent } accent;
};
const Page kPages[] = {
    {false, 0, "welcome", Page::kForward},  {false, 1, "terms", Page::kForward},
    {false, 2, "options", Page::kForward},  {false, 3, "installing", Page::kNoAccent},
    {false, 4, "finish", Page::kRightmost}, {true, 0, "confirm", Page::kForward},
    {true, 1, "removing", Page::kNoAccent}, {true, 2, "removed", Page::kRightmost},
};

void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }

// One case per page (ctest runs them side by side), each in both languages
// and both themes.
class WizardPages : public Wizard, public ::testing::WithParamInterface<Page> {};

TEST_P(WizardPages, ScreenshotsOfEveryPage) {
  const Page& p = GetParam();
  for (const char* lang : {"en", "ru"}) {
    for (const char* theme : {"light", "dark"}) {
      const Colours& want = std::string(theme) == "dark" ? kDark : kLight;
      const std::string what = std::string(lang) + "-" + theme + "-" + p.name;
      std::vector<std::string> args;
      if (p.uninstall) args.push_back("--uninstall");
      auto png = page_picture(args,
                              {{"VELTRIX_SETUP_LANG", lang},
                               {"VELTRIX_SETUP_THEME", theme},
                               {"VELTRIX_SETUP_PAGE", std::to_string(p.index)}},
                              "setup-" + what + ".png");
      ASSERT_TRUE(png) << what;
      ASSERT_EQ(png->width, 640) << what;
      ASSERT_EQ(png->height, 440) << what;
      EXPECT_TRUE(near(png->at(4, 1), want.gradient_top, 3)) << what << " " << show(png->at(4, 1));
      EXPECT_TRUE(near(png->at(4, 438), want.gradient_bottom, 3)) << what << " " << show(png->at(4, 438));
      EXPECT_TRUE(near(png->at(630, 4), want.page, 1)) << what << " " << show(png->at(630, 4));
      EXPECT_TRUE(near(png->at(636, 436), want.bar, 1)) << what << " " << show(png->at(636, 436));
      if (p.accent == Page::kForward) {
        EXPECT_TRUE(near(png->at(500, 402), want.accent_button, 1)) << what << " " << show(png->at(500, 402));
      } else if (p.accent == Page::kRightmost) {
        EXPECT_TRUE(near(png->at(612, 402), want.accent_button, 1)) << what << " " << show(png->at(612, 402));
      } else {
        EXPECT_FALSE(near(png->at(500, 402), want.accent_button, 10)) << what;
        EXPECT_FALSE(near(png->at(612, 402), want.accent_button, 10)) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachPage, WizardPages, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<Page>& page) { return std::string(page.param.name); });

TEST_F(Wizard, ScreenshotIntoAMissingFolderStillCloses) {
  pid_t pid = start(kSetup, {}, {{"VELTRIX_SCREENSHOT", (root_ / "missing" / "shot.png").string()}});
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(Wizard, FixedWindowWithTheLogoAsIcon) {
  pid_t pid = start(kSetup, {});
  const std::string window = find_window("Veltrix Setup");
  ASSERT_FALSE(window.empty());
  // The window shows as it is made; its icon is set before its first frame.
  ASSERT_TRUE(first_frames());
  auto icon = window_icon(window);
  ASSERT_TRUE(icon);
  const veltrix::logo::IconImage gui_icon = veltrix::logo::app_icon_image();
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_TRUE(icon->rgba == gui_icon.rgba) << "the GUI's window icon, byte for byte";
  const std::string hints = run_output("xprop -id " + window + " WM_NORMAL_HINTS 2>/dev/null");
  EXPECT_NE(hints.find("minimum size: 640 by 440"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 640 by 440"), std::string::npos) << hints;
  // No engine runs: the title bar's close button closes it.
  request_close(window);
  EXPECT_EQ(wait_exit(pid), 0);
}

TEST_F(Wizard, InstallThroughTheWizardThenRemoveIt) {
  const fs::path target_parent = root_ / "apps";
  const fs::path folder = target_parent / "Veltrix";
  fs::create_directories(target_parent);

  // The folder dialog: a stand-in zenity that records its arguments and answers a folder.
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  {
    std::ofstream z(bin / "zenity");
    z << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (root_ / "zenity-args").string()
      << "\"\nprintf '%s\\n' \"" << target_parent.string() << "\"\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  env_["PATH"] = bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

  pid_t pid = -1;
  const std::string window = start_at_options({}, pid);
  ASSERT_FALSE(window.empty());
  click(window, kBrowseX, kBrowseY);   // Browse…
  ASSERT_TRUE(wait_until([&] { return fs::exists(root_ / "zenity-args"); }));
  const std::string zenity_args = slurp(root_ / "zenity-args");
  EXPECT_NE(zenity_args.find("--directory\n"), std::string::npos) << zenity_args;
  EXPECT_NE(zenity_args.find("--title=Choose a folder for Veltrix\n"), std::string::npos) << zenity_args;
  point_into(window);
  click(window, kDesktopBoxX, kDesktopBoxY);
  click(window, kPathBoxX, kPathBoxY);
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-options-chosen.png"));

  click(window, kForwardX, kButtonY);  // Install

  // The engine ends, the page becomes Finish; Finish with the launch box ticked.
  ASSERT_TRUE(wait_until([&] { return engine_finished(); }));
  ASSERT_TRUE(wait_for_last_page(window));
  // ~/.local/bin was made now, so it is not on PATH: the page says so.
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-finish-path-note.png"));
  // The installed GUI program is the real one; a stand-in in its place
  // records how it is started (a real window would need its own checks).
  const std::string real_gui = slurp(folder / "Veltrix");
  EXPECT_GT(real_gui.size(), 100000u);
  const fs::path marker = root_ / "launched";
  {
    fs::remove(folder / "Veltrix");
    std::ofstream stand_in(folder / "Veltrix");
    stand_in << "#!/bin/sh\n{ pwd; echo \"args:$#\"; } > \"" << marker.string() << ".tmp\"\nmv \""
             << marker.string() << ".tmp\" \"" << marker.string() << "\"\n";
  }
  fs::permissions(folder / "Veltrix", fs::perms::owner_all);
  click(window, kRightmostX, kButtonY);
  ASSERT_EQ(wait_exit(pid), 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); })) << "Veltrix is started";
  EXPECT_EQ(slurp(marker), home_.string() + "\nargs:0\n") << "in the user's profile folder, without arguments";
  {
    std::ofstream back(folder / "Veltrix", std::ios::binary | std::ios::trunc);
    back << real_gui;
  }

  // What the wizard wrote equals what the silent install with the same choices writes.
  const auto wizard_files = footprint(home_);
  EXPECT_TRUE(fs::exists(folder / "vltx"));
  const fs::path wizard_home = home_;
  fs::rename(folder, root_ / "wizard-copy");
  switch_home("silent-home");
  pid_t silent = start(kSetup, {"/S", "--dir", folder.string(), "--desktop", "--path"});
  ASSERT_EQ(wait_exit(silent), 0);
  const auto silent_files = footprint(home_);
  EXPECT_EQ(wizard_files, silent_files);
  for (const auto& [path, content] : wizard_files) {
    auto it = silent_files.find(path);
    if (it == silent_files.end()) {
      ADD_FAILURE() << "only the wizard wrote " << path;
    } else if (it->second != content) {
      ADD_FAILURE() << path << " differs:\n" << content << "\n---\n" << it->second;
    }
  }
  for (const auto& [path, content] : silent_files)
    if (!wizard_files.count(path)) ADD_FAILURE() << "only the silent install wrote " << path;

  // Back to the wizard's home and folder: remove it with the installed copy's wizard.
  fs::remove_all(folder);
  fs::rename(root_ / "wizard-copy", folder);
  switch_home("home");
  ASSERT_EQ(home_, wizard_home);
  pid_t removal = start(folder / "Veltrix-Setup", {"--uninstall"});
  const std::string removal_window = find_window("Uninstall Veltrix");
  ASSERT_FALSE(removal_window.empty());
  point_into(removal_window);
  click(removal_window, kForwardX, kButtonY);  // Uninstall
  ASSERT_TRUE(wait_until([&] { return !fs::exists(folder / "vltx"); }));
  ASSERT_TRUE(wait_for_last_page(removal_window));
  click(removal_window, kRightmostX, kButtonY);  // Close
  ASSERT_EQ(wait_exit(removal), 0);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(folder / "Veltrix-Setup"); }))
      << "the installer's own copy is gone a few seconds after its window closed";
  EXPECT_TRUE(wait_until([&] { return !fs::exists(folder); }));
  EXPECT_FALSE(fs::exists(home_ / "Desktop" / "veltrix.desktop"));
}

TEST_F(Wizard, DrawnFolderPickerWithoutADialogProgram) {
  // A PATH without zenity: Browse opens the picker drawn in the wizard, at
  // the nearest existing folder of the field (here the data folder, since the
  // proposed installation folder does not exist yet).
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  env_["PATH"] = bin.string();
  const fs::path data = home_ / "XDG_DATA_HOME";
  fs::create_directories(data / "Sub folder");

  pid_t pid = -1;
  const std::string window = start_at_options({}, pid);
  ASSERT_FALSE(window.empty());
  click(window, kBrowseX, kBrowseY);   // Browse…
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-folder-picker.png"));
  click(window, kPickerOkX, kPickerButtonY);  // the folder shown is taken
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-folder-picked.png"));
  click(window, kForwardX, kButtonY);  // Install
  EXPECT_TRUE(wait_until([&] { return fs::exists(data / "Veltrix" / "vltx"); }))
      << "installed into the picked folder with Veltrix added";
  ASSERT_TRUE(wait_until([&] { return engine_finished(); }));
  ASSERT_TRUE(wait_for_last_page(window));
  request_close(window);  // on Finish the title bar's close starts nothing
  EXPECT_EQ(wait_exit(pid), 0);
  // A program the installer starts is running before the installer ends.
  EXPECT_TRUE(processes_of(data / "Veltrix" / "Veltrix").empty());
}

TEST_F(Wizard, RunningProgramStopsTheInstallUntilRetry) {
  // The folder comes from the command line and holds an installation; a
  // program runs from it as its `Veltrix`, so the engine refuses until it
  // has ended.
  const fs::path folder = root_ / "cmdline" / "Veltrix";
  pid_t silent = start(kSetup, {"/S", "--dir", folder.string(), "--no-menu", "--no-assoc", "--no-start"});
  ASSERT_EQ(wait_exit(silent), 0);
  const fs::path saved = root_ / "Veltrix.saved";
  fs::rename(folder / "Veltrix", saved);
  fs::copy_file("/bin/sleep", folder / "Veltrix");
  fs::remove(folder / "vltx");
  pid_t blocker = fork();
  if (blocker == 0) {
    execl((folder / "Veltrix").c_str(), "Veltrix", "300", static_cast<char*>(nullptr));
    _exit(127);
  }
  children_.push_back(blocker);
  ASSERT_TRUE(wait_until([&] { return !processes_of(folder / "Veltrix").empty(); }));

  pid_t pid = -1;
  const std::string window = start_at_options({"--dir", folder.string()}, pid);
  ASSERT_FALSE(window.empty());
  click(window, kForwardX, kButtonY);  // Install
  // Refused: the forward button comes back, in the accent colour (the
  // pointer off it, which would lighten it), as Retry.
  move(window, 300, 250);
  EXPECT_TRUE(wait_until([&] { return near(pixel_at(window, 420, 404), kLight.accent_button, 1); }));
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-installing-refused.png"));
  EXPECT_FALSE(fs::exists(folder / "vltx")) << "nothing is written while the program runs";
  // After the failure the window could close; Retry once the program has
  // ended and the installation's own file is back.
  kill(blocker, SIGKILL);
  EXPECT_EQ(wait_exit(blocker), 128 + SIGKILL);
  fs::remove(folder / "Veltrix");
  fs::rename(saved, folder / "Veltrix");
  click(window, kForwardX, kButtonY);  // Retry
  ASSERT_TRUE(wait_until([&] { return engine_finished(); }));
  ASSERT_TRUE(wait_for_last_page(window));
  click(window, kLaunchBoxX, kLaunchBoxY);  // untick "Launch Veltrix"
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-finish-unticked.png"));
  click(window, kRightmostX, kButtonY);  // Finish
  EXPECT_EQ(wait_exit(pid), 0);
  // A program the installer starts is running before the installer ends.
  EXPECT_TRUE(processes_of(folder / "Veltrix").empty()) << "nothing is started with the box cleared";
  EXPECT_TRUE(fs::exists(folder / "vltx"));
}

// Waiting for another installer, the page names it; Cancel and the title
// bar's close end the wait and the window, and nothing is written.
TEST_F(Wizard, AWaitForAnotherInstallerEndsOnCancelOrClose) {
  const fs::path lock_path = hive() / "Veltrix" / "registry.lock";
  fs::create_directories(lock_path.parent_path());
  fs::permissions(lock_path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
  const std::string holder = std::to_string(getpid()) + "\n";
  ASSERT_EQ(write(lock_fd, holder.data(), holder.size()), static_cast<ssize_t>(holder.size()));
  const fs::path folder = home_ / "XDG_DATA_HOME" / "Programs" / "Veltrix";
  for (const bool by_cancel : {true, false}) {
    SCOPED_TRACE(by_cancel ? "Cancel" : "close");
    pid_t pid = -1;
    const std::string window = start_at_options({}, pid);
    ASSERT_FALSE(window.empty());
    click(window, kForwardX, kButtonY);  // Install
    ASSERT_TRUE(setup::win::flock_waited_for(lock_path)) << "the engine starts and waits for the lock";
    ASSERT_TRUE(settle());
    // Cancel is live: in the page's button colour, not the disabled one.
    if (by_cancel) {
      EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-installing-waiting.png"));
      click(window, kRightmostX, kButtonY);
    } else {
      request_close(window);
    }
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(hive() / "Veltrix" / "registry.json"));
  }
  close(lock_fd);
}

// A folder of the user's is refused on the folder page before anything is
// written, and Install stays off until the folder changes; the folder is
// byte for byte as it was.
TEST_F(Wizard, AFolderOfTheUsersIsRefusedOnItsPage) {
  const fs::path project = root_ / "project";
  fs::create_directories(project / "lang");
  std::ofstream(project / "LICENSE.txt") << "MIT";
  std::ofstream(project / "lang" / "en.json") << "{}";
  std::ofstream(project / "README.md") << "# mine";
  pid_t pid = -1;
  const std::string window = start_at_options({"--dir", project.string()}, pid);
  ASSERT_FALSE(window.empty());
  click(window, kForwardX, kButtonY);  // Install
  move(window, 300, 250);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-options-occupied.png"));
  EXPECT_FALSE(near(pixel_at(window, kForwardX, 404), kLight.accent_button, 10)) << "Install is off";
  click(window, kForwardX, kButtonY);  // no effect
  ASSERT_TRUE(settle());
  // A new folder inside it is another folder: Install comes back.
  click(window, 300, 97);
  key("End");
  type("/Veltrix");
  move(window, 300, 250);
  EXPECT_TRUE(wait_until([&] { return near(pixel_at(window, kForwardX, 404), kLight.accent_button, 10); }));
  request_close(window);
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(slurp(project / "LICENSE.txt"), "MIT");
  EXPECT_EQ(slurp(project / "lang" / "en.json"), "{}");
  EXPECT_EQ(slurp(project / "README.md"), "# mine");
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(project); it != fs::recursive_directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 4u);
  EXPECT_FALSE(fs::exists(hive() / "Veltrix" / "registry.json"));
}

// A menu entry of the user's where ours goes stays as it is; the last page
// does not promise the menu, and names the file instead.
TEST_F(Wizard, TheLastPageNamesWhatItKept) {
  const fs::path entry = home_ / "XDG_DATA_HOME" / "applications" / "Veltrix.desktop";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nName=Veltrix, my build\n";
  pid_t pid = -1;
  const std::string window = start_at_options({}, pid);
  ASSERT_FALSE(window.empty());
  click(window, kForwardX, kButtonY);  // Install
  ASSERT_TRUE(wait_until([&] { return engine_finished(); }));
  ASSERT_TRUE(wait_for_last_page(window));
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-finish-kept.png"));
  request_close(window);  // closed, not finished: nothing is started
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(slurp(entry), "[Desktop Entry]\nName=Veltrix, my build\n");
}

TEST_F(Wizard, UpdatePages) {
  // With an installation registered, the wizard offers an update.
  pid_t silent = start(kSetup, {"/S"});
  ASSERT_EQ(wait_exit(silent), 0);
  for (const auto& [page, name] : {std::pair{"0", "welcome"}, std::pair{"2", "options"}, std::pair{"4", "finish"}}) {
    auto png = page_picture({}, {{"VELTRIX_SETUP_PAGE", page}}, std::string("setup-en-light-update-") + name + ".png");
    ASSERT_TRUE(png) << name;
    EXPECT_EQ(png->width, 640);
    EXPECT_TRUE(near(png->at(4, 1), kLight.gradient_top, 3)) << name;
  }
}

// A default folder whose path is not UTF-8 (a home in a legacy encoding) is
// refused under the field, Install disabled, instead of being shown and
// installed as a lossy copy that names another folder.
TEST_F(Wizard, FolderThatIsNoTextIsRefusedUnderTheField) {
  const fs::path legacy = root_ / "h\xe9l\xe8ne";
  for (const char* lang : {"en", "ru"}) {
    auto png = page_picture({}, {{"VELTRIX_SETUP_LANG", lang}, {"LOCALAPPDATA", legacy.string()}, {"VELTRIX_SETUP_PAGE", "2"}},
                            std::string("setup-") + lang + "-light-options-not-text.png");
    ASSERT_TRUE(png) << lang;
    EXPECT_FALSE(near(png->at(500, 402), kLight.accent_button, 10)) << lang << ": Install must be disabled";
  }
  EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
}  // namespace veltrix::testing

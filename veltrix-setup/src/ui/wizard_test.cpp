// The wizard in real windows: run under Xvfb (ctest starts this program
// through xvfb-run). Every run gets HOME, the XDG folders and the Windows-like
// folder variables in a temporary folder; screenshots stay in the build
// folder (screenshots/setup-*.png) for a look.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "logo/logo_raster.hpp"
#include "stb_image.h"
#include "stb_image_write.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSetup = SETUP_PROGRAM;

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  std::array<int, 4> at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

std::optional<Png> load_png(const fs::path& path) {
  Png png;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &n, 4);
  if (data == nullptr) return std::nullopt;
  png.rgba.assign(data, data + static_cast<std::size_t>(png.width) * png.height * 4);
  stbi_image_free(data);
  return png;
}

bool near(std::array<int, 4> got, std::array<int, 4> want, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

std::string show(std::array<int, 4> c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Sends the window manager's close request, as the title bar's close button would.
void request_close(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
}

// The window's _NET_WM_ICON turned back into RGBA bytes (width, height, pixels).
std::optional<veltrix::logo::IconImage> window_icon(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  Atom atom = XInternAtom(d, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<veltrix::logo::IconImage> out;
  if (XGetWindowProperty(d, window, atom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && items >= 2) {
    const long* v = reinterpret_cast<const long*>(data);
    veltrix::logo::IconImage icon;
    icon.width = static_cast<std::uint32_t>(v[0]);
    icon.height = static_cast<std::uint32_t>(v[1]);
    if (items == 2 + static_cast<unsigned long>(icon.width) * icon.height) {
      for (unsigned long i = 2; i < items; ++i) {
        const unsigned long argb = static_cast<unsigned long>(v[i]);
        icon.rgba.push_back(static_cast<std::uint8_t>(argb >> 16));
        icon.rgba.push_back(static_cast<std::uint8_t>(argb >> 8));
        icon.rgba.push_back(static_cast<std::uint8_t>(argb));
        icon.rgba.push_back(static_cast<std::uint8_t>(argb >> 24));
      }
      out = std::move(icon);
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return out;
}

// The window's pixels as they are on the X server, saved as PNG for a look.
bool grab_window(unsigned long window, const fs::path& path) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XWindowAttributes a{};
  bool ok = false;
  if (XGetWindowAttributes(d, window, &a) != 0) {
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image != nullptr) {
      std::vector<unsigned char> rgb;
      for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
          rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
          rgb.push_back(static_cast<unsigned char>(p & 0xff));
        }
      }
      ok = stbi_write_png(path.c_str(), a.width, a.height, 3, rgb.data(), a.width * 3) != 0;
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return ok;
}

struct Colours {
  std::array<int, 4> gradient_top, gradient_bottom, accent_button, page, bar;
};
const Colours kLight{{58, 128, 204, 255}, {29, 76, 136, 255}, {47, 111, 184, 255}, {252, 253, 254, 255},
                     {241, 244, 248, 255}};
const Colours kDark{{42, 95, 158, 255}, {21, 52, 92, 255}, {53, 120, 200, 255}, {38, 44, 52, 255},
                    {34, 39, 46, 255}};

// One pixel of the window as the X server has it.
std::array<int, 4> pixel_of(unsigned long window, int x, int y) {
  std::array<int, 4> out{0, 0, 0, 0};
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return out;
  XImage* image = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image != nullptr) {
    const unsigned long p = XGetPixel(image, 0, 0);
    out = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff), 255};
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "setup-wizard-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    shots_ = fs::path(VLTX_BINARY_DIR) / "screenshots";
    fs::create_directories(shots_);
    use_home("home");
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Points every per-user folder into root_/name.
  void use_home(const std::string& name) {
    home_ = root_ / name;
    env_.clear();
    env_["HOME"] = home_.string();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      env_[var] = (home_ / var).string();
    }
    env_["XDG_RUNTIME_DIR"] = (root_ / (name + "-run")).string();
    env_["TMPDIR"] = (root_ / (name + "-tmp")).string();
    for (const char* dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
      fs::create_directories(env_[dir]);
    fs::create_directories(env_["XDG_RUNTIME_DIR"]);
    fs::permissions(env_["XDG_RUNTIME_DIR"], fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(env_["TMPDIR"]);
    fs::create_directories(home_ / "Desktop");
  }

  fs::path hive() const { return home_ / "XDG_STATE_HOME"; }
  // The engine's last step, the remembered options, is in the registry.
  bool engine_finished() const {
    return slurp(hive() / "Veltrix" / "registry.json").find("\"Veltrix.Path\"") != std::string::npos;
  }

  pid_t start(const fs::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const char* var : {"VELTRIX_SETUP_LANG", "VELTRIX_SETUP_THEME", "VELTRIX_SETUP_PAGE", "VELTRIX_SCREENSHOT",
                            "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LOCALAPPDATA", "APPDATA", "USERPROFILE"}) {
      all.erase(var);
    }
    for (const auto& [k, v] : env_) all[k] = v;
    all["VELTRIX_SETUP_LANG"] = "en";
    for (const auto& [k, v] : extra) all[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : all) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    for (std::string& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    children_.push_back(pid);
    return pid;
  }

  int wait_exit(pid_t pid, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  static unsigned long find_window(const std::string& title) {
    std::string out =
        run_output("xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    return std::strtoul(out.c_str(), nullptr, 10);
  }

  // A click at window coordinates: the pointer comes in from nearby, and the
  // button stays down for a frame or two.
  static void click(unsigned long window, int x, int y) {
    const std::string w = std::to_string(window);
    run_output("xdotool mousemove --window " + w + " " + std::to_string(x + 3) + " " + std::to_string(y + 3) +
               " sleep 0.1 mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.15 mousedown 1 sleep 0.1 mouseup 1 sleep 0.25");
  }

  // Waits until the window shows its side panel (fonts are loaded first; on a
  // busy machine that takes seconds) and a little longer, then clicks an
  // empty spot of the side panel: a click that arrives before the toolkit
  // knows its windows, or right after a blocking dialog, finds nothing under it.
  static void settle(unsigned long window, std::chrono::milliseconds wait = 1000ms) {
    wait_for([&] { return near(pixel_of(window, 4, 1), kLight.gradient_top, 3); }, 30s);
    std::this_thread::sleep_for(wait);
    click(window, 100, 400);
  }

  static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done();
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

  fs::path root_, home_, shots_;
  std::map<std::string, std::string> env_;
  std::vector<pid_t> children_;
};

TEST_F(Wizard, ScreenshotsOfEveryPage) {
  struct Page {
    bool uninstall;
    int index;
    const char* name;
    // Where the accent button is: the forward button left of Cancel, or the
    // only button at the right end; none while the engine runs.
    enum Accent { kForward, kRightmost, kNoAccent } accent;
  };
  const Page pages[] = {
      {false, 0, "welcome", Page::kForward},   {false, 1, "terms", Page::kForward},
      {false, 2, "options", Page::kForward},   {false, 3, "installing", Page::kNoAccent},
      {false, 4, "finish", Page::kRightmost},  {true, 0, "confirm", Page::kForward},
      {true, 1, "removing", Page::kNoAccent},      {true, 2, "removed", Page::kRightmost},
  };
  for (const char* lang : {"en", "ru"}) {
    for (const char* theme : {"light", "dark"}) {
      const Colours& want = std::string(theme) == "dark" ? kDark : kLight;
      for (const Page& p : pages) {
        const std::string what = std::string(lang) + "-" + theme + "-" + p.name;
        const fs::path shot = shots_ / ("setup-" + what + ".png");
        fs::remove(shot);
        std::vector<std::string> args;
        if (p.uninstall) args.push_back("--uninstall");
        pid_t pid = start(kSetup, args,
                          {{"VELTRIX_SETUP_LANG", lang},
                           {"VELTRIX_SETUP_THEME", theme},
                           {"VELTRIX_SETUP_PAGE", std::to_string(p.index)},
                           {"VELTRIX_SCREENSHOT", shot.string()}});
        ASSERT_EQ(wait_exit(pid, 60s), 0) << what;
        auto png = load_png(shot);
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
}

TEST_F(Wizard, ScreenshotIntoAMissingFolderStillCloses) {
  pid_t pid = start(kSetup, {}, {{"VELTRIX_SCREENSHOT", (root_ / "missing" / "shot.png").string()}});
  EXPECT_EQ(wait_exit(pid, 60s), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(Wizard, FixedWindowWithTheLogoAsIcon) {
  pid_t pid = start(kSetup, {});
  const unsigned long window = find_window("Veltrix Setup");
  ASSERT_NE(window, 0u);
  auto icon = window_icon(window);
  ASSERT_TRUE(icon);
  const veltrix::logo::IconImage gui_icon = veltrix::logo::app_icon_image();
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  EXPECT_TRUE(icon->rgba == gui_icon.rgba) << "the GUI's window icon, byte for byte";
  const std::string hints = run_output("xprop -id " + std::to_string(window) + " WM_NORMAL_HINTS 2>/dev/null");
  EXPECT_NE(hints.find("minimum size: 640 by 440"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 640 by 440"), std::string::npos) << hints;
  // No engine runs: the title bar's close button closes it.
  request_close(window);
  EXPECT_EQ(wait_exit(pid, 20s), 0);
}

// Coordinates in the window (640 x 440) of what the tests click.
constexpr int kForwardX = 460, kButtonY = 412;  // the button left of Cancel
constexpr int kRightmostX = 572;                // Cancel, or Finish and Close
constexpr int kBrowseX = 566, kBrowseY = 97;
constexpr int kDesktopBoxX = 248, kDesktopBoxY = 289;
constexpr int kPathBoxX = 248, kPathBoxY = 320;
constexpr int kPickerOkX = 466, kPickerButtonY = 353;
constexpr int kLaunchBoxX = 236, kLaunchBoxY = 208;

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

  pid_t pid = start(kSetup, {});
  const unsigned long window = find_window("Veltrix Setup");
  ASSERT_NE(window, 0u);
  settle(window);
  click(window, kForwardX, kButtonY);  // Next
  click(window, kForwardX, kButtonY);  // I agree
  click(window, kBrowseX, kBrowseY);   // Browse…
  ASSERT_TRUE(wait_for([&] { return fs::exists(root_ / "zenity-args"); }, 10s));
  const std::string zenity_args = slurp(root_ / "zenity-args");
  EXPECT_NE(zenity_args.find("--directory\n"), std::string::npos) << zenity_args;
  EXPECT_NE(zenity_args.find("--title=Choose a folder for Veltrix\n"), std::string::npos) << zenity_args;
  settle(window, 300ms);
  click(window, kDesktopBoxX, kDesktopBoxY);
  click(window, kPathBoxX, kPathBoxY);
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-options-chosen.png"));

  // Hold the registry's lock: the engine copies the files and then waits
  // for the registry, so it is surely running while the close is asked.
  const fs::path lock_path = hive() / "Veltrix" / "registry.lock";
  fs::create_directories(lock_path.parent_path());
  fs::permissions(lock_path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
  click(window, kForwardX, kButtonY);  // Install
  ASSERT_TRUE(wait_for([&] { return fs::exists(folder / "vltx"); }, 20s)) << "the engine copies into the chosen folder";
  request_close(window);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(running(pid)) << "closing is refused while the engine runs";
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-installing-live.png"));
  flock(lock_fd, LOCK_UN);
  close(lock_fd);

  // The engine ends, the page becomes Finish; Finish with the launch box ticked.
  ASSERT_TRUE(wait_for([&] { return engine_finished(); }, 30s));
  std::this_thread::sleep_for(2s);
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
  ASSERT_EQ(wait_exit(pid, 20s), 0);
  ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }, 10s)) << "Veltrix is started";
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
  use_home("silent-home");
  pid_t silent = start(kSetup, {"/S", "--dir", folder.string(), "--desktop", "--path"});
  ASSERT_EQ(wait_exit(silent, 60s), 0);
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
  use_home("home");
  ASSERT_EQ(home_, wizard_home);
  pid_t removal = start(folder / "Veltrix-Setup", {"--uninstall"});
  const unsigned long removal_window = find_window("Uninstall Veltrix");
  ASSERT_NE(removal_window, 0u);
  settle(removal_window);
  click(removal_window, kForwardX, kButtonY);  // Uninstall
  ASSERT_TRUE(wait_for([&] { return !fs::exists(folder / "vltx"); }, 20s));
  std::this_thread::sleep_for(2s);
  click(removal_window, kRightmostX, kButtonY);  // Close
  ASSERT_EQ(wait_exit(removal, 20s), 0);
  EXPECT_TRUE(wait_for([&] { return !fs::exists(folder / "Veltrix-Setup"); }, 10s))
      << "the installer's own copy is gone a few seconds after its window closed";
  EXPECT_TRUE(wait_for([&] { return !fs::exists(folder); }, 5s));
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

  pid_t pid = start(kSetup, {});
  const unsigned long window = find_window("Veltrix Setup");
  ASSERT_NE(window, 0u);
  settle(window);
  click(window, kForwardX, kButtonY);  // Next
  click(window, kForwardX, kButtonY);  // I agree
  click(window, kBrowseX, kBrowseY);   // Browse…
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-folder-picker.png"));
  click(window, kPickerOkX, kPickerButtonY);  // the folder shown is taken
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-folder-picked.png"));
  click(window, kForwardX, kButtonY);  // Install
  EXPECT_TRUE(wait_for([&] { return fs::exists(data / "Veltrix" / "vltx"); }, 30s))
      << "installed into the picked folder with Veltrix added";
  ASSERT_TRUE(wait_for([&] { return engine_finished(); }, 30s));
  std::this_thread::sleep_for(2s);
  request_close(window);  // on Finish the title bar's close starts nothing
  EXPECT_EQ(wait_exit(pid, 20s), 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(processes_of(data / "Veltrix" / "Veltrix").empty());
}

TEST_F(Wizard, RunningProgramStopsTheInstallUntilRetry) {
  // The folder comes from the command line; a program named like the GUI
  // runs from it, so the engine refuses until it has ended.
  const fs::path folder = root_ / "cmdline" / "Veltrix";
  fs::create_directories(folder);
  fs::copy_file("/bin/sleep", folder / "Veltrix");
  pid_t blocker = fork();
  if (blocker == 0) {
    execl((folder / "Veltrix").c_str(), "Veltrix", "300", static_cast<char*>(nullptr));
    _exit(127);
  }
  children_.push_back(blocker);
  ASSERT_TRUE(wait_for([&] { return !processes_of(folder / "Veltrix").empty(); }, 5s));

  pid_t pid = start(kSetup, {"--dir", folder.string()});
  const unsigned long window = find_window("Veltrix Setup");
  ASSERT_NE(window, 0u);
  settle(window);
  click(window, kForwardX, kButtonY);  // Next
  click(window, kForwardX, kButtonY);  // I agree
  click(window, kForwardX, kButtonY);  // Install
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-installing-refused.png"));
  EXPECT_FALSE(fs::exists(folder / "vltx")) << "nothing is written while the program runs";
  // After the failure the window could close; Retry once the program has ended.
  kill(blocker, SIGKILL);
  EXPECT_EQ(wait_exit(blocker, 5s), 128 + SIGKILL);
  click(window, kForwardX, kButtonY);  // Retry
  ASSERT_TRUE(wait_for([&] { return engine_finished(); }, 30s));
  std::this_thread::sleep_for(2s);
  click(window, kLaunchBoxX, kLaunchBoxY);  // untick "Launch Veltrix"
  EXPECT_TRUE(grab_window(window, shots_ / "setup-en-light-finish-unticked.png"));
  click(window, kRightmostX, kButtonY);  // Finish
  EXPECT_EQ(wait_exit(pid, 20s), 0);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(processes_of(folder / "Veltrix").empty()) << "nothing is started with the box cleared";
  EXPECT_TRUE(fs::exists(folder / "vltx"));
}

TEST_F(Wizard, UpdatePages) {
  // With an installation registered, the wizard offers an update.
  pid_t silent = start(kSetup, {"/S"});
  ASSERT_EQ(wait_exit(silent, 60s), 0);
  for (const auto& [page, name] : {std::pair{"0", "welcome"}, std::pair{"2", "options"}, std::pair{"4", "finish"}}) {
    const fs::path shot = shots_ / (std::string("setup-en-light-update-") + name + ".png");
    fs::remove(shot);
    pid_t pid = start(kSetup, {}, {{"VELTRIX_SETUP_PAGE", page}, {"VELTRIX_SCREENSHOT", shot.string()}});
    ASSERT_EQ(wait_exit(pid, 60s), 0) << name;
    auto png = load_png(shot);
    ASSERT_TRUE(png) << name;
    EXPECT_EQ(png->width, 640);
    EXPECT_TRUE(near(png->at(4, 1), kLight.gradient_top, 3)) << name;
  }
}

}  // namespace

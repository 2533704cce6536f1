// Real-window tests: run under Xvfb (ctest starts this program through
// xvfb-run). The programs are started with HOME and the XDG folders in a
// temporary folder; screenshots stay in the build folder for a look.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The core before X11, whose headers define Status as a macro.
#include "archive/archive.hpp"
#include "drand/drand.hpp"
#include "relay.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "runtime/window_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using veltrix::testing::load_png;
using veltrix::testing::Png;
using veltrix::testing::run_output;

class WindowTest : public veltrix::testing::WindowTestBase {
 protected:
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Waits until `path` holds `text`.
  static bool wait_for_text(const fs::path& path, const std::string& text, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (read_file(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The X window id of the window titled exactly `title`.
  static std::string find_window(const std::string& title) {
    std::string out =
        run_output("timeout 30 xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
};

// Width, height and the number of pixels of the window's _NET_WM_ICON.
std::array<long, 3> window_icon(unsigned long window) {
  std::array<long, 3> out{0, 0, 0};
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return out;
  Atom atom = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 2, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr && items == 2 && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    out = {values[0], values[1], static_cast<long>(after / 4)};
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return out;
}

// Premultiplied-free opaque colours of the themes as the PNG holds them.
struct ThemeColours {
  std::array<int, 4> panel, extreme, accent;
};
const ThemeColours kLight{{241, 244, 248, 255}, {255, 255, 255, 255}, {47, 111, 184, 255}};
const ThemeColours kDark{{34, 39, 46, 255}, {26, 30, 36, 255}, {53, 120, 200, 255}};

// The number of text lines in the central panel's column of names: bands of
// rows that hold pixels far from the panel's fill. Lines of ink in the name column of the file table, below its header (the
// rows' icons left out).
int text_lines(const Png& png, const std::array<int, 4>& fill, int top = 111, int bottom = 590) {
  int lines = 0;
  bool in_line = false;
  for (int y = top; y < bottom; ++y) {
    bool ink = false;
    for (int x = 20; x < 340 && !ink; ++x) {
      const auto p = png.at(x, y);
      ink = std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 120;
    }
    if (ink && !in_line) ++lines;
    in_line = ink;
  }
  return lines;
}

// A folder of names that must not break a frame, in the scripts the fonts carry.
fs::path make_names(const fs::path& home) {
  const fs::path dir = home / "names";
  fs::create_directories(dir);
  for (const char* name : {"%s%n%s%n.txt", "a##b.txt", "\xE2\x80\x8F" "right-to-left" "\xE2\x80\x8E" ".txt",
                           "\xFF\xFE broken.bin", "Отчёт.pdf", "四半期レポート.xlsx", "तिमाही रिपोर्ट.docx"}) {
    std::ofstream(dir / name) << "x";
  }
  return dir;
}

TEST_F(WindowTest, ScreenshotsInEveryThemeAndScript) {
  const fs::path names = make_names(home_);
  for (const char* lang : {"ru", "en", "ja", "hi"}) {
    for (const char* theme : {"light", "dark"}) {
      const fs::path png = shots_ / (std::string("veltrix-") + lang + "-" + theme + ".png");
      fs::remove(png);
      pid_t pid = start({VELTRIX_PROGRAM, names.string()}, {{"VELTRIX_LANG", lang},
                                                            {"VELTRIX_THEME", theme},
                                                            {"VELTRIX_SCREENSHOT", png.string()},
                                                            {"VELTRIX_SCREENSHOT_FRAMES", "8"}});
      ASSERT_EQ(wait_exit(pid, 60s), 0) << lang << " " << theme;
      std::optional<Png> image = load_png(png);
      ASSERT_TRUE(image.has_value()) << png;
      EXPECT_EQ(image->width, 960);
      EXPECT_EQ(image->height, 620);
      const ThemeColours& want = std::string(theme) == "dark" ? kDark : kLight;
      EXPECT_EQ(image->at(955, 615), want.panel) << "status bar, " << png;
      EXPECT_EQ(image->at(900, 10), want.panel) << "menu bar, " << png;
      EXPECT_EQ(image->at(900, 500), want.extreme) << "central panel, " << png;
      EXPECT_EQ(text_lines(*image, want.extreme), 7) << "one line per name, " << png;
    }
  }
}

TEST_F(WindowTest, ScreenshotInTheFirstFrame) {
  const fs::path png = shots_ / "veltrix-first-frame.png";
  fs::remove(png);
  pid_t pid = start({VELTRIX_PROGRAM}, {{"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "+1"}});
  ASSERT_EQ(wait_exit(pid, 60s), 0);
  std::optional<Png> image = load_png(png);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 960);
}

TEST_F(WindowTest, UnwritableScreenshotStillCloses) {
  const fs::path png = home_ / "no-such-folder" / "shot.png";
  pid_t pid = start({VELTRIX_PROGRAM}, {{"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "2"}});
  EXPECT_EQ(wait_exit(pid, 60s), 0);
  EXPECT_FALSE(fs::exists(png.parent_path()));
}

TEST_F(WindowTest, StackedModalsOverTheBackdrop) {
  for (const char* theme : {"light", "dark"}) {
    const fs::path png = shots_ / (std::string("modal-stack-") + theme + ".png");
    fs::remove(png);
    pid_t pid = start({MODAL_DEMO, "stack", (home_ / "log").string()},
                      {{"VELTRIX_THEME", theme}, {"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "6"}});
    ASSERT_EQ(wait_exit(pid, 60s), 0);
    std::optional<Png> image = load_png(png);
    ASSERT_TRUE(image.has_value());
    // Two backdrops of black at alpha 100 over the central fill, in the corner.
    const ThemeColours& want = std::string(theme) == "dark" ? kDark : kLight;
    const double keep = (1 - 100 / 255.0) * (1 - 100 / 255.0);
    const std::array<int, 4> corner = image->at(950, 610);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], want.extreme[c] * keep, 2.0) << theme;
  }
}

TEST_F(WindowTest, IconSizeLimitsAndTitle) {
  pid_t pid = start({VELTRIX_PROGRAM, home_.string()}, {});
  const std::string id = find_window(home_.string() + " — Veltrix");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(window_icon(std::stoul(id)), (std::array<long, 3>{256, 256, 256 * 256}));
  const std::string hints = run_output("xprop -id " + id + " WM_NORMAL_HINTS 2>/dev/null");
  EXPECT_NE(hints.find("minimum size: 640 by 400"), std::string::npos) << hints;
  const std::string geometry = run_output("xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("960x620"), std::string::npos) << geometry;
  EXPECT_TRUE(running(pid));
}

TEST_F(WindowTest, EscapeAndBackdropDismissTheTopmostModal) {
  const fs::path log = home_ / "stack.log";
  pid_t pid = start({MODAL_DEMO, "stack", log.string()}, {});
  const std::string id = find_window("Veltrix modal demo");
  ASSERT_FALSE(id.empty());
  run_output("xdotool mousemove --window " + id + " 480 300");
  ASSERT_TRUE(wait_for_text(log, "ready", 10s));
  std::this_thread::sleep_for(300ms);
  // A fast press and release: the key queue keeps it.
  run_output("xdotool key --clearmodifiers Escape");
  ASSERT_TRUE(wait_for_text(log, "dismissed confirm", 10s)) << read_file(log);
  EXPECT_EQ(read_file(log).find("dismissed notice"), std::string::npos);
  // A shortcut with Ctrl held, read from the key event's modifiers.
  run_output("xdotool key ctrl+f");
  EXPECT_TRUE(wait_for_text(log, "key ctrl+f", 10s)) << read_file(log);
  // A click on the backdrop, well away from the dialog.
  run_output("xdotool mousemove --window " + id + " 10 10 click 1");
  ASSERT_TRUE(wait_for_text(log, "dismissed notice", 10s)) << read_file(log);
  EXPECT_EQ(wait_exit(pid, 20s), 0);
}

TEST_F(WindowTest, FastKeysReachATextField) {
  // With slow frames a key's press and release arrive between two frames.
  for (const char* mode : {"input", "slow-input"}) {
    const fs::path log = home_ / (std::string(mode) + ".log");
    pid_t pid = start({MODAL_DEMO, mode, log.string()}, {});
    const std::string id = find_window("Veltrix modal demo");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(wait_for_text(log, "ready", 10s));
    run_output("xdotool mousemove --window " + id + " 480 300");
    std::this_thread::sleep_for(500ms);
    run_output("xdotool type --delay 200 'abc'");
    run_output("xdotool key BackSpace");
    std::this_thread::sleep_for(400ms);
    run_output("xdotool key Return");
    EXPECT_TRUE(wait_for_text(log, "submitted ab\n", 10s)) << mode << ": " << read_file(log);
    EXPECT_TRUE(running(pid));
    kill(pid, SIGTERM);
    wait_exit(pid, 10s);
  }
}

TEST_F(WindowTest, IdleWindowSleepsUntilAnotherThreadWakesIt) {
  const fs::path log = home_ / "wake.log";
  pid_t pid = start({MODAL_DEMO, "wake", log.string()}, {});
  ASSERT_TRUE(wait_for_text(log, "woken", 20s)) << read_file(log);
  const std::string text = read_file(log);
  // Only the few frames that lay out the window come before the wake-up: the
  // loop waited instead of drawing.
  std::size_t frames = 0;
  for (std::size_t at = text.find("frame"); at < text.find("woken"); at = text.find("frame", at + 1)) ++frames;
  EXPECT_LE(frames, 6u) << text;
  EXPECT_TRUE(running(pid));
}

TEST_F(WindowTest, ProgressIgnoresEscapeAndBackdrop) {
  const fs::path log = home_ / "progress.log";
  pid_t pid = start({MODAL_DEMO, "progress", log.string()}, {});
  const std::string id = find_window("Veltrix modal demo");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_text(log, "ready", 10s));
  run_output("xdotool mousemove --window " + id + " 480 300");
  std::this_thread::sleep_for(300ms);
  run_output("xdotool key Escape");
  run_output("xdotool key Return");
  run_output("xdotool mousemove --window " + id + " 10 10 click 1");
  ASSERT_TRUE(wait_for_text(log, "key enter", 10s)) << read_file(log);  // the input did arrive
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(read_file(log).find("dismissed"), std::string::npos) << read_file(log);
  EXPECT_TRUE(running(pid));
}


// ---- The application in the window ----------------------------------------------------

constexpr std::uint64_t kRound = 12040883;  // a quicknet round the loopback relay serves

class AppWindowTest : public WindowTest {
 protected:
  // An archive of three files locked until `unlock_at`.
  fs::path make_archive(const std::string& name, vltx::Instant unlock_at) {
    const fs::path in = home_ / ("in-" + name);
    fs::create_directories(in);
    std::vector<fs::path> inputs;
    for (const char* file : {"alpha.txt", "beta.txt", "gamma.txt"}) {
      std::ofstream(in / file) << file;
      inputs.push_back(in / file);
    }
    vltx::CreateOptions o;
    o.unlock_at = unlock_at;
    const fs::path path = home_ / name;
    auto h = vltx::create_archive(path, inputs, o);
    EXPECT_TRUE(h.ok()) << h.error().full();
    return path;
  }
  // Runs the program on `archive` until its screenshot of frame `frames`.
  std::optional<Png> shoot(const fs::path& archive, const std::string& relays, const std::string& shot,
                           const std::string& frames = "200") {
    const fs::path png = shots_ / shot;
    fs::remove(png);
    pid_t pid = start({VELTRIX_PROGRAM}, {{"VELTRIX_OPEN", archive.string()},
                                          {"VELTRIX_DRAND_RELAYS", relays},
                                          {"VELTRIX_LANG", "en"},
                                          {"VELTRIX_SCREENSHOT", png.string()},
                                          {"VELTRIX_SCREENSHOT_FRAMES", frames}});
    EXPECT_EQ(wait_exit(pid, 90s), 0);
    return load_png(png);
  }
  static bool asked_for_round(const vltx::testkit::LoopbackRelay& relay) {
    for (const auto& r : relay.requests()) {
      if (r.target.find("/public/" + std::to_string(kRound)) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(AppWindowTest, OpeningThroughTheLoopbackRelayListsTheEntries) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", vltx::drand::round_time(kRound));
  std::optional<Png> image = shoot(archive, relay.base(), "open-through-relay.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(asked_for_round(relay));
  EXPECT_EQ(text_lines(*image, kLight.extreme), 3) << "the three entries";
  EXPECT_EQ(image->at(900, 500), kLight.extreme) << "no dialog over the listing";
}

TEST_F(AppWindowTest, ALockedArchiveShowsItsLockAndNoListing) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("locked.vltx", vltx::Instant::from_unix(4'000'000'000));
  std::optional<Png> image = shoot(archive, relay.base(), "locked-archive.png", "40");
  ASSERT_TRUE(image.has_value());
  // No table header and no rows above the card, which starts further down.
  EXPECT_EQ(text_lines(*image, kLight.extreme, 95, 150), 0) << "no listing";
  // The card: its heading, countdown, bar, badges and button, one above the other.
  EXPECT_GE(text_lines(*image, kLight.extreme, 150, 520), 6) << "the card's rows";
  // The unlock time in the heading, in the accent colour.
  int accent = 0;
  for (int y = 195; y < 235; ++y) {
    for (int x = 270; x < 560; ++x) {
      const auto p = image->at(x, y);
      accent += std::abs(p[0] - kLight.accent[0]) + std::abs(p[1] - kLight.accent[1]) +
                    std::abs(p[2] - kLight.accent[2]) < 40;
    }
  }
  EXPECT_GT(accent, 30) << "the unlock time";
}

TEST_F(AppWindowTest, NoRelayReachableTellsTheUser) {
  const fs::path archive = make_archive("due.vltx", vltx::drand::round_time(kRound));
  std::optional<Png> image = shoot(archive, "http://127.0.0.1:1", "no-relay.png", "80");
  ASSERT_TRUE(image.has_value());
  // The opening at start is the user's: its failure comes as a notice over a backdrop.
  const double keep = 1 - 100 / 255.0;
  const std::array<int, 4> corner = image->at(900, 500);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], kLight.extreme[c] * keep, 2.0);
}

TEST_F(AppWindowTest, CtrlFOpensTheSearchWindow) {
  const fs::path folder = home_ / "search";
  fs::create_directories(folder);
  const fs::path png = shots_ / "search-window.png";
  fs::remove(png);
  pid_t pid = start({VELTRIX_PROGRAM, folder.string()},
                    {{"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "240"}});
  const std::string id = find_window(folder.string() + " — Veltrix");
  ASSERT_FALSE(id.empty());
  run_output("xdotool mousemove --window " + id + " 700 400");
  std::this_thread::sleep_for(300ms);
  run_output("xdotool key ctrl+f");
  ASSERT_EQ(wait_exit(pid, 60s), 0);
  std::optional<Png> image = load_png(png);
  ASSERT_TRUE(image.has_value());
  // The window (ImGui places a new one at 60, 60) covers the empty listing.
  EXPECT_GE(text_lines(*image, kLight.extreme, 60, 200), 2) << "title and the query row";
}

TEST_F(AppWindowTest, TheThemeSwitchWritesSettings) {
  pid_t pid = start({VELTRIX_PROGRAM, home_.string()}, {{"VELTRIX_LANG", "en"}});
  const std::string id = find_window(home_.string() + " — Veltrix");
  ASSERT_FALSE(id.empty());
  // The first frames lay out the menu bar; under load they take a while.
  std::this_thread::sleep_for(1s);
  // The settings menu's button, then its first entry: the dark theme; the
  // pointer rests a moment before each click.
  run_output("xdotool mousemove --window " + id + " 40 14 sleep 0.2 click 1");
  std::this_thread::sleep_for(600ms);
  run_output("xdotool mousemove --window " + id + " 60 70 sleep 0.2 click 1");
  const fs::path settings = home_ / "APPDATA" / "Veltrix" / "settings.json";
  EXPECT_TRUE(wait_for_text(settings, "\"dark\": true", 10s)) << read_file(settings);
  EXPECT_TRUE(running(pid));
}

TEST_F(AppWindowTest, DemoModes) {
  const fs::path names = make_names(home_);
  for (const char* mode : {"add", "totp", "about", "wizard", "select"}) {
    const fs::path png = shots_ / (std::string("demo-") + mode + ".png");
    fs::remove(png);
    pid_t pid = start({VELTRIX_PROGRAM, names.string()},
                      {{"VELTRIX_DEMO", mode}, {"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "8"}});
    ASSERT_EQ(wait_exit(pid, 60s), 0) << mode;
    std::optional<Png> image = load_png(png);
    ASSERT_TRUE(image.has_value()) << mode;
    // The modal modes darken the window behind their dialog.
    const bool modal = std::string(mode) == "add" || std::string(mode) == "totp" || std::string(mode) == "wizard";
    EXPECT_EQ(image->at(900, 500) != kLight.extreme, modal) << mode;
  }
}

TEST_F(AppWindowTest, TheLanguageMenuSwitchesLanguage) {
  pid_t pid = start({VELTRIX_PROGRAM, home_.string()}, {{"VELTRIX_LANG", "en"}});
  const std::string id = find_window(home_.string() + " — Veltrix");
  ASSERT_FALSE(id.empty());
  std::this_thread::sleep_for(300ms);
  // Settings, then "Language", into its submenu, and the 13th language: Russian.
  for (const char* step : {" 40 14 click 1", " 60 90", " 150 90", " 160 318 click 1"}) {
    run_output("xdotool mousemove --window " + id + step);
    std::this_thread::sleep_for(500ms);
  }
  const fs::path settings = home_ / "APPDATA" / "Veltrix" / "settings.json";
  EXPECT_TRUE(wait_for_text(settings, "\"language\": \"ru\"", 10s)) << read_file(settings);
  EXPECT_TRUE(running(pid));
}

}  // namespace

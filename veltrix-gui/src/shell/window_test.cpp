// Real-window tests: run under Xvfb (ctest starts this program through
// xvfb-run). The programs are started with HOME and the XDG folders in a
// temporary folder; screenshots stay in the build folder for a look.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
#include <vector>

#include "archive/archive.hpp"
#include "drand/drand.hpp"
#include "files/drives.hpp"
#include "logo/logo_raster.hpp"
#include "relay.hpp"
#include "testing/state_file.hpp"
#include "testing/window.hpp"

namespace veltrix::testing {
namespace {

class WindowTest : public WindowTestBase {
 protected:
  // Waits until `path` holds `text`.
  static bool wait_for_text(const fs::path& path, const std::string& text) {
    return wait_until([&] { return slurp(path).find(text) != std::string::npos; });
  }
  // Starts the modal demo in `mode`, logging to `log`, and gives its window
  // once its first frames are drawn, with the pointer resting in it; "" when
  // none came.
  std::string start_modal_demo(const std::string& mode, const fs::path& log, pid_t& pid) {
    pid = start({MODAL_DEMO, mode, log.string()}, {});
    const std::string id = find_window("Veltrix modal demo");
    if (id.empty() || !first_frames()) return {};
    move(id, 480, 300);
    return id;
  }
  // Pointer input on the window `id`, as a person gives it: the pointer
  // rests in the window first, then each step moves to its place ("X Y") or
  // clicks there ("X Y click N").
  void pointer_steps(const std::string& id, const std::vector<std::string>& steps) {
    move(id, 700, 560);
    for (const std::string& step : steps) {
      std::istringstream words(step);
      int x = 0, y = 0, button = 0;
      std::string action;
      words >> x >> y >> action >> button;
      if (action == "click") {
        click(id, x, y, button);
      } else {
        move(id, x, y);
      }
    }
  }
};

// Premultiplied-free opaque colours of the themes as the PNG holds them.
struct ThemeColours {
  std::array<int, 4> panel, extreme, accent;
};
const ThemeColours kLight{{241, 244, 248, 255}, {255, 255, 255, 255}, {47, 111, 184, 255}};
const ThemeColours kDark{{34, 39, 46, 255}, {26, 30, 36, 255}, {53, 120, 200, 255}};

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
      ASSERT_EQ(wait_exit(pid), 0) << lang << " " << theme;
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
  ASSERT_EQ(wait_exit(pid), 0);
  std::optional<Png> image = load_png(png);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 960);
  // Laid out before it was shown: the address bar's blue "up" arrow lies
  // below the toolbar, not under it.
  bool arrow = false;
  for (int y = 104; y < 128 && !arrow; ++y) {
    for (int x = 12; x < 32 && !arrow; ++x) {
      const auto p = image->at(x, y);
      arrow = p[2] > p[0] + 80;
    }
  }
  EXPECT_TRUE(arrow) << png;
}

// The start-up trace that the window benchmark reads: every step, those of
// the UI thread in the order it takes them, the helper's within the time the
// UI thread waits for it, and the picture of the first frame written only
// once that frame was on screen.
TEST_F(WindowTest, TheStartUpTraceNamesEveryStepInOrder) {
  const fs::path png = shots_ / "veltrix-traced-start.png";
  const fs::path trace = home_ / "start-trace";
  pid_t pid = start({VELTRIX_PROGRAM}, {{"VELTRIX_SCREENSHOT", png.string()},
                                        {"VELTRIX_SCREENSHOT_FRAMES", "1"},
                                        {"VELTRIX_START_TRACE", trace.string()}});
  ASSERT_EQ(wait_exit(pid), 0);
  std::map<std::string, long long> at;
  std::istringstream lines(slurp(trace));
  std::string step;
  long long ns = 0;
  while (lines >> step >> ns) EXPECT_TRUE(at.emplace(step, ns).second) << step << " twice";
  auto in_order = [&](const std::vector<std::string>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      ASSERT_EQ(at.count(steps[i]), 1u) << steps[i] << " missing in\n" << slurp(trace);
      if (i > 0) { EXPECT_LE(at[steps[i - 1]], at[steps[i]]) << steps[i - 1] << " after " << steps[i]; }
    }
  };
  in_order({"main", "glfw-init", "window", "context", "joined", "layout", "gl-objects", "first-swap", "png-written"});
  in_order({"main", "icon", "fonts-found", "state", "atlas", "joined"});
  EXPECT_TRUE(load_png(png).has_value());
}

TEST_F(WindowTest, UnwritableScreenshotStillCloses) {
  const fs::path png = home_ / "no-such-folder" / "shot.png";
  pid_t pid = start({VELTRIX_PROGRAM}, {{"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "2"}});
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_FALSE(fs::exists(png.parent_path()));
}

TEST_F(WindowTest, StackedModalsOverTheBackdrop) {
  for (const char* theme : {"light", "dark"}) {
    const fs::path png = shots_ / (std::string("modal-stack-") + theme + ".png");
    fs::remove(png);
    pid_t pid = start({MODAL_DEMO, "stack", (home_ / "log").string()},
                      {{"VELTRIX_THEME", theme}, {"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "6"}});
    ASSERT_EQ(wait_exit(pid), 0);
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
  ASSERT_TRUE(first_frames());
  const std::optional<Png> icon = window_icon(id);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_TRUE(icon->rgba == veltrix::logo::app_icon_image().rgba) << "the logo's own pixels";
  const std::string hints = run_output("xprop -id " + id + " WM_NORMAL_HINTS 2>/dev/null");
  EXPECT_NE(hints.find("minimum size: 640 by 400"), std::string::npos) << hints;
  const std::string geometry = run_output("xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("960x620"), std::string::npos) << geometry;
  EXPECT_TRUE(running(pid));
}

TEST_F(WindowTest, EscapeAndBackdropDismissTheTopmostModal) {
  const fs::path log = home_ / "stack.log";
  pid_t pid = -1;
  const std::string id = start_modal_demo("stack", log, pid);
  ASSERT_FALSE(id.empty());
  // A fast press and release: the key queue keeps it.
  key("Escape");
  ASSERT_TRUE(wait_for_text(log, "dismissed confirm")) << slurp(log);
  EXPECT_EQ(slurp(log).find("dismissed notice"), std::string::npos);
  // A shortcut with Ctrl held, read from the key event's modifiers.
  key("ctrl+f");
  EXPECT_TRUE(wait_for_text(log, "key ctrl+f")) << slurp(log);
  // A click on the backdrop, well away from the dialog.
  click(id, 10, 10);
  ASSERT_TRUE(wait_for_text(log, "dismissed notice")) << slurp(log);
  EXPECT_EQ(wait_exit(pid), 0);
}

TEST_F(WindowTest, FastKeysReachATextField) {
  // With slow frames a key's press and release arrive between two frames.
  for (const char* mode : {"input", "slow-input"}) {
    const fs::path log = home_ / (std::string(mode) + ".log");
    pid_t pid = -1;
    ASSERT_FALSE(start_modal_demo(mode, log, pid).empty());
    // Slow typing: each key's press and release come between two frames.
    input("type --delay 200 abc");
    key("BackSpace");
    key("Return");
    EXPECT_TRUE(wait_for_text(log, "submitted ab\n")) << mode << ": " << slurp(log);
    EXPECT_TRUE(running(pid));
    kill(pid, SIGTERM);
    wait_exit(pid);
  }
}

TEST_F(WindowTest, IdleWindowSleepsUntilAnotherThreadWakesIt) {
  const fs::path log = home_ / "wake.log";
  pid_t pid = start({MODAL_DEMO, "wake", log.string()}, {});
  ASSERT_TRUE(wait_for_text(log, "woken")) << slurp(log);
  const std::string text = slurp(log);
  // Only the few frames that lay out the window (hidden, then the first shown
  // and those its exposure asks for) come before the wake-up: the loop waited
  // instead of drawing.
  std::size_t frames = 0;
  for (std::size_t at = text.find("frame"); at < text.find("woken"); at = text.find("frame", at + 1)) ++frames;
  EXPECT_LE(frames, 8u) << text;
  EXPECT_TRUE(running(pid));
}

TEST_F(WindowTest, ProgressIgnoresEscapeAndBackdrop) {
  const fs::path log = home_ / "progress.log";
  pid_t pid = -1;
  const std::string id = start_modal_demo("progress", log, pid);
  ASSERT_FALSE(id.empty());
  key("Escape");
  key("Return");
  click(id, 10, 10);
  // The input did arrive, and each step was taken in by the frames after it.
  ASSERT_TRUE(wait_for_text(log, "key enter")) << slurp(log);
  EXPECT_EQ(slurp(log).find("dismissed"), std::string::npos) << slurp(log);
  EXPECT_TRUE(running(pid));
}


// ---- The application in the window ----------------------------------------------------

constexpr std::uint64_t kRound = 12040883;  // a quicknet round the loopback relay serves

class AppWindowTest : public WindowTest {
 protected:
  // An archive of three files locked until `unlock_at`.
  fs::path make_archive(const std::string& name, vltx::base::Instant unlock_at) {
    const fs::path in = home_ / ("in-" + name);
    fs::create_directories(in);
    std::vector<fs::path> inputs;
    for (const char* file : {"alpha.txt", "beta.txt", "gamma.txt"}) {
      std::ofstream(in / file) << file;
      inputs.push_back(in / file);
    }
    vltx::archive::CreateOptions o;
    o.unlock_at = unlock_at;
    const fs::path path = home_ / name;
    auto h = vltx::archive::create_archive(path, inputs, o);
    EXPECT_TRUE(h.ok()) << h.error().full();
    return path;
  }
  // Starts `argv` with `env` and a state report of its own (`state_`), and
  // gives its window once shown ("" when none came).
  std::string start_reporting(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
    state_ = StateFile(root_ / ("state-" + std::to_string(++starts_) + ".txt"));
    env["VELTRIX_STATE"] = state_.path().string();
    pid_ = start(argv, env);
    return find_window(".* — Veltrix");
  }
  // Waits until the program reports no job, the modal dialogs `modals`
  // (bottom to top; "" for none) and, where `opened` is given, an archive
  // whose listing is open or not.
  bool wait_for_state(const std::string& modals, std::optional<bool> opened = std::nullopt) {
    const bool reached = state_.wait(
        [&](const StateFile::Facts& f) {
          const auto has = [&](const char* key, const std::string& value) {
            const auto it = f.find(key);
            return it != f.end() && it->second == value;
          };
          return has("job", "none") && has("modals", modals) &&
                 (!opened || (has("location", "archive") && has("opened", *opened ? "1" : "0")));
        });
    if (!reached) ADD_FAILURE() << "the program reports:\n" << slurp(state_.path());
    return reached;
  }
  // Runs the program on `archive` until it reports the state (see
  // wait_for_state), and gives the picture of its window then, kept as
  // `shot`; the program is closed after it.
  std::optional<Png> shoot(const fs::path& archive, const std::string& relays, const std::string& shot,
                           const std::string& modals, std::optional<bool> opened = std::nullopt) {
    const std::string id = start_reporting(
        {VELTRIX_PROGRAM}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relays}, {"VELTRIX_LANG", "en"}});
    if (id.empty() || !wait_for_state(modals, opened)) return std::nullopt;
    std::optional<Png> image = picture(id, shot);
    EXPECT_EQ(close_window(id, pid_), 0);
    return image;
  }
  static bool asked_for_round(const vltx::testkit::LoopbackRelay& relay) {
    for (const auto& r : relay.requests()) {
      if (r.target.find("/public/" + std::to_string(kRound)) != std::string::npos) return true;
    }
    return false;
  }

  StateFile state_{""};
  int starts_ = 0;
  pid_t pid_ = -1;
};

TEST_F(AppWindowTest, OpeningThroughTheLoopbackRelayListsTheEntries) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", vltx::drand::round_time(kRound));
  std::optional<Png> image = shoot(archive, relay.base(), "open-through-relay.png", "", true);
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(asked_for_round(relay));
  EXPECT_EQ(text_lines(*image, kLight.extreme), 3) << "the three entries";
  EXPECT_EQ(image->at(900, 500), kLight.extreme) << "no dialog over the listing";
}

TEST_F(AppWindowTest, ALockedArchiveShowsItsLockAndNoListing) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("locked.vltx", vltx::base::Instant::from_unix(4'000'000'000));
  std::optional<Png> image = shoot(archive, relay.base(), "locked-archive.png", "", false);
  ASSERT_TRUE(image.has_value());
  // No table header and no rows between the address bar and the card.
  EXPECT_EQ(text_lines(*image, kLight.extreme, 135, 180), 0) << "no listing";
  // The card: its heading, countdown, bar, badges and button, one above the other.
  EXPECT_GE(text_lines(*image, kLight.extreme, 180, 520), 6) << "the card's rows";
  // The unlock time in the heading, in the accent colour.
  int accent = 0;
  for (int y = 200; y < 260; ++y) {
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
  std::optional<Png> image = shoot(archive, "http://127.0.0.1:1", "no-relay.png", "notice");
  ASSERT_TRUE(image.has_value());
  // The opening at start is the user's: its failure comes as a notice over a backdrop.
  const double keep = 1 - 100 / 255.0;
  const std::array<int, 4> corner = image->at(900, 500);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], kLight.extreme[c] * keep, 2.0);
}

TEST_F(AppWindowTest, CtrlFOpensTheSearchWindow) {
  const fs::path folder = home_ / "search";
  fs::create_directories(folder);
  const std::string id = start_reporting({VELTRIX_PROGRAM, folder.string()}, {});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(first_frames());
  move(id, 700, 400);
  key("ctrl+f");
  ASSERT_TRUE(state_.wait_for("search", "open")) << slurp(state_.path());
  std::optional<Png> image = picture(id, "search-window.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(close_window(id, pid_), 0);
  // The window (ImGui places a new one at 60, 60) covers the empty listing:
  // its title, the query row and, far below, the count line. Lines of ink
  // are counted inside the window, x 80..330, against its own fill.
  const std::array<int, 4> fill = image->at(300, 250);
  EXPECT_NE(fill, kLight.extreme) << "the window reaches down over the listing";
  std::vector<int> lines;
  bool in_line = false;
  for (int y = 62; y < 485; ++y) {
    bool ink = false;
    for (int x = 80; x < 330 && !ink; ++x) {
      const auto p = image->at(x, y);
      ink = std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 120;
    }
    if (ink && !in_line) lines.push_back(y);
    in_line = ink;
  }
  ASSERT_GE(lines.size(), 3u) << "title, query row and count line";
  EXPECT_GT(lines.back(), 300) << "the count line sits below a tall result list";
}

TEST_F(AppWindowTest, TheThemeSwitchWritesSettings) {
  pid_t pid = start({VELTRIX_PROGRAM, home_.string()}, {{"VELTRIX_LANG", "en"}});
  const std::string id = find_window(home_.string() + " — Veltrix");
  ASSERT_FALSE(id.empty());
  // The first frames lay out the menu bar; under load they take a while.
  ASSERT_TRUE(first_frames());
  // The menu bar's "Settings", then its first entry: the dark theme.
  pointer_steps(id, {"281 14 click 1", "300 44 click 1"});
  const fs::path settings = home_ / "APPDATA" / "Veltrix" / "settings.json";
  EXPECT_TRUE(wait_for_text(settings, "\"dark\": true")) << slurp(settings);
  EXPECT_TRUE(running(pid));
}

TEST_F(AppWindowTest, DemoModes) {
  const fs::path names = make_names(home_);
  for (const char* mode : {"add", "totp", "about", "wizard", "select"}) {
    const fs::path png = shots_ / (std::string("demo-") + mode + ".png");
    fs::remove(png);
    pid_t pid = start({STATE_DEMO, names.string()},
                      {{"VELTRIX_DEMO", mode}, {"VELTRIX_SCREENSHOT", png.string()}, {"VELTRIX_SCREENSHOT_FRAMES", "8"}});
    ASSERT_EQ(wait_exit(pid), 0) << mode;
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
  ASSERT_TRUE(first_frames());
  // Settings, then "Language", into its submenu, and the 13th language: Russian.
  pointer_steps(id, {"281 14 click 1", "283 68", "400 68", "410 296 click 1"});
  const fs::path settings = home_ / "APPDATA" / "Veltrix" / "settings.json";
  EXPECT_TRUE(wait_for_text(settings, "\"language\": \"ru\"")) << slurp(settings);
  EXPECT_TRUE(running(pid));
}

// Real input on the menu bar, the toolbar and the row context menu, judged
// by what appears in the picture taken a while later.
class CommandSurfaceTest : public AppWindowTest {
 protected:
  // Starts the program on a folder with two files, runs `steps` (see
  // pointer_steps) and returns the picture of the window once the frames
  // after the last step have settled its layout; the program is closed
  // after it.
  std::optional<Png> after(const std::string& shot, const std::vector<std::string>& steps) {
    const fs::path folder = home_ / "surface";
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "a";
    std::ofstream(folder / "b.txt") << "b";
    const std::string id = start_reporting({VELTRIX_PROGRAM, folder.string()}, {{"VELTRIX_LANG", "en"}});
    EXPECT_FALSE(id.empty());
    if (id.empty() || !first_frames()) return std::nullopt;
    pointer_steps(id, steps);
    std::optional<Png> image = picture(id, shot);
    EXPECT_EQ(close_window(id, pid_), 0);
    return image;
  }
  static bool bluish(const std::array<int, 4>& p) { return p[2] > p[0] + 60; }
  static bool backdrop(const Png& image) { return image.at(900, 500) != kLight.extreme; }
};

TEST_F(CommandSurfaceTest, HelpAboutShowsTheAboutWindow) {
  std::optional<Png> image = after("menu-help-about.png", {"335 14 click 1", "340 58 click 1"});
  ASSERT_TRUE(image.has_value());
  // The banner's blue at the centre of the window's upper part.
  EXPECT_TRUE(bluish(image->at(480, 265))) << "the about banner";
  EXPECT_FALSE(backdrop(*image)) << "a window, not a modal";
}

TEST_F(CommandSurfaceTest, ToolsWizardAndTheToolbarsWizardOpenTheWizard) {
  for (const auto& [shot, steps] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"menu-tools-wizard.png", {"147 14 click 1", "160 39 click 1"}},
           {"toolbar-wizard.png", {"492 60 click 1", "700 560"}},
       }) {
    std::optional<Png> image = after(shot, steps);
    ASSERT_TRUE(image.has_value()) << shot;
    EXPECT_TRUE(backdrop(*image)) << shot << ": the wizard's modal over the window";
  }
}

TEST_F(CommandSurfaceTest, DisabledToolbarButtonDoesNothing) {
  // "Delete" with nothing selected is greyed out.
  std::optional<Png> image = after("toolbar-delete-disabled.png", {"334 60 click 1", "700 560"});
  ASSERT_TRUE(image.has_value());
  EXPECT_FALSE(backdrop(*image)) << "no delete confirmation";
}

TEST_F(CommandSurfaceTest, ContextMenuDeleteAsksForTheRow) {
  // A right click on the second row selects it and opens the menu at the
  // pointer; "Delete" is its fifth entry.
  std::optional<Png> image = after("context-delete.png", {"100 186 click 3", "130 277 click 1", "700 560"});
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(backdrop(*image)) << "the delete confirmation";
}

// "Licences…" unfolds the notices and the about window grows: the frames
// after the click lay it out at its new size by themselves, without any
// other input or redraw request, so the OK button shows below the notices.
TEST_F(CommandSurfaceTest, TheAboutWindowGrownByItsLicencesIsDrawnWhole) {
  const fs::path folder = home_ / "surface";
  fs::create_directories(folder);
  const std::string id =
      start_reporting({STATE_DEMO, folder.string()}, {{"VELTRIX_LANG", "en"}, {"VELTRIX_DEMO", "about"}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(first_frames());
  move(id, 331, 431);  // "Licences…"
  input("mousedown 1");
  const long before = std::stol("0" + state_.get("frames"));
  // The release alone: no redraw is asked for after it.
  run_output("xdotool mouseup 1");
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) {
    return f.count("frames") && std::stol(f.at("frames")) >= before + 3 && f.count("layout") && f.at("layout") == "settled";
  })) << slurp(state_.path());
  const std::optional<Png> image = capture_window(id);
  ASSERT_TRUE(image);
  save_png(*image, shots_ / "about-licences.png");
  // The OK button's accent at the right end of the body, below the notices.
  int blue = 0;
  for (int y = 480; y < 600; ++y) blue += image->at(628, y)[2] > image->at(628, y)[0] + 60;
  EXPECT_GT(blue, 10) << "the OK button below the notices";
  EXPECT_EQ(close_window(id, pid_), 0);
}

// At the window's least size, 640 x 400, the creation and second-factor
// dialogs lie inside the window; scrolled down, their buttons show.
TEST_F(AppWindowTest, DialogsFitTheSmallestWindow) {
  const fs::path folder = home_ / "small";
  fs::create_directories(folder);
  std::ofstream(folder / "a.txt") << "a";
  for (const char* demo : {"add", "totp"}) {
    SCOPED_TRACE(demo);
    const std::string id =
        start_reporting({STATE_DEMO, folder.string()}, {{"VELTRIX_LANG", "en"}, {"VELTRIX_DEMO", demo}});
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(first_frames());
    ASSERT_TRUE(input("windowsize " + id + " 640 400"));
    std::optional<Png> image = picture(id, std::string("small-") + demo + ".png");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 640);
    ASSERT_EQ(image->height, 400);
    // The backdrop at both sides and below: the dialog's white stays inside.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 200}, {637, 200}, {320, 397}, {320, 2}}) {
      EXPECT_NE(image->at(x, y), kLight.extreme) << x << "," << y;
    }
    // Scrolled to its end, the dialog shows its buttons: the accent one inside the window.
    move(id, 320, 200);
    for (int i = 0; i < 12; ++i) input("click 5");
    image = picture(id, std::string("small-") + demo + "-scrolled.png");
    ASSERT_TRUE(image);
    // The accent button's blue (pale while it waits for a code).
    int blue = 0;
    for (int x = 200; x < 630; ++x) {
      for (int y = 300; y < 395; ++y) blue += image->at(x, y)[2] > image->at(x, y)[0] + 60;
    }
    EXPECT_GT(blue, 200) << "the confirming button";
    EXPECT_EQ(close_window(id, pid_), 0);
  }
}

// ---- The file manager under real input ---------------------------------------------------
//
// Where the window is comes from its title, which names the folder shown
// ("{folder} — Veltrix"): xdotool waits for a title to appear. The screen
// positions are those of the 960x620 window in English with the light theme.

class BrowserWindowTest : public AppWindowTest {
 protected:
  // `text` as a POSIX extended regular expression that matches only itself.
  static std::string regex_quote(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (std::string_view(".[]()*+?^$|\\{}").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    return out;
  }
  // The window while it shows `folder`, or "" when it does not come to show it.
  std::string window_showing(const fs::path& folder) {
    return find_window(regex_quote(folder.string()) + " — Veltrix");
  }
  // Whether the program, once the input before is taken in and the frames
  // after it have settled, reports `folder` shown and no job: a look at the
  // state it is in, not a wait for a state to come.
  bool shows_now(const fs::path& folder) {
    return settle() && state_.wait_for("job", "none") && state_.get("title") == folder.string() + " — Veltrix";
  }

  // The window of a program just started on `folder`, once it has drawn the
  // frames that lay it out (the pointer's arrival makes it draw them).
  std::string ready_window(const fs::path& folder) {
    const std::string id = window_showing(folder);
    if (id.empty() || !first_frames()) return {};
    move(id, 480, 400);
    return id;
  }
  // Waits until a modal's backdrop darkens the window (the dialog is shown).
  static bool wait_for_modal(const std::string& id) {
    return wait_until([&] { return pixel_at(id, 900, 500) != kLight.extreme && pixel_at(id, 900, 500)[3] != 0; });
  }
  // Starts `argv` with `env` and a state report of its own (`state_`).
  pid_t start_with_state(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
    state_ = StateFile(root_ / ("state-" + std::to_string(++starts_) + ".txt"));
    env["VELTRIX_STATE"] = state_.path().string();
    return pid_ = start(argv, env);
  }
  pid_t start_in(const fs::path& folder, std::map<std::string, std::string> env = {}) {
    env.emplace("VELTRIX_LANG", "en");
    return start_with_state({VELTRIX_PROGRAM, folder.string()}, env);
  }

  // The first row of the file table, its name column.
  static constexpr int kFirstRowX = 120, kFirstRowY = 162;
  // The delete confirmation's "Delete" button (a one-line question).
  static constexpr int kConfirmX = 527, kConfirmY = 353;
  // The drives button beside the address; in its menu "This computer", one
  // line per drive, a separator and "Add current folder".
  static constexpr int kDrivesX = 80, kDrivesY = 116;
  static int add_favourite_y() { return 144 + 28 * static_cast<int>(1 + veltrix::files::list_drives().size()) + 4; }
  // The address field, right of a short path.
  static constexpr int kAddressX = 900, kAddressY = 116;
};

TEST_F(BrowserWindowTest, DoubleClickEntersAFolderAndBackspaceGoesUp) {
  const fs::path top = home_ / "top";
  fs::create_directories(top / "inner");
  std::ofstream(top / "inner" / "note.txt") << "x";
  pid_t pid = start_in(top, {kLongDoubleClick});
  const std::string id = ready_window(top);
  ASSERT_FALSE(id.empty());
  double_click(id, kFirstRowX, kFirstRowY);
  ASSERT_TRUE(shows_now(top / "inner")) << "the double click entered the folder: " << slurp(state_.path());
  // Keys go to the window under the pointer; no text field has the focus.
  key("BackSpace");
  EXPECT_FALSE(window_showing(top).empty()) << "Backspace went up";
  EXPECT_TRUE(running(pid));
}

// A pipe named x.vltx (open() on it waits for a writer for good) reached by
// the command line, by VELTRIX_OPEN, by a double click and by Enter: each
// time the window answers with an error and goes on working (Escape closes
// the error, Backspace goes up to the folder above).
TEST_F(BrowserWindowTest, APipeNamedLikeAnArchiveNeverBlocksTheWindow) {
  const fs::path folder = home_ / "pipes";
  fs::create_directories(folder);
  const fs::path fifo = folder / "x.vltx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Way {
    const char* name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    enum { kNone, kDoubleClick, kEnter } input;  // on the first row, before Escape
  };
  const std::vector<Way> ways{
      {"argument", {VELTRIX_PROGRAM, fifo.string()}, {{"VELTRIX_LANG", "en"}}, Way::kNone},
      {"VELTRIX_OPEN", {VELTRIX_PROGRAM}, {{"VELTRIX_LANG", "en"}, {"VELTRIX_OPEN", fifo.string()}}, Way::kNone},
      {"double click", {VELTRIX_PROGRAM, folder.string()}, {{"VELTRIX_LANG", "en"}, kLongDoubleClick}, Way::kDoubleClick},
      {"Enter", {VELTRIX_PROGRAM, folder.string()}, {{"VELTRIX_LANG", "en"}}, Way::kEnter},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const pid_t pid = start_with_state(way.argv, way.env);
    const std::string id = ready_window(folder);
    ASSERT_FALSE(id.empty());
    if (way.input == Way::kDoubleClick) double_click(id, kFirstRowX, kFirstRowY);
    if (way.input == Way::kEnter && click(id, kFirstRowX, kFirstRowY)) key("Return");
    ASSERT_TRUE(wait_for_modal(id)) << "the error";
    key("Escape");
    move(id, 480, 400);
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
      key("BackSpace");
      up = shows_now(home_);
    }
    EXPECT_TRUE(up) << "the window still takes input";
    EXPECT_TRUE(running(pid));
    kill(pid, SIGTERM);
    EXPECT_NE(wait_exit(pid), -1);
  }
}

// A machine without xdg-open whose gio fails: opening a file that is no
// archive from its row (selected, then Enter, which does what a double click
// does without its timing) says so, naming the opener and its exit status.
TEST_F(BrowserWindowTest, AFailingOpenerIsReported) {
  const fs::path folder = home_ / "docs";
  fs::create_directories(folder);
  std::ofstream(folder / "note.txt") << "x";
  const fs::path bin = home_ / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "gio") << "#!/bin/sh\nexit 2\n";
  fs::permissions(bin / "gio", fs::perms::owner_all);
  const std::string id =
      start_reporting({VELTRIX_PROGRAM, folder.string()}, {{"VELTRIX_LANG", "en"}, {"PATH", bin.string()}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(first_frames());
  move(id, 480, 400);
  const std::string said = "notice: View: Could not open " + (folder / "note.txt").string() +
                           ": gio open exited with status 2";
  ASSERT_TRUE(click(id, kFirstRowX, kFirstRowY));
  ASSERT_TRUE(state_.wait_for("selection", "0")) << slurp(state_.path());
  key("Return");
  EXPECT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && "notice: " + f.at("notice") == said; }))
      << slurp(state_.path());
  EXPECT_TRUE(picture(id, "opener-failed.png"));
  EXPECT_EQ(close_window(id, pid_), 0);
}

// A row selected by the keyboard (Down) is drawn in the selection's colour,
// as a row selected by a click is, not in the pointer's hover colour.
TEST_F(BrowserWindowTest, ARowSelectedByTheKeyboardShowsTheSelectionColour) {
  const fs::path folder = home_ / "rows";
  fs::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(folder / name) << name;
  const std::string id =
      start_reporting({VELTRIX_PROGRAM, folder.string()}, {{"VELTRIX_LANG", "en"}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(first_frames());
  constexpr int kRowStep = 22, kX = 300;
  click(id, kFirstRowX, kFirstRowY);
  move(id, 480, 500);  // the pointer away from the rows
  ASSERT_TRUE(state_.wait_for("selection", "0"));
  ASSERT_TRUE(settle());
  const std::array<int, 4> clicked = pixel_at(id, kX, kFirstRowY);
  key("Down");
  ASSERT_TRUE(state_.wait_for("selection", "1")) << slurp(state_.path());
  ASSERT_TRUE(settle());
  EXPECT_EQ(pixel_at(id, kX, kFirstRowY + kRowStep), clicked);
  EXPECT_NE(pixel_at(id, kX, kFirstRowY), clicked) << "the first row no longer selected";
  EXPECT_TRUE(picture(id, "keyboard-selected-row.png"));
  EXPECT_EQ(close_window(id, pid_), 0);
}

TEST_F(BrowserWindowTest, SelectAllDeleteAndConfirmMoveFilesToTheTrash) {
  const fs::path folder = home_ / "old";
  fs::create_directories(folder);
  for (const char* name : {"a.txt", "b c.txt"}) std::ofstream(folder / name) << name;
  pid_t pid = start_in(folder);
  const std::string id = ready_window(folder);
  ASSERT_FALSE(id.empty());
  // The pointer over the table, below its rows (ready_window put it there).
  key("ctrl+a");
  key("Delete");
  ASSERT_TRUE(wait_for_modal(id)) << "the delete confirmation";
  click(id, kConfirmX, kConfirmY);
  const fs::path trash = home_ / "XDG_DATA_HOME" / "Trash";
  wait_until([&] { return !fs::exists(folder / "b c.txt"); });
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(slurp(trash / "files" / "a.txt"), "a.txt");
  EXPECT_EQ(slurp(trash / "files" / "b c.txt"), "b c.txt");
  const std::string info = slurp(trash / "info" / "b c.txt.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (folder / "b%20c.txt").string() + "\nDeletionDate=")) << info;
  EXPECT_TRUE(fs::exists(trash / "info" / "a.txt.trashinfo"));
  EXPECT_TRUE(running(pid));
}

TEST_F(BrowserWindowTest, AddingTheFolderToFavouritesWritesTheFile) {
  const fs::path folder = home_ / "liked";
  fs::create_directories(folder);
  pid_t pid = start_in(folder);
  const std::string id = ready_window(folder);
  ASSERT_FALSE(id.empty());
  click(id, kDrivesX, kDrivesY);  // the drives menu beside the address
  click(id, 160, add_favourite_y());
  const fs::path favorites = home_ / "APPDATA" / "Veltrix" / "favorites.txt";
  EXPECT_TRUE(wait_for_text(favorites, folder.string()));
  EXPECT_EQ(slurp(favorites), folder.string());
  EXPECT_TRUE(running(pid));
}

TEST_F(BrowserWindowTest, ATypedAddressOpensThatFolder) {
  const fs::path from = home_ / "from", to = home_ / "to";
  fs::create_directories(from);
  fs::create_directories(to);
  pid_t pid = start_in(from);
  const std::string id = ready_window(from);
  ASSERT_FALSE(id.empty());
  // A click right of the text puts the cursor at its end: "from" becomes "to".
  click(id, kAddressX, kAddressY);
  // One key per frame: the toolkit reads a key's state once a frame, so two
  // presses of one key in a frame count once.
  for (int i = 0; i < 4; ++i) key("BackSpace");
  type("to");
  key("Return");
  EXPECT_FALSE(window_showing(to).empty());
  EXPECT_TRUE(running(pid));
}

}  // namespace
}  // namespace veltrix::testing

// The archive windows in the real program under Xvfb (ctest starts this
// program through xvfb-run): the extract dialog with a typed destination, the
// open dialog with a wrong and a right password, cancelling a large
// extraction, and pictures of the lock card and of every dialog in both
// themes and two languages, kept in the build folder for a look.
//
// Input is real (xdotool); the window's pixels are read back from the X
// server, so a test sees what a user sees between its steps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The core before X11, whose headers define Status as a macro.
#include "archive/archive.hpp"
#include "drand/drand.hpp"
#include "relay.hpp"
#include "testing/window_capture.hpp"
#include "testing/window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::capture_window;
using veltrix::testing::find_window;
using veltrix::testing::load_png;
using veltrix::testing::Png;
using veltrix::testing::run_output;
using veltrix::testing::save_png;

constexpr std::uint64_t kRound = 12040883;  // a quicknet round the loopback relay serves

using Rgb = std::array<int, 3>;
constexpr Rgb kAccentLight{47, 111, 184};
constexpr Rgb kErrorLight{192, 47, 47};
constexpr Rgb kWhite{255, 255, 255};

// Where a dialog's parts lie from what the tests find of it (measured on the
// pictures): the extract dialog's folder field and the open dialog's password
// field below the dialog's top, the progress dialog's cancel button from its
// lower right corner.
constexpr int kFolderFieldBelowTop = 103;
constexpr int kPasswordFieldBelowTop = 95;
constexpr int kCancelFromRight = 60;
constexpr int kCancelFromBottom = 30;

int distance(const std::array<int, 4>& p, const Rgb& c) {
  return std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]);
}

// A box of pixels.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  int cx() const { return (left + right) / 2; }
  int cy() const { return (top + bottom) / 2; }
};

// The lowest band of rows, within `area`, with at least `min_run` pixels
// near `colour`: a dialog's accent button.
std::optional<Box> lowest_band(const Png& png, const Rgb& colour, int min_run, Box area) {
  std::optional<Box> band;
  for (int y = area.bottom; y >= area.top; --y) {
    int count = 0, left = area.right, right = area.left;
    for (int x = area.left; x <= area.right; ++x) {
      if (distance(png.at(x, y), colour) < 24) {
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    if (count >= min_run) {
      if (!band) band = Box{left, y, right, y};
      band->top = y;
      band->left = std::min(band->left, left);
      band->right = std::max(band->right, right);
    } else if (band) {
      break;
    }
  }
  return band;
}

// Pixels near `colour` inside `area`.
int count_near(const Png& png, const Rgb& colour, Box area, int tolerance = 40) {
  int n = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) n += distance(png.at(x, y), colour) < tolerance;
  }
  return n;
}

// The modal over the backdrop: the white box around the middle of the window.
std::optional<Box> dialog_box(const Png& png) {
  const int mx = png.width / 2;
  // The backdrop darkens the white central panel to about 155.
  auto bright = [&](int x, int y) { return distance(png.at(x, y), kWhite) < 40; };
  if (bright(png.width - 10, png.height - 40)) return std::nullopt;  // no backdrop
  int top = -1, bottom = -1;
  for (int y = 40; y < png.height - 30; ++y) {
    if (bright(mx, y)) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (top < 0) return std::nullopt;
  const int my = (top + bottom) / 2;
  int left = mx, right = mx;
  while (left > 0 && !(!bright(left - 1, my) && !bright(left - 2, my) && !bright(left - 3, my))) --left;
  while (right < png.width - 1 && !(!bright(right + 1, my) && !bright(right + 2, my) && !bright(right + 3, my))) {
    ++right;
  }
  return Box{left, top, right, bottom};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file and folder under `root`, relative, with each file's bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? std::string("<dir>") : read_file(e.path());
  }
  return out;
}

class ArchiveWindowTest : public veltrix::testing::WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    // The desktop shell's opener records what it was given.
    const fs::path bin = home_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> \"" << (home_ / "opened.log").string() << "\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    path_ = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  }

  // An archive of `files` (relative name -> bytes) locked until `unlock_at`.
  fs::path make_archive(const std::string& name, const std::map<std::string, std::string>& files,
                        vltx::Instant unlock_at, const std::optional<std::string>& password = {},
                        const std::optional<std::string>& comment = {}, bool totp = false) {
    const fs::path in = home_ / ("in-" + name);
    std::vector<fs::path> inputs;
    for (const auto& [rel, bytes] : files) {
      fs::create_directories((in / rel).parent_path());
      std::ofstream(in / rel, std::ios::binary) << bytes;
    }
    for (const auto& e : fs::directory_iterator(in)) inputs.push_back(e.path());
    vltx::CreateOptions o;
    o.unlock_at = unlock_at;
    if (password) o.password = vltx::SecretBytes::copy_of(std::string_view(*password));
    if (totp) o.totp_secret = vltx::SecretBytes::copy_of(std::string_view("0123456789abcdefghij"));
    o.comment = comment;
    const fs::path path = home_ / name;
    auto h = vltx::create_archive(path, inputs, o);
    EXPECT_TRUE(h.ok()) << h.error().full();
    return path;
  }
  static std::map<std::string, std::string> small_files() {
    return {{"alpha.txt", "alpha"}, {"docs/beta.txt", "beta beta"}, {"docs/deeper/gamma.bin", std::string(3000, '\7')}};
  }

  pid_t start_app(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    std::vector<std::string> argv{VELTRIX_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("PATH", path_);
    env.emplace("VELTRIX_LANG", "en");
    return start(argv, env);
  }
  // Captures until `ready` accepts the picture; the last capture is kept
  // under `name` for a look either way.
  template <class Ready>
  std::optional<Png> wait_for(const std::string& window, const std::string& name, Ready ready,
                              std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::optional<Png> png;
    while (std::chrono::steady_clock::now() < until) {
      png = capture_window(window);
      if (png && ready(*png)) {
        save_png(*png, shots_ / name);
        return png;
      }
      std::this_thread::sleep_for(150ms);
    }
    if (png) save_png(*png, shots_ / name);
    return std::nullopt;
  }
  // The dialog's box and its accent button, once both are shown and the
  // dialog has kept its size for two captures (it settles over frames).
  struct Shown {
    Box dialog, button;
  };
  std::optional<Shown> wait_for_dialog(const std::string& window, const std::string& name,
                                       std::chrono::seconds limit = 30s) {
    std::optional<Shown> shown, before;
    const auto same = [](const Box& a, const Box& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    wait_for(
        window, name,
        [&](const Png& png) {
          const std::optional<Box> d = dialog_box(png);
          const std::optional<Box> b = d ? lowest_band(png, kAccentLight, 30, *d) : std::nullopt;
          if (!b || b->bottom - b->top < 15) {
            before.reset();
            return false;
          }
          const bool settled = before && same(before->dialog, *d) && same(before->button, *b);
          before = Shown{*d, *b};
          if (settled) shown = before;
          return settled;
        },
        limit);
    return shown;
  }
  // The window of a program just started, titled `title`, once its first
  // frames are drawn, with the pointer resting in it; empty when none came.
  std::string ready_window(const std::string& title) {
    const std::string window = find_window(title);
    if (window.empty() || !first_frames()) return {};
    move(window, 480, 300);
    return window;
  }
  // Replaces the text of the field under (x, y) with `text`.
  void type_into(const std::string& window, int x, int y, const std::string& text) {
    click(window, x, y);
    // Ctrl is held across frames: a slow frame may not see a quick chord.
    input("keydown Control_L");
    input("key a");
    input("keyup Control_L");
    key("BackSpace");
    type(text);
  }
  std::string vltx_extract(const fs::path& archive, const fs::path& out, const std::string& relays,
                           const std::string& password = {}) {
    std::string command = "VELTRIX_DRAND_RELAYS=" + relays + " HOME=" + home_.string() + " " + VLTX_PROGRAM +
                          " extract '" + archive.string() + "' -o '" + out.string() + "'";
    if (!password.empty()) command += " --password '" + password + "'";
    return run_output(command + " 2>&1");
  }

  std::string path_;
};

TEST_F(ArchiveWindowTest, ExtractsThroughTheDialogIntoATypedFolderAsTheConsoleDoes) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  const pid_t pid = start_app({"--extract-here", archive.string()}, {{"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  // The opening goes through the relay, then the extract dialog asks.
  const std::optional<Shown> shown = wait_for_dialog(window, "window-extract-dialog.png");
  ASSERT_TRUE(shown);

  const fs::path chosen = home_ / "chosen place";
  type_into(window, shown->dialog.left + 150, shown->dialog.top + kFolderFieldBelowTop, chosen.string());
  click(window, shown->button.cx(), shown->button.cy());

  // Done: the folder is shown with the desktop shell, then a notice tells so.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (read_file(home_ / "opened.log").empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(read_file(home_ / "opened.log"), chosen.string() + "\n");
  const fs::path console = home_ / "by-console";
  const std::string said = vltx_extract(archive, console, relay.base());
  ASSERT_TRUE(fs::is_directory(console)) << said;
  ASSERT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(tree(chosen), tree(console));
  EXPECT_EQ(tree(chosen).size(), 5u);  // three files, two folders
  EXPECT_TRUE(running(pid));
}

TEST_F(ArchiveWindowTest, APasswordIsAskedAWrongOneShowsWhyAndTheRightOneOpens) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive =
      make_archive("secret.vltx", small_files(), vltx::drand::round_time(kRound), std::string("right horse"));
  start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("secret.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  std::optional<Shown> shown = wait_for_dialog(window, "window-open-dialog.png");
  ASSERT_TRUE(shown);
  EXPECT_EQ(count_near(*capture_window(window), kErrorLight, shown->dialog), 0) << "no message yet";

  // Enter in the password field confirms.
  type_into(window, shown->dialog.left + 150, shown->dialog.top + kPasswordFieldBelowTop, "wrong horse");
  key("Return");
  const std::optional<Png> refused = wait_for(window, "window-open-wrong-password.png", [&](const Png& png) {
    const std::optional<Box> d = dialog_box(png);
    return d && count_near(png, kErrorLight, *d) > 40;
  });
  ASSERT_TRUE(refused) << "the dialog stays with the reason in red";

  shown = wait_for_dialog(window, "window-open-dialog-again.png");
  ASSERT_TRUE(shown);
  type_into(window, shown->dialog.left + 150, shown->dialog.top + kPasswordFieldBelowTop, "right horse");
  key("Return");
  // Opened: the dialog goes and the listing shows.
  const std::optional<Png> opened = wait_for(window, "window-open-right-password.png",
                                             [](const Png& png) { return !dialog_box(png).has_value(); });
  ASSERT_TRUE(opened);
}

TEST_F(ArchiveWindowTest, CancellingALargeExtractionStopsItAndSaysSo) {
  vltx::testkit::LoopbackRelay relay;
  // Incompressible content, large enough to take a while to extract.
  std::map<std::string, std::string> files;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 24; ++i) {
    std::string bytes(32u << 20, '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      std::memcpy(&bytes[at], &state, 8);
    }
    files["big/part-" + std::to_string(100 + i) + ".bin"] = std::move(bytes);
  }
  const fs::path archive = make_archive("large.vltx", files, vltx::drand::round_time(kRound));
  fs::remove_all(home_ / "in-large.vltx");
  const pid_t pid = start_app({"--extract-here", archive.string()}, {{"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("large.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  const std::optional<Shown> shown = wait_for_dialog(window, "window-large-extract-dialog.png");
  ASSERT_TRUE(shown);
  const fs::path chosen = home_ / "out";
  type_into(window, shown->dialog.left + 150, shown->dialog.top + kFolderFieldBelowTop, chosen.string());
  click(window, shown->button.cx(), shown->button.cy());

  // The progress dialog: its cancel button is the last row's right end.
  std::optional<Box> progress;
  wait_for(window, "window-progress-dialog.png", [&](const Png& png) {
    progress = dialog_box(png);
    return progress && fs::exists(chosen) && progress->right - progress->left < 500;
  });
  ASSERT_TRUE(progress);
  click(window, progress->right - kCancelFromRight, progress->bottom - kCancelFromBottom);

  // The job ends as cancelled: the progress dialog goes and the status line
  // says so; no notice of a finished extraction and no folder shown.
  const std::optional<Png> told = wait_for(window, "window-extract-cancelled.png",
                                           [](const Png& png) { return !dialog_box(png).has_value(); });
  ASSERT_TRUE(told);
  // A notice would be laid out over a frame or two: the frames after a move
  // of the pointer show it if there is one.
  move(window, 470, 310);
  EXPECT_FALSE(dialog_box(*capture_window(window)).has_value()) << "no notice of a finished extraction";
  EXPECT_FALSE(fs::exists(home_ / "opened.log")) << "a cancelled extraction shows no folder";
  // It stopped early; every file there is whole but the one being written,
  // which holds a beginning of its content.
  int whole = 0, partial = 0;
  for (const auto& e : fs::recursive_directory_iterator(chosen)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), chosen).string();
    ASSERT_TRUE(files.count(rel)) << rel;
    const std::string got = read_file(e.path());
    if (got == files[rel]) {
      ++whole;
    } else {
      ++partial;
      EXPECT_EQ(files[rel].compare(0, got.size(), got), 0) << rel;
    }
  }
  EXPECT_LT(whole, 24);
  EXPECT_LE(partial, 1);
  EXPECT_TRUE(running(pid));
}

TEST_F(ArchiveWindowTest, ADoubleClickedEntryIsViewedFromThePrivateViewFolder) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  const pid_t pid = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = find_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(first_frames());
  // Opened: the table lists "docs", then "alpha.txt".
  ASSERT_TRUE(wait_for(window, "window-view-listing.png", [](const Png& png) {
    return !dialog_box(png).has_value() && distance(png.at(10, 190), kWhite) > 120;
  }));
  // Two clicks within the toolkit's double-click time; on a loaded machine
  // they may come too far apart, so a few attempts are allowed.
  const fs::path opened = home_ / "opened.log";
  for (int attempt = 0; attempt < 3 && read_file(opened).empty(); ++attempt) {
    double_click(window, 60, 186);
    veltrix::testing::wait_until([&] { return !read_file(opened).empty(); }, 10s);
  }
  std::string shown = read_file(opened);
  ASSERT_FALSE(shown.empty());
  shown.resize(shown.find('\n'));  // the first entry shown
  const fs::path viewed(shown);
  EXPECT_EQ(viewed.filename(), "alpha.txt");
  EXPECT_EQ(read_file(viewed), "alpha");
  // Under the private view folder in the runtime folder, readable by the owner alone.
  const fs::path runtime_dir = home_ / "XDG_RUNTIME_DIR";
  EXPECT_EQ(viewed.string().rfind(runtime_dir.string() + "/", 0), 0u) << viewed;
  struct stat st {};
  ASSERT_EQ(stat(viewed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(running(pid));
}

// ---- Pictures of the app's own states ----------------------------------------------------

// One case per state (ctest runs them side by side), each in both languages
// and both themes.
class ArchiveWindowPictures : public ArchiveWindowTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ArchiveWindowPictures, PicturesOfTheLockCardAndEveryDialog) {
  vltx::testkit::LoopbackRelay relay, hanging;
  hanging.set_behaviour(vltx::testkit::RelayBehaviour::Hang);
  const fs::path locked =
      make_archive("locked.vltx", small_files(), vltx::Instant::from_unix(4'000'000'000), std::string("pw"),
                   std::string("Quarterly figures, sealed until the board meets."), true);
  const fs::path due = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  const fs::path asks = make_archive("asks.vltx", small_files(), vltx::drand::round_time(kRound), std::string("pw"));
  const fs::path folder = home_ / "in-due.vltx";

  struct State {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool modal;
  };
  const std::vector<State> states = {
      {"lock-card", {}, {{"VELTRIX_OPEN", locked.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}}, false},
      {"create", {folder.string()}, {{"VELTRIX_DEMO", "add"}}, true},
      {"totp-setup", {folder.string()}, {{"VELTRIX_DEMO", "totp"}}, true},
      {"open", {}, {{"VELTRIX_OPEN", asks.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}}, true},
      {"extract", {"--extract-here", due.string()}, {{"VELTRIX_DRAND_RELAYS", relay.base()}}, true},
      {"progress", {}, {{"VELTRIX_OPEN", due.string()}, {"VELTRIX_DRAND_RELAYS", hanging.base()}}, true},
      {"notice", {}, {{"VELTRIX_OPEN", due.string()}, {"VELTRIX_DRAND_RELAYS", "http://127.0.0.1:1"}}, true},
  };
  const std::string wanted = GetParam();
  const auto state = std::find_if(states.begin(), states.end(), [&](const State& s) { return s.name == wanted; });
  ASSERT_NE(state, states.end()) << wanted;
  for (const char* lang : {"ru", "en"}) {
    for (const char* theme : {"light", "dark"}) {
      const fs::path png = shots_ / ("archive-" + state->name + "-" + lang + "-" + theme + ".png");
      fs::remove(png);
      std::map<std::string, std::string> env = state->env;
      env["VELTRIX_LANG"] = lang;
      env["VELTRIX_THEME"] = theme;
      env["VELTRIX_SCREENSHOT"] = png.string();
      env["VELTRIX_SCREENSHOT_FRAMES"] = "120";
      const pid_t pid = start_app(state->args, env);
      ASSERT_EQ(wait_exit(pid, 90s), 0) << png;
      const std::optional<Png> image = load_png(png);
      ASSERT_TRUE(image) << png;
      if (std::string(theme) == "light") {
        EXPECT_EQ(dialog_box(*image).has_value(), state->modal) << png;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachState, ArchiveWindowPictures,
                         ::testing::Values("lock-card", "create", "totp-setup", "open", "extract", "progress", "notice"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace

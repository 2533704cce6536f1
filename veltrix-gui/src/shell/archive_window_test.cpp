// The archive windows in the real program under Xvfb (ctest starts this
// program through xvfb-run): the extract dialog with a typed destination, the
// open dialog with a wrong and a right password, cancelling a large
// extraction, and pictures of the lock card and of every dialog in both
// themes and two languages, kept in the build folder for a look.
//
// Input is real (xdotool); the window's pixels are read back from the X
// server, so a test sees what a user sees between its steps. The program's
// state report (VELTRIX_STATE) tells when a dialog is shown or a job runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/codec.hpp"
#include "crypto/digest.hpp"
#include "drand/drand.hpp"
#include "platform/file.hpp"
#include "relay.hpp"
#include "testing/state_file.hpp"
#include "testing/window.hpp"

namespace veltrix::testing {
namespace {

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

// Every file and folder under `root`, relative, with each file's bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? std::string("<dir>") : slurp(e.path());
  }
  return out;
}

// What a run killed outright leaves of its view folder: `files` (relative
// name -> bytes) and the record the run wrote of them, naming each with its
// size and SHA-256 and the folders they lie in (desktop/view_record.hpp).
void dead_runs_view_folder(const fs::path& folder, const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> lines;
  for (const auto& [rel, bytes] : files) {
    fs::create_directories((folder / rel).parent_path());
    std::ofstream(folder / rel, std::ios::binary) << bytes;
    for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      lines[rel.substr(0, slash)] = "folder " + rel.substr(0, slash);
    }
    const auto digest = vltx::crypto::sha256({std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
    lines[rel] = "file " + std::to_string(bytes.size()) + " " + vltx::base::hex_encode(digest) + " " + rel;
  }
  std::string record = "veltrix view record 1\n";
  for (const auto& [rel, line] : lines) record += line + "\n";
  std::ofstream(folder / ("." + folder.filename().string() + ".record"), std::ios::binary) << record;
}

class ArchiveWindowTest : public WindowTestBase {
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
                        vltx::base::Instant unlock_at, const std::optional<std::string>& password = {},
                        const std::optional<std::string>& comment = {}, bool totp = false) {
    const fs::path in = home_ / ("in-" + name);
    std::vector<fs::path> inputs;
    for (const auto& [rel, bytes] : files) {
      fs::create_directories((in / rel).parent_path());
      std::ofstream(in / rel, std::ios::binary) << bytes;
    }
    for (const auto& e : fs::directory_iterator(in)) inputs.push_back(e.path());
    vltx::archive::CreateOptions o;
    o.unlock_at = unlock_at;
    if (password) o.password = vltx::base::SecretBytes::copy_of(std::string_view(*password));
    if (totp) o.totp_secret = vltx::base::SecretBytes::copy_of(std::string_view("0123456789abcdefghij"));
    o.comment = comment;
    const fs::path path = home_ / name;
    auto h = vltx::archive::create_archive(path, inputs, o);
    EXPECT_TRUE(h.ok()) << h.error().full();
    return path;
  }
  static std::map<std::string, std::string> small_files() {
    return {{"alpha.txt", "alpha"}, {"docs/beta.txt", "beta beta"}, {"docs/deeper/gamma.bin", std::string(3000, '\7')}};
  }

  // Starts the program with `args`, the test's PATH, English unless `env`
  // says otherwise, and a state report of its own (`state_`).
  pid_t start_app(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    // A prepared state (VELTRIX_DEMO) is the test program's, not the shipped one's.
    std::vector<std::string> argv{env.count("VELTRIX_DEMO") != 0 ? STATE_DEMO : VELTRIX_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    state_ = StateFile(root_ / ("state-" + std::to_string(++starts_) + ".txt"));
    env.emplace("PATH", path_);
    env.emplace("VELTRIX_LANG", "en");
    env["VELTRIX_STATE"] = state_.path().string();
    return start(argv, env);
  }
  // Waits until the program reports the modal dialogs `modals` (their
  // identities, bottom to top, space-separated; "" for none) and, unless
  // `running` says a job runs, no job.
  bool wait_for_modals(const std::string& modals, bool running = false) {
    const std::string job = running ? "running" : "none";
    return state_.wait([&](const StateFile::Facts& f) {
      const auto m = f.find("modals"), j = f.find("job");
      return m != f.end() && m->second == modals && j != f.end() && j->second == job;
    });
  }
  // Captures until `ready` accepts the picture (a state the report does not
  // tell); the last capture is kept under `name` for a look either way.
  template <class Ready>
  std::optional<Png> wait_for(const std::string& window, const std::string& name, Ready ready) {
    std::optional<Png> png;
    const bool seen = wait_until([&] {
      png = capture_window(window);
      return png && ready(*png);
    });
    if (png) save_png(*png, shots_ / name);
    return seen ? png : std::nullopt;
  }
  // The dialog `modal` (its identity in the state report) once the program
  // reports it and its layout has settled: its box and its accent button,
  // found in its picture, which is kept under `name`.
  struct Shown {
    Box dialog, button;
  };
  std::optional<Shown> wait_for_dialog(const std::string& window, const std::string& name, const std::string& modal) {
    if (!wait_for_modals(modal)) {
      ADD_FAILURE() << "no dialog " << modal << "; the program reports:\n" << slurp(state_.path());
      return std::nullopt;
    }
    const std::optional<Png> png = picture(window, name);
    const std::optional<Box> d = png ? dialog_box(*png) : std::nullopt;
    const std::optional<Box> b = d ? lowest_band(*png, kAccentLight, 30, *d) : std::nullopt;
    if (!b || b->bottom - b->top < 15) return std::nullopt;
    return Shown{*d, *b};
  }
  // The window of a program just started, titled `title`, once its first
  // frames are drawn, with the pointer resting in it; empty when none came.
  std::string ready_window(const std::string& title) {
    const std::string window = find_window(title);
    if (window.empty() || !first_frames()) return {};
    move(window, 480, 300);
    return window;
  }
  // VELTRIX_DRAND_RELAYS for `relay`, one that never answers, named so many
  // times that the program's time limit per request adds up past kCeiling:
  // the opening waits for the relays longer than any test waits for it.
  static std::string never_answering(const vltx::testkit::LoopbackRelay& relay) {
    std::string list = relay.base();
    for (auto waited = vltx::drand::FetchContext{}.timeout; waited <= kCeiling; waited += vltx::drand::FetchContext{}.timeout) {
      list += "," + relay.base();
    }
    return list;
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
  // Extracts through the extract dialog, once shown (its picture kept as
  // `name`), into `folder` typed into its field; false when it did not show.
  bool extract_into(const std::string& window, const std::string& name, const fs::path& folder) {
    const std::optional<Shown> shown = wait_for_dialog(window, name, "extract");
    if (!shown) return false;
    type_into(window, shown->dialog.left + 150, shown->dialog.top + kFolderFieldBelowTop, folder.string());
    return click(window, shown->button.cx(), shown->button.cy());
  }
  std::string vltx_extract(const fs::path& archive, const fs::path& out, const std::string& relays,
                           const std::string& password = {}) {
    std::string command = "VELTRIX_DRAND_RELAYS=" + relays + " HOME=" + home_.string() + " " + VLTX_PROGRAM +
                          " extract '" + archive.string() + "' -o '" + out.string() + "'";
    if (!password.empty()) command += " --password '" + password + "'";
    return run_output(command + " 2>&1");
  }

  std::string path_;
  StateFile state_{""};
  int starts_ = 0;
};

TEST_F(ArchiveWindowTest, ExtractsThroughTheDialogIntoATypedFolderAsTheConsoleDoes) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  const pid_t pid = start_app({"--extract-here", archive.string()}, {{"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  // The opening goes through the relay, then the extract dialog asks.
  const fs::path chosen = home_ / "chosen place";
  ASSERT_TRUE(extract_into(window, "window-extract-dialog.png", chosen));

  // Done: the folder is shown with the desktop shell, then a notice tells so.
  wait_until([&] { return !slurp(home_ / "opened.log").empty(); });
  EXPECT_EQ(slurp(home_ / "opened.log"), chosen.string() + "\n");
  const fs::path console = home_ / "by-console";
  const std::string said = vltx_extract(archive, console, relay.base());
  ASSERT_TRUE(fs::is_directory(console)) << said;
  ASSERT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(tree(chosen), tree(console));
  EXPECT_EQ(tree(chosen).size(), 5u);  // three files, two folders
  EXPECT_TRUE(running(pid));
}

// The password dialog comes back after a wrong password, with the reason and
// where it stood; the right password opens the archive.
TEST_F(ArchiveWindowTest, APasswordIsAskedAWrongOneShowsWhyAndTheRightOneOpens) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive =
      make_archive("secret.vltx", small_files(), vltx::drand::round_time(kRound), std::string("right horse"));
  start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("secret.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  std::optional<Shown> shown = wait_for_dialog(window, "window-open-dialog.png", "open");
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

  // Shown again with the reason, where it stood: it does not jump to a new centre.
  const int first_top = shown->dialog.top;
  shown = wait_for_dialog(window, "window-open-dialog-again.png", "open");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->dialog.top, first_top);
  type_into(window, shown->dialog.left + 150, shown->dialog.top + kPasswordFieldBelowTop, "right horse");
  key("Return");
  // Opened: the dialog goes and the listing shows.
  const std::optional<Png> opened = wait_for(window, "window-open-right-password.png",
                                             [](const Png& png) { return !dialog_box(png).has_value(); });
  ASSERT_TRUE(opened);
}

// The extraction is held at its first report of work done until it is
// cancelled (VELTRIX_HOLD_JOBS), so the Cancel always lands while it runs.
TEST_F(ArchiveWindowTest, CancellingALargeExtractionStopsItAndSaysSo) {
  vltx::testkit::LoopbackRelay relay;
  // Incompressible content, many times what the writers hold at once.
  std::map<std::string, std::string> files;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 24; ++i) {
    std::string bytes(2u << 20, '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      std::memcpy(&bytes[at], &state, 8);
    }
    files["big/part-" + std::to_string(100 + i) + ".bin"] = std::move(bytes);
  }
  const fs::path archive = make_archive("large.vltx", files, vltx::drand::round_time(kRound));
  fs::remove_all(home_ / "in-large.vltx");
  const pid_t pid = start_app({"--extract-here", archive.string()},
                              {{"VELTRIX_DRAND_RELAYS", relay.base()}, {"VELTRIX_HOLD_JOBS", "1"}});
  const std::string window = ready_window("large.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  const fs::path chosen = home_ / "out";
  ASSERT_TRUE(extract_into(window, "window-large-extract-dialog.png", chosen));

  // The progress dialog: its cancel button is the last row's right end.
  ASSERT_TRUE(wait_for_modals("progress", true)) << slurp(state_.path());
  const std::optional<Png> progress_shown = picture(window, "window-progress-dialog.png");
  ASSERT_TRUE(progress_shown);
  const std::optional<Box> progress = dialog_box(*progress_shown);
  ASSERT_TRUE(progress);
  EXPECT_LT(progress->right - progress->left, 500);
  click(window, progress->right - kCancelFromRight, progress->bottom - kCancelFromBottom);

  // The job ends as cancelled: the progress dialog goes and the status line
  // says so; no notice of a finished extraction and no folder shown.
  ASSERT_TRUE(wait_for_modals("")) << slurp(state_.path());
  const std::optional<Png> told = picture(window, "window-extract-cancelled.png");
  ASSERT_TRUE(told);
  EXPECT_FALSE(dialog_box(*told).has_value()) << "no notice of a finished extraction";
  EXPECT_EQ(state_.get("modals"), "") << "no notice laid out in the frames after";
  EXPECT_FALSE(fs::exists(home_ / "opened.log")) << "a cancelled extraction shows no folder";
  // It stopped early; every file there is whole but the one being written,
  // which holds a beginning of its content.
  int whole = 0, partial = 0;
  for (const auto& e : fs::recursive_directory_iterator(chosen)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), chosen).string();
    ASSERT_TRUE(files.count(rel)) << rel;
    const std::string got = slurp(e.path());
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

// A viewed entry is extracted into the private view folder; no run leaves
// that folder behind: an ending signal removes it, and the folders of runs
// that were killed outright go when the next one starts.
TEST_F(ArchiveWindowTest, ADoubleClickedEntryIsViewedFromThePrivateViewFolder) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  const fs::path runtime_dir = home_ / "XDG_RUNTIME_DIR";
  // The folder of a run killed outright: a name of ours that no run holds,
  // and the record of what it holds.
  const fs::path stale = runtime_dir / "Veltrix" / vltx::platform::make_temp_name("view-", "");
  dead_runs_view_folder(stale, {{"docs/left.txt", "left"}});
  fs::permissions(runtime_dir / "Veltrix", fs::perms::owner_all, fs::perm_options::replace);
  const pid_t pid = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}, kLongDoubleClick});
  const std::string window = find_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(first_frames());
  // Opened: the table lists "docs", then "alpha.txt".
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
  const std::optional<Png> listing = picture(window, "window-view-listing.png");
  ASSERT_TRUE(listing);
  ASSERT_FALSE(dialog_box(*listing).has_value());
  ASSERT_GT(distance(listing->at(10, 190), kWhite), 120);
  const fs::path opened = home_ / "opened.log";
  ASSERT_TRUE(double_click(window, 60, 186));
  wait_until([&] { return !slurp(opened).empty(); });
  std::string shown = slurp(opened);
  ASSERT_FALSE(shown.empty());
  shown.resize(shown.find('\n'));  // the first entry shown
  const fs::path viewed(shown);
  EXPECT_EQ(viewed.filename(), "alpha.txt");
  EXPECT_EQ(slurp(viewed), "alpha");
  // Under the private view folder in the runtime folder, readable by the owner alone.
  EXPECT_EQ(viewed.string().rfind(runtime_dir.string() + "/", 0), 0u) << viewed;
  struct stat st {};
  ASSERT_EQ(stat(viewed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(running(pid));
  EXPECT_FALSE(fs::exists(stale)) << "the folder of the killed run";

  // Ended by a signal: the copy goes with it, and nothing else of the run is left.
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(viewed));
  EXPECT_TRUE(fs::is_empty(runtime_dir / "Veltrix"));
}

// Folders of the user's in the temporary folders, named like the view
// folders of old (a year or a process id after "veltrix-view-") or even
// under a name of ours but without a record of a view's, survive any number
// of starts, byte for byte; a dead run's folder under a name of ours goes at
// the first, as its record names it.
TEST_F(ArchiveWindowTest, TheUsersFoldersNamedLikeViewFoldersSurviveEveryStart) {
  const fs::path tmp = root_ / "tmp";
  const fs::path runtime_dir = home_ / "XDG_RUNTIME_DIR";
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::vector<fs::path> users{
      tmp / "veltrix-view-2024-notes",
      tmp / "veltrix-view-2024-trip-photos",
      tmp / ("veltrix-view-" + std::to_string(gone) + "-photos-2019"),
      runtime_dir / "Veltrix" / ("view-" + std::to_string(gone) + "-Ab12Cd"),
      runtime_dir / "Veltrix" / vltx::platform::make_temp_name("view-", ""),
      tmp / vltx::platform::make_temp_name("veltrix-view-", ""),
  };
  for (const fs::path& folder : users) {
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "notes.txt") << "the user's notes";
    std::ofstream(folder / "inner" / "photo.jpg", std::ios::binary) << std::string(2000, '\xff');
  }
  fs::permissions(runtime_dir / "Veltrix", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path dead = tmp / vltx::platform::make_temp_name("veltrix-view-", "");
  dead_runs_view_folder(dead, {{"docs/left.txt", "left"}});
  std::map<fs::path, std::map<std::string, std::string>> before;
  for (const fs::path& folder : users) before[folder] = tree(folder);

  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const pid_t pid = start_app({home_.string()}, {});
    const std::string window = ready_window(home_.string() + " — Veltrix");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(fs::exists(dead)) << "a dead run's folder";
    EXPECT_EQ(close_window(window, pid), 0);
    for (const fs::path& folder : users) {
      ASSERT_TRUE(fs::is_directory(folder)) << folder;
      EXPECT_EQ(tree(folder), before[folder]) << folder;
    }
  }
}

// A copy the user changed after viewing is theirs: viewing the entry again
// shows it from a numbered folder and says so, never writing over the
// change; File > Exit names what stays in the view folder before the window
// closes, and takes only the views' own copies with it. So does the
// window's close button in the next run.
TEST_F(ArchiveWindowTest, ACopyChangedAfterViewingIsNeverWrittenOverNorRemoved) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  stderr_to_ = home_ / "stderr.txt";
  pid_t pid = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
  // The second row, "alpha.txt", viewed: the opener records each path given.
  const fs::path opened = home_ / "opened.log";
  const auto shown = [&] {
    std::vector<fs::path> paths;
    std::istringstream lines(slurp(opened));
    for (std::string line; std::getline(lines, line);) paths.emplace_back(line);
    return paths;
  };
  // Viewed twice: selected by a click, then Enter, which opens the row as a
  // double click does.
  const auto view_alpha = [&](std::size_t before) {
    click(window, 60, 186);
    key("Return");
    wait_until([&] { return shown().size() > before; });
    return shown().size() == before + 1;
  };
  ASSERT_TRUE(view_alpha(0));
  const fs::path first = shown()[0];
  const fs::path folder = first.parent_path();
  EXPECT_EQ(first.filename(), "alpha.txt");
  // The user edits the copy, as an editor saves it, and saves a note beside it.
  std::ofstream(first, std::ios::app) << ", my edit";
  std::ofstream(folder / "notes.txt") << "my notes";

  ASSERT_TRUE(view_alpha(1));
  const fs::path second = shown()[1];
  EXPECT_EQ(second, folder / "2" / "alpha.txt");
  EXPECT_EQ(slurp(second), "alpha");
  EXPECT_EQ(slurp(first), "alpha, my edit");
  // Where the user's copy is, and the new one, are said whole until
  // dismissed, at any window size, and on standard error.
  const std::string kept_words = first.string() + " was changed after viewing and is left as it is; the file is "
                                                  "shown from a new copy: " + second.string();
  ASSERT_TRUE(wait_for_modals("notice")) << slurp(state_.path());
  EXPECT_EQ(state_.get("notice"), "View: " + kept_words);
  ASSERT_TRUE(picture(window, "window-view-changed-copy.png"));
  ASSERT_TRUE(input("windowsize " + window + " 640 400"));
  ASSERT_TRUE(settle());
  ASSERT_TRUE(picture(window, "window-view-changed-copy-640.png"));
  EXPECT_EQ(state_.get("notice"), "View: " + kept_words);
  EXPECT_NE(slurp(stderr_to_).find("Veltrix: " + kept_words + "\n"), std::string::npos) << slurp(stderr_to_);
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));
  ASSERT_TRUE(input("windowsize " + window + " 960 620"));
  ASSERT_TRUE(settle());

  // File > Exit: the notice names what stays, and the window closes with it.
  click(window, 21, 14);
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("popups") && f.at("popups") == "1"; }));
  click(window, 20, 125);
  ASSERT_TRUE(wait_for_modals("notice")) << slurp(state_.path());
  const std::string notice = state_.get("notice");
  EXPECT_TRUE(notice.starts_with("Exit: These files in the viewing folder were changed or added after viewing and "
                                 "stay where they are:")) << notice;
  EXPECT_NE(notice.find(first.string()), std::string::npos) << notice;
  EXPECT_NE(notice.find((folder / "notes.txt").string()), std::string::npos) << notice;
  EXPECT_EQ(notice.find(second.string()), std::string::npos) << notice;
  ASSERT_TRUE(picture(window, "window-view-exit-notice.png"));
  EXPECT_TRUE(running(pid));
  key("Escape");
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(slurp(first), "alpha, my edit");
  EXPECT_EQ(slurp(folder / "notes.txt"), "my notes");
  EXPECT_FALSE(fs::exists(folder / "2"));
  const std::string said = slurp(stderr_to_);
  for (const fs::path& kept : {first, folder / "notes.txt"}) {
    EXPECT_NE(said.find("Veltrix: kept in the view folder, changed or added after viewing: " + kept.string() + "\n"),
              std::string::npos) << said;
  }

  // The next run starts by naming the folder the user's files kept, then
  // views from a folder of its own; its copy changed too, the close button
  // brings the notice, and dismissing it closes the window.
  pid = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
  ASSERT_TRUE(wait_for_modals("notice")) << slurp(state_.path());
  EXPECT_EQ(state_.get("notice"), "View: Viewing folders of earlier runs were left: they hold files changed or added "
                                  "after viewing: " + folder.string());
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));
  ASSERT_TRUE(view_alpha(2));
  const fs::path third = shown()[2];
  EXPECT_NE(third.parent_path(), folder);
  std::ofstream(third, std::ios::app) << ", edited too";
  request_close(window);
  ASSERT_TRUE(wait_for_modals("notice")) << slurp(state_.path());
  EXPECT_NE(state_.get("notice").find(third.string()), std::string::npos) << state_.get("notice");
  EXPECT_TRUE(running(pid));
  key("Escape");
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(slurp(third), "alpha, edited too");
  EXPECT_EQ(slurp(first), "alpha, my edit");
}

// A run killed outright leaves its view folder: the next start removes the
// copies as that run's record names them, keeps what the user saved there
// with the folder and says where it is, whole, until dismissed (also in the
// smallest window) and on standard error, and leaves alone a folder the user
// made under a name of the same shape, which holds no record.
TEST_F(ArchiveWindowTest, AKilledRunsViewFolderLosesOnlyItsOwnCopies) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  const fs::path runtime_dir = home_ / "XDG_RUNTIME_DIR";
  pid_t pid = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}, kLongDoubleClick});
  std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
  const fs::path opened = home_ / "opened.log";
  ASSERT_TRUE(double_click(window, 60, 186));
  wait_until([&] { return !slurp(opened).empty(); });
  std::string line = slurp(opened);
  ASSERT_FALSE(line.empty());
  const fs::path viewed = line.substr(0, line.find('\n'));
  const fs::path folder = viewed.parent_path();
  kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid), 128 + SIGKILL);
  ASSERT_EQ(slurp(viewed), "alpha");

  // The user saves notes in that folder, and makes a folder of their own
  // under a name that passes for one of ours.
  std::ofstream(folder / "notes.txt") << "my notes";
  const fs::path users = runtime_dir / "Veltrix" / vltx::platform::make_temp_name("view-", "");
  fs::create_directories(users);
  std::ofstream(users / "photo.jpg", std::ios::binary) << std::string(2000, '\xff');
  const std::map<std::string, std::string> users_before = tree(users);

  stderr_to_ = home_ / "stderr.txt";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    pid = start_app({home_.string()}, {});
    window = ready_window(home_.string() + " — Veltrix");
    ASSERT_FALSE(window.empty());
    if (start == 2) {
      ASSERT_TRUE(input("windowsize " + window + " 640 400"));
    }
    ASSERT_TRUE(wait_for_modals("notice")) << slurp(state_.path());
    ASSERT_TRUE(settle());
    EXPECT_EQ(state_.get("notice"), "View: Viewing folders of earlier runs were left: they hold files changed or added "
                                    "after viewing: " + folder.string());
    ASSERT_TRUE(picture(window, "window-view-kept-at-start-" + std::to_string(start) + ".png"));
    EXPECT_NE(slurp(stderr_to_).find("Veltrix: kept the view folder of an earlier run, which holds files changed or "
                                     "added after viewing: " + folder.string() + "\n"),
              std::string::npos) << slurp(stderr_to_);
    key("Escape");
    ASSERT_TRUE(wait_for_modals(""));
    EXPECT_FALSE(fs::exists(viewed)) << "the killed run's copy";
    EXPECT_EQ(slurp(folder / "notes.txt"), "my notes");
    EXPECT_EQ(tree(users), users_before);
    EXPECT_EQ(close_window(window, pid), 0);
  }
}

// ---- Another program, damage and the lock -----------------------------------------------

// The toolbar's buttons in the 960 x 620 window.
constexpr int kExtractX = 116, kTestX = 189, kToolbarY = 60;

// The console's delete rewrites the archive the window shows: the window's
// Test says that another program changed it and opens it again, never that
// it is damaged; tested again it finds no errors, as the console does. So
// for another archive copied over it keeping its size and times (cp -p,
// rsync -a). An archive moved away is said to be gone, and its folder is
// shown.
TEST_F(ArchiveWindowTest, AnArchiveChangedByAnotherProgramIsNeverCalledDamaged) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
  const std::string deleted = run_output("VELTRIX_DRAND_RELAYS=" + relay.base() + " HOME=" + home_.string() + " " +
                                         VLTX_PROGRAM + " delete '" + archive.string() + "' alpha.txt 2>&1");
  ASSERT_EQ(run_output("VELTRIX_DRAND_RELAYS=" + relay.base() + " HOME=" + home_.string() + " " + VLTX_PROGRAM +
                       " test '" + archive.string() + "' >/dev/null 2>&1; echo $?"),
            "0\n")
      << deleted;

  click(window, kTestX, kToolbarY);
  const std::string changed = "notice: Archive changed: Another program changed the archive " + archive.string() +
                              " after it was opened. It has been opened again: please repeat the action.";
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && "notice: " + f.at("notice") == changed; }))
      << slurp(state_.path());
  ASSERT_TRUE(picture(window, "window-archive-changed.png"));
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));
  EXPECT_EQ(state_.get("opened"), "1");
  EXPECT_EQ(state_.get("rows"), "1") << "docs alone: the console deleted alpha.txt";

  click(window, kTestX, kToolbarY);
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("notice") && f.at("notice").starts_with("Done: No errors found."); }))
      << slurp(state_.path());
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));

  // Another archive of the same size put in its place, with its times (what
  // cp -p, rsync -a and touch -r keep): seen by what no copy keeps. Two
  // archives of the same files made at one moment are of one size.
  const vltx::base::Instant moment = vltx::base::system_now();
  std::vector<fs::path> twins;
  for (const char* name : {"one.vltx", "other.vltx"}) {
    vltx::archive::CreateOptions o;
    o.unlock_at = vltx::drand::round_time(kRound);
    ASSERT_TRUE(vltx::archive::create_archive(home_ / name, {home_ / "in-due.vltx" / "docs"}, o, {}, [&] { return moment; }).ok());
    twins.push_back(home_ / name);
  }
  ASSERT_EQ(fs::file_size(twins[0]), fs::file_size(twins[1]));
  fs::rename(twins[0], archive);
  click(window, kTestX, kToolbarY);
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && "notice: " + f.at("notice") == changed; }))
      << slurp(state_.path());
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));
  fs::copy_file(twins[1], home_ / "due.new");
  fs::last_write_time(home_ / "due.new", fs::last_write_time(archive));
  fs::rename(home_ / "due.new", archive);
  click(window, kTestX, kToolbarY);
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && "notice: " + f.at("notice") == changed; }))
      << slurp(state_.path());
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));
  EXPECT_EQ(state_.get("opened"), "1");
  click(window, kTestX, kToolbarY);
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("notice") && f.at("notice").starts_with("Done: No errors found."); }))
      << slurp(state_.path());
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));

  fs::rename(archive, home_ / "moved.vltx");
  click(window, kTestX, kToolbarY);
  const std::string gone = "notice: Archive changed: The archive " + archive.string() +
                           " is no longer there: another program deleted or moved it after it was opened.";
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && "notice: " + f.at("notice") == gone; }))
      << slurp(state_.path());
  EXPECT_EQ(state_.get("location"), "folder");
  EXPECT_EQ(state_.get("title"), home_.string() + " — Veltrix");
}

// An archive that another program changed into something that no longer
// opens (cut short, written over with text, a folder put in its place) is
// never called opened again: Test and Extract say that it changed and can
// no longer be opened, with what a fresh opening of the file says; the old
// listing goes, and the next Test does not repeat the notice.
TEST_F(ArchiveWindowTest, AnArchiveChangedIntoOneThatNoLongerOpensIsToldSo) {
  vltx::testkit::LoopbackRelay relay;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* location;  // what the window shows afterwards
    std::string verdict;   // the start of what a fresh opening says
  };
  const Case cases[] = {
      {"cut short inside its header", [](const fs::path& p) { fs::resize_file(p, 600); }, "folder",
       "это не архив Veltrix"},
      {"another archive, cut short, in its place",
       [&](const fs::path& p) {
         const fs::path other = make_archive("other.vltx", small_files(), vltx::drand::round_time(kRound));
         fs::resize_file(other, fs::file_size(other) - 100);
         fs::rename(other, p);
       },
       "archive", "The archive is damaged: the integrity check failed."},
      {"written over with text", [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << "shopping list\n"; }, "folder",
       "это не архив Veltrix"},
      {"a folder in its place",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "folder", "Only a regular file can be opened as an archive."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
    const pid_t pid = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
    const std::string window = ready_window("due.vltx — Veltrix");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
    c.change(archive);
    click(window, kTestX, kToolbarY);
    const std::string told = "Archive changed: Another program changed the archive " + archive.string() +
                             " after it was opened, and it can no longer be opened.\\x0A\\x0A";
    ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && f.at("notice").starts_with(told); }))
        << slurp(state_.path());
    const std::string notice = state_.get("notice");
    EXPECT_NE(notice.find(c.verdict, told.size()), std::string::npos) << notice;
    EXPECT_EQ(notice.find("opened again"), std::string::npos) << notice;
    ASSERT_TRUE(picture(window, "window-archive-no-longer-opens-" + std::to_string(n) + ".png"));
    key("Escape");
    ASSERT_TRUE(wait_for_modals(""));
    EXPECT_EQ(state_.get("location"), c.location);
    EXPECT_NE(state_.get("opened"), "1") << "the old listing is gone";
    // Test again: no notice of a change this time.
    click(window, kTestX, kToolbarY);
    ASSERT_TRUE(settle());
    const StateFile::Facts after = state_.read();
    const auto again = after.find("notice");
    EXPECT_TRUE(again == after.end() || again->second.find("Another program") == std::string::npos) << again->second;
    EXPECT_EQ(close_window(window, pid), 0);
    for (const char* name : {"due.vltx", "in-due.vltx", "in-other.vltx"}) fs::remove_all(home_ / name);
  }
}

// Cancel while the window waits for a relay that never answers ends the
// opening at once, as cancelled: no "No connection" when the relays' time
// is up (named again and again, they would hold the opening for minutes),
// no notice, and the relay still holds the request.
TEST_F(ArchiveWindowTest, CancelWhileARelayHangsEndsTheOpeningAsCancelled) {
  vltx::testkit::LoopbackRelay hanging;
  hanging.set_behaviour(vltx::testkit::RelayBehaviour::Hang);
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", never_answering(hanging)}});
  const std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(wait_for_modals("progress", true)) << slurp(state_.path());
  const std::optional<Png> shown = picture(window, "window-opening-progress.png");
  ASSERT_TRUE(shown);
  const std::optional<Box> progress = dialog_box(*shown);
  ASSERT_TRUE(progress);
  // Cancelled while the relay holds the request.
  ASSERT_TRUE(wait_until([&] { return !hanging.requests().empty(); }));
  const auto clicked = std::chrono::steady_clock::now();
  click(window, progress->right - kCancelFromRight, progress->bottom - kCancelFromBottom);
  ASSERT_TRUE(wait_for_modals("")) << slurp(state_.path());
  // Seen by the test after the frames it waits for: an upper bound.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
  RecordProperty("cancel_to_closed_ms", static_cast<int>(took.count()));
  EXPECT_EQ(state_.get("status"), "Operation cancelled");
  EXPECT_FALSE(state_.read().count("notice"));
  EXPECT_EQ(state_.get("opened"), "0");
  ASSERT_TRUE(picture(window, "window-opening-cancelled.png"));
  hanging.stop();
}

// A damaged archive's Test and Extract say so with a heading in the
// window's language (English here), the chunk that failed below it in the
// same language, and no wrong key: the opening checked the key.
TEST_F(ArchiveWindowTest, VerdictsHaveTheirHeadingInTheWindowsLanguage) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound));
  start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("due.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("opened") && f.at("opened") == "1"; }));
  // A byte of the last chunk changed in place, the file's size and time kept.
  const fs::file_time_type written = fs::last_write_time(archive);
  std::string bytes = slurp(archive);
  bytes[bytes.size() - 20] = static_cast<char>(bytes[bytes.size() - 20] ^ 0x55);
  { std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes; }
  fs::last_write_time(archive, written);

  const std::string heading =
      "Error: The archive is damaged: the integrity check failed. The file was changed, cut off or copied with errors.\\x0A\\x0A";
  click(window, kTestX, kToolbarY);
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && f.at("notice").starts_with(heading); }))
      << slurp(state_.path());
  std::string notice = state_.get("notice");
  EXPECT_EQ(notice.find("ключ"), std::string::npos) << notice;
  EXPECT_TRUE(notice.ends_with("a block of the archive failed the integrity check")) << notice;
  ASSERT_TRUE(picture(window, "window-verdict-test-en.png"));
  key("Escape");
  ASSERT_TRUE(wait_for_modals(""));

  click(window, kExtractX, kToolbarY);
  ASSERT_TRUE(extract_into(window, "window-verdict-extract-dialog.png", home_ / "out"));
  ASSERT_TRUE(state_.wait([&](const StateFile::Facts& f) { return f.count("notice") && f.at("notice").starts_with(heading); }))
      << slurp(state_.path());
  notice = state_.get("notice");
  EXPECT_EQ(notice.find("ключ"), std::string::npos) << notice;
}

// On a locked archive the toolbar's "Extract…" is off: hovered, it says
// why; clicked, it asks no relay and starts nothing.
TEST_F(ArchiveWindowTest, ExtractOnALockedArchiveIsOffAndSaysWhy) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path archive = make_archive("locked.vltx", small_files(), vltx::base::Instant::from_unix(4'000'000'000));
  start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  const std::string window = ready_window("locked.vltx — Veltrix");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(wait_for_modals(""));
  const std::size_t asked = relay.requests().size();
  click(window, kExtractX, kToolbarY);
  ASSERT_TRUE(settle());
  EXPECT_EQ(state_.get("job"), "none");
  EXPECT_EQ(state_.get("modals"), "");
  EXPECT_EQ(relay.requests().size(), asked) << "no relay asked";
  EXPECT_FALSE(state_.read().count("notice"));
  // The tooltip below the pointer says why, at length: its text reaches far
  // to the right of where the button's own short tip would end.
  move(window, kExtractX, kToolbarY + 5);
  const std::optional<Png> tip = picture(window, "window-extract-locked-tooltip.png");
  ASSERT_TRUE(tip);
  int ink = 0;
  for (int y = kToolbarY + 55; y < kToolbarY + 85; ++y) {
    for (int x = 500; x < 740; ++x) ink += distance(tip->at(x, y), kWhite) > 200;
  }
  EXPECT_GT(ink, 100) << "the tooltip's text";
}

// ---- Pictures of the app's own states ----------------------------------------------------

// One case per state (ctest runs them side by side), each in both languages
// and both themes.
class ArchiveWindowPictures : public ArchiveWindowTest, public ::testing::WithParamInterface<std::string> {};

// Each picture is taken once the program reports the state (its dialog
// shown, the job done or running) and the frames after it have settled the
// layout.
TEST_P(ArchiveWindowPictures, PicturesOfTheLockCardAndEveryDialog) {
  vltx::testkit::LoopbackRelay relay;
  struct State {
    std::string name;
    std::function<std::vector<std::string>()> args;
    std::function<std::map<std::string, std::string>()> env;
    std::string modals;  // the dialog shown, "" for none
    bool job = false;    // a job runs
  };
  // The archives are made only for the state that shows them (a password
  // costs a key stretching); "in-due.vltx" is the folder of due.vltx.
  const auto locked = [&] {
    return make_archive("locked.vltx", small_files(), vltx::base::Instant::from_unix(4'000'000'000), std::string("pw"),
                        std::string("Quarterly figures, sealed until the board meets."), true)
        .string();
  };
  const auto due = [&] { return make_archive("due.vltx", small_files(), vltx::drand::round_time(kRound)).string(); };
  const auto asks = [&] {
    return make_archive("asks.vltx", small_files(), vltx::drand::round_time(kRound), std::string("pw")).string();
  };
  const auto folder = [&] { return fs::path(due()).parent_path() / "in-due.vltx"; };
  using Env = std::map<std::string, std::string>;
  using Args = std::vector<std::string>;
  const std::vector<State> states = {
      {"lock-card", [] { return Args{}; }, [&] { return Env{{"VELTRIX_OPEN", locked()}, {"VELTRIX_DRAND_RELAYS", relay.base()}}; }, ""},
      {"create", [&] { return Args{folder().string()}; }, [] { return Env{{"VELTRIX_DEMO", "add"}}; }, "create"},
      {"totp-setup", [&] { return Args{folder().string()}; }, [] { return Env{{"VELTRIX_DEMO", "totp"}}; }, "totp-setup"},
      {"open", [] { return Args{}; }, [&] { return Env{{"VELTRIX_OPEN", asks()}, {"VELTRIX_DRAND_RELAYS", relay.base()}}; }, "open"},
      {"extract", [&] { return Args{"--extract-here", due()}; }, [&] { return Env{{"VELTRIX_DRAND_RELAYS", relay.base()}}; }, "extract"},
      // The relay never answers: the opening runs (see below).
      {"progress", [] { return Args{}; }, [&] { return Env{{"VELTRIX_OPEN", due()}}; }, "progress", true},
      {"notice", [] { return Args{}; }, [&] { return Env{{"VELTRIX_OPEN", due()}, {"VELTRIX_DRAND_RELAYS", "http://127.0.0.1:1"}}; }, "notice"},
  };
  const std::string wanted = GetParam();
  const auto state = std::find_if(states.begin(), states.end(), [&](const State& s) { return s.name == wanted; });
  ASSERT_NE(state, states.end()) << wanted;
  const std::vector<std::string> args = state->args();
  const Env state_env = state->env();
  for (const char* lang : {"ru", "en"}) {
    for (const char* theme : {"light", "dark"}) {
      const std::string name = "archive-" + state->name + "-" + lang + "-" + theme + ".png";
      fs::remove(shots_ / name);
      Env env = state_env;
      env["VELTRIX_LANG"] = lang;
      env["VELTRIX_THEME"] = theme;
      // A relay that holds its request for the picture of a running job
      // (named so often that the job outlasts any wait here), and lets it go
      // (the opening fails at once, the relay gone) before the window
      // closes, which would otherwise wait for the job a while.
      std::optional<vltx::testkit::LoopbackRelay> hanging;
      if (state->job) {
        hanging.emplace();
        hanging->set_behaviour(vltx::testkit::RelayBehaviour::Hang);
        env["VELTRIX_DRAND_RELAYS"] = never_answering(*hanging);
      }
      const pid_t pid = start_app(args, env);
      const std::string window = find_window(".* — Veltrix");
      ASSERT_FALSE(window.empty()) << name << ": running " << running(pid) << ", frames " << frames().count()
                                   << ", the program reports:\n" << slurp(state_.path())
                                   << run_output("xdotool search --name . getwindowname %@ 2>&1");
      ASSERT_TRUE(wait_for_modals(state->modals, state->job)) << name << ":\n" << slurp(state_.path());
      if (state->modals.empty()) {
        // The lock card: the archive's header read, nothing opened.
        EXPECT_EQ(state_.get("location"), "archive") << name;
        EXPECT_EQ(state_.get("opened"), "0") << name;
      }
      const std::optional<Png> image = picture(window, name);
      ASSERT_TRUE(image) << name;
      if (std::string(theme) == "light") {
        EXPECT_EQ(dialog_box(*image).has_value(), !state->modals.empty()) << name;
      }
      if (hanging) hanging->stop();
      EXPECT_EQ(close_window(window, pid), 0) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachState, ArchiveWindowPictures,
                         ::testing::Values("lock-card", "create", "totp-setup", "open", "extract", "progress", "notice"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace veltrix::testing

// Whole flows through the program `Veltrix` in a real window under Xvfb
// (ctest starts this program through xvfb-run), driven by real input through
// xdotool and judged by their side effects: the archive the creation dialog
// makes, read back by the console program; a second factor taken from the
// clipboard; the window closed while a job runs; names that must not break a
// frame; the automatic opening's word when no relay answers. HOME and the XDG
// folders point into a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "drand/drand.hpp"
#include "relay.hpp"
#include "testing/state_file.hpp"
#include "testing/window.hpp"
#include "totp/totp.hpp"

namespace veltrix::testing {
namespace {

// A quicknet round that the loopback relay serves, and a zone whose clock runs
// 28 seconds ahead of UTC: its whole minute 14.10.2024 17:14 is the instant
// 17:13:32 UTC, which falls on that round (rounds are 3 seconds long, so no
// whole minute of UTC does).
constexpr std::uint64_t kRound = 12040883;
constexpr const char* kZone = "VLT-0:00:28";
constexpr std::int64_t kZoneOffset = 28;

// Where the widgets are in the 960 x 620 window (the dialogs are centred).
struct Point {
  int x, y;
};
// The creation dialog.
constexpr Point kName{430, 151}, kDate{250, 217}, kHour{373, 217}, kMinute{426, 217}, kWeekPreset{355, 245},
    kTotpBox{213, 397}, kComment{480, 484}, kOk{618, 534};
// The calendar under the date button: the year and month arrows back, and
// the first day cell (column 0 of row 0).
constexpr Point kYearBack{228, 278}, kMonthBack{257, 278}, kFirstDay{225, 323}, kYearList{240, 250};
constexpr int kDayStepY = 26;
// The second-factor set-up dialog.
constexpr Point kCopy{402, 284}, kCode{432, 348}, kCreate{555, 483};
// Pixels that show a dialog is drawn: the creation dialog's OK button in the
// accent colour, the set-up dialog's create button while it is disabled.
constexpr Point kOkFill{590, 534}, kCreateFill{530, 475};
constexpr std::array<int, 4> kAccent{47, 111, 184, 255}, kDisabledAccent{129, 168, 212, 255};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The text after "key" up to the line's end in `text`, or empty.
std::string line_value(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  return text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

// Local date and time of `t` in the test zone, as the console writes it.
std::string zone_time_text(std::int64_t t) {
  const std::time_t local = static_cast<std::time_t>(t + kZoneOffset);
  std::tm tm{};
  gmtime_r(&local, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

// The rightmost column in x0..x1, y0..y1 with a pixel far from `fill`; -1
// when there is none.
int ink_right(const Png& png, const std::array<int, 4>& fill, int x0, int x1, int y0, int y1) {
  for (int x = x1; x >= x0; --x) {
    for (int y = y0; y <= y1; ++y) {
      const auto p = png.at(x, y);
      if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 120) return x;
    }
  }
  return -1;
}

class FlowTest : public WindowTestBase {
 protected:
  // The programs start in the temporary home, so a relative name that is
  // resolved against the working folder lands there and is seen.
  void SetUp() override {
    WindowTestBase::SetUp();
    previous_folder_ = fs::current_path();
    fs::current_path(home_);
  }
  void TearDown() override {
    fs::current_path(previous_folder_);
    WindowTestBase::TearDown();
  }
  // A folder under the temporary home with files of the given contents.
  fs::path make_folder(const std::string& name, const std::map<std::string, std::string>& files) {
    const fs::path dir = home_ / name;
    fs::create_directories(dir);
    for (const auto& [file, content] : files) std::ofstream(dir / file, std::ios::binary) << content;
    return dir;
  }

  // Starts the program and waits for its window, titled by the folder shown;
  // the id of that window, empty when none came.
  std::string start_program(const std::vector<std::string>& args, const fs::path& shown,
                            std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv{VELTRIX_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("VELTRIX_LANG", "en");
    env.emplace("TZ", kZone);
    pid_ = start(argv, env);
    const std::string id = find_window(shown.string() + " — Veltrix");
    window_ = id;
    return id.empty() || !first_frames() ? std::string() : id;
  }

  // Waits until the window shows `colour` at `p`.
  bool wait_for_colour(Point p, const std::array<int, 4>& colour) {
    return wait_until([&] { return pixel_at(window_, p.x, p.y) == colour; });
  }

  using WindowTestBase::click;
  void click(Point p) { click(window_, p.x, p.y); }
  // A drag field takes a typed number after a click with Ctrl held (a double
  // click may fall into one slow frame and count once); Enter keeps it.
  void set_number(Point field, const std::string& value) {
    move(window_, field.x, field.y);
    input("keydown Control_L");
    input("click 1");
    input("keyup Control_L");
    type(value);
    key("Return");
  }

  // Waits until `path` exists and no temporary file of an archive is left
  // beside it (the create job renames its temporary file into place).
  static bool wait_for_archive(const fs::path& path) {
    return wait_until([&] { return fs::exists(path) && temporary_files(path.parent_path()).empty(); });
  }
  static std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".vltx-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  // The console program's standard output and error for `args`, with the
  // test zone, the relay and the second factor in its environment.
  std::string console(const std::string& args, const std::string& relay = "http://127.0.0.1:9",
                      const std::string& secret = "") {
    return run_output("env HOME='" + home_.string() + "' TZ='" + kZone + "' VELTRIX_DRAND_RELAYS='" + relay +
                      "' VLTX_2FA='" + secret + "' " + VLTX_PROGRAM + " " + args + " 2>&1");
  }

  pid_t pid_ = -1;
  std::string window_;
  fs::path previous_folder_;
};

// The name, the unlock time through a preset and the fields, and a comment,
// all typed and clicked: the console reads that time and comment back. The
// name is typed bare: it gets its extension and the folder of what is packed.
TEST_F(FlowTest, TheCreationDialogMakesTheArchiveItShows) {
  const fs::path dir = make_folder("pack", {{"notes.txt", "notes of the meeting"}});
  ASSERT_FALSE(start_program({"--add", (dir / "notes.txt").string()}, dir).empty());
  ASSERT_TRUE(wait_for_colour(kOkFill, kAccent)) << "no creation dialog";
  const fs::path target = dir / "chosen.vltx";

  click(kName);
  // Ctrl is held across frames: a slow frame may not see a quick chord.
  input("keydown Control_L");
  input("key a");
  input("keyup Control_L");
  type("chosen");
  const std::int64_t before = vltx::base::system_now().seconds;
  click(kWeekPreset);
  const std::int64_t after = vltx::base::system_now().seconds;
  set_number(kHour, "09");
  set_number(kMinute, "41");
  const std::string comment = "seen before opening %s%n a##b";
  click(kComment);
  type(comment);
  click(kOk);
  ASSERT_TRUE(wait_for_archive(target)) << "no archive at " << target;
  EXPECT_FALSE(fs::exists(home_ / "chosen.vltx")) << "the name was resolved against the working folder";

  const std::string info = console("info '" + target.string() + "'");
  // A week from the click at 09:41 local time, on the date of either end of
  // the click (it may straddle midnight). The console shows the later of that
  // time and its round's, a second or two after it.
  std::vector<std::string> expected;
  for (std::int64_t t : {before, after}) expected.push_back(zone_time_text(t + 7 * 86400).substr(0, 11) + "09:41:00");
  auto header = vltx::archive::read_info(target);
  ASSERT_TRUE(header.ok()) << header.error().full();
  const std::string unlock = zone_time_text(header.value().unlock_at.seconds);
  EXPECT_TRUE(unlock == expected[0] || unlock == expected[1]) << unlock;
  EXPECT_EQ(line_value(info, "Откроется:  ").substr(0, 16), unlock.substr(0, 16)) << info;
  EXPECT_EQ(line_value(info, "drand:      quicknet, раунд "),
            std::to_string(vltx::drand::round_at(header.value().unlock_at)))
      << info;
  EXPECT_EQ(line_value(info, "Комментарий: "), comment) << info;
  EXPECT_EQ(line_value(info, "2FA:        "), "нет") << info;
}

// Escape in the calendar's year list closes the list alone; the next one
// the calendar, the third the dialog.
TEST_F(FlowTest, EscapeClosesTheInnermostOfTheCalendarAndTheDialog) {
  const fs::path dir = make_folder("pack", {{"notes.txt", "x"}});
  StateFile state(home_ / "state.txt");
  ASSERT_FALSE(start_program({"--add", (dir / "notes.txt").string()}, dir, {{"VELTRIX_STATE", state.path().string()}})
                   .empty());
  ASSERT_TRUE(wait_for_colour(kOkFill, kAccent)) << "no creation dialog";
  click(kDate);
  ASSERT_TRUE(state.wait_for("popups", "1")) << "the calendar";
  click(kYearList);
  ASSERT_TRUE(state.wait_for("popups", "2")) << "the year list";
  EXPECT_TRUE(picture(window_, "calendar-year-list.png"));
  struct Step {
    const char* popups;
    const char* modals;
  };
  for (const Step& step : {Step{"1", "create"}, Step{"0", "create"}, Step{"0", ""}}) {
    key("Escape");
    EXPECT_TRUE(state.wait([&](const StateFile::Facts& f) {
      return f.count("popups") && f.at("popups") == step.popups && f.count("modals") && f.at("modals") == step.modals;
    })) << step.popups << "/" << step.modals << "\n" << slurp(state.path());
  }
}

// With a second factor: the date chosen in the calendar, the secret taken
// from the clipboard, the code computed from it and typed. The console opens
// the archive through the loopback relay with that secret.
TEST_F(FlowTest, ASecondFactorFromTheClipboardOpensTheArchive) {
  const fs::path dir = make_folder("guarded", {{"plan.txt", "the plan"}});
  // The dialog starts at tomorrow by the program's clock as it starts: back
  // to October 2024 through the arrows, then 14 October, a Monday in the
  // grid's third row. Tomorrow's month read before the start and once the
  // dialog is drawn is the dialog's when the two agree; a start across the
  // turn of a month is made again.
  const auto months_after_october_2024 = [] {
    const std::time_t tomorrow = static_cast<std::time_t>(vltx::base::system_now().seconds + 86400 + kZoneOffset);
    std::tm start{};
    gmtime_r(&tomorrow, &start);
    return (start.tm_year + 1900 - 2024) * 12 + start.tm_mon - 9;
  };
  const StateFile state(home_ / "state.txt");
  int months_back = -1;
  for (int attempt = 0; attempt < 2 && months_back < 0; ++attempt) {
    const int before = months_after_october_2024();
    ASSERT_FALSE(start_program({"--add", (dir / "plan.txt").string()}, dir, {{"VELTRIX_STATE", state.path().string()}})
                     .empty());
    ASSERT_TRUE(wait_for_colour(kOkFill, kAccent)) << "no creation dialog";
    if (months_after_october_2024() == before) {
      months_back = before;
    } else {
      ::kill(pid_, SIGKILL);
      wait_exit(pid_);
    }
  }
  ASSERT_GE(months_back, 0) << "every start fell on the turn of a month";
  const fs::path target = dir / "plan.vltx";

  click(kDate);
  for (int i = 0; i < months_back / 12; ++i) click(kYearBack);
  for (int i = 0; i < months_back % 12; ++i) click(kMonthBack);
  click({kFirstDay.x, kFirstDay.y + 2 * kDayStepY});
  set_number(kHour, "17");
  set_number(kMinute, "14");
  click(kTotpBox);
  click(kOk);
  ASSERT_TRUE(wait_for_colour(kCreateFill, kDisabledAccent)) << "no set-up dialog";

  click(kCopy);
  const std::string copied = trimmed(run_output("timeout " + std::to_string(kCeiling.count() / 1000) +
                                                " xclip -o -selection clipboard 2>/dev/null"));
  auto secret = vltx::totp::parse_totp_secret(copied);
  ASSERT_TRUE(secret.ok()) << "clipboard: " << copied;
  EXPECT_EQ(copied.size(), 32u) << copied;
  // The code of the moment, typed and confirmed. One typed so slowly (a
  // loaded machine) that the clock passed the steps the dialog accepts
  // leaves the dialog up once the click is taken in: a fresh code then
  // replaces it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    char code[8];
    std::snprintf(code, sizeof code, "%06u",
                  vltx::totp::totp_value({secret.value().data(), secret.value().size()},
                                         static_cast<std::uint64_t>(vltx::base::system_now().seconds)));
    click(kCode);
    input("keydown Control_L");
    input("key a");
    input("keyup Control_L");
    type(code);
    click(kCreate);
    if (!settle() || !state.wait_for("job", "none") || state.get("modals") != "totp-setup") break;
  }
  ASSERT_TRUE(wait_for_archive(target)) << "no archive at " << target;

  const std::string info = console("info '" + target.string() + "'");
  auto header = vltx::archive::read_info(target);
  ASSERT_TRUE(header.ok()) << header.error().full();
  EXPECT_EQ(zone_time_text(header.value().unlock_at.seconds), "14.10.2024 17:14:00");
  EXPECT_EQ(line_value(info, "Откроется:  ").substr(0, 16), "14.10.2024 17:14") << info;
  EXPECT_EQ(line_value(info, "drand:      quicknet, раунд "), std::to_string(kRound)) << info;
  EXPECT_EQ(line_value(info, "2FA:        "), "да") << info;

  vltx::testkit::LoopbackRelay relay;
  const std::string other_secret(32, 'A');
  EXPECT_EQ(console("list '" + target.string() + "'", relay.base(), other_secret).find("plan.txt"), std::string::npos)
      << "the archive opened without its second factor";
  const fs::path out = home_ / "out";
  const std::string extracted = console("extract '" + target.string() + "' -o '" + out.string() + "'", relay.base(), copied);
  std::ifstream in(out / "plan.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "the plan") << extracted;
}

// Closing the window while the create job packs a large file: the job is
// cancelled and joined, and neither the archive nor its temporary file stays
// behind. The job is held at its first report of work done until it is
// cancelled (VELTRIX_HOLD_JOBS), so the close finds it at a report however
// slow the machine. A job let go at the end of the close's wait instead
// would leave its temporary file: nobody removes it after the program.
TEST_F(FlowTest, ClosingTheWindowCancelsTheRunningJob) {
  const fs::path dir = make_folder("large", {});
  {
    // Sparse: large to pack, nothing on the disk.
    std::ofstream(dir / "large.bin").close();
    fs::resize_file(dir / "large.bin", std::uintmax_t{64} << 30);
  }
  ASSERT_FALSE(start_program({"--add", (dir / "large.bin").string()}, dir, {{"VELTRIX_HOLD_JOBS", "1"}}).empty());
  ASSERT_TRUE(wait_for_colour(kOkFill, kAccent)) << "no creation dialog";
  click(kOk);
  // The job has begun once its temporary file is there.
  ASSERT_TRUE(wait_until([&] { return !temporary_files(dir).empty(); })) << "the create job did not start";

  request_close(window_);
  EXPECT_EQ(wait_exit(pid_), 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"large.bin"});
}

// Names that a format string or a widget label would break, as a folder's
// rows, inside an archive opened in the window, and as a locked archive's
// comment: every frame is drawn, each name whole on its own line.
TEST_F(FlowTest, HostileNamesInFoldersAndArchives) {
  // A line feed or an escape in a name is written out on its own row.
  const std::vector<std::string> names = {"%s%n%s%n.txt", "a##b.txt", "###only.txt",
                                          "\xE2\x80\x8F" "right-to-left" "\xE2\x80\x8E" ".txt", "\xFF\xFE broken.bin",
                                          "two\nlines.txt", "esc\x1b[2J.txt"};
  std::map<std::string, std::string> files;
  for (const std::string& n : names) files[n] = n;
  const fs::path in = make_folder("hostile", files);
  std::vector<fs::path> inputs;
  for (const std::string& n : names) inputs.push_back(in / n);
  vltx::testkit::LoopbackRelay relay;
  for (const char* place : {"folder", "opened", "locked"}) {
    SCOPED_TRACE(place);
    const std::string p = place;
    fs::path shown = in;
    if (p != "folder") {
      vltx::archive::CreateOptions o;
      o.unlock_at = p == "opened" ? vltx::drand::round_time(kRound) : vltx::base::Instant::from_unix(4'000'000'000);
      o.comment = "%s%n%s%n a##b ###c \xFF \xE2\x80\x8F";
      shown = home_ / ("hostile-" + p + ".vltx");
      auto header = vltx::archive::create_archive(shown, inputs, o);
      ASSERT_TRUE(header.ok()) << header.error().full();
    }
    // The picture once the rows are listed, or the lock card is shown.
    const StateFile state(root_ / ("state-" + p + ".txt"));
    const pid_t pid = start({VELTRIX_PROGRAM}, {{"VELTRIX_OPEN", shown.string()},
                                                {"VELTRIX_DRAND_RELAYS", relay.base()},
                                                {"VELTRIX_LANG", "en"},
                                                {"VELTRIX_STATE", state.path().string()}});
    const std::string id = find_window(".* — Veltrix");
    ASSERT_FALSE(id.empty());
    const std::string rows = p == "locked" ? "0" : std::to_string(names.size());
    ASSERT_TRUE(state.wait([&](const StateFile::Facts& f) {
      const auto has = [&](const char* key, const std::string& value) { return f.count(key) && f.at(key) == value; };
      return has("job", "none") && has("modals", "") && has("rows", rows) &&
             (p == "folder" || has("opened", p == "opened" ? "1" : "0"));
    })) << slurp(state.path());
    std::optional<Png> image = picture(id, "hostile-names-" + p + ".png");
    ASSERT_EQ(close_window(id, pid), 0);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 960);
    if (p != "locked") {
      EXPECT_EQ(text_lines(*image, {255, 255, 255, 255}, 160), static_cast<int>(names.size()));
      // "a##b.txt", the third row, whole: a label would stop at "a".
      EXPECT_GT(ink_right(*image, {255, 255, 255, 255}, 18, 340, 203, 217), 60);
    } else {
      // The comment in the lock card, whole: a label would stop at the first "##".
      EXPECT_GT(ink_right(*image, {246, 248, 251, 255}, 220, 735, 435, 450), 360);
    }
  }
}

// An archive whose time comes while it is shown, with a relay that answers
// only errors: the user's attempt finds it locked; the automatic one, once
// the time has come, asks the relay again and says so in the status line,
// with no window over the view.
TEST_F(FlowTest, TheAutomaticAttemptReportsNoRelayInTheStatusLine) {
  const fs::path in = make_folder("soon", {{"soon.txt", "soon"}});
  const fs::path archive = home_ / "soon.vltx";
  vltx::testkit::LoopbackRelay relay;
  relay.set_behaviour(vltx::testkit::RelayBehaviour::ServerError);
  const StateFile state(home_ / "state.txt");
  const auto reported = [](const StateFile::Facts& f, const char* key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
  };
  // The archive's time comes `lead` seconds after it is made, so the user's
  // attempt at the start finds it locked. A start slower than that (a loaded
  // machine) finds it due at once, which is no run of this flow: it is made
  // again with a longer lead, at most a few times.
  std::string locked;
  std::size_t asked = 0;
  for (std::int64_t lead = 3; locked.empty() && lead <= 48; lead *= 4) {
    vltx::archive::CreateOptions o;
    o.unlock_at = vltx::base::Instant::from_unix(vltx::base::system_now().seconds + lead);
    fs::remove(archive);
    fs::remove(state.path());
    auto header = vltx::archive::create_archive(archive, {in / "soon.txt"}, o);
    ASSERT_TRUE(header.ok()) << header.error().full();
    pid_ = start({VELTRIX_PROGRAM}, {{"VELTRIX_OPEN", archive.string()},
                                     {"VELTRIX_DRAND_RELAYS", relay.base()},
                                     {"VELTRIX_LANG", "en"},
                                     {"VELTRIX_STATE", state.path().string()}});
    // The user's attempt has asked the relay, and its word is on the status
    // line, or (too late) in a notice.
    StateFile::Facts first;
    ASSERT_TRUE(state.wait([&](const StateFile::Facts& f) {
      first = f;
      return reported(f, "job") == "none" && (!reported(f, "status").empty() || !reported(f, "notice").empty());
    })) << slurp(state.path());
    if (reported(first, "status").starts_with("The archive is still locked until ")) {
      locked = reported(first, "status");
      asked = relay.requests().size();
    } else {
      ::kill(pid_, SIGKILL);
      wait_exit(pid_);
    }
  }
  ASSERT_FALSE(locked.empty()) << "every start came after the archive's time";
  EXPECT_GE(asked, 1u) << "the user's attempt asked the relay";
  // The automatic attempt asks again, and another word takes the status
  // line's place, with no dialog.
  ASSERT_TRUE(state.wait([&](const StateFile::Facts& f) {
    return relay.requests().size() > asked && reported(f, "job") == "none" && !reported(f, "status").empty() &&
           reported(f, "status") != locked;
  })) << "no automatic attempt:\n" << slurp(state.path());
  EXPECT_EQ(state.get("status"), "The drand node does not serve the archive's round, retrying in 30 seconds")
      << slurp(state.path());
  EXPECT_EQ(state.get("modals"), "") << slurp(state.path());
  EXPECT_EQ(state.read().count("notice"), 0u) << slurp(state.path());
  // Nor a window drawn over the view by the frames after the word.
  window_ = find_window(".* — Veltrix");
  ASSERT_FALSE(window_.empty());
  ASSERT_TRUE(frames().frames_after_expose());
  const std::optional<Png> shown = capture_window(window_);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->at(900, 500), (std::array<int, 4>{255, 255, 255, 255})) << "a window over the view";
  EXPECT_TRUE(running(pid_));
}

}  // namespace
}  // namespace veltrix::testing

// The creation dialogs in a real window under Xvfb (ctest starts this program
// through xvfb-run): screenshots in both themes and two languages, kept in the
// build folder for a look; the set-up's QR code read back from its picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/instant.hpp"
#include "testing/window.hpp"
#include "totp/totp.hpp"

namespace veltrix::testing {
namespace {

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string value_of(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

class CreateWindowTest : public WindowTestBase {
 protected:
  // Starts the demo in `mode` (logging to `log`) with `env`, and gives its
  // window once its first frames are drawn; "" when none came.
  std::string start_demo(const std::string& mode, const fs::path& log, const std::map<std::string, std::string>& env,
                         pid_t& pid) {
    pid = start({CREATE_DEMO, mode, log.string()}, env);
    const std::string window = find_window("Veltrix create demo");
    return window.empty() || !first_frames() ? std::string() : window;
  }
  // The log's lines once one starting with `key` is there.
  static std::string wait_for(const fs::path& log, const std::string& key) {
    std::string v;
    wait_until([&] { return !(v = value_of(read_lines(log), key)).empty(); });
    return v;
  }
};

// Where the widgets are in the 960 x 620 window (the dialogs are centred).
constexpr int kCommentX = 480, kCommentY = 485, kOkX = 618, kOkY = 535, kHourPresetX = 229, kPresetY = 246,
              kDateX = 256, kDateY = 218;
constexpr int kCodeX = 452, kCodeY = 350, kCreateX = 555, kCreateY = 484;

TEST_F(CreateWindowTest, ScreenshotsAndTheQrCodeReadsBack) {
  for (const char* mode : {"create", "totp"}) {
    for (const char* lang : {"ru", "en"}) {
      for (const char* theme : {"light", "dark"}) {
        const std::string name = std::string("create-") + mode + "-" + lang + "-" + theme;
        SCOPED_TRACE(name);
        const fs::path png = shots_ / (name + ".png");
        const fs::path log = home_ / (name + ".log");
        fs::remove(png);
        // The dialog is there from the first frame on; the picture is taken
        // once the frames after it have settled its layout.
        pid_t pid = -1;
        const std::string window = start_demo(mode, log, {{"VELTRIX_LANG", lang}, {"VELTRIX_THEME", theme}}, pid);
        ASSERT_FALSE(window.empty());
        std::optional<Png> image = picture(window, name + ".png");
        ASSERT_EQ(close_window(window, pid), 0);
        ASSERT_TRUE(image.has_value()) << png;
        EXPECT_EQ(image->width, 960);
        EXPECT_EQ(image->height, 620);
        if (std::string(mode) != "totp") continue;
        // The QR code as a reader sees it: exactly the link of the secret.
        const std::string link = value_of(read_lines(log), "link");
        ASSERT_EQ(link.rfind("otpauth://totp/Veltrix:", 0), 0u) << link;
        std::string decoded = run_output("zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null");
        while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
        EXPECT_EQ(decoded, link);
      }
    }
  }
}

TEST_F(CreateWindowTest, TheCreationDialogTakesRealInput) {
  const fs::path log = home_ / "create.log";
  pid_t pid = -1;
  const std::string window = start_demo("create", log, {{"VELTRIX_LANG", "ru"}}, pid);
  ASSERT_FALSE(window.empty());
  // The program takes the preset's click in at some moment between these two.
  const std::int64_t before = vltx::base::system_now().seconds;
  click(window, kHourPresetX, kPresetY);
  const std::int64_t after = vltx::base::system_now().seconds;
  click(window, kCommentX, kCommentY);
  type("seen before opening");
  click(window, kOkX, kOkY);
  ASSERT_EQ(wait_exit(pid), 0);
  const std::string confirmed = value_of(read_lines(log), "confirm");
  ASSERT_FALSE(confirmed.empty());
  const auto bar = confirmed.find('|');
  const auto bar2 = confirmed.find('|', bar + 1);
  EXPECT_EQ(confirmed.substr(0, bar), "/home/user/Документы/Документы.vltx");
  EXPECT_EQ(confirmed.substr(bar2 + 1), "seen before opening");
  // "+1 час": an hour from the click, seconds dropped.
  const auto when = vltx::base::parse_rfc3339(confirmed.substr(bar + 1, bar2 - bar - 1));
  ASSERT_TRUE(when.ok()) << confirmed;
  EXPECT_GE(when.value().seconds, before + 3600 - 59);
  EXPECT_LE(when.value().seconds, after + 3600);
  EXPECT_EQ(when.value().seconds % 60, 0);
}

TEST_F(CreateWindowTest, TheRightCodeEnablesCreating) {
  const fs::path log = home_ / "totp.log";
  pid_t pid = -1;
  const std::string window = start_demo("totp", log, {{"VELTRIX_LANG", "ru"}}, pid);
  ASSERT_FALSE(window.empty());
  const std::string base32 = wait_for(log, "secret");
  auto secret = vltx::totp::parse_totp_secret(base32);
  ASSERT_TRUE(secret.ok()) << base32;
  // Disabled until the code is right: a click does nothing.
  click(window, kCreateX, kCreateY);
  EXPECT_TRUE(value_of(read_lines(log), "create").empty());
  EXPECT_TRUE(running(pid));
  // The code of the moment. A code typed so slowly (a loaded machine) that
  // the clock passed the steps the dialog accepts is still refused once the
  // click is taken in: a fresh code then replaces it.
  char code[8] = "";
  for (int attempt = 0; attempt < 3 && value_of(read_lines(log), "create").empty(); ++attempt) {
    const auto now = static_cast<std::uint64_t>(vltx::base::system_now().seconds);
    std::snprintf(code, sizeof code, "%06u", vltx::totp::totp_value({secret.value().data(), secret.value().size()}, now));
    click(window, kCodeX, kCodeY);
    // All of a code typed before selected (Ctrl held across frames), and
    // replaced by the one typed now.
    input("keydown Control_L");
    input("key a");
    input("keyup Control_L");
    type(code);
    click(window, kCreateX, kCreateY);
  }
  ASSERT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(value_of(read_lines(log), "create"), code);
}

TEST_F(CreateWindowTest, TheDatePickerPopsUp) {
  for (const char* theme : {"light", "dark"}) {
    const fs::path png = shots_ / (std::string("create-calendar-ru-") + theme + ".png");
    fs::remove(png);
    fs::remove(home_ / "calendar.log");
    pid_t pid = -1;
    const std::string window =
        start_demo("create", home_ / "calendar.log", {{"VELTRIX_LANG", "ru"}, {"VELTRIX_THEME", theme}}, pid);
    ASSERT_FALSE(window.empty());
    click(window, kDateX, kDateY);
    std::optional<Png> image = picture(window, png.filename().string());
    ASSERT_EQ(close_window(window, pid), 0);
    ASSERT_TRUE(image.has_value()) << png;
    // The chosen day is marked in the accent colour below the button.
    const std::array<int, 4> accent = std::string(theme) == "dark" ? std::array<int, 4>{53, 120, 200, 255}
                                                                    : std::array<int, 4>{47, 111, 184, 255};
    int marked = 0;
    for (int y = kDateY + 14; y < 500; ++y) {
      for (int x = 180; x < 560; ++x) marked += image->at(x, y) == accent ? 1 : 0;
    }
    EXPECT_GT(marked, 200) << png;
  }
}

}  // namespace
}  // namespace veltrix::testing

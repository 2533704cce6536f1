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
#include <thread>
#include <vector>

#include "base/instant.hpp"
#include "stb_image.h"
#include "totp/totp.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

class CreateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "veltrix-create-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    shots_ = fs::path(VLTX_BINARY_DIR) / "screenshots";
    fs::create_directories(shots_);
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const char* var : {"VELTRIX_LANG", "VELTRIX_THEME", "VELTRIX_SCREENSHOT", "VELTRIX_SCREENSHOT_FRAMES",
                            "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
      all.erase(var);
    }
    all["HOME"] = home_.string();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "APPDATA",
                            "LOCALAPPDATA"}) {
      fs::path dir = home_ / var;
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
      all[var] = dir.string();
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : all) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (std::string& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      execve(args[0], args.data(), envp.data());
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

  // The X window id of the demo's window.
  static std::string find_window() {
    std::string out = run_output(
        "timeout 30 xdotool search --sync --onlyvisible --name '^Veltrix create demo$' 2>/dev/null | head -n 1");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  static void click(const std::string& window, int x, int y) {
    run_output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(150ms);
    run_output("xdotool click 1");
    std::this_thread::sleep_for(300ms);
  }
  // The window's first frames are drawn: the demo logs "ready" before its
  // first frame, and a click before the layout exists would be lost.
  static bool wait_until_ready(const fs::path& log) {
    for (int i = 0; i < 300; ++i) {
      for (const std::string& line : read_lines(log)) {
        if (line == "ready") {
          std::this_thread::sleep_for(1s);
          return true;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // The log's lines once one starting with `key` is there (30 s at most).
  static std::string wait_for(const fs::path& log, const std::string& key) {
    for (int i = 0; i < 300; ++i) {
      const std::string v = value_of(read_lines(log), key);
      if (!v.empty()) return v;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  fs::path home_;
  fs::path shots_;
  std::vector<pid_t> children_;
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
        pid_t pid = start({CREATE_DEMO, mode, log.string()}, {{"VELTRIX_LANG", lang},
                                                             {"VELTRIX_THEME", theme},
                                                             {"VELTRIX_SCREENSHOT", png.string()},
                                                             {"VELTRIX_SCREENSHOT_FRAMES", "30"}});
        ASSERT_EQ(wait_exit(pid, 90s), 0);
        std::optional<Png> image = load_png(png);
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
  pid_t pid = start({CREATE_DEMO, "create", log.string()}, {{"VELTRIX_LANG", "ru"}});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(wait_until_ready(log));
  const std::int64_t clicked = vltx::system_now().seconds;
  click(window, kHourPresetX, kPresetY);
  click(window, kCommentX, kCommentY);
  run_output("xdotool type --delay 60 'seen before opening'");
  std::this_thread::sleep_for(300ms);
  click(window, kOkX, kOkY);
  ASSERT_EQ(wait_exit(pid, 30s), 0);
  const std::string confirmed = value_of(read_lines(log), "confirm");
  ASSERT_FALSE(confirmed.empty());
  const auto bar = confirmed.find('|');
  const auto bar2 = confirmed.find('|', bar + 1);
  EXPECT_EQ(confirmed.substr(0, bar), "/home/user/Документы/Документы.vltx");
  EXPECT_EQ(confirmed.substr(bar2 + 1), "seen before opening");
  // "+1 час": an hour from the click, seconds dropped.
  const auto when = vltx::parse_rfc3339(confirmed.substr(bar + 1, bar2 - bar - 1));
  ASSERT_TRUE(when.ok()) << confirmed;
  EXPECT_GE(when.value().seconds, clicked + 3600 - 60);
  EXPECT_LE(when.value().seconds, clicked + 3600 + 30);
  EXPECT_EQ(when.value().seconds % 60, 0);
}

TEST_F(CreateWindowTest, TheRightCodeEnablesCreating) {
  const fs::path log = home_ / "totp.log";
  pid_t pid = start({CREATE_DEMO, "totp", log.string()}, {{"VELTRIX_LANG", "ru"}});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(wait_until_ready(log));
  const std::string base32 = wait_for(log, "secret");
  auto secret = vltx::parse_totp_secret(base32);
  ASSERT_TRUE(secret.ok()) << base32;
  // Disabled until the code is right: a click does nothing.
  click(window, kCreateX, kCreateY);
  EXPECT_TRUE(value_of(read_lines(log), "create").empty());
  EXPECT_EQ(wait_exit(pid, 0s), -1);
  char code[8];
  const auto now = static_cast<std::uint64_t>(vltx::system_now().seconds);
  std::snprintf(code, sizeof code, "%06u", vltx::totp_value({secret.value().data(), secret.value().size()}, now));
  click(window, kCodeX, kCodeY);
  run_output(std::string("xdotool type --delay 80 '") + code + "'");
  std::this_thread::sleep_for(500ms);
  click(window, kCreateX, kCreateY);
  ASSERT_EQ(wait_exit(pid, 30s), 0);
  EXPECT_EQ(value_of(read_lines(log), "create"), code);
}

TEST_F(CreateWindowTest, TheDatePickerPopsUp) {
  for (const char* theme : {"light", "dark"}) {
    const fs::path png = shots_ / (std::string("create-calendar-ru-") + theme + ".png");
    fs::remove(png);
    fs::remove(home_ / "calendar.log");
    pid_t pid = start({CREATE_DEMO, "create", (home_ / "calendar.log").string()},
                      {{"VELTRIX_LANG", "ru"},
                       {"VELTRIX_THEME", theme},
                       {"VELTRIX_SCREENSHOT", png.string()},
                       {"VELTRIX_SCREENSHOT_FRAMES", "200"}});
    const std::string window = find_window();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_until_ready(home_ / "calendar.log"));
    click(window, kDateX, kDateY);
    ASSERT_EQ(wait_exit(pid, 60s), 0);
    std::optional<Png> image = load_png(png);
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

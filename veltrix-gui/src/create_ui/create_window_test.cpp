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

#include "stb_image.h"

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

  fs::path home_;
  fs::path shots_;
  std::vector<pid_t> children_;
};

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

}  // namespace

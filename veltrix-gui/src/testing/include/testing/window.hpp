// Test helpers for real windows under Xvfb: a fixture that starts programs
// with HOME, the XDG folders and APPDATA-like variables in a temporary folder
// (and kills what is left at the end), PNG reading for pixel probes, and a
// shell command's output (xdotool, zbarimg). Test code only.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stb_image.h"

extern char** environ;

namespace veltrix::testing {

namespace fs = std::filesystem;

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  std::array<int, 4> at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

inline std::optional<Png> load_png(const fs::path& path) {
  Png png;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &n, 4);
  if (data == nullptr) return std::nullopt;
  png.rgba.assign(data, data + static_cast<std::size_t>(png.width) * png.height * 4);
  stbi_image_free(data);
  return png;
}

// What a shell command prints on standard output.
inline std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The X window id of the window titled exactly `title` (a POSIX extended
// regular expression between ^ and $), waiting up to `seconds` for it; empty
// when none came.
inline std::string find_window(const std::string& title, int seconds = 30) {
  std::string out = run_output("timeout " + std::to_string(seconds) + " xdotool search --sync --onlyvisible --name '^" +
                               title + "$' 2>/dev/null | head -n 1");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class WindowTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "veltrix-window-test-XXXXXX").string();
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

  // Starts `argv` with this process's environment less the variables that
  // steer the programs, the private folders under the temporary home, and
  // `env` on top.
  pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const char* var : {"VELTRIX_LANG", "VELTRIX_THEME", "VELTRIX_SCREENSHOT", "VELTRIX_SCREENSHOT_FRAMES",
                            "VELTRIX_DEMO", "VELTRIX_OPEN", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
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

  // The exit status, or -1 when the child did not end in time (it is killed
  // at the end of the test then).
  int wait_exit(pid_t pid, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  fs::path home_;
  fs::path shots_;
  std::vector<pid_t> children_;
};

}  // namespace veltrix::testing

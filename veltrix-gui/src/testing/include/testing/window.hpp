// Test helpers for real windows under Xvfb, shared by the window's and the
// installer's window tests. Test code only.
//
// `WindowTestBase` starts programs with HOME, TMPDIR, the XDG folders and the
// APPDATA-like variables in a temporary folder (and kills what is left at the
// end). Every program it starts keeps a frame log (VELTRIX_FRAME_LOG, see
// runtime/frame_log.hpp), and input goes through `input`, `move`, `click`,
// `key` and `type`: each runs xdotool and then waits for the frames that take
// the input in, never for a fixed time. A state the program shows (a picture,
// a file, a title, its state report) is waited for by polling it; once it is
// there, `picture` waits for the frames that settle its layout and keeps the
// window's pixels. Also here: the window's pixels and a close request as the
// X server takes them, PNG reading and writing for pixel probes, and a shell
// command's output (xdotool, zbarimg).
//
// Test sources put their cases in this namespace (inside an unnamed one), so
// the helpers, `fs` and the chrono literals need no using-declarations.
//
// Each window test runs on an X server of its own (testing/on_xvfb.sh); link
// X11 and compile testing/window_x11.cpp in (vltx_window_test does both).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stb_image.h"
#include "stb_image_write.h"
#include "testing/files.hpp"
#include "testing/wait.hpp"

extern char** environ;

namespace veltrix::testing {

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

inline std::optional<Png> load_png(const fs::path& path) {
  Png png;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &n, 4);
  if (data == nullptr) return std::nullopt;
  png.rgba.assign(data, data + static_cast<std::size_t>(png.width) * png.height * 4);
  stbi_image_free(data);
  return png;
}

// Writes `png` to `path` for a look; false when it could not.
inline bool save_png(const Png& png, const fs::path& path) {
  return stbi_write_png(path.c_str(), png.width, png.height, 4, png.rgba.data(), png.width * 4) != 0;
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
// regular expression between ^ and $) as the X server shows it now; empty
// when there is none.
inline std::string window_titled(const std::string& title) {
  std::string out = run_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  out.resize(std::min(out.size(), out.find_first_of("\n ")));
  return out;
}

// window_titled once the window is there; empty when none came. Asked every
// 50 ms (xdotool's own --sync waits half a second between its looks);
// WindowTestBase::find_window first waits for the program's first frame,
// when its window is there.
inline std::string find_window(const std::string& title) {
  std::string out;
  wait_until([&] { return !(out = window_titled(title)).empty(); }, 50ms);
  return out;
}

// The X side (testing/window_x11.cpp). A window is named by its id as
// xdotool prints it.
// The window's pixels as the X server holds them now.
std::optional<Png> capture_window(const std::string& window);
// One pixel of the window as the X server holds it now, read alone; black
// when the window or the point is not there.
std::array<int, 4> pixel_at(const std::string& window, int x, int y);
// Asks the window to close as a window manager's close button does.
void request_close(const std::string& window);
// The window's _NET_WM_ICON as straight RGBA (the property holds its width,
// its height, then one ARGB value per pixel); none when it has no whole icon.
std::optional<Png> window_icon(const std::string& window);

// Lines of ink (pixels far from `fill`) in the name column of the file table,
// x 20..339, between `top` and `bottom` (the body rows start below the
// 26-point header row, at y 160).
inline int text_lines(const Png& png, const std::array<int, 4>& fill, int top = 160, int bottom = 590) {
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


// Whether the child `pid` has ended, without reaping it (wait_exit still gets
// its status).
inline bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The environment of a program that a test double-clicks (see
// WindowTestBase::double_click): a double-click time of ten minutes.
inline const std::pair<std::string, std::string> kLongDoubleClick{"VELTRIX_DOUBLE_CLICK_TIME", "600"};

// Asks every window shown on the X server for a redraw (an Expose), once the
// server has handled everything sent to it before; see frames_after_expose.
void expose_windows();

// The frames a started program has drawn, read from its frame log: the
// program appends one byte per frame, so the file's size is the count, and
// the byte is 'x' for a frame the window system asked for.
class Frames {
 public:
  Frames() = default;
  Frames(fs::path log, pid_t pid) : log_(std::move(log)), pid_(pid) {}

  std::uint64_t count() const {
    struct stat st {};
    return ::stat(log_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // The number of the first frame at or after frame `from` (counting from
  // 0) that the window system asked for, if one is drawn yet.
  std::optional<std::uint64_t> exposed_since(std::uint64_t from) const {
    const int fd = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::uint64_t> out;
    char buf[256];
    for (std::uint64_t at = from; !out;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
      if (n <= 0) break;
      for (ssize_t i = 0; i < n && !out; ++i)
        if (buf[i] == 'x') out = at + static_cast<std::uint64_t>(i);
      at += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return out;
  }
  // Waits until `total` frames have been drawn in all; false when the program
  // ended first, or stopped drawing (kCeiling passed).
  bool wait_for_count(std::uint64_t total) const {
    const auto until = std::chrono::steady_clock::now() + kCeiling;
    while (count() < total) {
      if (pid_ <= 0 || ended(pid_) || std::chrono::steady_clock::now() > until) return count() >= total;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Waits until `n` frames more than now have been drawn.
  bool wait_frames(std::uint64_t n) const { return wait_for_count(count() + n); }
  bool program_ended() const { return pid_ > 0 && ended(pid_); }
  // Asks the windows for a redraw and waits until the frame that answers it
  // and one frame after it are drawn. X delivers a program's events in the
  // order they were made, so by then the program has read every event sent
  // before this call (xdotool's input, a close request) and drawn a frame
  // after reading it; the loop draws two frames after any input, so the
  // second always comes. True as well when the program has ended; false when
  // it stopped drawing (kCeiling passed).
  bool frames_after_expose() const {
    const std::uint64_t from = count();
    expose_windows();
    const auto until = std::chrono::steady_clock::now() + kCeiling;
    for (;;) {
      if (const auto exposed = exposed_since(from); exposed && count() >= *exposed + 2) return true;
      if (pid_ <= 0 || ended(pid_)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

class WindowTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "veltrix-window-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    shots_ = fs::path(VLTX_BINARY_DIR) / "screenshots";
    fs::create_directories(shots_);
    fs::create_directories(root_ / "frames");
    fs::create_directories(root_ / "tmp");
    use_home(root_ / "home");
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The per-user folders of the window's programs: the XDG folders and the
  // APPDATA-like variables.
  static const std::vector<const char*>& app_folders() {
    static const std::vector<const char*> folders{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                  "XDG_RUNTIME_DIR", "APPDATA",       "LOCALAPPDATA"};
    return folders;
  }
  // Points HOME and each variable of `folders` of the programs started from
  // now on into `home` (HOME itself, and a private folder named as the
  // variable inside it, made here), and TMPDIR into the test's own "tmp";
  // no other variable is set.
  void use_home(const fs::path& home, const std::vector<const char*>& folders = app_folders()) {
    home_ = home;
    fs::create_directories(home_);
    env_.clear();
    env_["HOME"] = home_.string();
    env_["TMPDIR"] = (root_ / "tmp").string();
    for (const char* var : folders) {
      fs::path dir = home_ / var;
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
      env_[var] = dir.string();
    }
  }

  // Starts `argv` with this process's environment less `dropped_`, then
  // `env_`, then `env` on top, and a frame log of its own.
  pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const std::string& var : dropped_) all.erase(var);
    for (const auto& [k, v] : env_) all[k] = v;
    for (const auto& [k, v] : env) all[k] = v;
    const fs::path log = root_ / "frames" / (std::to_string(++started_) + ".log");
    all["VELTRIX_FRAME_LOG"] = log.string();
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
      if (quiet_) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
      }
      if (!stderr_to_.empty()) {
        const int err = open(stderr_to_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) dup2(err, 2);
      }
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    children_.push_back(pid);
    frames_ = Frames(log, pid);
    return pid;
  }

  // The exit status once the child has ended, or -1 when it did not end
  // (kCeiling passed; it is killed at the end of the test then).
  int wait_exit(pid_t pid) {
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    std::erase(children_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool running(pid_t pid) { return !ended(pid); }

  // Asks `window` to close as its title bar's button does, and gives the
  // exit status of `pid` (-1 when it did not end).
  int close_window(const std::string& window, pid_t pid) {
    request_close(window);
    return wait_exit(pid);
  }

  // The frame log of the program started last.
  const Frames& frames() const { return frames_; }

  // The window titled `title` (see testing::find_window), looked for once
  // the program started last has drawn its first frame.
  std::string find_window(const std::string& title) {
    frames_.wait_for_count(1);
    return testing::find_window(title);
  }

  // Waits for the window's first frames: the loop draws three before it
  // waits for input, and the toolkit only knows its windows (what a click
  // lands on) once a frame has laid them out.
  bool first_frames() { return settled(frames_.wait_for_count(3), "the first frames"); }

  // Waits until the layout of what the program started last shows has
  // settled: the frames that answer two redraw requests, one after the
  // other (see Frames::frames_after_expose), so at least four frames drawn
  // after the state the caller waited for. A dialog measured in its first
  // frame and placed in its second is in place by then.
  bool settle() {
    if (stalled_) return false;
    return settled(frames_.frames_after_expose() && frames_.frames_after_expose(), "a redraw");
  }
  // The picture of `window` once its layout has settled, kept as `name` in
  // the build folder's pictures; none when the window could not be read.
  std::optional<Png> picture(const std::string& window, const std::string& name) {
    if (!settle()) return std::nullopt;
    std::optional<Png> png = capture_window(window);
    if (png) save_png(*png, shots_ / name);
    return png;
  }

  // Runs `xdotool <args>` and waits until the program started last has taken
  // the input in (see Frames::frames_after_expose): a press has been seen, a
  // release taken as a click, a key typed, and a frame drawn after it. A
  // program that ends on the input (a button that closes it) has taken it
  // too; one that stops drawing fails the test, and later waits return at once.
  bool input(const std::string& args) {
    run_output("xdotool " + args);
    if (stalled_) return false;
    return settled(frames_.frames_after_expose(), "xdotool " + args);
  }
  // The pointer to (x, y) of `window`.
  bool move(const std::string& window, int x, int y) {
    return input("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
  }
  // A click at (x, y) of `window`: the pointer is there a frame before the
  // press (a press in the frame that learns the position finds nothing under
  // it), and the button is held over a frame.
  bool click(const std::string& window, int x, int y, int button = 1) {
    const std::string b = std::to_string(button);
    return move(window, x, y) && input("mousedown " + b) && input("mouseup " + b);
  }
  // Two clicks at (x, y) for the toolkit's double click, each press and
  // release taken in by frames of its own. The toolkit counts two presses
  // read in frames apart within its double-click time (0.3 s by the frames'
  // own clock), which three frames on a loaded machine outlast: a program
  // that a test double-clicks is started with kLongDoubleClick in its
  // environment. Within that time the toolkit counts on the clicks at one
  // spot (a second double click there is the third and fourth click), so a
  // test double-clicks a spot once per program.
  bool double_click(const std::string& window, int x, int y) {
    return move(window, x, y) && input("mousedown 1") && input("mouseup 1") && input("mousedown 1") &&
           input("mouseup 1");
  }
  // Keys as xdotool names them ("Escape", "ctrl+a"). A key pressed twice
  // takes two calls: the toolkit reads a key once a frame.
  bool key(const std::string& keys) { return input("key --clearmodifiers " + keys); }
  // Text typed into the focused field.
  bool type(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return input("type --delay 30 -- " + quoted + "'");
  }

  fs::path root_;   // the temporary folder: the homes and the frame logs
  fs::path home_;   // the home of the programs started from now on
  fs::path shots_;  // pictures kept in the build folder
  // The variables every program gets, and those of this process it does not.
  std::map<std::string, std::string> env_;
  std::vector<std::string> dropped_{"VELTRIX_LANG",  "VELTRIX_THEME", "VELTRIX_SCREENSHOT", "VELTRIX_SCREENSHOT_FRAMES",
                                    "VELTRIX_DEMO",  "VELTRIX_OPEN",  "LANGUAGE",           "LC_ALL",
                                    "LC_MESSAGES"};
  bool quiet_ = false;  // the programs' standard output to /dev/null
  fs::path stderr_to_;  // when set: the programs' standard error, added to this file
  std::vector<pid_t> children_;

 private:
  bool settled(bool ok, const std::string& what) {
    if (!ok) {
      stalled_ = true;
      ADD_FAILURE() << "the window drew no frames after " << what << " (" << frames_.count() << " drawn)";
    }
    return ok;
  }

  Frames frames_;
  int started_ = 0;
  bool stalled_ = false;
};

}  // namespace veltrix::testing

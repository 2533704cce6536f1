// Starting desktop programs: the shell's "open" and the zenity file dialogs.
// Every program gets an argument vector (no shell ever parses a path), its own
// session, and /dev/null for what it must not share with us.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "desktop/desktop.hpp"

extern char** environ;

namespace veltrix::desktop {
namespace {

struct Spawned {
  pid_t pid = -1;
  int err = 0;       // posix_spawnp's error (ENOENT: not installed)
  int out_fd = -1;   // read end of the child's standard output, when asked for
};

// Starts `argv[0]` from PATH. With `capture`, the child's standard output is
// a pipe whose read end is returned; otherwise /dev/null.
Spawned spawn(const std::vector<std::string>& args, bool capture) {
  Spawned s;
  int pipe_fds[2] = {-1, -1};
  if (capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    s.err = errno;
    return s;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // GTK's warnings would otherwise land in our terminal or a test's log.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  s.err = ::posix_spawnp(&s.pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) {
    ::close(pipe_fds[1]);
    if (s.err == 0) {
      s.out_fd = pipe_fds[0];
    } else {
      ::close(pipe_fds[0]);
    }
  }
  if (s.err != 0) s.pid = -1;
  return s;
}

// How a child ended: its exit status, or the signal that ended it.
struct Exit {
  int status = 0;
  int signal = 0;
};

// None when the child could not be waited for.
std::optional<Exit> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFSIGNALED(status)) return Exit{0, WTERMSIG(status)};
  return Exit{WEXITSTATUS(status), 0};
}

// The exit status of a child, or -1 when it did not exit normally.
int wait_exit(pid_t pid) {
  const std::optional<Exit> e = wait_child(pid);
  return !e || e->signal != 0 ? -1 : e->status;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

constexpr const char* kSeparator = "\n";

std::vector<std::string> filter_args(const std::optional<FileFilter>& filter) {
  if (!filter) return {};
  return {"--file-filter=" + filter->name + " | *." + filter->extension};
}

// Runs zenity and reads the chosen paths. Exit 0 with paths: chosen; exit 1:
// cancelled; anything else (not installed, crashed, no display): cancelled
// with the problem named.
DialogPick run_zenity(std::vector<std::string> args) {
  args.insert(args.begin(), "zenity");
  DialogPick pick;
  Spawned s = spawn(args, true);
  if (s.pid < 0) {
    pick.problem = s.err == ENOENT ? Problem{ProblemKind::NoDialogTool, {}, {}, 0}
                                   : Problem{ProblemKind::DialogToolFailed, {}, {}, s.err};
    return pick;
  }
  std::string out = read_all(s.out_fd);
  int code = wait_exit(s.pid);
  if (code == 1) return pick;
  if (code != 0) {
    pick.problem = Problem{ProblemKind::DialogToolFailed, {}, {}, 0};
    return pick;
  }
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find(kSeparator, start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty()) pick.paths.emplace_back(line);
    start = end + 1;
  }
  return pick;
}

std::string folder_arg(const fs::path& folder) {
  std::string f = folder.string();
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

}  // namespace

Outcome open_with_shell(const fs::path& path, OpenerEnded ended) {
  std::string program = "xdg-open";
  Spawned s = spawn({"xdg-open", path.string()}, false);
  if (s.pid < 0 && s.err == ENOENT) {
    program = "gio open";
    s = spawn({"gio", "open", path.string()}, false);
  }
  if (s.pid < 0) {
    if (s.err == ENOENT) return {Problem{ProblemKind::NoOpener, path, {}, 0}};
    return {Problem{ProblemKind::OpenerFailed, path, {}, s.err}};
  }
  std::thread([pid = s.pid, path, program = std::move(program), ended = std::move(ended)] {
    const std::optional<Exit> e = wait_child(pid);
    if (!ended) return;
    if (e && e->signal != 0) {
      ended({Problem{ProblemKind::OpenerKilled, path, {}, 0, program, e->signal}});
    } else if (e && e->status != 0) {
      ended({Problem{ProblemKind::OpenerExited, path, {}, 0, program, e->status}});
    } else {
      ended({});  // ended well, or nothing is known of how it ended
    }
  }).detach();
  return {};
}

DialogPick open_files_dialog(const std::string& title, bool multiple, const std::optional<fs::path>& start,
                             const std::optional<FileFilter>& filter) {
  std::vector<std::string> args{"--file-selection", "--title=" + title};
  if (multiple) {
    args.push_back("--multiple");
    args.push_back(std::string("--separator=") + kSeparator);
  }
  if (start) args.push_back("--filename=" + folder_arg(*start));
  for (auto& f : filter_args(filter)) args.push_back(std::move(f));
  return run_zenity(std::move(args));
}

DialogPick pick_folder_dialog(const std::string& title, const std::optional<fs::path>& start) {
  std::vector<std::string> args{"--file-selection", "--directory", "--title=" + title};
  if (start) args.push_back("--filename=" + folder_arg(*start));
  return run_zenity(std::move(args));
}

DialogPick save_file_dialog(const std::string& title, const std::optional<fs::path>& folder,
                            const std::string& suggested_name, const std::optional<FileFilter>& filter) {
  std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite", "--title=" + title};
  fs::path suggested = folder ? *folder / suggested_name : fs::path(suggested_name);
  args.push_back("--filename=" + suggested.string());
  for (auto& f : filter_args(filter)) args.push_back(std::move(f));
  return run_zenity(std::move(args));
}

}  // namespace veltrix::desktop

/*
 * Runs programs and callables as child processes for tests and collects what they leave behind.
 * spawn_program starts a program with a chosen environment, stdin from /dev/null, and stdout and
 * stderr sent to files in a fresh temporary folder. finish_program waits for it, reads those files
 * and removes the folder, and run_program joins the two. run_program_on_terminal gives the child a
 * pseudo-terminal and answers its prompts through read_until. PtyChild runs a callable on a
 * pseudo-terminal and hands its result back through a pipe, while run_acting_at_syscall traces a
 * forked callable with ptrace and runs an action when a chosen system call is entered.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "testkit.hpp"

extern char** environ;

namespace vltx::testkit {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps this process's environment minus every name the changes mention, then appends those that
// have a value; a name mapped to no value is removed. For example, {HOME: none, LANG: "C"} drops
// HOME and replaces any LANG with LANG=C.
std::vector<std::string> child_environment(const EnvChanges& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) out.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// NULL-terminated pointers into `strings`, which must outlive them.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Spawned spawn_program(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  Spawned spawned;
  spawned.dir = make_temp_dir("vltx-run");
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp = c_strings(env_strings);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program.string());
  std::vector<char*> argv = c_strings(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = (spawned.dir / "out").string(), err_path = (spawned.dir / "err").string();
  int pipe_fds[2] = {-1, -1};
  // The stdout choices are checked in this order and only the first one set applies; with none
  // set, stdout goes to the out file.
  if (options.closed_stdout) {
    // The reading end is closed before the program starts: its first
    // write meets a pipe nobody reads, however soon it comes.
    EXPECT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    pipe_fds[0] = -1;
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else if (!options.stdout_device.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_device.c_str(), O_WRONLY, 0);
  } else if (options.no_stdout) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // Stderr always goes to the err file and stdin reads /dev/null, so the child never waits on the
  // test's own input.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t usual;
  sigemptyset(&usual);
  // These signals start at their default action in the child, whatever this process does with
  // them; SETSID also puts the child in a new session of its own.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&usual, sig);
  posix_spawnattr_setsigdefault(&attr, &usual);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  // Limits pass to the child; this process holds the lower one for no
  // longer than the spawn takes.
  rlimit saved{};
  // RLIM_INFINITY means no limit was asked for, so the limits of this process are left alone.
  const bool limited = options.file_size_limit != RLIM_INFINITY;
  if (limited) {
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lower = saved;
    lower.rlim_cur = options.file_size_limit;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  const int rc = ::posix_spawn(&spawned.pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  // Restored right after the spawn call, whether or not it succeeded.
  if (limited) ::setrlimit(RLIMIT_FSIZE, &saved);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  EXPECT_EQ(rc, 0) << std::strerror(rc);
  // A pid of -1 makes finish_program skip waitpid and only read the files.
  if (rc != 0) spawned.pid = -1;
  if (options.closed_stdout) ::close(pipe_fds[1]);
  return spawned;
}

ProgramRun finish_program(const Spawned& spawned, int* raw_status) {
  ProgramRun run;
  int status = 0;
  // run.status is set only on a normal exit; raw_status lets the caller tell a death by signal
  // apart.
  if (spawned.pid > 0 && ::waitpid(spawned.pid, &status, 0) == spawned.pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  if (raw_status) *raw_status = status;
  run.out = slurp(spawned.dir / "out");
  run.err = slurp(spawned.dir / "err");
  fs::remove_all(spawned.dir);
  return run;
}

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  return finish_program(spawn_program(program, args, options), nullptr);
}

ProgramRun run_program_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                                   const std::vector<Exchange>& dialogue, const RunOptions& options) {
  // Everything the child needs is built before the fork, because between fork and exec the child
  // must not allocate.
  const fs::path dir = make_temp_dir("vltx-run");
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp = c_strings(env_strings);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program.string());
  std::vector<char*> argv = c_strings(words);
  const std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();
  const std::string cwd = options.cwd.string();

  ProgramRun run;
  int master = -1;
  // The pseudo-terminal becomes the child's controlling terminal and standard streams; stdout and
  // stderr are then moved to files, so the screen shows only what reaches the terminal itself,
  // such as the echo of typed answers.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    // -2 marks that no child was ever started.
    run.status = -2;
    fs::remove_all(dir);
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: the test process
    // may run a relay thread.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit status 127 tells the parent the child failed before or at exec.
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  for (const Exchange& e : dialogue) {
    if (!read_until(master, run.screen, e.prompt)) {
      ADD_FAILURE() << "no prompt \"" << e.prompt << "\"; the terminal showed: " << run.screen;
      ::kill(pid, SIGKILL);
      break;
    }
    // Typed as a person types: the line, then Enter.
    const std::string line = e.answer + "\r";
    EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The rest of the screen, until the program ends and the terminal closes.
  read_until(master, run.screen, std::string(1, '\0'));
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  ::close(master);
  run.out = slurp(dir / "out");
  run.err = slurp(dir / "err");
  fs::remove_all(dir);
  return run;
}

bool read_until(int fd, std::string& seen, const std::string& needle) {
  // One deadline covers the whole wait, however many reads it takes.
  const auto deadline = std::chrono::steady_clock::now() + kCeiling;
  while (seen.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll loops back to check the needle and the deadline again.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file or a read error ends the wait unmet, keeping what was read so far.
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

PtyChild::PtyChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  // forkpty writes the terminal device's name here so the parent can open it below.
  char name[256] = {};
  pid_ = ::forkpty(&master_, name, nullptr, nullptr);
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid_ == 0) {
    ::close(fds[0]);
    // body runs in the child, on the terminal; _exit then skips the atexit handlers and static
    // destructors copied from the parent.
    const std::string report = body();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  report_ = fds[0];
  // The parent opens the terminal side too, with O_NOCTTY so it does not become this process's
  // controlling terminal.
  terminal_ = ::open(name, O_RDWR | O_NOCTTY);
}

PtyChild::~PtyChild() {
  // A child not reaped through wait() is killed and reaped here, so none outlives the object.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, report_, terminal_}) {
    if (fd >= 0) ::close(fd);
  }
}

int PtyChild::wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
  return status;
}

int run_acting_at_syscall(const std::function<int()>& body, long syscall_nr,
                          const std::function<bool(const SyscallArgs&)>& match, const std::function<void()>& act,
                          bool* acted) {
  if (acted) *acted = false;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  // The child asks to be traced and then stops itself, so the parent can set its options before
  // body makes any system call.
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);  // the parent sets its options first
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  // TRACESYSGOOD marks system call stops as SIGTRAP | 0x80, setting them apart from real traps.
  // Entry and exit stops alternate, starting with an entry.
  bool entering = true;
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // The child's exit code is the result; a death by signal or a failed wait gives -1.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    // Any other stop is a signal meant for the child and is delivered on the next resume, except
    // SIGSTOP, which is dropped.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    // The action runs at entry, before the kernel carries out the call, and again at each later
    // matching entry.
    if (entering) {
      user_regs_struct regs{};
      ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      // On x86-64 the six system call arguments sit in rdi, rsi, rdx, r10, r8 and r9, and the call
      // number sits in orig_rax.
      const SyscallArgs args{regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9};
      // An empty match accepts every call with that number.
      if (static_cast<long>(regs.orig_rax) == syscall_nr && (!match || match(args))) {
        act();
        if (acted) *acted = true;
      }
    }
    entering = !entering;
  }
}

}  // namespace vltx::testkit

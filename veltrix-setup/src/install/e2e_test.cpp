// End to end: the built `Veltrix-Setup` run as a user would run it, against
// a temporary home.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cctype>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/file.hpp"
#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::install {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kSetup = SETUP_PROGRAM;
const fs::path kPayloadDir = SETUP_PAYLOAD_DIR;
const fs::path kLangDir = SETUP_LANG_DIR;
const fs::path kSourceDir = SETUP_SOURCE_DIR;

struct Outcome {
  int status = -1;
  std::string out;  // standard output and standard error together
};

// Reads a run's output to its end, keeping the first MiB: a run that loops
// writing fails its test instead of filling the machine's memory.
void read_output(int fd, std::string& out) {
  constexpr std::size_t kKept = 1 << 20;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    if (out.size() < kKept) out.append(buf, std::min(static_cast<std::size_t>(n), kKept - out.size()));
}

// As a user runs it: root's power to pass over file permissions is
// dropped, so a read-only folder is read-only to the program too.
void drop_root_powers();

// `file_limit`: a limit on the size of the files the program writes, as
// `ulimit -f` sets it. `in_child` runs in the new process first; when it
// fails, the process ends with status kNotPrepared without running the program.
constexpr int kNotPrepared = 77;
Outcome run(const fs::path& program, const std::vector<std::string>& args,
            std::optional<rlim_t> file_limit = std::nullopt, const std::function<bool()>& in_child = {}) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    if (in_child && !in_child()) ::_exit(kNotPrepared);
    drop_root_powers();
    if (file_limit) {
      const rlimit limit{*file_limit, *file_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Outcome r;
  read_output(fds[0], r.out);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}


// A run started and not waited for: `finish` collects it.
struct Started {
  pid_t pid = -1;
  int fd = -1;
  Outcome finish() {
    Outcome r;
    read_output(fd, r.out);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }
};

void drop_root_powers() {
  if (::geteuid() == 0)
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

Started start(const fs::path& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    drop_root_powers();
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// What a traced run does at a system call's stop: go on, send a signal to
// the program, or leave it stopped there.
struct TraceStep {
  int signal = 0;
  bool stop = false;
};
struct Traced {
  pid_t pid = -1;
  int status = -1;  // as run() gives it; -1 while left stopped
  long calls = 0;   // the system calls it entered
};
// Runs the program under ptrace, its output discarded; `at` is called at
// each system call's entry and exit with the number of calls entered so far
// and the registers (the program's process id beside them, to read its
// memory), and says what to do.
using TraceAt = std::function<TraceStep(long calls, bool entering, const user_regs_struct&, pid_t)>;
// `out`: where its standard output and error go.
Traced run_traced(const fs::path& program, const std::vector<std::string>& args, const TraceAt& at,
                  const fs::path& out = "/dev/null") {
  Traced t;
  t.pid = ::fork();
  if (t.pid == 0) {
    const int null = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(null, 1);
    ::dup2(null, 2);
    drop_root_powers();
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(t.pid, &status, 0);  // stopped at the exec
  ::ptrace(PTRACE_SETOPTIONS, t.pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entering = true;
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, t.pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (::waitpid(t.pid, &status, 0) != t.pid) return t;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return t;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    if (entering) ++t.calls;
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, t.pid, nullptr, &regs);
    const TraceStep step = at(t.calls, entering, regs, t.pid);
    if (step.stop) return t;
    if (step.signal != 0) ::kill(t.pid, step.signal);
    entering = !entering;
  }
}

// Ends the program with SIGKILL as it enters its `kill_at`th system call
// (0: never); gives the number of calls it entered.
long run_killed_at(const fs::path& program, const std::vector<std::string>& args, long kill_at) {
  return run_traced(program, args, [&](long calls, bool entering, const user_regs_struct&, pid_t) {
           return TraceStep{entering && calls == kill_at ? SIGKILL : 0, false};
         }).calls;
}

// An installer that has just taken the installer's lock and written its
// process id into the lock file, held stopped there (traced); its process
// id, or -1. End it with SIGKILL and wait for it.
pid_t installer_holding_the_lock(const std::vector<std::string>& args) {
  bool locked = false;
  const Traced t = run_traced(kSetup, args, [&](long, bool entering, const user_regs_struct& regs, pid_t) {
    if (!entering && regs.orig_rax == SYS_flock && static_cast<long>(regs.rax) == 0) locked = true;
    return TraceStep{0, !entering && locked && regs.orig_rax == SYS_pwrite64};
  });
  return t.status == -1 ? t.pid : -1;
}

// Sends the program `sig` as it enters its `nth` fsync or fdatasync (a file
// written under a temporary name, about to be renamed into place); gives
// its status as run() does, its output in `out` when given.
int run_signalled_at_sync(const std::vector<std::string>& args, int nth, int sig, const fs::path& out = "/dev/null") {
  int syncs = 0;
  return run_traced(
             kSetup, args,
             [&](long, bool entering, const user_regs_struct& regs, pid_t) {
               const bool sync = entering && (regs.orig_rax == SYS_fsync || regs.orig_rax == SYS_fdatasync);
               return TraceStep{sync && ++syncs == nth ? sig : 0, false};
             },
             out)
      .status;
}

// The text at `address` in a stopped traced process (up to 4096 bytes).
std::string traced_text(pid_t pid, unsigned long long address) {
  std::string out;
  while (out.size() < 4096) {
    errno = 0;
    const long word = ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(address + out.size()), nullptr);
    if (errno != 0) break;
    const char* bytes = reinterpret_cast<const char*>(&word);
    for (std::size_t i = 0; i < sizeof word; ++i) {
      if (bytes[i] == '\0') return out;
      out += bytes[i];
    }
  }
  return out;
}

// Ends the program with SIGKILL as it is about to rename a file into place
// as `second`, once it has renamed one into place as `first` (names without
// their folders); gives its status as run() does.
int run_killed_at_rename_after(const std::vector<std::string>& args, std::string_view first, std::string_view second) {
  bool first_done = false;
  return run_traced(kSetup, args, [&](long, bool entering, const user_regs_struct& regs, pid_t pid) {
           if (!entering) return TraceStep{};
           unsigned long long target = 0;
           if (regs.orig_rax == SYS_rename) target = regs.rsi;
           if (regs.orig_rax == SYS_renameat || regs.orig_rax == SYS_renameat2) target = regs.r10;
           if (target == 0) return TraceStep{};
           const std::string name = fs::path(traced_text(pid, target)).filename().string();
           if (first_done && name == second) return TraceStep{SIGKILL, false};
           if (name == first) first_done = true;
           return TraceStep{};
         }).status;
}

// Runs the program and calls `act` once, while the program is stopped as it
// is about to rename a file into place as `name` (a name without its
// folder): another program's change at the last moment. Gives its status
// as run() does.
// With `from`, as it is about to rename `name` to another name (to move it
// aside).
int run_acting_at_rename(const std::vector<std::string>& args, std::string_view name, const std::function<void()>& act,
                         bool from = false) {
  bool acted = false;
  return run_traced(kSetup, args, [&](long, bool entering, const user_regs_struct& regs, pid_t pid) {
           if (!entering || acted) return TraceStep{};
           unsigned long long target = 0;
           if (regs.orig_rax == SYS_rename) target = from ? regs.rdi : regs.rsi;
           if (regs.orig_rax == SYS_renameat || regs.orig_rax == SYS_renameat2) target = from ? regs.rsi : regs.r10;
           if (target == 0 || fs::path(traced_text(pid, target)).filename() != name) return TraceStep{};
           acted = true;
           act();
           return TraceStep{};
         }).status;
}

// Runs the program with its `nth` rename of a file into place as `name`
// failing with `error` (a full disk, say), as the kernel would answer;
// gives its status and output as run() does.
Outcome run_failing_rename(const std::vector<std::string>& args, std::string_view name, int nth, int error) {
  const fs::path out = fs::temp_directory_path() / ("failing-rename-" + std::to_string(::getpid()));
  int seen = 0;
  bool failing = false;
  const Traced t = run_traced(
      kSetup, args,
      [&](long, bool entering, const user_regs_struct& regs, pid_t pid) {
        user_regs_struct r = regs;
        if (!entering) {
          if (failing) {
            r.rax = static_cast<unsigned long long>(-static_cast<long long>(error));
            ::ptrace(PTRACE_SETREGS, pid, nullptr, &r);
            failing = false;
          }
          return TraceStep{};
        }
        unsigned long long target = 0;
        if (regs.orig_rax == SYS_rename) target = regs.rsi;
        if (regs.orig_rax == SYS_renameat || regs.orig_rax == SYS_renameat2) target = regs.r10;
        if (target == 0 || fs::path(traced_text(pid, target)).filename() != name || ++seen != nth) return TraceStep{};
        // No call at all: the exit then answers with the error.
        r.orig_rax = static_cast<unsigned long long>(-1);
        ::ptrace(PTRACE_SETREGS, pid, nullptr, &r);
        failing = true;
        return TraceStep{};
      },
      out);
  Outcome r{t.status, (std::ostringstream() << std::ifstream(out, std::ios::binary).rdbuf()).str()};
  fs::remove(out);
  return r;
}

// A copy of the console program running from an installation's folder, as
// a user's would: its `vltx` is stood in for by sleep, which runs for ten
// minutes, so the installer finds a program running from the folder.
// stop() ends it and puts the installed file back, kept meanwhile as
// `spare`. A test that ends before that still ends the process.
class RunningCopy {
 public:
  RunningCopy(const fs::path& folder, const fs::path& spare) : folder_(folder), spare_(spare) {
    const fs::path exe = folder_ / "vltx";
    fs::copy_file(exe, spare_);
    fs::remove(exe);
    fs::copy_file("/bin/sleep", exe);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(exe.c_str(), exe.filename().c_str(), "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until the child runs the copy, not the test program it forked from.
    win::wait_until([&] {
      std::error_code ec;
      return pid_ <= 0 || fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == exe;
    });
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  ~RunningCopy() { end(); }

  bool started() const { return pid_ > 0; }
  void stop() {
    end();
    fs::remove(folder_ / "vltx");
    fs::copy_file(spare_, folder_ / "vltx");
  }

 private:
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  fs::path folder_, spare_;
  pid_t pid_ = -1;
};

// Every path under `root`, relative to it, with a trailing "/" for folders.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.insert(it->path().lexically_relative(root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return out;
}

// True for what the desktop's database tools keep beside our files, by its
// path under a home: update-mime-database's files in a data folder's `mime`
// (all but its `packages`), update-desktop-database's mimeinfo.cache. They
// are the tools' own, and stay when Veltrix goes.
bool database_path(std::string_view relative) {
  if (relative.ends_with("applications/mimeinfo.cache")) return true;
  const auto mime = relative.find("mime/");
  if (mime == std::string_view::npos || (mime > 0 && relative[mime - 1] != '/')) return false;
  const std::string_view inside = relative.substr(mime + 5);
  return !inside.empty() && !inside.starts_with("packages/") && inside != "packages";
}

// tree(), but for what the desktop's database tools keep: their files, and
// the folders that hold nothing else. What is left is ours, or the user's.
std::set<std::string> tree_without_databases(const fs::path& root) {
  std::set<std::string> all = tree(root), out;
  std::vector<std::string> databases;
  for (const auto& p : all) (database_path(p) ? databases.push_back(p) : void(out.insert(p)));
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = out.begin(); it != out.end();) {
      const std::string& f = *it;
      const bool holds_databases = f.ends_with('/') && std::any_of(databases.begin(), databases.end(), [&](const std::string& d) {
        return d.starts_with(f);
      });
      const bool holds_more = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
        return o != f && o.starts_with(f);
      });
      if (holds_databases && !holds_more) {
        it = out.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  return out;
}

// Every path under `root` with what it holds: a file's bytes, a link's
// target, "/" for a folder; two snapshots are equal when nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[name] = "/";
    else if (!it->is_regular_file())
      out[name] = "(not a file)";  // a FIFO is never read: it would wait
    else
      out[name] = (std::ostringstream() << std::ifstream(it->path(), std::ios::binary).rdbuf()).str();
  }
  return out;
}

std::string line(const std::string& text) { return "Veltrix-Setup: " + text + "\n"; }
// Every silent line is one line: the heading and the message share it.
const std::string kFailed = "Installation could not be completed: ";
const std::string kNotRemoved = "Veltrix could not be removed: ";
const std::string kNotFull = "Enter a full folder path, e.g. /home/user/Programs/Veltrix.";

std::vector<fs::path> leftovers(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().string().ends_with(".setup-tmp")) found.push_back(it->path());
  return found;
}

// A Nemo action's command for the selected files, read by the rules Nemo
// documents: the key file's escapes; then Exec's "%" tokens replaced, %F by
// the paths (each escaped for the shell, as Nemo does without a Quote key)
// and %% by "%", the replacing ending at a "%" that is no token; then the
// line split into words as GLib's shell parser splits it.
std::vector<std::string> nemo_argv(const std::string& action, const std::vector<std::string>& files) {
  std::string exec;
  std::istringstream lines(action);
  for (std::string l; std::getline(lines, l);)
    if (l.starts_with("Exec=")) exec = l.substr(5);
  std::string value;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\' || i + 1 == exec.size()) {
      value += exec[i];
      continue;
    }
    const char e = exec[++i];
    value += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
  }
  std::string command;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      command += value[i];
      continue;
    }
    const char token = i + 1 < value.size() ? value[i + 1] : '\0';
    if (std::string_view("UFPfpDe%XN").find(token) == std::string_view::npos) {
      command += value.substr(i);  // no token: nothing further is replaced
      break;
    }
    ++i;
    if (token == '%') {
      command += '%';
    } else if (token == 'F') {
      for (size_t f = 0; f < files.size(); ++f) {
        if (f > 0) command += ' ';
        for (char c : files[f]) {
          if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("/._-").find(c) == std::string_view::npos)
            command += '\\';
          command += c;
        }
      }
    }
  }
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\\' && i + 1 < command.size()) {
      if (command[++i] != '\n') word += command[i];
      in_word = true;
    } else if (c == '\'') {
      while (++i < command.size() && command[i] != '\'') word += command[i];
      in_word = true;
    } else if (c == '"') {
      while (++i < command.size() && command[i] != '"') {
        if (command[i] == '\\' && i + 1 < command.size() && std::string_view("$`\"\\\n").find(command[i + 1]) != std::string_view::npos)
          ++i;
        word += command[i];
      }
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

class SilentSetup : public win::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    set("VELTRIX_SETUP_LANG", "en");
    fs::create_directories(home_ / "Desktop");
  }

  // Points HOME and the XDG folders at another home, with its desktop folder.
  void use_other_home(const fs::path& home) {
    set("HOME", home);
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_STATE_HOME", home / ".local/state");
    fs::create_directories(home / "Desktop");
  }

  std::optional<std::string> hive_text(std::string_view key, std::string_view name) {
    auto k = win::open_user_key(key);
    if (!k) return std::nullopt;
    auto v = win::query_string_value(*k, name);
    if (!v) return std::nullopt;
    return v->text;
  }

  void expect_installed(const fs::path& folder) {
    EXPECT_EQ(mode_of(folder / "vltx"), 0755u);
    EXPECT_EQ(fs::file_size(folder / "vltx"), fs::file_size(kPayloadDir / "vltx"));
    if (SETUP_HAS_GUI) {
      EXPECT_EQ(mode_of(folder / "Veltrix"), 0755u);
      EXPECT_EQ(fs::file_size(folder / "Veltrix"), fs::file_size(kPayloadDir / "Veltrix"));
    }
    EXPECT_EQ(mode_of(folder / "Veltrix-Setup"), 0755u);
    EXPECT_EQ(fs::file_size(folder / "Veltrix-Setup"), fs::file_size(kSetup));
    std::set<std::string> shipped, installed;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kLangDir, ec))
      if (e.path().extension() == ".json") shipped.insert(e.path().filename().string());
    for (const auto& name : shipped) {
      EXPECT_EQ(mode_of(folder / "lang" / name), 0644u) << name;
      EXPECT_EQ(slurp(folder / "lang" / name), slurp(kLangDir / name)) << name;
    }
    // The licence texts beside the programs.
    EXPECT_EQ(slurp(folder / "LICENSE.txt"), slurp(kSourceDir / "LICENSE"));
    EXPECT_EQ(slurp(folder / "THIRD-PARTY-NOTICES.txt"), slurp(kSourceDir / "THIRD-PARTY-NOTICES.txt"));
    EXPECT_EQ(mode_of(folder / "THIRD-PARTY-NOTICES.txt"), 0644u);
    EXPECT_TRUE(leftovers(folder).empty());
    EXPECT_EQ(hive_text("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix", "InstallLocation"),
              folder.string());
  }
};

TEST_F(SilentSetup, InstallUpdateRefuseAndRemove) {
  const fs::path folder = root_ / "my programs" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path", "--desktop"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string bin = (home_ / ".local/bin").string();
  const std::string path_note =
      ". " + bin + " is not on PATH until you log in again (or run: export PATH=\"" + bin + ":$PATH\").";
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string() + path_note));
  expect_installed(folder);
  const fs::path apps = home_ / ".local/share/applications";
  EXPECT_TRUE(fs::exists(apps / "Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(apps / "veltrix-archive.desktop"));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/mime/packages/veltrix-archive.xml"));
  EXPECT_EQ(fs::read_symlink(home_ / ".local/bin/vltx"), folder / "vltx");

  // The installed console program runs, also through the PATH link.
  for (const fs::path& vltx : {folder / "vltx", home_ / ".local/bin/vltx"}) {
    Outcome v = run(vltx, {"--version"});
    EXPECT_EQ(v.status, 0) << v.out;
    EXPECT_EQ(v.out, "vltx 0.1.0\n");
  }
  // The installed GUI starts under a virtual display and draws its first
  // frame (its frame log, see runtime/frame_log.hpp), still running then;
  // status 3: it ended before, 124: no frame within kCeiling.
  if (SETUP_HAS_GUI && ::access("/usr/bin/xvfb-run", X_OK) == 0) {
    const std::string drawn = (root_ / "gui-frames").string();
    Outcome g = run("/usr/bin/xvfb-run",
                    {"-a", "timeout", std::to_string(win::kCeiling.count() / 1000), "sh", "-c",
                     "VELTRIX_FRAME_LOG=\"$1\" \"$2\" & gui=$!\n"
                     "until [ -s \"$1\" ]; do kill -0 $gui 2>/dev/null || exit 3; sleep 0.05; done\n"
                     "kill $gui; wait $gui; exit 0",
                     "sh", drawn, (folder / "Veltrix").string()});
    EXPECT_EQ(g.status, 0) << g.out;
  }

  // Again, with no folder given: the remembered one, updated in place, the
  // remembered desktop shortcut and PATH kept.
  r = run(kSetup, {"--SILENT"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string() + path_note));
  expect_installed(folder);
  EXPECT_TRUE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(home_ / ".local/bin/vltx")));

  // A copy running from the folder stops both engines with status 2.
  {
    RunningCopy running(folder, root_ / "vltx.saved");
    ASSERT_TRUE(running.started());
    // The program that runs is named: here the console program.
    r = run(kSetup, {"/S"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, line("vltx is running from " + folder.string() +
                          ". Wait for it to finish or stop it, then run Veltrix-Setup again."));
    set("VELTRIX_SETUP_LANG", "RU_ru");
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, line("vltx сейчас работает из " + folder.string() +
                          ". Дождитесь его завершения или остановите его и запустите Veltrix-Setup снова."));
    set("VELTRIX_SETUP_LANG", "en");
    running.stop();
    EXPECT_TRUE(fs::exists(folder / "Veltrix-Setup"));
  }

  // The GUI's own files and a user's language file are not the installer's.
  spit(home_ / ".config/Veltrix/settings.json", "{\"language\": \"ru\"}");
  spit(home_ / ".config/Veltrix/favorites.txt", "/home");
  spit(folder / "lang" / "my.json", "{}");

  // Removal by the installed copy: it deletes its own file after it ended.
  r = run(folder / "Veltrix-Setup", {"--uninstall", "/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string() + ". kept " + folder.string() +
                        ": it holds files that are not Veltrix's"));
  // Gone when the run has ended: no delayed deletion that could take a
  // newer installer put there meanwhile.
  EXPECT_FALSE(fs::exists(folder / "Veltrix-Setup"));
  for (const char* gone : {"Veltrix", "vltx", "lang/en.json", "lang/ru.json", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"})
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  EXPECT_EQ(slurp(folder / "lang" / "my.json"), "{}");
  EXPECT_EQ(slurp(home_ / ".config/Veltrix/settings.json"), "{\"language\": \"ru\"}");
  EXPECT_EQ(slurp(home_ / ".config/Veltrix/favorites.txt"), "/home");
  for (const fs::path& gone : {apps / "Veltrix.desktop", home_ / "Desktop/Veltrix.desktop",
                               apps / "veltrix-archive.desktop",
                               home_ / ".local/share/mime/packages/veltrix-archive.xml", home_ / ".local/bin/vltx"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  EXPECT_FALSE(win::open_user_key("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\Veltrix.Archive"));
  EXPECT_FALSE(hive_text("Environment", "Path"));

  // Nothing is left to remove.
  r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line("Veltrix is not installed"));
}

TEST_F(SilentSetup, SelfRemovalTakesTheFolder) {
  // A folder name that would run a command if it were pasted into shell text.
  const fs::path local = root_ / "odd $(touch pwned) `touch pwned2` 'q\" ; x";
  set("LOCALAPPDATA", local);
  Outcome r = run(kSetup, {"/S", "--no-menu", "--no-assoc", "--no-start"});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path folder = local / "Programs/Veltrix";
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string()));
  EXPECT_FALSE(fs::exists(home_ / ".local/share/applications/Veltrix.desktop"));
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\Veltrix.Archive"));
  // The installed copy updates its own installation without copying itself.
  const auto copied_at = fs::last_write_time(folder / "Veltrix-Setup");
  r = run(folder / "Veltrix-Setup", {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string()));
  EXPECT_EQ(fs::last_write_time(folder / "Veltrix-Setup"), copied_at);
  EXPECT_FALSE(fs::exists(folder / "Veltrix-Setup.setup-tmp"));

  r = run(folder / "Veltrix-Setup", {"/uninstall", "-s"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(folder));
  // Removed and installed again at once: the new copy stays and its
  // recorded uninstall command works.
  r = run(kSetup, {"/S", "--no-menu", "--no-assoc", "--no-start"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(folder / "Veltrix-Setup"));
  r = run(folder / "Veltrix-Setup", {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(folder));
  // The folders above it were made by the installation, and are empty now.
  EXPECT_FALSE(fs::exists(local));
  for (const char* planted : {"pwned", "pwned2"}) {
    EXPECT_FALSE(fs::exists(root_ / "tmp" / planted));
    EXPECT_FALSE(fs::exists(fs::current_path() / planted));
  }
}

TEST_F(SilentSetup, FaultsGiveTheirTextAndStatus) {
  Outcome r = run(kSetup, {"/S", "/uninstall"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line("Veltrix is not installed"));
  EXPECT_FALSE(fs::exists(win::hive_path()));

  spit(root_ / "file", "x");
  const fs::path with_dir = root_ / "taken";
  fs::create_directories(with_dir / "vltx" / "inside");
  const fs::path lang_file = root_ / "lang as a file";
  spit(lang_file / "lang", "mine");
  fs::create_directories(root_ / "read-only");
  fs::permissions(root_ / "read-only", fs::perms(0555));
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string not_a_folder = ": a file stands where Veltrix needs a folder; move it away or choose another folder.";
  const std::string needs_folder = ": a folder must follow this switch (Veltrix-Setup --help lists the switches)";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    fs::path clean;  // a folder that must hold no temporary file afterwards
  } cases[] = {
      // What cannot be made is refused before anything is written.
      {{"/S", "--dir", (root_ / "file" / "sub").string()}, line(kFailed + (root_ / "file").string() + not_a_folder), {}},
      {{"/S", "--dir", lang_file.string()}, line(kFailed + (lang_file / "lang").string() + not_a_folder), {}},
      {{"/S", "--dir", fifo.string()}, line(kFailed + fifo.string() + not_a_folder), {}},
      {{"/S", "--uninstall", "--dir", fifo.string()}, line(kNotRemoved + fifo.string() + not_a_folder), {}},
      {{"/S", "--dir", (root_ / "read-only" / "Veltrix").string()},
       line(kFailed + (root_ / "read-only").string() + ": Permission denied (os error 13)"), {}},
      {{"/S", "/D=" + with_dir.string()},
       line(kFailed + with_dir.string() +
            ": this folder is not empty and holds no Veltrix installation. Choose an empty or new folder."),
       with_dir},
      // A folder that can take no installation is a command-line mistake: one line.
      {{"/S", "--dir=relative/folder"}, line(kNotFull), {}},
      {{"/S", "--DIR=relative/folder"}, line(kNotFull), {}},
      {{"/S", "--uninstall", "--dir", "relative"}, line(kNotFull), {}},
      // A root is refused as the wizard refuses it.
      {{"/S", "--dir", "/"}, line(kNotFull), {}},
      {{"/S", "--dir=//"}, line(kNotFull), {}},
      // A switch that wants a folder and gets none installs nothing.
      {{"/S", "--dir"}, line("--dir" + needs_folder), {}},
      {{"/S", "--uninstall", "/DIR"}, line("/DIR" + needs_folder), {}},
      {{"--dir"}, line("--dir" + needs_folder), {}},
  };
  for (const auto& c : cases) {
    r = run(kSetup, c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, c.out);
    if (!c.clean.empty()) {
      EXPECT_TRUE(leftovers(c.clean).empty());
      EXPECT_TRUE(fs::is_directory(c.clean / "vltx" / "inside"));
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "relative"));
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs/Veltrix"));
  EXPECT_EQ(slurp(lang_file / "lang"), "mine");
  EXPECT_TRUE(fs::is_empty(root_ / "read-only"));
  // None of them left a registry, a record or a lock behind.
  EXPECT_FALSE(fs::exists(win::hive_lock_path().parent_path()));

  // A damaged hive: the run stops before it writes anything, and the hive
  // stays as it was.
  spit(win::hive_path(), "{\"veltrix-registry\": 1, \"root\": ");
  r = run(kSetup, {"/S", "--dir", (root_ / "other").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kFailed + win::hive_path().string() +
                        ": the installer's settings file is damaged; move it away and run the installer again."));
  EXPECT_EQ(slurp(win::hive_path()), "{\"veltrix-registry\": 1, \"root\": ");
  EXPECT_FALSE(fs::exists(root_ / "other"));
}

// Every write that fails is told, naming its file, with status 1: the
// desktop's files as much as the programs, and a write past `ulimit -f`.
TEST_F(SilentSetup, WriteFailuresAreTold) {
  struct Case {
    std::string name;
    std::string read_only;  // a folder under the data home made read-only first
    std::vector<std::string> args;
    std::string named;      // the file the message names
    std::string error;
    std::optional<rlim_t> file_limit = std::nullopt;
  } cases[] = {
      {"mime", "mime/packages", {"/S"}, "mime/packages/veltrix-archive.xml", "Permission denied (os error 13)"},
      {"menu", "applications", {"/S"}, "applications/veltrix-archive.desktop", "Permission denied (os error 13)"},
      {"nemo", "nemo/actions", {"/S"}, "nemo/actions/veltrix-add.nemo_action", "Permission denied (os error 13)"},
      {"kde", "kio/servicemenus", {"/S"}, "kio/servicemenus/veltrix-add.desktop", "Permission denied (os error 13)"},
      {"icons", "icons/hicolor/48x48/apps", {"/S"}, "icons/hicolor/48x48/apps/veltrix.png", "Permission denied (os error 13)"},
      {"ulimit", "", {"/S"}, "Programs/Veltrix/", "File too large (os error 27)", 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = root_ / c.name;
    fs::create_directories(home);
    set("HOME", home);
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_STATE_HOME", home / ".local/state");
    const fs::path data = home / ".local/share";
    if (!c.read_only.empty()) {
      fs::create_directories(data / c.read_only);
      fs::permissions(data / c.read_only, fs::perms(0555));
    }
    Outcome r = run(kSetup, c.args, c.file_limit);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.out.starts_with("Veltrix-Setup: " + kFailed + (data / c.named).string())) << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    if (!c.read_only.empty()) fs::permissions(data / c.read_only, fs::perms(0755));
  }

  // Removal tells what it could not take away from the desktop as well.
  const fs::path home = root_ / "removal";
  fs::create_directories(home);
  set("HOME", home);
  set("XDG_DATA_HOME", home / ".local/share");
  set("XDG_STATE_HOME", home / ".local/state");
  Outcome r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path apps = home / ".local/share/applications";
  fs::permissions(apps, fs::perms(0555));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find((apps / "Veltrix.desktop").string() + ": Permission denied (os error 13)"), std::string::npos)
      << r.out;
  // The entries that could not go still lead to their programs.
  EXPECT_TRUE(fs::exists(home / ".local/share/Programs/Veltrix/vltx"));
  fs::permissions(apps, fs::perms(0755));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(apps / "Veltrix.desktop"));
}

// One run at a time: a second run waits for the first, and runs that meet
// leave a whole installation or none, whichever goes first.
TEST_F(SilentSetup, OneRunAtATime) {
  const fs::path folder = home_ / ".local/share/Programs/Veltrix";
  const fs::path menu = home_ / ".local/share/applications/Veltrix.desktop";
  fs::create_directories(win::hive_lock_path().parent_path());
  const int held = ::open(win::hive_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Started waiting = start(kSetup, {"/S"});
  ASSERT_TRUE(win::flock_waited_for(win::hive_lock_path()));
  EXPECT_FALSE(fs::exists(folder));
  ::close(held);
  Outcome r = waiting.finish();
  EXPECT_EQ(r.status, 0) << r.out;
  expect_installed(folder);

  for (int i = 0; i < 4; ++i) {
    Started a = start(kSetup, {"/S"}), b = start(kSetup, {"/S"});
    const Outcome ra = a.finish(), rb = b.finish();
    EXPECT_EQ(ra.status, 0) << ra.out;
    EXPECT_EQ(rb.status, 0) << rb.out;
  }
  expect_installed(folder);

  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    Started a = start(kSetup, {"/S"}), b = start(kSetup, {"/S", "--uninstall"});
    const Outcome ra = a.finish(), rb = b.finish();
    EXPECT_EQ(ra.status, 0) << ra.out;
    EXPECT_TRUE(rb.status == 0 || rb.out == line("Veltrix is not installed")) << rb.out;
    if (hive_text("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix", "InstallLocation")) {
      expect_installed(folder);
      EXPECT_NE(slurp(menu).find((folder / "Veltrix").string()), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(folder));
      EXPECT_FALSE(fs::exists(menu));
      EXPECT_FALSE(fs::exists(win::hive_path()));
    }
  }
}

// Removal takes away the folders the installation made, once they are
// empty, the MIME database and desktop cache built for our entries alone,
// and the registry with its lock; folders that were there before stay,
// with what others put in them, and the user's MIME database is rebuilt.
TEST_F(SilentSetup, RemovalTakesAwayWhatTheInstallationMade) {
  const fs::path data = home_ / ".local/share";
  Outcome r = run(kSetup, {"/S", "--path", "--desktop"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));

  // Folders that were there before, with others' files in them.
  const std::string other_type =
      "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
      "<mime-type type=\"text/x-mine\"><glob pattern=\"*.mine\"/></mime-type></mime-info>\n";
  spit(data / "mime/packages/mine.xml", other_type);
  spit(data / "applications/mine.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n");
  spit(data / "nemo/actions/mine.nemo_action", "[Nemo Action]\n");
  fs::create_directories(home_ / ".local/bin");
  const std::set<std::string> before = tree_without_databases(home_);
  r = run(kSetup, {"/S", "--path", "--desktop"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree_without_databases(home_), before);
  if (::access("/usr/bin/update-mime-database", X_OK) == 0) {
    EXPECT_NE(slurp(data / "mime/globs2").find("text/x-mine"), std::string::npos);
    EXPECT_EQ(slurp(data / "mime/globs2").find("veltrix"), std::string::npos);
  }
}

// A run killed at any point leaves nothing that the next removal does not
// find and take away: afterwards the home is as a whole install and removal
// leave it. The kill points are spread over the run's system calls.
TEST_F(SilentSetup, KilledRunsLeaveNothingBehind) {
  const std::vector<std::string> install = {"/S", "--path", "--desktop"};
  // The state folder is there, as on most desktops: a run killed in the
  // instant between making a missing one and noting it in its lock file
  // would leave it, empty.
  auto use_home = [&](const fs::path& home) {
    use_other_home(home);
    fs::create_directories(home / ".local/state");
  };
  use_home(root_ / "whole");
  ASSERT_EQ(run(kSetup, install).status, 0);
  ASSERT_EQ(run(kSetup, {"/S", "--uninstall"}).status, 0);
  const std::set<std::string> baseline = tree_without_databases(root_ / "whole");
  EXPECT_FALSE(baseline.count(".local/state/Veltrix/")) << "the registry and its lock go with the installation";

  use_home(root_ / "count");
  const long calls = run_killed_at(kSetup, install, 0);
  ASSERT_GT(calls, 100);
  constexpr int kPoints = 40;
  for (int k = 1; k <= kPoints; ++k) {
    const long at = calls * k / (kPoints + 1);
    SCOPED_TRACE("killed at system call " + std::to_string(at) + " of " + std::to_string(calls));
    const fs::path home = root_ / ("kill-" + std::to_string(k));
    use_home(home);
    // The count varies a little from run to run (the wait for a desktop
    // helper polls): a run that ends before `at` is a whole install.
    ASSERT_LE(run_killed_at(kSetup, install, at), at);
    // A later run finds the leftovers: removal takes everything away (or
    // says there was nothing: a run killed before it made anything).
    Outcome r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_TRUE(r.status == 0 || r.out == line("Veltrix is not installed") ||
                r.out == line("nothing of Veltrix was found in " + (home / ".local/share/Programs/Veltrix").string()))
        << r.out;
    EXPECT_EQ(tree_without_databases(home), baseline);
    fs::remove_all(home);
  }
}

// Without a display the wizard road says why and how to run silently;
// --help prints the switches; a switch we do not know is an error.
TEST_F(SilentSetup, CommandLineWithoutADisplay) {
  const std::string needs_display =
      "The setup wizard needs a display (DISPLAY or WAYLAND_DISPLAY is not set, or no window could be opened). To "
      "install without one, run: Veltrix-Setup /S [--dir FOLDER]; to remove: Veltrix-Setup --uninstall /S [--dir "
      "FOLDER]. Veltrix-Setup --help lists every switch.";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> display;  // nothing: neither DISPLAY nor WAYLAND_DISPLAY
    int status;
    std::string out;  // the whole output, or its start for --help
    bool prefix;
  } cases[] = {
      {{}, std::nullopt, 1, line(needs_display), false},
      {{"--no-menu"}, std::nullopt, 1, line(needs_display), false},
      {{"--uninstall"}, std::nullopt, 1, line(needs_display), false},
      // A display that cannot be reached: the wizard's module opens (its
      // names found in the program), the toolkit cannot start.
      {{}, ":9999", 1, line(needs_display), false},
      {{"--help"}, std::nullopt, 0, "Usage: Veltrix-Setup [/S] [--dir FOLDER]", true},
      {{"/S", "--HELP"}, ":9999", 0, "Usage: Veltrix-Setup [/S] [--dir FOLDER]", true},
      {{"/S", "--bogus"}, std::nullopt, 1, line("unknown switch: --bogus (Veltrix-Setup --help lists the switches)"),
       false},
      {{"--uninstall", "/x", "/S"}, std::nullopt, 1,
       line("unknown switch: /x (Veltrix-Setup --help lists the switches)"), false},
  };
  for (const auto& c : cases) {
    unset("WAYLAND_DISPLAY");
    if (c.display)
      set("DISPLAY", *c.display);
    else
      unset("DISPLAY");
    Outcome r = run(kSetup, c.args);
    std::string what = c.display.value_or("(no display)");
    for (const auto& a : c.args) what += " " + a;
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.out;
    if (c.prefix)
      EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << what << "\n" << r.out;
    else
      EXPECT_EQ(r.out, c.out) << what;
  }
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs/Veltrix"));
  EXPECT_FALSE(fs::exists(win::hive_path()));
  // --help names every spelling the command line takes, and every status.
  const Outcome help = run(kSetup, {"--help"});
  for (const char* words : {"/S, -s, --silent", "(also /uninstall)", "/dir FOLDER", "/D=FOLDER", "nothing to remove",
                            "128 + the number of a signal"})
    EXPECT_NE(help.out.find(words), std::string::npos) << words << "\n" << help.out;
}

// The program needs only the C and C++ runtime: the window's libraries are
// the wizard module's, opened when the wizard is shown.
TEST_F(SilentSetup, ProgramNeedsNoWindowLibrary) {
  auto bytes = win::read_file(kSetup, std::size_t{1} << 31);
  ASSERT_TRUE(bytes);
  auto needed = win::needed_libraries(bytes.value());
  ASSERT_TRUE(needed);
  for (const auto& name : *needed)
    EXPECT_TRUE(name == "libc.so.6" || name == "libm.so.6" || name == "libstdc++.so.6" || name == "libgcc_s.so.1")
        << name;
  if (!SETUP_HAS_GUI) return;
  auto module = win::read_file(kPayloadDir / "setup-wizard.so", std::size_t{1} << 31);
  ASSERT_TRUE(module);
  auto window = win::needed_libraries(module.value());
  ASSERT_TRUE(window);
  for (const char* name : {"libglfw.so.3", "libOpenGL.so.0", "libfreetype.so.6", "libharfbuzz.so.0", "libfontconfig.so.1"})
    EXPECT_NE(std::find(window->begin(), window->end(), name), window->end()) << name;
}

// On a machine without libglfw (hidden from the loader in a mount namespace
// of the run's own) the silent install still installs and says what the
// window program lacks; the wizard says what it lacks, with the packages,
// and offers the silent form.
TEST_F(SilentSetup, StartsWithoutTheWindowsLibraries) {
  if (!SETUP_HAS_GUI) GTEST_SKIP() << "built without the window";
  fs::path glfw;
  for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"})
    if (fs::exists(fs::path(dir) / "libglfw.so.3")) glfw = fs::canonical(fs::path(dir) / "libglfw.so.3");
  ASSERT_FALSE(glfw.empty());
  const fs::path empty = root_ / "empty";
  spit(empty, "");
  auto hide_glfw = [&] {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(empty.c_str(), glfw.c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()}, std::nullopt, hide_glfw);
  if (r.status == kNotPrepared) GTEST_SKIP() << "no mount namespace of our own here";
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string() +
                        ". Libraries that Veltrix needs are missing: libglfw.so.3. Install them with: sudo apt-get "
                        "install libglfw3."));
  expect_installed(folder);

  set("DISPLAY", ":9999");
  r = run(kSetup, {}, std::nullopt, hide_glfw);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, line("The setup window cannot open: libraries it needs are missing: libglfw.so.3. Install them "
                        "with: sudo apt-get install libglfw3 — or install without a window: Veltrix-Setup /S [--dir "
                        "FOLDER]; to remove: Veltrix-Setup --uninstall /S [--dir FOLDER]."));

  r = run(kSetup, {"--uninstall", "/S", "--dir", folder.string()}, std::nullopt, hide_glfw);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(folder));
}

// Removing from a folder that never held an installation says so, ends with
// status 1 and leaves the real installation alone, also when the folder
// differs from it only in case.
TEST_F(SilentSetup, UninstallWhereNothingIsOurs) {
  const fs::path folder = root_ / "Apps" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  fs::create_directories(root_ / "empty");
  const fs::path apps = home_ / ".local/share/applications";
  for (const fs::path& other : {root_ / "empty", root_ / "never", root_ / "apps" / "veltrix", root_ / "APPS" / "VELTRIX"}) {
    r = run(kSetup, {"--uninstall", "/S", "--dir", other.string()});
    EXPECT_EQ(r.status, 1) << other;
    EXPECT_EQ(r.out, line("nothing of Veltrix was found in " + other.string()));
    EXPECT_TRUE(fs::exists(apps / "Veltrix.desktop")) << other;
    EXPECT_TRUE(fs::exists(apps / "veltrix-archive.desktop")) << other;
    EXPECT_TRUE(fs::exists(fs::symlink_status(home_ / ".local/bin/vltx"))) << other;
    EXPECT_EQ(hive_text("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix", "InstallLocation"),
              folder.string());
  }
  EXPECT_FALSE(fs::exists(root_ / "never"));
  set("VELTRIX_SETUP_LANG", "ru");
  r = run(kSetup, {"--uninstall", "/S", "--dir", (root_ / "empty").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line("в " + (root_ / "empty").string() + " не найдено ничего от Veltrix"));
  // The same folder spelt with "." and ".." is the installation.
  r = run(kSetup, {"--uninstall", "/S", "--dir", (root_ / "Apps" / "." / "x" / ".." / "Veltrix").string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(apps / "Veltrix.desktop"));
  EXPECT_FALSE(fs::exists(folder / "vltx"));
}

// Uninstall takes only what an install recorded, with the content it
// recorded: a folder that merely looks like ours loses nothing, and a
// user's files and changes stay.
TEST_F(SilentSetup, UninstallTakesOnlyWhatAnInstallRecorded) {
  // The user's own build of a program of ours: an ELF under our name.
  const std::string elf = slurp("/bin/true");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"project", {{"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}, {"lang/de.json", "{}"}}},
      {"licence only", {{"LICENSE.txt", "MIT"}}},
      {"a script named like a program", {{"vltx", "#!/bin/sh\n"}, {"Veltrix-Setup", "notes"}}},
      {"own vltx", {{"vltx", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}, {"lang/de.json", "{}"}}},
      {"own Veltrix", {{"Veltrix", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}}},
      {"own Veltrix-Setup", {{"Veltrix-Setup", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}}},
      // Copies of our programs among the user's own files (a home, ~/bin).
      {"copies", {{"vltx", slurp(kPayloadDir / "vltx")}, {"notes.txt", "mine"}}},
      // Files of the user's under names of the shape of our leftovers.
      {"leftover names",
       {{vltx::platform::make_temp_name(".thesis.odt.", ".setup-tmp"), "my thesis"},
        {vltx::platform::make_temp_name(".vltx.", ".setup-tmp"), "mine"},
        {vltx::platform::make_temp_name(".empty.", ".setup-tmp"), ""}}},
  };
  for (const auto& c : cases) {
    const fs::path folder = root_ / c.name;
    for (const auto& [name, text] : c.files) spit(folder / name, text);
    Outcome r = run(kSetup, {"/S", "--uninstall", "--dir", folder.string()});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, line("nothing of Veltrix was found in " + folder.string())) << c.name;
    for (const auto& [name, text] : c.files) EXPECT_EQ(slurp(folder / name), text) << c.name << ": " << name;
  }

  // Installed, then the user's own files beside ours and a change to one
  // of ours: those stay, and so does the folder that holds them, named.
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(slurp(home_ / ".local/state/Veltrix/installed.json").find("\"folder\": \"" + folder.string() + "\""),
            std::string::npos);
  spit(folder / "notes.txt", "mine");
  spit(folder / "lang" / "my.json", "{}");
  spit(folder / "LICENSE.txt", "edited");
  fs::remove(folder / "vltx");
  spit(folder / "vltx", elf);
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string() + ". kept " + (folder / "vltx").string() +
                        ": changed since it was installed; kept " + (folder / "LICENSE.txt").string() +
                        ": changed since it was installed; kept " + folder.string() +
                        ": it holds files that are not Veltrix's"));
  std::set<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    left.insert(e.path().lexically_relative(folder).string());
  EXPECT_EQ(left, (std::set<std::string>{"LICENSE.txt", "lang", "lang/my.json", "notes.txt", "vltx"}));
  EXPECT_EQ(slurp(folder / "LICENSE.txt"), "edited");
  // What the uninstall kept is the user's now: the next install refuses to
  // replace it, and nothing is changed.
  const auto before = snapshot(folder);
  r = run(kSetup, {"/S", "--dir", folder.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kFailed + folder.string() +
                        ": this folder is not empty and holds no Veltrix installation. Choose an empty or new folder."));
  EXPECT_EQ(snapshot(folder), before);
}

// The folder the installer was downloaded into is no installation: run from
// there, with or without --dir, it removes nothing of the other downloads,
// not even beside a program of the user's named like ours.
TEST_F(SilentSetup, TheInstallersOwnFolderIsNoInstallation) {
  const fs::path downloads = home_ / "Downloads";
  spit(downloads / "LICENSE.txt", "MIT, of another download");
  spit(downloads / "lang" / "en.json", "{\"another\": \"download\"}");
  fs::copy_file(kSetup, downloads / "Veltrix-Setup");
  for (const bool with_veltrix : {false, true}) {
    SCOPED_TRACE(with_veltrix);
    if (with_veltrix) fs::copy_file("/bin/true", downloads / "Veltrix");
    const auto before = snapshot(downloads);
    Outcome r = run(downloads / "Veltrix-Setup", {"--uninstall", "/S", "--dir", downloads.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line("nothing of Veltrix was found in " + downloads.string()));
    r = run(downloads / "Veltrix-Setup", {"--uninstall", "/S"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line("Veltrix is not installed"));
    EXPECT_EQ(snapshot(downloads), before);
  }
}

// An installation whose record is lost still uninstalls: its files go when
// they are byte for byte this installer's, whether the registry names the
// folder or not; nothing else goes by its name.
TEST_F(SilentSetup, InstallationsWithoutARecordStillUninstall) {
  const fs::path folder = root_ / "Veltrix";
  const fs::path record = home_ / ".local/state/Veltrix/installed.json";
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    fs::remove(record);
    if (!registered) fs::remove(win::hive_path());
    spit(folder / "lang" / "my.json", "{}");
    spit(folder / "LICENSE.txt", "edited");
    r = run(kSetup, {"/S", "--uninstall", "--dir", folder.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, line("removed from " + folder.string() + ". kept " + (folder / "LICENSE.txt").string() +
                          ": it is not Veltrix's; kept " + folder.string() + ": it holds files that are not Veltrix's"));
    std::set<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      left.insert(e.path().lexically_relative(folder).string());
    EXPECT_EQ(left, (std::set<std::string>{"LICENSE.txt", "lang", "lang/my.json"}));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/applications/Veltrix.desktop")) << "byte for byte ours";
    fs::remove_all(folder);
  }
  // A record that does not read stops the removal and says so.
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  spit(record, "{\"veltrix-installed\": 1, \"installations\": [{\"folder\": \"../x\"");
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kNotRemoved + record.string() +
                        ": the installer's record of what it installed is damaged, so nothing was removed. Move it "
                        "away: removal then takes only the files identical to this installer's."));
  EXPECT_TRUE(fs::exists(folder / "vltx"));
}

// An installation of an earlier version kept its record in its own folder,
// `installed-files.json`: the registry names the folder, so that record is
// taken in, and what it names goes with it (a language file this version
// no longer has), the earlier record too.
TEST_F(SilentSetup, AnEarlierVersionsInstallationIsTakenIn) {
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // Made as the earlier version left it: its record in the folder, none
  // beside the registry, and one file it had that this one has not.
  fs::remove(home_ / ".local/state/Veltrix/installed.json");
  spit(folder / "lang" / "old.json", "{\"_code\": \"old\"}");
  std::string files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = slurp(e.path());
    files += std::string(files.empty() ? "" : ", ") + "{\"path\": \"" + e.path().lexically_relative(folder).string() +
             "\", \"size\": " + std::to_string(bytes.size()) + ", \"sha256\": \"" + win::sha256_hex(bytes) + "\"}";
  }
  spit(folder / "installed-files.json", "{\"veltrix-installed-files\": 1, \"files\": [" + files + "]}");
  spit(folder / "notes.txt", "mine");
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::set<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(folder)) left.insert(e.path().lexically_relative(folder).string());
  EXPECT_EQ(left, std::set<std::string>{"notes.txt"});
}

// What uninstall cannot remove is named, the run ends with status 1, and
// the record keeps what is left, so that the next uninstall finishes.
TEST_F(SilentSetup, UninstallTellsWhatItCouldNotRemove) {
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> languages;
  for (const auto& e : fs::directory_iterator(folder / "lang")) languages.push_back(e.path().filename().string());
  std::sort(languages.begin(), languages.end());
  fs::permissions(folder / "lang", fs::perms(0555));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(line(kNotRemoved).substr(0, line(kNotRemoved).size() - 1))) << r.out;
  for (const auto& name : languages)
    EXPECT_NE(r.out.find((folder / "lang" / name).string() + ": Permission denied (os error 13)"), std::string::npos)
        << name << "\n" << r.out;
  EXPECT_FALSE(fs::exists(folder / "vltx"));
  EXPECT_EQ(fs::directory_iterator(folder / "lang") == fs::directory_iterator(), false);
  const std::string record = slurp(home_ / ".local/state/Veltrix/installed.json");
  for (const auto& name : languages) EXPECT_NE(record.find("\"lang/" + name + "\""), std::string::npos) << name;
  EXPECT_EQ(record.find("\"vltx\""), std::string::npos);
  // No longer whole, so no longer registered: the record alone leads the
  // next uninstall to the rest.
  EXPECT_FALSE(hive_text("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix", "InstallLocation"));

  // Put right, the next uninstall finds the rest and finishes.
  fs::permissions(folder / "lang", fs::perms(0755));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string()));
  EXPECT_FALSE(fs::exists(folder));
}

// The success lines and "not installed" follow VELTRIX_SETUP_LANG, else the locale.
TEST_F(SilentSetup, LinesInTheChosenLanguage) {
  const fs::path folder = root_ / "Veltrix";
  struct Case {
    std::optional<std::string> setup_lang;
    std::string lang;
    std::string installed, removed, not_installed;
  } cases[] = {
      {"ru", "en_US.UTF-8", "версия 0.1.0 установлена в " + folder.string(), "удалён из " + folder.string(),
       "Veltrix не установлен"},
      {std::nullopt, "ru_RU.UTF-8", "версия 0.1.0 установлена в " + folder.string(), "удалён из " + folder.string(),
       "Veltrix не установлен"},
      {"en", "ru_RU.UTF-8", "installed 0.1.0 into " + folder.string(), "removed from " + folder.string(),
       "Veltrix is not installed"},
  };
  for (const auto& c : cases) {
    if (c.setup_lang)
      set("VELTRIX_SETUP_LANG", *c.setup_lang);
    else
      unset("VELTRIX_SETUP_LANG");
    unset("LANGUAGE");
    unset("LC_ALL");
    unset("LC_MESSAGES");
    set("LANG", c.lang);
    Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
    EXPECT_EQ(r.out, line(c.installed));
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.out, line(c.removed));
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line(c.not_installed));
  }
}

// A folder whose path is not UTF-8 is refused before anything is written.
TEST_F(SilentSetup, FolderThatIsNoTextIsRefused) {
  const fs::path legacy = root_ / "h\xe9l\xe8ne";
  const std::string no_text = "The folder path is not valid UTF-8 text. Choose a folder whose name is readable text.";
  struct Case {
    std::vector<std::string> args;
    std::string lang;
    std::string out;
  } cases[] = {
      // Given on the command line: a command-line mistake.
      {{"/S", "--dir", (legacy / "Veltrix").string()}, "en", line(no_text)},
      {{"/S", "--uninstall", "--dir", (legacy / "Veltrix").string()}, "en", line(no_text)},
      // The default folder under a legacy-encoded LOCALAPPDATA: the engine refuses it.
      {{"/S"}, "en", line(kFailed + no_text)},
      {{"/S"}, "ru",
       line("Не удалось завершить установку: Путь к папке не является текстом UTF-8. Выберите папку, имя которой "
            "читается как текст.")},
  };
  set("LOCALAPPDATA", legacy);
  for (const auto& c : cases) {
    set("VELTRIX_SETUP_LANG", c.lang);
    Outcome r = run(kSetup, c.args);
    EXPECT_EQ(r.status, 1) << c.args.size();
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_FALSE(fs::exists(win::hive_path()));
  EXPECT_FALSE(fs::exists(home_ / ".local/share/applications"));
}

// Links planted where our folder or `lang` belongs are never followed.
TEST_F(SilentSetup, PlantedLinksAreNeverFollowed) {
  const fs::path victim = root_ / "victim";
  for (const char* name : {"en.json", "ru.json", "vltx", "Veltrix", "Veltrix-Setup"}) spit(victim / name, "mine");
  auto victim_intact = [&] {
    for (const char* name : {"en.json", "ru.json", "vltx", "Veltrix", "Veltrix-Setup"})
      EXPECT_EQ(slurp(victim / name), "mine") << name;
  };
  const fs::path folder = root_ / "Veltrix";
  fs::create_directories(folder);
  fs::create_directory_symlink(victim, folder / "lang");
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  EXPECT_EQ(r.status, 1);
  const std::string planted =
      ": a link stands where a folder or file of Veltrix belongs; remove it or choose another folder.";
  EXPECT_EQ(r.out, line(kFailed + (folder / "lang").string() + planted));
  victim_intact();

  // Installed for real, then the link planted: removal refuses it as well.
  fs::remove(folder / "lang");
  r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  fs::remove_all(folder / "lang");
  fs::create_directory_symlink(victim, folder / "lang");
  r = run(kSetup, {"/S", "--uninstall", "--dir", folder.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kNotRemoved + (folder / "lang").string() + planted));
  victim_intact();

  // The folder itself as a link.
  const fs::path linked = root_ / "Linked";
  fs::create_directory_symlink(victim, linked);
  for (const auto& [args, heading] :
       {std::pair{std::vector<std::string>{"/S", "--dir", linked.string()}, kFailed},
        std::pair{std::vector<std::string>{"/S", "--uninstall", "--dir", linked.string()}, kNotRemoved}}) {
    r = run(kSetup, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line(heading + linked.string() + planted));
  }
  victim_intact();
}

// The links in ~/.local/bin are checked on every run, registry or not.
TEST_F(SilentSetup, LinksInUserBinAreRepaired) {
  const fs::path folder = root_ / "Veltrix";
  const fs::path link = home_ / ".local/bin/vltx";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(fs::read_symlink(link), folder / "vltx");
  fs::remove(link);
  r = run(kSetup, {"/S", "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::read_symlink(link), folder / "vltx");
  // The registry lost: removal still takes our links, and only ours.
  fs::create_symlink("/bin/true", home_ / ".local/bin/other");
  fs::remove(win::hive_path());
  r = run(kSetup, {"/S", "--uninstall", "--dir", folder.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* name : {"vltx", "Veltrix", "Veltrix-Setup"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".local/bin" / name))) << name;
  EXPECT_TRUE(fs::is_symlink(home_ / ".local/bin/other"));
}

// The links in ~/.local/bin are reached by name only once that folder is on
// PATH, which a folder made now is not until the next login: the finish
// line says so then, and only then.
TEST_F(SilentSetup, FinishLineTellsWhenUserBinIsNotOnPath) {
  const std::string bin = (home_ / ".local/bin").string();
  const std::string note =
      ". " + bin + " is not on PATH until you log in again (or run: export PATH=\"" + bin + ":$PATH\").";
  const std::string ru_note = ". " + bin + " попадёт в PATH только после нового входа в систему (или выполните: export PATH=\"" +
                              bin + ":$PATH\").";
  const std::string system_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const fs::path folder = root_ / "Veltrix";
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string lang;
    std::string tail;
  } cases[] = {
      {{"/S", "--path"}, system_path, "en", note},
      {{"/S", "--path"}, system_path, "ru", ru_note},
      {{"/S", "--path"}, bin + "/:" + system_path, "en", ""},
      {{"/S"}, system_path, "en", ""},
  };
  for (const auto& c : cases) {
    set("PATH", c.path);
    set("VELTRIX_SETUP_LANG", c.lang);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--dir", folder.string()});
    Outcome r = run(kSetup, args);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string head = c.lang == "ru" ? "версия 0.1.0 установлена в " : "installed 0.1.0 into ";
    EXPECT_EQ(r.out, line(head + folder.string() + c.tail)) << c.path;
    ASSERT_EQ(run(kSetup, {"/S", "--uninstall"}).status, 0);
  }
}

// One installation at a time: an install into another folder takes the
// earlier one away once it is whole and says so, and the links in
// ~/.local/bin lead to the new one. So does an install after one into
// another folder was killed half-way: nothing is left orphaned.
TEST_F(SilentSetup, AnInstallElsewhereTakesTheEarlierOneAway) {
  const fs::path a = root_ / "A" / "Veltrix", b = root_ / "B" / "Veltrix";
  const fs::path bin = home_ / ".local/bin";
  Outcome r = run(kSetup, {"/S", "--path", "--dir", a.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::read_symlink(bin / "vltx"), a / "vltx");
  spit(a / "notes.txt", "mine");
  r = run(kSetup, {"/S", "--dir", b.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("removed the earlier installation in " + a.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept " + a.string() + ": it holds files that are not Veltrix's"), std::string::npos) << r.out;
  EXPECT_EQ(fs::directory_iterator(a)->path().filename(), "notes.txt");
  for (const char* name : {"vltx", "Veltrix-Setup"}) EXPECT_EQ(fs::read_symlink(bin / name), b / name) << name;
  r = run(bin / "vltx", {"--version"});
  EXPECT_EQ(r.out, "vltx 0.1.0\n");
  r = run(kSetup, {"/S", "--uninstall", "--dir", a.string()});
  EXPECT_EQ(r.out, line("nothing of Veltrix was found in " + a.string()));

  // Killed while it wrote into C: the next install into B takes away what it
  // wrote, and one uninstall leaves nothing.
  const fs::path c = root_ / "C" / "Veltrix";
  ASSERT_EQ(run_signalled_at_sync({"/S", "--dir", c.string()}, 6, SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(c));
  r = run(kSetup, {"/S", "--dir", b.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("removed the earlier installation in " + c.string()), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(root_ / "C"));
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "vltx")));
  EXPECT_FALSE(fs::exists(root_ / "B"));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A move killed once the record calls the new folder whole, before the
// registry names it: the uninstall that follows takes both installations
// and everything that leads to them.
TEST_F(SilentSetup, AMoveKilledAsItEndsIsRemovedWhole) {
  const fs::path a = root_ / "A" / "Veltrix", b = root_ / "B" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--path", "--desktop", "--dir", a.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // Killed as the registry was about to name the new folder: the record
  // already calls it whole.
  ASSERT_EQ(run_killed_at_rename_after({"/S", "--dir", b.string()}, "installed.json", "registry.json"), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(a / "vltx"));
  ASSERT_TRUE(fs::exists(b / "vltx"));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + a.string() + ". removed the installation in " + b.string() + " as well"));
  EXPECT_FALSE(fs::exists(root_ / "A"));
  EXPECT_FALSE(fs::exists(root_ / "B"));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// HOME, the XDG folders and the desktop folder as people write them (a
// trailing "/", a "//", a "." or ".." part) name the same places: the
// installation is updated and removed, and the home is as it was.
TEST_F(SilentSetup, PathsWrittenInAnotherFormNameTheSamePlaces) {
  spit(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop/../Desktop\"\n");
  const std::set<std::string> before = tree(home_);
  set("HOME", home_.string() + "/");
  set("XDG_DATA_HOME", home_.string() + "//.local/./share");
  set("XDG_STATE_HOME", home_.string() + "/.local/state/");
  const std::vector<std::vector<std::string>> runs = {{"/S", "--desktop", "--path"}, {"/S"}, {"/S", "--uninstall"}};
  for (const auto& args : runs) {
    const Outcome r = run(kSetup, args);
    EXPECT_EQ(r.status, 0) << args.back() << ": " << r.out;
    if (args.size() == 3) {
      EXPECT_TRUE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
    }
  }
  EXPECT_EQ(tree_without_databases(home_), before);
}

// An installation a program runs from stays through a move and through an
// uninstall, which then ends with status 2 and says so; once the program
// has ended, the next uninstall takes it.
TEST_F(SilentSetup, AnInstallationAProgramRunsFromStaysUntilItEnds) {
  const fs::path a = root_ / "A" / "Veltrix", b = root_ / "B" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", a.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  RunningCopy running(a, root_ / "vltx.saved");
  ASSERT_TRUE(running.started());
  const std::string stays =
      "the installation in " + a.string() + " stays while vltx runs from it; Veltrix-Setup --uninstall /S removes it later";
  r = run(kSetup, {"/S", "--dir", b.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + b.string() + ". " + stays));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, line("removed from " + b.string() + ". " + stays));
  running.stop();
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line("removed from " + a.string()));
  EXPECT_FALSE(fs::exists(root_ / "A"));
  EXPECT_FALSE(fs::exists(root_ / "B"));
}

// A folder written through a link on the way (the installation's folder,
// the data folder) is the same folder: an update through it keeps what it
// has just written, and removal leaves nothing.
TEST_F(SilentSetup, AFolderWrittenThroughALinkIsTheSameFolder) {
  const fs::path real = root_ / "R" / "app", linked = root_ / "L" / "app";
  fs::create_directories(root_ / "R");
  fs::create_directory_symlink(root_ / "R", root_ / "L");
  fs::create_directories(home_ / ".local/share");
  fs::create_directory_symlink(".local/share", home_ / "sharelink");
  const fs::path entry = home_ / ".local/share/applications/Veltrix.desktop";
  Outcome r = run(kSetup, {"/S", "--path", "--dir", real.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S", "--dir", linked.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("earlier installation"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(real / "vltx"));
  EXPECT_TRUE(fs::exists(home_ / ".local/bin/vltx")) << "the link leads to a program";
  EXPECT_TRUE(fs::exists(entry));
  set("XDG_DATA_HOME", home_ / "sharelink");
  r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/mime/packages/veltrix-archive.xml"));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(real));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/", "sharelink"}));
  EXPECT_TRUE(fs::is_directory(home_ / ".local/share")) << "it was there before";
}

// A home given through a link by one run and as it is by the next is the
// same home: the folders the first run made are its own to the next.
TEST_F(SilentSetup, AHomeGivenThroughALinkIsTheSameHome) {
  fs::create_directory_symlink(home_, root_ / "homelink");
  use_other_home(root_ / "homelink");
  Outcome r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  use_other_home(home_);
  for (const auto& args : {std::vector<std::string>{"/S"}, std::vector<std::string>{"/S", "--uninstall"}}) {
    r = run(kSetup, args);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A relative XDG variable is ignored; a damaged registry is named on removal.
TEST_F(SilentSetup, EnvironmentAndRegistryFaults) {
  set("XDG_DATA_HOME", "relative/share");
  Outcome r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + (home_ / ".local/share/Programs/Veltrix").string()));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/applications/Veltrix.desktop"));
  EXPECT_FALSE(fs::exists("relative"));

  spit(win::hive_path(), "{\"veltrix-registry\": 1, \"root\": ");
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kNotRemoved + win::hive_path().string() +
                        ": the installer's settings file is damaged; move it away and run the installer again."));
  // In the chosen language, in the user's words.
  set("VELTRIX_SETUP_LANG", "ru");
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.out, line("Не удалось удалить Veltrix: " + win::hive_path().string() +
                        ": файл настроек установщика повреждён; уберите его и запустите установщик снова."));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/Programs/Veltrix/vltx"));
}

// Folder names with the characters the desktop entry format quotes: the
// entries, the file-manager actions and the scripts start the installed
// program with the selected files, checked through GLib's own launcher.
TEST_F(SilentSetup, EveryEntryRunsTheProgramWithTheFiles) {
  if (::access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  const fs::path out = root_ / "args.txt";
  set("VELTRIX_TEST_ARGS", out);
  const fs::path a = root_ / "files" / "it's a \"photo\" $HOME 100%.jpg";
  const fs::path b = root_ / "files" / "trip `x` \\ 5%f.vltx";
  spit(a, "a");
  spit(b, "b");
  // What the stand-in program got: its own path, then its arguments.
  auto args_of = [&](const std::function<int()>& start) -> std::vector<std::string> {
    fs::remove(out);
    if (start() != 0) return {"(could not start)"};
    win::wait_until([&] { return fs::exists(out); });
    std::vector<std::string> lines;
    std::string text = slurp(out), line;
    for (char c : text) {
      if (c == '\0') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  };
  const char* names[] = {"with \"quotes\"", "50% done %f %1", "back`tick`", "$HOME and ${x}", "back\\slash",
                         "it's", "sp  ace"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path folder = root_ / name / "Veltrix";
    Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string program = (folder / "Veltrix").string();
    // The stand-in writes its arguments, each ended by a zero byte.
    fs::remove(folder / "Veltrix");
    spit(folder / "Veltrix",
         "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$VELTRIX_TEST_ARGS.tmp\"\n"
         "mv \"$VELTRIX_TEST_ARGS.tmp\" \"$VELTRIX_TEST_ARGS\"\n");
    fs::permissions(folder / "Veltrix", fs::perms(0755));
    const fs::path data = home_ / ".local/share";
    auto gio = [&](const fs::path& entry, std::vector<std::string> files) {
      return [=] {
        std::vector<std::string> args = {"launch", entry.string()};
        args.insert(args.end(), files.begin(), files.end());
        return run("/usr/bin/gio", args).status;
      };
    };
    using Args = std::vector<std::string>;
    EXPECT_EQ(args_of(gio(data / "applications/Veltrix.desktop", {})), Args{program});
    EXPECT_EQ(args_of(gio(data / "applications/veltrix-archive.desktop", {b.string()})), (Args{program, b.string()}));

    // KDE's service menus follow the desktop entry format: GLib reads their
    // Exec as an application's.
    for (const auto& [menu, files, expected] :
         {std::tuple{"veltrix-add.desktop", Args{a.string(), b.string()}, Args{program, "--add", a.string(), b.string()}},
          std::tuple{"veltrix-extract.desktop", Args{b.string()}, Args{program, "--extract-here", b.string()}}}) {
      const std::string text = slurp(data / "kio/servicemenus" / menu);
      const auto exec = text.find("\nExec=");
      ASSERT_NE(exec, std::string::npos) << text;
      const std::string line = text.substr(exec + 1, text.find('\n', exec + 1) - exec - 1);
      const fs::path as_app = root_ / "as-app.desktop";
      spit(as_app, "[Desktop Entry]\nType=Application\nName=x\n" + line + "\n");
      EXPECT_EQ(args_of(gio(as_app, files)), expected) << menu;
      EXPECT_EQ(mode_of(data / "kio/servicemenus" / menu), 0755u);
    }

    // GNOME Files runs a script with the selected files as its arguments.
    const fs::path scripts = data / "nautilus/scripts";
    EXPECT_EQ(args_of([&] { return run(scripts / "Add to Veltrix archive…", {a.string(), b.string()}).status; }),
              (Args{program, "--add", a.string(), b.string()}));
    EXPECT_EQ(args_of([&] { return run(scripts / "Extract here (Veltrix)", {b.string()}).status; }),
              (Args{program, "--extract-here", b.string()}));

    // Nemo, as its documentation describes it: the actions start the
    // program with the selected files.
    for (const auto& [action, expected] :
         {std::pair{"veltrix-add.nemo_action", Args{program, "--add", a.string(), b.string()}},
          std::pair{"veltrix-extract.nemo_action", Args{program, "--extract-here", a.string(), b.string()}}}) {
      const std::string text = slurp(data / "nemo/actions" / action);
      EXPECT_EQ(nemo_argv(text, {a.string(), b.string()}), expected) << action << "\n" << text;
      EXPECT_NE(text.find("\nIcon-Name=veltrix\n"), std::string::npos) << text;
    }

    // Removal takes exactly these files.
    r = run(kSetup, {"/S", "--uninstall"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* gone : {"kio/servicemenus/veltrix-add.desktop", "kio/servicemenus/veltrix-extract.desktop",
                             "nemo/actions/veltrix-add.nemo_action", "nemo/actions/veltrix-extract.nemo_action",
                             "nautilus/scripts/Add to Veltrix archive…", "nautilus/scripts/Extract here (Veltrix)"})
      EXPECT_FALSE(fs::exists(data / gone)) << gone;
  }
}

// Without the context-menu option no file manager gets an action, and a
// user's own script beside ours stays; the logo is in the icon theme.
TEST_F(SilentSetup, ActionsFollowTheOptionAndIconsAreInstalled) {
  const fs::path data = home_ / ".local/share";
  spit(data / "nautilus/scripts/My script", "#!/bin/sh\necho mine\n");
  Outcome r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(data / "nautilus/scripts/Add to Veltrix archive…"));
  for (const char* size : {"48", "128", "256"}) {
    for (const char* file : {"apps/veltrix.png", "mimetypes/application-x-veltrix-archive.png"}) {
      const fs::path png = data / "icons/hicolor" / (std::string(size) + "x" + size) / file;
      const std::string bytes = slurp(png);
      ASSERT_GT(bytes.size(), 24u) << png;
      EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
      // The IHDR width, big-endian.
      const unsigned width = (static_cast<unsigned char>(bytes[18]) << 8) | static_cast<unsigned char>(bytes[19]);
      EXPECT_EQ(std::to_string(width), size) << png;
    }
  }
  EXPECT_NE(slurp(data / "applications/Veltrix.desktop").find("\nIcon=veltrix\n"), std::string::npos);
  EXPECT_NE(slurp(data / "applications/veltrix-archive.desktop").find("\nIcon=veltrix\n"), std::string::npos);

  r = run(kSetup, {"/S", "--no-menu"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* gone : {"kio/servicemenus/veltrix-add.desktop", "nemo/actions/veltrix-add.nemo_action",
                           "nautilus/scripts/Add to Veltrix archive…", "nautilus/scripts/Extract here (Veltrix)"})
    EXPECT_FALSE(fs::exists(data / gone)) << gone;
  EXPECT_EQ(slurp(data / "nautilus/scripts/My script"), "#!/bin/sh\necho mine\n");

  // Another language renames our scripts; the old names go.
  set("VELTRIX_SETUP_LANG", "ru");
  r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S"});  // the menu option is remembered off
  set("VELTRIX_SETUP_LANG", "en");
  std::error_code ec;
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(data / "icons/hicolor/48x48/apps/veltrix.png"));
  EXPECT_EQ(slurp(data / "nautilus/scripts/My script"), "#!/bin/sh\necho mine\n");
}


const std::string kUninstallEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrix";

// An install into a folder of the user's is refused before anything is
// written or registered, and the folder stays as it was, byte for byte,
// through a later removal too. A file of an installation that the user
// changed is not replaced either; an empty folder takes an installation.
TEST_F(SilentSetup, InstallNeverTakesAFolderOfTheUsers) {
  const std::string elf = slurp("/bin/true");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"project", {{"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}, {"README.md", "# mine"}}},
      {"notes", {{"notes.txt", "mine"}}},
      {"a script named like a program", {{"vltx", "#!/bin/sh\n"}}},
      {"hidden", {{".git/HEAD", "ref: refs/heads/main\n"}}},
      // The user's own build of a program of that name, beside files named like ours.
      {"own vltx", {{"vltx", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}, {"lang/de.json", "{}"}}},
      {"own Veltrix", {{"Veltrix", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}}},
      {"own Veltrix-Setup", {{"Veltrix-Setup", elf}, {"LICENSE.txt", "MIT"}, {"lang/en.json", "{}"}}},
      // Copies of our programs among the user's own files (a home, ~/bin).
      {"copies", {{"vltx", slurp(kPayloadDir / "vltx")}, {"notes.txt", "mine"}}},
      // Files of the user's under names of the shape of our leftovers.
      {"leftover names",
       {{vltx::platform::make_temp_name(".thesis.odt.", ".setup-tmp"), "my thesis"},
        {vltx::platform::make_temp_name(".vltx.", ".setup-tmp"), "mine"},
        {vltx::platform::make_temp_name(".empty.", ".setup-tmp"), ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    for (const auto& [name, text] : c.files) spit(folder / name, text);
    const auto before = snapshot(folder);
    Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line(kFailed + folder.string() +
                          ": this folder is not empty and holds no Veltrix installation. Choose an empty or new folder."));
    EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"})) << "nothing registered, nothing made";
    r = run(kSetup, {"--uninstall", "/S", "--dir", folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(folder), before);
  }

  const fs::path folder = root_ / "Veltrix";
  fs::create_directories(folder);
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  // With an installation elsewhere, a folder of the user's that also holds
  // a leftover of ours is refused whole: it loses nothing, not even that.
  const fs::path work = root_ / "Work";
  spit(work / "notes.txt", "mine");
  spit(work / vltx::platform::make_temp_name(".LICENSE.txt.", ".setup-tmp"), slurp(folder / "LICENSE.txt").substr(0, 100));
  const auto work_before = snapshot(work);
  r = run(kSetup, {"/S", "--dir", work.string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(snapshot(work), work_before);
  spit(folder / "LICENSE.txt", "edited");
  fs::remove(folder / "vltx");
  fs::create_symlink("/bin/true", folder / "vltx");
  const auto before = snapshot(folder);
  r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kFailed + folder.string() +
                        ": files that Veltrix did not install stand where it puts its own (vltx, LICENSE.txt). Move "
                        "them away or choose another folder."));
  EXPECT_EQ(snapshot(folder), before);
}

// A registration alone never lets a removal take a file: a registered folder
// without a record and without our programs loses nothing, though the
// registration goes.
TEST_F(SilentSetup, ARegistrationAloneRemovesNoFile) {
  const fs::path folder = root_ / "project";
  spit(folder / "LICENSE.txt", "MIT");
  spit(folder / "lang" / "en.json", "{}");
  spit(folder / "Veltrix-Setup", "notes");
  const auto before = snapshot(folder);
  fs::create_directories(home_ / "Music");
  fs::create_directories(root_ / "games");
  // The registry names the project as the installation, and folders an
  // installation made: ~/Music (empty) and one outside the home.
  {
    auto key = win::create_user_key(kUninstallEntry);
    ASSERT_TRUE(key);
    ASSERT_TRUE(win::set_sz_value(key.value(), "InstallLocation", folder.string()));
    ASSERT_TRUE(win::set_sz_value(key.value(), "Veltrix.Folders",
                                  (home_ / "Music").string() + "\n" + (root_ / "games").string() + "\n"));
    win::close_key(key.value());
  }
  Outcome r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("no file of Veltrix was found in " + folder.string() + "; only its registration was removed"));
  EXPECT_EQ(snapshot(folder), before);
  EXPECT_TRUE(fs::is_directory(home_ / "Music"));
  EXPECT_TRUE(fs::is_directory(root_ / "games"));
  EXPECT_FALSE(fs::exists(win::hive_path()));

  // InstallLocation edited to an empty ~/Music, or to the home itself.
  for (const fs::path& named : {home_ / "Music", home_}) {
    SCOPED_TRACE(named);
    auto key = win::create_user_key(kUninstallEntry);
    ASSERT_TRUE(key);
    ASSERT_TRUE(win::set_sz_value(key.value(), "InstallLocation", named.string()));
    win::close_key(key.value());
    r = run(kSetup, {"--uninstall", "/S"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, line("no file of Veltrix was found in " + named.string() + "; only its registration was removed"));
    EXPECT_TRUE(fs::is_directory(home_ / "Music"));
  }
}

// A first install that fails leaves no registration, and a record of what
// it did write alone: nothing when it wrote nothing (a write refused at
// once, a folder behind a link that leads nowhere), which a removal then
// says; the files it wrote, which the next removal takes away. A folder
// the file system refuses is never registered.
TEST_F(SilentSetup, UnfinishedInstallsClaimNothing) {
  const fs::path folder = root_ / "Veltrix";
  // Refused before anything is in place: past `ulimit -f` with the first
  // file, or through a link on the way that leads nowhere.
  fs::create_directory_symlink(root_ / "nowhere", root_ / "dangling");
  struct Refused {
    const char* name;
    fs::path folder;
    std::optional<rlim_t> file_limit;
    std::string said;
  };
  const Refused refusals[] = {
      {"a write refused", folder, rlim_t{256} << 10, "File too large"},
      {"a link that leads nowhere", root_ / "dangling" / "x", std::nullopt,
       (root_ / "dangling").string() + ": a link stands where a folder or file of Veltrix belongs"},
  };
  for (const Refused& c : refusals) {
    SCOPED_TRACE(c.name);
    Outcome r = run(kSetup, {"/S", "--path", "--dir", c.folder.string()}, c.file_limit);
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"})) << "no state, no registration";
    EXPECT_FALSE(fs::exists(folder));
    r = run(kSetup, {"--uninstall", "/S"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line("Veltrix is not installed"));
  }

  // A write that fails after the first files (at the copy of the installer,
  // the largest): they stay, recorded and unfinished, and nothing is
  // registered; the removal takes them away.
  const rlim_t before_the_copy = fs::file_size(kSetup) - 1;
  Outcome r = run(kSetup, {"/S", "--path", "--dir", folder.string()}, before_the_copy);
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
  EXPECT_FALSE(hive_text(kUninstallEntry, "InstallLocation"));
  EXPECT_EQ(hive_text("Environment", "Path"), std::nullopt);
  EXPECT_TRUE(fs::exists(folder / "vltx"));
  const std::string record = slurp(home_ / ".local/state/Veltrix/installed.json");
  EXPECT_NE(record.find("\"folder\": \"" + folder.string() + "\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"finished\": false"), std::string::npos) << record;
  EXPECT_EQ(record.find("Veltrix-Setup"), std::string::npos) << "what it did not write is not recorded";
  r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"}));

  // The same, and the user fills the folder with a project of theirs
  // before the uninstall: nothing of Veltrix is found there, which is said,
  // and the project stays as it is.
  r = run(kSetup, {"/S", "--dir", folder.string()}, before_the_copy);
  ASSERT_EQ(r.status, 1) << r.out;
  fs::remove_all(folder);
  spit(folder / "LICENSE.txt", "MIT");
  spit(folder / "main.c", "int main(void) { return 0; }\n");
  const auto project = snapshot(folder);
  r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, line("nothing of Veltrix was found in " + folder.string()));
  EXPECT_EQ(snapshot(folder), project);
  fs::remove_all(folder);
  EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"}));

  // Names over the system's limit: refused at once, nothing registered.
  fs::path too_long = root_;
  for (int i = 0; i < 20; ++i) too_long /= std::string(250, static_cast<char>('a' + i));
  r = run(kSetup, {"/S", "--dir", too_long.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File name too long"), std::string::npos) << r.out;
  EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"}));
  r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line("Veltrix is not installed"));
}

// Without HOME there is no user's folder to install into: the run refuses,
// naming HOME, and no folder under "/" becomes a fallback.
TEST_F(SilentSetup, WithoutHomeNothingIsWritten) {
  const bool had[] = {fs::exists("/AppData"), fs::exists("/nonexistent"), fs::exists("/.local")};
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) unset(name);
  const std::string refused =
      line("HOME is not set to a full folder path, so the installer cannot find your folders. Set HOME and run it "
           "again.");
  const std::string missing = (root_ / "gone" / "home").string();
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("relative"),
                                          std::optional<std::string>("/"), std::optional<std::string>(missing)}) {
    SCOPED_TRACE(home.value_or("(unset)"));
    if (home)
      set("HOME", *home);
    else
      unset("HOME");
    for (const auto& args : {std::vector<std::string>{"/S"}, std::vector<std::string>{"--uninstall", "/S"},
                             std::vector<std::string>{"/S", "--dir", (root_ / "Veltrix").string()}}) {
      Outcome r = run(kSetup, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, refused);
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "Veltrix"));
  EXPECT_FALSE(fs::exists(root_ / "gone"));
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(fs::exists("/AppData"), had[0]);
  EXPECT_EQ(fs::exists("/nonexistent"), had[1]);
  EXPECT_EQ(fs::exists("/.local"), had[2]);
}

// The next line of a started run, once it comes (kCeiling at most).
std::string next_line(const Started& run) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + win::kCeiling;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{run.fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(run.fd, &c, 1) != 1) break;
    text += c;
    if (c == '\n') break;
  }
  return text;
}

// A run that waits for another says at once what for, naming the other's
// process; Ctrl+C ends the wait, and nothing was changed.
TEST_F(SilentSetup, AWaitingRunSaysWhatItWaitsFor) {
  const fs::path folder = root_ / "Veltrix";
  const std::string plain = "Waiting for another Veltrix installer to finish… Ctrl+C stops the wait.";
  // Ctrl+C on a run that waits: ended by it, nothing said, nothing changed.
  auto stop_waiting_run = [&](const std::vector<std::string>& args, const std::string& said) {
    Started waiting = start(kSetup, args);
    EXPECT_EQ(next_line(waiting), line(said));
    ::kill(waiting.pid, SIGINT);
    const Outcome r = waiting.finish();
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(win::hive_path()));
  };
  const std::vector<std::string> runs[] = {{"/S", "--dir", folder.string()},
                                           {"--uninstall", "/S", "--dir", folder.string()}};

  // A process that is no installer holds the lock, or the file names one
  // that does not hold it: no process is named.
  fs::create_directories(win::hive_lock_path().parent_path());
  const int held = ::open(win::hive_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string pid = std::to_string(::getpid()) + "\n";
  ASSERT_EQ(::write(held, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  for (const auto& args : runs) stop_waiting_run(args, plain);
  ::close(held);

  // An installer holds it: named by its process id.
  const pid_t holder = installer_holding_the_lock({"/S", "--dir", (root_ / "other").string()});
  ASSERT_GT(holder, 0);
  for (const auto& args : runs)
    stop_waiting_run(args, "Waiting for another Veltrix installer (process " + std::to_string(holder) +
                               ") to finish… Ctrl+C stops the wait.");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

// Something else where the lock file belongs lets no run go on: two runs
// could not lock the same file, and a file of the user's there is neither
// written nor removed. The run says so, and changes nothing.
TEST_F(SilentSetup, ALockFileThatIsNotOursStopsEveryRun) {
  const fs::path lock = win::hive_lock_path();
  const std::string refused =
      line(lock.string() + ": this is not the installer's lock file; move it away and run the installer again.");
  spit(root_ / "precious.txt", "my precious notes\n");
  for (const auto& make : std::vector<std::function<void()>>{
           [&] { fs::create_directories(lock); },
           [&] { ::mkfifo(lock.c_str(), 0600); },
           [&] { fs::create_symlink(root_ / "elsewhere", lock); },
           [&] { spit(lock, "my own notes\n"); },
           [&] { fs::create_hard_link(root_ / "precious.txt", lock); }}) {
    fs::create_directories(lock.parent_path());
    make();
    const auto before = snapshot(lock.parent_path());
    for (const auto& args : {std::vector<std::string>{"/S"}, std::vector<std::string>{"/S", "--uninstall"}}) {
      Outcome r = run(kSetup, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, refused);
    }
    EXPECT_EQ(snapshot(lock.parent_path()), before);
    EXPECT_EQ(slurp(root_ / "precious.txt"), "my precious notes\n");
    EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs"));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
    fs::remove_all(lock.parent_path());
  }
  // A state folder that cannot be made is named, not a file inside it.
  fs::create_directories(home_ / ".local/state");
  fs::permissions(home_ / ".local/state", fs::perms(0555));
  Outcome r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line((home_ / ".local/state/Veltrix").string() + ": Permission denied (os error 13)"));
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs"));
  fs::permissions(home_ / ".local/state", fs::perms(0755));
}

// Without /proc the run cannot copy itself: it says which file failed.
TEST_F(SilentSetup, WithoutProcTheFailureNamesWhatFailed) {
  auto hide_proc = [] {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
  };
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()}, std::nullopt, hide_proc);
  if (r.status == kNotPrepared) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kFailed + "/proc/self/exe: No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"}));
}

// Only what a dead run of ours left under our temporary names goes: files
// of the user's named like them, or under such a name with other content,
// stay byte for byte in every place the installer cleans.
TEST_F(SilentSetup, OnlyItsOwnTemporaryFilesGo) {
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string vltx_bytes = slurp(folder / "vltx");
  const std::string entry_bytes = slurp(home_ / ".local/share/applications/Veltrix.desktop");
  const fs::path places[] = {folder, folder / "lang", home_ / ".local/bin", home_ / ".local/share/applications",
                             home_ / "Desktop", win::hive_path().parent_path()};
  std::vector<fs::path> ours;
  auto temp_name = [](const std::string& target) {
    return vltx::platform::make_temp_name("." + target + ".", ".setup-tmp");
  };
  for (const fs::path& place : places) {
    spit(place / "notes.setup-tmp", "mine");
    spit(place / ".vltx.abcdef.setup-tmp", "\x7f" "ELF of mine");
    // The user's files under names of our shape: of any name, empty, or
    // of a kind we write but with the user's own content.
    spit(place / temp_name("vltx"), "mine, under a name like theirs");
    spit(place / temp_name("Veltrix.desktop"), "not an entry");
    spit(place / temp_name("thesis.odt"), "my thesis, chapter 1");
    spit(place / temp_name("zzz-empty"), "");
    spit(place / temp_name("mytool.desktop"), "[Desktop Entry]\nType=Application\nExec=/usr/bin/xterm\n");
    spit(place / temp_name("Veltrix.desktop"), "[Desktop Entry]\nType=Application\nExec=/usr/bin/xterm\n");
    spit(place / temp_name("Extract here (Veltrix)"), "#!/bin/sh\necho mine\n");
    spit(place / temp_name("registry.json"), "{\"mine\": 1}\n");
    // What runs killed while they wrote vltx or the menu entry leave (the
    // start of their bytes) is ours where we write those files; the same
    // bytes elsewhere are not.
    const fs::path vltx_leftover = place / temp_name("vltx");
    spit(vltx_leftover, vltx_bytes.substr(0, 4096));
    if (place == folder) ours.push_back(vltx_leftover);
    const fs::path entry_leftover = place / temp_name("Veltrix.desktop");
    spit(entry_leftover, entry_bytes.substr(0, 20));
    if (place == home_ / ".local/share/applications" || place == home_ / "Desktop") ours.push_back(entry_leftover);
  }
  // A link under a temporary name of ours to a program of the user's of
  // our name: not what a run of ours was about to put there.
  spit(root_ / "mine" / "vltx", "#!/bin/sh\n");
  fs::create_symlink(root_ / "mine" / "vltx", home_ / ".local/bin" / temp_name("vltx"));
  // A killed write of the installer's own settings, in its state folder.
  ours.push_back(win::hive_path().parent_path() / temp_name("registry.json"));
  spit(ours.back(), "{\n\t\"root\": {\n\t\t\"ke");
  std::map<fs::path, std::map<std::string, std::string>> before;
  for (const fs::path& place : places) {
    before[place] = snapshot(place);
    for (const auto& o : ours) before[place].erase(o.lexically_relative(place).string());
  }
  auto expect_kept = [&] {
    for (const fs::path& place : places) {
      auto now = snapshot(place);
      for (const auto& [name, content] : before[place])
        if (name.ends_with(".setup-tmp")) {
          EXPECT_EQ(now[name], content) << place / name;
        }
    }
  };
  r = run(kSetup, {"/S", "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_kept();
  // Our own in the installation's folder went with the install, the
  // others with the first write into their folders, all with removal.
  r = run(kSetup, {"--uninstall", "/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const auto& o : ours) EXPECT_FALSE(fs::exists(o)) << o;
  expect_kept();
}

// Links in ~/.local/bin that are not ours stay, and the finish line says so.
TEST_F(SilentSetup, TheUsersLinksInUserBinStay) {
  const fs::path bin = home_ / ".local/bin";
  fs::create_directories(bin);
  spit(root_ / "mine" / "Veltrix-Setup", "\x7f" "ELF of mine");
  fs::create_symlink(root_ / "nowhere" / "vltx", bin / "vltx");
  fs::create_symlink(root_ / "mine" / "Veltrix-Setup", bin / "Veltrix-Setup");
  const auto before = snapshot(bin);
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("kept " + (bin / "vltx").string() + ": it is not Veltrix's"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept " + (bin / "Veltrix-Setup").string() + ": it is not Veltrix's"), std::string::npos)
      << r.out;
  EXPECT_EQ(fs::read_symlink(bin / "vltx"), root_ / "nowhere" / "vltx");
  r = run(kSetup, {"--uninstall", "/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto after = snapshot(bin);
  after.erase("Veltrix");  // ours, made by the install and taken by removal
  EXPECT_EQ(after, before);
}

// The desktop's files the installer writes are replaced and removed only
// when they are ours: a user's own file of such a name stays as it is,
// through an install, an install without the menu commands and a removal,
// and the finish line says what did not happen because of it.
TEST_F(SilentSetup, TheUsersFilesUnderOurNamesStay) {
  const fs::path data = home_ / ".local/share";
  const std::string our_mime_line = "[Desktop Entry]\nName=mine\nMimeType=application/x-veltrix-archive;\n";
  for (const std::string& association : {std::string("[Desktop Entry]\nName=mine\n"), our_mime_line}) {
    SCOPED_TRACE(association);
    const std::map<fs::path, std::string> mine = {
        {home_ / "Desktop/Veltrix.desktop", "[Desktop Entry]\nName=my notes\n"},
        {data / "applications/Veltrix.desktop", "[Desktop Entry]\nName=Veltrix, my build\n"},
        {data / "applications/veltrix-archive.desktop", association},
        {data / "mime/packages/veltrix-archive.xml", "<?xml version=\"1.0\"?>\n<mine/>\n"},
        {data / "icons/hicolor/48x48/apps/veltrix.png", "my icon"},
        {data / "nemo/actions/veltrix-add.nemo_action", "[Nemo Action]\nName=mine\n"},
        {data / "kio/servicemenus/veltrix-extract.desktop", "[Desktop Entry]\nType=Service\nName=mine\n"},
        {data / "nautilus/scripts/Extract here (Veltrix)", "#!/bin/sh\n# Veltrix context-menu command\necho mine\n"},
    };
    for (const auto& [file, text] : mine) spit(file, text);
    const fs::path folder = root_ / "Veltrix";
    Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--desktop"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto said = [&](const std::string& sentence) { return r.out.find(sentence) != std::string::npos; };
    EXPECT_TRUE(said("no desktop shortcut was made: " + (home_ / "Desktop/Veltrix.desktop").string() + " is not Veltrix's"))
        << r.out;
    EXPECT_TRUE(said("Veltrix is not in the applications menu: " + (data / "applications/Veltrix.desktop").string() +
                     " is not Veltrix's"));
    EXPECT_TRUE(said(".vltx files are not associated with Veltrix: " +
                     (data / "applications/veltrix-archive.desktop").string() + " is not Veltrix's"));
    EXPECT_TRUE(said(".vltx files are not associated with Veltrix: " +
                     (data / "mime/packages/veltrix-archive.xml").string() + " is not Veltrix's"));
    EXPECT_TRUE(said("kept " + (data / "icons/hicolor/48x48/apps/veltrix.png").string() + ": it is not Veltrix's"));
    for (const char* command : {"nemo/actions/veltrix-add.nemo_action", "kio/servicemenus/veltrix-extract.desktop",
                                "nautilus/scripts/Extract here (Veltrix)"})
      EXPECT_TRUE(said("a file manager command was not added: " + (data / command).string() + " is not Veltrix's"))
          << command;
    for (const auto& [file, text] : mine) EXPECT_EQ(slurp(file), text) << file;
    // Ours beside them are in place.
    EXPECT_TRUE(fs::exists(data / "nemo/actions/veltrix-extract.nemo_action"));
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/128x128/apps/veltrix.png"));
    for (const auto& args : {std::vector<std::string>{"/S", "--no-menu"}, std::vector<std::string>{"/S", "--uninstall"}}) {
      r = run(kSetup, args);
      ASSERT_EQ(r.status, 0) << r.out;
      for (const auto& [file, text] : mine) EXPECT_EQ(slurp(file), text) << file;
    }
    EXPECT_FALSE(fs::exists(data / "icons/hicolor/128x128/apps/veltrix.png")) << "ours went";
    EXPECT_FALSE(fs::exists(data / "nemo/actions/veltrix-extract.nemo_action")) << "ours went";
    for (const auto& [file, text] : mine) fs::remove(file);
  }
}

// A settings file that cannot be read is named with the reason: never
// "not installed" while everything is in place. A file where the menu's
// folder should be is no error of removal.
TEST_F(SilentSetup, SettingsAndFoldersThatDoNotRead) {
  const fs::path folder = root_ / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path hive = win::hive_path();
  const fs::path saved = root_ / "registry.saved";
  fs::copy_file(hive, saved);
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"unreadable", [&] { fs::permissions(hive, fs::perms::none); }, ": Permission denied (os error 13)"},
      {"a FIFO", [&] { fs::remove(hive); ::mkfifo(hive.c_str(), 0600); },
       ": the installer's settings file is not a regular file; move it away and run the installer again."},
      {"300 MB", [&] { fs::resize_file(hive, std::uintmax_t{300} << 20); }, ": File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    r = run(kSetup, {"--uninstall", "/S"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line(kNotRemoved + hive.string() + c.why));
    EXPECT_TRUE(fs::exists(folder / "vltx"));
    fs::remove(hive);
    fs::copy_file(saved, hive);
  }

  const fs::path apps = home_ / ".local/share/applications";
  fs::remove_all(apps);
  spit(apps, "mine");
  r = run(kSetup, {"--uninstall", "/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string()));
  EXPECT_EQ(slurp(apps), "mine");
}

// An uninstall killed at any point is finished by the next one, and never
// leaves anything that leads to a program already deleted: the links, the
// menu entries and the registration go before the files.
TEST_F(SilentSetup, KilledRemovalsAreFinishedByTheNext) {
  const std::vector<std::string> install = {"/S", "--path", "--desktop"};
  auto use_home = [&](const fs::path& home) { use_other_home(home); };
  use_home(root_ / "count");
  ASSERT_EQ(run(kSetup, install).status, 0);
  const long calls = run_killed_at(kSetup, {"/S", "--uninstall"}, 0);
  ASSERT_GT(calls, 50);
  constexpr int kPoints = 12;
  for (int k = 1; k <= kPoints; ++k) {
    const long at = calls * k / (kPoints + 1);
    SCOPED_TRACE("killed at system call " + std::to_string(at) + " of " + std::to_string(calls));
    const fs::path home = root_ / ("kill-" + std::to_string(k));
    use_home(home);
    ASSERT_EQ(run(kSetup, install).status, 0);
    ASSERT_LE(run_killed_at(kSetup, {"/S", "--uninstall"}, at), at);  // the count varies: a run may end first
    const fs::path folder = home / ".local/share/Programs/Veltrix";
    for (const char* name : {"vltx", "Veltrix-Setup"})
      if (fs::exists(fs::symlink_status(home / ".local/bin" / name))) {
        EXPECT_TRUE(fs::exists(home / ".local/bin" / name)) << name << " leads to a program that is gone";
      }
    for (const fs::path& entry : {home / ".local/share/applications/Veltrix.desktop", home / "Desktop/Veltrix.desktop",
                                  home / ".local/share/applications/veltrix-archive.desktop"})
      if (fs::exists(entry) && SETUP_HAS_GUI) {
        EXPECT_TRUE(fs::exists(folder / "Veltrix")) << entry;
      }
    if (hive_text(kUninstallEntry, "InstallLocation")) {
      EXPECT_TRUE(fs::exists(folder / "vltx")) << "registered, with the programs gone";
    }
    Outcome r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_TRUE(r.status == 0 || r.out == line("Veltrix is not installed")) << r.out;
    EXPECT_EQ(tree_without_databases(home), (std::set<std::string>{"Desktop/"}));
    fs::remove_all(home);
  }
}

// Ctrl+C, SIGTERM and SIGHUP end a run by the signal, with the temporary
// file of the write in progress removed; the next removal leaves nothing.
TEST_F(SilentSetup, SignalsEndARunWithItsTemporaryFilesRemoved) {
  const std::vector<std::string> install = {"/S", "--path", "--desktop"};
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const int nth : {1, 3, 12}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " at write " + std::to_string(nth));
      const fs::path home = root_ / ("signal-" + std::to_string(sig) + "-" + std::to_string(nth));
      use_other_home(home);
      const fs::path said = root_ / "said";
      EXPECT_EQ(run_signalled_at_sync(install, nth, sig, said), 128 + sig);
      // One line says what the run leaves.
      EXPECT_EQ(slurp(said), line("stopped before the installation in " + (home / ".local/share/Programs/Veltrix").string() +
                                  " was whole; run Veltrix-Setup again with the same options to finish it, or Veltrix-Setup --uninstall /S to "
                                  "take away what it wrote"));
      fs::remove(said);
      EXPECT_EQ(leftovers(home), std::vector<fs::path>{});
      Outcome r = run(kSetup, {"/S", "--uninstall"});
      EXPECT_TRUE(r.status == 0 || r.out == line("Veltrix is not installed")) << r.out;
      EXPECT_EQ(tree_without_databases(home), (std::set<std::string>{"Desktop/"}));
    }
  }
}

// The user PATH separates its folders with ";": a folder with one in its
// name is refused for --path before anything is written, and installs
// without it.
TEST_F(SilentSetup, AFolderWithASemicolonIsNotPutOnPath) {
  const fs::path folder = root_ / "a;b" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string(), "--path"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line(kFailed + folder.string() +
                        ": the folder's name holds \";\", which separates the folders of the user PATH, so it cannot be "
                        "put on PATH. Choose another folder or install without adding it to PATH."));
  EXPECT_FALSE(fs::exists(root_ / "a;b"));
  EXPECT_EQ(tree(home_), (std::set<std::string>{"Desktop/"}));
  r = run(kSetup, {"/S", "--dir", folder.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// Installed into ~/.local/bin itself, the programs are on PATH as they are:
// no link is made, and nothing of its own is called the user's.
TEST_F(SilentSetup, AnInstallIntoUserBinMakesNoLinks) {
  const fs::path bin = home_ / ".local/bin";
  Outcome r = run(kSetup, {"/S", "--dir", bin.string(), "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not Veltrix's"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bin / "vltx")));
  r = run(bin / "vltx", {"--version"});
  EXPECT_EQ(r.out, "vltx 0.1.0\n");
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A disk that fills while the desktop's database is built: the association
// is said not to be made, naming the tool, and the removal leaves nothing of
// ours; the tool's own files are the tool's.
TEST_F(SilentSetup, AFullDiskForTheDatabaseIsToldAndLeavesNothingOfOurs) {
  if (::access("/usr/bin/update-mime-database", X_OK) != 0) GTEST_SKIP() << "update-mime-database is not installed";
  const fs::path mime = home_ / ".local/share/mime";
  fs::create_directories(mime);
  // A file system of one page for the database, in a mount namespace of
  // this test's own: room for our package, not for what the tool builds.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", mime.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "no mount namespace of our own here";
  // The installation is whole and registered; the association it could not
  // make is said.
  Outcome r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0);
  const fs::path folder = home_ / ".local/share/Programs/Veltrix";
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string() + ". .vltx files are not associated with Veltrix: "
                        "update-mime-database " + mime.string() + ": exit status 1")) << r.out;
  // Room again: the removal takes our package away and has the tool build
  // the database again. What the tool wrote, its half-written files of the
  // failed run included, is the tool's and stays.
  ASSERT_EQ(::mount(nullptr, mime.c_str(), nullptr, MS_REMOUNT, "size=1m"), 0);
  const auto tools_files = tree(mime);
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(mime / "packages/veltrix-archive.xml"));
  EXPECT_EQ(slurp(mime / "globs2").find("veltrix"), std::string::npos);
  for (const auto& f : tools_files)
    if (f.ends_with(".new")) {
      EXPECT_TRUE(fs::exists(mime / f)) << f;
    }
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
  EXPECT_TRUE(fs::is_directory(mime)) << "it was there before";
  ::umount(mime.c_str());
}

// What a tester found from outside, each kept as it must stay.

// A build folder is never an installation, whatever its programs are: a
// removal aimed at it by --dir finds nothing there.
TEST_F(SilentSetup, ABuildFolderIsNoInstallation) {
  const fs::path build = home_ / "proj" / "build";
  fs::create_directories(build / "CMakeFiles");
  for (const char* name : {"vltx", "Veltrix"})
    if (fs::exists(kPayloadDir / name)) fs::copy_file(kPayloadDir / name, build / name);
  fs::copy_file(kSetup, build / "Veltrix-Setup");
  const auto before = snapshot(build);
  Outcome r = run(kSetup, {"--uninstall", "/S", "--dir", build.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, line("nothing of Veltrix was found in " + build.string()));
  EXPECT_EQ(snapshot(build), before);
}

// The record is the installer's own, but an edited one never aims a removal
// at a file of a kind the installer does not write: a user's document named
// as a desktop file of ours, or as an installation's file, stays.
TEST_F(SilentSetup, AnEditedRecordRemovesNothingElse) {
  Outcome r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path docs = home_ / "Documents";
  fs::create_directories(docs);
  fs::create_symlink(docs, home_ / "mylink");
  const fs::path record_file = home_ / ".local/state/Veltrix/installed.json";
  auto record = nlohmann::json::parse(slurp(record_file));
  // Named with their true size and digest: files of the user's, some in
  // folders that bear the names of the desktop's folders of ours.
  const std::vector<fs::path> named = {
      docs / "a.txt",
      home_ / "work/mime/thesis.tex",
      root_ / "elsewhere/applications/Veltrix.desktop",
      home_ / "other/.local/bin/vltx",
      home_ / "pics/hicolor/x/apps/veltrix.png",
  };
  for (const auto& file : named) {
    const std::string text = "mine: " + file.filename().string();
    spit(file, text);
    record["desktop"].push_back({{"path", file.string()}, {"size", text.size()}, {"sha256", win::sha256_hex(text)}});
    record["folders"].push_back(file.parent_path().string());
  }
  record["desktop"].push_back({{"path", (home_ / "mylink").string()}, {"target", docs.string()}});
  // Empty folders of the user's below the installer's own, named as made.
  const fs::path data = home_ / ".local/share";
  const std::vector<fs::path> empty_folders = {data / "applications/mine", home_ / ".local/bin/sub",
                                               data / "mime/mine", data / "nemo/actions/x",
                                               data / "Programs/Veltrix/usersub"};
  for (const auto& f : empty_folders) {
    fs::create_directories(f);
    record["folders"].push_back(f.string());
  }
  const std::string a = "mine: a.txt";
  record["installations"].push_back({{"folder", docs.string()},
                                     {"finished", false},
                                     {"files", {{{"path", "a.txt"}, {"size", a.size()}, {"sha256", win::sha256_hex(a)}}}}});
  spit(record_file, record.dump());
  // An install elsewhere, which takes the earlier installation away, then
  // the removal.
  for (const auto& args : {std::vector<std::string>{"/S", "--dir", (home_ / "B").string()},
                           std::vector<std::string>{"--uninstall", "/S"}}) {
    r = run(kSetup, args);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto& file : named) EXPECT_EQ(slurp(file), "mine: " + file.filename().string()) << file;
    EXPECT_TRUE(fs::is_symlink(home_ / "mylink"));
    for (const auto& f : empty_folders) EXPECT_TRUE(fs::is_directory(f)) << f;
  }
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs/Veltrix/vltx"));
  EXPECT_FALSE(fs::exists(home_ / "B"));
}

// The desktop's database tools rebuild their own files, so they run only
// where this run changed what they build from: an install that keeps the
// user's MIME package and association entry leaves the user's database
// files, and a link among them, as they are.
TEST_F(SilentSetup, TheDatabasesAreRebuiltOnlyWhereThisRunChangedSomething) {
  const fs::path data = home_ / ".local/share";
  spit(data / "mime/packages/veltrix-archive.xml", "<?xml version=\"1.0\"?>\n<mine/>\n");
  spit(data / "mime/text/x-my-notes.xml", "<my hand-written note/>\n");
  spit(data / "applications/veltrix-archive.desktop", "[Desktop Entry]\nName=mine\n");
  spit(home_ / "dotfiles-mimeinfo.cache", "[MIME Cache]\n");
  fs::create_symlink(home_ / "dotfiles-mimeinfo.cache", data / "applications/mimeinfo.cache");
  const auto mime = snapshot(data / "mime");
  for (const auto& args : {std::vector<std::string>{"/S"}, std::vector<std::string>{"/S", "--uninstall"}}) {
    Outcome r = run(kSetup, args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(snapshot(data / "mime"), mime);
    EXPECT_TRUE(fs::is_symlink(data / "applications/mimeinfo.cache"));
  }
}

// A helper of the desktop that hangs (a FIFO among the entries it reads)
// is ended: the run says so instead of waiting for ever.
TEST_F(SilentSetup, AHelperThatHangsIsEnded) {
  if (::access("/usr/bin/update-desktop-database", X_OK) != 0) GTEST_SKIP() << "update-desktop-database is not installed";
  const fs::path apps = home_ / ".local/share/applications";
  fs::create_directories(apps);
  ASSERT_EQ(::mkfifo((apps / "other-user.desktop").c_str(), 0600), 0);
  // The installation is whole and registered; the association that the
  // helper did not finish is said not to be made.
  Outcome r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0);
  const fs::path folder = home_ / ".local/share/Programs/Veltrix";
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + folder.string() + ". .vltx files are not associated with Veltrix: "
                        "update-desktop-database " + apps.string() + ": did not finish within 20 seconds"));
  EXPECT_EQ(hive_text(kUninstallEntry, "InstallLocation"), folder.string());
  fs::remove(apps / "other-user.desktop");
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The folder was there before: it stays, with the desktop's cache in it.
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
  EXPECT_TRUE(fs::is_directory(apps));
}

// A removal writes the state that says the installation is going before it
// removes anything: when that cannot be written (a disk too full for the
// record, which the limit of the file size stands in for; a state folder
// that is not writable), nothing is removed, and the line says why. Once
// the state can be written, the next removal takes everything.
TEST_F(SilentSetup, ARemovalThatCannotWriteItsStateRemovesNothing) {
  const fs::path state = home_ / ".local/state/Veltrix";
  const fs::path record = state / "installed.json";
  const fs::path hive = state / "registry.json";
  // The user's PATH kept in the registry as a number, which the removal
  // cannot take its entry out of; then as text again.
  nlohmann::json path_as_text;
  const auto set_path = [&](bool as_number) {
    nlohmann::json root = nlohmann::json::parse(slurp(hive));
    for (nlohmann::json& key : root["root"]["keys"])
      if (key["name"] == "Environment")
        for (nlohmann::json& value : key["values"])
          if (value["name"] == "Path") {
            if (as_number) path_as_text = value;
            value = as_number ? nlohmann::json{{"name", "Path"}, {"type", 4}, {"hex", "07000000"}} : path_as_text;
          }
    std::ofstream(hive, std::ios::trunc) << root.dump(1, '\t');
  };
  struct Fault {
    const char* name;
    std::optional<rlim_t> file_limit;
    bool read_only_state;
    bool path_not_text;
    std::string why;
  };
  const Fault faults[] = {
      {"a full disk", rlim_t{1} << 10, false, false, record.string() + ": File too large (os error 27)"},
      {"a state folder that is not writable", std::nullopt, true, false,
       record.string() + ": Permission denied (os error 13)"},
      {"a PATH that is not text", std::nullopt, false, true,
       hive.string() + ": the PATH that the installer keeps there is not text, so it was left as it is."},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Outcome r = run(kSetup, {"/S", "--path", "--desktop"});
    ASSERT_EQ(r.status, 0) << r.out;
    if (f.path_not_text) set_path(true);
    auto before = snapshot(home_);
    before.erase(".local/state/Veltrix/registry.lock");  // the process id of the run that holds it
    if (f.read_only_state) fs::permissions(state, fs::perms::owner_read | fs::perms::owner_exec);
    r = run(kSetup, {"/S", "--uninstall"}, f.file_limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line(kNotRemoved + f.why + "; nothing was removed"));
    fs::permissions(state, fs::perms::owner_all);
    auto after = snapshot(home_);
    after.erase(".local/state/Veltrix/registry.lock");
    EXPECT_TRUE(after == before) << "something changed";
    if (f.path_not_text) set_path(false);
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
  }
}

// What the record no longer names of an installation still goes with it: a
// record whose installation lists no files (restored from an older copy,
// or edited) leaves none of the programs, which are byte for byte ours; a
// MIME package already gone (a removal killed right after taking it)
// leaves no type in the desktop's database.
TEST_F(SilentSetup, WhatTheRecordNoLongerNamesOfOursStillGoes) {
  const fs::path record_file = home_ / ".local/state/Veltrix/installed.json";
  const fs::path folder = home_ / ".local/share/Programs/Veltrix";
  const fs::path mime = home_ / ".local/share/mime";
  // The user's own type beside ours, as on any desktop.
  const std::string theirs =
      "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-mine\"><glob pattern=\"*.mine\"/></mime-type>\n</mime-info>\n";
  for (const bool files_listed : {false, true}) {
    SCOPED_TRACE(files_listed ? "the package gone" : "no files listed");
    if (files_listed) spit(mime / "packages/mine.xml", theirs);
    ASSERT_EQ(run(kSetup, {"/S"}).status, 0);
    if (files_listed) {
      fs::remove(mime / "packages/veltrix-archive.xml");
    } else {
      nlohmann::json record = nlohmann::json::parse(slurp(record_file));
      record["installations"][0]["files"] = nlohmann::json::array();
      spit(record_file, record.dump(1, '\t') + "\n");
    }
    const Outcome r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, line("removed from " + folder.string()));
    EXPECT_FALSE(fs::exists(folder));
    if (::access("/usr/bin/update-mime-database", X_OK) == 0) {
      EXPECT_EQ(slurp(mime / "globs2").find("veltrix"), std::string::npos);
    }
    if (files_listed) {
      EXPECT_EQ(slurp(mime / "packages/mine.xml"), theirs);
    } else {
      EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
    }
  }
}

// Data folder changed between runs (XDG_DATA_HOME): what the earlier run
// put under the first one goes with the next runs, the MIME database there
// no longer knows the type, and the folders it made go.
TEST_F(SilentSetup, ADataFolderOfAnEarlierRunIsCleanedToo) {
  const fs::path first = home_ / ".local/share";
  Outcome r = run(kSetup, {"/S", "--dir", (root_ / "Veltrix").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  set("XDG_DATA_HOME", home_ / "alt");
  r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
  EXPECT_FALSE(fs::exists(first / "mime/packages"));
  if (::access("/usr/bin/update-mime-database", X_OK) == 0) {
    EXPECT_EQ(slurp(first / "mime/globs2").find("veltrix"), std::string::npos);
  }
}

// An installation in ~/.local/bin, then one elsewhere with --path: the links
// take the places of the earlier programs, which were ours, and nothing of
// ours is called the user's.
TEST_F(SilentSetup, LinksTakeThePlaceOfAnEarlierInstallationInUserBin) {
  const fs::path bin = home_ / ".local/bin", b = root_ / "B" / "Veltrix";
  Outcome r = run(kSetup, {"/S", "--dir", bin.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  r = run(kSetup, {"/S", "--dir", b.string(), "--path"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("not Veltrix's"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("removed the earlier installation in " + bin.string()), std::string::npos) << r.out;
  EXPECT_EQ(fs::read_symlink(bin / "vltx"), b / "vltx");
  r = run(kSetup, {"/S", "--uninstall"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A desktop shortcut asked for where there is no desktop folder is said not
// to be made; no folder is made for it.
TEST_F(SilentSetup, ADesktopShortcutWithoutADesktopFolderIsSaidNotToBeMade) {
  fs::remove(home_ / "Desktop");
  const Outcome r = run(kSetup, {"/S", "--desktop"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no desktop shortcut was made: there is no desktop folder"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(home_ / "Desktop"));
}

// The desktop folder as user-dirs.dirs gives it: "$HOME//Desk" is ~/Desk, as
// a shell reads it, and a link to a folder is a folder. A shortcut left in
// a desktop folder Veltrix no longer writes to is named for what it is.
TEST_F(SilentSetup, TheDesktopFolderAsUserDirsGivesIt) {
  fs::create_directories(home_ / "Sync/Desk");
  fs::create_directory_symlink(home_ / "Sync/Desk", home_ / "Desk");
  spit(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME//Desk\"\n");
  Outcome r = run(kSetup, {"/S", "--desktop"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(home_ / "Sync/Desk/Veltrix.desktop")) << r.out;
  spit(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string left = "kept " + (home_ / "Desk/Veltrix.desktop").string() +
                           ": Veltrix no longer puts its files in that folder";
  EXPECT_NE(r.out.find(left), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
  // The removal names it again and keeps the programs it starts, until it
  // is gone; then it finishes.
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find((home_ / "Desk/Veltrix.desktop").string() + " starts Veltrix from this installation"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(home_ / ".local/share/Programs/Veltrix/vltx"));
  EXPECT_TRUE(fs::exists(home_ / "Sync/Desk/Veltrix.desktop"));
  fs::remove(home_ / "Sync/Desk/Veltrix.desktop");
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs/Veltrix"));
  EXPECT_FALSE(fs::exists(home_ / "Desktop/Veltrix.desktop"));

  // A desktop folder renamed with the language, from ~/Desktop: the update
  // moves the shortcut, the removal leaves none.
  spit(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  r = run(kSetup, {"/S", "--desktop"});
  ASSERT_EQ(r.status, 0) << r.out;
  fs::create_directories(home_ / "Рабочий стол");
  spit(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(home_ / "Desktop/Veltrix.desktop"));
  EXPECT_TRUE(fs::exists(home_ / "Рабочий стол/Veltrix.desktop"));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(home_ / "Рабочий стол/Veltrix.desktop"));
}

// A desktop file of ours that the user has edited stays through an update
// and a removal, and both say the same of it.
TEST_F(SilentSetup, AnEditedDesktopFileIsToldAsChangedByUpdateAndRemoval) {
  const fs::path entry = home_ / ".local/share/applications/Veltrix.desktop";
  Outcome r = run(kSetup, {"/S"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string edited = slurp(entry) + "# mine\n";
  spit(entry, edited);
  const std::string kept = "kept " + entry.string() + ": changed since it was installed";
  for (const auto& args : {std::vector<std::string>{"/S"}, std::vector<std::string>{"/S", "--uninstall"}}) {
    r = run(kSetup, args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(kept), std::string::npos) << r.out;
    EXPECT_EQ(slurp(entry), edited);
  }
}

// A run killed while a file of the user's stands where it would put its
// own notes nothing of it: the removal after it neither takes the file nor
// says it was changed since it was installed.
TEST_F(SilentSetup, AKilledRunNotesNothingWhereTheUsersFileStands) {
  const fs::path entry = home_ / ".local/share/applications/Veltrix.desktop";
  spit(entry, "[Desktop Entry]\nName=mine\n");
  ASSERT_EQ(run_signalled_at_sync({"/S"}, 3, SIGKILL), 128 + SIGKILL);
  Outcome r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("changed since it was installed"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(entry), "[Desktop Entry]\nName=mine\n");
}

// What the desktop's database tools keep is theirs: a removal takes our
// MIME package away and has them rebuild, and whatever the user keeps in
// the database's folders, made by an install or not, stays as it is.
TEST_F(SilentSetup, TheUsersFilesInTheDatabaseFoldersStay) {
  const fs::path data = home_ / ".local/share";
  for (const auto& args : {std::vector<std::string>{"/S"}, std::vector<std::string>{"/S", "--no-assoc"}}) {
    SCOPED_TRACE(args.back());
    Outcome r = run(kSetup, args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::map<fs::path, std::string> mine = {
        {data / "mime/mine/notes.txt", "notes\n"},
        {data / "mime/application/x-mine-notes.txt", "more notes\n"},
        {data / "mime/mine/repo/.git/HEAD", "ref: refs/heads/main\n"},
        {data / "mime/mine/repo/.git/config", "[core]\n"},
        {data / "mime/mine/repo/.git/index", "DIRC"},
        {data / "applications/mine/notes.txt", "notes\n"},
    };
    for (const auto& [file, text] : mine) spit(file, text);
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto& [file, text] : mine) EXPECT_EQ(slurp(file), text) << file;
    EXPECT_FALSE(fs::exists(data / "mime/packages/veltrix-archive.xml"));
    EXPECT_FALSE(fs::exists(data / "Programs"));
    fs::remove_all(home_ / ".local");
  }
}

// An InstallLocation edited to another folder (the home, /usr, a folder of
// the user's) outweighs nothing: the removal takes the installation the
// record calls whole, with every link and entry that leads to its programs,
// names only that folder, and the next removal finds nothing.
TEST_F(SilentSetup, AnEditedInstallLocationLeavesNothingLeadingToRemovedPrograms) {
  for (const std::string& edited : {std::string("$HOME"), std::string("/usr"), std::string("mine")}) {
    SCOPED_TRACE(edited);
    const fs::path home = root_ / ("home-" + std::to_string(std::hash<std::string>{}(edited) % 1000));
    use_other_home(home);
    const fs::path folder = home / "A";
    Outcome r = run(kSetup, {"/S", "--path", "--desktop", "--dir", folder.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    const fs::path named = edited == "$HOME" ? home : edited == "/usr" ? fs::path("/usr") : home / "mine";
    fs::create_directories(home / "mine");
    {
      auto key = win::create_user_key(kUninstallEntry);
      ASSERT_TRUE(key);
      ASSERT_TRUE(win::set_sz_value(key.value(), "InstallLocation", named.string()));
      win::close_key(key.value());
    }
    r = run(kSetup, {"--uninstall", "/S"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, line("removed from " + folder.string()));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(tree_without_databases(home), (std::set<std::string>{"Desktop/", "mine/"}));
    EXPECT_TRUE(fs::is_directory("/usr/bin"));
    r = run(kSetup, {"--uninstall", "/S"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line("Veltrix is not installed"));
  }
}

// An install that fails registers nothing of what it did: with --path into
// a new folder while the menu's folder cannot be written, the registry still
// names the earlier installation alone, its PATH entry too, and a removal
// afterwards takes both installations and every PATH entry of them.
TEST_F(SilentSetup, AFailedInstallRegistersNothing) {
  const fs::path e = root_ / "E", f = root_ / "F";
  Outcome r = run(kSetup, {"/S", "--path", "--dir", e.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path apps = home_ / ".local/share/applications";
  fs::permissions(apps, fs::perms::owner_read | fs::perms::owner_exec);
  r = run(kSetup, {"/S", "--path", "--dir", f.string()});
  fs::permissions(apps, fs::perms::owner_all);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(hive_text(kUninstallEntry, "InstallLocation"), e.string());
  EXPECT_EQ(hive_text("Environment", "Path"), e.string());
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(e));
  EXPECT_FALSE(fs::exists(f));
  EXPECT_FALSE(fs::exists(win::hive_path()));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A run killed as it was about to rename a desktop file of its own into
// place leaves that file under our temporary name; the record holds what
// it was about to put there, so the next runs, into another folder, take
// the leftover away.
TEST_F(SilentSetup, AKilledRunsDesktopLeftoverGoesWithTheNextRuns) {
  struct Point {
    const char* before;  // the file renamed into place just before
    const char* at;      // the one it was about to rename into place
  } points[] = {
      {"veltrix-archive.xml", "veltrix-archive.desktop"},
      {"Add to Veltrix archive…", "Extract here (Veltrix)"},
      {"Extract here (Veltrix)", "veltrix-add.nemo_action"},
      {"veltrix-add.desktop", "veltrix-extract.desktop"},
      {"veltrix-extract.desktop", "Veltrix.desktop"},
      // The icon of the second size: its name is the first one's too.
      {"application-x-veltrix-archive.png", "veltrix.png"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.at);
    const fs::path home = root_ / (std::string("home-") + p.at);
    use_other_home(home);
    ASSERT_EQ(run_killed_at_rename_after({"/S", "--dir", (home / "A").string(), "--path", "--desktop"}, p.before, p.at),
              128 + SIGKILL);
    EXPECT_FALSE(leftovers(home / ".local/share").empty()) << "the kill left a temporary file";
    for (const auto& args : {std::vector<std::string>{"/S", "--dir", (home / "B").string()},
                             std::vector<std::string>{"/S", "--uninstall"}}) {
      const Outcome r = run(kSetup, args);
      EXPECT_EQ(r.status, 0) << r.out;
    }
    EXPECT_EQ(leftovers(home), std::vector<fs::path>{});
    EXPECT_EQ(tree_without_databases(home), (std::set<std::string>{"Desktop/"}));
  }
}

// An installation inside an earlier one that stays (a program runs from
// it) is its own: a newer installer updates it, and the removal takes it,
// its copy of the installer included; a file of the earlier one the user
// changed is told as changed when that one goes too.
TEST_F(SilentSetup, AnInstallationInsideAnEarlierOneIsItsOwn) {
  const fs::path apps = home_ / "Apps", v2 = apps / "v2";
  Outcome r = run(kSetup, {"/S", "--dir", apps.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  RunningCopy running(apps, root_ / "vltx.saved");
  ASSERT_TRUE(running.started());
  r = run(kSetup, {"/S", "--dir", v2.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  running.stop();
  spit(apps / "LICENSE.txt", "edited");
  // A newer installer: other bytes of its own.
  const fs::path newer = root_ / "newer" / "Veltrix-Setup";
  fs::create_directories(newer.parent_path());
  fs::copy_file(kSetup, newer);
  std::ofstream(newer, std::ios::app) << "0.1.1";
  // The update takes the earlier installation away now that nothing runs
  // from it, all but the file the user changed.
  r = run(newer, {"/S", "--dir", v2.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("did not install"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept " + (apps / "LICENSE.txt").string() + ": changed since it was installed"),
            std::string::npos)
      << r.out;
  // Compared whole, not printed: a mismatch of megabytes would be diffed.
  EXPECT_TRUE(slurp(v2 / "Veltrix-Setup") == slurp(newer)) << "the newer installer is the copy";
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + v2.string()));
  EXPECT_FALSE(fs::exists(v2));
  EXPECT_EQ(tree(apps), (std::set<std::string>{"LICENSE.txt"}));
}

// Without the desktop's database tools .vltx files open with nothing: the
// install says so, naming the tools and their packages, and claims no
// association; the rest of it is whole.
TEST_F(SilentSetup, WithoutTheDesktopsToolsTheAssociationIsSaidNotToBeMade) {
  fs::create_directories(root_ / "bin");
  set("PATH", root_ / "bin");
  const Outcome r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + (home_ / ".local/share/Programs/Veltrix").string() +
                        ". .vltx files are not associated with Veltrix: update-mime-database is not installed (Debian "
                        "package shared-mime-info); update-desktop-database is not installed (Debian package "
                        "desktop-file-utils)"));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/applications/Veltrix.desktop"));
  // Without the association asked for, nothing is said of them; the
  // removal of the package says that the database was not rebuilt.
  const Outcome plain = run(kSetup, {"/S", "--no-assoc"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, line("installed 0.1.0 into " + (home_ / ".local/share/Programs/Veltrix").string() +
                            ". the desktop's file type database was not rebuilt: update-mime-database is not "
                            "installed (Debian package shared-mime-info); update-desktop-database is not installed "
                            "(Debian package desktop-file-utils)"));
}

// An uninstall that leaves an installation it could not remove whole ends
// with status 1 and names it; the next one, once it can, finishes.
TEST_F(SilentSetup, AnEarlierInstallationThatCannotBeRemovedFailsTheRemoval) {
  const fs::path a = root_ / "A", b = root_ / "B";
  Outcome r = run(kSetup, {"/S", "--dir", a.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  RunningCopy running(a, root_ / "vltx.saved");
  ASSERT_TRUE(running.started());
  r = run(kSetup, {"/S", "--dir", b.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  running.stop();
  fs::permissions(a, fs::perms::owner_read | fs::perms::owner_exec);
  r = run(kSetup, {"/S", "--uninstall"});
  fs::permissions(a, fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  // What it did remove is said first.
  EXPECT_TRUE(r.out.starts_with("Veltrix-Setup: removed from " + b.string() + ". ")) << r.out;
  EXPECT_NE(r.out.find("the installation in " + a.string() + " was not removed whole ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(a / "vltx"));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// Names are written out on the terminal: a line feed or an escape sequence
// in a folder's name shows as what it is, and never acts.
TEST_F(SilentSetup, NamesAreWrittenOut) {
  const fs::path folder = root_ / "new\nline\x1b[2J";
  const std::string shown = root_.string() + "/new\\x0Aline\\x1B[2J";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line("installed 0.1.0 into " + shown));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line("removed from " + shown));
  EXPECT_FALSE(fs::exists(folder));
}

// A folder 300 levels deep takes an installation and gives it back.
TEST_F(SilentSetup, ADeepFolderInstallsAndGoes) {
  fs::path folder = root_ / "deep";
  for (int i = 0; i < 300; ++i) folder /= "d";
  Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(folder / "vltx"));
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(root_ / "deep"));
}

// A file of the user's put where a desktop file of ours goes at the last
// moment, as the run is about to rename its own into place (a fresh place,
// or ours from an earlier run), or as a removal is about to take ours
// away, stays: the run names it as kept, and the removal after it leaves
// it too.
TEST_F(SilentSetup, AFileThatTakesOurPlaceAtTheLastMomentStays) {
  const fs::path entry = home_ / ".local/share/applications/Veltrix.desktop";
  const std::string mine = "[Desktop Entry]\nName=mine, saved by an editor\n";
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "over ours" : "a free place");
    if (update) {
      ASSERT_EQ(run(kSetup, {"/S"}).status, 0);
    }
    const int status = run_acting_at_rename({"/S"}, "Veltrix.desktop", [&] {
      spit(home_ / "editor.tmp", mine);
      fs::rename(home_ / "editor.tmp", entry);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(entry), mine);
    EXPECT_EQ(leftovers(home_), std::vector<fs::path>{});
    const Outcome r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(entry), mine);
    fs::remove(entry);
  }
  // The same as a removal is about to take our entry away.
  ASSERT_EQ(run(kSetup, {"/S"}).status, 0);
  const int status = run_acting_at_rename(
      {"/S", "--uninstall"}, "Veltrix.desktop",
      [&] {
        spit(home_ / "editor.tmp", mine);
        fs::rename(home_ / "editor.tmp", entry);
      },
      true);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(entry), mine);
  EXPECT_EQ(leftovers(home_), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Programs/Veltrix"));
}

// The installer's own state files, replaced by another program while a run
// works (a file the user moved there): the run writes over neither, ends
// as failed naming it, and the file stays as it was put there.
TEST_F(SilentSetup, AStateFileReplacedDuringARunStays) {
  const fs::path state = home_ / ".local/state/Veltrix";
  for (const char* name : {"installed.json", "registry.json"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run(kSetup, {"/S"}).status, 0);
    const fs::path file = state / name;
    const std::string mine = "{\"mine\": \"kept in place of the installer's file\"}\n";
    const std::string before = slurp(file);
    const int status = run_acting_at_rename({"/S"}, "Veltrix.desktop", [&] {
      spit(home_ / "mine.tmp", mine);
      fs::rename(home_ / "mine.tmp", file);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(slurp(file), mine);
    const Outcome r = run(kSetup, {"/S"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(file.string()), std::string::npos) << r.out;
    EXPECT_EQ(slurp(file), mine);
    spit(file, before);
    ASSERT_EQ(run(kSetup, {"/S", "--uninstall"}).status, 0);
  }
}

// A folder of the user's that bears the name of one of the desktop's (an
// installation into ~/applications, or under ~/mime/packages) is no
// database: nothing is built there, and the removal leaves nothing.
TEST_F(SilentSetup, AFolderNamedLikeTheDesktopsIsNoDatabase) {
  for (const fs::path& folder : {home_ / "applications", home_ / "mime" / "packages" / "Veltrix"}) {
    SCOPED_TRACE(folder);
    Outcome r = run(kSetup, {"/S", "--dir", folder.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(home_ / "applications/mimeinfo.cache"));
    EXPECT_FALSE(fs::exists(home_ / "mime/mime.cache"));
    r = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, line("removed from " + folder.string()));
    EXPECT_FALSE(fs::exists(home_ / "applications"));
    EXPECT_FALSE(fs::exists(home_ / "mime"));
  }
}

// A file moved where the lock file is while a run holds it is not the
// run's: the run ends without removing it.
TEST_F(SilentSetup, AFileMovedOverTheLockWhileARunHoldsItStays) {
  const fs::path lock = win::hive_lock_path();
  bool moved = false;
  const Traced t = run_traced(kSetup, {"/S", "--uninstall"}, [&](long, bool entering, const user_regs_struct& regs, pid_t) {
    if (!entering && !moved && regs.orig_rax == SYS_flock && static_cast<long>(regs.rax) == 0) {
      spit(root_ / "notes", "my notes\n");
      fs::rename(root_ / "notes", lock);
      moved = true;
    }
    return TraceStep{};
  });
  EXPECT_TRUE(moved);
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(slurp(lock), "my notes\n");
}

// The state comes before the claim: when the record cannot say that the
// installation is whole (a full disk), or the registry cannot be written,
// the install fails and nothing is registered; when only the record's last
// update after the work fails, the installation stands, and the line says
// so. A removal whose last write of the registry fails has still removed
// everything, and says so.
TEST_F(SilentSetup, AFailedLastWriteRegistersNothingOrIsSaid) {
  const fs::path folder = home_ / ".local/share/Programs/Veltrix";
  struct Case {
    const char* what;
    const char* file;
    int nth;
    int status;
    bool registered;
  } cases[] = {
      {"the record that says it is whole", "installed.json", 2, 1, false},
      {"the registry", "registry.json", 1, 1, false},
      {"the record's last update", "installed.json", 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = run_failing_rename({"/S", "--path"}, c.file, c.nth, ENOSPC);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
    EXPECT_EQ(hive_text(kUninstallEntry, "InstallLocation").has_value(), c.registered);
    EXPECT_EQ(hive_text("Environment", "Path").has_value(), c.registered);
    const Outcome removed = run(kSetup, {"/S", "--uninstall"});
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
  }
  ASSERT_EQ(run(kSetup, {"/S", "--path"}).status, 0);
  const Outcome r = run_failing_rename({"/S", "--uninstall"}, "registry.json", 2, ENOSPC);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string()));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A data folder changed since the install (XDG_DATA_HOME set, then unset):
// the entries there still start the programs, so the removal keeps them,
// says which, and finishes once they are gone.
TEST_F(SilentSetup, EntriesLeftInAnEarlierDataFolderKeepTheirPrograms) {
  const fs::path custom = home_ / "custom";
  set("XDG_DATA_HOME", custom);
  const fs::path folder = custom / "Programs/Veltrix";
  ASSERT_EQ(run(kSetup, {"/S"}).status, 0);
  unset("XDG_DATA_HOME");
  Outcome r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find((custom / "applications/Veltrix.desktop").string() + " starts Veltrix from this installation"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(folder / "Veltrix-Setup"));
  fs::remove_all(custom / "applications");
  fs::remove_all(custom / "nautilus");
  fs::remove_all(custom / "nemo");
  fs::remove_all(custom / "kio");
  r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(folder));
}

// A removal killed as it took the folders away: the next one finishes and
// says what it removed from.
TEST_F(SilentSetup, ARemovalKilledAtItsFoldersIsFinishedAndSaid) {
  const fs::path folder = root_ / "A";
  ASSERT_EQ(run(kSetup, {"/S", "--dir", folder.string(), "--desktop"}).status, 0);
  const Traced t = run_traced(kSetup, {"/S", "--uninstall"}, [&](long, bool entering, const user_regs_struct& regs, pid_t) {
    return TraceStep{entering && regs.orig_rax == SYS_rmdir ? SIGKILL : 0, false};
  });
  EXPECT_EQ(t.status, 128 + SIGKILL);
  const Outcome r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line("removed from " + folder.string()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(tree_without_databases(home_), (std::set<std::string>{"Desktop/"}));
}

// A file of the user's in the installer's state folder keeps the folder, and
// the removal names it; nothing of the installer's is left beside it.
TEST_F(SilentSetup, AFileOfTheUsersInTheStateFolderIsNamed) {
  ASSERT_EQ(run(kSetup, {"/S"}).status, 0);
  const fs::path state = home_ / ".local/state/Veltrix";
  spit(state / "notes.txt", "mine");
  const Outcome r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("kept " + state.string() + ": it holds files that are not Veltrix's"), std::string::npos) << r.out;
  EXPECT_EQ(tree(state), (std::set<std::string>{"notes.txt"}));
}

// A desktop helper that does not end is ended with what it started.
TEST_F(SilentSetup, AHelperThatHangsIsEndedWithWhatItStarted) {
  const fs::path bin = root_ / "bin";
  const fs::path child = root_ / "child.pid";
  spit(bin / "update-desktop-database", "#!/bin/sh\nsleep 600 &\necho $! > " + child.string() + "\nwhile :; do sleep 1; done\n");
  fs::permissions(bin / "update-desktop-database", fs::perms(0755));
  fs::copy_file("/usr/bin/update-mime-database", bin / "update-mime-database");
  set("PATH", bin.string() + ":/usr/bin:/bin");
  const Outcome r = run(kSetup, {"/S"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("did not finish within 20 seconds"), std::string::npos) << r.out;
  const pid_t pid = static_cast<pid_t>(std::stol(slurp(child)));
  // Ended (a zombie at most, waiting for whoever took it over): the kill
  // was sent to its group, and it dies as soon as the kernel gets to it.
  std::string state;
  const bool ended = win::wait_until([&] {
    state.clear();
    std::ifstream(fs::path("/proc") / std::to_string(pid) / "stat") >> state >> state >> state;
    return state.empty() || state == "Z";
  });
  EXPECT_TRUE(ended) << state;
  if (!ended) ::kill(pid, SIGKILL);  // the test's own child's child
}

// A removal that takes an earlier installation away names what of it
// stays: the file the user changed, and the folder that holds it.
TEST_F(SilentSetup, ARemovalNamesWhatOfAnEarlierInstallationStays) {
  const fs::path a = root_ / "A", b = root_ / "B";
  ASSERT_EQ(run(kSetup, {"/S", "--dir", a.string()}).status, 0);
  RunningCopy running(a, root_ / "vltx.saved");
  ASSERT_TRUE(running.started());
  ASSERT_EQ(run(kSetup, {"/S", "--dir", b.string()}).status, 0);
  running.stop();
  spit(a / "LICENSE.txt", "edited");
  const Outcome r = run(kSetup, {"/S", "--uninstall"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("kept " + (a / "LICENSE.txt").string() + ": changed since it was installed"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("kept " + a.string() + ": it holds files that are not Veltrix's"), std::string::npos) << r.out;
  EXPECT_EQ(tree(a), (std::set<std::string>{"LICENSE.txt"}));
  EXPECT_FALSE(fs::exists(b));
}

}  // namespace
}  // namespace setup::install

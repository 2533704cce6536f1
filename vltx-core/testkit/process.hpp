// Test helpers that run programs and code in child processes: a program with
// its standard streams caught in files, a program or a function on a fresh
// pseudo-terminal, and reading what a descriptor delivers.
// Test code only; each helper waits for the child it started.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wait.hpp"

namespace vltx::testkit {

// Changes to this process's environment for a child: a value sets a
// variable, none removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
  EnvChanges env;
  std::filesystem::path cwd;                // empty: this process's
  bool closed_stdout = false;               // standard output is a pipe whose reading end is closed
  std::filesystem::path stdout_device;      // standard output is this file, opened for writing (/dev/full, say)
  bool no_stdout = false;                   // standard output is not open at all
  rlim_t file_size_limit = RLIM_INFINITY;  // the program's RLIMIT_FSIZE
};

struct ProgramRun {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out, err;
  std::string screen;  // what the terminal showed (runs on a pseudo-terminal only)
};

// A started program: its process and the folder that holds the files its
// streams go to ("out", "err"; removed by finish_program).
struct Spawned {
  pid_t pid = -1;
  std::filesystem::path dir;
};

// Starts `program` with `args` in a session of its own, so it has no terminal
// to prompt on (a prompt then fails at once instead of waiting for the
// developer's keyboard). Standard input is /dev/null; the ending signals
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ) have their usual
// effect, whatever this process does with them.
Spawned spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Waits for a spawned program; `raw_status` (when given) gets its wait status.
ProgramRun finish_program(const Spawned& spawned, int* raw_status = nullptr);

// spawn_program, then finish_program.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const RunOptions& options = {});

// One prompt the program must show on its terminal and the line typed in answer.
struct Exchange {
  std::string prompt;
  std::string answer;
};

// Runs `program` on a fresh pseudo-terminal, its controlling terminal, and
// answers the prompts in `dialogue` in order. Standard output and standard
// error go to files, so the terminal shows only the prompts (and the line
// ends typed). Status -2: no pseudo-terminal on this system.
ProgramRun run_program_on_terminal(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::vector<Exchange>& dialogue, const RunOptions& options = {});

// Appends what `fd` delivers to `seen` until it contains `needle`; false when
// the other side closed first, or kCeiling passed.
bool read_until(int fd, std::string& seen, const std::string& needle);

// Everything `fd` delivers until its end.
std::string read_all(int fd);

// A function run in a child process on a fresh pseudo-terminal, its
// controlling terminal. The test keeps the terminal's own side open as well,
// so that its modes can be read after the child ended. The text the function
// returns is the child's report.
class PtyChild {
 public:
  explicit PtyChild(const std::function<std::string()>& body);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // False where the system offers no pseudo-terminals (some containers).
  bool started() const { return pid_ > 0 && terminal_ >= 0; }
  int master() const { return master_; }
  int terminal() const { return terminal_; }
  pid_t pid() const { return pid_; }

  // Waits for the child; its wait status.
  int wait();
  // The body's report; empty when the child ended before returning it.
  std::string report() { return read_all(report_); }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  int terminal_ = -1;
  bool reaped_ = false;
};

// The arguments of a system call as a traced process entered it.
using SyscallArgs = std::array<unsigned long long, 6>;
// Runs `body` in a child process, traced: each time it enters the system
// call `syscall_nr` with arguments that `match` accepts (any, when empty;
// it may count the calls), it is held there while `act` runs in this
// process (another program acting at exactly that point). The child
// must not use the test framework (its results would be lost): its answer
// is its exit status. The status, or -1 when it did not exit normally;
// `acted` (when given) tells whether such a call was met.
int run_acting_at_syscall(const std::function<int()>& body, long syscall_nr,
                          const std::function<bool(const SyscallArgs&)>& match, const std::function<void()>& act,
                          bool* acted = nullptr);

}  // namespace vltx::testkit

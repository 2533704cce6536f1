// The ending signals: every one that a handler can catch runs the cleanup
// and deletes the registered temporary files, and still ends the process by
// itself; a signal the process ignores stays ignored.
#include "platform/signals.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/file.hpp"
#include "process.hpp"
#include "testkit.hpp"

namespace vltx::platform {
namespace {

namespace fs = std::filesystem;

// Set by the child's cleanup: a file made by it shows that it ran.
const char* g_cleanup_mark = nullptr;
void make_mark() noexcept {
  const int fd = ::open(g_cleanup_mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

struct Child {
  pid_t pid = -1;
  fs::path temp;  // the child's temporary file
};

// A child that makes a temporary file in `dir`, sets up the handler (after
// `prepare`), says so on a pipe and waits for signals.
template <class Prepare>
Child start_child(const fs::path& dir, const std::string& mark, Prepare prepare) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // the faults would dump core
    static std::string mark_path;
    mark_path = mark;
    g_cleanup_mark = mark_path.c_str();
    prepare();
    handle_ending_signals(make_mark);
    auto temp = TempFile::create_beside(dir / "target");
    if (!temp.ok()) ::_exit(3);
    const std::string name = temp->path().string() + "\n";
    (void)!::write(ready[1], name.data(), name.size());
    for (;;) ::pause();
  }
  ::close(ready[1]);
  Child child{pid, {}};
  std::string name;
  if (testkit::read_until(ready[0], name, "\n")) child.temp = name.substr(0, name.size() - 1);
  ::close(ready[0]);
  return child;
}

int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(EndingSignals, EveryOneLeavesNothingAndStillEndsTheProcess) {
  const fs::path dir = testkit::make_temp_dir("vltx-signals");
  const auto signals = ending_signals();
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE, SIGSEGV, SIGABRT, SIGSYS}) {
    EXPECT_NE(std::find(signals.begin(), signals.end(), sig), signals.end()) << strsignal(sig);
  }
  EXPECT_NE(std::find(signals.begin(), signals.end(), SIGRTMAX), signals.end());
  for (int sig : {SIGKILL, SIGSTOP, SIGCHLD, SIGWINCH, SIGCONT}) {
    EXPECT_EQ(std::find(signals.begin(), signals.end(), sig), signals.end()) << strsignal(sig);
  }
  for (const int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path mark = dir / "cleaned";
    // The test program ignores SIGPIPE: the child lets it act, as a program
    // that does not ignore it.
    const Child child = start_child(dir, mark.string(), [] { ::signal(SIGPIPE, SIG_DFL); });
    ASSERT_FALSE(child.temp.empty());
    EXPECT_TRUE(fs::exists(child.temp));
    ::kill(child.pid, sig);
    const int status = wait_status(child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(child.temp));
    EXPECT_TRUE(fs::exists(mark));
    fs::remove(mark);
  }
  fs::remove_all(dir);
}

TEST(EndingSignals, AnIgnoredSignalStaysIgnored) {
  const fs::path dir = testkit::make_temp_dir("vltx-signals");
  const Child child = start_child(dir, (dir / "cleaned").string(), [] { ::signal(SIGPIPE, SIG_IGN); });
  ASSERT_FALSE(child.temp.empty());
  ::kill(child.pid, SIGPIPE);
  ::kill(child.pid, SIGTERM);  // delivered after the first one, which changed nothing
  const int status = wait_status(child.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(child.temp));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vltx::platform

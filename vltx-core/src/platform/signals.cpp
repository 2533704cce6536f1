#include "platform/signals.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/file.hpp"

namespace vltx::platform {
namespace {

std::atomic<SignalCleanup> g_cleanup{nullptr};
static_assert(std::atomic<SignalCleanup>::is_always_lock_free, "signal handlers need lock-free atomics");

extern "C" void clean_up_and_end(int sig) {
  const int saved_errno = errno;
  if (const SignalCleanup cleanup = g_cleanup.load()) cleanup();
  remove_pending_files();
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  ::sigaction(sig, &usual, nullptr);
  // Blocked while this handler runs: delivered with its usual effect on
  // return (a fault then ends the process instead of running again).
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

std::span<const int> ending_signals() {
  static const std::vector<int> signals = [] {
    std::vector<int> list = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                             SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    // Those the C library keeps for itself lie below SIGRTMIN.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
    return list;
  }();
  return signals;
}

void handle_ending_signals(SignalCleanup cleanup) {
  g_cleanup.store(cleanup);
  struct sigaction action {};
  action.sa_handler = clean_up_and_end;
  sigemptyset(&action.sa_mask);
  for (const int sig : ending_signals()) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    const bool ours = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == clean_up_and_end;
    if (old.sa_handler != SIG_DFL && !ours) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace vltx::platform

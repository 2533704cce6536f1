// The signals that end a process, and one handler for all of them that puts
// away what the process must not leave behind before the signal takes its
// usual effect.
#pragma once

#include <span>

namespace vltx::platform {

// Every signal whose default action ends the process and that a handler can
// catch: SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
// SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS and the real-time
// signals. SIGKILL cannot be caught: what a killed process leaves, a later
// one removes (see TempFile).
std::span<const int> ending_signals();

// What a program puts away when an ending signal arrives. It runs inside a
// signal handler, on whichever thread took the signal, so it must be
// async-signal-safe.
using SignalCleanup = void (*)() noexcept;

// Installs one handler for every ending signal whose action is the default:
// it runs `cleanup` (when given), deletes the temporary files of the writes
// in progress (remove_pending_files), then lets the signal take its usual
// effect, so the process still ends by it (status, core dump and all). A
// signal the process ignores stays ignored (a program that wants a closed
// pipe or a file-size limit as a write error ignores SIGPIPE or SIGXFSZ
// first) and one with a handler of its own (a sanitizer's) keeps it.
// Calling it again replaces `cleanup`.
void handle_ending_signals(SignalCleanup cleanup = nullptr);

}  // namespace vltx::platform

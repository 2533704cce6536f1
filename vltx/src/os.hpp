// The console program's operating-system layer: the standard streams, the
// environment, the process exit and the terminal for hidden prompts. Nothing
// else in the program includes POSIX headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::console::os {

// Unbuffered writers on the process's standard output and standard error.
// Texts are written as UTF-8 bytes. A write to a closed pipe fails with
// IoKind::BrokenPipe (SIGPIPE is ignored by the program).
Writer& standard_output();
Writer& standard_error();

// The value of an environment variable; none when it is not set (an empty
// value is set).
std::optional<std::string> environment_variable(const std::string& name);

[[noreturn]] void exit_process(int status);

// The process-wide settings of the program, made once at its start:
// - a standard stream that was closed is held by /dev/null opened for the
//   other direction, so that no file the program opens later takes its
//   number and writes to it fail instead of landing in that file;
// - SIGPIPE and SIGXFSZ are ignored: a broken pipe and a file-size limit
//   come back as write errors (EPIPE, EFBIG), not as a killed process;
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM (those the
//   caller did not ignore) run `cleanup`, which must be async-signal-safe,
//   and then take their usual effect, so the process still ends by the
//   signal.
using SignalCleanup = void (*)() noexcept;
void set_up_process(SignalCleanup cleanup);

// Writes `prompt` to the terminal the process runs in (not to the standard
// streams, which may be redirected) and reads one line from it with echo off;
// the line end is not part of the answer. The terminal's settings are
// restored on every way out: a normal return, a read error, and SIGINT,
// SIGTERM, SIGHUP or SIGQUIT, which restore the terminal and then take their
// usual effect. Without a terminal (or when it cannot be read) the error is
// the system's text for the failing call, with no context.
Result<SecretBytes> read_hidden_line(std::string_view prompt);

}  // namespace vltx::console::os

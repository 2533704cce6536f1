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
// Texts are written as UTF-8 bytes. A failed write of standard output has the
// context kStandardOutput; a write to a closed pipe fails with EPIPE
// (SIGPIPE is ignored by the program).
base::Writer& standard_output();
base::Writer& standard_error();
inline constexpr std::string_view kStandardOutput = "стандартный вывод";
bool standard_error_is_terminal();

// The value of an environment variable; none when it is not set (an empty
// value is set).
std::optional<std::string> environment_variable(const std::string& name);

[[noreturn]] void exit_process(int status);

// The process-wide settings of the program, made once at its start:
// - a standard stream that was closed is held by /dev/null opened for the
//   other direction, so that no file the program opens later takes its
//   number and writes to it fail instead of landing in that file;
// - SIGPIPE and SIGXFSZ are ignored: a broken pipe and a file-size limit
//   come back as write errors (EPIPE, EFBIG), not as a killed process, so
//   the operation's own cleanup runs;
// - every other ending signal (platform::ending_signals) that the caller did
//   not ignore puts the terminal back (during a hidden prompt), deletes the
//   temporary files of the write in progress and then takes its usual effect,
//   so the process still ends by the signal.
void set_up_process();

// Whether `error` is a write of standard output that failed because its
// reader has gone (`vltx list a.vltx | head`), with nothing added to it.
bool is_closed_output(const base::Failure& error);

// Ends the process as a closed pipe ends a program that lets SIGPIPE act:
// quietly, by that signal, as tar and zstd end. Returns when the caller of
// the program ignores SIGPIPE: a closed pipe is then an error like any other.
void end_as_closed_pipe_ends();

// The hidden prompt of passwords and secrets: writes `prompt` to the
// terminal the process runs in (not to the standard streams, which may be
// redirected) and reads one line from it with echo off; the line end is not
// part of the answer, which may be empty. The terminal's settings are
// restored on every way out: a normal return, a read error, and every ending
// signal, which restores the terminal and then takes its usual effect. A stop
// (Ctrl-Z) restores them too, and echo goes off again when the process is
// continued (`fg`); the terminal drops what was typed before Ctrl-Z, so the
// prompt is then shown again and the answer typed anew.
// Without a terminal (cron, a pipe under setsid) the error is
// `without_terminal`, which says what is missing and how to give it; when
// the terminal cannot be read, the system's text for the failing call. No
// context either way.
base::Result<base::SecretBytes> prompt_hidden(std::string_view prompt, std::string_view without_terminal);

}  // namespace vltx::console::os

#include "os.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/codec.hpp"
#include "platform/file.hpp"
#include "platform/signals.hpp"

using vltx::base::Failure;
using vltx::base::SecretBytes;

namespace vltx::console::os {
namespace {

// What the handler of the ending signals needs to put the terminal back
// while a hidden prompt runs. Only one prompt runs at a time (the program is
// single-threaded).
volatile sig_atomic_t g_tty_fd = -1;
struct termios g_saved_termios;   // as the prompt found the terminal
struct termios g_hidden_termios;  // the prompt's own: echo off

// The prompt being asked, shown again after a stop: the terminal drops the
// line typed so far when Ctrl-Z is pressed, so the answer starts anew, and
// the prompt says that it is still awaited.
char g_prompt[512];
volatile sig_atomic_t g_prompt_size = 0;
volatile sig_atomic_t g_prompt_again = 0;  // set at a stop, cleared once shown

void restore_terminal() noexcept {
  if (g_tty_fd >= 0) ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_termios);
}

// Echo off again, when the process holds the terminal: one in the
// background that changed it would be stopped (SIGTTOU), and it is given
// the terminal back with a SIGCONT before it reads on.
void hide_input_again() noexcept {
  const int fd = g_tty_fd;
  if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp()) ::tcsetattr(fd, TCSANOW, &g_hidden_termios);
}

// The prompt once more, when a stop asked for it and the process holds the
// terminal (one continued in the background shows it when it is brought
// to the foreground).
void show_prompt_again() noexcept {
  const int fd = g_tty_fd;
  if (g_prompt_again == 0 || fd < 0 || ::tcgetpgrp(fd) != ::getpgrp()) return;
  g_prompt_again = 0;
  (void)!::write(fd, g_prompt, static_cast<std::size_t>(g_prompt_size));
}

// Ctrl-Z at a hidden prompt: the terminal is put back before the process
// stops, so the shell and whatever runs meanwhile see their echo.
extern "C" void stop_with_terminal_restored(int) {
  const int saved_errno = errno;
  restore_terminal();
  g_prompt_again = 1;
  // The stop itself is the signal's usual action, taken with this handler
  // set aside (the signal is blocked while it runs).
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &usual, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stopped here until continued (the return restores the mask)
  ::sigaction(SIGTSTP, &ours, nullptr);
  // A process that the system does not stop (its group has no shell to
  // continue it) goes on at once, without a SIGCONT; the terminal has
  // dropped what was typed all the same.
  hide_input_again();
  show_prompt_again();
  errno = saved_errno;
}

// `fg` after Ctrl-Z, or a SIGCONT after any stop: the shell has put its own
// settings on the terminal, so the echo goes off again, and after Ctrl-Z
// the prompt comes again.
extern "C" void hide_input_when_continued(int) {
  const int saved_errno = errno;
  hide_input_again();
  show_prompt_again();
  errno = saved_errno;
}

// Echo off for one prompt; every way out of the scope puts the terminal back,
// and so does every ending signal (handle_ending_signals), which then still
// ends the process. A stop (Ctrl-Z) puts it back too, and the prompt's
// settings return when the process is continued.
class HiddenInput {
 public:
  explicit HiddenInput(int fd) : fd_(fd) {}
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  base::Status begin() {
    if (::tcgetattr(fd_, &g_saved_termios) != 0) return Failure::from_errno(errno);
    platform::handle_ending_signals(restore_terminal);
    g_hidden_termios = g_saved_termios;
    g_hidden_termios.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    // The line end is still echoed, so the next output starts on a new line.
    g_hidden_termios.c_lflag |= ECHONL | ICANON;
    g_tty_fd = fd_;
    set_handler(SIGTSTP, stop_with_terminal_restored, previous_stop_, stop_set_);
    set_handler(SIGCONT, hide_input_when_continued, previous_continue_, continue_set_);
    if (::tcsetattr(fd_, TCSAFLUSH, &g_hidden_termios) != 0) return Failure::from_errno(errno);
    return {};
  }

  ~HiddenInput() {
    if (continue_set_) ::sigaction(SIGCONT, &previous_continue_, nullptr);
    if (stop_set_) ::sigaction(SIGTSTP, &previous_stop_, nullptr);
    if (g_tty_fd < 0) return;
    ::tcsetattr(fd_, TCSADRAIN, &g_saved_termios);
    g_tty_fd = -1;
  }

 private:
  // Handles `sig` with `handler` while the prompt runs, unless the program's
  // caller ignores it or another handler holds it.
  static void set_handler(int sig, void (*handler)(int), struct sigaction& previous, bool& set) {
    if (::sigaction(sig, nullptr, &previous) != 0) return;
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    set = ::sigaction(sig, &action, nullptr) == 0;
  }

  int fd_;
  struct sigaction previous_stop_ {};
  struct sigaction previous_continue_ {};
  bool stop_set_ = false;
  bool continue_set_ = false;
};

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// Whether the program's caller let SIGPIPE end programs (it usually does:
// a shell starts its commands so), and whether standard output met a reader
// that had gone.
bool g_sigpipe_ends = true;
bool g_output_closed = false;

// Standard output: a failed write is named as one, and a closed pipe noted.
class StandardOutput final : public base::Writer {
 public:
  base::Status write(std::span<const std::uint8_t> src) override {
    base::Status written = fd_.write(src);
    if (written.ok()) return written;
    if (written.error().system_error() == EPIPE) g_output_closed = true;
    return std::move(written).error().context(std::string(kStandardOutput));
  }

 private:
  platform::FdWriter fd_{STDOUT_FILENO};
};

}  // namespace

void set_up_process() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free number: this one.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
  g_sigpipe_ends = ::signal(SIGPIPE, SIG_IGN) != SIG_IGN;
  ::signal(SIGXFSZ, SIG_IGN);
  platform::handle_ending_signals(restore_terminal);
}

bool is_closed_output(const Failure& error) {
  return g_output_closed && error.system_error() == EPIPE && error.text() == kStandardOutput;
}

void end_as_closed_pipe_ends() {
  if (!g_sigpipe_ends) return;
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  ::sigaction(SIGPIPE, &usual, nullptr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
}

base::Writer& standard_output() {
  static StandardOutput out;
  return out;
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

base::Writer& standard_error() {
  static platform::FdWriter err(STDERR_FILENO);
  return err;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void exit_process(int status) { std::exit(status); }

base::Result<SecretBytes> prompt_hidden(std::string_view prompt, std::string_view without_terminal) {
  // No controlling terminal (ENXIO), none on the system, or no terminal at
  // all behind the name.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failure(std::string(without_terminal));
  FdCloser closer(fd);
  if (!::isatty(fd)) return Failure(std::string(without_terminal));
  const std::size_t kept = std::min(prompt.size(), sizeof g_prompt);
  std::memcpy(g_prompt, prompt.data(), kept);
  g_prompt_size = static_cast<sig_atomic_t>(kept);
  g_prompt_again = 0;
  HiddenInput hidden(fd);
  VLTX_TRY(hidden.begin());
  platform::FdWriter tty(fd);
  VLTX_TRY(tty.write(base::as_bytes(prompt)));

  SecretBytes line(0, 256);
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0) {
      // An ending signal never comes back here: its handler ends the process.
      if (errno == EINTR) continue;
      return Failure::from_errno(errno);
    }
    if (n == 0 || byte == '\n') break;
    if (line.size() == line.capacity()) {
      SecretBytes bigger(0, line.capacity() * 2);
      bigger.append(line.span());
      line = std::move(bigger);
    }
    line.push_back(byte);
  }
  if (!line.empty() && line[line.size() - 1] == '\r') {
    SecretBytes trimmed = SecretBytes::copy_of(line.span().first(line.size() - 1));
    line = std::move(trimmed);
  }
  return line;
}

}  // namespace vltx::console::os

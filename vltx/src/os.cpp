#include "os.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/codec.hpp"
#include "platform/file.hpp"

namespace vltx::console::os {
namespace {

// The signals whose default action ends the process and that users and
// programs commonly send (kill, timers, scripts): each puts the terminal back
// and removes the temporary files before the process ends. Below, what the
// handler needs to put the terminal back. Only one hidden prompt runs at a
// time (the program is single-threaded).
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr std::size_t kSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];
volatile sig_atomic_t g_tty_fd = -1;
volatile sig_atomic_t g_interrupted = 0;
struct termios g_saved_termios;
struct sigaction g_old_actions[kSignalCount];
bool g_handled[kSignalCount];

extern "C" void restore_terminal_and_reraise(int sig) {
  const int saved_errno = errno;
  if (g_tty_fd >= 0) ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_termios);
  for (std::size_t k = 0; k < kSignalCount; ++k) {
    if (kRestoreSignals[k] == sig && g_handled[k]) ::sigaction(sig, &g_old_actions[k], nullptr);
  }
  // Blocked while this handler runs: delivered with its old action on return.
  ::raise(sig);
  g_interrupted = 1;
  errno = saved_errno;
}

// Echo off for one prompt; every way out of the scope puts the terminal back.
class HiddenInput {
 public:
  explicit HiddenInput(int fd) : fd_(fd) {}
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  Status begin() {
    if (::tcgetattr(fd_, &g_saved_termios) != 0) return Failure::from_errno(errno);
    g_interrupted = 0;
    g_tty_fd = fd_;
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < kSignalCount; ++k) {
      // A signal the caller ignores stays ignored.
      ::sigaction(kRestoreSignals[k], nullptr, &g_old_actions[k]);
      g_handled[k] = g_old_actions[k].sa_handler != SIG_IGN;
      if (g_handled[k]) ::sigaction(kRestoreSignals[k], &action, nullptr);
    }
    handlers_installed_ = true;
    struct termios hidden = g_saved_termios;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    // The line end is still echoed, so the next output starts on a new line.
    hidden.c_lflag |= ECHONL | ICANON;
    if (::tcsetattr(fd_, TCSAFLUSH, &hidden) != 0) return Failure::from_errno(errno);
    return {};
  }

  ~HiddenInput() {
    if (!handlers_installed_) return;
    ::tcsetattr(fd_, TCSADRAIN, &g_saved_termios);
    g_tty_fd = -1;
    for (std::size_t k = 0; k < kSignalCount; ++k) {
      if (g_handled[k]) ::sigaction(kRestoreSignals[k], &g_old_actions[k], nullptr);
    }
  }

 private:
  int fd_;
  bool handlers_installed_ = false;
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

// What the program's own handler of the ending signals runs.
volatile SignalCleanup g_cleanup = nullptr;

extern "C" void clean_up_and_reraise(int sig) {
  const int saved_errno = errno;
  if (g_cleanup != nullptr) g_cleanup();
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  ::sigaction(sig, &usual, nullptr);
  // Blocked while this handler runs: delivered with its usual effect on return.
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

void set_up_process(SignalCleanup cleanup) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free number: this one.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  g_cleanup = cleanup;
  struct sigaction action {};
  action.sa_handler = clean_up_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int sig : kRestoreSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

Writer& standard_output() {
  static platform::FdWriter out(STDOUT_FILENO);
  return out;
}

Writer& standard_error() {
  static platform::FdWriter err(STDERR_FILENO);
  return err;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void exit_process(int status) { std::exit(status); }

Result<SecretBytes> read_hidden_line(std::string_view prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failure::from_errno(errno);
  FdCloser closer(fd);
  HiddenInput hidden(fd);
  VLTX_TRY(hidden.begin());
  platform::FdWriter tty(fd);
  VLTX_TRY(tty.write(as_bytes(prompt)));

  SecretBytes line(0, 256);
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR && !g_interrupted) continue;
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

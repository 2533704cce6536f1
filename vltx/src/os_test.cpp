// The hidden prompt, driven through a pseudo-terminal: the child process
// asks, the test types on the terminal's other side and watches its modes.
#include "os.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/codec.hpp"
#include "unlock.hpp"

namespace vltx::console {
namespace {

constexpr int kTimeoutMs = 10000;

// Everything readable on `fd` within the time limit is appended to `seen`
// until it contains `needle`.
bool read_until(int fd, std::string& seen, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (seen.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;  // the child closed the terminal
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

// What the terminal has shown and not yet been read. The test keeps the
// terminal open, so the master never reports an end: stop when it is quiet.
std::string drain_screen(int master) {
  std::string out;
  char buf[256];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 200) > 0) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void write_text(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

bool echo_on(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return (t.c_lflag & ECHO) != 0;
}

// The child's answers, one line each ("ok:ANSWER" or "err:TEXT"), then
// whether its terminal echoes again ("echo:on" / "echo:off").
std::string ask_in_child(const std::vector<std::string>& prompts) {
  std::string report;
  for (const std::string& p : prompts) {
    auto answer = prompt_hidden(p);
    if (answer.ok()) {
      report += "ok:" + std::string(as_text(answer.value().span())) + "\n";
    } else {
      report += "err:" + answer.error().full() + (answer.error().has_context() ? " (context)" : "") + "\n";
    }
  }
  termios t{};
  const bool on = ::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) != 0;
  return report + (on ? "echo:on" : "echo:off");
}

// A child process on a fresh pseudo-terminal. The test keeps the terminal's
// own side open as well, so that its modes can be read after the child ended.
class PtyChild {
 public:
  explicit PtyChild(const std::vector<std::string>& prompts) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    char name[256] = {};
    pid_ = ::forkpty(&master_, name, nullptr, nullptr);
    if (pid_ < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string report = ask_in_child(prompts);
      (void)!::write(fds[1], report.data(), report.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    report_ = fds[0];
    terminal_ = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, report_, terminal_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // False where the system offers no pseudo-terminals (some containers).
  bool started() const { return pid_ > 0 && terminal_ >= 0; }
  int master() const { return master_; }
  int terminal() const { return terminal_; }
  pid_t pid() const { return pid_; }

  // Waits for the child; its wait status.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  std::string report() { return read_all(report_); }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  int terminal_ = -1;
  bool reaped_ = false;
};

TEST(HiddenPrompt, AnswersAreNotEchoedAndEchoComesBack) {
  PtyChild child({"Новый пароль: ", "Повторите пароль: "});
  if (!child.started()) GTEST_SKIP() << "no pseudo-terminal available";
  std::string screen;
  ASSERT_TRUE(read_until(child.master(), screen, "Новый пароль: ")) << screen;
  EXPECT_FALSE(echo_on(child.terminal()));
  write_text(child.master(), "s3cret пароль\n");
  ASSERT_TRUE(read_until(child.master(), screen, "Повторите пароль: ")) << screen;
  EXPECT_FALSE(echo_on(child.terminal()));
  write_text(child.master(), "\r");  // an empty answer; the terminal turns CR into a line end
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(child.report(), "ok:s3cret пароль\nok:\necho:on");
  screen += drain_screen(child.master());
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  EXPECT_TRUE(echo_on(child.terminal()));
}

TEST(HiddenPrompt, EndOfInputGivesAnEmptyAnswer) {
  PtyChild child({"Пароль: "});
  if (!child.started()) GTEST_SKIP() << "no pseudo-terminal available";
  std::string screen;
  ASSERT_TRUE(read_until(child.master(), screen, "Пароль: ")) << screen;
  write_text(child.master(), "\x04");  // Ctrl-D on an empty line
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(child.report(), "ok:\necho:on");
}

TEST(HiddenPrompt, SignalsRestoreTheTerminalAndStillEndTheProcess) {
  struct Case {
    const char* what;
    int signal;
    const char* keys;  // typed on the terminal; null: sent with kill()
  };
  const std::vector<Case> cases = {
      {"Ctrl-C", SIGINT, "\x03"},
      {"kill TERM", SIGTERM, nullptr},
      {"kill HUP", SIGHUP, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyChild child({"Пароль: "});
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal available";
    std::string screen;
    ASSERT_TRUE(read_until(child.master(), screen, "Пароль: ")) << screen;
    write_text(child.master(), "half");
    ASSERT_FALSE(echo_on(child.terminal()));
    if (c.keys) {
      write_text(child.master(), c.keys);
    } else {
      ::kill(child.pid(), c.signal);
    }
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(echo_on(child.terminal()));
    EXPECT_EQ(child.report(), "");
  }
}

TEST(HiddenPrompt, WithoutATerminalFailsWithTheSystemText) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::setsid();  // a new session has no controlling terminal
    const std::string report = ask_in_child({"Пароль: "});
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  const std::string report = read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(report.substr(0, report.find('\n')), std::string("err:") + std::strerror(ENXIO));
}

}  // namespace
}  // namespace vltx::console

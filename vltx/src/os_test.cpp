// The hidden prompt, driven through a pseudo-terminal: the child process
// asks, the test types on the terminal's other side and watches its modes.
#include "os.hpp"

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
#include "process.hpp"

namespace vltx::console {
namespace {

using testkit::read_until;

// What a child shows on its terminal last, once it is done with it: read up
// to it, the screen holds everything the child showed.
constexpr const char* kDone = "[done]";
void show_done() { (void)!::write(STDOUT_FILENO, kDone, std::strlen(kDone)); }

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
    auto answer = os::prompt_hidden(p, "нужен ответ, но терминала нет");
    if (answer.ok()) {
      report += "ok:" + std::string(base::as_text(answer.value().span())) + "\n";
    } else {
      report += "err:" + answer.error().full() + (answer.error().has_context() ? " (context)" : "") + "\n";
    }
  }
  termios t{};
  const bool on = ::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) != 0;
  return report + (on ? "echo:on" : "echo:off");
}

// A child on a fresh pseudo-terminal that asks the prompts (ask_in_child).
std::function<std::string()> asking(const std::vector<std::string>& prompts) {
  return [prompts] {
    std::string report = ask_in_child(prompts);
    show_done();
    return report;
  };
}

TEST(HiddenPrompt, AnswersAreNotEchoedAndEchoComesBack) {
  testkit::PtyChild child(asking({"Новый пароль: ", "Повторите пароль: "}));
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
  ASSERT_TRUE(read_until(child.master(), screen, kDone)) << screen;
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  EXPECT_TRUE(echo_on(child.terminal()));
}

TEST(HiddenPrompt, EndOfInputGivesAnEmptyAnswer) {
  testkit::PtyChild child(asking({"Пароль: "}));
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
      {"a CPU time limit", SIGXCPU, nullptr},
      {"kill PROF", SIGPROF, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::PtyChild child(asking({"Пароль: "}));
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

// Whether the terminal on `fd` comes to echo as `on` says, waited for a
// change made by a signal handler of another process.
bool echo_becomes(int fd, bool on) {
  return testkit::wait_until([&] { return echo_on(fd) == on; }, std::chrono::milliseconds(1));
}

// A shell's part around one prompt: the prompt runs in a job of its own, in
// the foreground of this process's terminal. When the job stops, the shell
// notes whether the terminal echoes, takes the terminal back with its own
// settings (echo on); then, as `fg` does, it gives the terminal back,
// continues the job and notes the echo once the job had the time to change
// it; it shows "[fg]" and waits for the job's answer.
std::string shell_around_prompt() {
  ::signal(SIGTTOU, SIG_IGN);  // the shell sets the terminal from the background
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t job = ::fork();
  if (job == 0) {
    ::close(fds[0]);
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
    const std::string report = ask_in_child({"Пароль: "});
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  ::setpgid(job, job);
  ::tcsetpgrp(STDIN_FILENO, job);
  std::string events;
  int status = 0;
  if (::waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return "the job did not stop";
  events += std::string("stopped: echo ") + (echo_on(STDIN_FILENO) ? "on" : "off") + "\n";
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  termios t{};
  ::tcgetattr(STDIN_FILENO, &t);
  t.c_lflag |= ECHO;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  ::tcsetpgrp(STDIN_FILENO, job);
  ::kill(-job, SIGCONT);
  events += std::string("continued: echo ") + (echo_becomes(STDIN_FILENO, false) ? "off" : "on") + "\n";
  (void)!::write(STDOUT_FILENO, "[fg]\n", 5);
  ::waitpid(job, &status, 0);
  events += testkit::read_all(fds[0]);
  ::close(fds[0]);
  show_done();
  return events;
}

// The terminal drops what was typed before Ctrl-Z: after `fg` the prompt
// comes again, so the user knows to type the whole answer anew.
TEST(HiddenPrompt, CtrlZPutsTheTerminalBackAndFgAsksAgainWithTheAnswerHidden) {
  testkit::PtyChild child(shell_around_prompt);
  if (!child.started()) GTEST_SKIP() << "no pseudo-terminal available";
  std::string screen;
  ASSERT_TRUE(read_until(child.master(), screen, "Пароль: ")) << screen;
  write_text(child.master(), "typed before");
  write_text(child.master(), "\x1a");  // Ctrl-Z
  ASSERT_TRUE(read_until(child.master(), screen, "[fg]")) << screen;
  // Shown again, once the job has the terminal back.
  const std::string prompt = "Пароль: ";
  const std::size_t first_end = screen.find(prompt) + prompt.size();
  std::string after_first = screen.substr(first_end);
  ASSERT_TRUE(read_until(child.master(), after_first, prompt)) << screen.substr(0, first_end) << after_first;
  screen = screen.substr(0, first_end) + after_first;
  write_text(child.master(), "the answer\n");
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(child.report(), "stopped: echo on\ncontinued: echo off\nok:the answer\necho:on");
  ASSERT_TRUE(read_until(child.master(), screen, kDone)) << screen;
  EXPECT_EQ(screen.find("the answer"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("typed before"), std::string::npos) << screen;
}

TEST(HiddenPrompt, WithoutATerminalSaysWhatIsMissingAndHowToGiveIt) {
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
  const std::string report = testkit::read_all(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(report.substr(0, report.find('\n')), "err:нужен ответ, но терминала нет");
}

}  // namespace
}  // namespace vltx::console

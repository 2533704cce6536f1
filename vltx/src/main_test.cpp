// End to end: runs the built program and checks its streams and statuses,
// with archives opened through a loopback drand relay and the hidden prompts
// answered on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay.hpp"
#include "testkit.hpp"

extern char** environ;

namespace vltx::console {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out, err;
  std::string screen;  // what the terminal showed (runs on a pseudo-terminal only)
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using EnvChanges = std::map<std::string, std::optional<std::string>>;

const fs::path& program_path() {
  static const fs::path program = fs::path(VLTX_BINARY_DIR) / "vltx" / "vltx";
  return program;
}

// This process's environment with `env` applied: a value sets a variable,
// none removes it.
std::vector<std::string> child_environment(const EnvChanges& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) out.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// NULL-terminated pointers into `strings`, which must outlive them.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct RunOptions {
  EnvChanges env;
  fs::path cwd;  // empty: this process's
  bool closed_stdout = false;  // standard output is a pipe whose reading end is closed
  fs::path stdout_device;      // standard output is this file, opened for writing (/dev/full, say)
  bool no_stdout = false;      // standard output is not open at all
  rlim_t file_size_limit = RLIM_INFINITY;  // the program's RLIMIT_FSIZE
};

// A started program: its process and the files its streams go to.
struct Spawned {
  pid_t pid = -1;
  fs::path dir;  // holds "out" and "err"; removed by finish()
};

// Starts vltx with `args` in a session of its own, so it has no terminal to
// prompt on (a prompt then fails at once instead of waiting for the
// developer's keyboard). Standard input is /dev/null; the ending signals
// have their usual effect, whatever this process does with them.
Spawned spawn_vltx(const std::vector<std::string>& args, const RunOptions& options) {
  Spawned spawned;
  spawned.dir = testkit::make_temp_dir("vltx-e2e");
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp = c_strings(env_strings);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program_path().string());
  std::vector<char*> argv = c_strings(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = (spawned.dir / "out").string(), err_path = (spawned.dir / "err").string();
  int pipe_fds[2] = {-1, -1};
  if (options.closed_stdout) {
    EXPECT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  } else if (!options.stdout_device.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_device.c_str(), O_WRONLY, 0);
  } else if (options.no_stdout) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t usual;
  sigemptyset(&usual);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&usual, sig);
  posix_spawnattr_setsigdefault(&attr, &usual);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  // Limits pass to the child; this process holds the lower one for no
  // longer than the spawn takes.
  rlimit saved{};
  const bool limited = options.file_size_limit != RLIM_INFINITY;
  if (limited) {
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lower = saved;
    lower.rlim_cur = options.file_size_limit;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  const int rc = ::posix_spawn(&spawned.pid, program_path().c_str(), &actions, &attr, argv.data(), envp.data());
  if (limited) ::setrlimit(RLIMIT_FSIZE, &saved);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  EXPECT_EQ(rc, 0) << std::strerror(rc);
  if (rc != 0) spawned.pid = -1;
  if (options.closed_stdout) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  return spawned;
}

// Waits for a spawned program; `raw_status` (when given) gets its wait status.
ProgramRun finish(const Spawned& spawned, int* raw_status = nullptr) {
  ProgramRun run;
  int status = 0;
  if (spawned.pid > 0 && ::waitpid(spawned.pid, &status, 0) == spawned.pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  if (raw_status) *raw_status = status;
  run.out = slurp(spawned.dir / "out");
  run.err = slurp(spawned.dir / "err");
  fs::remove_all(spawned.dir);
  return run;
}

ProgramRun run_vltx(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return finish(spawn_vltx(args, options));
}

constexpr int kTerminalTimeoutMs = 20000;

// Reads what the terminal shows into `screen` until it contains `needle`;
// false when the time is up or the terminal closed first.
bool read_screen_until(int master, std::string& screen, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTerminalTimeoutMs);
  while (screen.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    screen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// One prompt the program must show on its terminal and the line typed in answer.
struct Exchange {
  std::string prompt;
  std::string answer;
};

// Runs vltx on a fresh pseudo-terminal, its controlling terminal, and
// answers the hidden prompts in `dialogue` in order. Standard output and
// standard error go to files, so the terminal shows only the prompts (and
// the line ends typed). Status -2: no pseudo-terminal on this system.
ProgramRun run_vltx_on_terminal(const std::vector<std::string>& args, const std::vector<Exchange>& dialogue,
                                const RunOptions& options = {}) {
  const fs::path dir = testkit::make_temp_dir("vltx-e2e");
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp = c_strings(env_strings);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program_path().string());
  std::vector<char*> argv = c_strings(words);
  const std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();
  const std::string cwd = options.cwd.string();

  ProgramRun run;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    run.status = -2;
    fs::remove_all(dir);
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: the test process
    // runs a relay thread.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  for (const Exchange& e : dialogue) {
    if (!read_screen_until(master, run.screen, e.prompt)) {
      ADD_FAILURE() << "no prompt \"" << e.prompt << "\"; the terminal showed: " << run.screen;
      ::kill(pid, SIGKILL);
      break;
    }
    // Typed as a person types: the line, then Enter.
    const std::string line = e.answer + "\r";
    EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The rest of the screen, until the program ends and the terminal closes.
  read_screen_until(master, run.screen, std::string(1, '\0'));
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  ::close(master);
  run.out = slurp(dir / "out");
  run.err = slurp(dir / "err");
  fs::remove_all(dir);
  return run;
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out_starts;  // empty: standard output must be empty
  std::string err_starts;  // empty: standard error must be empty
};

TEST(VltxProgram, StatusesAndStreams) {
  const std::string about = "Veltrix: архивы, которые открываются только в назначенное время\n";
  const std::string usage_error = "Ошибка в командной строке: ";
  const std::vector<Case> cases = {
      {{}, 2, "", about},
      {{"-h"}, 0, about, ""},
      {{"--help"}, 0, about, ""},
      {{"help"}, 0, about, ""},
      {{"-V"}, 0, "vltx 0.1.0\n", ""},
      {{"--version"}, 0, "vltx 0.1.0\n", ""},
      {{"list", "--help"}, 0, "Список файлов\n", ""},
      {{"help", "extract"}, 0, "Извлечь файлы\n", ""},
      {{"a", "--help"}, 0, "Создать архив\n", ""},
      {{"info"}, 2, "", usage_error + "не указан обязательный аргумент <ARCHIVE>\n"},
      {{"frob"}, 2, "", usage_error + "неизвестная команда «frob»\n"},
      {{"--verbose"}, 2, "", usage_error},
      {{"list", "-p", "x.vltx"}, 2, "", usage_error + "не указан обязательный аргумент <ARCHIVE>\n"},
      {{"create", "x.vltx", "in", "-u", "+1h\xff"}, 2, "", usage_error},
      // Refused unlock times fail the subcommand itself: status 1.
      {{"create", "x.vltx", "in", "-u", "bad"}, 1, "", "Ошибка: не понял дату «bad»\n"},
      {{"a", "x.vltx", "in", "-u", "+10 m"}, 1, "", "Ошибка: единица срока: s, m, h, d, w, y\n"},
      {{"create", "x.vltx", "in", "-u", "2020-01-01"}, 1, "",
       "Внимание: время открытия уже наступило, архив можно будет открыть сразу.\nОшибка: "},
      // A path that is not valid UTF-8 passes the parser.
      {{"list", "\xff.vltx"}, 1, "", "Ошибка: "},
  };
  // In an empty folder, so that no command line can find inputs to pack.
  const fs::path cwd = testkit::make_temp_dir("vltx-cwd");
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const ProgramRun run = run_vltx(c.args, {.cwd = cwd});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.substr(0, c.out_starts.size()), c.out_starts);
    }
    if (c.err_starts.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.substr(0, c.err_starts.size()), c.err_starts);
    }
  }
  EXPECT_TRUE(fs::is_empty(cwd));  // nothing was created
  fs::remove_all(cwd);
}

TEST(VltxProgram, HelpNeverShowsTheSecretVariable) {
  for (const std::optional<std::string>& value : {std::optional<std::string>("JBSWY3DPEHPK3PXP"),
                                                  std::optional<std::string>(""), std::optional<std::string>()}) {
    const ProgramRun run = run_vltx({"list", "--help"}, {.env = {{"VLTX_2FA", value}}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("VLTX_2FA"), std::string::npos);
    EXPECT_EQ(run.out.find("JBSWY3DPEHPK3PXP"), std::string::npos);
  }
}

TEST(VltxProgram, AClosedOutputPipeDoesNotKillTheProcess) {
  const ProgramRun run = run_vltx({"--help"}, {.closed_stdout = true});
  EXPECT_EQ(run.status, 0);  // no SIGPIPE death
}

// The time of quicknet round 12040883, whose beacon the loopback relay serves.
const std::string kServedRoundText = "2024-10-14T17:13:33Z";
const std::string kPastWarning = "Внимание: время открытия уже наступило, архив можно будет открыть сразу.\n";
const std::string kNote = "Запрашиваю подпись drand для раунда 12040883…\n";

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A working folder with inputs from a known time (01.06.2029 12:00:00 UTC)
// and a loopback relay that the program is pointed at.
class VltxSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testkit::make_temp_dir("vltx-session");
    fs::create_directories(dir_ / "docs");
    write_file(dir_ / "a.txt", "hello\n");
    write_file(dir_ / "docs" / "b.txt", "world!!\n");
    using namespace std::chrono;
    const auto when = file_clock::from_sys(sys_seconds(seconds(1875009600)));
    for (const char* p : {"a.txt", "docs/b.txt", "docs"}) fs::last_write_time(dir_ / p, when);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // In the working folder, local time UTC, the loopback relay, no VLTX_2FA
  // unless `env` sets it.
  RunOptions options(EnvChanges env = {}) const {
    EnvChanges all = {{"TZ", "UTC"}, {"VELTRIX_DRAND_RELAYS", relay_.base()}, {"VLTX_2FA", std::nullopt}};
    for (auto& [name, value] : env) all[name] = value;
    return {.env = all, .cwd = dir_};
  }

  // The Base32 secret on the "  Секрет:  " line of create's output.
  static std::string secret_of(const std::string& out) {
    const std::string marker = "\n  Секрет:  ";
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + marker.size();
    return out.substr(begin, out.find('\n', begin) - begin);
  }

  fs::path dir_;
  testkit::LoopbackRelay relay_;
};

TEST_F(VltxSession, CreateWithTheSecondFactorThenEveryCommand) {
  ProgramRun run = run_vltx({"create", "x.vltx", "a.txt", "docs", "-u", kServedRoundText, "--2fa"}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string secret = secret_of(run.out);
  ASSERT_EQ(secret.size(), 39u) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find("  Секрет:  ")),
            "Создан x.vltx\nОткроется: 14.10.2024 17:13:33 (раунд drand 12040883)\n\n"
            "2FA: сохраните этот секрет. Без него архив не открыть, восстановить его нельзя.\n");
  EXPECT_NE(run.out.find("\n  Ссылка:  otpauth://totp/Veltrix:x.vltx?secret="), std::string::npos) << run.out;
  EXPECT_EQ(run.err.substr(0, kPastWarning.size()), kPastWarning);

  run = run_vltx({"info", "x.vltx"}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string size = std::to_string(fs::file_size(dir_ / "x.vltx"));
  EXPECT_EQ(run.out.substr(0, run.out.find("Создан:     ")), "Архив:      x.vltx\nРазмер:     " + size + " байт\n");
  EXPECT_NE(run.out.find("\nОткроется:  14.10.2024 17:13:33\n"
                         "Статус:     время наступило, можно открывать\n"
                         "drand:      quicknet, раунд 12040883\n"
                         "Пароль:     нет\n"
                         "2FA:        да\n"),
            std::string::npos)
      << run.out;

  const std::string listing =
      "             6  01.06.2029 12:00:00  a.txt\n"
      "       <папка>  01.06.2029 12:00:00  docs/\n"
      "             8  01.06.2029 12:00:00  docs/b.txt\n";
  run = run_vltx({"list", "x.vltx", "--2fa", secret}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, listing);
  EXPECT_EQ(run.err, kNote);

  run = run_vltx({"test", "x.vltx"}, options({{"VLTX_2FA", secret}}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Ошибок не найдено: 3 объектов, 14 байт.\n");
  EXPECT_EQ(run.err.substr(0, kNote.size() + 1), kNote + "\r");
  EXPECT_NE(run.err.find("Расшифровка и проверка: "), std::string::npos) << run.err;

  // Without -o into the working folder, reported as ".".
  fs::create_directory(dir_ / "unpack");
  RunOptions in_unpack = options({{"VLTX_2FA", secret}});
  in_unpack.cwd = dir_ / "unpack";
  run = run_vltx({"x", "../x.vltx"}, in_unpack);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Извлечено объектов: 3 в .\n");
  EXPECT_EQ(slurp(dir_ / "unpack" / "docs" / "b.txt"), "world!!\n");
  run = run_vltx({"extract", "x.vltx", "docs/b.txt", "-o", "picked"}, options({{"VLTX_2FA", secret}}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Извлечено объектов: 1 в picked\n");
  EXPECT_EQ(slurp(dir_ / "picked" / "docs" / "b.txt"), "world!!\n");

  run = run_vltx({"add", "x.vltx", "a.txt", "--into", "/more/", "--2fa", secret}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Добавлено.\n");
  run = run_vltx({"delete", "x.vltx", "docs", "--2fa", secret}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Удалено объектов: 2.\n");
  run = run_vltx({"l", "x.vltx", "--2fa", secret}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "             6  01.06.2029 12:00:00  a.txt\n"
            "             6  01.06.2029 12:00:00  more/a.txt\n");

  // A wrong secret opens nothing and changes nothing.
  run = run_vltx({"delete", "x.vltx", "a.txt", "--2fa", "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kNote + "Ошибка: Неверный пароль или секрет 2FA.\n");
}

TEST_F(VltxSession, PasswordAndSecretAtTheHiddenPrompts) {
  const std::string password = "тайна 42";
  ProgramRun run = run_vltx_on_terminal({"create", "p.vltx", "a.txt", "-u", kServedRoundText, "-p", "--2fa"},
                                        {{"Новый пароль: ", password}, {"Повторите пароль: ", password}}, options());
  if (run.status == -2) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_EQ(run.status, 0) << run.err << run.screen;
  const std::string secret = secret_of(run.out);
  ASSERT_EQ(secret.size(), 39u) << run.out;
  EXPECT_EQ(run.screen.find(password), std::string::npos) << run.screen;
  EXPECT_EQ(run.out.find("пароль"), std::string::npos);  // prompts never reach the standard streams
  EXPECT_EQ(run.err.find("пароль"), std::string::npos);

  run = run_vltx_on_terminal({"list", "p.vltx"}, {{"Пароль: ", password}, {"Секрет 2FA (Base32): ", secret}},
                             options());
  ASSERT_EQ(run.status, 0) << run.err << run.screen;
  EXPECT_EQ(run.out, "             6  01.06.2029 12:00:00  a.txt\n");
  EXPECT_EQ(run.err, kNote);
  EXPECT_LT(run.screen.find("Пароль: "), run.screen.find("Секрет 2FA (Base32): "));
  EXPECT_EQ(run.screen.find(password), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find(secret.substr(0, 4)), std::string::npos) << run.screen;

  // -p without a value asks as well; the secret comes from the variable.
  run = run_vltx_on_terminal({"test", "p.vltx", "-p"}, {{"Пароль: ", password}}, options({{"VLTX_2FA", secret}}));
  ASSERT_EQ(run.status, 0) << run.err << run.screen;
  EXPECT_EQ(run.out, "Ошибок не найдено: 1 объектов, 6 байт.\n");

  run = run_vltx_on_terminal({"list", "p.vltx", "--2fa", secret}, {{"Пароль: ", ""}}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kNote + "Ошибка: Нужен пароль.\n");

  run = run_vltx({"list", "p.vltx", "-p", "тайна 43", "--2fa", secret}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kNote + "Ошибка: Неверный пароль или секрет 2FA.\n");

  // Without a terminal the prompt fails with the system's text.
  run = run_vltx({"list", "p.vltx", "--2fa", secret}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Ошибка: No such device or address\n");

  // Two different new passwords create nothing.
  run = run_vltx_on_terminal({"create", "q.vltx", "a.txt", "-u", "+1d", "-p"},
                             {{"Новый пароль: ", "раз"}, {"Повторите пароль: ", "два"}}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Ошибка: пароли не совпадают\n");
  EXPECT_FALSE(fs::exists(dir_ / "q.vltx"));
}

TEST_F(VltxSession, LockedArchiveAndUnreachableRelays) {
  ProgramRun run = run_vltx({"create", "later.vltx", "a.txt", "-u", "+1d"}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Внимание"), std::string::npos);
  EXPECT_NE(run.out.find("\nОсталось:  "), std::string::npos) << run.out;

  run = run_vltx({"info", "later.vltx"}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nОсталось:   "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nСтатус:     заперт\n"), std::string::npos) << run.out;

  // The relay answers 404 for a round it does not hold.
  run = run_vltx({"list", "later.vltx"}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string locked = "\nОшибка: архив ещё заперт до ";
  const std::size_t at = run.err.find(locked);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(0, 32), std::string("Запрашиваю подпись drand для раунда ").substr(0, 32));
  const std::string rest = run.err.substr(at + locked.size());
  // "dd.mm.yyyy hh:mm:ss (осталось 23 ч 59 мин)" or "… (осталось 1 дн 0 ч 0 мин)"
  EXPECT_EQ(rest.substr(19, 19), " (осталось ") << rest;
  EXPECT_TRUE(rest.ends_with(" мин)\n")) << rest;

  testkit::RefusingPort refusing;
  run_vltx({"create", "open.vltx", "a.txt", "-u", kServedRoundText}, options());
  run = run_vltx({"test", "open.vltx"}, options({{"VELTRIX_DRAND_RELAYS", refusing.base()}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string network = kNote + "Ошибка: Нет связи с drand: ";
  EXPECT_EQ(run.err.substr(0, network.size()), network) << run.err;
  EXPECT_TRUE(run.err.ends_with("\nПроверьте подключение к интернету и повторите попытку.\n")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
}

// The hidden temporary files of archive writes in `dir`.
std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".vltx-", 0) == 0) out.push_back(name);
  }
  return out;
}

// A device whose every write fails with ENOSPC: the system's /dev/full, or
// a twin of it made here (only root may); empty when neither is at hand.
fs::path full_device(const fs::path& dir) {
  if (fs::exists("/dev/full")) return "/dev/full";
  const fs::path twin = dir / "full";
  if (::mknod(twin.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return twin;
  return {};
}

TEST_F(VltxSession, ASecondFactorSecretThatCannotBeShownTakesItsArchiveAlong) {
  struct Output {
    const char* what;
    RunOptions stdout_options;
    std::string reason;
  };
  const fs::path full = full_device(dir_);
  const Output cases[] = {
      {"a pipe nobody reads", {.closed_stdout = true}, "Broken pipe"},
      {"a full disk", {.stdout_device = full}, "No space left on device"},
      {"no standard output at all", {.no_stdout = true}, "Bad file descriptor"},
  };
  for (const Output& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.reason == "No space left on device" && full.empty()) {
      std::cout << "skipped: no full device here\n";
      continue;
    }
    RunOptions o = options();
    o.closed_stdout = c.stdout_options.closed_stdout;
    o.stdout_device = c.stdout_options.stdout_device;
    o.no_stdout = c.stdout_options.no_stdout;
    const ProgramRun run = run_vltx({"create", "x.vltx", "a.txt", "-u", "+1d", "--2fa"}, o);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.ends_with("Ошибка: не удалось вывести секрет 2FA, архив x.vltx удалён: " + c.reason + "\n"))
        << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.vltx"));
    EXPECT_TRUE(temp_files(dir_).empty());
  }
  // Without a secret the archive stays: nothing is lost with the output.
  RunOptions o = options();
  o.closed_stdout = true;
  const ProgramRun run = run_vltx({"create", "y.vltx", "a.txt", "-u", "+1d"}, o);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::exists(dir_ / "y.vltx"));
}

TEST_F(VltxSession, AFileSizeLimitIsAnErrorThatLeavesNoTemporaryFile) {
  std::string noise(3 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& ch : noise) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  write_file(dir_ / "big.bin", noise);
  write_file(dir_ / "x.vltx", "old");
  RunOptions o = options();
  o.file_size_limit = 1 << 20;
  const ProgramRun run = run_vltx({"create", "x.vltx", "big.bin", "-u", "+1d"}, o);
  EXPECT_EQ(run.status, 1);  // not killed by SIGXFSZ
  EXPECT_TRUE(run.err.ends_with("Ошибка: запись архива: File too large\n")) << run.err;
  EXPECT_EQ(slurp(dir_ / "x.vltx"), "old");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(VltxSession, AnEndingSignalRemovesTheTemporaryFile) {
  ProgramRun made = run_vltx({"create", "a.vltx", "a.txt", "-u", kServedRoundText}, options());
  ASSERT_EQ(made.status, 0) << made.err;
  // A sparse file far larger than any test lets finish: packing it takes
  // long, while the disk holds nothing of it.
  {
    std::ofstream(dir_ / "huge").put('x');
    fs::resize_file(dir_ / "huge", std::uintmax_t{64} << 30);
  }
  struct Interrupted {
    std::vector<std::string> args;
    int signal;
  };
  const Interrupted cases[] = {
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGINT},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGTERM},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGHUP},
      {{"add", "a.vltx", "huge"}, SIGTERM},
  };
  const std::string before = slurp(dir_ / "a.vltx");
  for (const Interrupted& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + strsignal(c.signal));
    const Spawned spawned = spawn_vltx(c.args, options());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temp_files(dir_).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(temp_files(dir_).size(), 1u);
    ::kill(spawned.pid, c.signal);
    int status = 0;
    const ProgramRun run = finish(spawned, &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << run.err;
    EXPECT_TRUE(temp_files(dir_).empty());
    EXPECT_TRUE(slurp(dir_ / "a.vltx") == before);
  }
}

}  // namespace
}  // namespace vltx::console

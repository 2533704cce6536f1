// End to end: runs the built program and checks its streams and statuses,
// with archives opened through a loopback drand relay and the hidden prompts
// answered on a pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "process.hpp"
#include "relay.hpp"
#include "testkit.hpp"

namespace vltx::console {
namespace {

namespace fs = std::filesystem;

using testkit::EnvChanges;
using testkit::Exchange;
using testkit::ProgramRun;
using testkit::RunOptions;
using testkit::Spawned;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path& program_path() {
  static const fs::path program = fs::path(VLTX_BINARY_DIR) / "vltx" / "vltx";
  return program;
}

ProgramRun run_vltx(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return testkit::run_program(program_path(), args, options);
}

Spawned spawn_vltx(const std::vector<std::string>& args, const RunOptions& options) {
  return testkit::spawn_program(program_path(), args, options);
}

ProgramRun finish(const Spawned& spawned, int* raw_status = nullptr) {
  return testkit::finish_program(spawned, raw_status);
}

ProgramRun run_vltx_on_terminal(const std::vector<std::string>& args, const std::vector<Exchange>& dialogue,
                                const RunOptions& options = {}) {
  return testkit::run_program_on_terminal(program_path(), args, dialogue, options);
}

// Runs the program in `dir` with `env` set, traced: its main thread stops
// as it enters its first fsync, `at_sync` runs, and the program goes on.
// The writes of the archive sync their temporary file there, on the main
// thread, right before it takes the archive's name: another program acts
// at exactly that point. Its streams are caught; status as run_program's.
ProgramRun run_vltx_acting_at_first_sync(const std::vector<std::string>& args, const fs::path& dir,
                                         const EnvChanges& env, const std::function<void()>& at_sync) {
  const fs::path out = dir / ".traced-out", err = dir / ".traced-err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    if (::chdir(dir.c_str()) != 0 || ::setsid() < 0) ::_exit(126);
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<std::string> words{program_path().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at the exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entering = true, acted = false;
  int signal = 0;
  for (;;) {
    ::ptrace(acted ? PTRACE_CONT : PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (entering && regs.orig_rax == SYS_fsync) {
      at_sync();
      acted = true;
    }
    entering = !entering;
  }
  EXPECT_TRUE(acted) << "no fsync on the main thread";
  run.out = slurp(out);
  run.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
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
  EXPECT_EQ(run.err, kNote);  // standard error is a file here: no progress lines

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

  // Without a terminal (cron, a pipe under setsid) each question says what
  // is missing and how to give it.
  struct Unasked {
    std::vector<std::string> args;
    std::string error;
  };
  const Unasked unasked[] = {
      {{"list", "p.vltx", "--2fa", secret}, "нужен пароль, но терминала нет: укажите -p ПАРОЛЬ"},
      {{"list", "p.vltx", "-p", password},
       "нужен секрет 2FA, но терминала нет: укажите переменную VLTX_2FA или --2fa СЕКРЕТ"},
      {{"create", "q.vltx", "a.txt", "-u", "+1d", "-p"}, "нужен новый пароль, но терминала нет: укажите -p ПАРОЛЬ"},
  };
  for (const Unasked& c : unasked) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    run = run_vltx(c.args, options());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Ошибка: " + c.error + "\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "q.vltx"));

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

// A device whose every write fails with ENOSPC: a twin of /dev/full made in
// the test's own folder (only root may), so that nothing the program does to
// its target can reach the system's node; empty when it cannot be made.
fs::path full_device(const fs::path& dir) {
  const fs::path twin = dir / "full";
  if (::mknod(twin.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return twin;
  return {};
}

// A relay that lacks the round: within minutes of the round's time the local
// clock is suspect (two lines, the second the program's own advice); long
// after it the relay does not serve the round, and it is named.
TEST_F(VltxSession, ARelayWithoutTheRoundBlamesTheClockOnlyWithinMinutes) {
  ProgramRun run = run_vltx({"create", "old.vltx", "a.txt", "-u", kServedRoundText}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  // Due three minutes ago by this machine's clock; no relay has it.
  const std::time_t due = std::time(nullptr) - 180;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&due));
  run = run_vltx({"create", "soon.vltx", "a.txt", "-u", text}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  relay_.set_behaviour(testkit::RelayBehaviour::TooEarly);

  run = run_vltx({"list", "soon.vltx"}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("\nОшибка: drand ещё не опубликовал раунд "), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with(") уже наступило (" + relay_.base() +
                                ": HTTP 425)\nВозможно, часы компьютера спешат: проверьте дату и время.\n"))
      << run.err;
  EXPECT_EQ(run.err.find("Нет связи"), std::string::npos) << run.err;

  run = run_vltx({"list", "old.vltx"}, options());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.ends_with("\nОшибка: Узел drand не выдаёт раунд 12040883, хотя его время (2024-10-14 17:13:33 "
                                "UTC) давно прошло (" + relay_.base() + ": HTTP 425)\n"))
      << run.err;
}

// Only http:// and https:// addresses are relays: any other item of the
// variable is an error naming it, before any prompt or fetch.
TEST_F(VltxSession, RelayItemsThatAreNoWebAddressesAreRefused) {
  ProgramRun run = run_vltx({"create", "x.vltx", "a.txt", "-u", kServedRoundText, "-p", "pw"}, options());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t asked = relay_.requests().size();
  for (const std::string bad : {"api.drand.sh", "notaurl", "ftp://127.0.0.1/x", "https:/x", "file:///etc"}) {
    run = run_vltx({"list", "x.vltx"}, options({{"VELTRIX_DRAND_RELAYS", relay_.base() + ", " + bad}}));
    EXPECT_EQ(run.status, 1) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_EQ(run.err, "Ошибка: VELTRIX_DRAND_RELAYS: «" + bad + "» — не адрес http:// или https://\n") << bad;
  }
  EXPECT_EQ(relay_.requests().size(), asked);
  // Either scheme, in any letter case, is taken.
  run = run_vltx({"list", "x.vltx", "-p", "pw"},
                 options({{"VELTRIX_DRAND_RELAYS", "HTTP" + relay_.base().substr(4) + ",https://127.0.0.1:1"}}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("  a.txt\n")) << run.out;
}

// The secret is written before the new archive takes the target's place: one
// that cannot be shown leaves what stood there (an archive, or nothing)
// untouched, and only this run's temporary file goes.
TEST_F(VltxSession, ASecondFactorSecretThatCannotBeShownLeavesTheTargetAsItWas) {
  ProgramRun made = run_vltx({"create", "old.vltx", "a.txt", "-u", "+1d"}, options());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string old_archive = slurp(dir_ / "old.vltx");
  struct Output {
    const char* what;
    RunOptions stdout_options;
    std::string reason;
  };
  const fs::path full = full_device(dir_);
  const Output cases[] = {
      {"a pipe nobody reads", {.closed_stdout = true}, "стандартный вывод: Broken pipe"},
      {"a full disk", {.stdout_device = full}, "стандартный вывод: No space left on device"},
      {"no standard output at all", {.no_stdout = true}, "стандартный вывод: Bad file descriptor"},
  };
  for (const Output& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stdout_options.stdout_device == full && full.empty()) {
      std::cout << "skipped: no full device here\n";
      continue;
    }
    RunOptions o = options();
    o.closed_stdout = c.stdout_options.closed_stdout;
    o.stdout_device = c.stdout_options.stdout_device;
    o.no_stdout = c.stdout_options.no_stdout;
    for (const char* target : {"x.vltx", "old.vltx"}) {
      const ProgramRun run = run_vltx({"create", target, "a.txt", "-u", "+1d", "--2fa"}, o);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.err.ends_with("Ошибка: не удалось вывести секрет 2FA, архив " + std::string(target) +
                                    " не создан: " + c.reason + "\n"))
          << run.err;
      EXPECT_TRUE(temp_files(dir_).empty());
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.vltx"));
    EXPECT_EQ(slurp(dir_ / "old.vltx"), old_archive);
  }
  // Without a secret the archive stays: nothing is lost with the output,
  // and the closed pipe ends the command quietly.
  RunOptions o = options();
  o.closed_stdout = true;
  int status = 0;
  const ProgramRun run = finish(spawn_vltx({"create", "y.vltx", "a.txt", "-u", "+1d"}, o), &status);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "y.vltx"));
}

// A standard output that cannot take the result fails every command, help
// included; one whose reader has gone (`| head`) ends it quietly, by
// SIGPIPE, as tar and zstd end.
TEST_F(VltxSession, AFailedOrClosedStandardOutput) {
  ASSERT_EQ(run_vltx({"create", "x.vltx", "a.txt", "docs", "-u", kServedRoundText}, options()).status, 0);
  const fs::path full = full_device(dir_);
  struct OutputCase {
    std::vector<std::string> args;
    bool closed;            // else the full device
    std::string err;        // standard error; with `closed`, the process ends by SIGPIPE
  };
  const std::string full_text = "Ошибка: стандартный вывод: No space left on device\n";
  const OutputCase cases[] = {
      {{"--help"}, true, ""},
      {{"list", "x.vltx"}, true, kNote},
      {{"info", "x.vltx"}, true, ""},
      {{"--help"}, false, full_text},
      {{"--version"}, false, full_text},
      {{"help", "list"}, false, full_text},
      {{"info", "x.vltx"}, false, full_text},
      {{"list", "x.vltx"}, false, kNote + full_text},
      {{"test", "x.vltx"}, false, kNote + full_text},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.closed ? " | closed pipe" : " > full device"));
    if (!c.closed && full.empty()) {
      std::cout << "skipped: no full device here\n";
      continue;
    }
    RunOptions o = options();
    o.closed_stdout = c.closed;
    if (!c.closed) o.stdout_device = full;
    int status = 0;
    const ProgramRun run = finish(spawn_vltx(c.args, o), &status);
    if (c.closed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    } else {
      EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(run.err, c.err);
  }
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
  EXPECT_TRUE(run.err.ends_with("Ошибка: запись x.vltx: File too large\n")) << run.err;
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
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGUSR1},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGUSR2},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGALRM},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGXCPU},  // a CPU time limit
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGVTALRM},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGPROF},
      {{"create", "a.vltx", "huge", "-u", "+1d"}, SIGRTMIN + 2},
      {{"add", "a.vltx", "huge"}, SIGTERM},
  };
  const std::string before = slurp(dir_ / "a.vltx");
  for (const Interrupted& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.signal) + " " + strsignal(c.signal));
    const Spawned spawned = spawn_vltx(c.args, options());
    testkit::wait_until([&] { return !temp_files(dir_).empty(); });
    EXPECT_EQ(temp_files(dir_).size(), 1u);
    ::kill(spawned.pid, c.signal);
    int status = 0;
    const ProgramRun run = finish(spawned, &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << run.err;
    EXPECT_TRUE(temp_files(dir_).empty());
    EXPECT_TRUE(slurp(dir_ / "a.vltx") == before);
  }
}

// `vltx create x.vltx ff` with ff a FIFO (or /dev/zero) made an archive
// without it and said "Создан": now nothing is made and the input is named.
TEST_F(VltxSession, InputsThatCannotBePackedFailTheCommandByName) {
  ASSERT_EQ(::mkfifo((dir_ / "ff").c_str(), 0600), 0);
  const std::string leftover = platform::make_temp_name(".vltx-", ".part");
  fs::create_directories(dir_ / "with-leftover");
  write_file(dir_ / "with-leftover" / "kept.txt", "kept\n");
  write_file(dir_ / "with-leftover" / leftover, "half a file");
  struct InputCase {
    std::vector<std::string> args;
    std::string err;
  };
  const InputCase cases[] = {
      {{"create", "x.vltx", "ff", "-u", "+1h"}, "Ошибка: нельзя упаковать: ff (именованный канал)\n"},
      {{"create", "x.vltx", "a.txt", "/dev/zero", "-u", "+1h"}, "Ошибка: нельзя упаковать: /dev/zero (устройство)\n"},
      // A killed extraction's part file in a folder packed (or named), which
      // no extraction of the archive would restore.
      {{"create", "x.vltx", "a.txt", "with-leftover", "-u", "+1h"},
       "Ошибка: нельзя упаковать под именем временного файла программы: " +
           (fs::canonical(dir_) / "with-leftover" / leftover).string() + "\n"},
      {{"create", "x.vltx", "with-leftover/" + leftover, "-u", "+1h"},
       "Ошибка: нельзя упаковать под именем временного файла программы: with-leftover/" + leftover + "\n"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const ProgramRun run = run_vltx(c.args, options());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "x.vltx"));
    EXPECT_TRUE(temp_files(dir_).empty());
  }
  // A folder inside the archive of that shape, named for add: refused by
  // name, the archive as it was.
  ASSERT_EQ(run_vltx({"create", "x.vltx", "a.txt", "-u", kServedRoundText}, options()).status, 0);
  const std::string before = slurp(dir_ / "x.vltx");
  const ProgramRun into = run_vltx({"add", "x.vltx", "a.txt", "--into", "docs/" + leftover}, options());
  EXPECT_EQ(into.status, 1);
  EXPECT_EQ(into.out, "");
  EXPECT_EQ(into.err, kNote + "Ошибка: папка внутри архива: нельзя упаковать под именем временного файла программы: docs/" +
                          leftover + "\n");
  EXPECT_TRUE(slurp(dir_ / "x.vltx") == before);
  EXPECT_TRUE(temp_files(dir_).empty());
}

// Another program moves a file onto the archive's name (mv), writes over
// it (cat other > a.vltx) or removes it while add or delete runs: the
// command fails with the words for an archive replaced since it was
// opened, and what stands at the name, or its absence, stays.
TEST_F(VltxSession, AddAndDeleteNeverReplaceWhatTookTheArchivesName) {
  ASSERT_EQ(run_vltx({"create", "other.vltx", "docs", "-u", kServedRoundText}, options()).status, 0);
  const std::string other = slurp(dir_ / "other.vltx");
  write_file(dir_ / "new.txt", "new\n");
  struct Replacement {
    const char* what;
    std::function<void()> act;
    std::optional<std::string> left;
  };
  const Replacement replacements[] = {
      {"mv other.vltx a.vltx",
       [&] {
         fs::copy_file(dir_ / "other.vltx", dir_ / "moved.vltx");
         fs::rename(dir_ / "moved.vltx", dir_ / "a.vltx");
       },
       other},
      {"mv notes.txt a.vltx",
       [&] {
         write_file(dir_ / "notes.txt", "my notes\n");
         fs::rename(dir_ / "notes.txt", dir_ / "a.vltx");
       },
       "my notes\n"},
      {"cat other.vltx > a.vltx", [&] { write_file(dir_ / "a.vltx", other + "!"); }, other + "!"},
      {"rm a.vltx", [&] { fs::remove(dir_ / "a.vltx"); }, std::nullopt},
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "a.vltx", "new.txt"}, std::vector<std::string>{"delete", "a.vltx", "a.txt"}}) {
    for (const Replacement& r : replacements) {
      SCOPED_TRACE(args[0] + " while " + r.what);
      ASSERT_EQ(run_vltx({"create", "a.vltx", "a.txt", "docs", "-u", kServedRoundText}, options()).status, 0);
      const ProgramRun run = run_vltx_acting_at_first_sync(args, dir_, options().env, r.act);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, kNote + "Ошибка: архив заменён другим после открытия: a.vltx\n");
      EXPECT_EQ(run.out.find("Добавлено"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("Удалено"), std::string::npos) << run.out;
      if (r.left) {
        EXPECT_TRUE(slurp(dir_ / "a.vltx") == *r.left);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "a.vltx")));
      }
      EXPECT_TRUE(temp_files(dir_).empty());
      fs::remove(dir_ / "a.vltx");
    }
  }
}

// SIGKILL cannot be caught: a killed create leaves its temporary file beside
// the archive, which the next run that writes into that folder removes. A
// killed extraction leaves nothing: the file it was writing had no name yet.
TEST_F(VltxSession, TheNextRunRemovesWhatAKilledRunLeft) {
  ProgramRun made = run_vltx({"create", "a.vltx", "a.txt", "-u", kServedRoundText}, options());
  ASSERT_EQ(made.status, 0) << made.err;
  {
    std::ofstream(dir_ / "huge").put('x');
    fs::resize_file(dir_ / "huge", std::uintmax_t{64} << 30);
  }
  // The first leftover of `name` in `dir`, once one appears.
  auto wait_for_leftover = [](const fs::path& dir, const std::string& suffix) {
    std::string found;
    testkit::wait_until([&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".vltx-") && name.ends_with(suffix)) found = name;
      }
      return !found.empty();
    });
    return found;
  };
  auto kill_when_it_appears = [&](const std::vector<std::string>& args, const fs::path& dir, const std::string& suffix) {
    const Spawned spawned = spawn_vltx(args, options());
    const std::string name = wait_for_leftover(dir, suffix);
    ::kill(spawned.pid, SIGKILL);
    finish(spawned);
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(fs::exists(dir / name));
    return name;
  };
  const std::string tmp = kill_when_it_appears({"create", "b.vltx", "huge", "-u", "+1d"}, dir_, ".tmp");
  // An archive whose extraction writes one large file.
  fs::resize_file(dir_ / "huge", std::uintmax_t{512} << 20);
  ASSERT_EQ(run_vltx({"create", "big.vltx", "huge", "-u", kServedRoundText}, options()).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / tmp));  // the next write here removed it
  fs::create_directories(dir_ / "out");
  // Killed while it holds the unnamed file open in "out".
  const Spawned extracting = spawn_vltx({"extract", "big.vltx", "-o", "out"}, options());
  const std::string unnamed = (dir_ / "out").string() + "/#";
  const bool writing = testkit::wait_until([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(extracting.pid) + "/fd", ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(e.path(), link_ec).string().starts_with(unnamed)) return true;
    }
    return false;
  });
  ::kill(extracting.pid, SIGKILL);
  finish(extracting);
  EXPECT_TRUE(writing);
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

}  // namespace
}  // namespace vltx::console

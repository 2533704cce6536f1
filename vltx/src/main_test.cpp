// End to end: runs the built program and checks its streams and statuses.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit.hpp"

extern char** environ;

namespace vltx::console {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs vltx with `args`; `env` sets (a value) or removes (none) variables of
// this process's environment for the child. With `closed_stdout` standard
// output is a pipe whose reading end is already closed.
ProgramRun run_vltx(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {},
             bool closed_stdout = false) {
  static const fs::path program = fs::path(VLTX_BINARY_DIR) / "vltx" / "vltx";
  const fs::path dir = testkit::make_temp_dir("vltx-e2e");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program.string());
  for (auto& s : words) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();
  int pipe_fds[2] = {-1, -1};
  if (closed_stdout) {
    EXPECT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << std::strerror(rc);
  if (closed_stdout) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  ProgramRun run;
  int status = 0;
  if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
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
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const ProgramRun run = run_vltx(c.args);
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
}

TEST(VltxProgram, HelpNeverShowsTheSecretVariable) {
  for (const std::optional<std::string>& value : {std::optional<std::string>("JBSWY3DPEHPK3PXP"),
                                                  std::optional<std::string>(""), std::optional<std::string>()}) {
    const ProgramRun run = run_vltx({"list", "--help"}, {{"VLTX_2FA", value}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("VLTX_2FA"), std::string::npos);
    EXPECT_EQ(run.out.find("JBSWY3DPEHPK3PXP"), std::string::npos);
  }
}

TEST(VltxProgram, AClosedOutputPipeDoesNotKillTheProcess) {
  const ProgramRun run = run_vltx({"--help"}, {}, /*closed_stdout=*/true);
  EXPECT_EQ(run.status, 0);  // no SIGPIPE death
}

}  // namespace
}  // namespace vltx::console

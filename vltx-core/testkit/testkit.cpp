#include "testkit.hpp"

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace vltx::testkit {

const nlohmann::json& tlock_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream in(std::string(VLTX_TESTDATA_DIR) + "/tlock-vectors.json");
    if (!in) throw std::runtime_error("cannot open tlock-vectors.json");
    return nlohmann::json::parse(in);
  }();
  return vectors;
}

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

int run_unprivileged(const std::filesystem::path& give, int (*body)(const std::filesystem::path&)) {
  if (::geteuid() != 0) return body(give);
  constexpr uid_t kNobody = 65534;
  for (const auto& e : std::filesystem::recursive_directory_iterator(give)) {
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return -1;
  }
  if (::chown(give.c_str(), kNobody, kNobody) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(250);
    ::_exit(body(give));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  // Root takes the folder back so the test can clean it up.
  for (const auto& e : std::filesystem::recursive_directory_iterator(give)) (void)::lchown(e.path().c_str(), 0, 0);
  return WEXITSTATUS(status);
}

bool kill_when_reached(const std::function<void(const std::function<void()>& reached)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    body([&] {
      (void)!::write(fds[1], "k", 1);
      for (;;) ::pause();
    });
    ::_exit(1);
  }
  ::close(fds[1]);
  char c = 0;
  const bool reached = ::read(fds[0], &c, 1) == 1;
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace vltx::testkit

/*
 * Process-level helpers for tests: a vector file parsed on first use, fresh temporary folders, and
 * three runners that fork a child to run a body under other conditions (as an unprivileged user,
 * killed at a chosen point, or without /proc). Each runner waits for its child and turns how it
 * ended into a plain number. A child that did not exit normally gives -1, so callers compare
 * numbers instead of reading wait statuses.
 */
#include "testkit.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <stdexcept>

namespace vltx::testkit {

const nlohmann::json& tlock_vectors() {
  // The function-local static is built once, on the first call, even across threads. If the lambda
  // throws, that caller gets the exception and the next call tries again.
  static const nlohmann::json vectors = [] {
    std::ifstream in(std::string(VLTX_TESTDATA_DIR) + "/tlock-vectors.json");
    if (!in) throw std::runtime_error("cannot open tlock-vectors.json");
    return nlohmann::json::parse(in);
  }();
  return vectors;
}

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // mkdtemp replaces the six trailing X's in place and creates the folder with mode 0700. The
  // folder lies under the system temp directory: for prefix "foo", something like /tmp/foo-a1B2c3.
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

int run_unprivileged(const std::filesystem::path& give, int (*body)(const std::filesystem::path&)) {
  if (::geteuid() != 0) return body(give);
  constexpr uid_t kNobody = 65534;
  // The iterator yields only what lies below `give`, so the folder itself is handed over
  // separately afterwards.
  for (const auto& e : std::filesystem::recursive_directory_iterator(give)) {
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return -1;
  }
  if (::chown(give.c_str(), kNobody, kNobody) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups and group must change before the user does, because once the user is nobody the
    // process may no longer change them. Exit code 250 marks a child that could not drop root.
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
  // The pipe carries one byte the moment the child reaches the chosen point. If the body returns
  // or dies first, the child's end closes, read sees end of file, and `reached` stays false.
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

namespace {

bool write_proc_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Leaves this (single-threaded) process in namespaces of its own with an
// empty file system over /proc.
bool hide_proc() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    // These are read before unshare: inside a new user namespace, until the maps are written, the
    // ids show as the overflow id.
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The same user and group inside, so that the files made keep their owner.
    if (!write_proc_file("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
        !write_proc_file("/proc/self/setgroups", "deny") ||
        !write_proc_file("/proc/self/gid_map", gid + " " + gid + " 1\n")) {
      return false;
    }
  }
  // Kept from the parent's mounts, which must not see the change.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return false;
  // Confirms that /proc/self is really gone, so a mount that left /proc visible counts as failure.
  return ::access("/proc/self", F_OK) != 0;
}

}  // namespace

int run_without_proc(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!hide_proc()) ::_exit(kCannotHideProc);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace vltx::testkit

// A temporary folder for the file manager's tests, removed with everything in it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <string_view>

namespace veltrix::testing {

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veltrix-files-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
  }
  ~TempTree() {
    std::error_code ec;
    // Folders made unreadable by a test must be opened again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  void dir(std::string_view rel) const { std::filesystem::create_directories(path(rel)); }
  void file(std::string_view rel, std::string_view content = "") const {
    int fd = ::open(path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (!content.empty() && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      std::abort();
    ::close(fd);
  }
  void link(std::string_view target, std::string_view rel) const {
    if (::symlink(std::string(target).c_str(), path(rel).c_str()) != 0) std::abort();
  }
  void fifo(std::string_view rel) const {
    if (::mkfifo(path(rel).c_str(), 0644) != 0) std::abort();
  }

 private:
  std::string root_;
};

// Runs `check` as an unprivileged user, so that permission bits bite even when
// the tests run as root (root reads through them): as root in a child process
// under the user and group "nobody" (65534), otherwise directly. Returns the
// failure text of `check`, empty on success. `dir` is opened to everyone
// first so the child can work in it.
inline std::string as_unprivileged(const std::string& dir, const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  ::chmod(dir.c_str(), 0777);
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      out = "cannot become nobody";
    else
      out = check();
    if (!out.empty()) (void)!::write(fds[1], out.data(), out.size());
    ::_exit(out.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) out = "child failed";
  return out;
}

}  // namespace veltrix::testing

// The folder dialog: `zenity --file-selection --directory`, started with an
// argument vector (the title and start folder are never command text) and
// read through a pipe. The frame that asked waits for it, as a modal system
// dialog would keep its owner waiting.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "win/win.hpp"

extern char** environ;

namespace setup::win {

FolderDialog pick_folder_dialog(std::string_view title, const std::optional<fs::path>& start) {
  FolderDialog result;
  std::vector<std::string> argv = {"zenity", "--file-selection", "--directory", "--title=" + std::string(title)};
  // A trailing "/" makes zenity open the folder itself rather than select it in its parent.
  if (start) argv.push_back("--filename=" + (start->string().ends_with('/') ? start->string() : start->string() + "/"));

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zenity", &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return result;  // no zenity: unavailable
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 127) return result;  // the program could not run
  result.available = true;
  if (code != 0) return result;  // cancelled
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (!out.empty() && out.front() == '/') result.chosen = fs::path(out);
  return result;
}

}  // namespace setup::win

// The installer's lock of this user: a flock on the lock file beside the
// registry, held by one run at a time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/whole_file.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

// This process's hold: nested holds on one thread share it; another
// thread of the process waits for it like another process would.
std::recursive_mutex g_mutex;
int g_fd = -1;
int g_depth = 0;
// Set by stop_waiting: a wait of this process ends without the lock.
std::atomic<bool> g_stop{false};
// The folders taking the lock made, and those a run named to take away
// once no registry is left: kept in the lock file too (see take_over_holder).
std::vector<fs::path> g_made;

// How often a wait looks again, and so how soon it ends when told to stop.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// The process id the holder wrote into the lock file, when it reads as one.
std::optional<long> holder_of(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  const long pid = std::strtol(buf, &end, 10);
  if (pid <= 0 || end == buf || *end != '\n') return std::nullopt;
  return pid;
}

// The lock file: the holder's process id on its first line, for a run that
// waits; then the folders that taking the lock made, one a line, so that
// whichever run last lets go of it with no registry left takes them away,
// also after the run that made them was killed.
constexpr std::size_t kLockFileLimit = 1 << 16;

void write_holder(int fd) {
  std::string mine = std::to_string(::getpid()) + "\n";
  for (const auto& f : g_made)
    if (path_text(f).find('\n') == std::string::npos) mine += path_text(f) + "\n";
  if (mine.size() <= kLockFileLimit && ::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, mine.data(), mine.size(), 0);
}

void take_over_holder(int fd) {
  std::string text(kLockFileLimit, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::string_view rest = text;
  for (bool first = true; !rest.empty(); first = false) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) break;  // cut short: not a line of ours
    const fs::path folder(std::string(rest.substr(0, nl)));
    rest.remove_prefix(nl + 1);
    if (first || !is_full_path(folder)) continue;
    if (std::find(g_made.begin(), g_made.end(), folder) == g_made.end()) g_made.push_back(folder);
  }
  write_holder(fd);
}

enum class Taken { Held, Unavailable, Stopped };

// The lock file, locked, in `fd`; Unavailable when no lock can be had here
// (an unwritable state folder, a file system without locks): the run goes
// on without. Stopped when stop_waiting ended the wait.
Taken take(const RunLock::Waiting& waiting, int& fd_out) {
  const fs::path path = hive_lock_path();
  if (!is_full_path(path)) return Taken::Unavailable;
  bool told = false;
  for (;;) {
    // Made again on each try: the run waited for may have removed it.
    for (auto& f : missing_folders({path.parent_path()}))
      if (std::find(g_made.begin(), g_made.end(), f) == g_made.end()) g_made.push_back(std::move(f));
    if (!vltx::platform::make_private_folders(path.parent_path()).ok()) return Taken::Unavailable;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Taken::Unavailable;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK && !g_stop) {
      if (waiting && !told) waiting(holder_of(fd));
      told = true;
      std::this_thread::sleep_for(kWaitStep);
    }
    if (rc != 0) {
      const bool stopped = errno == EWOULDBLOCK;
      ::close(fd);
      return stopped ? Taken::Stopped : Taken::Unavailable;
    }
    // The run we waited for may have removed the file as its last step:
    // the lock counts only on the file the path names now.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      take_over_holder(fd);
      fd_out = fd;
      return Taken::Held;
    }
    ::close(fd);
  }
}

}  // namespace

RunLock::RunLock(const Waiting& waiting) {
  g_mutex.lock();
  if (g_depth++ == 0) {
    const Taken taken = take(waiting, g_fd);
    stopped_ = taken == Taken::Stopped;
    // A run killed while it wrote the registry left its temporary file
    // here; no other run writes now.
    if (taken == Taken::Held) remove_leftovers({hive_lock_path().parent_path()});
  }
}

RunLock::~RunLock() {
  // A registry left with nothing in it (a run killed just after it emptied
  // it) goes, so that the lock's own files and folders go below.
  if (g_depth == 1 && g_fd >= 0) (void)forget_empty_hive();
  if (--g_depth == 0) {
    if (g_fd >= 0) {
      // The lock file lives as long as the registry: a run that leaves no
      // registry (nothing installed, or everything removed) leaves no lock
      // file and no folder for it either. A run that waited for this one
      // then takes the lock on a new file.
      if (path_kind(hive_path()) == Kind::Missing) {
        (void)::unlink(hive_lock_path().c_str());
        remove_folder_if_empty(hive_lock_path().parent_path());
        // With them the folders that taking the lock made, and those runs
        // named: a run that leaves no registry leaves no folder for it.
        remove_made_folders(g_made);
      }
      ::close(g_fd);  // closing releases the lock
      g_fd = -1;
    }
    g_made.clear();
  }
  g_mutex.unlock();
}

void RunLock::stop_waiting() { g_stop = true; }

std::vector<fs::path> RunLock::folders_made() {
  std::lock_guard lock(g_mutex);
  return g_made;
}

void RunLock::remove_after_release(std::vector<fs::path> folders) {
  std::lock_guard lock(g_mutex);
  for (auto& f : folders)
    if (std::find(g_made.begin(), g_made.end(), f) == g_made.end()) g_made.push_back(std::move(f));
  // Noted at once: a run killed after the registry went still leaves them
  // to the next one.
  if (g_fd >= 0) write_holder(g_fd);
}

}  // namespace setup::win

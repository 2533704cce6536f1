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
#include <fstream>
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
// The folders taking the lock made, and those a run named to take away
// once nothing of ours is left in the state folder: kept in the lock file
// too (see take_over_holder).
std::vector<fs::path> g_made;

// A run of this process and its wait: Idle (not waiting), Waiting, or
// Cancelled by stop_waiting. A wait ends in exactly one way: the run takes
// the lock (Waiting to Idle) or stop_waiting cancels it (Waiting to
// Cancelled), never both.
enum WaitState : int { kIdle, kWaiting, kCancelled };
std::atomic<int> g_wait{kIdle};

// How often a wait looks again, and so how soon it ends when told to stop.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// True when process `pid` holds a flock on the lock file through one of its
// descriptors, as /proc/PID/fdinfo shows it.
bool holds_lock_file(long pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  auto fds = list_folder(proc / "fd");
  if (!fds) return false;
  const fs::path lock = hive_lock_path();
  for (const auto& fd : fds.value()) {
    std::error_code ec;
    if (fs::read_symlink(proc / "fd" / fd, ec) != lock || ec) continue;
    std::ifstream info(proc / "fdinfo" / fd);
    for (std::string line; std::getline(info, line);)
      if (line.starts_with("lock:") && line.find("FLOCK") != std::string::npos &&
          line.find("->") == std::string::npos)
        return true;
  }
  return false;
}

// The process the holder wrote into the lock file, only when it is an
// installer that holds the lock: a number that names another program, or
// one that has ended, is no holder to name.
std::optional<long> holder_of(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  const long pid = std::strtol(buf, &end, 10);
  if (pid <= 0 || end == buf || *end != '\n') return std::nullopt;
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
  if (ec) return std::nullopt;
  if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
  if (exe != kSetupProgram || !holds_lock_file(pid)) return std::nullopt;
  return pid;
}


// True for the lock's folder and the folders above it, below the home and
// never the root: the only folders a lock file's list may name.
bool above_the_lock(const fs::path& folder) {
  if (!is_full_path(folder) || folder.lexically_normal().relative_path().empty()) return false;
  // The home may have been given through a link by the run that wrote the
  // list: at_or_above compares the folders the paths lead to as well.
  if (!at_or_above(folder, hive_lock_path().parent_path())) return false;
  auto home = env_var("HOME");
  return !(home && is_full_path(*home) && at_or_above(folder, *home));
}

// The lock file: the holder's process id on its first line, for a run that
// waits; then the folders that taking the lock made, one a line, so that
// whichever run last lets go of it with nothing left in the state folder
// takes them away, also after the run that made them was killed.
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
    if (first || !is_full_path(folder) || !above_the_lock(folder)) continue;
    if (std::find(g_made.begin(), g_made.end(), folder) == g_made.end()) g_made.push_back(folder);
  }
  write_holder(fd);
}

// True when the file open as `fd` is a lock file of ours: a regular file of
// this user with no other name (a hard link would carry what we write into
// another file) that holds nothing, or what write_holder writes: a process
// id, then folders at or above the lock's folder, a line each (the last
// one perhaps cut short by a run that was killed while it wrote). Anything
// else there is the user's, and is neither written nor removed.
bool lock_file_of_ours(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) return false;
  if (st.st_size > static_cast<off_t>(kLockFileLimit)) return false;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t n = text.empty() ? 0 : ::pread(fd, text.data(), text.size(), 0);
  if (n < 0) return false;
  text.resize(static_cast<std::size_t>(n));
  std::string_view rest = text;
  for (bool first = true; !rest.empty(); first = false) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    const bool whole = nl != std::string_view::npos;
    rest = whole ? rest.substr(nl + 1) : std::string_view{};
    if (first) {
      if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) return false;
    } else if (whole) {
      if (!above_the_lock(fs::path(std::string(line)))) return false;
    } else if (!line.starts_with('/') || line.find('\0') != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

enum class Taken { Held, Unavailable, Stopped, Refused };

// The lock file, locked, in `fd`. Unavailable when no lock can be had here
// (a file system without locks): the run goes on without. Refused, with
// `error`, when something else stands where the lock file belongs or its
// folder cannot be made. Stopped when stop_waiting ended the wait.
Taken take(const RunLock::Waiting& waiting, int& fd_out, int& error) {
  const fs::path path = hive_lock_path();
  if (!is_full_path(path)) return Taken::Unavailable;
  g_wait = kIdle;
  for (;;) {
    // Made again on each try: the run waited for may have removed it.
    for (auto& f : missing_folders({path.parent_path()}))
      if (std::find(g_made.begin(), g_made.end(), f) == g_made.end()) g_made.push_back(std::move(f));
    if (auto made = vltx::platform::make_private_folders(path.parent_path()); !made.ok()) {
      error = made.error().system_error() != 0 ? made.error().system_error() : ENOTDIR;
      return Taken::Refused;
    }
    // Never through a link, never a FIFO, a folder or a file of the
    // user's: two runs must lock the same file of ours.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat held {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || !lock_file_of_ours(fd, held)) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      error = (fd >= 0 || err == ELOOP || err == EISDIR || err == ENXIO) ? EEXIST : err;
      return Taken::Refused;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
      int idle = kIdle;
      if (g_wait.compare_exchange_strong(idle, kWaiting) && waiting) waiting(holder_of(fd));
      if (g_wait == kCancelled) break;
      std::this_thread::sleep_for(kWaitStep);
    }
    if (rc == 0) {
      // Taken: the wait, if any, ends here, unless it was cancelled first.
      int was = kWaiting;
      if (!g_wait.compare_exchange_strong(was, kIdle) && was == kCancelled) rc = -1;
    }
    if (rc != 0) {
      const bool stopped = g_wait == kCancelled;
      ::close(fd);
      return stopped ? Taken::Stopped : Taken::Unavailable;
    }
    // The run we waited for may have removed the file as its last step:
    // the lock counts only on the file the path names now.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      take_over_holder(fd);
      fd_out = fd;
      return Taken::Held;
    }
    ::close(fd);
  }
}

// True when the state folder holds nothing of ours but the lock file: no
// registry and no record. (Our leftovers went when the lock was taken, and
// no other run writes while it is held: anything else there is not ours,
// and keeps only the folder.)
bool only_the_lock_is_left() {
  auto names = list_folder(hive_lock_path().parent_path());
  if (!names) return false;
  const std::string ours[] = {hive_path().filename().string(), "installed.json"};
  return std::none_of(names.value().begin(), names.value().end(), [&](const std::string& name) {
    return std::find(std::begin(ours), std::end(ours), name) != std::end(ours);
  });
}

// Removes the folders of `made` that are empty, deepest first.
void remove_empty_folders(std::vector<fs::path> made) {
  std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& folder : made)
    if (above_the_lock(folder)) (void)remove_folder(folder);
}

}  // namespace

RunLock::RunLock(const Waiting& waiting) {
  g_mutex.lock();
  if (g_depth++ == 0) {
    int error = 0;
    const Taken taken = take(waiting, g_fd, error);
    stopped_ = taken == Taken::Stopped;
    if (taken == Taken::Refused) refused_ = error;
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
      // The lock file (ours: it was looked at when taken) lives as long as
      // the registry and the record: a run
      // that leaves neither (nothing installed, or everything removed)
      // leaves no lock file and no folder for it either, nor the folders
      // that taking the lock made. A run that waited for this one then
      // takes the lock on a new file.
      // Only the very file held, as it was held: one moved there meanwhile
      // is not ours.
      struct stat held {}, named {};
      if (only_the_lock_is_left() && ::fstat(g_fd, &held) == 0 && ::lstat(hive_lock_path().c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino && lock_file_of_ours(g_fd, held)) {
        (void)::unlink(hive_lock_path().c_str());
        remove_empty_folders(g_made);
      }
      ::close(g_fd);  // closing releases the lock
      g_fd = -1;
    }
    g_made.clear();
  }
  g_mutex.unlock();
}

bool RunLock::waiting() { return g_wait == kWaiting; }

bool RunLock::stop_waiting() {
  int was = kWaiting;
  return g_wait.compare_exchange_strong(was, kCancelled);
}

std::vector<fs::path> RunLock::folders_made() {
  std::lock_guard lock(g_mutex);
  return g_made;
}

void RunLock::remove_after_release(std::vector<fs::path> folders) {
  std::lock_guard lock(g_mutex);
  for (auto& f : folders)
    if (above_the_lock(f) && std::find(g_made.begin(), g_made.end(), f) == g_made.end()) g_made.push_back(std::move(f));
  // Noted at once: a run killed after the registry went still leaves them
  // to the next one.
  if (g_fd >= 0) write_holder(g_fd);
}

}  // namespace setup::win

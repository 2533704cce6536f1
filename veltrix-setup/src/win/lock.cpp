// The installer's lock of this user: a flock on the lock file beside the
// registry, held by one run at a time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/whole_file.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

// This process's hold: nested holds on one thread share it; another
// thread of the process waits for it like another process would.
std::recursive_mutex g_mutex;
int g_fd = -1;
int g_depth = 0;

// The lock file, locked; -1 when no lock can be had here (an unwritable
// state folder, a file system without locks): the run goes on without.
int take(const std::function<void()>& waiting) {
  const fs::path path = hive_lock_path();
  bool told = false;
  for (;;) {
    // Made again on each try: the run waited for may have removed it.
    if (!vltx::platform::make_private_folders(path.parent_path()).ok()) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        ::close(fd);
        return -1;
      }
      if (waiting && !told) waiting();
      told = true;
      int rc;
      while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (rc != 0) {
        ::close(fd);
        return -1;
      }
    }
    // The run we waited for may have removed the file as its last step:
    // the lock counts only on the file the path names now.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
}

}  // namespace

RunLock::RunLock(const std::function<void()>& waiting) {
  g_mutex.lock();
  if (g_depth++ == 0) {
    g_fd = take(waiting);
    // A run killed while it wrote the registry left its temporary file
    // here; no other run writes now.
    if (g_fd >= 0) (void)remove_leftovers({hive_lock_path().parent_path()});
  }
}

RunLock::~RunLock() {
  if (--g_depth == 0 && g_fd >= 0) {
    // The lock file lives as long as the registry: a run that leaves no
    // registry (nothing installed, or everything removed) leaves no lock
    // file and no folder for it either. A run that waited for this one
    // then takes the lock on a new file.
    if (path_kind(hive_path()) == Kind::Missing) {
      (void)::unlink(hive_lock_path().c_str());
      remove_folder_if_empty(hive_lock_path().parent_path());
    }
    ::close(g_fd);  // closing releases the lock
    g_fd = -1;
  }
  g_mutex.unlock();
}

}  // namespace setup::win

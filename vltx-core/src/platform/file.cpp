#include "platform/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/utf8.hpp"

using vltx::base::Failure;
using vltx::base::Result;
using vltx::base::Status;

namespace vltx::platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<File> File::open_read(const fs::path& path) {
  // Looked at first: opening a device may act on it, and a socket cannot be
  // opened at all.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return Failure::from_errno(errno);
  if (!S_ISREG(before.st_mode)) return Failure("не обычный файл");
  // Without blocking, in case a FIFO was swapped in after the look.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure::from_errno(errno);
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failure::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return Failure("не обычный файл");
  // Reads of a regular file ignore the flag; it goes all the same.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

Result<File> File::create_new(const fs::path& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Failure::from_errno(errno);
  return File(fd);
}

Result<std::size_t> File::read(std::span<std::uint8_t> dst) {
  for (;;) {
    ssize_t n = ::read(fd_, dst.data(), dst.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Failure::from_errno(errno);
  }
}

Status File::write(std::span<const std::uint8_t> src) { return FdWriter(fd_).write(src); }

Status FdWriter::write(std::span<const std::uint8_t> src) {
  while (!src.empty()) {
    ssize_t n = ::write(fd_, src.data(), src.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure::from_errno(errno);
    }
    src = src.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Status File::seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Failure::from_errno(errno);
  return {};
}

Result<std::uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Failure::from_errno(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Status File::sync() {
  if (::fsync(fd_) != 0) return Failure::from_errno(errno);
  return {};
}

Status File::sync_data() {
  if (::fdatasync(fd_) != 0) return Failure::from_errno(errno);
  return {};
}

void File::start_writeback(std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

void File::advise_sequential() { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

void File::drop_cached() { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED); }

Result<File> File::duplicate() const {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failure::from_errno(errno);
  return File(fd);
}

Status File::set_mode(unsigned mode) {
  if (::fchmod(fd_, mode) != 0) return Failure::from_errno(errno);
  return {};
}

Status File::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Failure::from_errno(errno);
  return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Failure::from_errno(errno);
  return {};
}

Status exchange_names(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return Failure::from_errno(errno);
  return {};
}

Status CommitSteps::remove_replaced(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return Failure::from_errno(errno);
  return {};
}

Result<std::string> read_start(const File& held, std::size_t length) {
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(held.fd(), out.data() + got, length - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure::from_errno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

bool begins_with(const File& held, std::string_view start) {
  const Result<std::string> read = read_start(held, start.size());
  return read.ok() && read.value() == start;
}

namespace {

FileStamp stamp_from(const struct stat& st) {
  return FileStamp{FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                   static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec,
                   st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> stamp_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stamp_from(st);
}

std::optional<FileStamp> stamp_of(int dir_fd, const char* name, bool follow_link) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return stamp_from(st);
}

bool still_holds(const fs::path& path, const File& held, const FileStamp& expected) {
  const std::optional<FileStamp> there = stamp_of(AT_FDCWD, path.c_str());
  return there && there->identity == expected.identity && stamp_of(held.fd()) == expected;
}

Status remove_if_still(const fs::path& path, const File& held, const FileStamp& expected) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return Failure::from_errno(errno);
  const File dir(dir_fd);
  const std::string name = path.filename().native();
  const std::optional<FileStamp> there = stamp_of(dir_fd, name.c_str());
  if (!there || there->identity != expected.identity || stamp_of(held.fd()) != expected) return {};
  if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return Failure::from_errno(errno);
  return {};
}

bool no_locks_here(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF; }

Status sync_folder(const fs::path& folder) {
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure::from_errno(errno);
  File holder(fd);
  if (::fsync(fd) != 0 && errno != EINVAL) return Failure::from_errno(errno);
  return {};
}

namespace {

int system_flock(int fd, int operation) { return ::flock(fd, operation); }

// A file opened for a lock: for writing when the user may write it (a lock
// over NFS needs that), else for reading.
int open_for_lock(int dir_fd, const char* path, bool readable) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(dir_fd, path, (readable ? O_RDWR : O_WRONLY) | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::openat(dir_fd, path, O_RDONLY | flags);
  return fd;
}

}  // namespace

Result<File> lock_existing_file(const fs::path& path, bool readable, const LockNotify& notify, FlockCall flock_call) {
  if (flock_call == nullptr) flock_call = system_flock;
  bool told_waiting = false;
  for (;;) {
    // Looked at before opening: a socket cannot be opened at all.
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return Failure::from_errno(errno);
    if (!S_ISREG(before.st_mode)) return Failure("не обычный файл");
    int fd = open_for_lock(AT_FDCWD, path.c_str(), readable);
    if (fd < 0) {
      // A final symbolic link gives ELOOP under O_NOFOLLOW.
      if (errno == ELOOP) return Failure("не обычный файл");
      return Failure::from_errno(errno);
    }
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Failure::from_errno(errno);
    if (!S_ISREG(st.st_mode)) return Failure("не обычный файл");
    bool unlocked = false;
    for (int op = LOCK_EX | LOCK_NB; flock_call(fd, op) != 0;) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK && op != LOCK_EX) {
        if (!told_waiting && notify) notify(LockNote::Waiting);
        told_waiting = true;
        op = LOCK_EX;
        continue;
      }
      if (no_locks_here(errno)) {
        if (notify) notify(LockNote::Unsupported);
        unlocked = true;
        break;
      }
      return Failure::from_errno(errno);
    }
    if (unlocked) return file;
    // The holder before us may have renamed a new file over the path: the
    // lock on the old one then guards nothing.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return file;
  }
}

namespace {

constexpr std::size_t kPendingSlots = 16;
enum : int { kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2 };
struct PendingSlot {
  std::atomic<int> state{kSlotFree};
  int dir_fd = AT_FDCWD;
  char path[PATH_MAX];
};
std::array<PendingSlot, kPendingSlots> g_pending;
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

}  // namespace

PendingRemoval::PendingRemoval(const fs::path& path) : PendingRemoval(AT_FDCWD, path) {}

PendingRemoval::PendingRemoval(int dir_fd, const fs::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text.size() >= PATH_MAX) return;
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kSlotFree;
    if (!g_pending[i].state.compare_exchange_strong(expected, kSlotBusy)) continue;
    g_pending[i].dir_fd = dir_fd;
    std::memcpy(g_pending[i].path, text.c_str(), text.size() + 1);
    g_pending[i].state.store(kSlotReady);
    slot_ = static_cast<int>(i);
    return;
  }
}

void PendingRemoval::release() {
  if (slot_ < 0) return;
  g_pending[static_cast<std::size_t>(slot_)].state.store(kSlotFree);
  slot_ = -1;
}

void remove_pending_files() noexcept {
  for (PendingSlot& slot : g_pending) {
    if (slot.state.load() == kSlotReady) ::unlinkat(slot.dir_fd, slot.path, 0);
  }
}

void fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fputs("системный генератор случайных чисел недоступен\n", stderr);
      std::abort();
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace vltx::platform

namespace vltx::platform {

namespace {

// The random part of a temporary name: letters and digits drawn at random,
// then a few that check them.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 20;
constexpr std::size_t kCheckLetters = 4;

// FNV-1a over the random letters, written as kCheckLetters letters: a name
// typed by a person passes with a chance of one in 62^4.
std::string check_letters(std::string_view random) {
  std::uint32_t h = 2166136261u;
  for (const char c : random) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  std::string out;
  for (std::size_t i = 0; i < kCheckLetters; ++i, h /= kAlphabet.size()) out += kAlphabet[h % kAlphabet.size()];
  return out;
}

bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// What creating one temporary name gave.
enum class Claim { Held, NameTaken, Failed };

// Creates `name` in `dir_fd` exclusively and locks it. Another run that
// looks for leftovers may have opened the new file in the moment before the
// lock: when it holds the lock, or has already deleted the file, the name is
// given up and another one tried.
Claim claim_new_file(int dir_fd, const char* name, int flags, File& out) {
  const int fd = ::openat(dir_fd, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? Claim::NameTaken : Claim::Failed;
  File file(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (no_locks_here(errno)) {
      out = std::move(file);
      return Claim::Held;
    }
    return Claim::NameTaken;  // the other run deletes it
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Claim::Failed;
  if (st.st_nlink == 0) return Claim::NameTaken;
  out = std::move(file);
  return Claim::Held;
}

// Tries new random names until one is claimed; `registered` gets each name
// before its file exists, so that no moment passes in which a signal could
// leave it behind.
Result<std::string> create_claimed(int dir_fd, std::string_view prefix, std::string_view suffix, int flags,
                                   File& file, const std::function<void(const std::string&)>& registered) {
  for (int attempt = 0;; ++attempt) {
    std::string name = make_temp_name(prefix, suffix);
    registered(name);
    switch (claim_new_file(dir_fd, name.c_str(), flags, file)) {
      case Claim::Held:
        return name;
      case Claim::NameTaken:
        if (attempt < 8) continue;
        return Failure::from_errno(EEXIST);
      case Claim::Failed:
        return Failure::from_errno(errno);
    }
  }
}

}  // namespace

std::string make_temp_name(std::string_view prefix, std::string_view suffix) {
  std::array<std::uint8_t, kRandomLetters> random{};
  fill_random(random);
  std::string letters;
  for (const std::uint8_t b : random) letters += kAlphabet[b % kAlphabet.size()];
  return std::string(prefix) + letters + check_letters(letters) + std::string(suffix);
}

bool is_temp_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + kRandomLetters + kCheckLetters + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view random = name.substr(prefix.size(), kRandomLetters);
  for (const char c : random)
    if (!is_letter_or_digit(c)) return false;
  return name.substr(prefix.size() + kRandomLetters, kCheckLetters) == check_letters(random);
}

bool holds_beginning_of(File& file, std::string_view start, bool may_go_on) {
  // One byte past `start` tells a file that goes on from one that ends there.
  const std::size_t limit = may_go_on ? start.size() : start.size() + 1;
  std::string head(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    auto n = file.read({reinterpret_cast<std::uint8_t*>(head.data()) + got, limit - got});
    if (!n.ok()) return false;
    if (n.value() == 0) break;
    got += n.value();
  }
  head.resize(got);
  // A byte past `start` makes the head longer than `start`: no prefix of it.
  return start.starts_with(head);
}

bool looks_like_temp_name(std::string_view name) {
  constexpr std::size_t kRandomPart = kRandomLetters + kCheckLetters;
  if (!name.starts_with('.')) return false;
  // A name holds few places where a random part could start: each is tried.
  for (std::size_t at = 1; at + kRandomPart < name.size(); ++at) {
    if ((name[at - 1] != '.' && name[at - 1] != '-') || name[at + kRandomPart] != '.') continue;
    const std::string_view random = name.substr(at, kRandomLetters);
    if (!std::all_of(random.begin(), random.end(), is_letter_or_digit)) continue;
    if (name.substr(at + kRandomLetters, kCheckLetters) == check_letters(random)) return true;
  }
  return false;
}

void remove_dead_temp_files(int dir_fd, std::string_view prefix, std::string_view suffix,
                            const LeftoverContent& ours) {
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temp_name(entry->d_name, prefix, suffix)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    const int fd = open_for_lock(dir_fd, entry->d_name, static_cast<bool>(ours));
    if (fd < 0) continue;
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) continue;  // alive, or no locks to tell by
    if (ours && !ours(file)) continue;  // not what we write there: the user's
    // Still the file that was locked: the name was not given to a new one.
    struct stat now {};
    if (::fstatat(dir_fd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

namespace {

// Set once an unnamed file could not be linked in for want of /proc (not
// mounted, as in a chroot or a sandbox): the files made after that get a
// hidden name from the start.
std::atomic<bool> g_unnamed_unlinkable{false};

}  // namespace

Result<TempFile> TempFile::create_beside(const fs::path& target, std::string_view prefix, std::string_view suffix,
                                         const LeftoverContent& ours) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  TempFile t;
  // The folder as the caller wrote it: the target's own path may name a
  // folder that is missing.
  const std::string where = "нельзя создать файл в папке назначения " + base::visible_text(dir.native());
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return Failure::from_errno(errno).context(where);
  const File folder(dir_fd);
  remove_dead_temp_files(dir_fd, prefix, suffix, ours);
  auto name = create_claimed(dir_fd, prefix, suffix, O_RDWR, t.file_, [&](const std::string& n) {
    t.path_ = dir / n;
    t.pending_ = PendingRemoval(t.path_);
  });
  if (!name.ok()) return std::move(name).error().context(where);
  t.owned_ = true;
  return t;
}

Result<TempFile> TempFile::create_in(int dir_fd, std::string_view prefix, std::string_view suffix,
                                     bool borrow_folder) {
  TempFile t;
  int held = dir_fd;
  if (!borrow_folder) {
    held = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return Failure::from_errno(errno);
    t.folder_ = File(held);
  }
  t.folder_fd_ = held;
  t.prefix_ = prefix;
  t.suffix_ = suffix;
  // Without a name a file cannot be left behind: no lock, no registration,
  // no leftover for a later run to find. Opened for reading too, so that
  // its content can still be copied to a name should linking it fail.
  if (!g_unnamed_unlinkable.load(std::memory_order_relaxed)) {
    if (const int fd = ::openat(held, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); fd >= 0) {
      t.file_ = File(fd);
      t.owned_ = true;
      return t;
    }
  }
  auto name = create_claimed(held, prefix, suffix, O_WRONLY, t.file_, [&](const std::string& n) {
    t.path_ = n;
    t.pending_ = PendingRemoval(held, t.path_);
  });
  if (!name.ok()) return std::move(name).error();
  t.owned_ = true;
  return t;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      prefix_(std::move(other.prefix_)),
      suffix_(std::move(other.suffix_)),
      file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      pending_(std::move(other.pending_)),
      placed_(std::move(other.placed_)),
      set_aside_(std::move(other.set_aside_)) {}

TempFile::~TempFile() {
  if (owned_) {
    // Deleted while still locked: never mistaken for a leftover meanwhile.
    if (!path_.empty()) ::unlinkat(folder_fd_ >= 0 ? folder_fd_ : AT_FDCWD, path_.c_str(), 0);
    (void)file_.close();
  }
  // The folder's descriptor outlives the registration that names it.
  pending_.release();
}

File TempFile::keep_lock_past_close() {
  // Without a second descriptor (none free) the file goes unlocked for the
  // moment of the rename; only a run looking for leftovers in that very
  // moment could take it.
  auto holder = file_.duplicate();
  return holder.ok() ? std::move(holder).value() : File();
}

Result<TempFile::Committed> TempFile::commit_in_folder(std::string_view name, const FileIdentity* keep,
                                                      const FileStamp* only_over) {
  const std::string target(name);
  if (path_.empty()) return link_in_folder(target, keep, only_over);
  return replace_in_folder(target, false, keep, only_over);
}

Result<TempFile::Committed> TempFile::link_in_folder(const std::string& name, const FileIdentity* keep,
                                                    const FileStamp* only_over) {
  // An unnamed file is linked in through its descriptor's entry in /proc
  // (linking the descriptor itself needs a privilege users lack).
  const std::string self = "/proc/self/fd/" + std::to_string(file_.fd());
  auto link_as = [&](const std::string& n) {
    return ::linkat(AT_FDCWD, self.c_str(), folder_fd_, n.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (link_as(name)) {
    owned_ = false;
    // A late write error takes the name back: no file stands there half written.
    Status closed = file_.close();
    if (!closed.ok()) {
      ::unlinkat(folder_fd_, name.c_str(), 0);
      return std::move(closed).error();
    }
    return Committed::Named;
  }
  if (const int err = errno; err != EEXIST) {
    // Without /proc the file has no path to be linked by: it goes the way of
    // a file system without unnamed files, and so do the files after it.
    if (::access(self.c_str(), F_OK) == 0) return Failure::from_errno(err);
    g_unnamed_unlinkable.store(true, std::memory_order_relaxed);
    VLTX_TRY(copy_to_hidden_name());
    return replace_in_folder(name, false, keep, only_over);
  }
  // Something has that name: the file takes a hidden name, held locked (and
  // registered) as every named TempFile is, and then the place of the other.
  while (::flock(file_.fd(), LOCK_EX) != 0 && errno == EINTR) {
  }
  for (int attempt = 0; path_.empty(); ++attempt) {
    std::string hidden = make_temp_name(prefix_, suffix_);
    pending_ = PendingRemoval(folder_fd_, hidden);
    if (link_as(hidden)) {
      path_ = hidden;
    } else if (const int err = errno; err != EEXIST || attempt == 8) {
      pending_.release();
      return Failure::from_errno(err);
    }
  }
  return replace_in_folder(name, true, keep, only_over);
}

Status TempFile::copy_to_hidden_name() {
  struct stat st {};
  if (::fstat(file_.fd(), &st) != 0) return Failure::from_errno(errno);
  File named;
  auto made = create_claimed(folder_fd_, prefix_, suffix_, O_WRONLY, named, [&](const std::string& n) {
    path_ = n;
    pending_ = PendingRemoval(folder_fd_, path_);
  });
  if (!made.ok()) {
    path_.clear();
    pending_.release();
    return std::move(made).error();
  }
  // The unnamed file goes when it is closed; from now on the named one is
  // the TempFile's (and is deleted, should the copy fail).
  File unnamed = std::exchange(file_, std::move(named));
  for (loff_t from = 0; from < st.st_size;) {
    const ssize_t n = ::copy_file_range(unnamed.fd(), &from, file_.fd(), nullptr,
                                        static_cast<std::size_t>(st.st_size - from), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure::from_errno(errno);
    if (n == 0) return Failure::from_errno(EIO);  // cut short under us
  }
  // The times last: the copy's writes set them anew.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(file_.fd(), st.st_mode & 07777) != 0 || ::futimens(file_.fd(), times) != 0) {
    return Failure::from_errno(errno);
  }
  return {};
}

namespace {

// Whether what `st` describes, the entry `name` of `dir_fd`, is the file
// `keep`: that file itself, or a symbolic link leading to it (looked
// through, never opened).
bool is_kept_file(int dir_fd, const char* name, const struct stat& st, const FileIdentity& keep) {
  auto is_keep = [&](const struct stat& s) {
    return static_cast<std::uint64_t>(s.st_dev) == keep.device && static_cast<std::uint64_t>(s.st_ino) == keep.inode;
  };
  if (is_keep(st)) return true;
  struct stat target {};
  return S_ISLNK(st.st_mode) && ::fstatat(dir_fd, name, &target, 0) == 0 && is_keep(target);
}

// The same file, unchanged but for its change time (which a rename of it
// moves): its identity, size and write time.
bool same_file_unchanged(const FileStamp& a, const FileStamp& b) {
  return a.identity == b.identity && a.size == b.size && a.modified_s == b.modified_s &&
         a.modified_ns == b.modified_ns;
}

// What a look at `name` in `dir_fd` finds for a file about to take that name.
enum class Found : unsigned char {
  Nothing,      // nothing (or nothing that can be looked at: the rename says why)
  Replaceable,  // a file or link the new file may replace
  Folder,       // never moved, never replaced
  Kept,         // the file to keep, or a link to it
  NotExpected,  // not the one file that alone may be replaced
};

Found look_at(int dir_fd, const char* name, const FileIdentity* keep, const FileStamp* only_over) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Found::Nothing;
  if (S_ISDIR(st.st_mode)) return Found::Folder;
  if (keep != nullptr && is_kept_file(dir_fd, name, st, *keep)) return Found::Kept;
  if (only_over != nullptr && !same_file_unchanged(stamp_from(st), *only_over)) return Found::NotExpected;
  return Found::Replaceable;
}

// The answer of replace_in_folder for what was found at the name and stays.
Result<TempFile::Committed> staying(Found found) {
  if (found == Found::Kept) return TempFile::Committed::Kept;
  return Failure::from_errno(found == Found::Folder ? EISDIR : EEXIST);
}

// Gives what lies under our temporary name `hidden` in `dir_fd` and is not
// ours a visible name beside `target` that no run of ours takes for a
// leftover: "{target}.kept", then "{target}.kept-2" and on, never over
// anything. The name given (relative to `dir_fd`), or none when no name
// could be given.
std::optional<std::string> set_aside_in(int dir_fd, const char* hidden, const std::string& target) {
  for (int k = 1; k <= 100; ++k) {
    const std::string name = target + (k == 1 ? std::string(".kept") : ".kept-" + std::to_string(k));
    if (::renameat2(dir_fd, hidden, dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<TempFile::Committed> TempFile::replace_in_folder(const std::string& name, bool taken, const FileIdentity* keep,
                                                        const FileStamp* only_over) {
  const char* hidden = path_.c_str();
  const char* target = name.c_str();
  struct stat ours {};
  const bool ours_known = ::fstat(file_.fd(), &ours) == 0;
  if (!taken) {
    // A free name is taken at once, without a look at it.
    if (::renameat2(folder_fd_, hidden, folder_fd_, target, RENAME_NOREPLACE) == 0) {
      owned_ = false;
      pending_.release();
      Status closed = file_.close();
      if (!closed.ok()) {
        ::unlinkat(folder_fd_, target, 0);
        return std::move(closed).error();
      }
      return Committed::Named;
    }
    // Any other answer than "taken" (such renames unknown here) leaves it
    // to the look below.
    taken = errno == EEXIST;
  }
  // One look at what has the name. A folder of that name is never moved,
  // not even for a moment: a signal then would leave it under the hidden
  // name. A file cannot replace it. The file to keep stays as it is.
  const Found found = look_at(folder_fd_, target, keep, only_over);
  if (found != Found::Nothing && found != Found::Replaceable) return staying(found);
  // A rename over a file makes some file systems (ext4) write the new data
  // out before it returns, a second or more per GiB: the two names are
  // exchanged instead, and what had the name is then removed. The old file
  // stays whole until the new one has its name, and a link of that name is
  // removed, never written through.
  if ((taken || found != Found::Nothing) && ::renameat2(folder_fd_, hidden, folder_fd_, target, RENAME_EXCHANGE) == 0) {
    // What came out had the name at the moment of the exchange: looked at
    // again, for what took the name since the look.
    const Found out = look_at(folder_fd_, hidden, keep, only_over);
    Status failed;  // why the new file does not keep the name, when it is its own fault
    if (out == Found::Nothing || out == Found::Replaceable) {
      Status closed = file_.close();
      if (closed.ok() && ::unlinkat(folder_fd_, hidden, 0) != 0 && errno != ENOENT) closed = Failure::from_errno(errno);
      if (closed.ok()) {
        owned_ = false;
        pending_.release();
        return Committed::Named;
      }
      failed = std::move(closed);  // a late write error: the old file is kept
    }
    // What came out keeps its name: the names go back.
    const auto set_aside = [&] {
      // Not ours: never left under a name that a later run takes for a leftover.
      owned_ = false;
      pending_.release();
      const std::optional<std::string> aside = set_aside_in(folder_fd_, hidden, name);
      set_aside_ = aside ? fs::path(*aside) : path_;
    };
    if (::renameat2(folder_fd_, hidden, folder_fd_, target, RENAME_EXCHANGE) != 0) {
      const int err = errno;
      set_aside();
      return Failure::from_errno(err);
    }
    // A third file moved onto the name between the two exchanges now lies
    // under the hidden name, and the new file went with that move.
    struct stat back {};
    if (ours_known && ::fstatat(folder_fd_, hidden, &back, AT_SYMLINK_NOFOLLOW) == 0 &&
        (back.st_dev != ours.st_dev || back.st_ino != ours.st_ino)) {
      set_aside();
    }
    if (!failed.ok()) return std::move(failed).error();
    return staying(out);
  }
  // No exchange here (or the name was freed meanwhile): a plain rename,
  // right after a look at what has the name now. What is put at the name
  // between the two calls is replaced.
  if (const Found now = look_at(folder_fd_, target, keep, only_over); now != Found::Nothing && now != Found::Replaceable) {
    return staying(now);
  }
  const File lock = keep_lock_past_close();
  VLTX_TRY(file_.close());
  if (::renameat(folder_fd_, hidden, folder_fd_, target) != 0) return Failure::from_errno(errno);
  owned_ = false;
  pending_.release();
  return Committed::Named;
}

Status TempFile::commit(const fs::path& target, CommitSteps& steps, bool& replaced) {
  const std::string what = "запись " + base::visible_text(target.native());
  Status synced_file = steps.sync_file(file_);
  if (!synced_file.ok()) return std::move(synced_file).error().context(what);
  File lock = keep_lock_past_close();
  Status closed = file_.close();
  if (!closed.ok()) return std::move(closed).error().context(what);
  Status s = steps.rename_replace(path_, target);
  if (!s.ok()) return std::move(s).error().context(what);
  owned_ = false;
  pending_.release();
  replaced = true;
  if (lock.is_open()) placed_ = stamp_of(lock.fd());
  (void)lock.close();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  Status synced = steps.sync_folder(folder);
  if (!synced.ok()) return std::move(synced).error().context(what);
  return {};
}

Result<TempFile::Over> TempFile::commit_over(const fs::path& target, const File& held, const FileStamp& expected,
                                             CommitSteps& steps, bool& replaced, std::string_view held_start) {
  const std::string what = "запись " + base::visible_text(target.native());
  Status synced_file = steps.sync_file(file_);
  if (!synced_file.ok()) return std::move(synced_file).error().context(what);
  const std::optional<FileStamp> made = stamp_of(file_.fd());
  if (!made) return Failure::from_errno(errno).context(what);
  File lock = keep_lock_past_close();
  Status closed = file_.close();
  if (!closed.ok()) return std::move(closed).error().context(what);
  // Unchanged since it was opened, as its own descriptor sees it: a write,
  // a truncation, a new link or a rename of it moves its change time.
  if (stamp_of(held.fd()) != expected) return Over::TargetChanged;
  // From the exchange on, the temporary name may hold what had the target's
  // name: no signal handler may remove it.
  pending_.release();
  Status swapped = steps.exchange_names(path_, target);
  if (!swapped.ok()) {
    const int err = swapped.error().system_error();
    // Nothing has the name any more (or the temporary name was taken away).
    if (err == ENOENT) return Over::TargetChanged;
    if (err != EINVAL && err != ENOSYS) return std::move(swapped).error().context(what);
    // No exchange on this file system: one look right before a plain rename.
    if (!still_holds(target, held, expected)) return Over::TargetChanged;
    Status renamed = steps.rename_replace(path_, target);
    if (!renamed.ok()) return std::move(renamed).error().context(what);
    owned_ = false;
    replaced = true;
    if (lock.is_open()) placed_ = stamp_of(lock.fd());
  } else {
    // What came out had the target's name at the moment of the exchange. A
    // write into the held file between the look and the exchange that kept
    // its size and write time (a tool that sets the time back) still shows
    // in its first bytes, which every rewrite of ours draws anew.
    const std::optional<FileStamp> out = stamp_of(AT_FDCWD, path_.c_str());
    const std::optional<FileStamp> now = stamp_of(held.fd());
    const bool held_came_out = out && out->identity == expected.identity && now &&
                               same_file_unchanged(*now, expected) &&
                               (held_start.empty() || begins_with(held, held_start));
    if (!held_came_out) {
      Result<Over> back = give_back(target, made->identity, steps, replaced, what);
      if (replaced && lock.is_open()) placed_ = stamp_of(lock.fd());
      return back;
    }
    owned_ = false;
    replaced = true;
    if (lock.is_open()) placed_ = stamp_of(lock.fd());
    // The file that had the name is the one that was opened: it goes.
    Status removed = steps.remove_replaced(path_);
    if (!removed.ok()) {
      return std::move(removed).error().context("прежний файл остался под именем " +
                                                base::visible_text(path_.native())).context(what);
    }
  }
  (void)lock.close();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  Status synced = steps.sync_folder(folder);
  if (!synced.ok()) return std::move(synced).error().context(what);
  return Over::Replaced;
}

Result<TempFile::Over> TempFile::give_back(const fs::path& target, const FileIdentity& made, CommitSteps& steps,
                                           bool& replaced, const std::string& what) {
  // Another file took the name meanwhile, or the file was written: it gets
  // its name back at once, and the new file goes.
  Status back = steps.exchange_names(path_, target);
  const auto set_aside = [&] {
    if (!stamp_of(AT_FDCWD, path_.c_str())) return;  // nothing left there
    const std::optional<std::string> aside = set_aside_in(AT_FDCWD, path_.c_str(), target.native());
    set_aside_ = aside ? fs::path(*aside) : path_;
  };
  if (back.ok()) {
    const std::optional<FileStamp> again = stamp_of(AT_FDCWD, path_.c_str());
    if (again && again->identity == made) return Over::TargetChanged;  // the new file, which goes
    // A third file moved onto the name between the two exchanges (the new
    // file went with that move): it now lies under the temporary name.
    owned_ = false;
    set_aside();
    return Over::TargetChanged;
  }
  // The new file may still hold the name, and what came out lies under the
  // temporary name: nothing there is ours any more.
  owned_ = false;
  const int err = back.error().system_error();
  // The name was removed meanwhile, the new file with it: what came out
  // takes the free name again.
  if (err == ENOENT && ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return Over::TargetChanged;
  }
  set_aside();
  const std::optional<FileStamp> there = stamp_of(AT_FDCWD, target.c_str());
  replaced = there && there->identity == made;
  if (!replaced) return Over::TargetChanged;
  return std::move(back).error().context(what);
}

Status TempFile::commit(const fs::path& target) {
  CommitSteps steps;
  bool replaced = false;
  return commit(target, steps, replaced);
}

}  // namespace vltx::platform

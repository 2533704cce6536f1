// Files, pipes and the other operating-system services the core needs, as a
// small interface of our own. Nothing outside this room includes POSIX
// headers for these services.
//
// Errors are Failure values made from the system's error (its description is
// the innermost text); callers add their own context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/io.hpp"
#include "base/result.hpp"

namespace vltx::platform {

namespace fs = std::filesystem;

// An open file descriptor; closed when the object is destroyed.
class File final : public base::Reader, public base::Writer {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  ~File() override;

  // An existing regular file (links followed) for reading. Anything else is
  // refused with "не обычный файл" before it is opened, and the open itself
  // cannot block: a FIFO, socket or device never waits for a writer.
  static base::Result<File> open_read(const fs::path& path);
  // A new file that must not exist yet, with the mode a new file gets
  // (0666 minus the umask) unless `mode` is given.
  static base::Result<File> create_new(const fs::path& path, unsigned mode = 0666);

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;
  base::Status write(std::span<const std::uint8_t> src) override;
  base::Status seek(std::uint64_t offset);
  base::Result<std::uint64_t> size() const;
  // Flushes the file's data to the disk.
  base::Status sync();
  // Flushes the file's data to the disk, and of its metadata only what
  // reading the data back needs (its size), not its times.
  base::Status sync_data();
  // Asks the system to start writing `length` bytes from `offset` to the
  // disk without waiting for them, so that a later sync has less left to
  // do. Best effort: a file system that cannot is no error.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Tells the system the file will be read from start to end, so that it
  // reads ahead further. Best effort: a refusal is no error.
  void advise_sequential();
  // Tells the system the file's cached pages will not be read again: the
  // clean ones are dropped at once, and their memory serves what comes
  // next. Best effort: a refusal is no error.
  void drop_cached();
  // A second descriptor of the same open file (shared position).
  base::Result<File> duplicate() const;
  base::Status set_mode(unsigned mode);
  base::Status close();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What tells one file from every other while it exists: its device and its
// inode, which all its hard links share.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// How a file stood when it was looked at: which file it is, its size, and
// the times of its last write and of its inode's last change. A write, a
// truncation, a rename or a change of mode moves the change time, which only
// the system sets (copy tools keep the size and the write time, never the
// change time). The times are as fine as the file system keeps them (often
// a clock tick of a few milliseconds), so a change within the tick of the
// look may keep the stamp.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified_s = 0, modified_ns = 0;
  std::int64_t changed_s = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of an open file.
std::optional<FileStamp> stamp_of(int fd);
// The stamp of `name` in the folder `dir_fd` (AT_FDCWD for a whole path): a
// final link itself, or with `follow_link` the file it leads to; none when
// nothing is there or it cannot be looked at.
std::optional<FileStamp> stamp_of(int dir_fd, const char* name, bool follow_link = false);

// Whether `path` (a final link not followed) still names the open file
// `held`, unchanged since its stamp `expected` was taken.
bool still_holds(const fs::path& path, const File& held, const FileStamp& expected);
// Removes `path` (a final link itself) only while still_holds answers true
// for it, looked at in its folder right before the removal (what is put at
// the name between the two calls goes). Nothing there, or another file: no
// error, nothing removed.
base::Status remove_if_still(const fs::path& path, const File& held, const FileStamp& expected);

// Whether a lock call failed because the file system has no locks (where a
// run goes on without one), not because another holds the lock: ENOLCK,
// EOPNOTSUPP, EINVAL (what some file systems answer instead), and EBADF (an
// NFS mount without lock support answers it for a file opened for reading
// only).
bool no_locks_here(int err);

// A writer over a descriptor that is not owned here (standard output, standard
// error, a terminal the caller opened): written through, never closed.
class FdWriter final : public base::Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  base::Status write(std::span<const std::uint8_t> src) override;

 private:
  int fd_;
};

// Renames `from` over `to`, replacing an existing file.
base::Status rename_replace(const fs::path& from, const fs::path& to);
// Swaps the names of two existing entries of one file system in one step
// (renameat2 with RENAME_EXCHANGE): neither name is ever free or lost.
// EINVAL (or ENOSYS) where the file system cannot.
base::Status exchange_names(const fs::path& a, const fs::path& b);
// Flushes a folder's entries (a rename into it, say) to the disk. A file
// system that cannot sync folders (EINVAL) has nothing to flush: success.
base::Status sync_folder(const fs::path& folder);

// The three steps that put a finished file in a target's place so that the
// change survives a crash: the file's data to the disk, the rename, then the
// folder's new entry to the disk. Writers call them through this object, the
// seam where tests record their order and make any step fail; the default
// methods are the real calls.
class CommitSteps {
 public:
  virtual ~CommitSteps() = default;
  virtual base::Status sync_file(File& file) { return file.sync(); }
  virtual base::Status rename_replace(const fs::path& from, const fs::path& to) { return platform::rename_replace(from, to); }
  // The step of a commit that replaces only a file it was given (see
  // TempFile::commit_over).
  virtual base::Status exchange_names(const fs::path& a, const fs::path& b) { return platform::exchange_names(a, b); }
  // The removal of the file a commit_over replaced, once it came out of the
  // exchange under the temporary name.
  virtual base::Status remove_replaced(const fs::path& path);
  virtual base::Status sync_folder(const fs::path& folder) { return platform::sync_folder(folder); }
};

// Whether the open file `held` begins with `start` (read at its offset 0,
// its own position untouched); a read that fails answers false.
bool begins_with(const File& held, std::string_view start);
// The first `length` bytes of the open file `held` (fewer where it ends),
// read at its offset 0, its own position untouched.
base::Result<std::string> read_start(const File& held, std::size_t length);

// What taking a lock tells its caller on the way (the platform prints nothing).
enum class LockNote : unsigned char {
  Waiting,      // another holds the lock: waiting for it (told once per call)
  Unsupported,  // the file system has no locks (no_locks_here): going on without one
};
using LockNotify = std::function<void(LockNote)>;
// The lock call, a seam for tests (flock(2) by default).
using FlockCall = int (*)(int fd, int operation);

// The file an archive write replaces, opened without following a final link
// and without blocking (a FIFO swapped in is refused, not waited on), and
// held under an exclusive lock (flock) until it is closed. Anything but a
// regular file is refused with "не обычный файл". The file is opened for
// writing, as a lock over NFS needs (with `readable`, for reading too); one
// the user may not write is opened for reading only, and one the user may
// only write, without `readable`, still locks. Waits while another process
// holds the lock, telling `notify` once; a file system without locks is
// told and the file comes back unlocked. When the file was replaced
// meanwhile, the file now at `path` is opened and locked instead, so the
// lock always covers the file that `path` names. `path` must name the file
// itself, not a link to it.
base::Result<File> lock_existing_file(const fs::path& path, bool readable, const LockNotify& notify = {},
                                      FlockCall flock_call = nullptr);

// Files that a signal handler may delete: the temporary files of writes in
// progress. Registering copies the path into a fixed table (a path too long
// for it, or a full table, is not registered: the file is then only removed
// by the normal ways). remove_pending_files() calls nothing but unlink(2) and
// atomic loads and stores, so it is safe inside a signal handler.
class PendingRemoval {
 public:
  PendingRemoval() = default;
  explicit PendingRemoval(const fs::path& path);
  // `name` relative to the open folder `dir_fd`, which must stay open while
  // the path is registered (it reaches files deeper than any whole path can).
  PendingRemoval(int dir_fd, const fs::path& name);
  PendingRemoval(PendingRemoval&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}
  PendingRemoval& operator=(PendingRemoval&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
  }
  // Forgets the path (the file was renamed or deleted).
  ~PendingRemoval() { release(); }
  void release();
  bool registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};
void remove_pending_files() noexcept;

// Names of our temporary files: `prefix`, a random part, `suffix`. The random
// part is 24 ASCII letters and digits, 20 drawn at random and 4 that check
// them, so that no name a person gives a file (".vltx-notes1.part",
// ".vltx-backup.tmp") is ever taken for one of ours.
std::string make_temp_name(std::string_view prefix, std::string_view suffix);
bool is_temp_name(std::string_view name, std::string_view prefix, std::string_view suffix);
// Whether `name` has the shape of a temporary name of any writer of ours,
// whatever its prefix and suffix: hidden (a leading "."), with the random
// part of make_temp_name, check letters included, right after a "." or a
// "-" and right before a ".". A file that something else makes under such a
// name (an extracted entry, say) could later be taken for a dead run's
// leftover in that folder and removed.
bool looks_like_temp_name(std::string_view name);

// Whether a leftover under one of our temporary names holds what we write
// there; given the file open for reading at its start.
using LeftoverContent = std::function<bool(File& file)>;

// Whether `file`, read on from where it stands, holds `start`: all of it, or
// the beginning of it where the file ends (a run that died while writing
// it). With `may_go_on` anything may follow it; without, the file ends
// there. The content test of a leftover whose first bytes, or whole bytes,
// are known; a read that fails answers false.
bool holds_beginning_of(File& file, std::string_view start, bool may_go_on);

// A new file under a random hidden name beside a target (`prefix`, the random
// part of make_temp_name, `suffix`), deleted when dropped unless it was
// committed. Writers that must never leave a half-written file under the
// target's name write here and commit.
//
// Nothing is left behind by a run that ends:
// - normally or by an error: the file is deleted when dropped;
// - by a signal that can be caught: its path is registered for removal by
//   the handler of handle_ending_signals (signals.hpp);
// - by SIGKILL or a crash of the machine: the file holds an exclusive lock
//   (flock) from its creation until it is renamed or deleted, which the
//   system releases when its process dies. remove_dead_temp_files tells such
//   a leftover from a live file by that lock, and create_beside runs it in
//   its folder first (with `ours`, when given, as the test of its content).
//   A file system without locks keeps its leftovers.
class TempFile {
 public:
  static base::Result<TempFile> create_beside(const fs::path& target, std::string_view prefix = ".vltx-",
                                              std::string_view suffix = ".tmp", const LeftoverContent& ours = {});
  // The same inside the open folder `dir_fd`, for a file that gets its name
  // only when committed: where the file system can, the file has no name at
  // all until commit_in_folder links it in (path() is empty, and a run that
  // dies leaves nothing, not even to SIGKILL); elsewhere path() is the bare
  // hidden name, relative to that folder, made without following a link.
  // Linking goes through /proc: where it is not mounted, the first such
  // file is copied to a hidden name when committed, and the files made
  // after it get one from the start.
  // A descriptor of the folder's own is kept, so the caller's may close;
  // with `borrow_folder` the caller promises instead to keep `dir_fd` open
  // for the TempFile's whole life (a writer of many files into one folder
  // spares a call per file). The folder's leftovers are not looked for: a
  // writer of many files runs remove_dead_temp_files once per folder.
  static base::Result<TempFile> create_in(int dir_fd, std::string_view prefix, std::string_view suffix,
                                          bool borrow_folder = false);
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const fs::path& path() const { return path_; }
  File& file() { return file_; }

  // Syncs the data, renames over `target` and syncs the target's folder, in
  // this order, so that a reported success survives a crash. `replaced` is
  // set once the rename happened: a failed folder sync comes after it.
  base::Status commit(const fs::path& target, CommitSteps& steps, bool& replaced);
  base::Status commit(const fs::path& target);
  // The same for a target that must still be the file `held` (open, its
  // stamp `expected` taken when it was opened, and, when `held_start` is
  // given, its first bytes then): the new file takes the name only while
  // the name leads to that very file and the file is unchanged. Otherwise
  // the answer is TargetChanged, the new file is deleted and what stands at
  // the name (a file moved or copied there meanwhile, or nothing) stays.
  //
  // Right after the data's sync the file is looked at through `held`; then
  // the names are exchanged in one step, and what came out under the
  // temporary name must be that file, still of the size and write time
  // looked at (the exchange itself moves its change time) and still
  // beginning with `held_start`. Anything else there gets its name back at
  // once, by a second exchange, so that a file put at the name at any moment
  // up to the exchange is never lost; for the instant between the two
  // exchanges the name shows the new file. When something other than the
  // new file comes back under the temporary name (a third file moved onto
  // the name in that instant), or the second exchange fails (the name was
  // removed meanwhile: what came out then takes the free name again), what
  // came out is never left under a temporary name that a later run would
  // take for a leftover: it gets a visible name beside the target
  // ("{name}.kept", "{name}.kept-2", ...), which set_aside() tells (and
  // when even that fails, set_aside() is the temporary name it lies under).
  //
  // On a file system without the exchange the name is looked at right
  // before a plain rename, and a file put there in between those two calls
  // is replaced. Once it is found to be `held`, what came out is removed
  // (CommitSteps::remove_replaced): a failure there is the answer, with
  // `replaced` set and the old file named. `replaced` is set as commit's is:
  // only while the new file holds the name.
  enum class Over : unsigned char { Replaced, TargetChanged };
  base::Result<Over> commit_over(const fs::path& target, const File& held, const FileStamp& expected,
                                 CommitSteps& steps, bool& replaced, std::string_view held_start = {});
  // After a commit or commit_over that put the new file in place: its stamp
  // taken through its own descriptor right after it took the name, so that
  // a file moved onto the name after that is never taken for it.
  const std::optional<FileStamp>& placed() const { return placed_; }
  // After commit_over: where a file that came out of the exchange and is
  // not ours was put (see there); empty when none was.
  const fs::path& set_aside() const { return set_aside_; }
  // For a file made by create_in: closes it and gives it `name` in its
  // folder (replacing a file or a link of that name, never writing through
  // one: the names are exchanged and the old file then removed), with no
  // syncs: for files whose loss in a crash costs no more than writing them
  // again. What has the name is looked at only when the name turns out to be
  // taken: a free name costs no look. `keep`, when given, is a file that
  // must keep its name: when `name` is that file (under any of its hard
  // links) or a symbolic link that leads to it, nothing changes and the
  // answer is Kept; the new file goes when this TempFile is dropped. What
  // has the name is looked at again right after the exchange (and, where
  // the file system has no exchange, right before the plain rename): a file
  // to keep, a folder, or with `only_over` anything but the file of that
  // stamp (its identity, size and write time), that took the name between
  // the look and the exchange gets it back at once. `only_over`, when given,
  // is the one file the new one may replace: anything else at the name
  // keeps it, and the answer is the error EEXIST (a free name is taken).
  enum class Committed : unsigned char { Named, Kept };
  base::Result<Committed> commit_in_folder(std::string_view name, const FileIdentity* keep = nullptr,
                                           const FileStamp* only_over = nullptr);

 private:
  // The lock outlives the descriptor closed before the rename (a close may
  // report a late write error), so no other run takes the file for a
  // leftover in between.
  File keep_lock_past_close();
  // commit_in_folder for a file without a name.
  base::Result<Committed> link_in_folder(const std::string& name, const FileIdentity* keep,
                                         const FileStamp* only_over);
  // Gives the content of a file without a name a locked hidden name: a new
  // file, the data copied, its mode and times carried over.
  base::Status copy_to_hidden_name();
  // commit_in_folder for a file under its hidden name; `taken`: something is
  // known to have `name`.
  base::Result<Committed> replace_in_folder(const std::string& name, bool taken, const FileIdentity* keep,
                                            const FileStamp* only_over);
  // commit_over when what came out of the exchange is not `held`: it gets
  // the name back, or failing that a visible one.
  base::Result<Over> give_back(const fs::path& target, const FileIdentity& made, CommitSteps& steps, bool& replaced,
                               const std::string& what);

  fs::path path_;
  std::string prefix_, suffix_;  // create_in's, for the hidden name of a replacement
  File file_;
  File folder_;  // create_in's own folder descriptor; closed after the registration ends
  int folder_fd_ = -1;  // create_in's folder (owned by folder_ or borrowed), else -1
  bool owned_ = false;
  PendingRemoval pending_;
  std::optional<FileStamp> placed_;
  fs::path set_aside_;
};

// Deletes, in the open folder `dir_fd`, the files named like the TempFiles
// of `prefix` and `suffix` whose process has died: regular files that no
// run holds locked and, when `ours` is given, whose content it accepts.
// Live ones (this process's included) stay, and so does everything on a
// file system without locks. Best effort: what cannot be read or deleted is
// left.
void remove_dead_temp_files(int dir_fd, std::string_view prefix, std::string_view suffix,
                            const LeftoverContent& ours = {});

// The operating system's random source. A failure of the source stops the
// process with the message "системный генератор случайных чисел недоступен".
void fill_random(std::span<std::uint8_t> out);

// SIGPIPE is ignored so that a broken pipe comes back as an error value.
void ignore_sigpipe();

}  // namespace vltx::platform

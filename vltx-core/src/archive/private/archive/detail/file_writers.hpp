// Writing extracted files: small ones on a few threads of their own, so that
// reading the payload (decoding, tar) and the file system's work (creating,
// writing, renaming) overlap; large ones on the caller's thread, straight
// from its reads. Internal to the archive room.
//
// A small file is handed over whole: its content (one piece, from piece())
// with where it goes, through whole(). A large one is written here: begin()
// with where it goes, its content through write(), then end(). Either way a
// file is written without a name (or under a hidden one where the system
// cannot do that) and gets its name once whole, in the place of what had it
// (platform::TempFile::commit_in_folder), so a name never holds half a
// file. Handing a large file's pieces to another thread would cost more
// (waking it, copying cold pieces into the page cache) than it saves: the
// writing then overlaps with the decoding that the opening threads already
// run ahead of.
//
// Files are numbered in the order they are given, and what the caller sees is
// what writing them one by one in that order gives, because
// - two files of the same path are never written at once: whole() and
//   begin() wait until the earlier one is done, so the later one wins as it
//   would;
// - a folder the caller is about to make where a file is still being
//   written waits for that file (wait_for_path), and so fails as it would.
// Only after a failure may files given after the failing one be written too
// (in other folders: see below).
//
// A file whose name, when it comes to take it, holds the file the target
// must keep (the archive being read, under any of its names) is not
// written: it is noted among the refused files, by its number, and the
// others go on.
//
// Memory stays bounded: the pieces of small files not yet written never pass
// the budget together. When they would, piece() writes a batch of them
// itself (a writer that was woken may not run for a while on a busy
// machine), and waits only for writers that are at work. Every call
// that hands something over answers false once a file has failed: the caller
// then stops, and finish() gives the first failure in the files' order
// ("извлечение {path}" over its cause).
//
// The writer threads start as small files come (none for an archive of one
// large file). When none can be started (or none is asked for), small files
// are written on the caller's thread too, one after another, with the same
// results.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/detail/chunk_threads.hpp"
#include "base/result.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"

namespace vltx::archive::detail {

// Where a file goes and what it becomes.
struct FileTarget {
  std::shared_ptr<const platform::Dir> folder;  // kept open while the file is written
  std::string name;                             // one component inside `folder`
  std::string key;                              // its path beneath the destination: one path, one key
  std::string text;                             // that path as shown in messages
  std::int64_t mtime = 1;                       // access and write time, in seconds
  bool read_only = false;                       // loses its write bits once whole
  // A file that must keep its name (the archive being read); it outlives
  // the writers. Looked for only where the name is found taken, where the
  // name is looked at anyway.
  const platform::FileIdentity* keep = nullptr;
};

// Writes a whole file: a temporary beside the target, the content, the
// times, the mode, then its name. Errors carry no context.
class FileWriting {
 public:
  // The temporary file's name around its random letters.
  static constexpr std::string_view kPrefix = ".vltx-";
  static constexpr std::string_view kSuffix = ".part";

  static base::Result<FileWriting> begin(const FileTarget& target);
  base::Status write(std::span<const std::uint8_t> bytes) { return temp_.file().write(bytes); }
  // Kept: the name holds the target's `keep`, and nothing was written.
  base::Result<platform::TempFile::Committed> commit(const FileTarget& target);

 private:
  explicit FileWriting(platform::TempFile temp) : temp_(std::move(temp)) {}
  platform::TempFile temp_;
};

class FileWriters {
 public:
  // Contents up to this size are small: handed over whole, in one piece.
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  static constexpr std::size_t kBudget = 4 * kPieceSize;
  // Small files are handed over in batches of this many (fewer at a wait or
  // at the end), and a writer takes up to this many at once: two wake-ups
  // and two turns of the lock per batch instead of per file.
  static constexpr std::size_t kBatch = 16;

  struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::span<std::uint8_t> room() { return {bytes.get(), capacity}; }
  };

  // Up to `threads` writers, started as small files come; the threads are
  // named "vltx-write".
  explicit FileWriters(unsigned threads, std::size_t budget = kBudget, const StartThread& start = {});
  // Drops an unfinished file, writes the others and joins the threads.
  ~FileWriters();
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // Waits until no file of the path `key` is being written.
  void wait_for_path(const std::string& key);
  // Room for `size` bytes (at most kPieceSize) of a small file's content;
  // none once a file has failed.
  std::optional<Piece> piece(std::size_t size);
  // Hands over a small file, its content in `piece` (its `size` bytes
  // filled).
  bool whole(FileTarget target, Piece piece);
  // Starts a file written on this thread (the one before must have ended or
  // been dropped), whose content follows through write(). The cached pages
  // of a file it will replace are dropped first.
  bool begin(FileTarget target);
  bool write(std::span<const std::uint8_t> bytes);
  // The current file's content is complete: it takes its name.
  bool end();
  // The current file is dropped, and leaves nothing: the caller could not
  // read it whole.
  void drop();
  // Waits until every file handed over is written, stops the threads and
  // gives the first failure, by the files' order.
  base::Status finish();

  // Whether writer threads run (small files given so far went to them).
  bool threaded() const { return !threads_.empty(); }

  // How many files were given so far (whole() and begin()): the number the
  // next one gets.
  std::uint64_t files_given() const { return next_number_; }

  // A file not written because its name holds the target's `keep`.
  struct Refused {
    std::uint64_t number = 0;  // in the order the files were given
    std::string text;          // the target's text
  };
  // After finish(): how many files were refused, and the first of them by
  // number (at most kRefusedKept, in that order).
  std::uint64_t refused_count() const { return refused_file_count_; }
  std::vector<Refused> refused_files() const;
  static constexpr std::size_t kRefusedKept = 1000;

 private:
  struct Job {
    FileTarget target;
    std::uint64_t number = 0;
    Piece piece;
  };
  struct Here {
    FileWriting writing;
    std::uint64_t number = 0;
    FileTarget target;
  };
  // begin(); only for a `large` file are the cached pages of what it will
  // replace dropped (a small file is not worth the calls).
  bool start_here(FileTarget target, bool large);
  // Whether small files go to threads: starts the first writer when none
  // runs yet.
  bool use_threads();
  // Makes the caller's batch visible to the writers, in order.
  void flush();
  // Waits until no file of `key` is being written (under the lock).
  void wait_for_key(std::unique_lock<std::mutex>& lock, const std::string& key);
  // Queues `job` once no file of its path is being written (under the lock).
  bool queue(std::unique_lock<std::mutex>& lock, std::unique_ptr<Job>& job);
  void write_loop();
  // Writes the files of the first ready folder, all of them or (the
  // caller's help) one batch (under the lock, which it lets go meanwhile).
  void write_folder(std::unique_lock<std::mutex>& lock, bool one_batch);
  void write_job(const Job& job);
  void fail(std::uint64_t number, const std::string& text, base::Failure f);  // under the lock
  void refuse(std::uint64_t number, const std::string& text);                 // under the lock
  void fail_here(base::Failure f);
  void release(const Piece& piece);  // under the lock
  void start_writer();               // under the lock
  void wake_caller();                // under the lock
  bool failed() const { return failed_before_.load() != kNone; }
  // Whether file `number` comes after a failed one and is thus not written.
  bool after_failure(std::uint64_t number) const { return number > failed_before_.load(); }

  static constexpr std::uint64_t kNone = UINT64_MAX;
  const unsigned max_threads_;
  const std::size_t budget_;
  const StartThread start_;
  bool refused_ = false;  // the system would not start a writer

  std::mutex mutex_;
  std::condition_variable work_;  // writers wait here for files
  std::condition_variable room_;  // the caller waits here for room or a path
  bool caller_waits_ = false;
  // Handed over, not yet taken by a writer, by folder: one writer works in
  // a folder at a time (the file system locks a folder for every name made
  // in it, so two writers there mostly wait for each other), and several
  // folders are written at once.
  struct Folder {
    std::deque<std::unique_ptr<Job>> jobs;
    bool owned = false;  // a writer works in it
  };
  std::unordered_map<const platform::Dir*, Folder> folders_;
  std::deque<const platform::Dir*> ready_;  // folders with files and no writer, in order
  std::unordered_set<std::string> writing_;    // the keys of files handed over and not yet done
  std::atomic<std::size_t> held_{0};           // bytes of pieces handed out or queued
  unsigned idle_ = 0;                          // writers waiting for files
  bool stopping_ = false;
  std::optional<base::Failure> failure_;
  std::atomic<std::uint64_t> failed_before_{kNone};  // the number of the first failed file
  // The refused files with the lowest numbers (at most twice kRefusedKept
  // between trims), and how many there were.
  std::vector<Refused> refused_files_;
  std::uint64_t refused_file_count_ = 0;

  // The caller's side.
  std::vector<std::unique_ptr<Job>> batch_;  // small files not yet handed over
  std::uint64_t next_number_ = 0;
  std::optional<Here> here_;  // the file being written on this thread
  ChunkThreads threads_;
};

}  // namespace vltx::archive::detail

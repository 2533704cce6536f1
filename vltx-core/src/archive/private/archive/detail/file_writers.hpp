// Writing extracted files on a few threads of their own, so that reading the
// payload (decoding, tar) and the file system's work (creating, writing,
// renaming) overlap. Internal to the archive room.
//
// The caller hands over one file after another: begin() with where it goes,
// its content in pieces taken from piece() and passed to add(), then end().
// A file is taken whole by one writer, which writes it under a hidden
// temporary name and renames it over its target once whole (as
// platform::TempFile does), so a name never holds half a file. Files go to
// the writers in the order they were begun, and the writers work on
// different files at once; what the caller sees is what writing them one by
// one in that order gives, because
// - two files of the same path are never written at once: begin() waits
//   until the earlier one is done, so the later one wins as it would;
// - a folder the caller is about to make where a file is still being
//   written waits for that file (wait_for_path), and so fails as it would.
// Only after a failure may files begun after the failing one be written too
// (in other folders: see below).
//
// Memory stays bounded: the pieces held by files not yet written, and the
// spare pieces kept for reuse, never pass the budget together; piece() waits
// for the writers to free room. Every call that hands something over answers
// false once a writer has failed: the caller then stops, and finish() gives
// that failure ("извлечение {path}" over its cause).
//
// When no writer thread can be started (or none is asked for), the calls
// write on the caller's thread, one file after another, with the same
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

namespace vltx::detail {

// Where a file goes and what it becomes.
struct FileTarget {
  std::shared_ptr<const platform::Dir> folder;  // kept open while the file is written
  std::string name;                             // one component inside `folder`
  std::string key;                              // its path beneath the destination: one path, one key
  std::string text;                             // that path as shown in messages
  std::int64_t mtime = 1;                       // access and write time, in seconds
  bool read_only = false;                       // loses its write bits once whole
};

// Writes a whole file: a temporary beside the target, the content, the
// times, the mode, then the rename. Errors carry no context.
class FileWriting {
 public:
  // The temporary file's name around its random letters.
  static constexpr std::string_view kPrefix = ".vltx-";
  static constexpr std::string_view kSuffix = ".part";

  static Result<FileWriting> begin(const FileTarget& target);
  Status write(std::span<const std::uint8_t> bytes) { return temp_.file().write(bytes); }
  Status commit(const FileTarget& target);

 private:
  explicit FileWriting(platform::TempFile temp) : temp_(std::move(temp)) {}
  platform::TempFile temp_;
};

class FileWriters {
 public:
  // Pieces of this size and smaller: a larger content comes in several.
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  static constexpr std::size_t kBudget = 8 * kPieceSize;
  // Whole files are handed over in batches of this many (fewer at a wait or
  // at the end), and a writer takes up to this many at once: two wake-ups
  // and two turns of the lock per batch instead of per file.
  static constexpr std::size_t kBatch = 16;

  struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::span<std::uint8_t> room() { return {bytes.get(), capacity}; }
  };

  // Up to `threads` writers, started as work comes (the first at once);
  // the threads are named "vltx-write".
  explicit FileWriters(unsigned threads, std::size_t budget = kBudget, const StartThread& start = {});
  // Drops an unfinished file, writes the others and joins the threads.
  ~FileWriters();
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // Waits until no file of the path `key` is being written.
  void wait_for_path(const std::string& key);
  // Hands over a whole file at once: its content, when it fits in one
  // piece, read beforehand (the way of many small files).
  bool whole(FileTarget target, Piece piece);
  // Starts the next file (the one before must have ended or been dropped),
  // whose content follows through add().
  bool begin(FileTarget target);
  // Room for `size` bytes (at most kPieceSize) of the current file's content;
  // none once a writer has failed.
  std::optional<Piece> piece(std::size_t size);
  // Hands over `piece`, its `size` bytes filled.
  bool add(Piece piece);
  // The current file's content is complete.
  bool end();
  // The current file is dropped: the caller could not read it whole.
  void drop();
  // Waits until every file handed over is written, stops the threads and
  // gives the first failure, by the files' order.
  Status finish();

  bool threaded() const { return !threads_.empty(); }

 private:
  struct Job {
    FileTarget target;
    std::uint64_t number = 0;
    std::deque<Piece> pieces;
    bool complete = false;
    bool dropped = false;
    std::condition_variable more;  // its writer waits here for pieces
  };
  std::shared_ptr<Job> make_job(FileTarget target);
  // Makes the caller's batch visible to the writers, in order.
  void flush();
  // Queues `job` once no file of its path is being written (under the lock).
  bool queue(std::unique_lock<std::mutex>& lock, std::shared_ptr<Job> job);
  void write_loop();
  // `whole`: the file was complete when taken (read under the lock).
  void write_job(Job& job, bool whole);
  void fail(const Job& job, Failure f);  // under the lock
  void release(Piece piece);             // under the lock
  void start_writer();                   // under the lock
  void wake_caller();                    // under the lock
  bool failed() const { return failed_before_.load() != kNone; }
  // Whether `job` comes after a failed one and is thus not written.
  bool after_failure(const Job& job) const { return job.number > failed_before_.load(); }

  static constexpr std::uint64_t kNone = UINT64_MAX;
  const unsigned max_threads_;
  const std::size_t budget_;
  const StartThread start_;

  std::mutex mutex_;
  std::condition_variable work_;  // writers wait here for files
  std::condition_variable room_;  // the caller waits here for room or a path
  bool caller_waits_ = false;
  // Handed over, not yet taken by a writer, by folder: one writer works in
  // a folder at a time (the file system locks a folder for every name made
  // in it, so two writers there mostly wait for each other), and several
  // folders are written at once.
  struct Folder {
    std::deque<std::shared_ptr<Job>> jobs;
    bool owned = false;  // a writer works in it
  };
  std::unordered_map<const platform::Dir*, Folder> folders_;
  std::deque<const platform::Dir*> ready_;  // folders with files and no writer, in order
  std::unordered_set<std::string> writing_;    // the keys of files handed over and not yet done
  std::vector<Piece> spare_;                   // full-size pieces kept for reuse
  std::atomic<std::size_t> held_{0};           // bytes of pieces handed out, queued or spare
  unsigned idle_ = 0;                          // writers waiting for files
  bool stopping_ = false;
  std::optional<Failure> failure_;
  std::atomic<std::uint64_t> failed_before_{kNone};  // the number of the first failed file

  // The caller's side.
  std::vector<std::shared_ptr<Job>> batch_;  // whole files not yet handed over
  std::shared_ptr<Job> current_;             // the file being streamed
  std::uint64_t next_number_ = 0;
  std::optional<FileWriting> here_;  // without threads: the file being written
  ChunkThreads threads_;
};

}  // namespace vltx::detail

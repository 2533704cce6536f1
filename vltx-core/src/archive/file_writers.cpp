// The writers of extracted files and their hand-over from the reading thread.
#include "archive/detail/file_writers.hpp"

#include <algorithm>
#include <utility>

#include "archive/detail/guard.hpp"

using vltx::base::Status;

namespace vltx::archive::detail {

base::Result<FileWriting> FileWriting::begin(const FileTarget& target) {
  // The folder stays open while the target holds it: no copy of its
  // descriptor per file.
  VLTX_TRY_ASSIGN(platform::TempFile temp,
                  platform::TempFile::create_in(target.folder->fd(), kPrefix, kSuffix, /*borrow_folder=*/true));
  return FileWriting(std::move(temp));
}

base::Result<platform::TempFile::Committed> FileWriting::commit(const FileTarget& target) {
  platform::File& file = temp_.file();
  VLTX_TRY(platform::set_file_times(file, target.mtime));
  if (target.read_only) {
    VLTX_TRY_ASSIGN(platform::FileInfo info, platform::fstat_info(file));
    VLTX_TRY(file.set_mode(info.mode & ~0222u));
  }
  // Replaces a file or a planted link of that name (never writing through
  // it); a folder of that name stays and is an error.
  return temp_.commit_in_folder(target.name, target.keep);
}

FileWriters::FileWriters(unsigned threads, std::size_t budget, const StartThread& start)
    : max_threads_(threads), budget_(std::max(budget, kPieceSize)), start_(start) {}

FileWriters::~FileWriters() {
  drop();
  (void)finish();
}

void FileWriters::start_writer() {
  if (threads_.start(start_, "vltx-write", [this] { write_loop(); })) {
    ++idle_;
  } else if (threads_.empty()) {
    refused_ = true;
  }
}

bool FileWriters::use_threads() {
  // Only this thread starts and stops writers: what it sees here stays.
  if (threads_.empty() && max_threads_ > 0 && !refused_) {
    std::lock_guard lock(mutex_);
    start_writer();
  }
  return threaded();
}

void FileWriters::wake_caller() {
  if (caller_waits_) room_.notify_one();
}

void FileWriters::release(const Piece& piece) { held_ -= piece.capacity; }

void FileWriters::fail(std::uint64_t number, const std::string& text, base::Failure f) {
  // The first file in order wins, as it would when written one by one.
  if (number > failed_before_.load()) return;
  failure_ = std::move(f).context("извлечение " + text);
  failed_before_ = number;
  wake_caller();
}

void FileWriters::refuse(std::uint64_t number, const std::string& text) {
  ++refused_file_count_;
  refused_files_.push_back(Refused{number, text});
  // Only the lowest numbers are reported: the rest is trimmed now and then,
  // so a hostile archive of many such entries takes bounded memory.
  if (refused_files_.size() >= 2 * kRefusedKept) {
    auto by_number = [](const Refused& a, const Refused& b) { return a.number < b.number; };
    std::nth_element(refused_files_.begin(), refused_files_.begin() + kRefusedKept, refused_files_.end(), by_number);
    refused_files_.resize(kRefusedKept);
  }
}

std::vector<FileWriters::Refused> FileWriters::refused_files() const {
  std::vector<Refused> out = refused_files_;
  std::sort(out.begin(), out.end(), [](const Refused& a, const Refused& b) { return a.number < b.number; });
  if (out.size() > kRefusedKept) out.resize(kRefusedKept);
  return out;
}

void FileWriters::fail_here(base::Failure f) {
  {
    std::lock_guard lock(mutex_);
    fail(here_->number, here_->target.text, std::move(f));
  }
  here_.reset();
}

void FileWriters::wait_for_key(std::unique_lock<std::mutex>& lock, const std::string& key) {
  if (!writing_.contains(key)) return;
  // The earlier file of that path must be on its way first.
  work_.notify_one();
  caller_waits_ = true;
  room_.wait(lock, [&] { return failed() || !writing_.contains(key); });
  caller_waits_ = false;
}

bool FileWriters::queue(std::unique_lock<std::mutex>& lock, std::unique_ptr<Job>& job) {
  wait_for_key(lock, job->target.key);
  if (failed()) return false;
  writing_.insert(job->target.key);
  const platform::Dir* id = job->target.folder.get();
  Folder& folder = folders_[id];
  if (!folder.owned && folder.jobs.empty()) ready_.push_back(id);
  folder.jobs.push_back(std::move(job));
  return true;
}

void FileWriters::flush() {
  if (batch_.empty()) return;
  {
    std::unique_lock lock(mutex_);
    for (std::unique_ptr<Job>& job : batch_) {
      if (!queue(lock, job)) release(job->piece);
    }
    if (idle_ == 0 && threads_.size() < max_threads_) start_writer();
  }
  batch_.clear();
  // One writer is enough: it wakes another when more folders wait.
  work_.notify_one();
}

void FileWriters::wait_for_path(const std::string& key) {
  if (!threaded()) return;
  flush();
  std::unique_lock lock(mutex_);
  if (!writing_.contains(key)) return;
  caller_waits_ = true;
  room_.wait(lock, [&] { return !writing_.contains(key); });
  caller_waits_ = false;
}

std::optional<FileWriters::Piece> FileWriters::piece(std::size_t size) {
  size = std::min(std::max<std::size_t>(size, 1), kPieceSize);
  if (failed()) return std::nullopt;
  // Only this thread adds to `held_`: room seen here stays.
  if (held_.load() + size > budget_) {
    // The writers can only make room from what they were given.
    flush();
    std::unique_lock lock(mutex_);
    while (!failed() && held_.load() + size > budget_ && held_.load() > 0) {
      if (!ready_.empty()) {
        // Files no writer has taken yet: written here rather than waited
        // for, since a writer that was woken may not run for a while on a
        // busy machine.
        write_folder(lock, true);
        continue;
      }
      caller_waits_ = true;
      room_.wait(lock);
      caller_waits_ = false;
    }
    if (failed()) return std::nullopt;
  }
  held_ += size;
  Piece p;
  p.bytes.reset(new std::uint8_t[size]);
  p.capacity = size;
  return p;
}

bool FileWriters::whole(FileTarget target, Piece piece) {
  if (!use_threads()) {
    const bool ok = start_here(std::move(target), false) && write({piece.bytes.get(), piece.size}) && end();
    if (!ok) drop();
    release(piece);
    return ok;
  }
  auto job = std::make_unique<Job>();
  job->number = next_number_++;
  job->target = std::move(target);
  job->piece = std::move(piece);
  batch_.push_back(std::move(job));
  if (batch_.size() >= kBatch) flush();
  return !failed();
}

namespace {

// A large file that will replace a copy of itself: the copy's pages leave
// the cache first (they would go with it a moment later), so the new data
// fills memory just freed, as when the copy is removed before extracting.
// Memory left untouched for a while can cost far more to fill: a virtual
// machine's host hands it back page by page (a 2 GiB file took a second
// longer to write beside its cached copy).
void drop_cached_copy(const FileTarget& target) {
  auto info = target.folder->child_info(target.name);
  if (!info.ok() || info->kind != platform::FileKind::File) return;
  if (auto copy = target.folder->open_file_read(target.name); copy.ok()) copy->file.drop_cached();
}

}  // namespace

bool FileWriters::begin(FileTarget target) { return start_here(std::move(target), true); }

bool FileWriters::start_here(FileTarget target, bool large) {
  const std::uint64_t number = next_number_++;
  if (threaded()) {
    // An earlier file of that path, maybe still in the batch, goes first.
    flush();
    std::unique_lock lock(mutex_);
    wait_for_key(lock, target.key);
  }
  if (failed()) return false;
  if (large) drop_cached_copy(target);
  auto writing = FileWriting::begin(target);
  if (!writing.ok()) {
    std::lock_guard lock(mutex_);
    fail(number, target.text, std::move(writing).error());
    return false;
  }
  here_.emplace(Here{std::move(writing).value(), number, std::move(target)});
  return true;
}

bool FileWriters::write(std::span<const std::uint8_t> bytes) {
  if (failed()) return false;
  Status s = here_->writing.write(bytes);
  if (!s.ok()) {
    fail_here(std::move(s).error());
    return false;
  }
  return true;
}

bool FileWriters::end() {
  // Written one by one, a file after a failed one would not be there.
  if (after_failure(here_->number)) {
    drop();
    return false;
  }
  auto committed = here_->writing.commit(here_->target);
  if (!committed.ok()) {
    fail_here(std::move(committed).error());
    return false;
  }
  if (*committed == platform::TempFile::Committed::Kept) {
    std::lock_guard lock(mutex_);
    refuse(here_->number, here_->target.text);
  }
  here_.reset();
  return !failed();
}

void FileWriters::drop() { here_.reset(); }

Status FileWriters::finish() {
  if (threaded()) {
    flush();
    threads_.stop(mutex_, work_, stopping_);
  }
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  return {};
}

void FileWriters::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;
    --idle_;
    write_folder(lock, false);
    ++idle_;
  }
}

void FileWriters::write_folder(std::unique_lock<std::mutex>& lock, bool one_batch) {
  const platform::Dir* id = ready_.front();
  ready_.pop_front();
  Folder& folder = folders_[id];
  folder.owned = true;
  // Others may take the other folders.
  if (!ready_.empty() && idle_ > 0) work_.notify_one();
  std::vector<std::unique_ptr<Job>> taken;
  while (!folder.jobs.empty()) {
    while (taken.size() < kBatch && !folder.jobs.empty()) {
      taken.push_back(std::move(folder.jobs.front()));
      folder.jobs.pop_front();
    }
    lock.unlock();
    for (const std::unique_ptr<Job>& job : taken) {
      // After a failure, files later in order are not written (as one by
      // one they would not be); the earlier ones still are.
      if (after_failure(job->number)) continue;
      try {
        write_job(*job);
      } catch (...) {
        std::lock_guard guard(mutex_);
        fail(job->number, job->target.text, current_exception_failure());
      }
    }
    std::size_t freed = 0;
    for (const std::unique_ptr<Job>& job : taken) freed += job->piece.capacity;
    // Freed before the lock is taken again: nobody waits for that.
    std::vector<std::string> done;
    for (std::unique_ptr<Job>& job : taken) done.push_back(std::move(job->target.key));
    taken.clear();
    lock.lock();
    held_ -= freed;
    for (const std::string& key : done) writing_.erase(key);
    if (caller_waits_) {
      // Woken with the lock let go, so that it does not wake only to wait
      // for it.
      lock.unlock();
      room_.notify_one();
      lock.lock();
    }
    if (one_batch) break;
  }
  folder.owned = false;
  if (folder.jobs.empty()) {
    folders_.erase(id);
  } else {
    // The caller wrote one batch; the rest goes back first in line.
    ready_.push_front(id);
  }
}

void FileWriters::write_job(const Job& job) {
  auto writing = FileWriting::begin(job.target);
  Status s = writing.ok() ? writing->write({job.piece.bytes.get(), job.piece.size}) : Status(std::move(writing).error());
  if (s.ok()) {
    auto committed = writing->commit(job.target);
    if (committed.ok() && *committed == platform::TempFile::Committed::Kept) {
      std::lock_guard lock(mutex_);
      refuse(job.number, job.target.text);
      return;
    }
    if (!committed.ok()) s = std::move(committed).error();
  }
  if (!s.ok()) {
    std::lock_guard lock(mutex_);
    fail(job.number, job.target.text, std::move(s).error());
  }
}

}  // namespace vltx::archive::detail

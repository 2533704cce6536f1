// The writers of extracted files and their hand-over from the reading thread.
#include "archive/detail/file_writers.hpp"

#include <algorithm>
#include <utility>

#include "archive/detail/guard.hpp"

namespace vltx::detail {

Result<FileWriting> FileWriting::begin(const FileTarget& target) {
  // The folder stays open while the target holds it: no copy of its
  // descriptor per file.
  VLTX_TRY_ASSIGN(platform::TempFile temp,
                  platform::TempFile::create_in(target.folder->fd(), kPrefix, kSuffix, /*borrow_folder=*/true));
  return FileWriting(std::move(temp));
}

Status FileWriting::commit(const FileTarget& target) {
  platform::File& file = temp_.file();
  VLTX_TRY(platform::set_file_times(file, target.mtime));
  if (target.read_only) {
    VLTX_TRY_ASSIGN(platform::FileInfo info, platform::fstat_info(file));
    VLTX_TRY(file.set_mode(info.mode & ~0222u));
  }
  // Replaces a file or a planted link of that name (never writing through
  // it); a folder of that name stays and is an error.
  return temp_.commit_in_folder(target.name);
}

FileWriters::FileWriters(unsigned threads, std::size_t budget, const StartThread& start)
    : max_threads_(threads), budget_(std::max(budget, kPieceSize)), start_(start) {
  if (max_threads_ > 0) {
    std::lock_guard lock(mutex_);
    start_writer();
  }
}

FileWriters::~FileWriters() {
  if (current_ || here_) drop();
  (void)finish();
}

void FileWriters::start_writer() {
  if (threads_.start(start_, "vltx-write", [this] { write_loop(); })) ++idle_;
}

void FileWriters::wake_caller() {
  if (caller_waits_) room_.notify_one();
}

void FileWriters::release(Piece piece) {
  // Spare pieces count against the budget like the others.
  if (piece.capacity == kPieceSize) {
    piece.size = 0;
    spare_.push_back(std::move(piece));
  } else {
    held_ -= piece.capacity;
  }
}

void FileWriters::fail(const Job& job, Failure f) {
  // The first file in order wins, as it would when written one by one.
  if (job.number > failed_before_.load()) return;
  failure_ = std::move(f).context("извлечение " + job.target.text);
  failed_before_ = job.number;
  wake_caller();
}

std::shared_ptr<FileWriters::Job> FileWriters::make_job(FileTarget target) {
  auto job = std::make_shared<Job>();
  job->number = next_number_++;
  job->target = std::move(target);
  return job;
}

bool FileWriters::queue(std::unique_lock<std::mutex>& lock, std::shared_ptr<Job> job) {
  if (writing_.contains(job->target.key)) {
    // The earlier file of that path must be on its way first.
    work_.notify_all();
    caller_waits_ = true;
    room_.wait(lock, [&] { return failed() || !writing_.contains(job->target.key); });
    caller_waits_ = false;
  }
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
  std::unique_lock lock(mutex_);
  for (std::shared_ptr<Job>& job : batch_) {
    if (!failed()) {
      if (queue(lock, job)) continue;
    }
    for (Piece& piece : job->pieces) release(std::move(piece));
  }
  batch_.clear();
  if (idle_ == 0 && threads_.size() < max_threads_) start_writer();
  work_.notify_all();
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

bool FileWriters::whole(FileTarget target, Piece piece) {
  if (!threaded()) {
    if (!begin(std::move(target)) || !add(std::move(piece))) return false;
    return end();
  }
  std::shared_ptr<Job> job = make_job(std::move(target));
  job->pieces.push_back(std::move(piece));
  job->complete = true;
  batch_.push_back(std::move(job));
  if (batch_.size() >= kBatch) flush();
  return !failed();
}

bool FileWriters::begin(FileTarget target) {
  std::shared_ptr<Job> job = make_job(std::move(target));
  if (!threaded()) {
    if (failed()) return false;
    auto writing = FileWriting::begin(job->target);
    if (!writing.ok()) {
      std::lock_guard lock(mutex_);
      fail(*job, std::move(writing).error());
      return false;
    }
    here_.emplace(std::move(writing).value());
    current_ = std::move(job);
    return true;
  }
  flush();
  std::unique_lock lock(mutex_);
  if (!queue(lock, job)) return false;
  if (idle_ == 0 && threads_.size() < max_threads_) start_writer();
  work_.notify_one();
  current_ = std::move(job);
  return true;
}

std::optional<FileWriters::Piece> FileWriters::piece(std::size_t size) {
  size = std::min(std::max<std::size_t>(size, 1), kPieceSize);
  if (failed()) return std::nullopt;
  Piece p;
  if (size == kPieceSize) {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      p = std::move(spare_.back());
      spare_.pop_back();
      return p;
    }
  }
  // Only this thread adds to `held_`: room seen here stays.
  if (held_.load() + size > budget_) {
    // The writers can only make room from what they were given.
    flush();
    std::unique_lock lock(mutex_);
    auto room = [&] {
      while (held_.load() + size > budget_ && !spare_.empty()) {
        held_ -= spare_.back().capacity;
        spare_.pop_back();
      }
      return failed() || held_.load() + size <= budget_ || held_.load() == 0;
    };
    caller_waits_ = true;
    room_.wait(lock, room);
    caller_waits_ = false;
    if (failed()) return std::nullopt;
  }
  held_ += size;
  p.bytes.reset(new std::uint8_t[size]);
  p.capacity = size;
  return p;
}

bool FileWriters::add(Piece piece) {
  if (!threaded()) {
    Status s = here_->write(std::span<const std::uint8_t>(piece.bytes.get(), piece.size));
    std::lock_guard lock(mutex_);
    release(std::move(piece));
    if (!s.ok()) {
      fail(*current_, std::move(s).error());
      here_.reset();
      current_.reset();
      return false;
    }
    return true;
  }
  std::lock_guard lock(mutex_);
  if (failed() || current_->dropped) {
    release(std::move(piece));
    return !failed();
  }
  current_->pieces.push_back(std::move(piece));
  current_->more.notify_one();
  return true;
}

bool FileWriters::end() {
  if (!threaded()) {
    Status s = here_->commit(current_->target);
    if (!s.ok()) {
      std::lock_guard lock(mutex_);
      fail(*current_, std::move(s).error());
    }
    here_.reset();
    current_.reset();
    return s.ok();
  }
  std::lock_guard lock(mutex_);
  current_->complete = true;
  current_->more.notify_one();
  current_.reset();
  return !failed();
}

void FileWriters::drop() {
  here_.reset();
  if (!current_) return;
  std::lock_guard lock(mutex_);
  current_->dropped = true;
  while (!current_->pieces.empty()) {
    release(std::move(current_->pieces.front()));
    current_->pieces.pop_front();
  }
  current_->more.notify_one();
  current_.reset();
}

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
  std::vector<std::shared_ptr<Job>> taken;
  std::vector<bool> whole, skipped;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;
    --idle_;
    const platform::Dir* id = ready_.front();
    ready_.pop_front();
    Folder& folder = folders_[id];
    folder.owned = true;
    // Others may take the other folders.
    if (!ready_.empty() && idle_ > 0) work_.notify_one();
    while (!folder.jobs.empty()) {
      // A file still streaming goes alone; whole ones go in a batch.
      do {
        taken.push_back(std::move(folder.jobs.front()));
        folder.jobs.pop_front();
      } while (taken.back()->complete && taken.size() < kBatch && !folder.jobs.empty() &&
               folder.jobs.front()->complete);
      // The reading thread sets both flags under the lock: read them here.
      whole.clear();
      skipped.clear();
      for (const std::shared_ptr<Job>& job : taken) {
        whole.push_back(job->complete);
        skipped.push_back(job->dropped);
      }
      lock.unlock();
      for (std::size_t i = 0; i < taken.size(); ++i) {
        const std::shared_ptr<Job>& job = taken[i];
        // After a failure, files later in order are not written (as one
        // by one they would not be); the earlier ones still are.
        if (after_failure(*job) || skipped[i]) continue;
        try {
          write_job(*job, whole[i]);
        } catch (...) {
          std::lock_guard guard(mutex_);
          fail(*job, current_exception_failure());
        }
      }
      lock.lock();
      for (const std::shared_ptr<Job>& job : taken) {
        job->dropped = true;
        for (Piece& piece : job->pieces) release(std::move(piece));
        job->pieces.clear();
        writing_.erase(job->target.key);
      }
      taken.clear();
      wake_caller();
    }
    folders_.erase(id);
    ++idle_;
  }
}

void FileWriters::write_job(Job& job, bool whole) {
  auto fail_job = [&](Failure f) {
    std::lock_guard lock(mutex_);
    fail(job, std::move(f));
  };
  auto writing = FileWriting::begin(job.target);
  if (!writing.ok()) return fail_job(std::move(writing).error());
  if (whole) {
    // A whole file: its pieces are this writer's alone now.
    for (const Piece& piece : job.pieces) {
      Status s = writing->write(std::span<const std::uint8_t>(piece.bytes.get(), piece.size));
      if (!s.ok()) return fail_job(std::move(s).error());
    }
  } else {
    std::unique_lock lock(mutex_);
    for (;;) {
      job.more.wait(lock, [&] { return job.dropped || job.complete || !job.pieces.empty(); });
      if (job.dropped) return;
      if (job.pieces.empty()) break;
      Piece piece = std::move(job.pieces.front());
      job.pieces.pop_front();
      lock.unlock();
      Status s = writing->write(std::span<const std::uint8_t>(piece.bytes.get(), piece.size));
      lock.lock();
      release(std::move(piece));
      wake_caller();
      if (!s.ok()) {
        fail(job, std::move(s).error());
        return;
      }
    }
  }
  Status s = writing->commit(job.target);
  if (!s.ok()) fail_job(std::move(s).error());
}

}  // namespace vltx::detail

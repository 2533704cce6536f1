// The block channel between the producer and the compressor.
#include "archive/detail/channel.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vltx::archive::detail {

// A zero block size becomes 1, and at least three buffers may ever be allocated; pool_left_ counts
// those not yet made.
BlockChannel::BlockChannel(std::size_t block, std::size_t blocks)
    : block_(block == 0 ? 1 : block), pool_left_(std::max<std::size_t>(blocks, 3)) {}

// Called with the lock held and returns with it held again; an empty block is not queued, and
// resetting writing_ makes the next write take a fresh buffer.
void BlockChannel::hand_over(std::unique_lock<std::mutex>& lock) {
  if (writing_.length > 0) ready_.push_back(std::move(writing_));
  writing_ = Block{};
  lock.unlock();
  changed_.notify_all();
  lock.lock();
}

base::Status BlockChannel::write(std::span<const std::uint8_t> src) {
  while (!src.empty()) {
    // Only the writing thread touches writing_, so it is read unlocked; a buffer comes from free_
    // first, else from the allocation budget.
    if (writing_.bytes.size() == 0) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return reading_closed_ || !free_.empty() || pool_left_ > 0; });
      if (reading_closed_) return base::Failure::from_errno(EPIPE);
      if (!free_.empty()) {
        writing_.bytes = std::move(free_.back());
        free_.pop_back();
      } else {
        --pool_left_;
        lock.unlock();
        writing_.bytes = base::SecretBytes(block_);
      }
    }
    const std::size_t n = std::min(src.size(), block_ - writing_.length);
    std::memcpy(writing_.bytes.data() + writing_.length, src.data(), n);
    writing_.length += n;
    src = src.subspan(n);
    // With block 4 and 10 bytes, two full blocks are handed over and 2 bytes wait in writing_
    // until close_writing.
    if (writing_.length == block_) {
      std::unique_lock lock(mutex_);
      if (reading_closed_) return base::Failure::from_errno(EPIPE);
      hand_over(lock);
    }
  }
  return {};
}

void BlockChannel::close_writing() {
  std::unique_lock lock(mutex_);
  if (writing_closed_) return;
  writing_closed_ = true;
  hand_over(lock);
}

base::Result<std::size_t> BlockChannel::read(std::span<std::uint8_t> dst) {
  if (dst.empty()) return std::size_t{0};
  // The spent buffer returns to free_ and wakes a waiting writer; zero means end only once nothing
  // is queued and writing is closed.
  if (read_pos_ == reading_.length) {
    std::unique_lock lock(mutex_);
    if (reading_.bytes.size() != 0) free_.push_back(std::move(reading_.bytes));
    reading_ = Block{};
    read_pos_ = 0;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !ready_.empty() || writing_closed_; });
    if (ready_.empty()) return std::size_t{0};
    reading_ = std::move(ready_.front());
    ready_.pop_front();
  }
  const std::size_t n = std::min(dst.size(), reading_.length - read_pos_);
  std::memcpy(dst.data(), reading_.bytes.data() + read_pos_, n);
  read_pos_ += n;
  return n;
}

void BlockChannel::close_reading() {
  {
    std::lock_guard lock(mutex_);
    reading_closed_ = true;
    // Queued blocks are dropped, and a writer waiting or handing over then fails with EPIPE.
    ready_.clear();
  }
  changed_.notify_all();
}

}  // namespace vltx::archive::detail

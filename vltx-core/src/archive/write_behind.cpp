// The write-behind worker and the hand-over from the caller.
#include "archive/detail/write_behind.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace vltx::detail {

// Zero for block or depth becomes one, so a block holds at least a byte and the queue at least one
// block. If the thread cannot be started (std::thread throws std::system_error), started_ stays
// false and every write goes straight to the inner writer.
WriteBehindWriter::WriteBehindWriter(Writer& inner, std::size_t block, std::size_t depth)
    : inner_(inner), block_(block == 0 ? 1 : block), depth_(depth == 0 ? 1 : depth) {
  try {
    worker_ = std::thread([this] { run(); });
    started_ = true;
  } catch (const std::system_error&) {
    // No thread to spare: the caller's writes do the work.
  }
}

// After finish() has joined the worker, the thread is no longer joinable and this returns at once.
// Otherwise stopping_ makes the worker return at its next wake without writing the blocks still
// queued, so they are dropped.
WriteBehindWriter::~WriteBehindWriter() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

// The worker writes with the lock released. After the first error or exception, the blocks it
// takes later are not written, but their buffers still go back to spare_. closing_ without
// stopping_ ends the loop only once the queue is empty, so finish() drains every queued block
// first.
void WriteBehindWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || closing_ || !queue_.empty(); });
    if (stopping_ || queue_.empty()) return;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    const bool failed = error_ || thrown_;
    lock.unlock();
    // Room for the caller, which may be waiting for it.
    changed_.notify_all();
    std::optional<Failure> error;
    std::exception_ptr thrown;
    if (!failed) {
      try {
        Status s = inner_.write(block.bytes.span().first(block.length));
        if (!s.ok()) error = std::move(s).error();
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    if (error) error_ = std::move(error);
    if (thrown) thrown_ = thrown;
    spare_.push_back(std::move(block.bytes));
  }
}

// The worker's exception is rethrown on the caller's thread, with the caller's lock released
// first. thrown_ and error_ are never cleared, so every later call reports the same first failure
// again.
Status WriteBehindWriter::known_error(std::unique_lock<std::mutex>& lock) {
  if (thrown_) {
    std::exception_ptr thrown = thrown_;
    lock.unlock();
    std::rethrow_exception(thrown);
  }
  if (error_) return *error_;
  return {};
}

// Blocks while depth_ blocks are queued. With depth 2, a third hand-over waits until the worker
// pops one, unless a failure is already known. The new current_ reuses a spare buffer when there
// is one.
Status WriteBehindWriter::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < depth_ || error_ || thrown_; });
  Status known = known_error(lock);
  if (!known.ok()) {
    // Dropped, as everything after the first error.
    current_.length = 0;
    return known;
  }
  queue_.push_back(std::move(current_));
  current_ = Block{};
  if (!spare_.empty()) {
    current_.bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  return {};
}

// Copies into the current block and hands it over each time it fills. With block 4096, a
// 10000-byte write from empty hands over two blocks and keeps 1808 bytes. A failure returned here
// may come from an earlier block.
Status WriteBehindWriter::write(std::span<const std::uint8_t> src) {
  if (!started_) return inner_.write(src);
  if (finished_) return Failure("запись после завершения");
  while (!src.empty()) {
    if (current_.bytes.size() != block_) current_.bytes = SecretBytes(block_);
    const std::size_t n = std::min(src.size(), block_ - current_.length);
    std::memcpy(current_.bytes.data() + current_.length, src.data(), n);
    current_.length += n;
    src = src.subspan(n);
    if (current_.length == block_) VLTX_TRY(hand_over());
  }
  return {};
}

// Hands over the part block, lets the worker drain the queue and joins it. A second call returns
// success. The worker's first failure is reported ahead of the hand-over's own status.
Status WriteBehindWriter::finish() {
  if (!started_ || finished_) return {};
  finished_ = true;
  Status handed;
  if (current_.length > 0) handed = hand_over();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  std::unique_lock lock(mutex_);
  VLTX_TRY(known_error(lock));
  return handed;
}

}  // namespace vltx::detail

// The read-ahead worker and its hand-over to the caller.
#include "archive/detail/read_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "archive/detail/guard.hpp"

namespace vltx::detail {
namespace {

// What a fresh block is first read into; it doubles from there.
constexpr std::size_t kFirstFill = 64 * 1024;

}  // namespace

ReadAheadReader::ReadAheadReader(Reader& inner, std::size_t block, std::size_t depth, const StartThread& start)
    : inner_(inner), block_(block == 0 ? 1 : block), depth_(depth == 0 ? 1 : depth) {
  std::function<void()> body = [this] { run(); };
  try {
    worker_ = start ? start(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error&) {
    // No thread to spare: the caller's own reads do the work, as without
    // read-ahead.
  }
}

ReadAheadReader::~ReadAheadReader() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void ReadAheadReader::run() {
  for (;;) {
    SecretBytes bytes;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || ready_.size() < depth_; });
      if (stopping_) return;
      if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    std::optional<Failure> failed;
    bool at_end = false;
    std::size_t filled = 0;
    try {
      // A fresh block starts small and doubles as it fills (a spare one
      // comes at its full size): a short stream, a small archive, takes only
      // the memory it needs, not a whole block per opening.
      if (bytes.capacity() == 0) bytes = SecretBytes(std::min(block_, kFirstFill));
      // One block is filled as far as the stream gives it.
      while (filled < block_) {
        if (filled == bytes.size()) {
          SecretBytes larger(std::min(block_, bytes.size() * 2));
          std::memcpy(larger.data(), bytes.data(), filled);
          bytes = std::move(larger);  // the smaller one wipes itself
        }
        auto got = inner_.read(bytes.span().subspan(filled));
        if (!got.ok()) {
          failed = std::move(got).error();
          break;
        }
        if (*got == 0) {
          at_end = true;
          break;
        }
        filled += *got;
      }
    } catch (...) {
      failed = current_exception_failure();
    }
    {
      std::lock_guard lock(mutex_);
      if (filled > 0) ready_.push_back(Block{std::move(bytes), filled});
      if (failed) error_ = std::move(failed);
      if (failed || at_end) ended_ = true;
    }
    changed_.notify_all();
    if (failed || at_end) return;
  }
}

Result<std::size_t> ReadAheadReader::read(std::span<std::uint8_t> dst) {
  if (!worker_.joinable()) return inner_.read(dst);
  if (dst.empty()) return std::size_t{0};
  if (pos_ == current_.length) {
    std::unique_lock lock(mutex_);
    if (current_.bytes.size() != 0) spare_.push_back(std::move(current_.bytes));
    current_ = Block{};
    pos_ = 0;
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
      if (error_) return *error_;
      return std::size_t{0};
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    // Room for the worker, which may be waiting for it.
    changed_.notify_all();
  }
  std::size_t n = std::min(dst.size(), current_.length - pos_);
  std::memcpy(dst.data(), current_.bytes.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace vltx::detail

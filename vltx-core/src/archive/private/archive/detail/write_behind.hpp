// Write-behind: the sealing and writing of an archive run on a thread of
// their own, behind the compressor. Internal to the archive room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::detail {

// Collects what it is given into blocks of `block` bytes and passes each, in
// order and whole, to `inner` on a worker thread; at most `depth` full blocks
// wait for the worker, so a writer faster than `inner` waits for room and
// memory stays bounded. `inner` sees exactly the bytes written, in blocks
// of `block` bytes but the last; it must not be touched by anyone else until
// finish() returned or the writer is gone.
//
// The first error of `inner` is answered by every write after it is known
// and by finish(); the blocks after it are dropped. An exception thrown by
// `inner` is carried over and thrown again on the caller's thread by the
// next write or finish(). The blocks are wiped when the writer goes, like
// the plaintext they hold. When no thread can be started, writes go to
// `inner` on the caller's thread at once.
class WriteBehindWriter final : public Writer {
 public:
  WriteBehindWriter(Writer& inner, std::size_t block, std::size_t depth);
  // Stops the worker and joins it; blocks not yet written are dropped.
  ~WriteBehindWriter() override;
  WriteBehindWriter(const WriteBehindWriter&) = delete;
  WriteBehindWriter& operator=(const WriteBehindWriter&) = delete;

  Status write(std::span<const std::uint8_t> src) override;
  // Passes the held bytes on, waits until `inner` has taken every block and
  // joins the worker; returns the first error. Writes after it are refused.
  Status finish();

  bool threaded() const { return started_; }

 private:
  struct Block {
    SecretBytes bytes;
    std::size_t length = 0;
  };
  void run();
  // Hands the held block to the worker, waiting for room. Under no lock.
  Status hand_over();
  Status known_error(std::unique_lock<std::mutex>& lock);

  Writer& inner_;
  const std::size_t block_;
  const std::size_t depth_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;
  std::vector<SecretBytes> spare_;
  std::optional<Failure> error_;
  std::exception_ptr thrown_;
  bool closing_ = false;   // no more blocks will come
  bool stopping_ = false;  // drop everything and stop

  Block current_;
  bool started_ = false;
  bool finished_ = false;
  std::thread worker_;
};

}  // namespace vltx::detail

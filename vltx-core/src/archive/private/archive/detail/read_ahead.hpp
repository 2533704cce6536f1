// Read-ahead: the reading of an archive (file, decryption) runs on a thread
// of its own, ahead of the decompression and tar parsing of the caller.
// Internal to the archive room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::detail {

// Reads `inner` on a worker thread into at most `depth` blocks of `block`
// bytes waiting for the caller (plus one being filled and one being handed
// out), so memory stays bounded whatever the stream's length. The caller
// sees exactly what `inner` delivers, in order: its bytes, then its end or
// its first error (a thrown exception counts as that error, worded as the
// library's exception edge words it). After the end or an error the worker
// has stopped and every further read answers the same.
//
// The blocks are wiped when the reader goes, like the plaintext they hold.
// The destructor stops the worker and joins it; the worker finishes the one
// read of `inner` it may be in, so `inner` must outlive this reader. When no
// thread can be started, reads go to `inner` on the caller's thread.
class ReadAheadReader final : public Reader {
 public:
  using StartThread = std::function<std::thread(std::function<void()>)>;

  ReadAheadReader(Reader& inner, std::size_t block, std::size_t depth, const StartThread& start = {});
  ~ReadAheadReader() override;
  ReadAheadReader(const ReadAheadReader&) = delete;
  ReadAheadReader& operator=(const ReadAheadReader&) = delete;

  Result<std::size_t> read(std::span<std::uint8_t> dst) override;

  // Whether a worker thread reads ahead (false after a failed start).
  bool threaded() const { return worker_.joinable(); }

 private:
  struct Block {
    SecretBytes bytes;
    std::size_t length = 0;
  };
  void run();

  Reader& inner_;
  const std::size_t block_;
  const std::size_t depth_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;             // filled, in order
  std::vector<SecretBytes> spare_;      // handed back for reuse
  std::optional<Failure> error_;        // after the ready blocks
  bool ended_ = false;                  // the worker has stopped (end or error)
  bool stopping_ = false;               // asked by the destructor

  Block current_;                       // the caller's, outside the lock
  std::size_t pos_ = 0;
  std::thread worker_;
};

}  // namespace vltx::detail

// Sealing on several threads: the compressed payload is cut into 1 MiB
// chunks, each sealed on one of a few threads and written, in order, by one
// more. Internal to the archive room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "archive/detail/chunk_threads.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::archive::detail {

// Writes exactly the bytes of an EncryptingWriter with the same key, nonce
// prefix and associated data (the chunks are independent once their number
// is fixed, so they may be sealed in any order and on any thread): every
// full 1 MiB is a chunk, finish() seals the final one (possibly empty).
//
// The chunks live in a fixed pool of `threads` + 3 frames, each filled in
// place by write(), sealed in place and written from where it is: nothing
// is copied between the stages, and a writer faster than `out` waits for a
// free frame, so memory stays bounded. `out` sees the frames in order, one
// write each, on the output thread; it must not be touched by anyone else
// until finish() returned or the writer is gone.
//
// The first error (of `out`, or "ошибка шифрования", or "архив слишком
// большой" after the 2^32-th chunk) is answered by every write after it is
// known and by finish(); the frames after it are dropped. An exception
// thrown by `out` is carried over and thrown again on the caller's thread.
// The frames and the key are wiped when the writer goes. When a thread
// cannot be started, sealing and writing happen on the caller's thread.
class SealingWriter final : public base::Writer {
 public:
  using Keys = ChunkKeys;
  using StartThread = detail::StartThread;

  // `threads` seal (at least one); names given to the threads are
  // "vltx-seal" and "vltx-write".
  SealingWriter(base::Writer& out, const Keys& keys, unsigned threads, const StartThread& start = {});
  // Stops the threads and joins them; frames not yet written are dropped.
  ~SealingWriter() override;
  SealingWriter(const SealingWriter&) = delete;
  SealingWriter& operator=(const SealingWriter&) = delete;

  base::Status write(std::span<const std::uint8_t> src) override;
  // Waits until `out` has taken every full chunk and joins the threads;
  // returns the first error. Later writes are sealed on the caller's thread.
  base::Status drain();
  // Drains, then seals the final chunk and writes it (and flushes `out`) on
  // the caller's thread; returns the first error. Writes after it are
  // refused.
  base::Status finish();

  bool threaded() const { return !threads_.empty(); }

 private:
  enum class State { Free, Filling, Queued, Sealed };
  struct Frame {
    base::SecretBytes bytes;
    std::size_t plain = 0;   // plaintext bytes at offset 4
    std::size_t length = 0;  // the sealed frame's length (0: the cipher refused)
    std::uint32_t number = 0;
    bool last = false;
    State state = State::Free;
  };
  void seal_loop();
  void write_loop();
  // Takes a free frame for the caller to fill, waiting for one.
  base::Status take_frame(std::unique_lock<std::mutex>& lock);
  // Numbers the caller's frame and queues it for sealing and writing.
  base::Status submit(bool last);
  base::Status known_error(std::unique_lock<std::mutex>& lock);
  // Writes one sealed frame to `out` and says what went wrong; record()
  // keeps the first of each (under the lock, or without threads).
  struct Outcome {
    std::optional<base::Failure> error;
    std::exception_ptr thrown;
  };
  Outcome emit(const Frame& frame);
  void record(Outcome outcome);
  void stop_threads();

  base::Writer& out_;
  base::SecretBytes key_;
  std::vector<std::uint8_t> prefix_;
  std::vector<std::uint8_t> aad_;
  std::uint32_t counter_;
  bool counter_spent_ = false;  // the 2^32-th chunk has been numbered

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::deque<std::size_t> to_seal_;   // in order
  std::deque<std::size_t> to_write_;  // in order
  std::optional<base::Failure> error_;
  std::exception_ptr thrown_;
  bool closing_ = false;   // no more frames will come
  bool stopping_ = false;  // drop everything and stop
  bool writing_done_ = false;  // the output thread has ended

  std::optional<std::size_t> current_;  // the caller's frame, outside the lock
  bool finished_ = false;
  ChunkThreads threads_;
};

}  // namespace vltx::archive::detail

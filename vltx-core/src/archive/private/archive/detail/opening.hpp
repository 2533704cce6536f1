// Opening on several threads: the chunks of a payload are read from the file
// on one thread and opened (checked and decrypted) on a few others, ahead of
// the caller, who takes them in order. Internal to the archive room.
//
// The caller never waits for a thread that has not begun its work: when the
// chunk it needs next is read but not yet taken by an opener, it opens it
// itself, and when nothing is read and the reading thread is not reading, it
// reads it itself. While an opener is at the chunk it needs next, it opens
// the chunks read after it rather than wait. On a busy machine a thread that
// was woken may not run for a while; the caller then goes on at the speed of
// one thread, as if there were none. The threads are woken in runs of work,
// not for every chunk: the reading thread when half the frames are free, an
// opener when chunks wait and it rests; and with the lock let go, so that a
// woken thread does not find it still held and wait again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "archive/detail/chunk_threads.hpp"
#include "base/codec.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::archive::detail {

// Delivers exactly what a DecryptingReader over `source` with the same key,
// nonce prefix and associated data delivers: the plaintext in order, then
// the end, or the first error that reader would give at the same place
// ("архив обрезан", "архив повреждён (размер блока)", a failed check,
// "архив повреждён (слишком много блоков)", "лишние данные после конца
// архива", or the source's own error), and that error again on every later
// read.
//
// The chunks live in a fixed pool of `threads` + 6 frames, each read, opened
// and handed out where it is (a frame holds a chunk as read and as opened),
// so memory stays bounded whatever the payload's length and nothing is
// copied between the stages. The frames and the key
// are wiped when the reader goes. The destructor stops the threads and joins
// them; the reading thread finishes the one read of `source` it may be in,
// so `source` must outlive this reader. When no thread can be started, the
// caller's reads do the work.
class OpeningReader final : public base::Reader {
 public:
  using Keys = ChunkKeys;
  using StartThread = detail::StartThread;
  // Frames in the pool besides one per opening thread.
  static constexpr std::size_t kFramesAhead = 6;

  // `threads` open chunks (at least one); the threads are named
  // "vltx-read" and "vltx-open".
  OpeningReader(base::Reader& source, const Keys& keys, unsigned threads, const StartThread& start = {});
  ~OpeningReader() override;
  OpeningReader(const OpeningReader&) = delete;
  OpeningReader& operator=(const OpeningReader&) = delete;

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;

  bool threaded() const { return !threads_.empty(); }

 private:
  enum class State { Free, Reading, Read, Opening, Opened };
  struct Frame {
    base::Bytes sealed;       // ciphertext and tag, as read
    base::SecretBytes plain;  // opened beside it: a failed try wipes its output
    std::uint32_t number = 0;
    enum class Result { Failed, Chunk, Final } opened = Result::Failed;
    State state = State::Free;
  };
  // What the reading thread found next: a frame, the end of the source, or
  // a fault (after `bytes_seen` bytes of the item: any byte after the final
  // chunk is one too many).
  struct Item {
    std::optional<std::size_t> frame;
    std::optional<base::Failure> fault;
    bool bytes_seen = false;
  };
  // The reading thread, once it ran out of frames, waits until all but two
  // are free again: the two still ahead of the caller keep it going while
  // the next run is read and opened.
  std::size_t refill() const { return frames_.size() - 2; }
  void read_loop();
  void open_loop();
  // Reads the next item into a free frame, holding the turn to read, and
  // gives its frame (under the lock, which it lets go while reading). The
  // openers get it unless the caller read it, to open it itself.
  std::optional<std::size_t> read_next(std::unique_lock<std::mutex>& lock, bool by_caller);
  // Opens frame `index` (under the lock, which it lets go while opening).
  void open_taken(std::unique_lock<std::mutex>& lock, std::size_t index);
  // Reads the next item of the source into a free frame (whoever holds the
  // turn to read, or the caller alone without threads).
  Item read_item(std::size_t frame);
  void open_frame(Frame& f);
  // The next item in order, waiting for it (and for its frame to be opened).
  Item next_item();
  void release_current();
  base::Result<std::size_t> fail(base::Failure f);
  void stop_threads();

  base::Reader& source_;
  base::SecretBytes key_;
  std::vector<std::uint8_t> prefix_;
  std::vector<std::uint8_t> aad_;
  std::uint32_t counter_;  // the reading side's next chunk number
  bool counter_spent_ = false;

  std::mutex mutex_;
  std::condition_variable reader_wakes_;
  std::condition_variable opener_wakes_;
  std::condition_variable caller_wakes_;
  std::vector<Frame> frames_;
  std::size_t free_frames_ = 0;
  std::deque<std::size_t> to_open_;
  std::deque<Item> items_;  // in order
  unsigned idle_openers_ = 0;
  bool reading_ = false;  // someone holds the turn to read
  bool reader_waits_ = false;
  // The caller waits for this frame to be opened, or (none) for the next item.
  std::optional<std::optional<std::size_t>> caller_waits_for_;
  bool reading_ended_ = false;
  bool stopping_ = false;

  // The caller's side.
  std::optional<std::size_t> current_;
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  bool finished_ = false;
  std::optional<base::Failure> failed_;
  ChunkThreads threads_;
};

}  // namespace vltx::archive::detail

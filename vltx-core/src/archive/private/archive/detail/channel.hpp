// The hand-over between the producer of a tar stream and the compressor:
// blocks from a fixed pool, passed by pointer. Internal to the archive room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::archive::detail {

// What a pipe between two threads does, without the copies into and out of
// the kernel: the writer fills blocks of `block` bytes from a pool of
// `blocks` (at least 3: one filling, one being read, one waiting), the
// reader takes them in order. Memory stays at the pool, whatever the speeds.
//
// Closing either end wakes the other: after the read end closed, writes fail
// with the error a broken pipe gives (IoKind::BrokenPipe); after the write
// end closed, reads deliver what was written (the partly filled block too)
// and then 0. The blocks are wiped when the channel goes, like the plaintext
// they hold. Each end is used by one thread; both may be closed more than
// once.
class BlockChannel {
 public:
  BlockChannel(std::size_t block, std::size_t blocks);

  base::Status write(std::span<const std::uint8_t> src);
  void close_writing();
  base::Result<std::size_t> read(std::span<std::uint8_t> dst);
  void close_reading();

 private:
  struct Block {
    base::SecretBytes bytes;
    std::size_t length = 0;
  };
  // Passes the writer's block on (a partly filled one when closing).
  void hand_over(std::unique_lock<std::mutex>& lock);

  const std::size_t block_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<base::SecretBytes> free_;
  std::deque<Block> ready_;
  std::size_t pool_left_;  // blocks not yet allocated
  bool writing_closed_ = false;
  bool reading_closed_ = false;

  Block writing_;  // the writer's, outside the lock
  Block reading_;  // the reader's, outside the lock
  std::size_t read_pos_ = 0;
};

// The two ends as the streams the stages expect; each closes its end when
// it goes, on every way out of its stage.
class ChannelWriter final : public base::Writer {
 public:
  explicit ChannelWriter(std::shared_ptr<BlockChannel> channel) : channel_(std::move(channel)) {}
  ~ChannelWriter() override { close(); }
  ChannelWriter(ChannelWriter&&) = default;
  base::Status write(std::span<const std::uint8_t> src) override { return channel_->write(src); }
  void close() {
    if (channel_) channel_->close_writing();
  }

 private:
  std::shared_ptr<BlockChannel> channel_;
};

class ChannelReader final : public base::Reader {
 public:
  ChannelReader() = default;
  explicit ChannelReader(std::shared_ptr<BlockChannel> channel) : channel_(std::move(channel)) {}
  ~ChannelReader() override { close(); }
  ChannelReader(ChannelReader&&) = default;
  ChannelReader& operator=(ChannelReader&& other) noexcept {
    close();
    channel_ = std::move(other.channel_);
    return *this;
  }
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override { return channel_->read(dst); }
  void close() {
    if (channel_) channel_->close_reading();
  }

 private:
  std::shared_ptr<BlockChannel> channel_;
};

}  // namespace vltx::archive::detail

// The sealing stage and the producer's channel on their own: the bytes they
// pass on, their errors, their bounds.
#include "archive/detail/sealing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compression/compress.hpp"
#include "archive/detail/channel.hpp"
#include "base/codec.hpp"
#include "crypto/random.hpp"
#include "crypto/stream.hpp"

using vltx::base::Bytes;
using vltx::base::Status;
using vltx::crypto::kChunkPlainSize;

namespace vltx::archive::detail {
namespace {

Bytes numbered(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + i / 253);
  return out;
}

const Bytes kKey(32, 0x42), kNonce(19, 0x17), kAad(32, 0x99);

// Records every write it takes; fails or throws at its `fail_at`-th write.
class Sink final : public base::Writer {
 public:
  int fail_at = -1;
  bool throw_instead = false;
  std::atomic<int> writes{0};
  std::atomic<bool> hold{false};
  Bytes bytes;

  Status write(std::span<const std::uint8_t> src) override {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int index = writes++;
    if (index == fail_at) {
      if (throw_instead) throw std::runtime_error("sink threw");
      return base::Failure("sink full");
    }
    bytes.insert(bytes.end(), src.begin(), src.end());
    return {};
  }
};

Bytes sealed_in_line(const Bytes& data, std::uint32_t first = 0) {
  base::VectorWriter out;
  crypto::EncryptingWriter sealed(out, kKey, kNonce, kAad, crypto::detail::FirstChunk{first});
  EXPECT_TRUE(sealed.write(data).ok());
  EXPECT_TRUE(sealed.finish().ok());
  return out.bytes();
}

// Sealed on any number of threads, in any write steps, the bytes are those
// of the stream cipher sealing in line: same chunks, same order.
TEST(Sealing, TheBytesAreThoseOfTheStreamInLine) {
  const std::size_t M = kChunkPlainSize;
  struct Case {
    std::size_t size, write_step;
  } cases[] = {
      {0, 100},               // only the empty final chunk
      {1, 1},                 //
      {M - 1, 70000},         //
      {M, M},                 // a full chunk, then an empty final one
      {M + 1, 333333},        //
      {5 * M + 12345, M + 7},  // writes across chunk borders
  };
  for (unsigned threads : {1u, 3u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.size << " in steps of " << c.write_step << ", " << threads << " threads");
      const Bytes data = numbered(c.size);
      Sink sink;
      SealingWriter sealing(sink, {kKey, kNonce, kAad}, threads);
      ASSERT_TRUE(sealing.threaded());
      for (std::size_t at = 0; at < data.size(); at += c.write_step) {
        const std::size_t n = std::min(c.write_step, data.size() - at);
        ASSERT_TRUE(sealing.write(std::span(data).subspan(at, n)).ok());
      }
      ASSERT_TRUE(sealing.finish().ok());
      EXPECT_EQ(sink.bytes, sealed_in_line(data));
      EXPECT_FALSE(sealing.write(data).ok()) << "a write after finish";
    }
  }
}

// Without threads (the system refuses them) the caller seals: same bytes.
TEST(Sealing, WithoutThreadsTheCallerSeals) {
  const Bytes data = numbered(3 * kChunkPlainSize + 5);
  Sink sink;
  SealingWriter sealing(sink, {kKey, kNonce, kAad}, 2, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_FALSE(sealing.threaded());
  ASSERT_TRUE(sealing.write(data).ok());
  ASSERT_TRUE(sealing.finish().ok());
  EXPECT_EQ(sink.bytes, sealed_in_line(data));
}

// The first error of the writer below reaches the caller, by a later write or
// by finish(), and nothing is passed on after it.
TEST(Sealing, TheFirstErrorBelowReachesTheCaller) {
  const std::size_t M = kChunkPlainSize;
  for (int fail_at : {0, 2, 7}) {
    SCOPED_TRACE(fail_at);
    Sink sink;
    sink.fail_at = fail_at;
    SealingWriter sealing(sink, {kKey, kNonce, kAad}, 2);
    const Bytes data = numbered(M / 2);
    std::optional<base::Failure> seen;
    for (int i = 0; i < 16 && !seen; ++i) {
      Status s = sealing.write(data);
      if (!s.ok()) seen = std::move(s).error();
    }
    Status finished = sealing.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().full(), "sink full");
    if (seen) {
      EXPECT_EQ(seen->full(), "sink full");
    }
    EXPECT_EQ(sink.writes.load(), fail_at + 1) << "frames were passed on after the error";
    EXPECT_EQ(sink.bytes.size(), static_cast<std::size_t>(fail_at) * (M + 20));
  }
}

TEST(Sealing, AnExceptionBelowIsThrownOnTheCallersThread) {
  Sink sink;
  sink.fail_at = 1;
  sink.throw_instead = true;
  SealingWriter sealing(sink, {kKey, kNonce, kAad}, 2);
  const Bytes data = numbered(kChunkPlainSize);
  EXPECT_THROW(
      {
        for (int i = 0; i < 10; ++i) (void)sealing.write(data);
        (void)sealing.finish();
      },
      std::runtime_error);
}

// A caller faster than the writer below waits once the pool is in use.
TEST(Sealing, HoldsNoMoreThanItsPool) {
  Sink sink;
  sink.hold = true;
  const unsigned threads = 2;
  SealingWriter sealing(sink, {kKey, kNonce, kAad}, threads);
  const Bytes data = numbered(kChunkPlainSize);
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; i < 12; ++i) {
      if (!sealing.write(data).ok()) return;
      ++written;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The pool's frames (threads + 3) are full; the caller waits for one.
  EXPECT_LE(written.load(), static_cast<int>(threads) + 3);
  sink.hold = false;
  writer.join();
  EXPECT_EQ(written.load(), 12);
  ASSERT_TRUE(sealing.finish().ok());
  EXPECT_EQ(sink.bytes.size(), 12 * (kChunkPlainSize + 20) + 20);
}

// Dropped without finish(), the writer stops its threads and drops the rest.
TEST(Sealing, DroppedUnfinishedStopsItsThreads) {
  Sink sink;
  {
    SealingWriter sealing(sink, {kKey, kNonce, kAad}, 2);
    ASSERT_TRUE(sealing.write(numbered(3 * kChunkPlainSize + 50)).ok());
  }
  const int after = sink.writes;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.writes.load(), after);
  EXPECT_LE(after, 3);
}

// The 2^32-th chunk is the last a payload holds, as with the stream in line.
TEST(Sealing, TheChunkCounterHasTheStreamsLimit) {
  const Bytes data = numbered(kChunkPlainSize);
  for (unsigned threads : {1u, 2u}) {
    Sink sink;
    SealingWriter sealing(sink, {kKey, kNonce, kAad, UINT32_MAX - 1}, threads);
    ASSERT_TRUE(sealing.write(data).ok());
    Status s = sealing.write(data);
    if (s.ok()) s = sealing.finish();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "архив слишком большой");
  }
}

// Behind the compressor the archive's bytes are those of the compressor
// sealing in line: same chunks, same frame.
TEST(Sealing, BehindTheCompressorTheBytesAreTheSame) {
  Bytes content;
  for (int i = 0; content.size() < (7u << 19); ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 100003) + " of the content\n";
    content.insert(content.end(), line.begin(), line.end());
  }
  const Bytes noise = crypto::random_bytes(1 << 20);
  content.insert(content.end(), noise.begin(), noise.end());
  for (unsigned threads : {0u, 2u}) {
    auto seal = [&](bool behind) {
      base::VectorWriter out;
      base::MemoryReader in(content);
      if (behind) {
        SealingWriter stage(out, {kKey, kNonce, kAad}, 2);
        EXPECT_TRUE(compression::compress_stream(in, stage, threads).ok());
        EXPECT_TRUE(stage.finish().ok());
      } else {
        crypto::EncryptingWriter sealed(out, kKey, kNonce, kAad);
        EXPECT_TRUE(compression::compress_stream(in, sealed, threads).ok());
        EXPECT_TRUE(sealed.finish().ok());
      }
      return out.bytes();
    };
    const Bytes in_line = seal(false);
    EXPECT_GT(in_line.size(), kChunkPlainSize) << "more than one chunk";
    EXPECT_EQ(seal(true), in_line) << threads;
  }
}

// The channel delivers what was written, in order, the partly filled block
// at the close included, whatever the steps of either side.
TEST(Channel, DeliversTheBytesInOrder) {
  struct Case {
    std::size_t size, block, write_step, read_step;
  } cases[] = {
      {0, 100, 10, 10},
      {1000, 100, 100, 100},
      {100000, 1000, 333, 4096},
      {100000, 4096, 70000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.block << " " << c.write_step << " " << c.read_step);
    const Bytes data = numbered(c.size);
    auto channel = std::make_shared<BlockChannel>(c.block, 3);
    std::thread producer([&, out = ChannelWriter(channel)]() mutable {
      for (std::size_t at = 0; at < data.size(); at += c.write_step) {
        ASSERT_TRUE(out.write(std::span(data).subspan(at, std::min(c.write_step, data.size() - at))).ok());
      }
    });
    ChannelReader in(channel);
    Bytes got;
    std::vector<std::uint8_t> buf(c.read_step);
    for (;;) {
      auto n = in.read(buf);
      ASSERT_TRUE(n.ok());
      if (*n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    producer.join();
    EXPECT_EQ(got, data);
  }
}

// A reader that is gone breaks the writer's next hand-over, also one that
// waits for room, as a broken pipe does.
TEST(Channel, AClosedReadEndBreaksTheWriter) {
  auto channel = std::make_shared<BlockChannel>(100, 3);
  ChannelWriter out(channel);
  std::thread reader([in = ChannelReader(channel)]() mutable {
    std::uint8_t buf[10];
    (void)in.read(buf);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  const Bytes data = numbered(100);
  Status s;
  for (int i = 0; i < 100 && s.ok(); ++i) s = out.write(data);
  reader.join();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), base::IoKind::BrokenPipe);
}

}  // namespace
}  // namespace vltx::archive::detail

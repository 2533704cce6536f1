#include "archive/detail/write_behind.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive/compress.hpp"
#include "base/codec.hpp"
#include "crypto/random.hpp"
#include "crypto/stream.hpp"

namespace vltx::detail {
namespace {

Bytes numbered(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + i / 253);
  return out;
}

// Records every write it takes; fails or throws at its `fail_at`-th write.
class Sink final : public Writer {
 public:
  int fail_at = -1;
  bool throw_instead = false;
  std::atomic<int> writes{0};
  std::atomic<bool> hold{false};
  std::vector<std::size_t> sizes;
  Bytes bytes;

  Status write(std::span<const std::uint8_t> src) override {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int index = writes++;
    if (index == fail_at) {
      if (throw_instead) throw std::runtime_error("sink threw");
      return Failure("sink full");
    }
    sizes.push_back(src.size());
    bytes.insert(bytes.end(), src.begin(), src.end());
    return {};
  }
};

TEST(WriteBehind, PassesTheBytesOnInWholeBlocksInOrder) {
  struct Case {
    std::size_t size, block, depth, write_step;
  } cases[] = {
      {0, 4096, 2, 100},          // nothing written: nothing passed on
      {4096 * 5, 4096, 2, 4096},  // whole blocks
      {100000, 4096, 1, 333},     // small writes gathered, a part block last
      {100000, 1000, 3, 70000},   // writes larger than blocks are cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.block << " " << c.write_step);
    const Bytes data = numbered(c.size);
    Sink sink;
    WriteBehindWriter behind(sink, c.block, c.depth);
    ASSERT_TRUE(behind.threaded());
    for (std::size_t at = 0; at < data.size(); at += c.write_step) {
      const std::size_t n = std::min(c.write_step, data.size() - at);
      ASSERT_TRUE(behind.write(std::span(data).subspan(at, n)).ok());
    }
    ASSERT_TRUE(behind.finish().ok());
    EXPECT_EQ(sink.bytes, data);
    for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i) EXPECT_EQ(sink.sizes[i], c.block) << i;
  }
}

// The first error of the writer below reaches the caller, by a later write or
// by finish(), and nothing is passed on after it.
TEST(WriteBehind, TheFirstErrorBelowReachesTheCaller) {
  for (int fail_at : {0, 2, 9}) {
    Sink sink;
    sink.fail_at = fail_at;
    WriteBehindWriter behind(sink, 100, 2);
    const Bytes data = numbered(1000);
    std::optional<Failure> seen;
    for (std::size_t at = 0; at < data.size() && !seen; at += 50) {
      Status s = behind.write(std::span(data).subspan(at, 50));
      if (!s.ok()) seen = std::move(s).error();
    }
    Status finished = behind.finish();
    ASSERT_FALSE(finished.ok()) << fail_at;
    EXPECT_EQ(finished.error().full(), "sink full");
    if (seen) {
      EXPECT_EQ(seen->full(), "sink full");
    }
    EXPECT_EQ(sink.writes.load(), fail_at + 1) << "blocks were passed on after the error";
    EXPECT_EQ(sink.bytes, Bytes(data.begin(), data.begin() + 100 * fail_at));
  }
}

TEST(WriteBehind, AnExceptionBelowIsThrownOnTheCallersThread) {
  Sink sink;
  sink.fail_at = 1;
  sink.throw_instead = true;
  WriteBehindWriter behind(sink, 100, 2);
  const Bytes data = numbered(1000);
  EXPECT_THROW(
      {
        for (std::size_t at = 0; at < data.size(); at += 100) (void)behind.write(std::span(data).subspan(at, 100));
        (void)behind.finish();
      },
      std::runtime_error);
}

// A caller faster than the writer below waits once `depth` blocks are queued.
TEST(WriteBehind, HoldsNoMoreThanItsBlocks) {
  Sink sink;
  sink.hold = true;
  WriteBehindWriter behind(sink, 100, 2);
  const Bytes data = numbered(100);
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; i < 10; ++i) {
      if (!behind.write(data).ok()) return;
      ++written;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Two queued, one taken by the held worker, one being handed over.
  EXPECT_LE(written.load(), 4);
  sink.hold = false;
  writer.join();
  EXPECT_EQ(written.load(), 10);
  ASSERT_TRUE(behind.finish().ok());
  EXPECT_EQ(sink.bytes.size(), 1000u);
}

// Dropped without finish(), the writer stops its worker and drops the rest.
TEST(WriteBehind, DroppedUnfinishedStopsItsWorker) {
  Sink sink;
  {
    WriteBehindWriter behind(sink, 100, 4);
    const Bytes data = numbered(350);
    ASSERT_TRUE(behind.write(data).ok());
  }
  const int after = sink.writes;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.writes.load(), after);
  EXPECT_LE(after, 3);
}

// The sealing stage behind the compressor leaves the archive's bytes as they
// were with the compressor sealing in line: same chunks, same frame.
TEST(WriteBehind, SealedBehindTheCompressorTheBytesAreTheSame) {
  Bytes content;
  for (int i = 0; content.size() < (7u << 19); ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 100003) + " of the content\n";
    content.insert(content.end(), line.begin(), line.end());
  }
  const Bytes noise = random_bytes(1 << 20);
  content.insert(content.end(), noise.begin(), noise.end());
  const Bytes key(32, 0x42), nonce(19, 0x17), aad(32, 0x99);
  for (unsigned threads : {0u, 2u}) {
    auto seal = [&](bool behind) {
      VectorWriter out;
      EncryptingWriter sealed(out, key, nonce, aad);
      MemoryReader in(content);
      if (behind) {
        WriteBehindWriter stage(sealed, kChunkPlainSize, 4);
        EXPECT_TRUE(compress_stream(in, stage, threads).ok());
        EXPECT_TRUE(stage.finish().ok());
      } else {
        EXPECT_TRUE(compress_stream(in, sealed, threads).ok());
      }
      EXPECT_TRUE(sealed.finish().ok());
      return out.bytes();
    };
    const Bytes in_line = seal(false);
    EXPECT_GT(in_line.size(), kChunkPlainSize) << "more than one chunk";
    EXPECT_EQ(seal(true), in_line) << threads;
  }
}

}  // namespace
}  // namespace vltx::detail

#include "archive/detail/read_ahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "archive/detail/guard.hpp"
#include "base/codec.hpp"

namespace vltx::detail {
namespace {

Bytes numbered(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

// A source that gives at most `step` bytes a read, then fails or throws at
// `fail_at` if asked, and counts what it was asked for.
class Source final : public Reader {
 public:
  Source(Bytes data, std::size_t step) : data_(std::move(data)), step_(step) {}
  std::size_t fail_at = SIZE_MAX;
  bool throw_instead = false;
  std::atomic<std::size_t> delivered{0};
  std::atomic<int> reads_after_end{0};

  Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    std::size_t pos = delivered.load();
    if (pos >= fail_at || ended_) {
      if (ended_) ++reads_after_end;
      ended_ = true;
      if (throw_instead) throw std::runtime_error("source threw");
      return Failure("source failed", IoKind::InvalidData);
    }
    std::size_t n = std::min({dst.size(), step_, data_.size() - pos, fail_at - pos});
    if (n == 0) {
      if (ended_) ++reads_after_end;
      ended_ = true;
      return std::size_t{0};
    }
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos), n, dst.begin());
    delivered += n;
    return n;
  }

 private:
  Bytes data_;
  std::size_t step_;
  bool ended_ = false;
};

// Reads everything in reads of `step` bytes; the bytes got, and the error that
// ended the stream when one did.
std::pair<Bytes, std::optional<Failure>> read_all(Reader& r, std::size_t step) {
  Bytes got;
  Bytes buf(step);
  for (;;) {
    auto n = r.read(buf);
    if (!n.ok()) return {got, std::move(n).error()};
    if (*n == 0) return {got, std::nullopt};
    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

TEST(ReadAhead, DeliversTheSourceExactlyThenItsEndOrItsError) {
  struct Case {
    std::size_t size, source_step, block, depth, read_step, fail_at;
  } cases[] = {
      {0, 10, 16, 2, 8, SIZE_MAX},            // empty stream
      {100000, 4096, 4096, 4, 1000, SIZE_MAX},  // source steps match the blocks
      {100000, 333, 4096, 2, 5000, SIZE_MAX},   // small source reads fill a block
      {100000, 70000, 1000, 1, 7, SIZE_MAX},    // reads far smaller than blocks
      {5000, 5000, 4096, 3, 4096, SIZE_MAX},    // a last part block
      {100000, 1000, 4096, 2, 999, 50500},      // bytes then an error
      {100000, 1000, 4096, 2, 999, 0},          // an error at once
      {100000, 4096, 4096, 2, 4096, 8192},      // an error at a block's edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.block << " " << c.fail_at);
    const Bytes data = numbered(c.size);
    Source source(data, c.source_step);
    source.fail_at = c.fail_at;
    ReadAheadReader ahead(source, c.block, c.depth);
    ASSERT_TRUE(ahead.threaded());
    auto [got, error] = read_all(ahead, c.read_step);
    const std::size_t want = std::min(c.size, c.fail_at);
    EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(want)));
    if (c.fail_at <= c.size) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->full(), "source failed");
      EXPECT_EQ(error->kind(), IoKind::InvalidData);
      // The error stays; the source is not asked again.
      Bytes eight(8);
      auto again = ahead.read(eight);
      ASSERT_FALSE(again.ok());
      EXPECT_EQ(again.error().full(), "source failed");
    } else {
      EXPECT_FALSE(error.has_value()) << error->full();
      Bytes eight(8);
      auto last = ahead.read(eight);
      ASSERT_TRUE(last.ok());
      EXPECT_EQ(*last, 0u);
    }
    EXPECT_EQ(source.reads_after_end, 0);
  }
}

TEST(ReadAhead, AThrowingSourceBecomesTheLibrarysExceptionError) {
  Source source(numbered(10000), 1000);
  source.fail_at = 3000;
  source.throw_instead = true;
  ReadAheadReader ahead(source, 1024, 2);
  auto [got, error] = read_all(ahead, 512);
  EXPECT_EQ(got.size(), 3000u);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->full(), std::string(kExceptionContext) + ": source threw");
}

// The worker stops when the blocks waiting for the caller fill the queue;
// it goes on only as the caller takes them.
TEST(ReadAhead, ReadsNoFurtherAheadThanItsBlocks) {
  constexpr std::size_t kBlock = 1000, kDepth = 3;
  Source source(numbered(100 * kBlock), kBlock);
  ReadAheadReader ahead(source, kBlock, kDepth);
  // Three blocks queued and one filled: the fourth waits for room.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source.delivered < kDepth * kBlock && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(source.delivered.load(), (kDepth + 1) * kBlock);
  Bytes one(kBlock);
  auto got = ahead.read(one);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, kBlock);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(source.delivered.load(), (kDepth + 2) * kBlock);
}

// Dropped early, full or in the middle of a read, the reader joins its worker
// and leaves the source alone afterwards.
TEST(ReadAhead, DroppedEarlyStopsItsWorker) {
  for (std::size_t taken : {0u, 1u, 5u}) {
    Source source(numbered(1 << 20), 100);
    std::size_t at_drop = 0;
    {
      ReadAheadReader ahead(source, 4096, 2);
      Bytes buf(4096);
      for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(ahead.read(buf).ok());
    }
    at_drop = source.delivered;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(source.delivered.load(), at_drop) << taken;
    EXPECT_LT(at_drop, std::size_t{1} << 20);
  }
}

TEST(ReadAhead, WithoutAThreadReadsOnTheCallersThread) {
  const Bytes data = numbered(50000);
  Source source(data, 777);
  ReadAheadReader ahead(source, 4096, 2, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_FALSE(ahead.threaded());
  EXPECT_EQ(source.delivered.load(), 0u);
  auto [got, error] = read_all(ahead, 1000);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace vltx::detail

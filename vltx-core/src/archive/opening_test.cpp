// The opening stage on its own: what it delivers, sound or damaged, is what
// the stream cipher read in line delivers; its threads and its bounds.
#include "archive/detail/opening.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "base/codec.hpp"
#include "crypto/stream.hpp"

using vltx::base::Bytes;
using vltx::crypto::kChunkPlainSize;

namespace vltx::archive::detail {
namespace {

const Bytes kKey(32, 0x42), kNonce(19, 0x17), kAad(32, 0x99);

Bytes numbered(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

// Near the counter's limit the writer refuses to go on after writing the
// chunk numbered 2^32 - 1: what it wrote is the payload to read.
Bytes sealed(const Bytes& plain, std::uint32_t first = 0) {
  base::VectorWriter out;
  crypto::EncryptingWriter w(out, kKey, kNonce, kAad, crypto::detail::FirstChunk{first});
  if (w.write(plain).ok()) (void)w.finish();
  return out.bytes();
}

// A source that gives at most `step` bytes a read, throws at `throw_at` if
// asked, and counts what it delivered.
class Source final : public base::Reader {
 public:
  Source(Bytes data, std::size_t step) : data_(std::move(data)), step_(step) {}
  std::size_t throw_at = SIZE_MAX;
  std::atomic<std::size_t> delivered{0};

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    std::size_t pos = delivered.load();
    if (pos >= throw_at) throw std::runtime_error("source threw");
    std::size_t n = std::min({dst.size(), step_, data_.size() - pos});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos), n, dst.begin());
    delivered += n;
    return n;
  }

 private:
  Bytes data_;
  std::size_t step_;
};

// Reads everything in reads of `step` bytes; the bytes got, and the error that
// ended the stream when one did.
std::pair<Bytes, std::optional<base::Failure>> read_all(base::Reader& r, std::size_t step) {
  Bytes got;
  Bytes buf(step);
  for (;;) {
    auto n = r.read(buf);
    if (!n.ok()) {
      // The same error again on the next read.
      auto again = r.read(buf);
      EXPECT_FALSE(again.ok());
      if (!again.ok()) {
        EXPECT_EQ(again.error().full(), n.error().full());
      }
      return {got, std::move(n).error()};
    }
    if (*n == 0) return {got, std::nullopt};
    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// Sound and damaged payloads of every shape: the plaintext and the verdict
// are those of the stream read in line, on threads or on the caller's.
TEST(Opening, DeliversWhatTheStreamInLineDelivers) {
  const std::size_t M = kChunkPlainSize, F = M + 20;  // a whole chunk's frame
  const Bytes three = sealed(numbered(2 * M + 1000));  // frames of M, M, 1000 bytes
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); };
  auto flip = [](Bytes b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
  };
  auto extended = [](Bytes b, std::size_t n) {
    b.resize(b.size() + n, 0x55);
    return b;
  };
  struct Case {
    const char* what;
    Bytes payload;
    std::uint32_t first = 0;
  };
  const Case cases[] = {
      {"empty payload", sealed({})},
      {"one short chunk", sealed(numbered(1000))},
      {"a whole chunk and an empty final one", sealed(numbered(M))},
      {"three chunks", three},
      {"nothing at all", {}},
      {"cut inside a length field", cut(three, F + 2)},
      {"cut at a chunk boundary", cut(three, 2 * F)},
      {"cut inside a chunk", cut(three, F + 500)},
      {"a changed byte in the second chunk", flip(three, F + 100)},
      {"a changed byte in the final chunk", flip(three, three.size() - 1)},
      {"a length field out of range", flip(three, F + 3)},
      {"one byte after the final chunk", extended(three, 1)},
      {"a chunk's worth after the final chunk", extended(three, F)},
      {"a chunk numbered at the counter's limit", sealed(numbered(M + 10), UINT32_MAX - 1), UINT32_MAX - 1},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{1} << 16, M + 3}) {
      for (bool threads : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.what << ", reads of " << step << (threads ? "" : ", no threads"));
        Source in_line_source(c.payload, 70000);
        crypto::DecryptingReader in_line(in_line_source, kKey, kNonce, kAad, crypto::detail::FirstChunk{c.first});
        const auto expected = read_all(in_line, step);

        Source source(c.payload, 70000);
        OpeningReader::StartThread refuse = [](std::function<void()>) -> std::thread {
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        OpeningReader opening(source, {kKey, kNonce, kAad, c.first}, 2, threads ? OpeningReader::StartThread{} : refuse);
        EXPECT_EQ(opening.threaded(), threads);
        const auto got = read_all(opening, step);
        EXPECT_EQ(got.first, expected.first);
        ASSERT_EQ(got.second.has_value(), expected.second.has_value())
            << (got.second ? got.second->full() : expected.second->full());
        if (got.second) {
          EXPECT_EQ(got.second->full(), expected.second->full());
          EXPECT_EQ(got.second->kind(), expected.second->kind());
        }
      }
    }
  }
}

TEST(Opening, AThrowingSourceBecomesTheLibrarysExceptionError) {
  Source source(sealed(numbered(3 * kChunkPlainSize)), 65536);
  source.throw_at = kChunkPlainSize + 100;
  OpeningReader opening(source, {kKey, kNonce, kAad}, 2);
  const auto got = read_all(opening, 4096);
  ASSERT_TRUE(got.second.has_value());
  EXPECT_EQ(got.first.size(), kChunkPlainSize) << "the chunk before the failing read is delivered";
  EXPECT_NE(got.second->full().find("source threw"), std::string::npos) << got.second->full();
}

// A caller that does not read holds the reading thread back: it reads no
// more than the pool's frames ahead.
TEST(Opening, ReadsNoFurtherAheadThanItsPool) {
  const unsigned threads = 2;
  Source source(sealed(numbered(20 * kChunkPlainSize)), 65536);
  OpeningReader opening(source, {kKey, kNonce, kAad}, threads);
  std::uint8_t one;
  ASSERT_TRUE(opening.read(std::span(&one, 1)).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(source.delivered.load(), (threads + OpeningReader::kFramesAhead) * (kChunkPlainSize + 20));
}

// Dropped early, the reader stops its threads and reads no more.
TEST(Opening, DroppedEarlyStopsItsThreads) {
  Source source(sealed(numbered(20 * kChunkPlainSize)), 65536);
  {
    OpeningReader opening(source, {kKey, kNonce, kAad}, 2);
    std::uint8_t one;
    ASSERT_TRUE(opening.read(std::span(&one, 1)).ok());
  }
  const std::size_t after = source.delivered;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(source.delivered.load(), after);
}

}  // namespace
}  // namespace vltx::archive::detail

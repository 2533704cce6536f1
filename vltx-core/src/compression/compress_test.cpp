#include "compression/compress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "base/codec.hpp"
#include "testkit.hpp"

using vltx::base::Bytes;
using vltx::base::MemoryReader;

namespace vltx::compression {
namespace {

// Deterministic input. With `random` false, the 16-character phrase repeats and compresses well.
// With it true, each byte comes from a generator with a fixed seed, so it barely compresses.
Bytes sample(std::size_t size, bool random) {
  Bytes out(size);
  std::mt19937 rng(42);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = random ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>("veltrix archive "[i % 16]);
  }
  return out;
}

// A failed compress_stream counts as a test failure, but whatever bytes reached the writer are
// still returned.
Bytes compress(const Bytes& plain, unsigned threads = 0) {
  MemoryReader in(plain);
  base::VectorWriter out;
  EXPECT_TRUE(compress_stream(in, out, threads).ok());
  return out.bytes();
}

// Starts the decoder, then reads in 7000-byte pieces until read() answers 0. A start or read error
// is returned through VLTX_TRY instead of the bytes.
base::Result<Bytes> decompress(const Bytes& frame) {
  MemoryReader source(frame);
  ZstdReader decoder(source);
  VLTX_TRY(decoder.start());
  Bytes out;
  std::uint8_t buf[7000];
  for (;;) {
    VLTX_TRY_ASSIGN(std::size_t n, decoder.read(buf));
    if (n == 0) return out;
    out.insert(out.end(), buf, buf + n);
  }
}

TEST(Compress, FrameHeaderIsFixedAndRoundTrips) {
  const std::uint8_t kHeader[] = {0x28, 0xb5, 0x2f, 0xfd, 0x04, 0x38};
  // The sizes cover empty input, one byte, 128 KiB (131072) and 3 MiB. Each runs as text and as
  // random bytes, on the calling thread and with two library threads.
  for (std::size_t size : {0u, 1u, 100u, 131072u, 3u << 20}) {
    for (bool random : {false, true}) {
      for (unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << size << (random ? " random" : " text") << ", threads " << threads);
        Bytes plain = sample(size, random);
        Bytes frame = compress(plain, threads);
        ASSERT_GE(frame.size(), sizeof kHeader);
        EXPECT_TRUE(std::equal(std::begin(kHeader), std::end(kHeader), frame.begin()));
        auto back = decompress(frame);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(back.value(), plain);
      }
    }
  }
}

// Needs the zstd command on the search path; std::system returning 0 means it decoded the frame
// into the file `a`.
TEST(Compress, FrameDecodesWithTheZstdCommand) {
  auto dir = testkit::make_temp_dir("vltx-zstd");
  Bytes plain = sample(500'000, false);
  Bytes frame = compress(plain);
  // The temporary ofstream closes at the end of this statement, so the frame is on disk before the
  // command runs.
  std::ofstream(dir / "a.zst", std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), frame.size());
  std::string cmd = "zstd -q -d -f " + (dir / "a.zst").string() + " -o " + (dir / "a").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "a", std::ios::binary);
  Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, plain);
  std::filesystem::remove_all(dir);
}

// A reader that fails after delivering `limit` bytes.
class FailingReader final : public base::Reader {
 public:
  FailingReader(const Bytes& data, std::size_t limit) : data_(data), limit_(limit) {}
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    if (pos_ >= limit_) return base::Failure("pipe read failed");
    // The read is bounded by the caller's buffer, the bytes left before `limit` and the bytes left
    // in data_. When data_ runs out first, the result is 0, a normal end.
    std::size_t n = std::min({dst.size(), limit_ - pos_, data_.size() - pos_});
    std::copy_n(data_.begin() + pos_, n, dst.begin());
    pos_ += n;
    return n;
  }

 private:
  const Bytes& data_;
  std::size_t limit_, pos_ = 0;
};

// A writer that fails from its `fail_at`th call on and counts later calls.
class FailingWriter final : public base::Writer {
 public:
  explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
  base::Status write(std::span<const std::uint8_t>) override {
    // With fail_at 2, the first call succeeds, the second returns "disk full" and any later one
    // returns "later error".
    if (++calls_ >= fail_at_) {
      ++failed_calls_;
      return base::Failure(failed_calls_ == 1 ? "disk full" : "later error");
    }
    return {};
  }
  int failed_calls_ = 0;

 private:
  int fail_at_;
  int calls_ = 0;
};

TEST(Compress, KeepsTheFirstErrorOfEitherSide) {
  Bytes plain = sample(4 << 20, true);
  // Of the 4 MiB of input, the reader delivers 1 MiB and then fails on every call.
  FailingReader in(plain, 1 << 20);
  base::VectorWriter sink;
  auto s = compress_stream(in, sink);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "pipe read failed");

  MemoryReader all(plain);
  // The first write succeeds and the second fails, so the returned text must be that of the first
  // failure.
  FailingWriter out(2);
  s = compress_stream(all, out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "disk full");
  EXPECT_EQ(out.failed_calls_, 1);  // output after the first failure is dropped
}

TEST(Compress, DamagedFramesFail) {
  Bytes frame = compress(sample(200'000, false));
  Bytes truncated(frame.begin(), frame.end() - 5);
  EXPECT_FALSE(decompress(truncated).ok());
  Bytes flipped = frame;
  // A single flipped bit in the middle of the frame must be caught, either by the decoder or by
  // the content checksum.
  flipped[flipped.size() / 2] ^= 0x40;
  EXPECT_FALSE(decompress(flipped).ok());
  EXPECT_FALSE(decompress(Bytes{}).ok());
  EXPECT_FALSE(decompress(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}).ok());
  Bytes header_only(frame.begin(), frame.begin() + 3);
  EXPECT_FALSE(decompress(header_only).ok());
}

TEST(Compress, PayloadReaderDrainsWhatFollowsTheFrame) {
  Bytes plain = sample(10'000, false);
  Bytes stream = compress(plain);
  Bytes tail = sample(300'000, true);
  stream.insert(stream.end(), tail.begin(), tail.end());

  // Trailing plaintext is read and dropped without complaint.
  MemoryReader source(stream);
  ZstdReader decoder(source);
  ASSERT_TRUE(decoder.start().ok());
  // PayloadReader gets the decoder and the same source, so once the frame is done it can read that
  // source to its end.
  PayloadReader payload(decoder, source);
  Bytes got;
  std::uint8_t buf[4096];
  for (;;) {
    auto n = payload.read(buf);
    ASSERT_TRUE(n.ok());
    if (*n == 0) break;
    got.insert(got.end(), buf, buf + *n);
  }
  EXPECT_EQ(got, plain);
  // The source sits at its end, so the 300,000 trailing bytes were consumed and not left unread.
  EXPECT_EQ(source.position(), stream.size());

  // An error below the frame's end (a cut-off stream) reaches the reader.
  FailingReader failing(stream, stream.size() - 1000);
  ZstdReader decoder2(failing);
  ASSERT_TRUE(decoder2.start().ok());
  PayloadReader payload2(decoder2, failing);
  base::Status result;
  for (;;) {
    auto n = payload2.read(buf);
    if (!n.ok()) {
      result = std::move(n).error();
      break;
    }
    if (*n == 0) break;
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "pipe read failed");
}

}  // namespace
}  // namespace vltx::compression

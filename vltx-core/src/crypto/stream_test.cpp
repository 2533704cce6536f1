#include "crypto/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/codec.hpp"
#include "crypto/digest.hpp"

using vltx::base::Bytes;
using vltx::base::MemoryReader;
using vltx::base::VectorWriter;

namespace vltx::crypto {
namespace {

constexpr std::size_t MiB = 1 << 20;

Bytes hex(std::string_view h) { return base::hex_decode(h).value(); }

Bytes pattern(std::size_t n, std::uint32_t seed = 1) {
  Bytes out(n);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

const Bytes kKey = pattern(32, 7);
const Bytes kPrefix = pattern(19, 8);
const Bytes kAad = pattern(32, 9);

Bytes seal_stream(const Bytes& plain, std::size_t step, const Bytes& key = kKey, const Bytes& aad = kAad) {
  VectorWriter out;
  EncryptingWriter w(out, key, kPrefix, aad);
  for (std::size_t i = 0; i < plain.size(); i += step) {
    EXPECT_TRUE(w.write(std::span(plain).subspan(i, std::min(step, plain.size() - i))).ok());
  }
  EXPECT_TRUE(w.finish().ok());
  return out.bytes();
}

// Reads to the end in steps of `step` bytes; the error's text on failure.
base::Result<Bytes> open_stream(const Bytes& sealed, std::size_t step = 8192, const Bytes& key = kKey,
                                const Bytes& aad = kAad, detail::FirstChunk first = {0}) {
  MemoryReader in(sealed);
  DecryptingReader r(in, key, kPrefix, aad, first);
  Bytes out;
  Bytes buf(step);
  for (;;) {
    VLTX_TRY_ASSIGN(std::size_t n, r.read(buf));
    if (n == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

std::string error_of(const base::Result<Bytes>& r) {
  if (r.ok()) return "ok";
  EXPECT_EQ(r.error().kind(), base::IoKind::InvalidData) << r.error().text();
  return r.error().text();
}

// Offsets and sealed lengths of the chunks in a stream.
struct Chunk {
  std::size_t offset, sealed;
};
std::vector<Chunk> chunks_of(const Bytes& s) {
  std::vector<Chunk> out;
  for (std::size_t at = 0; at + 4 <= s.size();) {
    std::size_t n = s[at] | s[at + 1] << 8 | s[at + 2] << 16 | std::size_t{s[at + 3]} << 24;
    out.push_back({at, n});
    at += 4 + n;
  }
  return out;
}

void set_len(Bytes& s, std::size_t at, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<std::uint8_t>(n >> (8 * i));
}

const char* kTruncated = "архив обрезан";
const char* kBlockSize = "архив повреждён (размер блока)";
const char* kIntegrity = "архив повреждён или ключ неверен (проверка целостности не пройдена)";
const char* kTooMany = "архив повреждён (слишком много блоков)";
const char* kTrailing = "лишние данные после конца архива";

// draft-irtf-cfrg-xchacha-03, appendix A.3.1.
TEST(XChaCha20Poly1305, DraftVector) {
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  Bytes nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  Bytes sealed(plain.size() + 16);
  ASSERT_TRUE(detail::aead_seal(key, nonce, aad, base::as_bytes(plain), sealed));
  EXPECT_EQ(base::hex_encode(sealed),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6"
            "708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c9763"
            "7da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
  Bytes back(plain.size());
  ASSERT_TRUE(detail::aead_open(key, nonce, aad, sealed, back));
  EXPECT_EQ(base::as_text(back), plain);
  sealed[5] ^= 1;
  EXPECT_FALSE(detail::aead_open(key, nonce, aad, sealed, back));
}

TEST(Stream, RoundTripsAcrossChunkBoundariesForEveryWriteStep) {
  const std::size_t sizes[] = {0, 1, MiB - 1, MiB, MiB + 1, 2 * MiB + 5};
  const std::size_t steps[] = {1, 7, 8192, MiB + 3, 3 * MiB};
  for (std::size_t size : sizes) {
    const Bytes plain = pattern(size, static_cast<std::uint32_t>(size));
    Bytes first;
    for (std::size_t step : steps) {
      if (step == 1 && size > MiB + 1) continue;  // a byte at a time adds nothing past one boundary
      SCOPED_TRACE("size " + std::to_string(size) + " step " + std::to_string(step));
      Bytes sealed = seal_stream(plain, step);
      // The chunking depends on the bytes only, never on how they were handed in.
      if (first.empty()) first = sealed;
      EXPECT_EQ(sealed, first);

      auto chunks = chunks_of(sealed);
      ASSERT_EQ(chunks.size(), size / MiB + 1);
      for (std::size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].sealed, MiB + 16);
      EXPECT_EQ(chunks.back().sealed, size % MiB + 16);
      // Nothing but the chunks.
      EXPECT_EQ(sealed.size(), chunks.back().offset + 4 + chunks.back().sealed);

      auto back = open_stream(sealed, step == 3 * MiB ? 4096 : step);
      ASSERT_TRUE(back.ok()) << back.error().text();
      EXPECT_TRUE(*back == plain);
    }
  }
}

// Freezes the chunk layout, nonce counter and final flag of a three-chunk
// stream without storing 2 MiB.
TEST(Stream, GoldenDigestOfAThreeChunkStream) {
  const Bytes plain = pattern(2 * MiB + 5, 3);
  Bytes sealed = seal_stream(plain, 65536);
  EXPECT_EQ(base::hex_encode(sha256({sealed})), "9a40f60341cefe86cc091176dfb13087444ae8a2eee9e543c7f0d89de2bb878b");
  // Each chunk opens alone with prefix || number big-endian || final flag.
  auto chunks = chunks_of(sealed);
  ASSERT_EQ(chunks.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    Bytes nonce = kPrefix;
    nonce.insert(nonce.end(), {0, 0, 0, i, static_cast<std::uint8_t>(i == 2)});
    Bytes out(chunks[i].sealed - 16);
    ASSERT_TRUE(detail::aead_open(kKey, nonce, kAad, std::span(sealed).subspan(chunks[i].offset + 4, chunks[i].sealed),
                                  out))
        << int{i};
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + static_cast<std::ptrdiff_t>(i * MiB)));
  }
}

TEST(Stream, EmptyStreamIsOneFinalTagOnlyChunk) {
  Bytes sealed = seal_stream({}, 1);
  ASSERT_EQ(sealed.size(), 4u + 16u);
  EXPECT_EQ(sealed[0], 16);
  EXPECT_EQ(sealed[1] | sealed[2] | sealed[3], 0);
  Bytes nonce = kPrefix;
  nonce.insert(nonce.end(), {0, 0, 0, 0, 1});
  Bytes none;
  EXPECT_TRUE(detail::aead_open(kKey, nonce, kAad, std::span(sealed).subspan(4), none));
  auto back = open_stream(sealed);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->empty());
}

TEST(Stream, TruncationAnywhereIsDetected) {
  // Two full chunks and an empty final one; one full and a 1-byte final one.
  for (std::size_t size : {2 * MiB, MiB + 1}) {
    const Bytes sealed = seal_stream(pattern(size), 8192);
    auto chunks = chunks_of(sealed);
    std::vector<std::size_t> cuts = {0, 1, 3};
    for (const auto& c : chunks) {
      for (std::size_t d : {std::size_t{0}, std::size_t{2}, std::size_t{4}, std::size_t{5}, c.sealed / 2,
                            c.sealed + 3}) {
        if (c.offset + d < sealed.size()) cuts.push_back(c.offset + d);
      }
    }
    cuts.push_back(sealed.size() - 1);
    for (std::size_t cut : cuts) {
      if (cut == 0 && size != 2 * MiB) continue;
      Bytes cut_stream(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(error_of(open_stream(cut_stream)), kTruncated) << "size " << size << " cut at " << cut;
    }
  }
}

TEST(Stream, BytesAfterTheFinalChunkAreDetected) {
  for (std::size_t size : {std::size_t{0}, std::size_t{10}, MiB}) {
    Bytes sealed = seal_stream(pattern(size), 8192);
    for (std::size_t extra : {1, 2, 20, 5000}) {
      Bytes longer = sealed;
      longer.insert(longer.end(), extra, 0);
      EXPECT_EQ(error_of(open_stream(longer)), kTrailing) << size << " + " << extra;
    }
    // A whole second copy of the final chunk counts as trailing data too.
    Bytes doubled = sealed;
    auto last = chunks_of(sealed).back();
    doubled.insert(doubled.end(), sealed.begin() + static_cast<std::ptrdiff_t>(last.offset), sealed.end());
    EXPECT_EQ(error_of(open_stream(doubled)), kTrailing);
  }
}

TEST(Stream, ChangedSwappedOrForeignChunksFailTheIntegrityCheck) {
  const Bytes plain = pattern(2 * MiB + 100);
  const Bytes sealed = seal_stream(plain, MiB);
  auto chunks = chunks_of(sealed);
  ASSERT_EQ(chunks.size(), 3u);

  for (const auto& c : chunks) {
    for (std::size_t at : {std::size_t{4}, 4 + c.sealed / 2, 4 + c.sealed - 16, 4 + c.sealed - 1}) {
      for (std::uint8_t bit : {0x01, 0x80}) {
        Bytes bad = sealed;
        bad[c.offset + at] ^= bit;
        EXPECT_EQ(error_of(open_stream(bad)), kIntegrity) << "chunk at " << c.offset << " byte " << at;
      }
    }
  }
  // The first two chunks have the same length, so a swap keeps the framing.
  Bytes swapped(sealed.begin() + static_cast<std::ptrdiff_t>(chunks[1].offset),
                sealed.begin() + static_cast<std::ptrdiff_t>(chunks[2].offset));
  swapped.insert(swapped.end(), sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(chunks[1].offset));
  swapped.insert(swapped.end(), sealed.begin() + static_cast<std::ptrdiff_t>(chunks[2].offset), sealed.end());
  EXPECT_EQ(error_of(open_stream(swapped)), kIntegrity);
  // Dropping the middle chunk shifts every later number.
  Bytes dropped(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(chunks[1].offset));
  dropped.insert(dropped.end(), sealed.begin() + static_cast<std::ptrdiff_t>(chunks[2].offset), sealed.end());
  EXPECT_EQ(error_of(open_stream(dropped)), kIntegrity);

  Bytes other_key = kKey;
  other_key[0] ^= 1;
  EXPECT_EQ(error_of(open_stream(sealed, 8192, other_key)), kIntegrity);
  // Behind another header (another hash), even with the same key.
  Bytes other_aad = kAad;
  other_aad[31] ^= 1;
  EXPECT_EQ(error_of(open_stream(sealed, 8192, kKey, other_aad)), kIntegrity);
  MemoryReader in(sealed);
  Bytes other_prefix = kPrefix;
  other_prefix[18] ^= 1;
  DecryptingReader r(in, kKey, other_prefix, kAad);
  std::uint8_t b;
  auto n = r.read(std::span(&b, 1));
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), kIntegrity);
  // Only a chunk that does not authenticate carries the corruption mark,
  // and the mark of a tag that did not verify, which a reader that checked
  // the key takes for damage alone.
  EXPECT_TRUE(n.error().corrupt());
  EXPECT_TRUE(n.error().tag_mismatch());
  EXPECT_TRUE(r.read(std::span(&b, 1)).error().corrupt());  // and it sticks
  EXPECT_TRUE(r.read(std::span(&b, 1)).error().tag_mismatch());
}

TEST(Stream, ChunkLengthLimits) {
  // 1 MiB gives a full chunk of the largest length and an empty final one of the smallest.
  const Bytes sealed = seal_stream(pattern(MiB), MiB);
  auto chunks = chunks_of(sealed);
  ASSERT_EQ(chunks.size(), 2u);
  ASSERT_EQ(chunks[0].sealed, 1048592u);
  ASSERT_EQ(chunks[1].sealed, 16u);
  EXPECT_TRUE(open_stream(sealed).ok());

  struct Case {
    std::size_t chunk;
    std::uint32_t len;
    const char* error;
  } cases[] = {
      {0, 15, kBlockSize}, {0, 1048593, kBlockSize}, {1, 15, kBlockSize}, {1, 1048593, kBlockSize},
      {0, 0, kBlockSize},  {0, UINT32_MAX, kBlockSize}, {1, 0, kBlockSize},
      // In range but not the sealed length: the tag no longer verifies, or the file ends.
      {0, 1048591, kIntegrity}, {1, 17, kTruncated},
  };
  for (const auto& c : cases) {
    Bytes bad = sealed;
    set_len(bad, chunks[c.chunk].offset, c.len);
    EXPECT_EQ(error_of(open_stream(bad)), c.error) << c.chunk << " " << c.len;
  }
}

TEST(Stream, ANonFinalChunkResealedAsFinalEndsTheStream) {
  const Bytes plain = pattern(MiB + 1);
  Bytes sealed = seal_stream(plain, MiB);
  Bytes nonce = kPrefix;
  nonce.insert(nonce.end(), {0, 0, 0, 0, 1});
  Bytes resealed(MiB + 16);
  ASSERT_TRUE(detail::aead_seal(kKey, nonce, kAad, std::span(plain).first(MiB), resealed));
  std::copy(resealed.begin(), resealed.end(), sealed.begin() + 4);

  MemoryReader in(sealed);
  DecryptingReader r(in, kKey, kPrefix, kAad);
  Bytes buf(MiB);
  // The error comes with the chunk that turned out to be final.
  auto n = r.read(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), kTrailing);
}

TEST(Stream, ChunkCounterLimit) {
  const Bytes plain = pattern(2 * MiB);
  VectorWriter out;
  EncryptingWriter w(out, kKey, kPrefix, kAad, detail::FirstChunk{UINT32_MAX - 1});
  ASSERT_TRUE(w.write(std::span(plain).first(MiB)).ok());
  auto st = w.write(std::span(plain).subspan(MiB));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "архив слишком большой");
  // The chunk that hit the limit stays written; nothing can follow it.
  EXPECT_EQ(out.bytes().size(), 2 * (4 + MiB + 16));
  EXPECT_EQ(w.write(plain).error().text(), "архив слишком большой");
  EXPECT_EQ(w.finish().error().text(), "архив слишком большой");
  EXPECT_EQ(out.bytes().size(), 2 * (4 + MiB + 16));

  // The reader refuses the chunk numbered 2^32 - 1 in the same way.
  EXPECT_EQ(error_of(open_stream(out.bytes(), 8192, kKey, kAad, {UINT32_MAX - 1})), kTooMany);

  // A final chunk at the last number is refused as well.
  VectorWriter out2;
  EncryptingWriter last(out2, kKey, kPrefix, kAad, detail::FirstChunk{UINT32_MAX});
  EXPECT_EQ(last.finish().error().text(), "архив слишком большой");
  EXPECT_EQ(error_of(open_stream(out2.bytes(), 8192, kKey, kAad, {UINT32_MAX})), kTooMany);

  // One below the limit still works end to end.
  VectorWriter out3;
  EncryptingWriter near(out3, kKey, kPrefix, kAad, detail::FirstChunk{UINT32_MAX - 1});
  ASSERT_TRUE(near.finish().ok());
  auto back = open_stream(out3.bytes(), 8192, kKey, kAad, {UINT32_MAX - 1});
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->empty());
}

// A writer that fails once it has taken `budget` bytes.
class FailingWriter final : public base::Writer {
 public:
  explicit FailingWriter(std::size_t budget) : budget_(budget) {}
  base::Status write(std::span<const std::uint8_t> src) override {
    if (src.size() > budget_) return base::Failure("диск заполнен");
    budget_ -= src.size();
    return {};
  }
  base::Status flush() override {
    if (fail_flush) return base::Failure("сброс не удался");
    return {};
  }
  bool fail_flush = false;

 private:
  std::size_t budget_;
};

TEST(Stream, InnerWriterErrorsPassUnchangedAndStick) {
  FailingWriter inner(100);
  EncryptingWriter w(inner, kKey, kPrefix, kAad);
  const Bytes plain = pattern(MiB + 10);
  auto st = w.write(plain);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().full(), "диск заполнен");
  EXPECT_EQ(w.write(plain).error().full(), "диск заполнен");
  EXPECT_EQ(w.finish().error().full(), "диск заполнен");

  FailingWriter flushing(1 << 30);
  flushing.fail_flush = true;
  EncryptingWriter f(flushing, kKey, kPrefix, kAad);
  EXPECT_EQ(f.finish().error().full(), "сброс не удался");
}

TEST(Stream, WriterRefusesWritesAfterFinish) {
  VectorWriter out;
  EncryptingWriter w(out, kKey, kPrefix, kAad);
  ASSERT_TRUE(w.finish().ok());
  const std::uint8_t b = 1;
  EXPECT_FALSE(w.write(std::span(&b, 1)).ok());
  EXPECT_FALSE(w.finish().ok());
  EXPECT_EQ(out.bytes().size(), 20u);
}

// A reader over bytes that fails with a non-end error at a given offset.
class BrokenReader final : public base::Reader {
 public:
  BrokenReader(const Bytes& data, std::size_t fail_at) : data_(data), fail_at_(fail_at) {}
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    if (pos_ >= fail_at_) return base::Failure("ошибка чтения диска");
    std::size_t n = std::min({dst.size(), fail_at_ - pos_, data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, dst.begin());
    pos_ += n;
    return n;
  }

 private:
  const Bytes& data_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
};

TEST(Stream, InnerReaderErrorsPassUnchanged) {
  const Bytes sealed = seal_stream(pattern(MiB + 1), MiB);
  auto chunks = chunks_of(sealed);
  // In a length field, inside a chunk, and where the reader looks past the final chunk.
  for (std::size_t at : {std::size_t{2}, std::size_t{100}, chunks[1].offset + 2, sealed.size()}) {
    BrokenReader in(sealed, at);
    DecryptingReader r(in, kKey, kPrefix, kAad);
    Bytes buf(8192);
    base::Status st;
    for (;;) {
      auto n = r.read(buf);
      if (!n.ok()) {
        st = std::move(n).error();
        break;
      }
      ASSERT_NE(*n, 0u) << "the stream must not end at " << at;
    }
    EXPECT_EQ(st.error().full(), "ошибка чтения диска") << at;
    // The error sticks.
    EXPECT_EQ(r.read(buf).error().full(), "ошибка чтения диска");
  }
}

TEST(Stream, ReaderAnswersZeroForEverAfterTheEnd) {
  const Bytes sealed = seal_stream(pattern(10), 10);
  MemoryReader in(sealed);
  DecryptingReader r(in, kKey, kPrefix, kAad);
  Bytes buf(64);
  ASSERT_EQ(r.read(buf).value(), 10u);
  EXPECT_EQ(r.read(buf).value(), 0u);
  EXPECT_EQ(r.read(buf).value(), 0u);
  EXPECT_EQ(r.read({}).value(), 0u);
}

}  // namespace
}  // namespace vltx::crypto

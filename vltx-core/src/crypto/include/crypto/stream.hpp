// The sealed payload stream: XChaCha20-Poly1305 over chunks of at most 1 MiB
// of plaintext (the STREAM construction).
//
//   chunk  = N (4 bytes, little-endian, 16 to 1,048,592) || ciphertext || tag
//   nonce  = prefix (19 bytes) || chunk number (4 bytes, big-endian) || final flag (0x00 / 0x01)
//   AD     = the header hash of the archive's stored header
//
// Every chunk but the last holds exactly 1 MiB of plaintext; the last one is
// flagged final and may be empty. A reader that is read to its end therefore
// detects a changed, reordered, dropped or foreign chunk, a cut anywhere (also
// exactly at a chunk boundary) and bytes after the final chunk.
//
// Ownership: both types hold a reference to a caller-owned inner stream that
// must outlive them, and copies of key, prefix and associated data. The key
// and every plaintext buffer are wiped when replaced and when the object
// ends. After an error each later call returns the same error; the owner
// drops the object. Compatibility: these bytes are part of the archive format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/codec.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::crypto {

inline constexpr std::size_t kChunkPlainSize = 1 << 20;
inline constexpr std::size_t kChunkTagSize = 16;
inline constexpr std::size_t kChunkMaxSealed = kChunkPlainSize + kChunkTagSize;

namespace detail {
// Starts the chunk counter at a given number, so that tests can reach its
// limit without writing 4 PiB.
struct FirstChunk {
  std::uint32_t number;
};
}  // namespace detail

class EncryptingWriter final : public base::Writer {
 public:
  // `key` is 32 bytes, `nonce_prefix` 19 bytes (anything else is a
  // programming error); `aad` is the header hash of the new header.
  EncryptingWriter(base::Writer& inner, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                   std::span<const std::uint8_t> aad);
  EncryptingWriter(base::Writer& inner, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                   std::span<const std::uint8_t> aad, detail::FirstChunk first);

  // Takes all bytes or fails; every full 1 MiB is sealed as a non-final chunk.
  // Errors: the inner writer's unchanged, "ошибка шифрования",
  // "архив слишком большой" (after the 2^32-th chunk).
  base::Status write(std::span<const std::uint8_t> src) override;
  // Passes the inner writer's flush on; seals nothing.
  base::Status flush() override;
  // Seals the final chunk (possibly empty) and flushes the inner writer. Without
  // it the payload is unreadable, which is how a payload is abandoned.
  base::Status finish();

 private:
  base::Status seal(bool last);
  base::Status fail(base::Failure f);

  base::Writer& inner_;
  base::SecretBytes key_;
  std::array<std::uint8_t, 24> nonce_{};
  base::Bytes aad_;
  base::SecretBytes buffer_;
  base::Bytes sealed_;
  std::uint32_t counter_;
  bool finished_ = false;
  std::optional<base::Failure> failed_;
};

class DecryptingReader final : public base::Reader {
 public:
  DecryptingReader(base::Reader& inner, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                   std::span<const std::uint8_t> aad);
  DecryptingReader(base::Reader& inner, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                   std::span<const std::uint8_t> aad, detail::FirstChunk first);

  // Delivers plaintext; 0 after the final chunk (and for an empty `dst`).
  // Errors of kind InvalidData: "архив обрезан", "архив повреждён (размер блока)",
  // "архив повреждён или ключ неверен (проверка целостности не пройдена)",
  // "архив повреждён (слишком много блоков)", "лишние данные после конца архива";
  // other errors of the inner reader unchanged.
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;

 private:
  base::Status open_next();
  base::Status fail(base::Failure f);

  base::Reader& inner_;
  base::SecretBytes key_;
  std::array<std::uint8_t, 24> nonce_{};
  base::Bytes aad_;
  base::SecretBytes plain_;
  std::size_t pos_ = 0;
  base::Bytes sealed_;
  std::uint32_t counter_;
  bool finished_ = false;
  std::optional<base::Failure> failed_;
};

namespace detail {
// Single chunks, for callers that seal or open several chunks at once on
// threads of their own; the streams above are built on the same two calls.
// A frame is the chunk as stored: length field, ciphertext, tag.
inline constexpr std::size_t kChunkFrameMax = 4 + kChunkMaxSealed;

// Seals chunk `number` in place: frame[4, 4 + plain) holds at most 1 MiB of
// plaintext on entry; on return frame[0, 4) holds the length field and the
// ciphertext and tag follow it. Returns the frame's length, 0 when the
// cipher refuses. `frame` holds at least 4 + plain + 16 bytes.
std::size_t seal_chunk(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                       std::span<const std::uint8_t> aad, std::uint32_t number, bool last, std::span<std::uint8_t> frame,
                       std::size_t plain);

// The length field of a frame: the sealed size that follows it, or nothing
// when it is outside 16 to 1,048,592 ("архив повреждён (размер блока)").
std::optional<std::size_t> chunk_length(std::span<const std::uint8_t, 4> field);

// Opens chunk `number` (`sealed` is ciphertext and tag) into `out`
// (sealed.size() - 16 bytes, apart from `sealed`: a failed try wipes `out`).
// The final flag is not stored, so both are tried: Final when it opens as
// the last chunk.
enum class Opened { Failed, Chunk, Final };
Opened open_chunk(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                  std::span<const std::uint8_t> aad, std::uint32_t number, std::span<const std::uint8_t> sealed,
                  std::span<std::uint8_t> out);

// One XChaCha20-Poly1305 (IETF) seal: `out` takes ciphertext || tag
// (plain.size() + 16 bytes). False when the cipher refuses.
bool aead_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
               std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);
// The matching open: verifies the tag first and writes the plaintext
// (sealed.size() - 16 bytes) only when it holds.
bool aead_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
               std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);
}  // namespace detail

}  // namespace vltx::crypto

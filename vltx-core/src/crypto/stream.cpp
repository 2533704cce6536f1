/*
 * Seals a byte stream as a run of XChaCha20-Poly1305 chunks, each framed by its sealed length as
 * four little-endian bytes. Each nonce is the 19-byte prefix, the chunk number in big-endian and a
 * flag byte that is set only on the final chunk. EncryptingWriter gathers writes into whole chunks
 * and seals each one as soon as it fills, and finish seals what is left, even nothing, as the
 * final chunk. DecryptingReader reads one frame at a time, tries both flag values, stops at the
 * final chunk and refuses any byte after it. On failure either side wipes its key and its
 * plaintext and returns the same failure on every later call.
 */
#include "crypto/stream.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

using vltx::base::Failure;
using vltx::base::Status;
using vltx::base::internal_error;

namespace vltx::crypto {
namespace {

// A 24-byte XChaCha20 nonce minus four counter bytes and one flag byte leaves 19.
constexpr std::size_t kPrefixSize = 19;

// call_once makes sodium_init run once even when several streams are first created at the same
// time; if it fails, that is an internal error, not a stream error.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) internal_error("libsodium could not be initialised");
  });
}

void check_sizes(std::span<const std::uint8_t> key, std::span<const std::uint8_t> prefix) {
  // The header checks reject other prefix lengths before a stream is made.
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) internal_error("stream key is not 32 bytes");
  if (prefix.size() != kPrefixSize) internal_error("nonce prefix is not 19 bytes");
}

// Writes only bytes 19 to 23, so the prefix copied in once stays in place; counter 2 on the final
// chunk gives 00 00 00 02 01.
void set_chunk(std::array<std::uint8_t, 24>& nonce, std::uint32_t counter, bool last) {
  nonce[19] = static_cast<std::uint8_t>(counter >> 24);
  nonce[20] = static_cast<std::uint8_t>(counter >> 16);
  nonce[21] = static_cast<std::uint8_t>(counter >> 8);
  nonce[22] = static_cast<std::uint8_t>(counter);
  nonce[23] = last ? 0x01 : 0x00;
}

// Marks the failure as corruption, which the reader uses for framing, truncation and trailing-data
// errors.
Failure invalid(const char* text) { return Failure::corruption(text); }

}  // namespace

namespace detail {

// Returns false without sealing unless out has room for exactly the plaintext plus the tag; the
// tag follows the ciphertext in out.
bool aead_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
               std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
  init_sodium();
  if (out.size() != plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES) return false;
  unsigned long long len = 0;
  return crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &len, plain.data(), plain.size(), aad.data(),
                                                    aad.size(), nullptr, nonce.data(), key.data()) == 0;
}

// A sealed input shorter than a tag, or an out buffer of the wrong size, is refused before
// libsodium is called.
bool aead_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
               std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
  init_sodium();
  if (sealed.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES ||
      out.size() != sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return false;
  }
  unsigned long long len = 0;
  // libsodium compares the tag in constant time before it decrypts anything.
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, sealed.data(), sealed.size(),
                                                    aad.data(), aad.size(), nonce.data(), key.data()) == 0;
}

// The plaintext is expected at frame offset 4, where it is sealed in place, and the first four
// bytes then receive the sealed length. With a 16-byte tag, 10 plain bytes give n = 26, a length
// field of 1A 00 00 00 and a return value of 30. A return of 0 means sealing failed.
std::size_t seal_chunk(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                       std::span<const std::uint8_t> aad, std::uint32_t number, bool last, std::span<std::uint8_t> frame,
                       std::size_t plain) {
  check_sizes(key, nonce_prefix);
  if (plain > kChunkPlainSize || frame.size() < 4 + plain + kChunkTagSize) internal_error("chunk frame too small");
  std::array<std::uint8_t, 24> nonce{};
  std::copy(nonce_prefix.begin(), nonce_prefix.end(), nonce.begin());
  set_chunk(nonce, number, last);
  const std::size_t n = plain + kChunkTagSize;
  // libsodium seals in place: the ciphertext overwrites the plaintext.
  if (!aead_seal(key, nonce, aad, frame.subspan(4, plain), frame.subspan(4, n))) return 0;
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return 4 + n;
}

// A length below one tag cannot hold a tag and one above a full chunk's sealed size was never
// written; both are refused before any bytes are read for the chunk.
std::optional<std::size_t> chunk_length(std::span<const std::uint8_t, 4> field) {
  std::size_t n = std::size_t{field[0]} | std::size_t{field[1]} << 8 | std::size_t{field[2]} << 16 |
                  std::size_t{field[3]} << 24;
  if (n < kChunkTagSize || n > kChunkMaxSealed) return std::nullopt;
  return n;
}

// The frame does not store the final flag, so the flag is found by trying the non-final nonce
// first and then the final one.
Opened open_chunk(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce_prefix,
                  std::span<const std::uint8_t> aad, std::uint32_t number, std::span<const std::uint8_t> sealed,
                  std::span<std::uint8_t> out) {
  check_sizes(key, nonce_prefix);
  std::array<std::uint8_t, 24> nonce{};
  std::copy(nonce_prefix.begin(), nonce_prefix.end(), nonce.begin());
  // The tag is checked before anything is written; a failed try wipes
  // `out`, never `sealed`, so the second try finds the chunk intact.
  set_chunk(nonce, number, false);
  if (aead_open(key, nonce, aad, sealed, out)) return Opened::Chunk;
  set_chunk(nonce, number, true);
  if (aead_open(key, nonce, aad, sealed, out)) return Opened::Final;
  return Opened::Failed;
}

}  // namespace detail

EncryptingWriter::EncryptingWriter(base::Writer& inner, std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> nonce_prefix, std::span<const std::uint8_t> aad)
    : EncryptingWriter(inner, key, nonce_prefix, aad, detail::FirstChunk{0}) {}

// The key is copied into secret storage and the aad into the writer, so the caller's buffers may
// go away once construction ends; reserving the largest frame keeps seal from reallocating.
EncryptingWriter::EncryptingWriter(base::Writer& inner, std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> nonce_prefix, std::span<const std::uint8_t> aad,
                                   detail::FirstChunk first)
    : inner_(inner),
      key_(base::SecretBytes::copy_of(key)),
      aad_(aad.begin(), aad.end()),
      buffer_(0, kChunkPlainSize),
      counter_(first.number) {
  check_sizes(key, nonce_prefix);
  init_sodium();
  std::copy(nonce_prefix.begin(), nonce_prefix.end(), nonce_.begin());
  sealed_.reserve(4 + kChunkMaxSealed);
}

// Each public call checks failed_ first, so from here on every call returns this failure and
// nothing more reaches the inner writer.
Status EncryptingWriter::fail(Failure f) {
  failed_ = f;
  key_.clear();
  buffer_.clear();
  return f;
}

// A chunk is sealed the moment the buffer fills, so every non-final chunk holds exactly
// kChunkPlainSize bytes and the output depends only on the bytes, not on how they were split. A
// total of exactly one chunk gives a full chunk and then an empty final one.
Status EncryptingWriter::write(std::span<const std::uint8_t> src) {
  if (failed_) return *failed_;
  if (finished_) return Failure("поток шифрования уже закрыт");
  while (!src.empty()) {
    std::size_t n = std::min(src.size(), kChunkPlainSize - buffer_.size());
    buffer_.append(src.first(n));
    src = src.subspan(n);
    if (buffer_.size() == kChunkPlainSize) VLTX_TRY(seal(false));
  }
  return {};
}

// The number is checked only after the chunk is written, so the chunk numbered UINT32_MAX does go
// out but no number is ever reused; a writer started at UINT32_MAX - 1 writes two chunks and then
// fails.
Status EncryptingWriter::seal(bool last) {
  set_chunk(nonce_, counter_, last);
  std::size_t n = buffer_.size() + kChunkTagSize;
  sealed_.resize(4 + n);
  for (int i = 0; i < 4; ++i) sealed_[i] = static_cast<std::uint8_t>(n >> (8 * i));
  if (!detail::aead_seal(key_.span(), nonce_, aad_, buffer_.span(), std::span(sealed_).subspan(4))) {
    return fail(Failure("ошибка шифрования"));
  }
  if (auto st = inner_.write(sealed_); !st.ok()) return fail(std::move(st).error());
  buffer_.clear();
  if (counter_ == UINT32_MAX) return fail(Failure("архив слишком большой"));
  ++counter_;
  return {};
}

// Only the inner writer is flushed; a partly filled chunk stays buffered until it fills or finish
// seals it.
Status EncryptingWriter::flush() {
  if (failed_) return *failed_;
  return inner_.flush();
}

// finished_ is set only after the final chunk is written and the inner writer flushed, so a
// failure in either step leaves the failure, not "finished", in place.
Status EncryptingWriter::finish() {
  if (failed_) return *failed_;
  if (finished_) return Failure("поток шифрования уже закрыт");
  VLTX_TRY(seal(true));
  if (auto st = inner_.flush(); !st.ok()) return fail(std::move(st).error());
  finished_ = true;
  key_.clear();
  buffer_.clear();
  return {};
}

DecryptingReader::DecryptingReader(base::Reader& inner, std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> nonce_prefix, std::span<const std::uint8_t> aad)
    : DecryptingReader(inner, key, nonce_prefix, aad, detail::FirstChunk{0}) {}

DecryptingReader::DecryptingReader(base::Reader& inner, std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> nonce_prefix, std::span<const std::uint8_t> aad,
                                   detail::FirstChunk first)
    : inner_(inner),
      key_(base::SecretBytes::copy_of(key)),
      aad_(aad.begin(), aad.end()),
      // Sized by the first chunk met (see open_next).
      plain_(),
      counter_(first.number) {
  check_sizes(key, nonce_prefix);
  init_sodium();
  std::copy(nonce_prefix.begin(), nonce_prefix.end(), nonce_.begin());
}

Status DecryptingReader::fail(Failure f) {
  failed_ = f;
  key_.clear();
  plain_.clear();
  pos_ = 0;
  return f;
}

// An empty dst returns 0 at once and reads nothing from the inner reader.
base::Result<std::size_t> DecryptingReader::read(std::span<std::uint8_t> dst) {
  if (failed_) return *failed_;
  if (dst.empty()) return std::size_t{0};
  // An empty chunk delivers nothing, so go on until bytes or the end come.
  while (pos_ == plain_.size()) {
    if (finished_) return std::size_t{0};
    VLTX_TRY(open_next());
  }
  std::size_t n = std::min(dst.size(), plain_.size() - pos_);
  std::memcpy(dst.data(), plain_.data() + pos_, n);
  pos_ += n;
  return n;
}

// Order of steps: the length field, the sealed bytes, authentication, the counter limit, and,
// after a final chunk, a probe for trailing bytes.
Status DecryptingReader::open_next() {
  std::uint8_t len_bytes[4];
  auto got = base::read_up_to(inner_, len_bytes);
  if (!got.ok()) return fail(std::move(got).error());
  // Every payload ends with a final chunk, so running out here, even exactly
  // at a chunk boundary, means the file was cut.
  if (*got < 4) return fail(invalid("архив обрезан"));
  const auto length = detail::chunk_length(std::span<const std::uint8_t, 4>(len_bytes, 4));
  if (!length) return fail(invalid("архив повреждён (размер блока)"));
  const std::size_t n = *length;
  // sealed_ takes the length just checked, so its size stays within one full sealed chunk.
  sealed_.resize(n);
  got = base::read_up_to(inner_, sealed_);
  if (!got.ok()) return fail(std::move(got).error());
  if (*got < n) return fail(invalid("архив обрезан"));

  plain_.clear();
  pos_ = 0;
  // Taken at the size of the first chunk, grown only for a larger one: a
  // small archive does not cost a whole chunk's memory per opening.
  if (plain_.capacity() < n - kChunkTagSize) plain_ = base::SecretBytes(0, n - kChunkTagSize);
  plain_.resize(n - kChunkTagSize);
  const detail::Opened opened =
      detail::open_chunk(key_.span(), std::span(nonce_).first(kPrefixSize), aad_, counter_, sealed_, plain_.span());
  if (opened == detail::Opened::Failed) {
    return fail(Failure::tag_mismatch("архив повреждён или ключ неверен (проверка целостности не пройдена)"));
  }
  const bool last = opened == detail::Opened::Final;
  finished_ = last;
  // Like the writer, the reader accepts a chunk numbered UINT32_MAX only to refuse it afterwards
  // as too many chunks, which is why a chunk that opened cleanly can still end in this error.
  if (counter_ == UINT32_MAX) return fail(invalid("архив повреждён (слишком много блоков)"));
  ++counter_;
  // Even a whole second copy of the final chunk counts as trailing data; once the stream ends the
  // key is wiped and read returns 0 through finished_.
  if (finished_) {
    std::uint8_t extra;
    got = base::read_up_to(inner_, std::span(&extra, 1));
    if (!got.ok()) return fail(std::move(got).error());
    if (*got > 0) return fail(invalid("лишние данные после конца архива"));
    key_.clear();
  }
  return {};
}

}  // namespace vltx::crypto

// The age v1 payload: ChaCha20-Poly1305 STREAM (Hoang, Reyhanitabar, Rogaway
// and Vizar, "Online authenticated-encryption and its nonce-reuse
// misuse-resistance", CRYPTO 2015) with 64 KiB chunks. Chunk i is sealed
// under the nonce u88be(i) || flag, flag 1 marking the last chunk.
#include <sodium.h>

#include <mutex>

#include "tlock/detail/age.hpp"
#include "crypto/digest.hpp"

using vltx::base::Failure;
using vltx::base::SecretBytes;

namespace vltx::tlock::detail {
namespace {

constexpr std::size_t kSealedChunkSize = kAgeChunkSize + kAgeTagSize;

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) base::internal_error("libsodium failed to initialise");
  });
}

SecretBytes payload_key(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> nonce) {
  SecretBytes key(crypto_aead_chacha20poly1305_IETF_KEYBYTES);
  crypto::hkdf_sha256(nonce, file_key, base::as_bytes("payload"), key.span());
  return key;
}

std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> chunk_nonce(std::uint64_t index, bool last) {
  std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> n{};
  // 11-byte big-endian counter; the top three bytes stay zero in any file
  // that fits in memory.
  for (std::size_t i = 0; i < 8; ++i) n[10 - i] = static_cast<std::uint8_t>(index >> (8 * i));
  n[11] = last ? 1 : 0;
  return n;
}

// Opens one sealed chunk into out (sized for its plaintext); false when the
// tag does not verify under this index and flag.
bool open_chunk(std::span<std::uint8_t> out, std::span<const std::uint8_t> sealed, std::uint64_t index, bool last,
                const SecretBytes& key) {
  const auto nonce = chunk_nonce(index, last);
  unsigned long long written = 0;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(), sealed.size(), nullptr,
                                                   0, nonce.data(), key.data()) == 0;
}

}  // namespace

base::Bytes age_seal_payload(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> nonce,
                             std::span<const std::uint8_t> plaintext) {
  ensure_sodium();
  if (nonce.size() != kAgeNonceSize) base::internal_error("age payload nonce must be 16 bytes");
  const SecretBytes key = payload_key(file_key, nonce);
  const std::size_t chunks = plaintext.empty() ? 1 : (plaintext.size() + kAgeChunkSize - 1) / kAgeChunkSize;
  base::Bytes out(nonce.begin(), nonce.end());
  out.reserve(nonce.size() + plaintext.size() + chunks * kAgeTagSize);
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::span<const std::uint8_t> part =
        plaintext.subspan(i * kAgeChunkSize, std::min(kAgeChunkSize, plaintext.size() - i * kAgeChunkSize));
    const auto n = chunk_nonce(i, i + 1 == chunks);
    const std::size_t at = out.size();
    out.resize(at + part.size() + kAgeTagSize);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, &written, part.data(), part.size(), nullptr, 0, nullptr,
                                              n.data(), key.data());
  }
  return out;
}

base::Result<SecretBytes> age_open_payload(std::span<const std::uint8_t> file_key, std::span<const std::uint8_t> payload) {
  ensure_sodium();
  if (payload.size() < kAgeNonceSize) return Failure("содержимое короче своего 16-байтового нонса");
  const SecretBytes key = payload_key(file_key, payload.first(kAgeNonceSize));
  std::span<const std::uint8_t> rest = payload.subspan(kAgeNonceSize);
  if (rest.empty()) return Failure("в содержимом нет блоков");
  // The plaintext is never longer than what is left of the file.
  SecretBytes plain(0, rest.size());
  SecretBytes chunk(kAgeChunkSize);
  for (std::uint64_t index = 0;; ++index) {
    const std::string which = "блок содержимого " + std::to_string(index);
    if (rest.empty()) return Failure("содержимое обрезано: оно кончается без последнего блока");
    if (rest.size() < kAgeTagSize) return Failure(which + " обрезан");
    const std::size_t sealed_size = std::min(rest.size(), kSealedChunkSize);
    const std::span<const std::uint8_t> sealed = rest.first(sealed_size);
    const std::span<std::uint8_t> out = chunk.span().first(sealed_size - kAgeTagSize);
    if (sealed_size == kSealedChunkSize && open_chunk(out, sealed, index, false, key)) {
      // A full chunk that is not the last: more must follow.
      plain.append(out);
      rest = rest.subspan(sealed_size);
      continue;
    }
    if (!open_chunk(out, sealed, index, true, key)) {
      if (sealed_size < kSealedChunkSize && open_chunk(out, sealed, index, false, key)) {
        return Failure("содержимое обрезано: " + which + " не помечен как последний");
      }
      return Failure(which + " не прошёл проверку подлинности");
    }
    if (sealed_size < rest.size()) return Failure("в содержимом лишние данные после последнего блока");
    if (out.empty() && index > 0) return Failure("последний блок содержимого пуст, а пустым может быть только первый");
    plain.append(out);
    return plain;
  }
}

}  // namespace vltx::tlock::detail

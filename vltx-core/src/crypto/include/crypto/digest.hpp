// Hashes and MACs of the core, over OpenSSL: SHA-256, HMAC-SHA1,
// HMAC-SHA256 and HKDF-SHA256 (RFC 5869). The outputs go into caller-owned buffers so that a
// secret result can land straight in a SecretBytes.
//
// None of these can fail for the sizes the core uses; a refusal of the
// library is a broken invariant and stops the process.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace vltx::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha1Digest = std::array<std::uint8_t, 20>;

// SHA-256 of the parts, hashed one after another as one message.
Sha256Digest sha256(std::initializer_list<std::span<const std::uint8_t>> parts);

// Incremental SHA-256, for messages built from many pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::span<const std::uint8_t> data);
  Sha256& update(std::string_view text);
  // The digest; the object is spent afterwards.
  Sha256Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

// HMAC-SHA256 (RFC 2104).
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HMAC-SHA1 (RFC 2104); a key longer than the 64-byte block is hashed first.
Sha1Digest hmac_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF-SHA256 extract and expand: `out.size()` bytes (at most 8160).
void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// HKDF-SHA256 expand alone, with `prk` as the pseudorandom key (at least 32
// bytes, as RFC 5869 requires).
void hkdf_sha256_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                        std::span<std::uint8_t> out);

}  // namespace vltx::crypto

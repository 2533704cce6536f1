// SHA-256, HMAC-SHA-256 and HKDF-SHA-256 (OpenSSL 3 underneath; its headers
// stay in digest.cpp). A failing OpenSSL call is an internal error: these
// functions take no input that OpenSSL may refuse.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vltx::tlock::detail {

using Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::span<const std::uint8_t> data);
  Sha256& update(std::string_view text);
  // The digest; the object is spent afterwards.
  Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

Digest sha256(std::span<const std::uint8_t> data);

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// RFC 5869 extract-and-expand into out (at most 255 * 32 bytes).
void hkdf_sha256(std::span<std::uint8_t> out, std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::string_view info);

}  // namespace vltx::tlock::detail

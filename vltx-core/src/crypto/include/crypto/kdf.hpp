// Key derivation: the password stretch (Argon2id), the payload key from the
// factors (HKDF-SHA256) and the key check stored in the header.
//
//   material    = 0x54 share [0x50 password-key] [0x53 factor-value]
//   factor      = HKDF(salt = "veltrix-2fa", ikm = second-factor secret, info = "factor")
//   payload key = HKDF(salt = header salt, ikm = material, info = "veltrix-payload-key-v1")
//   key check   = HKDF-Expand(prk = payload key, info = "veltrix-key-check-v1"), 16 bytes
//
// Compatibility: the three labels and the order of the material are part of
// the archive format; an archive opens only with the values it was made with.
// Every secret (material, factor value, password key, payload key) lives in a
// SecretBytes and is wiped; the functions keep no state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/codec.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::crypto {

inline constexpr std::string_view kFactorLabel = "veltrix-2fa";
inline constexpr std::string_view kPayloadKeyLabel = "veltrix-payload-key-v1";
inline constexpr std::string_view kKeyCheckLabel = "veltrix-key-check-v1";
static_assert(kFactorLabel.size() == 11 && kPayloadKeyLabel.size() == 22 && kKeyCheckLabel.size() == 20);

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kKeyCheckSize = 16;

// Argon2id parameters of the password stretch; the defaults are those of new
// archives (64 MiB, 3 passes, 1 lane), the salt is drawn by the creator.
struct Argon2Params {
  std::uint32_t m_cost = 65536;  // KiB
  std::uint32_t t_cost = 3;
  std::uint32_t p_cost = 1;
  base::Bytes salt;
  bool operator==(const Argon2Params&) const = default;
};

using KeyCheck = std::array<std::uint8_t, kKeyCheckSize>;

// Argon2id v1.3 over the password's bytes as given, 32 bytes out. Errors:
// "параметры Argon2: {}" for parameters refused before the stretch,
// "Argon2: {}" when the implementation refuses (a salt below 8 bytes, memory).
base::Result<base::SecretBytes> derive_password_key(std::string_view password, const Argon2Params& params);

// The 32-byte payload key. `password_key` must be 32 bytes when given; an
// empty second-factor secret still counts as a factor. Cannot fail.
base::SecretBytes derive_payload_key(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> share,
                                     std::optional<std::span<const std::uint8_t>> password_key,
                                     std::optional<std::span<const std::uint8_t>> totp_secret);

// The key check of a payload key (at least 32 bytes). Cannot fail.
KeyCheck derive_key_check(std::span<const std::uint8_t> payload_key);

// Whether the key reproduces a header's stored key check: compared as byte
// strings, length included, in constant time.
bool key_check_matches(std::span<const std::uint8_t> payload_key, std::span<const std::uint8_t> stored);

namespace detail {
// Argon2id v1.3 with the optional secret and associated data that the product
// path never uses (kept for the reference vectors). Errors as
// derive_password_key's second kind, without the parameter pre-checks.
base::Status argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                      std::span<const std::uint8_t> secret, std::span<const std::uint8_t> ad, std::uint32_t m_cost,
                      std::uint32_t t_cost, std::uint32_t p_cost, std::span<std::uint8_t> out);
}  // namespace detail

}  // namespace vltx::crypto

#include "crypto/kdf.hpp"

#include <argon2.h>
#include <sodium.h>

#include <cctype>
#include <string>

#include "base/codec.hpp"
#include "crypto/digest.hpp"

using vltx::base::SecretBytes;
using vltx::base::as_bytes;

namespace vltx::crypto {
namespace {

constexpr std::uint8_t kTagShare = 0x54;     // "T"
constexpr std::uint8_t kTagPassword = 0x50;  // "P"
constexpr std::uint8_t kTagFactor = 0x53;    // "S"

// libargon2's texts, with a lower-case first letter like the rest of our
// cause texts ("Salt is too short" -> "salt is too short").
std::string argon2_text(int code) {
  std::string text = argon2_error_message(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// libsodium's Argon2id computes the same function about twice as fast as
// libargon2, but its interface fixes one lane, a 16-byte salt, no secret and
// no associated data, and bounds memory and passes. Returns false when the
// parameters fall outside that or libsodium fails (memory): the caller then
// takes libargon2, which also gives the failure its text.
bool argon2id_sodium(std::span<const std::uint8_t> password, const Argon2Params& params,
                     std::span<std::uint8_t> out) {
  static_assert(crypto_pwhash_argon2id_SALTBYTES == 16);
  const std::uint64_t memlimit = std::uint64_t{params.m_cost} * 1024;
  if (params.p_cost != 1 || params.salt.size() != crypto_pwhash_argon2id_SALTBYTES ||
      out.size() < crypto_pwhash_argon2id_BYTES_MIN || out.size() > crypto_pwhash_argon2id_BYTES_MAX ||
      password.size() > crypto_pwhash_argon2id_PASSWD_MAX || params.t_cost < crypto_pwhash_argon2id_OPSLIMIT_MIN ||
      params.t_cost > crypto_pwhash_argon2id_OPSLIMIT_MAX || memlimit < crypto_pwhash_argon2id_MEMLIMIT_MIN ||
      memlimit > crypto_pwhash_argon2id_MEMLIMIT_MAX) {
    return false;
  }
  if (sodium_init() < 0) return false;
  // An empty password may come with a null data pointer; libsodium reads none of it.
  static const char kNothing = 0;
  const char* pwd = password.empty() ? &kNothing : reinterpret_cast<const char*>(password.data());
  if (crypto_pwhash_argon2id(out.data(), out.size(), pwd, password.size(), params.salt.data(), params.t_cost,
                             static_cast<std::size_t>(memlimit), crypto_pwhash_argon2id_ALG_ARGON2ID13) != 0) {
    base::wipe(out.data(), out.size());
    return false;
  }
  return true;
}

}  // namespace

namespace detail {

base::Status argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                      std::span<const std::uint8_t> secret, std::span<const std::uint8_t> ad, std::uint32_t m_cost,
                      std::uint32_t t_cost, std::uint32_t p_cost, std::span<std::uint8_t> out) {
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  // libargon2 reads these buffers only; its context type is not const-correct.
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = ad.empty() ? nullptr : const_cast<std::uint8_t*>(ad.data());
  ctx.adlen = static_cast<std::uint32_t>(ad.size());
  ctx.t_cost = t_cost;
  ctx.m_cost = m_cost;
  ctx.lanes = p_cost;
  // The stretch runs on the calling thread; the lanes are computed in turn.
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    base::wipe(out.data(), out.size());
    return base::Failure("Argon2: " + argon2_text(rc));
  }
  return {};
}

}  // namespace detail

base::Result<SecretBytes> derive_password_key(std::string_view password, const Argon2Params& params) {
  // Checked in this order so that each header gets the same text whatever the
  // library would check first.
  const char* refused = nullptr;
  if (params.m_cost < 8) {
    refused = "memory cost is too small";
  } else if (params.p_cost == 0) {
    refused = "not enough threads";
  } else if (params.p_cost > 0xFFFFFF) {
    refused = "too many threads";
  } else if (std::uint64_t{params.m_cost} < 8 * std::uint64_t{params.p_cost}) {
    refused = "memory cost is too small";
  } else if (params.t_cost == 0) {
    refused = "time cost is too small";
  }
  if (refused != nullptr) return base::Failure(std::string("параметры Argon2: ") + refused);
  SecretBytes key(kKeySize);
  if (argon2id_sodium(as_bytes(password), params, key.span())) return key;
  VLTX_TRY(detail::argon2id(as_bytes(password), params.salt, {}, {}, params.m_cost, params.t_cost, params.p_cost,
                            key.span()));
  return key;
}

SecretBytes derive_payload_key(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> share,
                               std::optional<std::span<const std::uint8_t>> password_key,
                               std::optional<std::span<const std::uint8_t>> totp_secret) {
  SecretBytes material(0, 1 + share.size() + 2 * (1 + kKeySize));
  material.push_back(kTagShare);
  material.append(share);
  if (password_key) {
    if (password_key->size() != kKeySize) base::internal_error("password key is not 32 bytes");
    material.push_back(kTagPassword);
    material.append(*password_key);
  }
  if (totp_secret) {
    SecretBytes value(kKeySize);
    hkdf_sha256(as_bytes(kFactorLabel), *totp_secret, as_bytes("factor"), value.span());
    material.push_back(kTagFactor);
    material.append(value.span());
  }
  SecretBytes key(kKeySize);
  hkdf_sha256(salt, material.span(), as_bytes(kPayloadKeyLabel), key.span());
  return key;
}

KeyCheck derive_key_check(std::span<const std::uint8_t> payload_key) {
  if (payload_key.size() < kKeySize) base::internal_error("payload key below 32 bytes");
  KeyCheck check{};
  hkdf_sha256_expand(payload_key, as_bytes(kKeyCheckLabel), check);
  return check;
}

bool key_check_matches(std::span<const std::uint8_t> payload_key, std::span<const std::uint8_t> stored) {
  KeyCheck check = derive_key_check(payload_key);
  return base::equal_ct(check, stored);
}

}  // namespace vltx::crypto

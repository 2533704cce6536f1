/*
 * Hashing and key derivation over OpenSSL's EVP interfaces. sha256 and the HMAC functions set up a
 * context per call, and the two HKDF entry points share one helper that differs only in the mode
 * it passes. The HMAC and KDF algorithm objects are fetched once into function-local statics,
 * while each call creates and frees its own context through unique_ptr. Every refusal by OpenSSL
 * goes to internal_error instead of becoming a return value.
 */
#include "crypto/digest.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "base/result.hpp"

using vltx::base::internal_error;

namespace vltx::crypto {
namespace {

// OpenSSL takes non-const pointers for parameters it only reads.
void* param_ptr(std::span<const std::uint8_t> s) {
  // Gives OpenSSL a non-null address for an empty span; the length passed with it is 0.
  static std::uint8_t empty = 0;
  return s.empty() ? &empty : const_cast<std::uint8_t*>(s.data());
}

void hkdf(int mode, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> key,
          std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  // Fetched once: the provider lookup costs more than the derivation.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) internal_error("HKDF is not available in OpenSSL");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf), EVP_KDF_CTX_free);
  if (!ctx) internal_error("HKDF context allocation failed");
  // A writable array, because the utf8 parameter constructor takes a non-const char pointer.
  char digest[] = "SHA256";
  // Six slots: digest, mode, key, the optional salt, info and the end marker.
  OSSL_PARAM params[6];
  int n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  // Points at the by-value `mode` argument, which lives until EVP_KDF_derive returns.
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param_ptr(key), key.size());
  // An absent salt means a salt of HashLen zeros (RFC 5869 section 2.2), the
  // same as an empty one.
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_ptr(salt), salt.size());
  }
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, param_ptr(info), info.size());
  params[n] = OSSL_PARAM_construct_end();
  // The output length is out.size(). The header caps it at 8160 bytes, which is 255 blocks of 32.
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) internal_error("HKDF-SHA256 failed");
}

}  // namespace

// Builds a fresh Sha256 per call; an empty list gives the digest of the empty message.
Sha256Digest sha256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Sha256 h;
  for (auto part : parts) h.update(part);
  return h.finish();
}

namespace {

// HMAC with the named digest into `out` (its size is the digest's).
void hmac(const char* digest_name, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
          std::span<std::uint8_t> out) {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) internal_error("HMAC is not available in OpenSSL");
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac), EVP_MAC_CTX_free);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name), 0),
                         OSSL_PARAM_construct_end()};
  // HMAC pads the key with zeros to the block size, so the empty key is the
  // same as one zero byte; OpenSSL refuses a key of length 0.
  static const std::uint8_t zero = 0;
  std::span<const std::uint8_t> k = key.empty() ? std::span<const std::uint8_t>(&zero, 1) : key;
  std::size_t len = 0;
  // A null context, a failed step or an output length other than out.size() all end in
  // internal_error. HMAC-SHA1 needs a 20-byte `out` and HMAC-SHA256 a 32-byte one.
  bool ok = ctx && EVP_MAC_init(ctx.get(), k.data(), k.size(), params) == 1 &&
            EVP_MAC_update(ctx.get(), message.data(), message.size()) == 1 &&
            EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) == 1 && len == out.size();
  if (!ok) internal_error("HMAC failed");
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    internal_error("SHA-256 init failed");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) {
    internal_error("SHA-256 update failed");
  }
  return *this;
}

Sha256& Sha256::update(std::string_view text) {
  // Hashes the characters' bytes as they are, with no terminator and no change of encoding.
  return update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) != 1 || len != out.size()) {
    internal_error("SHA-256 final failed");
  }
  return out;
}

Sha1Digest hmac_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  Sha1Digest out{};
  hmac("SHA1", key, message, out);
  return out;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  Sha256Digest out{};
  hmac("SHA256", key, message, out);
  return out;
}

void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  // Both steps run in one derivation; an empty salt is simply not passed.
  hkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, salt, ikm, info, out);
}

void hkdf_sha256_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                        std::span<std::uint8_t> out) {
  // 32 is SHA-256's output size, so a shorter key stops the process instead of deriving.
  if (prk.size() < 32) internal_error("HKDF-Expand with a pseudorandom key below 32 bytes");
  // The empty salt span leaves the salt parameter out, and the expand step has no use for a salt.
  hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, {}, prk, info, out);
}

}  // namespace vltx::crypto

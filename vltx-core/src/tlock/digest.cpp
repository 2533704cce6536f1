// SHA-256, HMAC and HKDF through OpenSSL 3's EVP, EVP_MAC and EVP_KDF.
#include "tlock/detail/digest.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "base/result.hpp"

namespace vltx::tlock::detail {
namespace {

// EVP functions report success as 1. Any other value, zero or negative, ends in internal_error
// with the given message.
void check(int ok, const char* what) {
  if (ok != 1) internal_error(what);
}

// OpenSSL takes non-const pointers in OSSL_PARAM even for inputs it only reads.
void* param_bytes(std::span<const std::uint8_t> s) {
  // An empty span may carry a null data pointer. Substituting a string literal gives OSSL_PARAM a
  // non-null address, while the length passed beside it stays zero.
  return const_cast<std::uint8_t*>(s.empty() ? reinterpret_cast<const std::uint8_t*>("") : s.data());
}

}  // namespace

// The context is allocated and bound to SHA-256 here, so update and finish can assume it is ready.
// Either failure goes to internal_error.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) internal_error("EVP_MD_CTX_new failed");
  check(EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr), "SHA-256 init failed");
}

// Copying is deleted, so each object owns exactly one context and frees it once.
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  check(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()), "SHA-256 update failed");
  return *this;
}

Sha256& Sha256::update(std::string_view text) {
  // The characters are reinterpreted as bytes and passed to the span overload, so a string and the
  // same bytes as a span hash identically.
  return update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Digest Sha256::finish() {
  Digest out{};
  unsigned int len = 0;
  // len receives the number of bytes written, which for SHA-256 fills the 32-byte Digest, so it is
  // not checked.
  check(EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len), "SHA-256 final failed");
  return out;
}

Digest sha256(std::span<const std::uint8_t> data) {
  Digest out{};
  unsigned int len = 0;
  check(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr), "SHA-256 failed");
  return out;
}

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) internal_error("HMAC is not available");
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (ctx == nullptr) internal_error("EVP_MAC_CTX_new failed");
  // digest_name is a mutable array because OSSL_PARAM_construct_utf8_string takes a non-const
  // pointer. Passing size 0 lets OpenSSL take the length from the terminating NUL.
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  Digest out{};
  std::size_t len = 0;
  check(EVP_MAC_init(ctx, key.data(), key.size(), params), "HMAC init failed");
  check(EVP_MAC_update(ctx, data.data(), data.size()), "HMAC update failed");
  // The last argument bounds the write to the 32 bytes of out.
  check(EVP_MAC_final(ctx, out.data(), &len, out.size()), "HMAC final failed");
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

// The number of bytes derived is out.size(). With a 32-byte hash, the header's bound is 255·32 =
// 8160 bytes.
void hkdf_sha256(std::span<std::uint8_t> out, std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::string_view info) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) internal_error("HKDF is not available");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  if (ctx == nullptr) internal_error("EVP_KDF_CTX_new failed");
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param_bytes(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_bytes(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  check(EVP_KDF_derive(ctx, out.data(), out.size(), params), "HKDF failed");
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
}

}  // namespace vltx::tlock::detail

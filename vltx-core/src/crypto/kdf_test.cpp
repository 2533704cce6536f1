/*
 * Tests for the key derivation, each a case table or a fixture run through the public calls. The
 * password stretch is checked against a fixed Argon2id vector and libsodium's crypto_pwhash, then
 * case by case against detail::argon2id, which always takes libargon2, on both sides of the limits
 * that send derive_password_key to one library or the other. The parameter tests fix which refusal
 * wins when several apply and the exact texts. The payload-key tests build inputs from the Factors
 * fixture, drop or alter one factor at a time, and freeze the keys, the key checks and the tagged
 * order of the key material.
 */
#include "crypto/kdf.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "base/codec.hpp"
#include "crypto/digest.hpp"

using vltx::base::Bytes;
using vltx::base::SecretBytes;
using vltx::base::as_bytes;
using vltx::base::hex_encode;

namespace vltx::crypto {
namespace {

// Counts up from start and wraps through the uint8_t cast, so pattern(16, 0x30) gives 0x30 to 0x3F
// and a long pattern repeats every 256 bytes.
Bytes pattern(std::size_t n, std::uint8_t start) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}

// RFC 9106, section 5.3 (Argon2id, version 0x13, with secret and associated data).
TEST(Argon2, Rfc9106Argon2idVector) {
  Bytes out(32);
  // The secret and associated data are not empty, so only detail::argon2id can take these inputs:
  // 32 KiB of memory, 3 passes and 4 lanes.
  ASSERT_TRUE(detail::argon2id(Bytes(32, 0x01), Bytes(16, 0x02), Bytes(8, 0x03), Bytes(12, 0x04), 32, 3, 4, out).ok());
  EXPECT_EQ(hex_encode(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// libsodium carries an independent Argon2id; its API fixes one lane, which is
// what new archives use.
TEST(Argon2, PasswordKeyAgreesWithAnIndependentImplementation) {
  // Argon2Params is filled in the order m_cost, t_cost, p_cost, salt; one lane and a 16-byte salt
  // are exactly what crypto_pwhash accepts.
  Argon2Params params{1024, 2, 1, pattern(16, 0x30)};
  const std::string password = "пароль с пробелом ";
  auto key = derive_password_key(password, params);
  ASSERT_TRUE(key.ok()) << key.error().full();
  ASSERT_EQ(sodium_init() >= 0, true);
  Bytes want(32);
  // crypto_pwhash takes memory in bytes while m_cost counts KiB, hence the factor of 1024: 1024
  // KiB becomes 1048576 bytes.
  ASSERT_EQ(crypto_pwhash(want.data(), want.size(), password.data(), password.size(), params.salt.data(),
                          params.t_cost, std::size_t{params.m_cost} * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_EQ(Bytes(key->data(), key->data() + key->size()), want);
}

// The password stretch takes libsodium where the parameters fit it (one lane,
// 16-byte salt) and libargon2 otherwise: both roads must give the bytes of
// the reference implementation, on either side of every limit.
TEST(Argon2, PasswordKeyMatchesTheReferenceOnBothRoads) {
  struct Case {
    std::uint32_t m, t, p;
    std::size_t salt;
    std::string_view password;
  } cases[] = {
      {8, 1, 1, 16, "x"},                  // the smallest memory libsodium takes
      {65, 1, 1, 16, ""},                  // memory not a multiple of four blocks, empty password
      {1024, 3, 1, 16, "пароль"},          // libsodium
      {4096, 2, 1, 16, "correct horse"},   // libsodium
      {1024, 3, 1, 15, "пароль"},          // salt too short for libsodium
      {1024, 3, 1, 17, "пароль"},          // salt too long for libsodium
      {1024, 3, 1, 8, "пароль"},           // the shortest salt libargon2 takes
      {1024, 3, 2, 16, "пароль"},          // two lanes
      {64, 1, 4, 16, "пароль"},            // four lanes at the least memory
  };
  // derive_password_key picks its library from the parameters, while want always comes from
  // libargon2, so the one-lane 16-byte-salt cases compare the two libraries and the others compare
  // the public path with the direct call.
  for (const auto& c : cases) {
    // The salt length comes from the case, which is what moves a case off libsodium's fixed 16
    // bytes.
    const Argon2Params params{c.m, c.t, c.p, pattern(c.salt, 0x21)};
    auto key = derive_password_key(c.password, params);
    ASSERT_TRUE(key.ok()) << key.error().full();
    Bytes want(32);
    ASSERT_TRUE(detail::argon2id(as_bytes(c.password), params.salt, {}, {}, c.m, c.t, c.p, want).ok());
    EXPECT_EQ(hex_encode(key->span()), hex_encode(want)) << c.m << " " << c.t << " " << c.p << " " << c.salt;
  }
}

// derive_password_key tests its own limits before either library runs, so the first failing check
// sets the text: {7, 0, 0} reports memory although time and lanes are also zero, and {100, 3, 16}
// reports memory because 100 < 8 * 16 = 128. The salt cases pass those checks, are refused by the
// libsodium path, and take libargon2's text with a lower-cased first letter behind the "Argon2: "
// prefix.
TEST(Argon2, ParameterChecksInOrderWithTheirTexts) {
  struct Case {
    std::uint32_t m, t, p;
    std::size_t salt;
    const char* error;
  } cases[] = {
      {7, 3, 1, 16, "параметры Argon2: memory cost is too small"},
      {7, 0, 0, 16, "параметры Argon2: memory cost is too small"},
      {100, 3, 16, 16, "параметры Argon2: memory cost is too small"},
      {64, 3, 0, 16, "параметры Argon2: not enough threads"},
      {UINT32_MAX, 3, 0x1000000, 16, "параметры Argon2: too many threads"},
      {64, 0, 1, 16, "параметры Argon2: time cost is too small"},
      {64, 1, 1, 7, "Argon2: salt is too short"},
      {64, 1, 1, 0, "Argon2: salt is too short"},
  };
  for (const auto& c : cases) {
    auto key = derive_password_key("x", {c.m, c.t, c.p, Bytes(c.salt, 7)});
    ASSERT_FALSE(key.ok()) << c.error;
    EXPECT_EQ(key.error().full(), c.error);
    EXPECT_FALSE(key.error().has_context());
  }
  // The smallest accepted memory for the lanes, and a password of no bytes.
  EXPECT_TRUE(derive_password_key("", {8, 1, 1, Bytes(8, 7)}).ok());
  // 16 KiB is exactly 8 KiB per lane for two lanes, the least the lane check accepts; the 8-byte
  // salt sends it to libargon2.
  EXPECT_TRUE(derive_password_key("x", {16, 1, 2, Bytes(8, 7)}).ok());
}

// Default inputs for derive_payload_key: a 16-byte salt, a 32-byte share, a 32-byte password key
// and a 20-byte secret; resetting an optional drops that factor from the material.
struct Factors {
  Bytes salt = pattern(16, 0x10);
  Bytes share = pattern(32, 0x40);
  std::optional<Bytes> password_key = pattern(32, 0x80);
  std::optional<Bytes> secret = pattern(20, 0xC0);

  // The optional spans point into this object's vectors, so they stay valid only for the one
  // derive_payload_key call made here.
  SecretBytes key() const {
    std::optional<std::span<const std::uint8_t>> pk, sec;
    if (password_key) pk = *password_key;
    if (secret) sec = *secret;
    return derive_payload_key(salt, share, pk, sec);
  }
};

// SecretBytes is reached through span(), so hex_encode sees the same bytes as for a plain Bytes.
std::string hex_of(const SecretBytes& s) { return hex_encode(s.span()); }

// Freezes the three labels and the order of the key material: archives made
// with these inputs must open with these keys for ever.
TEST(PayloadKey, GoldenKeysAndChecks) {
  // The four rows cover every combination of the two optional factors; each key is 32 bytes and
  // each check 16.
  struct Case {
    bool password, secret;
    const char* key;
    const char* check;
  } cases[] = {
      {true, true, "4d590b7496f6bf8399b0be5a157f65b8b14b66e6bfbd20fe13bebb42bb8d9091",
       "d3c3472d967b9af99e8ad154669e5e2f"},
      {false, false, "fcfdf6478f048dec94cefab0c671ecba9303abc89bd54b32d6a677f3b07faa68",
       "d80b0623504821931df42b473399dde6"},
      {true, false, "73b6269b6dc718a7b7cb0ded13d589427ccf29ab528e48c2138568419b5879ab",
       "894c9cfce251c2d5efdbc0e6428fbcd1"},
      {false, true, "a5436dc4b81b3412286e84e9f50ca329098489d83ed68c87572ee69950b865b1",
       "d3616800e6ebfd06f26e03749a6abf5d"},
  };
  for (const auto& c : cases) {
    Factors f;
    // Factors starts with both factors present, so a row only removes what it does not want.
    if (!c.password) f.password_key.reset();
    if (!c.secret) f.secret.reset();
    SecretBytes key = f.key();
    EXPECT_EQ(hex_of(key), c.key) << c.password << c.secret;
    EXPECT_EQ(hex_encode(derive_key_check(key.span())), c.check) << c.password << c.secret;
  }
}

// The material is rebuilt by hand with the tags written as raw bytes and the labels as literals,
// so changing a tag, a label or the order of the parts inside derive_payload_key makes this test
// fail.
TEST(PayloadKey, MaterialIsTaggedInOrderShareThenPasswordThenFactor) {
  Factors f;
  Bytes value(32);
  // The TOTP secret never enters the material raw; it is first turned into a 32-byte value the
  // same way derive_payload_key does it.
  hkdf_sha256(as_bytes("veltrix-2fa"), *f.secret, as_bytes("factor"), value);
  Bytes material{0x54};
  material.insert(material.end(), f.share.begin(), f.share.end());
  material.push_back(0x50);
  material.insert(material.end(), f.password_key->begin(), f.password_key->end());
  material.push_back(0x53);
  material.insert(material.end(), value.begin(), value.end());
  Bytes want(32);
  hkdf_sha256(f.salt, material, as_bytes("veltrix-payload-key-v1"), want);
  EXPECT_EQ(hex_of(f.key()), hex_encode(want));

  Bytes check(16);
  // The key check only expands the payload key with its own label and keeps 16 bytes, with no
  // extract step.
  hkdf_sha256_expand(want, as_bytes("veltrix-key-check-v1"), check);
  EXPECT_EQ(hex_encode(derive_key_check(want)), hex_encode(check));
}

TEST(PayloadKey, EveryFactorByteAndPresenceChangesKeyAndCheck) {
  const Factors base;
  const std::string key0 = hex_of(base.key());
  const std::string check0 = hex_encode(derive_key_check(base.key().span()));
  // Two calls over the same inputs must agree, or the inequalities below would prove nothing.
  EXPECT_EQ(hex_of(base.key()), key0) << "derivation must be deterministic";

  std::vector<std::pair<std::string, Factors>> variants;
  auto add = [&](std::string name, auto change) {
    Factors f;
    change(f);
    variants.emplace_back(std::move(name), std::move(f));
  };
  add("salt first byte", [](Factors& f) { f.salt[0] ^= 1; });
  add("salt last byte", [](Factors& f) { f.salt.back() ^= 0x80; });
  add("share", [](Factors& f) { f.share[17] ^= 1; });
  // A longer share changes the material bytes; nothing in the material records the share's length.
  add("share longer", [](Factors& f) { f.share.push_back(0); });
  add("password key", [](Factors& f) { (*f.password_key)[31] ^= 1; });
  add("secret", [](Factors& f) { (*f.secret)[0] ^= 1; });
  add("no password", [](Factors& f) { f.password_key.reset(); });
  add("no secret", [](Factors& f) { f.secret.reset(); });
  // An empty secret still adds the factor tag and a derived value, so it counts as a change from
  // the base key.
  add("empty secret", [](Factors& f) { f.secret = Bytes{}; });
  add("secret longer", [](Factors& f) { f.secret->push_back(0); });
  for (const auto& [name, f] : variants) {
    SecretBytes key = f.key();
    EXPECT_NE(hex_of(key), key0) << name;
    EXPECT_NE(hex_encode(derive_key_check(key.span())), check0) << name;
  }
  // An empty secret is still a factor: it differs from no secret at all.
  Factors none, empty;
  none.secret.reset();
  empty.secret = Bytes{};
  EXPECT_NE(hex_of(none.key()), hex_of(empty.key()));
}

// The check must match in both length and content: one byte more, one byte less, no bytes at all,
// and every single changed byte must each be refused.
TEST(PayloadKey, KeyCheckMatchesOnlyTheExactStoredBytes) {
  SecretBytes key = Factors().key();
  KeyCheck check = derive_key_check(key.span());
  EXPECT_TRUE(key_check_matches(key.span(), check));
  Bytes longer(check.begin(), check.end());
  longer.push_back(0);
  EXPECT_FALSE(key_check_matches(key.span(), longer));
  EXPECT_FALSE(key_check_matches(key.span(), std::span(check).first(15)));
  EXPECT_FALSE(key_check_matches(key.span(), {}));
  for (std::size_t i = 0; i < check.size(); ++i) {
    KeyCheck bad = check;
    bad[i] ^= 0x10;
    EXPECT_FALSE(key_check_matches(key.span(), bad)) << i;
  }
  // A key derived from other inputs must not match a check made from this key.
  Factors other;
  other.share[0] ^= 1;
  EXPECT_FALSE(key_check_matches(other.key().span(), check));
}

}  // namespace
}  // namespace vltx::crypto

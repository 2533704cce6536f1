/*
 * Known-answer tests for the digest functions, compared as lowercase hex strings against published
 * RFC values. Further checks feed empty inputs, which reach the special cases in hmac() and
 * hkdf().
 */
#include "crypto/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.hpp"

using vltx::base::Bytes;
using vltx::base::as_bytes;
using vltx::base::hex_encode;

namespace vltx::crypto {
namespace {

// Calls .value() on the decode result, so every literal must be valid hex.
Bytes hex(std::string_view h) { return base::hex_decode(h).value(); }

// Both ends are included: range(0x00, 0x0c) gives 13 bytes, 0x00 through 0x0c.
Bytes range(unsigned from, unsigned to) {
  Bytes out;
  for (unsigned b = from; b <= to; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// RFC 5869, appendix A, test cases 1 to 3 (SHA-256).
TEST(Hkdf, Rfc5869Vectors) {
  struct Case {
    Bytes ikm, salt, info;
    const char* prk;
    const char* okm;
  } cases[] = {
      {Bytes(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9),
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {Bytes(22, 0x0b), {}, {}, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    Bytes want = hex(c.okm);
    Bytes okm(want.size());
    // Extract and expand together must give the published output key material.
    hkdf_sha256(c.salt, c.ikm, c.info, okm);
    EXPECT_EQ(hex_encode(okm), c.okm);
    // The expand step alone, from the published PRK.
    Bytes expanded(want.size());
    hkdf_sha256_expand(hex(c.prk), c.info, expanded);
    EXPECT_EQ(hex_encode(expanded), c.okm);
  }
}

TEST(Hkdf, EmptyInputKeyMaterialIsAValidInput) {
  // The second-factor value of an empty secret goes through here.
  Bytes a(32), b(32);
  hkdf_sha256(as_bytes("salt"), {}, as_bytes("info"), a);
  const std::uint8_t zero = 0;
  hkdf_sha256(as_bytes("salt"), std::span(&zero, 1), as_bytes("info"), b);
  // Unlike an HMAC key, the input key material is the extract step's message, so an empty one must
  // not match a single zero byte.
  EXPECT_NE(a, b);
  // The output must not be 32 zero bytes, which shows the derivation actually wrote `a`.
  EXPECT_NE(a, Bytes(32));
}

TEST(Sha256, KnownAnswerAndPartsHashAsOneMessage) {
  EXPECT_EQ(hex_encode(sha256({as_bytes("abc")})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The empty middle part adds nothing: "a", empty, "bc" hashes the same as "abc".
  EXPECT_EQ(sha256({as_bytes("a"), {}, as_bytes("bc")}), sha256({as_bytes("abc")}));
  // An empty list gives the digest of the empty message.
  EXPECT_EQ(hex_encode(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// RFC 2202 test cases 1, 2 and 6, and the empty key.
TEST(HmacSha1, KnownAnswers) {
  struct Case {
    Bytes key;
    std::string message;
    const char* mac;
  } cases[] = {
      {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Bytes{}, "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  // The empty-key case goes through hmac()'s substitution of one zero byte. The 80-byte key is
  // above the 64-byte block, so it is hashed first.
  for (const auto& c : cases) EXPECT_EQ(hex_encode(hmac_sha1(c.key, as_bytes(c.message))), c.mac) << c.message;
}

}  // namespace
}  // namespace vltx::crypto

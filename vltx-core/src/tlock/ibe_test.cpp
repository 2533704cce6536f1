// The tlock IBE against the reference vectors: the hash helpers, every
// intermediate of the real Go fixture and of the deterministic files, and the
// ways decryption must fail.
#include "tlock/detail/ibe.hpp"

#include <gtest/gtest.h>

#include "tlock/detail/encoding.hpp"
#include "tlock/detail/pairing.hpp"
#include "tlock/test_chain.hpp"
#include "tlock/test_support.hpp"

using vltx::base::Bytes;
using vltx::base::Result;
using vltx::base::SecretBytes;

namespace vltx::tlock::detail {
namespace {

using test::unhex;

// Prints limbs from s[3] down to s[0], 16 hex digits each, giving the 64-digit big-endian form the
// vectors use. The condition i-- > 0 runs i through 3, 2, 1, 0.
std::string scalar_hex(const Scalar& s) {
  std::string out;
  for (std::size_t i = 4; i-- > 0;) {
    static const char kDigits[] = "0123456789abcdef";
    for (int k = 60; k >= 0; k -= 4) out += kDigits[(s[i] >> k) & 0xf];
  }
  return out;
}

// Reduces a GT element to its 16-byte H2 mask in hex, the form the vectors store.
std::string h2_hex(const Fp12& g) {
  std::array<std::uint8_t, 16> out{};
  ibe_h2(out, g);
  return test::hex(out);
}

// Throws instead of returning a Result, so bad vector data stops the test with the decoder's own
// message.
G1Affine g1_of(const std::string& hex) {
  Result<G1Affine> r = g1_from_bytes(unhex(hex));
  if (!r.ok()) throw std::runtime_error("bad G1 point in test data: " + r.error().text());
  return r.value();
}
G2Affine g2_of(const std::string& hex) {
  Result<G2Affine> r = g2_from_bytes(unhex(hex));
  if (!r.ok()) throw std::runtime_error("bad G2 point in test data: " + r.error().text());
  return r.value();
}

TEST(Ibe, HashHelperVectors) {
  // Several H3 cases need a second draw (about 9% of first draws are >= r).
  for (const auto& v : test::vectors()["ibe_h3"]) {
    SCOPED_TRACE(std::string(v["sigma"]));
    // The returned r is compared as 64 big-endian hex digits, including cases where a later
    // counter was needed.
    Result<Scalar> r = ibe_h3(unhex(v["sigma"]), unhex(v["msg"]));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(scalar_hex(r.value()), std::string(v["r"]));
  }
  for (const auto& v : test::vectors()["ibe_h4"]) {
    std::array<std::uint8_t, 16> out{};
    ibe_h4(out, unhex(v["sigma"]));
    EXPECT_EQ(test::hex(out), std::string(v["h4_16"]));
  }
  // H2 of e(G1, G2) ties the mask to the exact GT serialization, separately from any ciphertext.
  const Fp12 e = pairing(point_to_affine(g1_generator()), point_to_affine(g2_generator()));
  EXPECT_EQ(h2_hex(e), std::string(test::vectors()["pairing"]["e_g1_g2"]["h2_16"]));
}

// Follows fixture 0 in decryption order: the round identity, e(signature, U) bytes, the H2 mask,
// r, and the final key. The first differing expectation names the stage that diverges.
TEST(Ibe, GoFixtureStepByStep) {
  const auto& f = test::vectors()["tlock_fixtures"][0];
  const auto& d = f["decomposition"];
  const std::uint64_t round = f["round"];
  EXPECT_EQ(test::hex(g1_to_bytes(round_identity(round))), std::string(d["Qid_g1_compressed"]));
  const G1Affine sig = g1_of(f["signature"]);
  const Bytes body = unhex(d["stanza_body_hex"]);
  // Pairs the signature with U just as ibe_decrypt does, so the raw GT bytes can be checked before
  // hashing.
  const Fp12 g = pairing(sig, g2_of(d["U_g2_compressed"]));
  EXPECT_EQ(test::hex(fp12_to_bytes(g)), std::string(d["e_sig_U_bytes"]));
  EXPECT_EQ(h2_hex(g), std::string(d["h2_16"]));
  Result<Scalar> r = ibe_h3(unhex(d["sigma"]), unhex(d["file_key"]));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(scalar_hex(r.value()), std::string(d["r"]));
  Result<SecretBytes> key = ibe_decrypt(sig, body);
  ASSERT_TRUE(key.ok()) << key.error().full();
  EXPECT_EQ(test::hex(key->span()), std::string(d["file_key"]));
}

TEST(Ibe, DeterministicFixturesEncryptByteForByte) {
  for (const auto& f : test::vectors()["tlock_fixtures"]) {
    // Only fixtures with an inputs block carry a sigma and file key to re-encrypt; the rest are
    // skipped.
    if (!f.contains("inputs")) continue;
    SCOPED_TRACE(std::string(f["name"]));
    const auto& in = f["inputs"];
    const auto& ex = f["expected"];
    // A fixture whose chain hash equals the quicknet chain uses that chain's key; any other uses
    // the test chain's info key.
    const bool quicknet = f["chain_hash"] == test::vectors()["chain"]["chain_hash"];
    const G2Affine pk = quicknet ? g2_of(test::vectors()["chain"]["public_key_g2_compressed"])
                                 : g2_of(test::vectors()["test_chain"]["info"]["public_key"]);
    const G1Affine qid = point_to_affine(round_identity(f["round"]));
    EXPECT_EQ(test::hex(g1_to_bytes(point_from_affine(qid))), std::string(ex["Qid_g1_compressed"]));
    // e(Qid, pk) is checked before r is applied, so a pairing fault shows apart from a scalar
    // fault.
    EXPECT_EQ(test::hex(fp12_to_bytes(pairing(qid, pk))), std::string(ex["gid_bytes_e_Qid_pk"]));
    Result<Scalar> r = ibe_h3(unhex(in["sigma"]), unhex(in["file_key"]));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(scalar_hex(r.value()), std::string(ex["r"]));
    // Recomputes e(r·Qid, pk) the way ibe_encrypt does, so rgid and its mask are checked apart
    // from the final bytes.
    const Fp12 rgid = pairing(point_to_affine(point_mul_ct(point_from_affine(qid), r.value())), pk);
    EXPECT_EQ(test::hex(fp12_to_bytes(rgid)), std::string(ex["rgid_bytes"]));
    EXPECT_EQ(h2_hex(rgid), std::string(ex["h2_16"]));
    Result<std::array<std::uint8_t, kIbeCiphertextSize>> c =
        ibe_encrypt(pk, qid, unhex(in["file_key"]), unhex(in["sigma"]));
    ASSERT_TRUE(c.ok());
    const std::string ct = test::hex(c.value());
    // Hex doubles every offset: U is bytes 0..95 (digits 0..191), V bytes 96..111 (digits
    // 192..223), and W bytes 112..127 (digits 224..255).
    EXPECT_EQ(ct.substr(0, 192), std::string(ex["U"]));
    EXPECT_EQ(ct.substr(192, 32), std::string(ex["V"]));
    EXPECT_EQ(ct.substr(224, 32), std::string(ex["W"]));
    // And back with the round's signature.
    Result<SecretBytes> key = ibe_decrypt(g1_of(f["signature"]), c.value());
    ASSERT_TRUE(key.ok()) << key.error().full();
    EXPECT_EQ(test::hex(key->span()), std::string(in["file_key"]));
  }
}

TEST(Ibe, DecryptionFailsForWrongKeysAndChangedCiphertexts) {
  const auto& f = test::vectors()["tlock_fixtures"][0];
  const Bytes body = unhex(f["decomposition"]["stanza_body_hex"]);
  const G1Affine sig = g1_of(f["signature"]);
  const std::string kOpenFails =
      "подпись не открывает шифротекст (подпись другого раунда или шифротекст повреждён)";
  // Each case keeps a prefix of the body and may flip bit 0 of one byte. It must always fail, and
  // it must give the exact text whenever error is non-null.
  struct Case {
    const char* what;
    std::size_t byte;  // flipped (bit 0), or npos for none
    std::size_t size;  // truncated to
    const char* error;
  };
  // Byte 100 lies in V, byte 127 is W's last byte and byte 95 is U's last byte. The short and
  // empty cases are stopped by the length check before any decoding.
  const Case cases[] = {
      {"V changed", 100, 128, kOpenFails.c_str()},
      {"W changed", 127, 128, kOpenFails.c_str()},
      {"U changed", 95, 128, nullptr},  // either not on the curve or the check fails
      {"short", std::string::npos, 127, "шифротекст из 127 байт, нужно 128"},
      {"empty", std::string::npos, 0, "шифротекст из 0 байт, нужно 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A size of 128 keeps the whole body, so only the flipped bit differs.
    Bytes changed(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(c.size));
    if (c.byte != std::string::npos) changed[c.byte] ^= 1;
    Result<SecretBytes> r = ibe_decrypt(sig, changed);
    ASSERT_FALSE(r.ok());
    if (c.error != nullptr) {
      EXPECT_EQ(r.error().full(), c.error);
    }
  }
  // The identity as U.
  Bytes infinity = body;
  std::fill(infinity.begin(), infinity.begin() + 96, 0);
  // 0xc0 followed by 95 zero bytes decodes as the point at infinity. Decoding succeeds, and the
  // infinity check is what rejects it.
  infinity[0] = 0xc0;
  Result<SecretBytes> r = ibe_decrypt(sig, infinity);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "точка шифротекста бесконечно удалена");
  // Another round's signature, and the right round of another chain.
  for (const Bytes& other :
       {unhex(test::vectors()["quicknet_beacons"][0]["signature"]), test_chain::sign(f["round"])}) {
    // The bytes are re-hexed so that g1_of, which takes hex, can decode them.
    r = ibe_decrypt(g1_of(test::hex(other)), body);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), kOpenFails);
  }
}

}  // namespace
}  // namespace vltx::tlock::detail

// RFC 9380 hashing to G1: the RFC's own vectors (expand_message_xmd with a
// short and an oversized tag, and the G1 random-oracle suite), and drand's
// tag on round digests, checked at every intermediate step.
#include "tlock/detail/hash_to_curve.hpp"

#include <gtest/gtest.h>

#include "crypto/digest.hpp"
#include "tlock/detail/encoding.hpp"
#include "tlock/test_support.hpp"

namespace vltx::tlock::detail {
namespace {

using test::fp_hex;
using test::unhex;

// Renders an Fp as the 96 hex digits of its 48-byte encoding, so a failed comparison prints
// readable text instead of limb structures.
std::string fp_text(const Fp& a) {
  std::array<std::uint8_t, 48> b{};
  fp_to_bytes(b, a);
  return base::hex_encode(b);
}

// Compares a projective point with the affine hex coordinates in a vector. On a mismatch it prints
// only x, both the expected and the computed value.
void expect_point(const G1& p, const nlohmann::json& xy) {
  EXPECT_TRUE(point_eq(p, test::g1_affine_hex(xy["x"], xy["y"])))
      << "expected x " << std::string(xy["x"]) << ", got " << fp_text(point_to_affine(p).x);
}

TEST(HashToCurve, ExpandMessageXmdVectors) {
  // cfrg hash-to-curve repository, expand_message_xmd_SHA256_38.json and
  // _256.json (the second exercises the oversize-tag rule).
  for (const auto& group : test::vectors()["expand_message_xmd_sha256"]) {
    // Each group shares one tag, which is passed unchanged. Any oversize-tag handling must
    // therefore happen inside expand_message_xmd.
    const std::string dst = group["DST"];
    for (const auto& t : group["tests"]) {
      const std::string msg = t["msg"];
      // The trace cuts the tag to 40 characters and the message to 20, since some messages are
      // long. The requested length tells apart cases that share a message.
      SCOPED_TRACE(dst.substr(0, 40) + " / " + msg.substr(0, 20) + " / " + std::to_string(int(t["len_in_bytes"])));
      base::Result<base::Bytes> out = expand_message_xmd(base::as_bytes(msg), dst, t["len_in_bytes"]);
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(test::hex(out.value()), std::string(t["uniform_bytes"]));
    }
  }
}

TEST(HashToCurve, ExpandMessageXmdLengthLimit) {
  // With SHA-256 the output may span at most 255 blocks of 32 bytes, so 8160 bytes must be
  // accepted and 8161 refused. The empty message and short tag leave only the length to decide.
  EXPECT_TRUE(expand_message_xmd({}, "tag", 255 * 32).ok());
  EXPECT_FALSE(expand_message_xmd({}, "tag", 255 * 32 + 1).ok());
}

TEST(HashToCurve, Rfc9380G1Suite) {
  // RFC 9380 appendix J.9.1 (BLS12381G1_XMD:SHA-256_SSWU_RO_).
  const auto& suite = test::vectors()["hash_to_curve_g1_rfc9380"];
  const std::string dst = suite["dst"];
  for (const auto& v : suite["vectors"]) {
    const std::string msg = v["msg"];
    SCOPED_TRACE("msg \"" + msg.substr(0, 20) + "\"");
    // Both field elements are checked before mapping, so a mismatch points at hash_to_field and
    // not at the curve map.
    const std::array<Fp, 2> u = hash_to_field_fp(base::as_bytes(msg), dst);
    EXPECT_EQ(fp_text(u[0]), fp_text(fp_hex(v["u"][0])));
    EXPECT_EQ(fp_text(u[1]), fp_text(fp_hex(v["u"][1])));
    // Q0 and Q1 are checked separately before P, so a wrong map shows apart from a wrong
    // combination step in hash_to_g1.
    expect_point(map_to_curve_g1(u[0]), v["Q0"]);
    expect_point(map_to_curve_g1(u[1]), v["Q1"]);
    const G1 p = hash_to_g1(base::as_bytes(msg), dst);
    expect_point(p, v["P"]);
    EXPECT_EQ(test::hex(g1_to_bytes(p)), std::string(v["P_compressed"]));
  }
}

TEST(HashToCurve, DrandRoundDigests) {
  for (const auto& v : test::vectors()["hash_to_curve_g1_drand"]) {
    SCOPED_TRACE("round " + std::to_string(std::uint64_t(v["round"])));
    const std::string dst = v["dst"];
    // Every drand vector must carry the library's constant tag, so a change to kDrandG1Dst fails
    // here as well as in the derived values.
    EXPECT_EQ(dst, kDrandG1Dst);
    const base::Bytes msg = unhex(v["msg_hex"]);
    // The message is SHA-256 of the round as 8 big-endian bytes.
    std::array<std::uint8_t, 8> round_be{};
    const std::uint64_t round = v["round"];
    // Byte 0 takes bits 63..56. For example, round 258 gives 00 00 00 00 00 00 01 02.
    for (int i = 0; i < 8; ++i) round_be[i] = static_cast<std::uint8_t>(round >> (56 - 8 * i));
    EXPECT_EQ(test::hex(crypto::sha256({round_be})), test::hex(msg));
    // 128 bytes is what RFC 9380 draws for two Fp elements at 64 bytes each, so this checks the
    // stage just before hash_to_field_fp.
    base::Result<base::Bytes> uniform = expand_message_xmd(msg, dst, 128);
    ASSERT_TRUE(uniform.ok());
    EXPECT_EQ(test::hex(uniform.value()), std::string(v["expand_message_xmd_128"]));
    const std::array<Fp, 2> u = hash_to_field_fp(msg, dst);
    EXPECT_EQ(fp_text(u[0]), fp_text(fp_hex(v["u0"])));
    EXPECT_EQ(fp_text(u[1]), fp_text(fp_hex(v["u1"])));
    expect_point(map_to_curve_g1(u[0]), v["Q0"]);
    expect_point(map_to_curve_g1(u[1]), v["Q1"]);
    const G1 p = hash_to_g1(msg, dst);
    expect_point(p, v["P"]);
    EXPECT_EQ(test::hex(g1_to_bytes(p)), std::string(v["P_compressed"]));
  }
  for (const auto& b : test::vectors()["quicknet_beacons"]) {
    // Beacons without the expected point are skipped, not failed.
    if (!b.contains("hashed_message_g1_compressed")) continue;  // not every beacon carries it
    // The beacon's stored round digest is hashed with the library's own tag, not a per-vector one,
    // as decryption would do for that round.
    const G1 p = hash_to_g1(unhex(b["message_sha256_round"]), kDrandG1Dst);
    EXPECT_EQ(test::hex(g1_to_bytes(p)), std::string(b["hashed_message_g1_compressed"]));
  }
}

}  // namespace
}  // namespace vltx::tlock::detail

// The pairing's exact output (the convention tlock hashes), bilinearity, the
// multi-pairing, and verification of real quicknet beacons at this level.
#include "tlock/detail/pairing.hpp"

#include <gtest/gtest.h>

#include "crypto/digest.hpp"
#include "tlock/detail/encoding.hpp"
#include "tlock/detail/hash_to_curve.hpp"
#include "tlock/test_support.hpp"

namespace vltx::tlock::detail {
namespace {

using test::unhex;

std::string gt_hex(const Fp12& f) { return test::hex(fp12_to_bytes(f)); }

G1Affine g1_affine(const G1& p) { return point_to_affine(p); }
G2Affine g2_affine(const G2& p) { return point_to_affine(p); }

TEST(Pairing, GeneratorsGiveTheReferenceValue) {
  const auto& pv = test::vectors()["pairing"];
  const Fp12 e = pairing(g1_affine(g1_generator()), g2_affine(g2_generator()));
  EXPECT_EQ(gt_hex(e), std::string(pv["e_g1_g2"]["bytes"]));
  // Natural coefficient order c0.c0.c0, c0.c0.c1, ..., c1.c2.c1.
  const Fp* natural[12] = {&e.c0.c0.c0, &e.c0.c0.c1, &e.c0.c1.c0, &e.c0.c1.c1, &e.c0.c2.c0, &e.c0.c2.c1,
                           &e.c1.c0.c0, &e.c1.c0.c1, &e.c1.c1.c0, &e.c1.c1.c1, &e.c1.c2.c0, &e.c1.c2.c1};
  for (int i = 0; i < 12; ++i) {
    std::array<std::uint8_t, 48> b{};
    fp_to_bytes(b, *natural[i]);
    EXPECT_EQ(test::hex(b), std::string(pv["e_g1_g2"]["coefficients_natural_order"][i])) << "coefficient " << i;
  }
  // None of the other conventions (textbook exponent, inverses).
  for (const auto& [name, value] : pv["e_g1_g2_debug_other_conventions"].items()) {
    if (value.is_string() && name != "note") {
      EXPECT_NE(gt_hex(e), std::string(value)) << name;
    }
  }
}

TEST(Pairing, Bilinearity) {
  const auto& pv = test::vectors()["pairing"];
  const G1 g1 = g1_generator();
  const G2 g2 = g2_generator();
  const std::string squared = pv["e_g1_g2_squared_bytes"];
  EXPECT_EQ(gt_hex(pairing(g1_affine(point_dbl(g1)), g2_affine(g2))), squared);
  EXPECT_EQ(gt_hex(pairing(g1_affine(g1), g2_affine(point_dbl(g2)))), squared);
  const Fp12 e = pairing(g1_affine(g1), g2_affine(g2));
  EXPECT_EQ(gt_hex(mul_fp12(e, e)), squared);
  // e(a P, b Q) = e(ab P, Q) = e(P, ab Q) for small a, b.
  const Limbs<2> a{0x1234567890abcdefULL, 0};
  const Limbs<2> b{0xfedcba0987654321ULL, 0};
  const u128 ab128 = static_cast<u128>(a[0]) * b[0];
  const Limbs<2> ab{static_cast<u64>(ab128), static_cast<u64>(ab128 >> 64)};
  const Fp12 lhs = pairing(g1_affine(point_mul_vartime(g1, a)), g2_affine(point_mul_vartime(g2, b)));
  EXPECT_TRUE(eq_fp12(lhs, pairing(g1_affine(point_mul_vartime(g1, ab)), g2_affine(g2))));
  EXPECT_TRUE(eq_fp12(lhs, pairing(g1_affine(g1), g2_affine(point_mul_vartime(g2, ab)))));
  // The identity on either side gives 1.
  EXPECT_TRUE(is_one_fp12(pairing(G1Affine{}, g2_affine(g2))));
  EXPECT_TRUE(is_one_fp12(pairing(g1_affine(g1), G2Affine{})));
}

TEST(Pairing, RoundIdentityWithQuicknetKey) {
  const auto& v = test::vectors()["pairing"]["e_Qid12040883_quicknetpk"];
  base::Result<G1Affine> qid = g1_from_bytes(unhex(v["Qid_compressed"]));
  base::Result<G2Affine> pk = g2_from_bytes(unhex(test::vectors()["chain"]["public_key_g2_compressed"]));
  ASSERT_TRUE(qid.ok() && pk.ok());
  const Fp12 e = pairing(qid.value(), pk.value());
  EXPECT_EQ(gt_hex(e), std::string(v["bytes"]));
  crypto::Sha256 h;
  h.update("IBE-H2").update(fp12_to_bytes(e));
  const crypto::Sha256Digest d = h.finish();
  EXPECT_EQ(test::hex(std::span(d).first(16)), std::string(v["h2_16"]));
}

TEST(Pairing, MultiPairingSharesOneFinalExponentiation) {
  const G1Affine p = g1_affine(point_mul_vartime(g1_generator(), Limbs<1>{12345}));
  const G1Affine neg_p = g1_affine(point_neg(point_from_affine(p)));
  const G2Prepared& g = g2_generator_prepared();
  const G2Prepared q = g2_prepare(g2_affine(point_mul_vartime(g2_generator(), Limbs<1>{777})));
  const G1Affine p777 = g1_affine(point_mul_vartime(point_from_affine(p), Limbs<1>{777}));
  // e(P, Q) e(-P, Q) = 1; e(777 P, G) e(-P, 777 G) = 1; but e(P, G) e(P, G) != 1.
  const PairingTerm inverse_pair[] = {{&p, &g}, {&neg_p, &g}};
  EXPECT_TRUE(pairing_product_is_one(inverse_pair));
  const PairingTerm moved_scalar[] = {{&p777, &g}, {&neg_p, &q}};
  EXPECT_TRUE(pairing_product_is_one(moved_scalar));
  const PairingTerm same_twice[] = {{&p, &g}, {&p, &g}};
  EXPECT_FALSE(pairing_product_is_one(same_twice));
  // The product of two loops, exponentiated once, equals the product of the pairings.
  const PairingTerm two[] = {{&p, &g}, {&p777, &q}};
  const Fp12 separate = mul_fp12(pairing(p, g2_affine(g2_generator())),
                                 pairing(p777, g2_affine(point_mul_vartime(g2_generator(), Limbs<1>{777}))));
  EXPECT_TRUE(eq_fp12(final_exponentiation(miller_loop(two)), separate));
}

}  // namespace
}  // namespace vltx::tlock::detail

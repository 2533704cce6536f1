// Base field, Fp2 and the Fp6/Fp12 tower: results against values computed
// independently with Python's integers, and the algebraic laws the pairing
// relies on.
#include <gtest/gtest.h>

#include "crypto/digest.hpp"
#include "tlock/detail/fp12.hpp"
#include "tlock/test_support.hpp"

namespace vltx::tlock::detail {
namespace {

using test::fp_hex;

// a, b, a + b, a - b, a * b mod p (Python). Operands around every carry
// boundary: 0, 1, p - 1, p - 2, (p - 1) / 2, 2^64 - 1, 2^64, 2^380, and
// values just below p and hashed at random.
struct FpCase {
  // Each field is a hex number: a and b are the operands, and sum, diff and product are their
  // results reduced modulo p.
  const char* a;
  const char* b;
  const char* sum;
  const char* diff;
  const char* product;
};
// In the first row, 0 - 1 wraps to p - 1, the value ending in "aaaa". The row with a = 1 and b = p
// - 1 sums to 0.
const FpCase kFpCases[] = {
    {"0", "1", "1", "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "0"},
    {"1", "1", "2", "0", "1"},
    {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa9", "0", "1"},
    {"2", "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa", "1", "3",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa9"},
    {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa9",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa8", "1", "2"},
    {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa9",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa9",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa7", "0", "4"},
    {"d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9ffffdcff7fffffffd555",
     "ffffffffffffffff",
     "d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58aa0000dcff7fffffffd554",
     "d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9fffedcff7fffffffd556",
     "d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9ffff5cff7fffffffd556"},
    {"ffffffffffffffff", "10000000000000000", "1ffffffffffffffff",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "ffffffffffffffff0000000000000000"},
    {"10000000000000000",
     "100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
     "100000000000000000000000000000000000000000000000000000000000000000000000000000010000000000000000",
     "a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb1540000b9feffffffffaaab",
     "17020c86c45d6800974c463c437cd24829ef56ac34df6beea5764a06b3fa327e324ec893bd9ea5bbf6ea9fde37db5e8c"},
    {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
     "a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab"},
    {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffff7a72",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffff7a72",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffff4a39", "0",
     "9156cb1"},
    {"19e199dc6a4f443debfb37668ad4d62d0b484bdc21d251dfa479f5bcd89606acd6de1e28fe26ea71310637c48914c194",
     "38cad26feb97b2300d786cf46b43974ba7cf5b63b2f1b657971e836af13719bf34b377d06fbc07727a0ad553c24ee9",
     "1952c4a0baf555d0ed081d3bf46cecf278cfb2920030d694e0419f4cd647a27766d1a21d42a678e9814299dcd765d2",
     "19a8cf09fa63ac8bbbedbef996699295bfa07c80be1f60294ce2d7396da4cf9317a96ab12db72e69be8c2cef355272ab",
     "176aefefdb7df6e46be484d57770a5b924cce0c48fcccbb3af33eeef7faaa209808ef891ec888079f56a150d4edd7072"},
    {"38cad26feb97b2300d786cf46b43974ba7cf5b63b2f1b657971e836af13719bf34b377d06fbc07727a0ad553c24ee9",
     "15aabd70fab10c499336aaa69542bf2c8781c5b3ec28d484908ac76e3f69eed27842ab6fa86995f2fc28d92999fb4c49",
     "15e388436a9ca3fbc344231389ae02c3d329950f4fdbc63ae821e5f1aa5b25ec37775ee778d951fa6ea2e3feedbd9b32",
     "48f1f4baeba7202e7f2757ca2743142289d552c6b0f2ff12e3d29b622383e6b659e0806d95a2614305031abb9c6ad4b",
     "185da71cef0afba8c0885e644c9e9a45c24c3c38c459a4410ff29ac490b9f37e2c9d1a9b079128fcccd5937c1f72cea9"},
    {"15aabd70fab10c499336aaa69542bf2c8781c5b3ec28d484908ac76e3f69eed27842ab6fa86995f2fc28d92999fb4c49",
     "19e199dc6a4f443debfb37668ad4d62d0b484bdc21d251dfa479f5bcd89606acd6de1e28fe26ea71310637c48914c194",
     "158b45632b8069ed34163a56dccbe8822e52c60b1a7613a4cdd3ea8a214eff5b3074c999f53c8064733010ee23106332",
     "15ca357ec9e1aea5f2571af64db995d6e0b0c55cbddb95645341a4525d84de49c0108d455b96ab818521a16510e63560",
     "16664935466aeb2819d3efb401a67958033a3465209b0d42f265925592ccb8e3de7c9d65e1037133e81be85323a0d096"},
    {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa",
     "19e199dc6a4f443debfb37668ad4d62d0b484bdc21d251dfa479f5bcd89606acd6de1e28fe26ea71310637c48914c194",
     "19e199dc6a4f443debfb37668ad4d62d0b484bdc21d251dfa479f5bcd89606acd6de1e28fe26ea71310637c48914c193",
     "1f780dcf30a25c5f20704fb876d6aa592effa8d1b2c0dfc2b6dce41e1aef7747cde1d5b32d158e88f8c83b76eae916",
     "1f780dcf30a25c5f20704fb876d6aa592effa8d1b2c0dfc2b6dce41e1aef7747cde1d5b32d158e88f8c83b76eae917"},
    {"d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9ffffdcff7fffffffd555",
     "d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9ffffdcff7fffffffd555",
     "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa", "0",
     "680447a8e5ff9a692c6e9ed90d2eb35d91dd2e13ce144afd9cc34a83dac3d8907aaffffac54ffffee7fbfffffffeaab"},
};

// Gives the 96-digit hex of the canonical 48-byte encoding. Comparing text makes failures readable
// and requires equal elements to encode identically.
std::string fp_text(const Fp& a) {
  std::array<std::uint8_t, 48> b{};
  fp_to_bytes(b, a);
  return base::hex_encode(b);
}

TEST(Fp, ArithmeticMatchesIndependentValues) {
  for (const FpCase& c : kFpCases) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    const Fp a = fp_hex(c.a);
    const Fp b = fp_hex(c.b);
    EXPECT_EQ(fp_text(add_fp(a, b)), fp_text(fp_hex(c.sum)));
    EXPECT_EQ(fp_text(sub_fp(a, b)), fp_text(fp_hex(c.diff)));
    EXPECT_EQ(fp_text(mul_fp(a, b)), fp_text(fp_hex(c.product)));
    // Squaring has its own routine, so it must agree with a·a for every operand, including 0 and p
    // - 1.
    EXPECT_EQ(fp_text(sqr_fp(a)), fp_text(mul_fp(a, a)));
    // a + (-a) must reduce to zero, including for a = 0, where the negation must also stay zero.
    EXPECT_EQ(fp_text(add_fp(a, neg_fp(a))), fp_text(kFpZero));
  }
}

// Deterministic pseudo-random elements for the algebraic laws.
Fp sample_fp(int i) {
  // Two SHA-256 digests of the seed, with suffixes "a" and "b", fill 64 bytes, which
  // fp_from_wide_bytes turns into one element. The same i always gives the same element, so a
  // failure repeats exactly.
  std::array<std::uint8_t, 64> wide{};
  const std::string seed = "sample " + std::to_string(i);
  const crypto::Sha256Digest d0 = crypto::Sha256().update(seed).update("a").finish();
  const crypto::Sha256Digest d1 = crypto::Sha256().update(seed).update("b").finish();
  std::copy(d0.begin(), d0.end(), wide.begin());
  std::copy(d1.begin(), d1.end(), wide.begin() + 32);
  return fp_from_wide_bytes(wide);
}
// Each tower level takes consecutive blocks of indices, so sample_fp12(1) draws on sample_fp(12)
// through sample_fp(23), and no two coefficients share a sample.
Fp2 sample_fp2(int i) { return {sample_fp(2 * i), sample_fp(2 * i + 1)}; }
Fp6 sample_fp6(int i) { return {sample_fp2(3 * i), sample_fp2(3 * i + 1), sample_fp2(3 * i + 2)}; }
Fp12 sample_fp12(int i) { return {sample_fp6(2 * i), sample_fp6(2 * i + 1)}; }

TEST(Fp, InverseSquareRootAndSign) {
  // inv_fp maps zero to zero instead of failing.
  EXPECT_TRUE(is_zero_fp(inv_fp(kFpZero)));
  for (int i = 0; i < 20; ++i) {
    const Fp a = sample_fp(i);
    EXPECT_TRUE(eq_fp(mul_fp(a, inv_fp(a)), kFpOne));
    u64 ok = 0;
    // The root may be a or -a, so the test compares squares, not roots.
    const Fp s = sqrt_fp(sqr_fp(a), ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(eq_fp(sqr_fp(s), sqr_fp(a)));
    EXPECT_TRUE(is_square_fp(sqr_fp(a)));
    // -1 is not a square (p = 3 mod 4), so -a^2 is not either.
    EXPECT_FALSE(is_square_fp(neg_fp(sqr_fp(a))));
    (void)sqrt_fp(neg_fp(sqr_fp(a)), ok);
    EXPECT_FALSE(ok);
    // Exactly one of a, -a is the larger; sgn0 flips with negation.
    EXPECT_NE(is_lexicographically_largest_fp(a), is_lexicographically_largest_fp(neg_fp(a)));
    EXPECT_NE(sgn0_fp(a), sgn0_fp(neg_fp(a)));
  }
  EXPECT_EQ(sgn0_fp(kFpZero), 0u);
  EXPECT_EQ(is_lexicographically_largest_fp(kFpZero), 0u);
  // (p - 1)/2 is the largest value that is not "larger"; (p - 1)/2 + 1 would be.
  EXPECT_EQ(is_lexicographically_largest_fp(fp_hex("d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f"
                                                   "55ffff58a9ffffdcff7fffffffd555")),
            0u);  // (p - 1) / 2 itself is not larger than its negation
}

TEST(Fp, ByteEncodingIsCanonical) {
  struct Case {
    const char* hex;
    bool ok;
  };
  // p - 1 ("...aaaa") is the largest accepted value. p, p + 1 and 48 bytes of 0xff are refused.
  // Accepted inputs must encode back to the same hex.
  const Case cases[] = {
      {"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000", true},
      {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaaa", true},
      {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab", false},
      {"1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaac", false},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
  };
  for (const Case& c : cases) {
    const base::Bytes b = test::unhex(c.hex);
    Fp a;
    ASSERT_EQ(fp_from_bytes(a, std::span<const std::uint8_t, 48>(b.data(), 48)), c.ok) << c.hex;
    if (c.ok) {
      EXPECT_EQ(fp_text(a), c.hex);
    }
  }
}

TEST(Fp2, FieldLaws) {
  const Fp2 u{kFpZero, kFpOne};
  EXPECT_TRUE(eq_fp2(sqr_fp2(u), neg_fp2(kFp2One)));  // u^2 = -1
  for (int i = 0; i < 10; ++i) {
    const Fp2 a = sample_fp2(i);
    const Fp2 b = sample_fp2(i + 100);
    // Schoolbook product as the reference for Karatsuba.
    const Fp2 school{sub_fp(mul_fp(a.c0, b.c0), mul_fp(a.c1, b.c1)), add_fp(mul_fp(a.c0, b.c1), mul_fp(a.c1, b.c0))};
    EXPECT_TRUE(eq_fp2(mul_fp2(a, b), school));
    EXPECT_TRUE(eq_fp2(sqr_fp2(a), mul_fp2(a, a)));
    EXPECT_TRUE(eq_fp2(mul_fp2(a, inv_fp2(a)), kFp2One));
    // mul_fp2_by_xi must equal multiplication by xi = 1 + u.
    EXPECT_TRUE(eq_fp2(mul_fp2_by_xi(a), mul_fp2(a, {kFpOne, kFpOne})));
    Fp2 root;
    ASSERT_TRUE(sqrt_fp2(root, sqr_fp2(a)));
    EXPECT_TRUE(eq_fp2(sqr_fp2(root), sqr_fp2(a)));
    // xi = u + 1 is not a square (it builds the sextic extension), so neither is xi a^2.
    EXPECT_FALSE(sqrt_fp2(root, mul_fp2_by_xi(sqr_fp2(a))));
    EXPECT_NE(is_lexicographically_largest_fp2(a), is_lexicographically_largest_fp2(neg_fp2(a)));
  }
  // Elements of Fp inside Fp2: the root may have to be c u.
  Fp2 root;
  // -4 has no root in Fp, since -1 is not a square there. In Fp2, (2u)^2 = 4u^2 = -4, so the root
  // has c0 = 0 and sqrt_fp2 must find it.
  const Fp2 minus_four{neg_fp(fp_from_u64(4)), kFpZero};
  ASSERT_TRUE(sqrt_fp2(root, minus_four));
  EXPECT_TRUE(eq_fp2(sqr_fp2(root), minus_four));
  // The square root of zero must succeed and be zero.
  ASSERT_TRUE(sqrt_fp2(root, kFp2Zero));
  EXPECT_TRUE(is_zero_fp2(root));
  // "Larger" is decided by c1 unless it is zero.
  const Fp big = neg_fp(kFpOne);
  // For {1, p - 1}, c1 = p - 1 makes it larger. For {p - 1, 1}, c1 = 1 is not larger, even though
  // c0 is. For {p - 1, 0}, c1 is zero, so c0 decides.
  EXPECT_EQ(is_lexicographically_largest_fp2({kFpOne, big}), 1u);
  EXPECT_EQ(is_lexicographically_largest_fp2({big, kFpOne}), 0u);
  EXPECT_EQ(is_lexicographically_largest_fp2({big, kFpZero}), 1u);
}

TEST(Tower, Fp6AndFp12Laws) {
  for (int i = 0; i < 5; ++i) {
    const Fp6 a = sample_fp6(i);
    const Fp6 b = sample_fp6(i + 50);
    // Fp6 results are placed in the c0 half of an Fp12 with c1 zero, so eq_fp12 serves as the Fp6
    // comparison.
    EXPECT_TRUE(eq_fp12({sqr_fp6(a), kFp6Zero}, {mul_fp6(a, a), kFp6Zero}));
    EXPECT_TRUE(eq_fp12({mul_fp6(a, inv_fp6(a)), kFp6Zero}, kFp12One));
    // Multiplying by v = (0, 1, 0) through the shortcut must equal the full product.
    EXPECT_TRUE(eq_fp12({mul_fp6_by_v(a), kFp6Zero}, {mul_fp6(a, {kFp2Zero, kFp2One, kFp2Zero}), kFp6Zero}));
    // The sparse products mul_fp6_by_01 and mul_fp6_by_1 are checked against mul_fp6 with the
    // unused coefficients set to zero.
    EXPECT_TRUE(eq_fp12({mul_fp6_by_01(a, b.c0, b.c1), kFp6Zero}, {mul_fp6(a, {b.c0, b.c1, kFp2Zero}), kFp6Zero}));
    EXPECT_TRUE(eq_fp12({mul_fp6_by_1(a, b.c1), kFp6Zero}, {mul_fp6(a, {kFp2Zero, b.c1, kFp2Zero}), kFp6Zero}));
    // v^3 = xi.
    const Fp6 v{kFp2Zero, kFp2One, kFp2Zero};
    EXPECT_TRUE(eq_fp12({mul_fp6(mul_fp6(v, v), v), kFp6Zero}, {{{kFpOne, kFpOne}, kFp2Zero, kFp2Zero}, kFp6Zero}));

    const Fp12 f = sample_fp12(i);
    const Fp12 g = sample_fp12(i + 50);
    EXPECT_TRUE(eq_fp12(sqr_fp12(f), mul_fp12(f, f)));
    EXPECT_TRUE(eq_fp12(mul_fp12(f, g), mul_fp12(g, f)));
    EXPECT_TRUE(eq_fp12(mul_fp12(f, inv_fp12(f)), kFp12One));
    // mul_fp12_by_014 must match a full product with the element holding g's c0.c0, c0.c1 and
    // c1.c1 and zeros elsewhere.
    EXPECT_TRUE(eq_fp12(mul_fp12_by_014(f, g.c0.c0, g.c0.c1, g.c1.c1),
                        mul_fp12(f, {{g.c0.c0, g.c0.c1, kFp2Zero}, {kFp2Zero, g.c1.c1, kFp2Zero}})));
    // w^2 = v.
    const Fp12 w{kFp6Zero, kFp6One};
    EXPECT_TRUE(eq_fp12(sqr_fp12(w), {v, kFp6Zero}));
  }
}

TEST(Tower, FrobeniusConstants) {
  for (int i = 0; i < 3; ++i) {
    const Fp12 f = sample_fp12(i);
    const Fp12 g = sample_fp12(i + 7);
    // A field automorphism of order 12 whose sixth power is the conjugation.
    Fp12 six = f;
    // Six Frobenius steps raise f to p^6, which must equal the conjugate.
    for (int k = 0; k < 6; ++k) six = frobenius_fp12(six);
    EXPECT_TRUE(eq_fp12(six, conj_fp12(f)));
    Fp12 twelve = six;
    // Three frobenius2 steps add p^6 more, for p^12 in total, which must return f unchanged.
    for (int k = 0; k < 3; ++k) twelve = frobenius2_fp12(twelve);
    EXPECT_TRUE(eq_fp12(twelve, f));
    // Frobenius must respect multiplication, as any field automorphism does.
    EXPECT_TRUE(eq_fp12(frobenius_fp12(mul_fp12(f, g)), mul_fp12(frobenius_fp12(f), frobenius_fp12(g))));
  }
  // The Frobenius map is raising to the power p.
  const Fp12 f = sample_fp12(11);
  Fp12 power = kFp12One;
  // Square-and-multiply over kP's bits from most to least significant computes f^p. The i-- > 0
  // form visits bit_length - 1 down to 0 without the unsigned index wrapping.
  for (std::size_t i = bit_length(kP); i-- > 0;) {
    power = sqr_fp12(power);
    if (bit_of(kP, i)) power = mul_fp12(power, f);
  }
  EXPECT_TRUE(eq_fp12(frobenius_fp12(f), power));
}

TEST(Tower, CyclotomicSquaringOnUnitaryElements) {
  for (int i = 0; i < 5; ++i) {
    const Fp12 f = sample_fp12(i);
    // f^((p^6 - 1)(p^2 + 1)) lies in the cyclotomic subgroup.
    Fp12 t = mul_fp12(conj_fp12(f), inv_fp12(f));
    // t^(p^2)·t raises the previous t to p^2 + 1, which lands in the cyclotomic subgroup.
    t = mul_fp12(frobenius2_fp12(t), t);
    // The cyclotomic squaring shortcut is only claimed for this subgroup, so it is compared with
    // general squaring only on such t.
    EXPECT_TRUE(eq_fp12(cyclotomic_sqr_fp12(t), sqr_fp12(t)));
    // Members of this subgroup are unitary: t times its conjugate is one.
    EXPECT_TRUE(eq_fp12(mul_fp12(t, conj_fp12(t)), kFp12One));
  }
}

}  // namespace
}  // namespace vltx::tlock::detail

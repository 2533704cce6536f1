// G1 and G2 arithmetic, subgroup checks and the compressed encoding.
#include <gtest/gtest.h>

#include "tlock/detail/encoding.hpp"
#include "tlock/detail/hash_to_curve.hpp"
#include "tlock/test_support.hpp"

using vltx::base::Result;

namespace vltx::tlock::detail {
namespace {

using test::unhex;

// kOrder is used as the group order: the tests expect a generator times kOrder to be the identity.
// kOrderMinus1 is one less, so kOrderMinus1·g = kOrder·g - g = -g.
constexpr Limbs<4> kOrder = limbs_from_hex<4>("73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001");
constexpr Limbs<4> kOrderMinus1 = limbs_from_hex<4>("73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000000");

// Scalars for the constant-time ladder: edges of the 4-bit windows and of the
// 256-bit range, and arbitrary values.
const char* const kScalars[] = {
    "0",
    "1",
    "f",
    "10",
    "ffffffffffffffff",
    "10000000000000000",
    "8000000000000000000000000000000000000000000000000000000000000000",
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "666430e33f9d5bbf4d4c4aa5ce9d4d0a69b06373eba6e4f0ffa3e6f4c1a9ccce",
    "0edd49189b77ae1a4e321e8f14d3cab7c34b3f2e1087943faa23da50374fd272",
};

// Runs the same group-law checks on either point type, so G1 and G2 share one body. g must be a
// point of order kOrder, such as a generator, or the checks against kOrder and kOrderMinus1 fail.
template <class F>
void expect_group_laws(const Point<F>& g) {
  // A default-constructed point is taken as the identity. The next lines check that it is neutral
  // on both sides of point_add and that doubling it stays at the identity.
  const Point<F> identity;
  const Point<F> g2 = point_dbl(g);
  EXPECT_TRUE(point_eq(point_add(g, g), g2));
  EXPECT_TRUE(point_eq(point_add(g, identity), g));
  EXPECT_TRUE(point_eq(point_add(identity, g), g));
  // g + (-g) shares its x with g, so this drives point_add into the case where it must produce the
  // identity rather than a finite point.
  EXPECT_TRUE(point_is_identity(point_add(g, point_neg(g))));
  EXPECT_TRUE(point_is_identity(point_dbl(identity)));
  const Point<F> g3 = point_add(g2, g);
  // Associativity on three distinct points: (g + 2g) + 3g against g + (2g + 3g), both being 6g.
  EXPECT_TRUE(point_eq(point_add(point_add(g, g2), g3), point_add(g, point_add(g2, g3))));
  EXPECT_TRUE(point_is_on_curve(g3));
  // 2g equals 3g only when g is the identity, so this rejects an identity input that would satisfy
  // every equation above.
  EXPECT_FALSE(point_eq(g2, g3));
  EXPECT_TRUE(point_is_identity(point_mul_vartime(g, kOrder)));
  EXPECT_TRUE(point_eq(point_mul_vartime(g, kOrderMinus1), point_neg(g)));
  // For every scalar, the constant-time ladder and the variable-time multiplier must give the same
  // point. This includes scalars at or above kOrder, such as the all-ones 256-bit value.
  // SCOPED_TRACE names the failing scalar.
  for (const char* s : kScalars) {
    SCOPED_TRACE(s);
    const Limbs<4> k = limbs_from_hex<4>(s);
    EXPECT_TRUE(point_eq(point_mul_ct(g, k), point_mul_vartime(g, k)));
  }
  // kOrderMinus1 is not in kScalars, so the ladder is checked against -g on its own here.
  EXPECT_TRUE(point_eq(point_mul_ct(g, kOrderMinus1), point_neg(g)));
}

TEST(Curve, GroupLawsOnG1AndG2) {
  expect_group_laws(g1_generator());
  expect_group_laws(g2_generator());
}

// g2_mul_generator_ct takes no point argument. For each scalar it must agree with the generic
// variable-time product of g2_generator, and at kOrder and kOrderMinus1 it must give the identity
// and the negated generator.
TEST(Curve, FixedBaseG2MatchesTheLadder) {
  for (const char* s : kScalars) {
    SCOPED_TRACE(s);
    const Limbs<4> k = limbs_from_hex<4>(s);
    EXPECT_TRUE(point_eq(g2_mul_generator_ct(k), point_mul_vartime(g2_generator(), k)));
  }
  EXPECT_TRUE(point_is_identity(g2_mul_generator_ct(kOrder)));
  EXPECT_TRUE(point_eq(g2_mul_generator_ct(kOrderMinus1), point_neg(g2_generator())));
}

TEST(Curve, SubgroupChecksAgreeWithMultiplicationByTheOrder) {
  // Points on E but (almost surely) outside G1: the map to the curve before
  // cofactor clearing.
  for (int i = 0; i < 4; ++i) {
    // A different message for each i gives a different field element, so four separate points are
    // tried.
    const std::string msg = "outside " + std::to_string(i);
    // Only the first element returned by hash_to_field_fp is mapped. The result is on E but has
    // not been multiplied by the cofactor, so it almost surely lies outside G1.
    const G1 p = map_to_curve_g1(hash_to_field_fp(base::as_bytes(msg), "test")[0]);
    ASSERT_TRUE(point_is_on_curve(p));
    // point_is_identity returns an integer flag, so it is compared with zero to get a bool. The
    // reference answer is whether kOrder·p is the identity.
    const bool in = point_is_identity(point_mul_vartime(p, kOrder)) != 0;
    EXPECT_EQ(g1_in_subgroup(p), in);
    EXPECT_FALSE(in);
    // After cofactor clearing, the same point must pass the subgroup check.
    EXPECT_TRUE(g1_in_subgroup(g1_clear_cofactor(p)));
  }
  EXPECT_TRUE(g1_in_subgroup(g1_generator()));
  // The default point, the identity, counts as a member of both subgroups.
  EXPECT_TRUE(g1_in_subgroup(G1{}));
  EXPECT_TRUE(g2_in_subgroup(g2_generator()));
  // Any multiple of the G2 generator, here by kScalars[8], must stay in G2.
  EXPECT_TRUE(g2_in_subgroup(point_mul_vartime(g2_generator(), limbs_from_hex<4>(kScalars[8]))));
  EXPECT_TRUE(g2_in_subgroup(G2{}));
  // psi satisfies psi^2 - t psi + p = 0 with trace t = x + 1 on E'(Fp2) ...
  // checked indirectly: on G2 it acts as multiplication by x.
  const G2 g = g2_generator();
  // psi(g) is compared with -(kCurveXAbs·g), which is multiplication by the negative x whose
  // magnitude kCurveXAbs holds.
  EXPECT_TRUE(point_eq(g2_psi(g), point_neg(point_mul_vartime(g, kCurveXAbs))));
}

// Points outside the subgroup in encoded form: x = 0 and x = 4 on E, and
// x = 2 on E' (found with Python; both curves have large cofactors).
TEST(Curve, NonSubgroupPointsFromEncodingsAreOnTheCurve) {
  for (const char* x : {"00", "04"}) {
    const Fp fx = test::fp_hex(x);
    u64 ok = 0;
    // y is a square root of x^3 + 4, so the point satisfies y^2 = x^3 + 4. For x = 0 this is y^2 =
    // 4. sqrt_fp leaves ok nonzero only when a root exists.
    const Fp y = sqrt_fp(add_fp(mul_fp(sqr_fp(fx), fx), fp_from_u64(4)), ok);
    ASSERT_TRUE(ok);
    // Affine x and y with a third coordinate of one build a finite point directly, bypassing any
    // encoding or subgroup check.
    const G1 p{fx, y, kFpOne};
    EXPECT_FALSE(g1_in_subgroup(p));
    // kOrder·p does not reach the identity, which confirms independently that g1_in_subgroup is
    // right to refuse p.
    EXPECT_FALSE(point_is_identity(point_mul_vartime(p, kOrder)));
  }
  const Fp2 x{fp_from_u64(2), kFpZero};
  Fp2 y;
  // On E' the constant term is 4 + 4u, written as the Fp2 pair {4, 4}. sqrt_fp2 returns false when
  // x^3 + 4 + 4u has no root.
  ASSERT_TRUE(sqrt_fp2(y, add_fp2(mul_fp2(sqr_fp2(x), x), {fp_from_u64(4), fp_from_u64(4)})));
  const G2 q{x, y, kFp2One};
  EXPECT_FALSE(g2_in_subgroup(q));
  EXPECT_FALSE(point_is_identity(point_mul_vartime(q, kOrder)));
}

TEST(Encoding, VectorsRoundTrip) {
  const auto& pe = test::vectors()["point_encoding"];
  const auto& curve = test::vectors()["curve"];
  // G1 generator, its double and the identity.
  const G1 g1 = g1_generator();
  const std::pair<std::string, G1> g1_cases[] = {
      {pe["g1_generator_compressed"], g1},
      {pe["g1_2x_generator_compressed"], point_dbl(g1)},
      {pe["g1_infinity_compressed"], G1{}},
  };
  // The encoder must reproduce the vector's hex exactly, flag bits included, and decoding that hex
  // must give back an equal point. point_eq compares the points, so a different representation of
  // the same point still matches.
  for (const auto& [hex, point] : g1_cases) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(test::hex(g1_to_bytes(point)), hex);
    Result<G1Affine> back = g1_from_bytes(unhex(hex));
    // ASSERT ends this test before back.value() is read when decoding fails, and prints the error
    // text.
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_TRUE(point_eq(point_from_affine(back.value()), point));
  }
  const G2 g2 = g2_generator();
  // The fourth case builds the chain public key from its affine coordinates in the vectors. This
  // checks the encoder against an independently given compressed form, not only against its own
  // round trip.
  const std::pair<std::string, G2> g2_cases[] = {
      {pe["g2_generator_compressed"], g2},
      {pe["g2_2x_generator_compressed"], point_dbl(g2)},
      {pe["g2_infinity_compressed"], G2{}},
      {test::vectors()["chain"]["public_key_g2_compressed"],
       test::g2_affine_hex(test::vectors()["chain"]["public_key_g2_affine"]["x_c0"],
                           test::vectors()["chain"]["public_key_g2_affine"]["x_c1"],
                           test::vectors()["chain"]["public_key_g2_affine"]["y_c0"],
                           test::vectors()["chain"]["public_key_g2_affine"]["y_c1"])},
  };
  for (const auto& [hex, point] : g2_cases) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(test::hex(g2_to_bytes(point)), hex);
    Result<G2Affine> back = g2_from_bytes(unhex(hex));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_TRUE(point_eq(point_from_affine(back.value()), point));
  }
  // The generators' coordinates as published.
  const G1 g1_json = test::g1_affine_hex(curve["G1"]["generator"]["x"], curve["G1"]["generator"]["y"]);
  // The generator functions must match the published affine coordinates, not just their own
  // encodings.
  EXPECT_TRUE(point_eq(g1_json, g1));
  const auto& g2j = curve["G2"]["generator"];
  EXPECT_TRUE(point_eq(test::g2_affine_hex(g2j["x_c0"], g2j["x_c1"], g2j["y_c0"], g2j["y_c1"]), g2));
}

// what labels the case in SCOPED_TRACE, hex is the input, and error is the exact text the decoder
// must return.
struct BadEncoding {
  const char* what;
  std::string hex;
  const char* error;
};

// Gives hex for that many zero bytes: zeros(47) is 94 '0' characters.
std::string zeros(std::size_t bytes) { return std::string(2 * bytes, '0'); }

TEST(Encoding, RejectsEveryNonCanonicalOrInvalidPoint) {
  // p_hex is the field modulus used by the "x = p" cases. Its first byte, 0x1a, leaves the top
  // three bits clear, so "9a" + p_hex.substr(2) is x = p with only the compression flag added.
  const std::string p_hex =
      "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab";
  const std::string g1 = test::vectors()["point_encoding"]["g1_generator_compressed"];
  // Each case breaks one thing. substr(2) drops the first byte, giving 47 bytes. 0x17 has the 0x80
  // bit clear. 0xe0 sets the infinity and sign flags together. 0xbf followed by 0xff bytes is x =
  // 2^381 - 1 once the flag bits are cleared. 0xa0 asks for the larger root.
  const BadEncoding g1_cases[] = {
      {"47 bytes", g1.substr(2), "неверная длина: 47 байт, нужно 48"},
      {"49 bytes", g1 + "00", "неверная длина: 49 байт, нужно 48"},
      {"compression flag clear", "17" + g1.substr(2), "точка не в сжатой форме"},
      {"infinity with sign flag", "e0" + zeros(47), "неверная запись бесконечно удалённой точки"},
      {"infinity with a stray bit", "c0" + zeros(46) + "01", "неверная запись бесконечно удалённой точки"},
      {"infinity with x bits in byte 0", "c1" + zeros(47), "неверная запись бесконечно удалённой точки"},
      {"x = p", "9a" + p_hex.substr(2), "координата x не меньше модуля поля"},
      {"x = 2^381 - 1", "bf" + std::string(94, 'f'), "координата x не меньше модуля поля"},
      {"x = 1 is off the curve", "80" + zeros(46) + "01", "точка не лежит на кривой"},
      {"x = 0 has order 3", "80" + zeros(47), "точка не лежит в подгруппе простого порядка"},
      {"x = 4 outside G1", "a0" + zeros(46) + "04", "точка не лежит в подгруппе простого порядка"},
  };
  for (const BadEncoding& c : g1_cases) {
    SCOPED_TRACE(c.what);
    Result<G1Affine> r = g1_from_bytes(unhex(c.hex));
    // ASSERT guarantees r.error() is only read on a failed result.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
  const std::string g2 = test::vectors()["point_encoding"]["g2_generator_compressed"];
  // In G2, the first 48 bytes carry x.c1 with the flags and the last 48 carry x.c0, so the two "=
  // p" cases probe each half. The two "x = 2" cases request both roots, so neither sign gets past
  // the subgroup check.
  const BadEncoding g2_cases[] = {
      {"95 bytes", g2.substr(2), "неверная длина: 95 байт, нужно 96"},
      {"G1 size", g1, "неверная длина: 48 байт, нужно 96"},
      {"compression flag clear", "13" + g2.substr(2), "точка не в сжатой форме"},
      {"infinity with sign flag", "e0" + zeros(95), "неверная запись бесконечно удалённой точки"},
      {"infinity with a stray bit in x.c0", "c0" + zeros(94) + "01", "неверная запись бесконечно удалённой точки"},
      {"x.c1 = p", "9a" + p_hex.substr(2) + zeros(48), "координата x не меньше модуля поля"},
      {"x.c0 = p", "80" + zeros(47) + p_hex, "координата x не меньше модуля поля"},
      {"x = 1 is off the curve", "80" + zeros(94) + "01", "точка не лежит на кривой"},
      {"x = 2 outside G2", "80" + zeros(94) + "02", "точка не лежит в подгруппе простого порядка"},
      {"x = 2 other root", "a0" + zeros(94) + "02", "точка не лежит в подгруппе простого порядка"},
  };
  for (const BadEncoding& c : g2_cases) {
    SCOPED_TRACE(c.what);
    Result<G2Affine> r = g2_from_bytes(unhex(c.hex));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(Encoding, SignFlagSelectsTheRoot) {
  // Flipping the sign flag of a valid encoding gives the negated point.
  for (const char* key : {"g1_generator_compressed", "g1_2x_generator_compressed"}) {
    base::Bytes b = unhex(test::vectors()["point_encoding"][key]);
    // 0x20 is the sign flag. Toggling it makes the decoder pick the other square root of x^3 + b,
    // which is -y, while x stays the same.
    b[0] ^= 0x20;
    Result<G1Affine> flipped = g1_from_bytes(b);
    ASSERT_TRUE(flipped.ok());
    Result<G1Affine> orig = g1_from_bytes(unhex(test::vectors()["point_encoding"][key]));
    // The two roots differ because the y of these points is nonzero, so the flipped encoding must
    // decode to exactly the negation.
    EXPECT_TRUE(point_eq(point_from_affine(flipped.value()), point_neg(point_from_affine(orig.value()))));
  }
  for (const char* key : {"g2_generator_compressed", "g2_2x_generator_compressed"}) {
    base::Bytes b = unhex(test::vectors()["point_encoding"][key]);
    b[0] ^= 0x20;
    Result<G2Affine> flipped = g2_from_bytes(b);
    ASSERT_TRUE(flipped.ok());
    Result<G2Affine> orig = g2_from_bytes(unhex(test::vectors()["point_encoding"][key]));
    EXPECT_TRUE(point_eq(point_from_affine(flipped.value()), point_neg(point_from_affine(orig.value()))));
  }
}

}  // namespace
}  // namespace vltx::tlock::detail

// Fp6 = Fp2[v] / (v^3 - xi), xi = u + 1.
#include "tlock/detail/fp12.hpp"

namespace vltx::tlock::detail {

Fp6 add_fp6(const Fp6& a, const Fp6& b) { return {add_fp2(a.c0, b.c0), add_fp2(a.c1, b.c1), add_fp2(a.c2, b.c2)}; }
Fp6 sub_fp6(const Fp6& a, const Fp6& b) { return {sub_fp2(a.c0, b.c0), sub_fp2(a.c1, b.c1), sub_fp2(a.c2, b.c2)}; }
Fp6 neg_fp6(const Fp6& a) { return {neg_fp2(a.c0), neg_fp2(a.c1), neg_fp2(a.c2)}; }

Fp6 mul_fp6(const Fp6& a, const Fp6& b) {
  // Karatsuba for cubic extensions: Devegili, O hEigeartaigh, Scott and
  // Dahab, "Multiplication and squaring on pairing-friendly fields", 2006,
  // section 4: six Fp2 products.
  const Fp2 t0 = mul_fp2(a.c0, b.c0);
  const Fp2 t1 = mul_fp2(a.c1, b.c1);
  const Fp2 t2 = mul_fp2(a.c2, b.c2);
  const Fp2 s12 = sub_fp2(sub_fp2(mul_fp2(add_fp2(a.c1, a.c2), add_fp2(b.c1, b.c2)), t1), t2);
  const Fp2 s01 = sub_fp2(sub_fp2(mul_fp2(add_fp2(a.c0, a.c1), add_fp2(b.c0, b.c1)), t0), t1);
  const Fp2 s02 = sub_fp2(sub_fp2(mul_fp2(add_fp2(a.c0, a.c2), add_fp2(b.c0, b.c2)), t0), t2);
  return {add_fp2(mul_fp2_by_xi(s12), t0), add_fp2(s01, mul_fp2_by_xi(t2)), add_fp2(s02, t1)};
}

Fp6 sqr_fp6(const Fp6& a) {
  // CH-SQR2 of Chung and Hasan, "Asymmetric squaring formulae", 2007.
  const Fp2 s0 = sqr_fp2(a.c0);
  const Fp2 s1 = dbl_fp2(mul_fp2(a.c0, a.c1));
  const Fp2 s2 = sqr_fp2(add_fp2(sub_fp2(a.c0, a.c1), a.c2));
  const Fp2 s3 = dbl_fp2(mul_fp2(a.c1, a.c2));
  const Fp2 s4 = sqr_fp2(a.c2);
  return {add_fp2(s0, mul_fp2_by_xi(s3)), add_fp2(s1, mul_fp2_by_xi(s4)),
          sub_fp2(sub_fp2(add_fp2(add_fp2(s1, s2), s3), s0), s4)};
}

Fp6 mul_fp6_by_v(const Fp6& a) { return {mul_fp2_by_xi(a.c2), a.c0, a.c1}; }

Fp6 mul_fp6_by_01(const Fp6& a, const Fp2& b0, const Fp2& b1) {
  // (a0 + a1 v + a2 v^2)(b0 + b1 v)
  //   = a0 b0 + xi a2 b1 + (a0 b1 + a1 b0) v + (a1 b1 + a2 b0) v^2.
  const Fp2 t0 = mul_fp2(a.c0, b0);
  const Fp2 t1 = mul_fp2(a.c1, b1);
  const Fp2 c0 = add_fp2(mul_fp2_by_xi(mul_fp2(a.c2, b1)), t0);
  const Fp2 c1 = sub_fp2(sub_fp2(mul_fp2(add_fp2(a.c0, a.c1), add_fp2(b0, b1)), t0), t1);
  const Fp2 c2 = add_fp2(mul_fp2(a.c2, b0), t1);
  return {c0, c1, c2};
}

Fp6 mul_fp6_by_1(const Fp6& a, const Fp2& b1) {
  return {mul_fp2_by_xi(mul_fp2(a.c2, b1)), mul_fp2(a.c0, b1), mul_fp2(a.c1, b1)};
}

Fp6 inv_fp6(const Fp6& a) {
  // Adjugate over Fp2 (Scott, "Implementing cryptographic pairings", 2007,
  // section 5.2): A = a0^2 - xi a1 a2, B = xi a2^2 - a0 a1, C = a1^2 - a0 a2,
  // a^-1 = (A + B v + C v^2) / (a0 A + xi (a2 B + a1 C)).
  const Fp2 c0 = sub_fp2(sqr_fp2(a.c0), mul_fp2_by_xi(mul_fp2(a.c1, a.c2)));
  const Fp2 c1 = sub_fp2(mul_fp2_by_xi(sqr_fp2(a.c2)), mul_fp2(a.c0, a.c1));
  const Fp2 c2 = sub_fp2(sqr_fp2(a.c1), mul_fp2(a.c0, a.c2));
  const Fp2 det = add_fp2(mul_fp2(a.c0, c0), mul_fp2_by_xi(add_fp2(mul_fp2(a.c2, c1), mul_fp2(a.c1, c2))));
  const Fp2 t = inv_fp2(det);
  return {mul_fp2(c0, t), mul_fp2(c1, t), mul_fp2(c2, t)};
}

}  // namespace vltx::tlock::detail

// The quadratic extension Fp2 = Fp[u] / (u^2 + 1): c0 + c1 * u.
//
// The field of G2's coordinates and the bottom of the Fp6 / Fp12 tower.
// Constant time like Fp, except the square root (used on public points only).
#pragma once

#include "tlock/detail/fp.hpp"

namespace vltx::tlock::detail {

struct Fp2 {
  Fp c0, c1;
};

inline constexpr Fp2 kFp2Zero{};
inline constexpr Fp2 kFp2One{kFpOne, kFpZero};

constexpr Fp2 add_fp2(const Fp2& a, const Fp2& b) { return {add_fp(a.c0, b.c0), add_fp(a.c1, b.c1)}; }
constexpr Fp2 sub_fp2(const Fp2& a, const Fp2& b) { return {sub_fp(a.c0, b.c0), sub_fp(a.c1, b.c1)}; }
constexpr Fp2 dbl_fp2(const Fp2& a) { return {dbl_fp(a.c0), dbl_fp(a.c1)}; }
constexpr Fp2 neg_fp2(const Fp2& a) { return {neg_fp(a.c0), neg_fp(a.c1)}; }
// The Frobenius map a^p of Fp2 is conjugation: u^p = -u.
constexpr Fp2 conj_fp2(const Fp2& a) { return {a.c0, neg_fp(a.c1)}; }

constexpr Fp2 mul_fp2(const Fp2& a, const Fp2& b) {
  // Karatsuba: three base-field products.
  const Fp t0 = mul_fp(a.c0, b.c0);
  const Fp t1 = mul_fp(a.c1, b.c1);
  const Fp t2 = mul_fp(add_fp(a.c0, a.c1), add_fp(b.c0, b.c1));
  return {sub_fp(t0, t1), sub_fp(sub_fp(t2, t0), t1)};
}

constexpr Fp2 sqr_fp2(const Fp2& a) {
  // (c0 + c1 u)^2 = (c0 + c1)(c0 - c1) + 2 c0 c1 u.
  return {mul_fp(add_fp(a.c0, a.c1), sub_fp(a.c0, a.c1)), dbl_fp(mul_fp(a.c0, a.c1))};
}

// a * s for s in Fp.
constexpr Fp2 mul_fp2_by_fp(const Fp2& a, const Fp& s) { return {mul_fp(a.c0, s), mul_fp(a.c1, s)}; }

// a * (u + 1), the non-residue xi that builds Fp6: (c0 - c1) + (c0 + c1) u.
constexpr Fp2 mul_fp2_by_xi(const Fp2& a) { return {sub_fp(a.c0, a.c1), add_fp(a.c0, a.c1)}; }

constexpr u64 is_zero_fp2(const Fp2& a) { return is_zero_fp(a.c0) & is_zero_fp(a.c1); }
constexpr u64 eq_fp2(const Fp2& a, const Fp2& b) { return eq_fp(a.c0, b.c0) & eq_fp(a.c1, b.c1); }
constexpr Fp2 select_fp2(const Fp2& a, const Fp2& b, u64 bit) {
  return {select_fp(a.c0, b.c0, bit), select_fp(a.c1, b.c1, bit)};
}

// a^-1 = conj(a) / (c0^2 + c1^2); 0 maps to 0.
Fp2 inv_fp2(const Fp2& a);

// A square root of a, if there is one (returns false otherwise). Variable
// time: for decompressing public points only.
bool sqrt_fp2(Fp2& out, const Fp2& a);

// 1 when a is the "larger" of a and -a in the ZCash point encoding: decided by
// c1 unless c1 is zero, then by c0.
u64 is_lexicographically_largest_fp2(const Fp2& a);

}  // namespace vltx::tlock::detail

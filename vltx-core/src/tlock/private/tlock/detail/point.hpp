// Points of the two BLS12-381 curves in homogeneous projective coordinates,
// one implementation for both:
//   E  over Fp  (G1): y^2 = x^3 + 4
//   E' over Fp2 (G2): y^2 = x^3 + 4 (u + 1)
// (X : Y : Z) stands for (X/Z, Y/Z); the identity is (0 : 1 : 0).
//
// Addition and doubling use the complete formulas of Renes, Costello and
// Batina, "Complete addition formulas for prime order elliptic curves",
// EUROCRYPT 2016 (Algorithms 7 and 9, a = 0). Neither curve group has points
// of order two, so the formulas have no exceptional cases: the identity,
// doubling through addition and P + (-P) all come out right without a branch.
#pragma once

#include <array>
#include <cstddef>

#include "tlock/detail/fp2.hpp"

namespace vltx::tlock::detail {

// |x| for the curve parameter x = -0xd201000000010000 of BLS12-381.
inline constexpr Limbs<1> kCurveXAbs = {0xd201000000010000};

// The field operations the point code needs, and each curve's 3b.
template <class F>
struct CurveField;

template <>
struct CurveField<Fp> {
  static constexpr Fp zero() { return kFpZero; }
  static constexpr Fp one() { return kFpOne; }
  static constexpr Fp add(const Fp& a, const Fp& b) { return add_fp(a, b); }
  static constexpr Fp sub(const Fp& a, const Fp& b) { return sub_fp(a, b); }
  static constexpr Fp mul(const Fp& a, const Fp& b) { return mul_fp(a, b); }
  static constexpr Fp sqr(const Fp& a) { return sqr_fp(a); }
  static constexpr Fp neg(const Fp& a) { return neg_fp(a); }
  static Fp inv(const Fp& a) { return inv_fp(a); }
  static constexpr u64 is_zero(const Fp& a) { return is_zero_fp(a); }
  static constexpr u64 eq(const Fp& a, const Fp& b) { return eq_fp(a, b); }
  static constexpr Fp select(const Fp& a, const Fp& b, u64 bit) { return select_fp(a, b, bit); }
  static constexpr Fp b() { return fp_from_u64(4); }
  // 3b = 12.
  static constexpr Fp mul_by_b3(const Fp& a) {
    const Fp a4 = dbl_fp(dbl_fp(a));
    return add_fp(add_fp(a4, a4), a4);
  }
};

template <>
struct CurveField<Fp2> {
  static constexpr Fp2 zero() { return kFp2Zero; }
  static constexpr Fp2 one() { return kFp2One; }
  static constexpr Fp2 add(const Fp2& a, const Fp2& b) { return add_fp2(a, b); }
  static constexpr Fp2 sub(const Fp2& a, const Fp2& b) { return sub_fp2(a, b); }
  static constexpr Fp2 mul(const Fp2& a, const Fp2& b) { return mul_fp2(a, b); }
  static constexpr Fp2 sqr(const Fp2& a) { return sqr_fp2(a); }
  static constexpr Fp2 neg(const Fp2& a) { return neg_fp2(a); }
  static Fp2 inv(const Fp2& a) { return inv_fp2(a); }
  static constexpr u64 is_zero(const Fp2& a) { return is_zero_fp2(a); }
  static constexpr u64 eq(const Fp2& a, const Fp2& b) { return eq_fp2(a, b); }
  static constexpr Fp2 select(const Fp2& a, const Fp2& b, u64 bit) { return select_fp2(a, b, bit); }
  static constexpr Fp2 b() { return {fp_from_u64(4), fp_from_u64(4)}; }
  // 3b = 12 (u + 1).
  static constexpr Fp2 mul_by_b3(const Fp2& a) {
    const Fp2 a4 = dbl_fp2(dbl_fp2(mul_fp2_by_xi(a)));
    return add_fp2(add_fp2(a4, a4), a4);
  }
};

template <class F>
struct Point {
  F x = CurveField<F>::zero();
  F y = CurveField<F>::one();
  F z = CurveField<F>::zero();
};

template <class F>
struct Affine {
  F x{}, y{};
  bool infinity = true;
};

template <class F>
constexpr Point<F> point_from_affine(const Affine<F>& a) {
  using K = CurveField<F>;
  if (a.infinity) return {};
  return {a.x, a.y, K::one()};
}

template <class F>
Affine<F> point_to_affine(const Point<F>& p) {
  using K = CurveField<F>;
  if (K::is_zero(p.z)) return {};
  const F zi = K::inv(p.z);
  return {K::mul(p.x, zi), K::mul(p.y, zi), false};
}

template <class F>
constexpr u64 point_is_identity(const Point<F>& p) {
  return CurveField<F>::is_zero(p.z);
}

template <class F>
constexpr Point<F> point_neg(const Point<F>& p) {
  return {p.x, CurveField<F>::neg(p.y), p.z};
}

// 1 when p and q are the same point (cross-multiplied coordinates).
template <class F>
constexpr u64 point_eq(const Point<F>& p, const Point<F>& q) {
  using K = CurveField<F>;
  return K::eq(K::mul(p.x, q.z), K::mul(q.x, p.z)) & K::eq(K::mul(p.y, q.z), K::mul(q.y, p.z));
}

// Whether an affine point satisfies the curve equation.
template <class F>
constexpr bool affine_is_on_curve(const Affine<F>& a) {
  using K = CurveField<F>;
  if (a.infinity) return true;
  return K::eq(K::sqr(a.y), K::add(K::mul(K::sqr(a.x), a.x), K::b())) != 0;
}

// Whether a projective point satisfies Y^2 Z = X^3 + b Z^3 (the identity does).
template <class F>
constexpr bool point_is_on_curve(const Point<F>& p) {
  using K = CurveField<F>;
  const F lhs = K::mul(K::sqr(p.y), p.z);
  const F rhs = K::add(K::mul(K::sqr(p.x), p.x), K::mul(K::b(), K::mul(K::sqr(p.z), p.z)));
  return K::eq(lhs, rhs) != 0 && !(K::is_zero(p.z) && K::is_zero(p.y));
}

// Renes-Costello-Batina Algorithm 7: complete addition, a = 0.
template <class F>
constexpr Point<F> point_add(const Point<F>& p, const Point<F>& q) {
  using K = CurveField<F>;
  F t0 = K::mul(p.x, q.x);
  F t1 = K::mul(p.y, q.y);
  F t2 = K::mul(p.z, q.z);
  F t3 = K::mul(K::add(p.x, p.y), K::add(q.x, q.y));
  t3 = K::sub(t3, K::add(t0, t1));
  F t4 = K::mul(K::add(p.y, p.z), K::add(q.y, q.z));
  t4 = K::sub(t4, K::add(t1, t2));
  F y3 = K::mul(K::add(p.x, p.z), K::add(q.x, q.z));
  y3 = K::sub(y3, K::add(t0, t2));
  t0 = K::add(K::add(t0, t0), t0);
  t2 = K::mul_by_b3(t2);
  F z3 = K::add(t1, t2);
  t1 = K::sub(t1, t2);
  y3 = K::mul_by_b3(y3);
  F x3 = K::sub(K::mul(t3, t1), K::mul(t4, y3));
  y3 = K::add(K::mul(t1, z3), K::mul(y3, t0));
  z3 = K::add(K::mul(z3, t4), K::mul(t0, t3));
  return {x3, y3, z3};
}

// Renes-Costello-Batina Algorithm 9: doubling, a = 0.
template <class F>
constexpr Point<F> point_dbl(const Point<F>& p) {
  using K = CurveField<F>;
  F t0 = K::sqr(p.y);
  F z3 = K::add(t0, t0);
  z3 = K::add(z3, z3);
  z3 = K::add(z3, z3);
  F t1 = K::mul(p.y, p.z);
  F t2 = K::mul_by_b3(K::sqr(p.z));
  F x3 = K::mul(t2, z3);
  F y3 = K::add(t0, t2);
  z3 = K::mul(t1, z3);
  t2 = K::add(K::add(t2, t2), t2);
  t0 = K::sub(t0, t2);
  y3 = K::add(x3, K::mul(t0, y3));
  x3 = K::mul(t0, K::mul(p.x, p.y));
  x3 = K::add(x3, x3);
  return {x3, y3, z3};
}

template <class F>
constexpr Point<F> point_select(const Point<F>& a, const Point<F>& b, u64 bit) {
  using K = CurveField<F>;
  return {K::select(a.x, b.x, bit), K::select(a.y, b.y, bit), K::select(a.z, b.z, bit)};
}

// k * p for a public k (curve parameters, cofactors): double-and-add whose
// steps follow the bits of k.
template <class F, std::size_t N>
Point<F> point_mul_vartime(const Point<F>& p, const Limbs<N>& k) {
  Point<F> acc;
  for (std::size_t i = bit_length(k); i-- > 0;) {
    acc = point_dbl(acc);
    if (bit_of(k, i)) acc = point_add(acc, p);
  }
  return acc;
}

// k * p for a secret 256-bit k in constant time: fixed 4-bit windows, the
// table entry picked by scanning all sixteen entries with masks, and the
// complete formulas, so the sequence of operations and memory accesses is the
// same for every k.
template <class F>
Point<F> point_mul_ct(const Point<F>& p, const Limbs<4>& k) {
  std::array<Point<F>, 16> table;
  table[1] = p;
  for (std::size_t i = 2; i < 16; ++i) table[i] = point_add(table[i - 1], p);
  Point<F> acc;
  for (std::size_t w = 64; w-- > 0;) {
    for (int d = 0; d < 4; ++d) acc = point_dbl(acc);
    const u64 nibble = (k[w / 16] >> ((w % 16) * 4)) & 0xf;
    Point<F> entry;
    for (std::size_t i = 0; i < 16; ++i) entry = point_select(entry, table[i], is_zero_word(nibble ^ i));
    acc = point_add(acc, entry);
  }
  return acc;
}

}  // namespace vltx::tlock::detail

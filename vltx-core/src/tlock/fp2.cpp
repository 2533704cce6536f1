// Inversion, square root and sign of Fp2 elements.
#include "tlock/detail/fp2.hpp"

namespace vltx::tlock::detail {
namespace {

// 1/2 in Montgomery form.
constexpr Fp kHalf =
    fp_from_hex("d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9ffffdcff7fffffffd556");

}  // namespace

Fp2 inv_fp2(const Fp2& a) {
  const Fp norm = add_fp(sqr_fp(a.c0), sqr_fp(a.c1));
  const Fp t = inv_fp(norm);
  return {mul_fp(a.c0, t), neg_fp(mul_fp(a.c1, t))};
}

bool sqrt_fp2(Fp2& out, const Fp2& a) {
  // The "complex method" (Scott, "Implementing cryptographic pairings", 2007,
  // section 5.1 for u^2 = -1): with n = c0^2 + c1^2 = N(a), a square a has
  // root x0 + x1 u where x0^2 = (c0 +- sqrt(n)) / 2 and x1 = c1 / (2 x0).
  if (is_zero_fp(a.c1)) {
    // a lies in Fp: its root is sqrt(c0), or sqrt(-c0) * u (as u^2 = -1).
    u64 ok = 0;
    const Fp r = sqrt_fp(a.c0, ok);
    if (ok) {
      out = {r, kFpZero};
      return true;
    }
    const Fp s = sqrt_fp(neg_fp(a.c0), ok);
    if (!ok) return false;
    out = {kFpZero, s};
    return true;
  }
  u64 ok = 0;
  const Fp n = add_fp(sqr_fp(a.c0), sqr_fp(a.c1));
  const Fp root_n = sqrt_fp(n, ok);
  if (!ok) return false;  // the norm of a square is a square
  // One exponentiation yields x0 = sqrt(t) and 1 / x0 together (see
  // kPMinus3Div4); it also tells whether t is a non-zero square.
  Fp t = mul_fp(add_fp(a.c0, root_n), kHalf);
  Fp s = pow_fp(t, kPMinus3Div4);
  if (!eq_fp(mul_fp(sqr_fp(s), t), kFpOne)) {
    t = mul_fp(sub_fp(a.c0, root_n), kHalf);
    s = pow_fp(t, kPMinus3Div4);
    if (!eq_fp(mul_fp(sqr_fp(s), t), kFpOne)) return false;
  }
  const Fp2 x{mul_fp(s, t), mul_fp(mul_fp(a.c1, s), kHalf)};  // x1 = c1 / (2 x0)
  if (!eq_fp2(sqr_fp2(x), a)) return false;
  out = x;
  return true;
}

u64 is_lexicographically_largest_fp2(const Fp2& a) {
  const u64 c1_zero = is_zero_fp(a.c1);
  return (is_lexicographically_largest_fp(a.c1) & (c1_zero ^ 1)) | (is_lexicographically_largest_fp(a.c0) & c1_zero);
}

}  // namespace vltx::tlock::detail

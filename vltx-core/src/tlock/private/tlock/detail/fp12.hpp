// The tower above Fp2, fixed as the reference implementations fix it:
//   Fp6  = Fp2[v] / (v^3 - (u + 1)),   c0 + c1 v + c2 v^2
//   Fp12 = Fp6[w] / (w^2 - v),         c0 + c1 w
// Fp12 holds pairing values (the group GT). Constant time throughout.
#pragma once

#include <array>
#include <cstdint>

#include "tlock/detail/fp2.hpp"

namespace vltx::tlock::detail {

struct Fp6 {
  Fp2 c0, c1, c2;
};

struct Fp12 {
  Fp6 c0, c1;
};

inline constexpr Fp6 kFp6Zero{};
inline constexpr Fp6 kFp6One{kFp2One, kFp2Zero, kFp2Zero};
inline constexpr Fp12 kFp12One{kFp6One, kFp6Zero};

Fp6 add_fp6(const Fp6& a, const Fp6& b);
Fp6 sub_fp6(const Fp6& a, const Fp6& b);
Fp6 neg_fp6(const Fp6& a);
Fp6 mul_fp6(const Fp6& a, const Fp6& b);
Fp6 sqr_fp6(const Fp6& a);
// a * v: (c0, c1, c2) -> (xi c2, c0, c1).
Fp6 mul_fp6_by_v(const Fp6& a);
// a * (b0 + b1 v), for sparse line values.
Fp6 mul_fp6_by_01(const Fp6& a, const Fp2& b0, const Fp2& b1);
// a * (b1 v).
Fp6 mul_fp6_by_1(const Fp6& a, const Fp2& b1);
Fp6 inv_fp6(const Fp6& a);

Fp12 mul_fp12(const Fp12& a, const Fp12& b);
Fp12 sqr_fp12(const Fp12& a);
// a * (b0 + b1 v + b4 v w): the shape of a Miller-loop line value (the
// coefficients of 1, w^2 and w^3 when Fp12 is seen as Fp2[w]).
Fp12 mul_fp12_by_014(const Fp12& a, const Fp2& b0, const Fp2& b1, const Fp2& b4);
// a^(p^6): conjugation over Fp6, the inverse for unitary elements.
Fp12 conj_fp12(const Fp12& a);
Fp12 inv_fp12(const Fp12& a);
// a^p (the Frobenius map) and a^(p^2).
Fp12 frobenius_fp12(const Fp12& a);
Fp12 frobenius2_fp12(const Fp12& a);
// a^2 for a in the cyclotomic subgroup (a^(p^4 - p^2 + 1) = 1), i.e. after the
// easy part of the final exponentiation; wrong for other elements.
Fp12 cyclotomic_sqr_fp12(const Fp12& a);

u64 eq_fp12(const Fp12& a, const Fp12& b);
u64 is_one_fp12(const Fp12& a);

// The 576-byte encoding of a GT element used by the reference implementations
// (and hashed by tlock): the twelve Fp coefficients, 48 bytes big-endian each,
// in the exact reverse of their natural order c0.c0.c0, c0.c0.c1, c0.c1.c0, ...
std::array<std::uint8_t, 576> fp12_to_bytes(const Fp12& a);

}  // namespace vltx::tlock::detail

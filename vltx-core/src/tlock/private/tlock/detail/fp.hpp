// The base field Fp of BLS12-381, p = 0x1a0111ea...ffffaaab (381 bits).
//
// Elements are kept in Montgomery form (a * 2^384 mod p) in six 64-bit limbs,
// always fully reduced, so equal values have equal limbs. The arithmetic runs
// in constant time: no branch or table index depends on an element's value.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tlock/detail/limbs.hpp"

namespace vltx::tlock::detail {

struct Fp {
  Limbs<6> l{};
};

inline constexpr Limbs<6> kP = {0xb9feffffffffaaab, 0x1eabfffeb153ffff, 0x6730d2a0f6b0f624,
                                0x64774b84f38512bf, 0x4b1ba7b6434bacd7, 0x1a0111ea397fe69a};
// -p^-1 mod 2^64, the Montgomery reduction factor.
inline constexpr u64 kPInv = 0x89f3fffcfffcfffd;
// 2^768 mod p: multiplying by it converts into Montgomery form.
inline constexpr Limbs<6> kR2 = {0xf4df1f341c341746, 0x0a76e6a609d104f1, 0x8de5476c4c95b6d5,
                                 0x67eb88a9939d83c0, 0x9a793e85b519952d, 0x11988fe592cae3aa};

// (p - 3) / 4: for a non-zero square t, s = t^((p-3)/4) gives both
// sqrt(t) = s t and 1 / sqrt(t) = s (as s^2 t = t^((p-1)/2) = 1).
inline constexpr Limbs<6> kPMinus3Div4 = {0xee7fbfffffffeaaa, 0x07aaffffac54ffff, 0xd9cc34a83dac3d89,
                                          0xd91dd2e13ce144af, 0x92c6e9ed90d2eb35, 0x0680447a8e5ff9a6};

inline constexpr Fp kFpZero{};
// 1 in Montgomery form: 2^384 mod p.
inline constexpr Fp kFpOne{{0x760900000002fffd, 0xebf4000bc40c0002, 0x5f48985753c758ba, 0x77ce585370525745,
                            0x5c071a97a256ec6d, 0x15f65ec3fa80e493}};

// Subtracts p when v >= p; v must be below 2p.
constexpr Fp reduce_once_fp(const Limbs<6>& v) {
  Limbs<6> t{};
  u64 borrow = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) t[i] = sub_borrow(v[i], kP[i], borrow);
  // borrow == 1: v < p, keep v.
  const u64 keep = mask_of(borrow);
  Fp out;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) out.l[i] = (v[i] & keep) | (t[i] & ~keep);
  return out;
}

constexpr Fp add_fp(const Fp& a, const Fp& b) {
  // a + b < 2p < 2^382: no carry out of the top limb.
  Limbs<6> s{};
  u64 carry = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) s[i] = add_carry(a.l[i], b.l[i], carry);
  return reduce_once_fp(s);
}

constexpr Fp sub_fp(const Fp& a, const Fp& b) {
  Limbs<6> d{};
  u64 borrow = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) d[i] = sub_borrow(a.l[i], b.l[i], borrow);
  // On a borrow add p back.
  const u64 m = mask_of(borrow);
  u64 carry = 0;
  Fp out;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) out.l[i] = add_carry(d[i], kP[i] & m, carry);
  return out;
}

constexpr Fp dbl_fp(const Fp& a) { return add_fp(a, a); }

constexpr Fp neg_fp(const Fp& a) {
  // p - a, except that -0 must stay 0 (p itself is not reduced).
  u64 any = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) any |= a.l[i];
  const u64 m = mask_of(is_zero_word(any) ^ 1);
  Fp out;
  u64 borrow = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) out.l[i] = sub_borrow(kP[i], a.l[i], borrow) & m;
  return out;
}

// One row of CIOS: t = (t + a * bi + m * p) / 2^64, m chosen to clear the low limb.
constexpr void mont_row(u64& t0, u64& t1, u64& t2, u64& t3, u64& t4, u64& t5, const Fp& a, u64 bi) {
  u64 hi_ab = 0, hi_mp = 0;
  t0 = mul_add(t0, a.l[0], bi, hi_ab);
  const u64 m = t0 * kPInv;
  (void)mul_add(t0, m, kP[0], hi_mp);
  t1 = mul_add(t1, a.l[1], bi, hi_ab);
  t0 = mul_add(t1, m, kP[1], hi_mp);
  t2 = mul_add(t2, a.l[2], bi, hi_ab);
  t1 = mul_add(t2, m, kP[2], hi_mp);
  t3 = mul_add(t3, a.l[3], bi, hi_ab);
  t2 = mul_add(t3, m, kP[3], hi_mp);
  t4 = mul_add(t4, a.l[4], bi, hi_ab);
  t3 = mul_add(t4, m, kP[4], hi_mp);
  t5 = mul_add(t5, a.l[5], bi, hi_ab);
  t4 = mul_add(t5, m, kP[5], hi_mp);
  t5 = hi_ab + hi_mp;
}

// Montgomery product a * b / 2^384 mod p, by the CIOS method (Koc, Acar and
// Kaliski, "Analyzing and comparing Montgomery multiplication algorithms",
// 1996) with the carry shortcut that a top limb of p below 2^62 allows (the
// running total never needs a seventh limb; see gnark-crypto's "no-carry"
// note). Inputs below p give an output below p.
constexpr Fp mul_fp(const Fp& a, const Fp& b) {
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0;
  mont_row(t0, t1, t2, t3, t4, t5, a, b.l[0]);
  mont_row(t0, t1, t2, t3, t4, t5, a, b.l[1]);
  mont_row(t0, t1, t2, t3, t4, t5, a, b.l[2]);
  mont_row(t0, t1, t2, t3, t4, t5, a, b.l[3]);
  mont_row(t0, t1, t2, t3, t4, t5, a, b.l[4]);
  mont_row(t0, t1, t2, t3, t4, t5, a, b.l[5]);
  return reduce_once_fp({t0, t1, t2, t3, t4, t5});
}

constexpr Fp sqr_fp(const Fp& a) { return mul_fp(a, a); }

// Canonical limbs (< p) into Montgomery form.
constexpr Fp fp_from_canonical(const Limbs<6>& v) { return mul_fp(Fp{v}, Fp{kR2}); }
// Montgomery form back to canonical limbs.
constexpr Limbs<6> fp_to_canonical(const Fp& a) { return mul_fp(a, Fp{{1, 0, 0, 0, 0, 0}}).l; }

constexpr Fp fp_from_u64(u64 v) { return fp_from_canonical({v, 0, 0, 0, 0, 0}); }
// Canonical big-endian hexadecimal of a value below p; for constants.
constexpr Fp fp_from_hex(std::string_view hex) { return fp_from_canonical(limbs_from_hex<6>(hex)); }

// 1 when a is zero.
constexpr u64 is_zero_fp(const Fp& a) {
  u64 any = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) any |= a.l[i];
  return is_zero_word(any);
}

// 1 when a == b.
constexpr u64 eq_fp(const Fp& a, const Fp& b) {
  u64 diff = 0;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) diff |= a.l[i] ^ b.l[i];
  return is_zero_word(diff);
}

// b when bit is 1, else a.
constexpr Fp select_fp(const Fp& a, const Fp& b, u64 bit) {
  const u64 m = mask_of(bit);
  Fp out;
  VLTX_UNROLL_LIMBS for (int i = 0; i < 6; ++i) out.l[i] = (a.l[i] & ~m) | (b.l[i] & m);
  return out;
}

// a^e for a public exponent e (its bits choose the steps, a's value does not).
Fp pow_fp(const Fp& a, const Limbs<6>& e);

// a^-1, with 0 mapped to 0 (Fermat: a^(p-2)).
Fp inv_fp(const Fp& a);

// 1 when a is a square in Fp (0 counts as a square).
u64 is_square_fp(const Fp& a);

// A square root of a when one exists: a^((p+1)/4), since p = 3 mod 4. Sets ok
// to 1 when the result squares to a, else 0 (then the value is meaningless).
Fp sqrt_fp(const Fp& a, u64& ok);

// Parity of the canonical value: sgn0 of RFC 9380 section 4.1 for m = 1.
u64 sgn0_fp(const Fp& a);

// 1 when the canonical value is greater than (p-1)/2 (the "larger" of a and -a).
u64 is_lexicographically_largest_fp(const Fp& a);

// 48 big-endian bytes; fails (returns false) for a value >= p.
bool fp_from_bytes(Fp& out, std::span<const std::uint8_t, 48> bytes);
void fp_to_bytes(std::span<std::uint8_t, 48> out, const Fp& a);

// A 64-byte big-endian integer reduced mod p (hash_to_field, RFC 9380 5.2).
Fp fp_from_wide_bytes(std::span<const std::uint8_t, 64> bytes);

}  // namespace vltx::tlock::detail

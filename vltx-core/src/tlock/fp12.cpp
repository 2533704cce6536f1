// Fp12 = Fp6[w] / (w^2 - v): products, inversion, Frobenius maps, squaring in
// the cyclotomic subgroup, and the GT byte encoding.
#include "tlock/detail/fp12.hpp"

namespace vltx::tlock::detail {
namespace {

// Frobenius coefficients: xi^((p-1)/3), xi^(2(p-1)/3) for v and v^2, and
// xi^((p-1)/6) for w (v^p = xi^((p-1)/3) v since v^3 = xi; likewise w^6 = xi).
constexpr Fp2 kFrobV1{
    kFpZero, fp_from_hex("1a0111ea397fe699ec02408663d4de85aa0d857d89759ad4897d29650fb85f9b409427eb4f49fffd8bfd0"
                         "0000000aaac")};
constexpr Fp2 kFrobV2{fp_from_hex("1a0111ea397fe699ec02408663d4de85aa0d857d89759ad4897d29650fb85f9b409427eb4f49fffd8bf"
                                  "d00000000aaad"),
                      kFpZero};
constexpr Fp2 kFrobW{fp_from_hex("1904d3bf02bb0667c231beb4202c0d1f0fd603fd3cbd5f4f7b2443d784bab9c4f67ea53d63e7813d8d07"
                                 "75ed92235fb8"),
                     fp_from_hex("00fc3e2b36c4e03288e9e902231f9fb854a14787b6c7b36fec0c8ec971f63c5f282d5ac14d6c7ec22cf7"
                                 "8a126ddc4af3")};

Fp6 frobenius_fp6(const Fp6& a) {
  return {conj_fp2(a.c0), mul_fp2(conj_fp2(a.c1), kFrobV1), mul_fp2(conj_fp2(a.c2), kFrobV2)};
}

// (a + b s)^2 in Fp4 = Fp2[s] / (s^2 - xi), s = w^3.
void sqr_fp4(Fp2& out0, Fp2& out1, const Fp2& a, const Fp2& b) {
  const Fp2 t0 = sqr_fp2(a);
  const Fp2 t1 = sqr_fp2(b);
  out0 = add_fp2(mul_fp2_by_xi(t1), t0);
  out1 = sub_fp2(sub_fp2(sqr_fp2(add_fp2(a, b)), t0), t1);
}

// 3x - 2y and 3x + 2y, the shapes of the cyclotomic squaring formulas.
Fp2 three_minus_two(const Fp2& x, const Fp2& y) { return add_fp2(dbl_fp2(sub_fp2(x, y)), x); }
Fp2 three_plus_two(const Fp2& x, const Fp2& y) { return add_fp2(dbl_fp2(add_fp2(x, y)), x); }

}  // namespace

Fp12 mul_fp12(const Fp12& a, const Fp12& b) {
  const Fp6 t0 = mul_fp6(a.c0, b.c0);
  const Fp6 t1 = mul_fp6(a.c1, b.c1);
  const Fp6 s = mul_fp6(add_fp6(a.c0, a.c1), add_fp6(b.c0, b.c1));
  return {add_fp6(t0, mul_fp6_by_v(t1)), sub_fp6(sub_fp6(s, t0), t1)};
}

Fp12 sqr_fp12(const Fp12& a) {
  // "Complex" squaring: with t = c0 c1,
  // c0^2 + v c1^2 = (c0 + c1)(c0 + v c1) - t - v t, and 2 c0 c1 = 2t.
  const Fp6 t = mul_fp6(a.c0, a.c1);
  const Fp6 s = mul_fp6(add_fp6(a.c0, a.c1), add_fp6(a.c0, mul_fp6_by_v(a.c1)));
  return {sub_fp6(sub_fp6(s, t), mul_fp6_by_v(t)), add_fp6(t, t)};
}

Fp12 mul_fp12_by_014(const Fp12& a, const Fp2& b0, const Fp2& b1, const Fp2& b4) {
  // b = (b0 + b1 v) + (b4 v) w; Karatsuba over Fp6 with sparse factors.
  const Fp6 t0 = mul_fp6_by_01(a.c0, b0, b1);
  const Fp6 t1 = mul_fp6_by_1(a.c1, b4);
  const Fp6 s = mul_fp6_by_01(add_fp6(a.c0, a.c1), b0, add_fp2(b1, b4));
  return {add_fp6(mul_fp6_by_v(t1), t0), sub_fp6(sub_fp6(s, t0), t1)};
}

Fp12 conj_fp12(const Fp12& a) { return {a.c0, neg_fp6(a.c1)}; }

Fp12 inv_fp12(const Fp12& a) {
  // (c0 + c1 w)^-1 = (c0 - c1 w) / (c0^2 - v c1^2).
  const Fp6 t = inv_fp6(sub_fp6(sqr_fp6(a.c0), mul_fp6_by_v(sqr_fp6(a.c1))));
  return {mul_fp6(a.c0, t), neg_fp6(mul_fp6(a.c1, t))};
}

Fp12 frobenius_fp12(const Fp12& a) {
  const Fp6 c1 = frobenius_fp6(a.c1);
  return {frobenius_fp6(a.c0), {mul_fp2(c1.c0, kFrobW), mul_fp2(c1.c1, kFrobW), mul_fp2(c1.c2, kFrobW)}};
}

Fp12 frobenius2_fp12(const Fp12& a) { return frobenius_fp12(frobenius_fp12(a)); }

Fp12 cyclotomic_sqr_fp12(const Fp12& a) {
  // Granger and Scott, "Faster squaring in the cyclotomic subgroup of sixth
  // degree extensions", PKC 2010, section 3.2. Seen over Fp4 = Fp2[s],
  // s = w^3, an element is A + B t + C t^2 with t = w, t^3 = s, and
  //   A = c0.c0 + c1.c1 s,  B = c1.c0 + c0.c2 s,  C = c0.c1 + c1.c2 s.
  // For unitary elements the square is
  //   (3 A^2 - 2 conj(A)) + (3 s C^2 + 2 conj(B)) t + (3 B^2 - 2 conj(C)) t^2,
  // conj being s -> -s.
  Fp2 a0, a1, b0, b1, c0, c1;
  sqr_fp4(a0, a1, a.c0.c0, a.c1.c1);
  sqr_fp4(b0, b1, a.c1.c0, a.c0.c2);
  sqr_fp4(c0, c1, a.c0.c1, a.c1.c2);
  Fp12 out;
  out.c0.c0 = three_minus_two(a0, a.c0.c0);
  out.c1.c1 = three_plus_two(a1, a.c1.c1);
  // s C^2 = xi c1 + c0 s.
  out.c1.c0 = three_plus_two(mul_fp2_by_xi(c1), a.c1.c0);
  out.c0.c2 = three_minus_two(c0, a.c0.c2);
  out.c0.c1 = three_minus_two(b0, a.c0.c1);
  out.c1.c2 = three_plus_two(b1, a.c1.c2);
  return out;
}

u64 eq_fp12(const Fp12& a, const Fp12& b) {
  return eq_fp2(a.c0.c0, b.c0.c0) & eq_fp2(a.c0.c1, b.c0.c1) & eq_fp2(a.c0.c2, b.c0.c2) & eq_fp2(a.c1.c0, b.c1.c0) &
         eq_fp2(a.c1.c1, b.c1.c1) & eq_fp2(a.c1.c2, b.c1.c2);
}

u64 is_one_fp12(const Fp12& a) { return eq_fp12(a, kFp12One); }

std::array<std::uint8_t, 576> fp12_to_bytes(const Fp12& a) {
  const Fp* natural[12] = {&a.c0.c0.c0, &a.c0.c0.c1, &a.c0.c1.c0, &a.c0.c1.c1, &a.c0.c2.c0, &a.c0.c2.c1,
                           &a.c1.c0.c0, &a.c1.c0.c1, &a.c1.c1.c0, &a.c1.c1.c1, &a.c1.c2.c0, &a.c1.c2.c1};
  std::array<std::uint8_t, 576> out{};
  for (std::size_t i = 0; i < 12; ++i) {
    fp_to_bytes(std::span<std::uint8_t, 48>(out.data() + 48 * i, 48), *natural[11 - i]);
  }
  return out;
}

}  // namespace vltx::tlock::detail

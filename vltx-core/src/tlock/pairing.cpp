// Miller loop with precomputed lines, and the final exponentiation.
#include "tlock/detail/pairing.hpp"

#include "base/result.hpp"

namespace vltx::tlock::detail {
namespace {

// Doubling of T = (X : Y : Z) on E' with the tangent line at T, after
// Costello, Lange and Naehrig, "Faster pairing computations on curves with
// high-degree twists", PKC 2010, and Aranha et al., "Faster explicit formulas
// for computing pairings over ordinary curves", EUROCRYPT 2011, section 4.
// With e = 3b'Z^2 and everything scaled by 4 to avoid halving:
//   X3 = 2XY (Y^2 - 3e), Y3 = (Y^2 + 3e)^2 - 12 e^2, Z3 = 8 Y^3 Z.
// The M-type twist maps (x', y') to (x' / w^2, y' / w^3); the tangent at the
// untwisted point, times w^3 and the factor 2YZ^2 / Z, is
//   (Y^2 - e) + (-3X^2 xP) v + (2YZ yP) v w
// (factors in Fp2 and powers of w vanish in the final exponentiation).
LineCoeffs double_step(G2& t) {
  const Fp2 yy = sqr_fp2(t.y);
  const Fp2 e = CurveField<Fp2>::mul_by_b3(sqr_fp2(t.z));
  const Fp2 e3 = add_fp2(dbl_fp2(e), e);
  const Fp2 xx = sqr_fp2(t.x);
  const Fp2 yz = mul_fp2(t.y, t.z);
  LineCoeffs line{sub_fp2(yy, e), neg_fp2(add_fp2(dbl_fp2(xx), xx)), dbl_fp2(yz)};
  const Fp2 s = add_fp2(yy, e3);
  const Fp2 ee = sqr_fp2(e);
  const Fp2 x3 = dbl_fp2(mul_fp2(mul_fp2(t.x, t.y), sub_fp2(yy, e3)));
  const Fp2 y3 = sub_fp2(sqr_fp2(s), dbl_fp2(dbl_fp2(add_fp2(dbl_fp2(ee), ee))));
  const Fp2 z3 = dbl_fp2(dbl_fp2(dbl_fp2(mul_fp2(yy, yz))));
  t = {x3, y3, z3};
  return line;
}

// Mixed addition T + Q (Q affine) with the line through them (same sources):
// theta = Y - yQ Z, lambda = X - xQ Z, the slope being theta / lambda;
//   X3 = lambda H, Y3 = theta (G - H) - Y lambda^3, Z3 = Z lambda^3 with
//   G = X lambda^2, H = lambda^3 + Z theta^2 - 2G;
// the line times lambda w^3 is (theta xQ - lambda yQ) + (-theta xP) v + (lambda yP) v w.
LineCoeffs add_step(G2& t, const G2Affine& q) {
  const Fp2 theta = sub_fp2(t.y, mul_fp2(q.y, t.z));
  const Fp2 lambda = sub_fp2(t.x, mul_fp2(q.x, t.z));
  LineCoeffs line{sub_fp2(mul_fp2(theta, q.x), mul_fp2(lambda, q.y)), neg_fp2(theta), lambda};
  const Fp2 c = sqr_fp2(theta);
  const Fp2 d = sqr_fp2(lambda);
  const Fp2 e = mul_fp2(d, lambda);
  const Fp2 f = mul_fp2(t.z, c);
  const Fp2 g = mul_fp2(t.x, d);
  const Fp2 h = sub_fp2(add_fp2(e, f), dbl_fp2(g));
  t = {mul_fp2(lambda, h), sub_fp2(mul_fp2(theta, sub_fp2(g, h)), mul_fp2(t.y, e)), mul_fp2(t.z, e)};
  return line;
}

// The loop runs over the bits of |x| below the top one, high to low.
constexpr int kLoopTopBit = 62;

Fp12 evaluate_line(const Fp12& f, const LineCoeffs& l, const G1Affine& p) {
  return mul_fp12_by_014(f, l.c0, mul_fp2_by_fp(l.c1, p.x), mul_fp2_by_fp(l.c4, p.y));
}

// f^x for f in the cyclotomic subgroup; x < 0, so the power by |x| is
// conjugated (the inverse of a unitary element).
Fp12 cyclotomic_exp_by_x(const Fp12& f) {
  Fp12 acc = f;
  for (int i = kLoopTopBit; i >= 0; --i) {
    acc = cyclotomic_sqr_fp12(acc);
    if (bit_of(kCurveXAbs, static_cast<std::size_t>(i))) acc = mul_fp12(acc, f);
  }
  return conj_fp12(acc);
}

}  // namespace

G2Prepared g2_prepare(const G2Affine& q) {
  G2Prepared out;
  if (q.infinity) return out;
  out.infinity = false;
  G2 t = point_from_affine(q);
  std::size_t n = 0;
  for (int i = kLoopTopBit; i >= 0; --i) {
    out.lines[n++] = double_step(t);
    if (bit_of(kCurveXAbs, static_cast<std::size_t>(i))) out.lines[n++] = add_step(t, q);
  }
  if (n != kMillerLines) base::internal_error("Miller loop line count");
  return out;
}

const G2Prepared& g2_generator_prepared() {
  static const G2Prepared prepared = g2_prepare(point_to_affine(g2_generator()));
  return prepared;
}

Fp12 miller_loop(std::span<const PairingTerm> terms) {
  Fp12 f = kFp12One;
  std::size_t n = 0;
  for (int i = kLoopTopBit; i >= 0; --i) {
    if (i != kLoopTopBit) f = sqr_fp12(f);
    const bool add = bit_of(kCurveXAbs, static_cast<std::size_t>(i));
    for (const PairingTerm& term : terms) {
      if (term.p->infinity || term.q->infinity) continue;
      f = evaluate_line(f, term.q->lines[n], *term.p);
      if (add) f = evaluate_line(f, term.q->lines[n + 1], *term.p);
    }
    n += add ? 2 : 1;
  }
  // x < 0: f_{x,Q} is the inverse of f_{|x|,Q} up to factors the final
  // exponentiation removes, and for unitary results conjugation inverts.
  return conj_fp12(f);
}

Fp12 final_exponentiation(const Fp12& f) {
  // Easy part: f^((p^6 - 1)(p^2 + 1)), which lands in the cyclotomic subgroup.
  Fp12 t = mul_fp12(conj_fp12(f), inv_fp12(f));
  t = mul_fp12(frobenius2_fp12(t), t);
  // Hard part, exponent 3 (p^4 - p^2 + 1) / r written as
  //   (x - 1)^2 (x + p) (x^2 + p^2 - 1) + 3
  // (Hayashida, Hayasaka and Teruya, "Efficient final exponentiation via
  // cyclotomic structure for pairings over families of elliptic curves",
  // 2020, for BLS12).
  Fp12 a = mul_fp12(cyclotomic_exp_by_x(t), conj_fp12(t));       // t^(x - 1)
  a = mul_fp12(cyclotomic_exp_by_x(a), conj_fp12(a));            // t^((x - 1)^2)
  Fp12 b = mul_fp12(cyclotomic_exp_by_x(a), frobenius_fp12(a));  // ^(x + p)
  Fp12 c = cyclotomic_exp_by_x(cyclotomic_exp_by_x(b));
  c = mul_fp12(mul_fp12(c, frobenius2_fp12(b)), conj_fp12(b));  // ^(x^2 + p^2 - 1)
  return mul_fp12(c, mul_fp12(cyclotomic_sqr_fp12(t), t));      // times t^3
}

Fp12 pairing(const G1Affine& p, const G2Affine& q) {
  const G2Prepared prepared = g2_prepare(q);
  const PairingTerm term{&p, &prepared};
  return final_exponentiation(miller_loop({&term, 1}));
}

bool pairing_product_is_one(std::span<const PairingTerm> terms) {
  return is_one_fp12(final_exponentiation(miller_loop(terms))) != 0;
}

}  // namespace vltx::tlock::detail

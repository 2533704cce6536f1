// The optimal ate pairing e: G1 x G2 -> GT of BLS12-381, with the output
// convention of the reference implementations (kilic/bls12-381, noble-curves,
// blst): the final exponent is 3 (p^12 - 1) / r, so values are the cubes of
// the textbook pairing. tlock hashes pairing values, so only this convention
// interoperates.
//
// The G2 side of the Miller loop depends on the G2 point alone; it is
// computed once into a table of line coefficients (G2Prepared) that any
// number of pairings with that point reuse.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "tlock/detail/fp12.hpp"
#include "tlock/detail/g1.hpp"
#include "tlock/detail/g2.hpp"

namespace vltx::tlock::detail {

// One line of the Miller loop; its value at P = (xP, yP) is
//   c0 + (c1 xP) v + (c4 yP) v w.
struct LineCoeffs {
  Fp2 c0, c1, c4;
};

// 63 doublings and 5 additions for |x| = 0xd201000000010000.
inline constexpr std::size_t kMillerLines = 68;

struct G2Prepared {
  std::array<LineCoeffs, kMillerLines> lines{};
  bool infinity = true;
};

G2Prepared g2_prepare(const G2Affine& q);

// The prepared lines of the G2 generator, computed on first use.
const G2Prepared& g2_generator_prepared();

struct PairingTerm {
  const G1Affine* p;
  const G2Prepared* q;
};

// The product of the Miller loops of all terms, sharing the squarings (a term
// with the identity on either side contributes 1).
Fp12 miller_loop(std::span<const PairingTerm> terms);

// f^(3 (p^12 - 1) / r).
Fp12 final_exponentiation(const Fp12& f);

Fp12 pairing(const G1Affine& p, const G2Affine& q);

// Whether the product of the pairings of all terms is 1 (one final
// exponentiation for all of them).
bool pairing_product_is_one(std::span<const PairingTerm> terms);

}  // namespace vltx::tlock::detail

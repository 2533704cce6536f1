// G2: the order-r subgroup of the twist E'(Fp2), y^2 = x^3 + 4(u + 1) (chain
// public keys and the IBE ciphertext point live here).
#pragma once

#include "tlock/detail/point.hpp"

namespace vltx::tlock::detail {

using G2 = Point<Fp2>;
using G2Affine = Affine<Fp2>;

G2 g2_generator();

// k * G2 for a secret 256-bit k in constant time, from a table of
// j * 16^w * G2 (j < 16, w < 64) built on first use (about 300 KB): one
// masked table scan and one complete addition per 4-bit window, no doubling.
G2 g2_mul_generator_ct(const Limbs<4>& k);

// The untwist-Frobenius-twist endomorphism psi of E'.
G2 g2_psi(const G2& p);

// Whether an on-curve point lies in the order-r subgroup.
bool g2_in_subgroup(const G2& p);

}  // namespace vltx::tlock::detail

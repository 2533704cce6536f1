// G1: the order-r subgroup of E(Fp), y^2 = x^3 + 4 (signatures and hashed
// round identities live here).
#pragma once

#include "tlock/detail/point.hpp"

namespace vltx::tlock::detail {

using G1 = Point<Fp>;
using G1Affine = Affine<Fp>;

G1 g1_generator();

// Whether an on-curve point lies in the order-r subgroup.
bool g1_in_subgroup(const G1& p);

// h_eff * p with h_eff = 1 - x = 0xd201000000010001 (RFC 9380 section 8.8.1):
// maps any point of E(Fp) into G1.
G1 g1_clear_cofactor(const G1& p);

}  // namespace vltx::tlock::detail

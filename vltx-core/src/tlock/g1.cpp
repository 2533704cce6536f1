// G1 generator, subgroup membership and cofactor clearing.
#include "tlock/detail/g1.hpp"

namespace vltx::tlock::detail {
namespace {

constexpr Fp kG1X =
    fp_from_hex("17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb");
constexpr Fp kG1Y =
    fp_from_hex("08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1");

// A primitive cube root of unity in Fp, chosen so that sigma(x, y) = (beta x, y)
// acts on G1 as multiplication by -x^2 (the other root gives x^2 - 1).
constexpr Fp kBeta = fp_from_hex("5f19672fdf76ce51ba69c6076a0f77eaddb3a93be6f89688de17d813620a00022e01fffffffefffe");

constexpr Limbs<1> kHEff = {0xd201000000010001};

}  // namespace

G1 g1_generator() { return {kG1X, kG1Y, kFpOne}; }

bool g1_in_subgroup(const G1& p) {
  // Scott, "A note on group membership tests for G1, G2 and GT on BLS
  // pairing-friendly curves", 2021: P is in G1 iff sigma(P) = -x^2 P. One way
  // round: sigma^2 + sigma + 1 = 0, so sigma(P) = -x^2 P gives
  // (x^4 - x^2 + 1) P = r P = 0.
  const G1 sigma{mul_fp(p.x, kBeta), p.y, p.z};
  const G1 x2p = point_mul_vartime(point_mul_vartime(p, kCurveXAbs), kCurveXAbs);
  return point_eq(sigma, point_neg(x2p)) != 0;
}

G1 g1_clear_cofactor(const G1& p) { return point_mul_vartime(p, kHEff); }

}  // namespace vltx::tlock::detail

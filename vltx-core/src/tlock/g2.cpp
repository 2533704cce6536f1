// G2 generator, fixed-base multiplication, the psi endomorphism and subgroup
// membership.
#include "tlock/detail/g2.hpp"

#include <memory>

namespace vltx::tlock::detail {
namespace {

constexpr Fp2 kG2X{
    fp_from_hex("024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8"
                "c121bdb8"),
    fp_from_hex("13e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d05"
                "5d042b7e")};
constexpr Fp2 kG2Y{
    fp_from_hex("0ce5d527727d6e118cc9cdc6da2e351aadfd9baa8cbdd3a76d429a695160d12c923ac9cc3baca289e1935486"
                "08b82801"),
    fp_from_hex("0606c4a02ea734cc32acd2b02bc28b99cb3e287e85a763af267492ab572e99ab3f370d275cec1da1aaa9075f"
                "f05f79be")};

// psi(x, y) = (conj(x) / xi^((p-1)/3), conj(y) / xi^((p-1)/2)).
constexpr Fp2 kPsiX{kFpZero, fp_from_hex("1a0111ea397fe699ec02408663d4de85aa0d857d89759ad4897d29650fb85f9b409427eb4f49"
                                         "fffd8bfd00000000aaad")};
constexpr Fp2 kPsiY{fp_from_hex("135203e60180a68ee2e9c448d77a2cd91c3dedd930b1cf60ef396489f61eb45e304466cf3e67fa0af1ee7b"
                                "04121bdea2"),
                    fp_from_hex("06af0e0437ff400b6831e36d6bd17ffe48395dabc2d3435e77f76e17009241c5ee67992f72ec05f4c81084"
                                "fbede3cc09")};

// window[w][j] = j * 16^w * G2.
using GeneratorTable = std::array<std::array<G2, 16>, 64>;

std::unique_ptr<const GeneratorTable> build_generator_table() {
  auto table = std::make_unique<GeneratorTable>();
  G2 base{kG2X, kG2Y, kFp2One};
  for (auto& window : *table) {
    window[1] = base;
    for (std::size_t j = 2; j < 16; ++j) window[j] = point_add(window[j - 1], base);
    for (int d = 0; d < 4; ++d) base = point_dbl(base);
  }
  return table;
}

}  // namespace

G2 g2_generator() { return {kG2X, kG2Y, kFp2One}; }

G2 g2_mul_generator_ct(const Limbs<4>& k) {
  static const std::unique_ptr<const GeneratorTable> table = build_generator_table();
  G2 acc;
  for (std::size_t w = 0; w < 64; ++w) {
    const u64 nibble = (k[w / 16] >> ((w % 16) * 4)) & 0xf;
    G2 entry;
    for (std::size_t j = 0; j < 16; ++j) entry = point_select(entry, (*table)[w][j], is_zero_word(nibble ^ j));
    acc = point_add(acc, entry);
  }
  return acc;
}

G2 g2_psi(const G2& p) {
  // Coordinate-wise on (X : Y : Z): the Frobenius map conjugates all three, and
  // the twist constants scale X and Y.
  return {mul_fp2(conj_fp2(p.x), kPsiX), mul_fp2(conj_fp2(p.y), kPsiY), conj_fp2(p.z)};
}

bool g2_in_subgroup(const G2& p) {
  // Scott 2021 (as for G1): P is in G2 iff psi(P) = x P. One way round:
  // psi^2 - t psi + p = 0 with t = x + 1 turns psi(P) = x P into
  // (p - x) P = 0, and p - x = (x - 1)^2 / 3 * r shares no factor with the G2
  // cofactor beyond r.
  return point_eq(g2_psi(p), point_neg(point_mul_vartime(p, kCurveXAbs))) != 0;
}

}  // namespace vltx::tlock::detail

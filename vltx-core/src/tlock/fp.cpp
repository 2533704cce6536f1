// Exponentiation-based operations and byte conversion of the base field.
#include "tlock/detail/fp.hpp"

#include <array>

namespace vltx::tlock::detail {
namespace {

constexpr Limbs<6> kPMinus2 = limbs_from_hex<6>(
    "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaa9");
constexpr Limbs<6> kPMinus1Half = limbs_from_hex<6>(
    "d0088f51cbff34d258dd3db21a5d66bb23ba5c279c2895fb39869507b587b120f55ffff58a9ffffdcff7fffffffd555");
constexpr Limbs<6> kPPlus1Quarter = limbs_from_hex<6>(
    "680447a8e5ff9a692c6e9ed90d2eb35d91dd2e13ce144afd9cc34a83dac3d8907aaffffac54ffffee7fbfffffffeaab");
// 2^256 * 2^768 mod p: a 256-bit value times this lands in Montgomery form
// already shifted up by 256 bits.
constexpr Fp kShift256R2{limbs_from_hex<6>(
    "0010a8c1a49a064ff0a85a3f35446d0bcc0868ce6a76590c76e5bc3ff951c543861c23693de6a351fb73eaead26ebe58")};

Limbs<6> limbs_from_be(const std::uint8_t* bytes, std::size_t n_limbs) {
  Limbs<6> out{};
  for (std::size_t i = 0; i < n_limbs; ++i) {
    u64 w = 0;
    for (std::size_t k = 0; k < 8; ++k) w = (w << 8) | bytes[(n_limbs - 1 - i) * 8 + k];
    out[i] = w;
  }
  return out;
}

}  // namespace

Fp pow_fp(const Fp& a, const Limbs<6>& e) {
  // Fixed 4-bit windows: a^0..a^15 once, then four squarings and one product
  // per window (the product is taken even for a zero window).
  std::array<Fp, 16> table;
  table[0] = kFpOne;
  for (std::size_t i = 1; i < 16; ++i) table[i] = mul_fp(table[i - 1], a);
  const std::size_t windows = (bit_length(e) + 3) / 4;
  Fp acc = kFpOne;
  for (std::size_t w = windows; w-- > 0;) {
    for (int k = 0; k < 4; ++k) acc = sqr_fp(acc);
    const std::size_t bit = w * 4;
    const u64 nibble = (e[bit / 64] >> (bit % 64)) & 0xf;
    acc = mul_fp(acc, table[nibble]);
  }
  return acc;
}

Fp inv_fp(const Fp& a) { return pow_fp(a, kPMinus2); }

u64 is_square_fp(const Fp& a) {
  // Euler's criterion: a^((p-1)/2) is 1 for a non-zero square, 0 for 0.
  const Fp l = pow_fp(a, kPMinus1Half);
  return eq_fp(l, kFpOne) | is_zero_fp(a);
}

Fp sqrt_fp(const Fp& a, u64& ok) {
  const Fp s = pow_fp(a, kPPlus1Quarter);
  ok = eq_fp(sqr_fp(s), a);
  return s;
}

u64 sgn0_fp(const Fp& a) { return fp_to_canonical(a)[0] & 1; }

u64 is_lexicographically_largest_fp(const Fp& a) {
  const Limbs<6> c = fp_to_canonical(a);
  u64 borrow = 0;
  for (int i = 0; i < 6; ++i) (void)sub_borrow(kPMinus1Half[i], c[i], borrow);
  return borrow;  // (p-1)/2 - c < 0
}

bool fp_from_bytes(Fp& out, std::span<const std::uint8_t, 48> bytes) {
  const Limbs<6> v = limbs_from_be(bytes.data(), 6);
  u64 borrow = 0;
  for (int i = 0; i < 6; ++i) (void)sub_borrow(v[i], kP[i], borrow);
  if (borrow == 0) return false;  // v >= p
  out = fp_from_canonical(v);
  return true;
}

void fp_to_bytes(std::span<std::uint8_t, 48> out, const Fp& a) {
  const Limbs<6> c = fp_to_canonical(a);
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t k = 0; k < 8; ++k) out[(5 - i) * 8 + k] = static_cast<std::uint8_t>(c[i] >> (56 - 8 * k));
  }
}

Fp fp_from_wide_bytes(std::span<const std::uint8_t, 64> bytes) {
  // x = hi * 2^256 + lo with both halves below 2^256 < p.
  const Fp hi{limbs_from_be(bytes.data(), 4)};
  const Fp lo{limbs_from_be(bytes.data() + 32, 4)};
  return add_fp(mul_fp(hi, kShift256R2), mul_fp(lo, Fp{kR2}));
}

}  // namespace vltx::tlock::detail

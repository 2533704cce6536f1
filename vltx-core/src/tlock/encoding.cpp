// ZCash-format compression of G1 and G2 points.
#include "tlock/detail/encoding.hpp"

#include <algorithm>
#include <string>

using vltx::base::Failure;

namespace vltx::tlock::detail {
namespace {

// These are the top three bits of byte 0: 0x80 marks the compressed form, 0x40 the identity, and
// 0x20 the lexicographically larger y. kFlagMask covers all three.
constexpr std::uint8_t kFlagCompressed = 0x80;
constexpr std::uint8_t kFlagInfinity = 0x40;
constexpr std::uint8_t kFlagLargest = 0x20;
constexpr std::uint8_t kFlagMask = 0xe0;

// The G1 and G2 decoders share these error texts, and the tests compare them exactly, so editing a
// string changes those expectations.
constexpr char kNotField[] = "координата x не меньше модуля поля";
constexpr char kNotOnCurve[] = "точка не лежит на кривой";
constexpr char kNotInSubgroup[] = "точка не лежит в подгруппе простого порядка";

struct Flags {
  bool infinity = false;
  bool largest = false;
};

// For example, a 47-byte G1 input produces a message naming 47 and 48.
Failure wrong_length(std::size_t got, std::size_t expected) {
  return Failure("неверная длина: " + std::to_string(got) + " байт, нужно " + std::to_string(expected));
}

// Reads and clears the flag bits of byte 0; for the identity, checks that no
// other bit is set.
base::Result<Flags> take_flags(std::span<std::uint8_t> field) {
  // The compression bit is checked first, so an input with 0x80 clear fails here even if other
  // bits are also invalid.
  const std::uint8_t flags = field[0] & kFlagMask;
  if ((flags & kFlagCompressed) == 0) return Failure("точка не в сжатой форме");
  // Clearing the flags leaves only the big-endian x coordinate in field, which is what
  // fp_from_bytes reads next.
  field[0] &= static_cast<std::uint8_t>(~kFlagMask);
  Flags out;
  out.largest = (flags & kFlagLargest) != 0;
  out.infinity = (flags & kFlagInfinity) != 0;
  if (out.infinity) {
    const bool rest_zero = std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; });
    // The identity must be exactly 0xc0 followed by zero bytes. The sign flag, or any leftover bit
    // such as 0xc1 in byte 0, is refused.
    if (out.largest || !rest_zero) return Failure("неверная запись бесконечно удалённой точки");
  }
  return out;
}

// put_flags ORs into a byte that already holds the top of x. This works because a canonical x
// below p has its top three bits clear.
void put_flags(std::uint8_t& first, bool infinity, bool largest) {
  first |= kFlagCompressed;
  if (infinity) first |= kFlagInfinity;
  if (largest) first |= kFlagLargest;
}

}  // namespace

base::Result<G1Affine> g1_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kG1Bytes) return wrong_length(bytes.size(), kG1Bytes);
  // take_flags clears bits in place, so the input is copied first and the caller's bytes stay
  // unchanged.
  std::array<std::uint8_t, kG1Bytes> field{};
  std::copy(bytes.begin(), bytes.end(), field.begin());
  VLTX_TRY_ASSIGN(const Flags flags, take_flags(field));
  if (flags.infinity) return G1Affine{};
  Fp x;
  if (!fp_from_bytes(x, field)) return Failure(kNotField);
  u64 ok = 0;
  // This solves y^2 = x^3 + b. ok stays zero when no root exists, meaning no point on the curve
  // has this x.
  Fp y = sqrt_fp(add_fp(mul_fp(sqr_fp(x), x), CurveField<Fp>::b()), ok);
  if (!ok) return Failure(kNotOnCurve);
  // sqrt_fp returns one of the two roots ±y. Negating it when its "largest" status disagrees with
  // the flag selects the encoded root.
  if ((is_lexicographically_largest_fp(y) != 0) != flags.largest) y = neg_fp(y);
  const G1Affine a{x, y, false};
  // Checks run in the order length, flags, range, curve, subgroup, so an input is reported by the
  // first rule it breaks.
  if (!g1_in_subgroup(point_from_affine(a))) return Failure(kNotInSubgroup);
  return a;
}

std::array<std::uint8_t, kG1Bytes> g1_to_bytes(const G1& p) {
  std::array<std::uint8_t, kG1Bytes> out{};
  const G1Affine a = point_to_affine(p);
  if (a.infinity) {
    put_flags(out[0], true, false);
    return out;
  }
  fp_to_bytes(out, a.x);
  put_flags(out[0], false, is_lexicographically_largest_fp(a.y) != 0);
  return out;
}

base::Result<G2Affine> g2_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kG2Bytes) return wrong_length(bytes.size(), kG2Bytes);
  std::array<std::uint8_t, kG2Bytes> field{};
  std::copy(bytes.begin(), bytes.end(), field.begin());
  VLTX_TRY_ASSIGN(const Flags flags, take_flags(field));
  if (flags.infinity) return G2Affine{};
  Fp2 x;
  // The front 48 bytes are x.c1 and the back 48 are x.c0. A value of p or above in either half
  // yields kNotField.
  if (!fp_from_bytes(x.c1, std::span<const std::uint8_t, 48>(field.data(), 48)) ||
      !fp_from_bytes(x.c0, std::span<const std::uint8_t, 48>(field.data() + 48, 48))) {
    return Failure(kNotField);
  }
  Fp2 y;
  if (!sqrt_fp2(y, add_fp2(mul_fp2(sqr_fp2(x), x), CurveField<Fp2>::b()))) return Failure(kNotOnCurve);
  if ((is_lexicographically_largest_fp2(y) != 0) != flags.largest) y = neg_fp2(y);
  const G2Affine a{x, y, false};
  if (!g2_in_subgroup(point_from_affine(a))) return Failure(kNotInSubgroup);
  return a;
}

std::array<std::uint8_t, kG2Bytes> g2_to_bytes(const G2& p) {
  std::array<std::uint8_t, kG2Bytes> out{};
  const G2Affine a = point_to_affine(p);
  if (a.infinity) {
    put_flags(out[0], true, false);
    return out;
  }
  // The write order mirrors g2_from_bytes: x.c1 first, then x.c0, with the flags ORed into byte 0
  // of x.c1.
  fp_to_bytes(std::span<std::uint8_t, 48>(out.data(), 48), a.x.c1);
  fp_to_bytes(std::span<std::uint8_t, 48>(out.data() + 48, 48), a.x.c0);
  put_flags(out[0], false, is_lexicographically_largest_fp2(a.y) != 0);
  return out;
}

}  // namespace vltx::tlock::detail

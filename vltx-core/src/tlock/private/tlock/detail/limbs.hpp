// Multi-precision building blocks for the BLS12-381 fields: 64-bit limbs,
// carry chains and constant-time masks.
//
// Everything here is constexpr so that field constants can be written as the
// canonical hexadecimal of their value and converted at compile time.
// Constant time: no function branches on or indexes by its operands; choices
// are made with all-ones / all-zeros masks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

// GCC keeps limbs in registers only when limb loops are unrolled, which it
// does not do by itself at -O2; clang understands the same pragma.
#define VLTX_UNROLL_LIMBS _Pragma("GCC unroll 6")

namespace vltx::tlock::detail {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// a + b + carry_in; the carry out (0 or 1) replaces carry.
constexpr u64 add_carry(u64 a, u64 b, u64& carry) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    unsigned long long out = 0;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &out);
    return out;
  }
#endif
  const u128 t = static_cast<u128>(a) + b + carry;
  carry = static_cast<u64>(t >> 64);
  return static_cast<u64>(t);
}

// a - b - borrow_in; the borrow out (0 or 1) replaces borrow.
constexpr u64 sub_borrow(u64 a, u64 b, u64& borrow) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    unsigned long long out = 0;
    borrow = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &out);
    return out;
  }
#endif
  const u128 t = static_cast<u128>(a) - b - borrow;
  borrow = static_cast<u64>(t >> 64) & 1;
  return static_cast<u64>(t);
}

// t + a * b + carry, which always fits in 128 bits; the high half replaces carry.
constexpr u64 mul_add(u64 t, u64 a, u64 b, u64& carry) {
  const u128 s = static_cast<u128>(a) * b + t + carry;
  carry = static_cast<u64>(s >> 64);
  return static_cast<u64>(s);
}

// All ones when bit is 1, all zeros when it is 0.
constexpr u64 mask_of(u64 bit) { return u64{0} - bit; }

// 1 when x is zero, else 0, without a branch.
constexpr u64 is_zero_word(u64 x) { return ((x | (u64{0} - x)) >> 63) ^ 1; }

// Limb arrays of any length: little-endian (limb 0 is the least significant).
template <std::size_t N>
using Limbs = std::array<u64, N>;

// Big-endian hexadecimal (without "0x") to limbs; for compile-time constants.
// A digit outside 0-9a-fA-F or a value too long for N limbs stops compilation
// when used in a constant expression.
template <std::size_t N>
constexpr Limbs<N> limbs_from_hex(std::string_view hex) {
  Limbs<N> out{};
  std::size_t bit = 0;
  for (std::size_t i = hex.size(); i-- > 0;) {
    const char c = hex[i];
    u64 d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<u64>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<u64>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<u64>(c - 'A' + 10);
    } else {
      throw "limbs_from_hex: not a hexadecimal digit";
    }
    if (d != 0 && bit / 64 >= N) throw "limbs_from_hex: value too large";
    if (bit / 64 < N) out[bit / 64] |= d << (bit % 64);
    bit += 4;
  }
  return out;
}

// Bit i of a limb array (public values only: exponents, curve parameters).
template <std::size_t N>
constexpr bool bit_of(const Limbs<N>& v, std::size_t i) {
  return ((v[i / 64] >> (i % 64)) & 1) != 0;
}

// Number of significant bits.
template <std::size_t N>
constexpr std::size_t bit_length(const Limbs<N>& v) {
  for (std::size_t i = N * 64; i-- > 0;) {
    if (bit_of(v, i)) return i + 1;
  }
  return 0;
}

}  // namespace vltx::tlock::detail

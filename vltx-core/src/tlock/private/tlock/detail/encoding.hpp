// Compressed point encoding of BLS12-381 in the ZCash format, which drand,
// kilic/bls12-381 and noble-curves share:
//   G1: 48 bytes, x big-endian; G2: 96 bytes, x.c1 then x.c0, big-endian.
//   The top three bits of byte 0 are flags: 0x80 compressed (always set),
//   0x40 point at infinity (every other bit zero), 0x20 y is the larger root.
// Decoding accepts only that canonical form and checks that the point is on
// the curve and in the prime-order subgroup; the identity decodes to the
// identity (callers that must refuse it do so).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "tlock/detail/g1.hpp"
#include "tlock/detail/g2.hpp"

namespace vltx::tlock::detail {

inline constexpr std::size_t kG1Bytes = 48;
inline constexpr std::size_t kG2Bytes = 96;

base::Result<G1Affine> g1_from_bytes(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kG1Bytes> g1_to_bytes(const G1& p);

base::Result<G2Affine> g2_from_bytes(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kG2Bytes> g2_to_bytes(const G2& p);

}  // namespace vltx::tlock::detail

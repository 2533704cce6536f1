// Hashing to G1 by RFC 9380, suite BLS12381G1_XMD:SHA-256_SSWU_RO_:
// expand_message_xmd with SHA-256, hash_to_field with L = 64, the simplified
// SWU map onto an 11-isogenous curve, the isogeny to E, and cofactor clearing.
// Inputs here are public (round digests), but the map runs in constant time
// anyway as the RFC describes it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/codec.hpp"
#include "base/result.hpp"
#include "tlock/detail/g1.hpp"

namespace vltx::tlock::detail {

// The domain separation tag of drand's G1 signatures (scheme
// bls-unchained-g1-rfc9380) and of the tlock identity hash.
inline constexpr std::string_view kDrandG1Dst = "BLS_SIG_BLS12381G1_XMD:SHA-256_SSWU_RO_NUL_";

// RFC 9380 section 5.3.1; a tag longer than 255 bytes is first hashed as
// section 5.3.3 prescribes. Fails for len_in_bytes above 8160 (ell > 255).
base::Result<base::Bytes> expand_message_xmd(std::span<const std::uint8_t> msg, std::string_view dst, std::size_t len_in_bytes);

// hash_to_field(msg, 2) for Fp (RFC 9380 section 5.2, L = 64).
std::array<Fp, 2> hash_to_field_fp(std::span<const std::uint8_t> msg, std::string_view dst);

// map_to_curve for this suite: simplified SWU to E' followed by iso_map to E
// (RFC 9380 sections 6.6.2, 6.6.3 and appendix E.2). The result is on E but
// not yet in G1.
G1 map_to_curve_g1(const Fp& u);

// hash_to_curve (RFC 9380 section 3, random-oracle variant).
G1 hash_to_g1(std::span<const std::uint8_t> msg, std::string_view dst);

}  // namespace vltx::tlock::detail

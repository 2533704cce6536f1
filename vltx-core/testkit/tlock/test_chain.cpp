/*
 * Derives everything the test chain publishes from one fixed scalar. public_key multiplies the G2
 * generator by it, and sign multiplies the round's identity point in G1. Each result is copied
 * from its fixed-size serialized array into Bytes.
 */
#include "tlock/test_chain.hpp"

#include "tlock/detail/encoding.hpp"
#include "tlock/detail/ibe.hpp"

using vltx::base::Bytes;

namespace vltx::tlock::test_chain {
namespace {

using namespace detail;

// SHA-256("tlock test chain secret key") mod r.
constexpr Scalar kSecretKey = limbs_from_hex<4>("0edd1376c66369507c8c014e79425b139f1e3e600708139868aa4522270a200d");

}  // namespace

Bytes public_key() {
  const auto b = g2_to_bytes(g2_mul_generator_ct(kSecretKey));
  return Bytes(b.begin(), b.end());
}

Bytes sign(std::uint64_t round) {
  const auto b = g1_to_bytes(point_mul_ct(round_identity(round), kSecretKey));
  return Bytes(b.begin(), b.end());
}

}  // namespace vltx::tlock::test_chain

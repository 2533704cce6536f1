// A local chain for tests: the quicknet scheme with a secret key of our own,
// so tests can sign any round. Its parameters (genesis 1600000000, period 3,
// beacon id "tlock-test") give the chain hash below by drand's formula.
// Built into test and benchmark programs only.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/codec.hpp"

namespace vltx::tlock::test_chain {

inline constexpr std::string_view kChainHash = "a7250b9284b4c8b4a1de49d376e6f67bbcca848f9cde6ef3d61ffba322d1e71c";

// sk * G2, compressed (96 bytes).
base::Bytes public_key();

// The round's beacon signature sk * H(SHA-256(u64be(round))), compressed (48 bytes).
base::Bytes sign(std::uint64_t round);

}  // namespace vltx::tlock::test_chain

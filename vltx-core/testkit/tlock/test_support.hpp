// Helpers for the tlock room's tests: hex and vector-file access, point
// conversions, and the test chain.
#pragma once

#include <string>

#include "base/codec.hpp"
#include "testkit.hpp"
#include "tlock/detail/g1.hpp"
#include "tlock/detail/g2.hpp"

namespace vltx::tlock::detail::test {

const nlohmann::json& vectors();

// Hex (with or without "0x", any length up to 96 digits) to a field element.
Fp fp_hex(const std::string& hex);
base::Bytes unhex(const std::string& hex);
std::string hex(std::span<const std::uint8_t> bytes);

// The binary file inside an ASCII-armoured age file (test data only; the
// time-lock layer itself reads binary files).
base::Bytes dearmor(const std::string& armored);

G1 g1_affine_hex(const std::string& x, const std::string& y);
G2 g2_affine_hex(const std::string& x0, const std::string& x1, const std::string& y0, const std::string& y1);

}  // namespace vltx::tlock::detail::test

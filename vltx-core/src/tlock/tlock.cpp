// Placeholder until the BLS12-381 layer lands: every operation fails.
#include "tlock/tlock.hpp"

namespace vltx::tlock {

Result<Bytes> encrypt(std::span<const std::uint8_t>, std::string_view, std::uint64_t, std::span<const std::uint8_t>) {
  return Failure("time-lock encryption is not available in this build");
}

Result<SecretBytes> decrypt(std::string_view, std::span<const std::uint8_t>, std::span<const std::uint8_t>) {
  return Failure("time-lock decryption is not available in this build");
}

bool verify_beacon(std::span<const std::uint8_t>, std::uint64_t, std::span<const std::uint8_t>) { return false; }

}  // namespace vltx::tlock

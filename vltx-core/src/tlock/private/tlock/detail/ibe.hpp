// Boneh-Franklin identity-based encryption as drand's tlock uses it (kyber's
// "CCA on G2" variant with the Fujisaki-Okamoto transform): the master key is
// on G2, identities hash to G1, the ciphertext point U is on G2, and the
// round's beacon signature is the identity's private key. Byte-exact with
// drand/kyber encrypt/ibe and tlock-js.
//
//   H2(g)    = SHA-256("IBE-H2" || GTbytes(g))[0:16]
//   H3(s, M) = rejection-sampled scalar from SHA-256("IBE-H3" || s || M)
//   H4(s)    = SHA-256("IBE-H4" || s)[0:16]
//   encrypt: r = H3(s, M), U = r G2, V = s xor H2(e(Qid, pk)^r), W = M xor H4(s)
//   decrypt: s = V xor H2(e(sig, U)), M = W xor H4(s), check r G2 = U.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "tlock/detail/fp12.hpp"
#include "tlock/detail/g1.hpp"
#include "tlock/detail/g2.hpp"

namespace vltx::tlock::detail {

// The message (an age file key) and sigma are 16 bytes each.
inline constexpr std::size_t kIbeMessageSize = 16;
// U (96) || V (16) || W (16).
inline constexpr std::size_t kIbeCiphertextSize = 128;

// A 256-bit integer, little-endian limbs.
using Scalar = Limbs<4>;

// The round's identity point: hash_to_G1(SHA-256(u64be(round))) with drand's
// G1 tag; the chain signs the same point.
G1 round_identity(std::uint64_t round);

// H3: h = SHA-256("IBE-H3" || sigma || msg); then for i = 1, 2, ...:
// d = SHA-256(u16le(i) || h), d[0] >>= 1 (bit length of r is 255), and the
// first big-endian d below r is the result. Fails only after 65534 rejections.
base::Result<Scalar> ibe_h3(std::span<const std::uint8_t> sigma, std::span<const std::uint8_t> msg);
// H2 and H4, truncated to out.size() (at most 32) bytes.
void ibe_h2(std::span<std::uint8_t> out, const Fp12& g);
void ibe_h4(std::span<std::uint8_t> out, std::span<const std::uint8_t> sigma);

// Encrypts a 16-byte message to the identity qid under the master key pk,
// with the given 16 random bytes sigma (the caller draws them).
base::Result<std::array<std::uint8_t, kIbeCiphertextSize>> ibe_encrypt(const G2Affine& pk, const G1Affine& qid,
                                                                       std::span<const std::uint8_t> msg,
                                                                       std::span<const std::uint8_t> sigma);

// Decrypts with the identity's private key (the round's signature, already
// decoded and checked). Fails for a malformed U or when the result does not
// re-derive U (a wrong key or a changed ciphertext).
base::Result<base::SecretBytes> ibe_decrypt(const G1Affine& signature, std::span<const std::uint8_t> ciphertext);

}  // namespace vltx::tlock::detail

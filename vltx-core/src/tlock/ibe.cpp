// The tlock IBE: hash helpers, encryption and decryption.
#include "tlock/detail/ibe.hpp"

#include <algorithm>
#include <string>

#include "crypto/digest.hpp"
#include "tlock/detail/encoding.hpp"
#include "tlock/detail/hash_to_curve.hpp"
#include "tlock/detail/pairing.hpp"

using vltx::base::Failure;
using vltx::base::Result;
using vltx::base::wipe;
using vltx::crypto::Sha256;
using vltx::crypto::Sha256Digest;

namespace vltx::tlock::detail {
namespace {

// kOrder is held as four little-endian 64-bit limbs. H3 accepts only candidates strictly below it.
constexpr Scalar kOrder = limbs_from_hex<4>("73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001");
// Counters 1 through 65534 all fit the two counter bytes. After the last try, ibe_h3 returns a
// Failure instead of a scalar.
constexpr std::uint32_t kH3MaxTries = 65534;

// Reads the 32-byte digest as one big-endian number into little-endian limbs. Limb 0 comes from
// bytes 24..31 and limb 3 from bytes 0..7.
Scalar scalar_from_be(const Sha256Digest& d) {
  Scalar s{};
  for (std::size_t i = 0; i < 4; ++i) {
    u64 w = 0;
    for (std::size_t k = 0; k < 8; ++k) w = (w << 8) | d[(3 - i) * 8 + k];
    s[i] = w;
  }
  return s;
}

// Subtracts kOrder limb by limb, lowest first, keeping only the borrow. A borrow out of the top
// limb means s < kOrder. A value equal to kOrder leaves no borrow, so it is rejected.
bool below_order(const Scalar& s) {
  u64 borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) (void)sub_borrow(s[i], kOrder[i], borrow);
  return borrow != 0;
}

// a and b must each hold at least out.size() bytes, since only out's length bounds the loop.
void xor_into(std::span<std::uint8_t> out, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

// Copies the first out.size() digest bytes (16 for the IBE masks); more than 32 is an internal
// error. The whole digest is wiped afterwards, including the bytes not copied.
void truncated_digest(std::span<std::uint8_t> out, Sha256& h) {
  Sha256Digest d = h.finish();
  if (out.size() > d.size()) base::internal_error("hash output longer than SHA-256");
  std::copy_n(d.begin(), out.size(), out.begin());
  wipe(d.data(), d.size());
}

}  // namespace

// Hashes the round as 8 big-endian bytes with SHA-256, then maps the digest to G1 under the drand
// tag; round 1 hashes 00 00 00 00 00 00 00 01. This has to match the message the beacon signature
// covers, or decryption fails.
G1 round_identity(std::uint64_t round) {
  std::array<std::uint8_t, 8> be{};
  for (std::size_t i = 0; i < 8; ++i) be[i] = static_cast<std::uint8_t>(round >> (56 - 8 * i));
  return hash_to_g1(crypto::sha256({be}), kDrandG1Dst);
}

Result<Scalar> ibe_h3(std::span<const std::uint8_t> sigma, std::span<const std::uint8_t> msg) {
  Sha256Digest h = Sha256().update("IBE-H3").update(sigma).update(msg).finish();
  // Counter i is written little-endian: i=1 gives 01 00 and i=258 gives 02 01. Each try rehashes
  // the fixed digest h with the next counter.
  for (std::uint32_t i = 1; i <= kH3MaxTries; ++i) {
    const std::uint8_t counter[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    Sha256Digest d = Sha256().update(counter).update(h).finish();
    // Shift byte 0 (not a mask of its top bit): kyber reduces the digest to
    // the bit length of r this way before comparing.
    d[0] = static_cast<std::uint8_t>(d[0] >> 1);
    const Scalar candidate = scalar_from_be(d);
    wipe(d.data(), d.size());
    // On the first candidate below kOrder, h is wiped before returning, just as on the give-up
    // path.
    if (below_order(candidate)) {
      wipe(h.data(), h.size());
      return candidate;
    }
  }
  wipe(h.data(), h.size());
  return Failure("для H3 не найден скаляр");
}

// Hashes the 576-byte serialization of a GT element behind the "IBE-H2" tag. Encryption and
// decryption must reach the same Fp12 for sigma to unmask. The serialized copy is wiped once it
// has been fed to the hash.
void ibe_h2(std::span<std::uint8_t> out, const Fp12& g) {
  std::array<std::uint8_t, 576> bytes = fp12_to_bytes(g);
  Sha256 h;
  h.update("IBE-H2").update(bytes);
  wipe(bytes.data(), bytes.size());
  truncated_digest(out, h);
}

void ibe_h4(std::span<std::uint8_t> out, std::span<const std::uint8_t> sigma) {
  Sha256 h;
  h.update("IBE-H4").update(sigma);
  truncated_digest(out, h);
}

// Builds a 128-byte layout: bytes 0..95 hold U = r·G2 compressed, 96..111 hold V = sigma xor
// H2(e(Qid, pk)^r), and 112..127 hold W = msg xor H4(sigma). Because r is derived from sigma and
// msg, equal inputs give byte-equal ciphertexts.
Result<std::array<std::uint8_t, kIbeCiphertextSize>> ibe_encrypt(const G2Affine& pk, const G1Affine& qid,
                                                                 std::span<const std::uint8_t> msg,
                                                                 std::span<const std::uint8_t> sigma) {
  if (msg.size() != kIbeMessageSize || sigma.size() != kIbeMessageSize) {
    base::internal_error("IBE message and sigma must be 16 bytes");
  }
  // The only Failure this function can return comes from H3 finding no candidate; wrong lengths
  // above are internal errors instead.
  VLTX_TRY_ASSIGN(Scalar r, ibe_h3(sigma, msg));
  std::array<std::uint8_t, kIbeCiphertextSize> out{};
  const auto u = g2_to_bytes(g2_mul_generator_ct(r));
  std::copy(u.begin(), u.end(), out.begin());
  // e(Qid, pk)^r computed as e(r Qid, pk): one constant-time G1 ladder instead
  // of an exponentiation in GT.
  G1Affine r_qid = point_to_affine(point_mul_ct(point_from_affine(qid), r));
  Fp12 g = pairing(r_qid, pk);
  std::array<std::uint8_t, kIbeMessageSize> mask{};
  // The single mask buffer holds H2 first and, once V is written, is overwritten with H4(sigma)
  // for W.
  ibe_h2(mask, g);
  xor_into(std::span(out).subspan(96, 16), sigma, mask);
  ibe_h4(mask, sigma);
  xor_into(std::span(out).subspan(112, 16), msg, mask);
  wipe(mask.data(), mask.size());
  wipe(&g, sizeof g);
  wipe(&r_qid, sizeof r_qid);
  wipe(r.data(), sizeof r);
  return out;
}

Result<base::SecretBytes> ibe_decrypt(const G1Affine& signature, std::span<const std::uint8_t> ciphertext) {
  if (ciphertext.size() != kIbeCiphertextSize) {
    return Failure("шифротекст из " + std::to_string(ciphertext.size()) + " байт, нужно " +
                   std::to_string(kIbeCiphertextSize));
  }
  // U must decode to a valid G2 point; decoding errors get the ciphertext-point context added.
  Result<G2Affine> u = g2_from_bytes(ciphertext.first(96));
  if (!u.ok()) return std::move(u).error().context("точка шифротекста");
  // The point at infinity is refused before pairing.
  if (u->infinity) return Failure("точка шифротекста бесконечно удалена");
  // With the round's signature, e(signature, U) equals the GT value encryption masked V with. V
  // therefore unmasks to the original sigma, and W then to msg.
  Fp12 g = pairing(signature, u.value());
  base::SecretBytes sigma(kIbeMessageSize);
  std::array<std::uint8_t, kIbeMessageSize> mask{};
  ibe_h2(mask, g);
  wipe(&g, sizeof g);
  xor_into(sigma.span(), ciphertext.subspan(96, 16), mask);
  base::SecretBytes msg(kIbeMessageSize);
  ibe_h4(mask, sigma.span());
  xor_into(msg.span(), ciphertext.subspan(112, 16), mask);
  wipe(mask.data(), mask.size());
  // r is re-derived from the recovered sigma and msg exactly as ibe_encrypt derived it.
  VLTX_TRY_ASSIGN(Scalar r, ibe_h3(sigma.span(), msg.span()));
  // The Fujisaki-Okamoto check: only the right key and an unchanged
  // ciphertext re-derive U.
  const bool valid = point_eq(g2_mul_generator_ct(r), point_from_affine(u.value())) != 0;
  wipe(r.data(), sizeof r);
  if (!valid) {
    // A wrong signature and a changed V, W or valid U all end in this one message.
    return Failure("подпись не открывает шифротекст (подпись другого раунда или шифротекст повреждён)");
  }
  return msg;
}

}  // namespace vltx::tlock::detail

// Time-lock layer figures. Goals on one core: encrypting a 32-byte share
// within 3 ms, decrypting one with beacon verification within 5 ms.
#include <benchmark/benchmark.h>

#include "base/codec.hpp"
#include "tlock/detail/encoding.hpp"
#include "tlock/detail/hash_to_curve.hpp"
#include "tlock/detail/ibe.hpp"
#include "tlock/detail/pairing.hpp"
#include "tlock/test_chain.hpp"
#include "tlock/tlock.hpp"

using vltx::base::Bytes;

namespace {

using namespace vltx;
using namespace vltx::tlock::detail;

// quicknet's chain, and the real beacon of one of its rounds.
constexpr std::string_view kQuicknetHash = "52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971";
// Hex text of the chain's public key. unhex turns it into bytes and g2_from_bytes reads those
// bytes as a G2 point, the step BM_G2Decompress times alone.
constexpr std::string_view kQuicknetKey =
    "83cf0f2896adee7eb8b5f01fcad3912212c437e0073e911fb90022d3e760183c8c4b450b6a0a6c3ac6a5776a2d1064510d1fec758c921cc2"
    "2b0e17e63aaf4bcb5ed66304de9cf809bd274ca73bab4af5a6e9c76a4bc09e76eae8991ef5ece45a";
// The round that every pairing benchmark hashes into G1 with round_identity, and the round that
// kSignature must sign: BM_VerifyBeacon marks itself skipped if the two do not match.
constexpr std::uint64_t kRound = 12040883;
// Hex text of the beacon signature for kRound. It is both checked by verify_beacon and handed to
// tlock::decrypt to open a share locked to that round.
constexpr std::string_view kSignature =
    "929906c959032ab363c9f26570d215d66f5c06cb0c44fe508c12bb5839f04ec895bb6868e5b9ff13ab289bdb5266b394";

// Takes the decoded bytes without checking the result, so it is meant only for the fixed hex
// constants above.
Bytes unhex(std::string_view s) { return base::hex_decode(s).value(); }

// Each product is fed back into a, so every multiply waits on the one before. The loop times a
// chain of dependent operations, and DoNotOptimize keeps that chain from being dropped.
void BM_FpMul(benchmark::State& state) {
  Fp a = fp_from_u64(12345), b = fp_from_u64(67890);
  for (auto _ : state) {
    a = mul_fp(a, b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FpMul);

// The same dependent chain as BM_FpMul, with addition in place of multiplication.
void BM_FpAdd(benchmark::State& state) {
  Fp a = fp_from_u64(12345), b = fp_from_u64(67890);
  for (auto _ : state) {
    a = add_fp(a, b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FpAdd);

// The same chain over Fp2 values, each built from two Fp parts with nonzero second parts.
void BM_Fp2Mul(benchmark::State& state) {
  Fp2 a{fp_from_u64(12345), fp_from_u64(3)}, b{fp_from_u64(67890), fp_from_u64(5)};
  for (auto _ : state) {
    a = mul_fp2(a, b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fp2Mul);

// The operand is a full Fp12 value, the output of one Miller loop over the round's identity and
// the prepared G2 generator, not a value built from small numbers. b stays fixed while a keeps
// taking the product.
void BM_Fp12Mul(benchmark::State& state) {
  const G1Affine p = point_to_affine(round_identity(kRound));
  const PairingTerm term{&p, &g2_generator_prepared()};
  Fp12 a = miller_loop({&term, 1});
  const Fp12 b = a;
  for (auto _ : state) {
    a = mul_fp12(a, b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fp12Mul);

// The value first goes through final_exponentiation, because cyclotomic squaring is defined for
// elements of the cyclotomic subgroup and the final exponentiation lands there.
void BM_Fp12CyclotomicSqr(benchmark::State& state) {
  const G1Affine p = point_to_affine(round_identity(kRound));
  const PairingTerm term{&p, &g2_generator_prepared()};
  Fp12 a = final_exponentiation(miller_loop({&term, 1}));
  for (auto _ : state) {
    a = cyclotomic_sqr_fp12(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fp12CyclotomicSqr);

// round is incremented on each pass, so every iteration hashes a different round's identity into
// G1.
void BM_HashToG1(benchmark::State& state) {
  std::uint64_t round = 1;
  for (auto _ : state) benchmark::DoNotOptimize(round_identity(round++));
}
BENCHMARK(BM_HashToG1)->Unit(benchmark::kMicrosecond);

// A full pairing of the round's identity point with the chain key. Both points are decoded and
// made affine once, outside the timed loop.
void BM_Pairing(benchmark::State& state) {
  const G1Affine p = point_to_affine(round_identity(kRound));
  const G2Affine q = g2_from_bytes(unhex(kQuicknetKey)).value();
  for (auto _ : state) benchmark::DoNotOptimize(pairing(p, q));
}
BENCHMARK(BM_Pairing)->Unit(benchmark::kMicrosecond);

// Only the Miller loop, with the G2 side taken ready from g2_generator_prepared. Together with
// BM_FinalExponentiation it splits the cost of a pairing into its two stages.
void BM_MillerLoopPrepared(benchmark::State& state) {
  const G1Affine p = point_to_affine(round_identity(kRound));
  const PairingTerm term{&p, &g2_generator_prepared()};
  for (auto _ : state) benchmark::DoNotOptimize(miller_loop({&term, 1}));
}
BENCHMARK(BM_MillerLoopPrepared)->Unit(benchmark::kMicrosecond);

// The Miller loop output f is computed once, so only the final exponentiation is timed.
void BM_FinalExponentiation(benchmark::State& state) {
  const G1Affine p = point_to_affine(round_identity(kRound));
  const PairingTerm term{&p, &g2_generator_prepared()};
  const Fp12 f = miller_loop({&term, 1});
  for (auto _ : state) benchmark::DoNotOptimize(final_exponentiation(f));
}
BENCHMARK(BM_FinalExponentiation)->Unit(benchmark::kMicrosecond);

// r * G2 for the IBE's secret r (fixed base, precomputed table).
void BM_G2MulGeneratorConstantTime(benchmark::State& state) {
  // A fixed 4-limb scalar. BM_G1MulConstantTime uses the same value, so the two scalar
  // multiplications can be compared.
  const Scalar r = limbs_from_hex<4>("666430e33f9d5bbf4d4c4aa5ce9d4d0a69b06373eba6e4f0ffa3e6f4c1a9ccce");
  for (auto _ : state) benchmark::DoNotOptimize(g2_mul_generator_ct(r));
}
BENCHMARK(BM_G2MulGeneratorConstantTime)->Unit(benchmark::kMicrosecond);

// r * Qid (variable base, constant-time ladder).
void BM_G1MulConstantTime(benchmark::State& state) {
  const Scalar r = limbs_from_hex<4>("666430e33f9d5bbf4d4c4aa5ce9d4d0a69b06373eba6e4f0ffa3e6f4c1a9ccce");
  // The base point is hashed once, outside the loop, so only point_mul_ct is timed.
  const G1 qid = round_identity(kRound);
  for (auto _ : state) benchmark::DoNotOptimize(point_mul_ct(qid, r));
}
BENCHMARK(BM_G1MulConstantTime)->Unit(benchmark::kMicrosecond);

void BM_G2Decompress(benchmark::State& state) {
  // The key bytes are decoded from hex once. Each iteration then times only the parsing into a G2
  // point.
  const Bytes pk = unhex(kQuicknetKey);
  for (auto _ : state) benchmark::DoNotOptimize(g2_from_bytes(pk));
}
BENCHMARK(BM_G2Decompress)->Unit(benchmark::kMicrosecond);

// The share is 32 bytes of 0x5a, the size the encryption goal refers to. A failed encryption marks
// the run skipped with the error text instead of stopping the whole program.
void BM_TlockEncryptShare(benchmark::State& state) {
  const Bytes pk = unhex(kQuicknetKey);
  const Bytes share(32, 0x5a);
  for (auto _ : state) {
    base::Result<Bytes> file = tlock::encrypt(pk, kQuicknetHash, kRound, share);
    if (!file.ok()) state.SkipWithError(file.error().text().c_str());
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_TlockEncryptShare)->Unit(benchmark::kMillisecond);

void BM_VerifyBeacon(benchmark::State& state) {
  const Bytes pk = unhex(kQuicknetKey);
  const Bytes sig = unhex(kSignature);
  for (auto _ : state) {
    if (!tlock::verify_beacon(pk, kRound, sig)) state.SkipWithError("beacon did not verify");
  }
}
BENCHMARK(BM_VerifyBeacon)->Unit(benchmark::kMillisecond);

void BM_TlockDecryptShare(benchmark::State& state) {
  const Bytes sig = unhex(kSignature);
  // The ciphertext is made once, before the loop, with the same key, round and share as
  // BM_TlockEncryptShare, so only decryption is timed.
  const Bytes file = tlock::encrypt(unhex(kQuicknetKey), kQuicknetHash, kRound, Bytes(32, 0x5a)).value();
  for (auto _ : state) {
    // decrypt takes the chain hash, the signature and the ciphertext but no public key. It does
    // not check the beacon itself; the next benchmark adds that check.
    base::Result<base::SecretBytes> share = tlock::decrypt(kQuicknetHash, sig, file);
    if (!share.ok()) state.SkipWithError(share.error().text().c_str());
    benchmark::DoNotOptimize(share);
  }
}
BENCHMARK(BM_TlockDecryptShare)->Unit(benchmark::kMillisecond);

// What opening an archive does: check the relay's beacon, then decrypt.
void BM_TlockDecryptShareWithVerification(benchmark::State& state) {
  const Bytes pk = unhex(kQuicknetKey);
  const Bytes sig = unhex(kSignature);
  const Bytes file = tlock::encrypt(pk, kQuicknetHash, kRound, Bytes(32, 0x5a)).value();
  for (auto _ : state) {
    // The check and the decryption both run in each iteration. The time is their sum, which is
    // what the 5 ms goal measures.
    if (!tlock::verify_beacon(pk, kRound, sig)) state.SkipWithError("beacon did not verify");
    base::Result<base::SecretBytes> share = tlock::decrypt(kQuicknetHash, sig, file);
    if (!share.ok()) state.SkipWithError(share.error().text().c_str());
    benchmark::DoNotOptimize(share);
  }
}
BENCHMARK(BM_TlockDecryptShareWithVerification)->Unit(benchmark::kMillisecond);

}  // namespace

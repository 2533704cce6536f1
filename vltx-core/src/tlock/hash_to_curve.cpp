// RFC 9380 hash_to_curve for G1 (suite BLS12381G1_XMD:SHA-256_SSWU_RO_).
#include "tlock/detail/hash_to_curve.hpp"

#include <algorithm>

#include "crypto/digest.hpp"

using vltx::base::Bytes;
using vltx::crypto::Sha256Digest;

namespace vltx::tlock::detail {
namespace {

// E': y^2 = x^3 + A' x + B', 11-isogenous to E (RFC 9380 section 8.8.1).
constexpr Fp kIsoA =
    fp_from_hex("00144698a3b8e9433d693a02c96d4982b0ea985383ee66a8d8e8981aefd881ac98936f8da0e0f97f5cf428082d584c1d");
// Constant term B' of the isogenous curve E'. map_to_curve_sswu uses it twice: in tv3, the
// numerator of x1, and again as the B' tv4^3 term of gx1's numerator.
constexpr Fp kIsoB =
    fp_from_hex("12e2908d11688030018b12e8753eee3b2016c1f0f24f4070a0b9c14fcef35ef55a23215a316ceaa5d1cc48e98e172be0");
// Z is the SSWU constant for this suite. It enters x2 = Z u^2 x1 through tv1, replaces -tv2 when
// tv2 is zero, and sqrt_ratio's fallback root kSqrtMinusZ is built from it.
constexpr Fp kZ = fp_from_u64(11);
// sqrt(-Z), the constant c2 of sqrt_ratio for q = 3 mod 4 (RFC 9380 F.2.1.2).
constexpr Fp kSqrtMinusZ =
    fp_from_hex("04610e003bd3ac94dfa9246c390d7a78942602029175a4ca366d601f33f3946e3ed39794735c38315d874bc1d70637c3");

// The 11-isogeny map (RFC 9380 appendix E.2): k(i, j) multiplies x'^j; the
// two denominators are monic (their leading coefficient 1 is not listed).
// x_num: k(1, j)
constexpr std::array<Fp, 12> kXNum = {
    fp_from_hex("11a05f2b1e833340b809101dd99815856b303e88a2d7005ff2627b56cdb4e2c85610c2d5f2e62d6eaeac1662734649b7"),
    fp_from_hex("17294ed3e943ab2f0588bab22147a81c7c17e75b2f6a8417f565e33c70d1e86b4838f2a6f318c356e834eef1b3cb83bb"),
    fp_from_hex("0d54005db97678ec1d1048c5d10a9a1bce032473295983e56878e501ec68e25c958c3e3d2a09729fe0179f9dac9edcb0"),
    fp_from_hex("1778e7166fcc6db74e0609d307e55412d7f5e4656a8dbf25f1b33289f1b330835336e25ce3107193c5b388641d9b6861"),
    fp_from_hex("0e99726a3199f4436642b4b3e4118e5499db995a1257fb3f086eeb65982fac18985a286f301e77c451154ce9ac8895d9"),
    fp_from_hex("1630c3250d7313ff01d1201bf7a74ab5db3cb17dd952799b9ed3ab9097e68f90a0870d2dcae73d19cd13c1c66f652983"),
    fp_from_hex("0d6ed6553fe44d296a3726c38ae652bfb11586264f0f8ce19008e218f9c86b2a8da25128c1052ecaddd7f225a139ed84"),
    fp_from_hex("17b81e7701abdbe2e8743884d1117e53356de5ab275b4db1a682c62ef0f2753339b7c8f8c8f475af9ccb5618e3f0c88e"),
    fp_from_hex("080d3cf1f9a78fc47b90b33563be990dc43b756ce79f5574a2c596c928c5d1de4fa295f296b74e956d71986a8497e317"),
    fp_from_hex("169b1f8e1bcfa7c42e0c37515d138f22dd2ecb803a0c5c99676314baf4bb1b7fa3190b2edc0327797f241067be390c9e"),
    fp_from_hex("10321da079ce07e272d8ec09d2565b0dfa7dccdde6787f96d50af36003b14866f69b771f8c285decca67df3f1605fb7b"),
    fp_from_hex("06e08c248e260e70bd1e962381edee3d31d79d7e22c837bc23c0bf1bc24c6b68c24b1b80b64d391fa9c8ba2e8ba2d229"),
};
// x_den: k(2, j), plus x^10
constexpr std::array<Fp, 10> kXDen = {
    fp_from_hex("08ca8d548cff19ae18b2e62f4bd3fa6f01d5ef4ba35b48ba9c9588617fc8ac62b558d681be343df8993cf9fa40d21b1c"),
    fp_from_hex("12561a5deb559c4348b4711298e536367041e8ca0cf0800c0126c2588c48bf5713daa8846cb026e9e5c8276ec82b3bff"),
    fp_from_hex("0b2962fe57a3225e8137e629bff2991f6f89416f5a718cd1fca64e00b11aceacd6a3d0967c94fedcfcc239ba5cb83e19"),
    fp_from_hex("03425581a58ae2fec83aafef7c40eb545b08243f16b1655154cca8abc28d6fd04976d5243eecf5c4130de8938dc62cd8"),
    fp_from_hex("13a8e162022914a80a6f1d5f43e7a07dffdfc759a12062bb8d6b44e833b306da9bd29ba81f35781d539d395b3532a21e"),
    fp_from_hex("0e7355f8e4e667b955390f7f0506c6e9395735e9ce9cad4d0a43bcef24b8982f7400d24bc4228f11c02df9a29f6304a5"),
    fp_from_hex("0772caacf16936190f3e0c63e0596721570f5799af53a1894e2e073062aede9cea73b3538f0de06cec2574496ee84a3a"),
    fp_from_hex("14a7ac2a9d64a8b230b3f5b074cf01996e7f63c21bca68a81996e1cdf9822c580fa5b9489d11e2d311f7d99bbdcc5a5e"),
    fp_from_hex("0a10ecf6ada54f825e920b3dafc7a3cce07f8d1d7161366b74100da67f39883503826692abba43704776ec3a79a1d641"),
    fp_from_hex("095fc13ab9e92ad4476d6e3eb3a56680f682b4ee96f7d03776df533978f31c1593174e4b4b7865002d6384d168ecdd0a"),
};
// y_num: k(3, j)
constexpr std::array<Fp, 16> kYNum = {
    fp_from_hex("090d97c81ba24ee0259d1f094980dcfa11ad138e48a869522b52af6c956543d3cd0c7aee9b3ba3c2be9845719707bb33"),
    fp_from_hex("134996a104ee5811d51036d776fb46831223e96c254f383d0f906343eb67ad34d6c56711962fa8bfe097e75a2e41c696"),
    fp_from_hex("00cc786baa966e66f4a384c86a3b49942552e2d658a31ce2c344be4b91400da7d26d521628b00523b8dfe240c72de1f6"),
    fp_from_hex("01f86376e8981c217898751ad8746757d42aa7b90eeb791c09e4a3ec03251cf9de405aba9ec61deca6355c77b0e5f4cb"),
    fp_from_hex("08cc03fdefe0ff135caf4fe2a21529c4195536fbe3ce50b879833fd221351adc2ee7f8dc099040a841b6daecf2e8fedb"),
    fp_from_hex("16603fca40634b6a2211e11db8f0a6a074a7d0d4afadb7bd76505c3d3ad5544e203f6326c95a807299b23ab13633a5f0"),
    fp_from_hex("04ab0b9bcfac1bbcb2c977d027796b3ce75bb8ca2be184cb5231413c4d634f3747a87ac2460f415ec961f8855fe9d6f2"),
    fp_from_hex("0987c8d5333ab86fde9926bd2ca6c674170a05bfe3bdd81ffd038da6c26c842642f64550fedfe935a15e4ca31870fb29"),
    fp_from_hex("09fc4018bd96684be88c9e221e4da1bb8f3abd16679dc26c1e8b6e6a1f20cabe69d65201c78607a360370e577bdba587"),
    fp_from_hex("0e1bba7a1186bdb5223abde7ada14a23c42a0ca7915af6fe06985e7ed1e4d43b9b3f7055dd4eba6f2bafaaebca731c30"),
    fp_from_hex("19713e47937cd1be0dfd0b8f1d43fb93cd2fcbcb6caf493fd1183e416389e61031bf3a5cce3fbafce813711ad011c132"),
    fp_from_hex("18b46a908f36f6deb918c143fed2edcc523559b8aaf0c2462e6bfe7f911f643249d9cdf41b44d606ce07c8a4d0074d8e"),
    fp_from_hex("0b182cac101b9399d155096004f53f447aa7b12a3426b08ec02710e807b4633f06c851c1919211f20d4c04f00b971ef8"),
    fp_from_hex("0245a394ad1eca9b72fc00ae7be315dc757b3b080d4c158013e6632d3c40659cc6cf90ad1c232a6442d9d3f5db980133"),
    fp_from_hex("05c129645e44cf1102a159f748c4a3fc5e673d81d7e86568d9ab0f5d396a7ce46ba1049b6579afb7866b1e715475224b"),
    fp_from_hex("15e6be4e990f03ce4ea50b3b42df2eb5cb181d8f84965a3957add4fa95af01b2b665027efec01c7704b456be69c8b604"),
};
// y_den: k(4, j), plus x^15
constexpr std::array<Fp, 15> kYDen = {
    fp_from_hex("16112c4c3a9c98b252181140fad0eae9601a6de578980be6eec3232b5be72e7a07f3688ef60c206d01479253b03663c1"),
    fp_from_hex("1962d75c2381201e1a0cbd6c43c348b885c84ff731c4d59ca4a10356f453e01f78a4260763529e3532f6102c2e49a03d"),
    fp_from_hex("058df3306640da276faaae7d6e8eb15778c4855551ae7f310c35a5dd279cd2eca6757cd636f96f891e2538b53dbf67f2"),
    fp_from_hex("16b7d288798e5395f20d23bf89edb4d1d115c5dbddbcd30e123da489e726af41727364f2c28297ada8d26d98445f5416"),
    fp_from_hex("0be0e079545f43e4b00cc912f8228ddcc6d19c9f0f69bbb0542eda0fc9dec916a20b15dc0fd2ededda39142311a5001d"),
    fp_from_hex("08d9e5297186db2d9fb266eaac783182b70152c65550d881c5ecd87b6f0f5a6449f38db9dfa9cce202c6477faaf9b7ac"),
    fp_from_hex("166007c08a99db2fc3ba8734ace9824b5eecfdfa8d0cf8ef5dd365bc400a0051d5fa9c01a58b1fb93d1a1399126a775c"),
    fp_from_hex("16a3ef08be3ea7ea03bcddfabba6ff6ee5a4375efa1f4fd7feb34fd206357132b920f5b00801dee460ee415a15812ed9"),
    fp_from_hex("1866c8ed336c61231a1be54fd1d74cc4f9fb0ce4c6af5920abc5750c4bf39b4852cfe2f7bb9248836b233d9d55535d4a"),
    fp_from_hex("167a55cda70a6e1cea820597d94a84903216f763e13d87bb5308592e7ea7d4fbc7385ea3d529b35e346ef48bb8913f55"),
    fp_from_hex("04d2f259eea405bd48f010a01ad2911d9c6dd039bb61a6290e591b36e636a5c871a5c29f4f83060400f8b49cba8f6aa8"),
    fp_from_hex("0accbb67481d033ff5852c1e48c50c477f94ff8aefce42d28c0f9a88cea7913516f968986f7ebbea9684b529e2561092"),
    fp_from_hex("0ad6b9514c767fe3c3613144b45f1496543346d98adf02267d5ceef9a00d9b8693000763e3b90ac11e99b138573345cc"),
    fp_from_hex("02660400eb2e4f3b628bdd0d53cd76f2bf565b94e72927c1cb748df27942480e420517bd8714cc80d1fadc1326ed06f7"),
    fp_from_hex("0e0fa1d816ddc03e6b24255e0d7819c171c40f65e273b853324efcd6356caa205ca2f570f13497804415473a1d634b8f"),
};

// Horner evaluation of sum c[j] x^j, plus x^n when monic (n = c.size()).
template <std::size_t N>
Fp eval_poly(const std::array<Fp, N>& c, const Fp& x, bool monic) {
  // A monic polynomial starts from the implicit leading 1, so its loop consumes all N listed
  // coefficients. Otherwise it starts from c[N-1] and consumes the remaining N-1. For N = 2 monic:
  // 1 -> x + c1 -> x^2 + c1 x + c0.
  Fp acc = monic ? kFpOne : c[N - 1];
  // j runs from the top index down to 0 inclusive. The post-decrement test stops the unsigned
  // counter before it wraps.
  for (std::size_t j = monic ? N : N - 1; j-- > 0;) acc = add_fp(mul_fp(acc, x), c[j]);
  return acc;
}

// sqrt_ratio(u, v) for q = 3 mod 4 (RFC 9380 appendix F.2.1.2): sets is_qr and
// returns sqrt(u / v) when u / v is a square, else sqrt(Z u / v).
Fp sqrt_ratio(const Fp& u, const Fp& v, u64& is_qr) {
  // Only one exponentiation is used, with no separate inversion of v. y1 = u v (u v^3)^((q-3)/4)
  // squares to u/v times (u/v)^((q-1)/2), which is the Euler symbol of u/v. So y1^2 v equals u
  // exactly when u / v is a square.
  Fp tv1 = sqr_fp(v);
  const Fp tv2 = mul_fp(u, v);
  tv1 = mul_fp(tv1, tv2);
  Fp y1 = pow_fp(tv1, kPMinus3Div4);  // c1 = (q - 3) / 4
  y1 = mul_fp(y1, tv2);
  // When u / v is not a square, y1^2 = -u / v. Multiplying by sqrt(-Z) gives y2^2 = (-Z)(-u / v) =
  // Z u / v.
  const Fp y2 = mul_fp(y1, kSqrtMinusZ);
  const Fp tv3 = mul_fp(sqr_fp(y1), v);
  // The comparison is evaluated and then chosen by select_fp rather than by a branch. Both
  // candidate roots are always computed, so the choice does not change the work done.
  is_qr = eq_fp(tv3, u);
  return select_fp(y2, y1, is_qr);
}

// Simplified SWU onto E' (RFC 9380 section 6.6.2, steps of appendix F.2).
G1Affine map_to_curve_sswu(const Fp& u) {
  // x1 = tv3 / tv4 and gx1 = tv2 / tv6 are kept as fractions. This leaves a single inversion, of
  // tv4, at the end.
  Fp tv1 = mul_fp(kZ, sqr_fp(u));                                       // Z u^2
  Fp tv2 = add_fp(sqr_fp(tv1), tv1);                                    // Z^2 u^4 + Z u^2
  Fp tv3 = mul_fp(kIsoB, add_fp(tv2, kFpOne));                          // B (tv2 + 1)
  // tv2 = 0 is the exceptional input of the RFC, for example u = 0. Using Z in place of -tv2 keeps
  // tv4 non-zero, so the later inv_fp(tv4) and the denominator tv6 = tv4^3 given to sqrt_ratio are
  // never zero.
  Fp tv4 = mul_fp(kIsoA, select_fp(neg_fp(tv2), kZ, is_zero_fp(tv2)));  // A * (tv2 != 0 ? -tv2 : Z)
  tv2 = sqr_fp(tv3);
  Fp tv6 = sqr_fp(tv4);
  Fp tv5 = mul_fp(kIsoA, tv6);
  tv2 = mul_fp(add_fp(tv2, tv5), tv3);
  tv6 = mul_fp(tv6, tv4);
  tv5 = mul_fp(kIsoB, tv6);
  // Together with tv6 = tv4^3, this is tv3^3 + A' tv3 tv4^2 + B' tv4^3. That equals tv4^3 g(x1)
  // for x1 = tv3 / tv4.
  tv2 = add_fp(tv2, tv5);  // gx1 numerator; tv6 is its denominator
  // This is the numerator of x2 = Z u^2 x1, over the same denominator tv4.
  Fp x = mul_fp(tv1, tv3);
  u64 is_gx1_square = 0;
  const Fp y1 = sqrt_ratio(tv2, tv6, is_gx1_square);
  // The candidate y for x2 is Z u^3 y1. When gx1 is not a square, y1 is sqrt(Z gx1), and g(x2) =
  // Z^3 u^6 gx1 makes this a root of g(x2).
  Fp y = mul_fp(mul_fp(tv1, u), y1);
  // If gx1 is a square, x1 and its root are kept; otherwise x2 and Z u^3 y1 are kept.
  x = select_fp(x, tv3, is_gx1_square);
  y = select_fp(y, y1, is_gx1_square);
  // y is negated only if its parity bit disagrees with that of u. The output's sign then follows
  // u, as the RFC requires.
  const u64 same_sign = 1 ^ (sgn0_fp(u) ^ sgn0_fp(y));
  y = select_fp(neg_fp(y), y, same_sign);
  x = mul_fp(x, inv_fp(tv4));
  return {x, y, false};
}

// iso_map to E, straight into projective coordinates so no inversion is
// needed: (x_num y_den : y' y_num x_den : x_den y_den). A vanishing
// denominator gives Z = 0, the identity, as the RFC asks.
G1 iso_map_g1(const G1Affine& p) {
  // x_num / x_den and y_num / y_den are evaluated at the E' x coordinate. The degrees are 11 over
  // 10 and 15 over 15.
  const Fp x_num = eval_poly(kXNum, p.x, false);
  const Fp x_den = eval_poly(kXDen, p.x, true);
  const Fp y_num = eval_poly(kYNum, p.x, false);
  const Fp y_den = eval_poly(kYDen, p.x, true);
  return {mul_fp(x_num, y_den), mul_fp(mul_fp(p.y, y_num), x_den), mul_fp(x_den, y_den)};
}

}  // namespace

// The function produces len_in_bytes pseudo-random bytes from SHA-256 with the chained-block
// construction. It fails only on oversize requests. A length of 0 yields an empty result after
// still hashing b_0.
base::Result<Bytes> expand_message_xmd(std::span<const std::uint8_t> msg, std::string_view dst, std::size_t len_in_bytes) {
  constexpr std::size_t kB = 32;  // SHA-256 output
  constexpr std::size_t kS = 64;  // SHA-256 block
  // ell is the number of 32-byte blocks. For example, 100 bytes gives ell = 4 blocks, 128 bytes
  // produced, then truncated at the end. 8161 bytes gives ell = 256, which is refused.
  const std::size_t ell = (len_in_bytes + kB - 1) / kB;
  if (ell > 255 || len_in_bytes > 65535) return base::Failure("expand_message_xmd: запрошенная длина слишком велика");
  // long_dst is declared outside the if because dst is repointed into its bytes and must stay
  // valid through the final hash.
  Sha256Digest long_dst{};
  if (dst.size() > 255) {
    // A DST over 255 bytes cannot be length-prefixed in one byte. It is replaced by the 32-byte
    // SHA-256 of a fixed tag followed by the DST.
    long_dst = crypto::Sha256().update("H2C-OVERSIZE-DST-").update(dst).finish();
    dst = std::string_view(reinterpret_cast<const char*>(long_dst.data()), long_dst.size());
  }
  const std::uint8_t dst_len = static_cast<std::uint8_t>(dst.size());
  const std::uint8_t zero_pad[kS] = {};
  // The requested length as two big-endian bytes, then a zero byte. Only the low 16 bits are kept,
  // which is why lengths above 65535 are refused first.
  const std::uint8_t lib_str[3] = {static_cast<std::uint8_t>(len_in_bytes >> 8),
                                   static_cast<std::uint8_t>(len_in_bytes), 0};
  // b_0 begins with a full 64-byte zero block, so msg starts at a block boundary. The DST is
  // followed by its one-byte length.
  const Sha256Digest b0 = crypto::Sha256().update(zero_pad).update(msg).update(lib_str).update(dst).update({&dst_len, 1}).finish();
  Bytes out;
  out.reserve(ell * kB);
  // prev starts as all zeros. The first xor then leaves b_0 unchanged, giving b_1 from b_0
  // directly.
  Sha256Digest prev{};
  for (std::size_t i = 1; i <= ell; ++i) {
    Sha256Digest chained{};
    for (std::size_t k = 0; k < kB; ++k) chained[k] = static_cast<std::uint8_t>(b0[k] ^ prev[k]);
    const std::uint8_t index = static_cast<std::uint8_t>(i);
    // b_1 = H(b_0 || 1 || DST'); b_i = H((b_0 xor b_(i-1)) || i || DST'), and b_0 xor 0 = b_0.
    prev = crypto::Sha256().update(chained).update({&index, 1}).update(dst).update({&dst_len, 1}).finish();
    out.insert(out.end(), prev.begin(), prev.end());
  }
  // This cuts the last block down. For 128 bytes, four full blocks fit exactly and nothing is
  // removed.
  out.resize(len_in_bytes);
  return out;
}

// The function draws two field elements from 64 bytes each. The extra 256 bits beyond p's size
// make the reduction mod p close to uniform.
std::array<Fp, 2> hash_to_field_fp(std::span<const std::uint8_t> msg, std::string_view dst) {
  base::Result<Bytes> uniform = expand_message_xmd(msg, dst, 128);
  // 128 bytes means ell = 4. Both limits are satisfied, so a failure here can only come from
  // inside expand_message_xmd.
  if (!uniform.ok()) base::internal_error("expand_message_xmd refused 128 bytes");
  const Bytes& u = uniform.value();
  return {fp_from_wide_bytes(std::span<const std::uint8_t, 64>(u.data(), 64)),
          fp_from_wide_bytes(std::span<const std::uint8_t, 64>(u.data() + 64, 64))};
}

// The result lies on E but not necessarily in the prime-order subgroup. hash_to_g1 clears the
// cofactor after adding two such points.
G1 map_to_curve_g1(const Fp& u) { return iso_map_g1(map_to_curve_sswu(u)); }

G1 hash_to_g1(std::span<const std::uint8_t> msg, std::string_view dst) {
  const std::array<Fp, 2> u = hash_to_field_fp(msg, dst);
  // Two independent field elements are mapped and the points added before clearing the cofactor
  // once. This is the random-oracle form of the suite, not the single-element encode_to_curve.
  return g1_clear_cofactor(point_add(map_to_curve_g1(u[0]), map_to_curve_g1(u[1])));
}

}  // namespace vltx::tlock::detail

// The public time-lock interface: tlock files over the IBE and age layers.
#include "tlock/tlock.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "crypto/random.hpp"
#include "tlock/detail/age.hpp"
#include "tlock/detail/encoding.hpp"
#include "tlock/detail/ibe.hpp"
#include "tlock/detail/pairing.hpp"
#include "tlock/detail/tlock_file.hpp"

using vltx::base::Bytes;
using vltx::base::Failure;
using vltx::base::Result;
using vltx::base::SecretBytes;

namespace vltx::tlock {
namespace {

using namespace detail;

// Builds and opens tlock files. encrypt_with parses the chain hash and the group public key,
// IBE-encrypts the age file key to the round's identity point, writes one tlock stanza and the
// header MAC, then appends the payload sealed under that file key. encrypt draws fresh randomness
// and delegates to encrypt_with. decrypt and read_target parse the age file and locate the stanza
// with find_tlock_stanza. decrypt then checks the chain, recovers the file key with the signature,
// verifies the MAC and only then opens the payload. verify_beacon tests a signature with a
// two-term pairing product.
constexpr std::string_view kStanzaType = "tlock";
constexpr std::size_t kChainHashDigits = 64;

// A chain hash as 64 hexadecimal digits of either case, to its 32 bytes.
Result<std::array<std::uint8_t, 32>> parse_chain_hash(std::string_view text) {
  std::array<std::uint8_t, 32> out{};
  // The length test runs first, so hex_decode_into only sees exactly 64 digits, and both failures
  // give one text. Either case passes here, which is why find_tlock_stanza adds its own lower-case
  // test for stanza text.
  if (text.size() != kChainHashDigits || !base::hex_decode_into(text, out).ok()) {
    return Failure("хеш цепочки — не 64 шестнадцатеричные цифры");
  }
  return out;
}

// Rounds are written in decimal without leading zeros, like the reference
// implementation writes them; nothing else is accepted.
Result<std::uint64_t> parse_round(std::string_view text) {
  std::uint64_t round = 0;
  // from_chars takes no sign, space or prefix and reports overflow, so "18446744073709551616"
  // fails with result_out_of_range; the end check refuses trailing text such as "12x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), round);
  // A leading zero is allowed only in "0" itself, so "04242" is refused although from_chars would
  // read it.
  const bool canonical = !text.empty() && (text.size() == 1 || text[0] != '0');
  if (ec != std::errc() || end != text.data() + text.size() || !canonical) {
    return Failure("раунд «" + std::string(text.substr(0, 24)) + "» — не десятичное 64-битное число");
  }
  return round;
}

Result<G2Affine> parse_public_key(std::span<const std::uint8_t> bytes) {
  Result<G2Affine> pk = g2_from_bytes(bytes);
  if (!pk.ok()) return Failure("открытый ключ цепочки: " + pk.error().full());
  // Every identity's key would be the identity too: refuse, as drand does.
  if (pk->infinity) return Failure("открытый ключ цепочки — бесконечно удалённая точка");
  return pk;
}

Result<G1Affine> parse_signature(std::span<const std::uint8_t> bytes) {
  Result<G1Affine> sig = g1_from_bytes(bytes);
  if (!sig.ok()) return Failure("подпись маяка: " + sig.error().full());
  if (sig->infinity) return Failure("подпись маяка — бесконечно удалённая точка");
  return sig;
}

// The one tlock stanza of the file with the round and chain it names.
struct TlockStanza {
  const AgeStanza* stanza = nullptr;
  Target target;
};

// Stanzas of other types are skipped here but stay covered by decrypt's MAC. A second tlock stanza
// fails at once. The checks then run in this order: argument count, round, chain hash, body
// length.
Result<TlockStanza> find_tlock_stanza(const AgeHeader& header) {
  const AgeStanza* found = nullptr;
  for (const AgeStanza& s : header.stanzas) {
    if (s.type != kStanzaType) continue;
    if (found != nullptr) return Failure("в файле больше одной строфы tlock");
    found = &s;
  }
  if (found == nullptr) return Failure("в файле нет строфы tlock");
  const AgeStanza& s = *found;
  if (s.args.size() != 2) {
    return Failure("у строфы tlock аргументов: " + std::to_string(s.args.size()) + ", нужно 2 (раунд и хеш цепочки)");
  }
  TlockStanza out{found, {}};
  VLTX_TRY_ASSIGN(out.target.round, parse_round(s.args[0]));
  const std::string& stanza_chain = s.args[1];
  // parse_chain_hash accepts upper case, so the stricter lower-case form of the stanza is tested
  // separately; an empty argument passes this test but fails the length check.
  const bool lower_hex = std::all_of(stanza_chain.begin(), stanza_chain.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  Result<std::array<std::uint8_t, 32>> stanza_hash = parse_chain_hash(stanza_chain);
  if (!lower_hex || !stanza_hash.ok()) {
    return Failure("хеш цепочки в строфе tlock — не 64 строчные шестнадцатеричные цифры");
  }
  out.target.chain = stanza_hash.value();
  // A body of the wrong length is refused while parsing, so read_target refuses it too and
  // ibe_decrypt never sees it.
  if (s.body.size() != kIbeCiphertextSize) {
    return Failure("тело строфы tlock из " + std::to_string(s.body.size()) + " байт, нужно " +
                   std::to_string(kIbeCiphertextSize));
  }
  return out;
}

// Errors leave this interface as one self-contained text.
Failure flat(const Failure& f) { return Failure(f.full()); }

}  // namespace

namespace detail {

Result<Bytes> encrypt_with(std::span<const std::uint8_t> public_key, std::string_view chain_hash, std::uint64_t round,
                           std::span<const std::uint8_t> plaintext, const EncryptionRandomness& randomness) {
  VLTX_TRY_ASSIGN(const auto chain, parse_chain_hash(chain_hash));
  VLTX_TRY_ASSIGN(const G2Affine pk, parse_public_key(public_key));
  const G1Affine qid = point_to_affine(round_identity(round));
  VLTX_TRY_ASSIGN(const auto body, ibe_encrypt(pk, qid, randomness.file_key, randomness.sigma));
  AgeHeader header;
  // std::to_string writes the round in the form parse_round accepts. The chain is re-encoded from
  // its parsed bytes, so an upper-case argument is written in lower case, as find_tlock_stanza
  // requires.
  header.stanzas.push_back(
      {std::string(kStanzaType), {std::to_string(round), base::hex_encode(chain)}, Bytes(body.begin(), body.end())});
  // The MAC is keyed by the file key over the finished stanzas, so it must follow the last
  // push_back; decrypt recomputes it the same way.
  const std::string without_mac = age_header_without_mac(header.stanzas);
  header.mac = age_header_mac(randomness.file_key, without_mac);
  const std::string text = age_header_text(header);
  Bytes out(text.begin(), text.end());
  const Bytes payload = age_seal_payload(randomness.file_key, randomness.nonce, plaintext);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace detail

Result<Bytes> encrypt(std::span<const std::uint8_t> public_key, std::string_view chain_hash, std::uint64_t round,
                      std::span<const std::uint8_t> plaintext) {
  // All three inputs are drawn anew on each call, so equal inputs give different files.
  const SecretBytes file_key = crypto::random_secret(kAgeFileKeySize);
  const SecretBytes sigma = crypto::random_secret(kIbeMessageSize);
  const Bytes nonce = crypto::random_bytes(kAgeNonceSize);
  Result<Bytes> out = encrypt_with(public_key, chain_hash, round, plaintext, {file_key.span(), sigma.span(), nonce});
  if (!out.ok()) return flat(out.error());
  return out;
}

Result<SecretBytes> decrypt(std::string_view chain_hash, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> age_file) {
  // The lambda gives every VLTX_TRY_ASSIGN early return one exit, where flat joins any context
  // into a single text.
  auto run = [&]() -> Result<SecretBytes> {
    VLTX_TRY_ASSIGN(const auto chain, parse_chain_hash(chain_hash));
    VLTX_TRY_ASSIGN(const G1Affine sig, parse_signature(signature));
    VLTX_TRY_ASSIGN(const AgeFile file, parse_age_file(age_file));
    VLTX_TRY_ASSIGN(const TlockStanza found, find_tlock_stanza(file.header));
    // A chain mismatch is named here, before any pairing work, instead of surfacing as a failed
    // decryption.
    if (found.target.chain != chain) {
      return Failure("файл заперт на цепочку " + base::hex_encode(found.target.chain) + ", а не на цепочку " +
                     base::hex_encode(chain));
    }
    const AgeStanza* stanza = found.stanza;
    // Only the signature opens the body, and the stanza's round is never read, so a changed round
    // is caught only by the MAC.
    Result<SecretBytes> file_key = ibe_decrypt(sig, stanza->body);
    if (!file_key.ok()) return std::move(file_key).error().context("строфа tlock");
    // The MAC needs the recovered file key, so it can only follow ibe_decrypt. It covers every
    // stanza, foreign ones too, and is compared in constant time before the payload is touched.
    const auto mac = age_header_mac(file_key->span(), age_header_without_mac(file.header.stanzas));
    if (!base::equal_ct(mac, file.header.mac)) return Failure("MAC заголовка не сходится (заголовок изменён)");
    return age_open_payload(file_key->span(), file.payload);
  };
  Result<SecretBytes> out = run();
  if (!out.ok()) return flat(out.error());
  return out;
}

// Takes decrypt's parsing path without a signature, so a malformed stanza gets the same text from
// both.
Result<Target> read_target(std::span<const std::uint8_t> age_file) {
  auto run = [&]() -> Result<Target> {
    VLTX_TRY_ASSIGN(const AgeFile file, parse_age_file(age_file));
    VLTX_TRY_ASSIGN(const TlockStanza found, find_tlock_stanza(file.header));
    return found.target;
  };
  Result<Target> out = run();
  if (!out.ok()) return flat(out.error());
  return out;
}

bool verify_beacon(std::span<const std::uint8_t> public_key, std::uint64_t round,
                   std::span<const std::uint8_t> signature) {
  Result<G2Affine> pk = parse_public_key(public_key);
  Result<G1Affine> sig = parse_signature(signature);
  if (!pk.ok() || !sig.ok()) return false;
  // e(sig, G2) = e(H(round), pk)  <=>  e(-sig, G2) e(H(round), pk) = 1.
  const G1Affine neg_sig = point_to_affine(point_neg(point_from_affine(sig.value())));
  const G1Affine h = point_to_affine(round_identity(round));
  const G2Prepared pk_lines = g2_prepare(pk.value());
  const PairingTerm terms[] = {{&neg_sig, &g2_generator_prepared()}, {&h, &pk_lines}};
  return pairing_product_is_one(terms);
}

}  // namespace vltx::tlock

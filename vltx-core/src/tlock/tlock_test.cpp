// The public interface: real quicknet material (the Go-made file, beacons,
// tlock-js files), byte-exact reproduction of the reference files, round
// trips on the test chain, and every way decryption must refuse a file.
#include "tlock/tlock.hpp"

#include <gtest/gtest.h>

#include "tlock/detail/age.hpp"
#include "crypto/digest.hpp"
#include "tlock/detail/encoding.hpp"
#include "tlock/detail/tlock_file.hpp"
#include "tlock/test_chain.hpp"
#include "tlock/test_support.hpp"

using vltx::base::Bytes;
using vltx::base::Result;
using vltx::base::SecretBytes;
using vltx::base::as_text;

namespace vltx::tlock {
namespace {

using detail::test::unhex;
namespace test = detail::test;

// Checks the public tlock interface against JSON vectors from test::vectors() and against a local
// test chain whose test_chain::sign yields a beacon for any round. Reference files are rebuilt
// with detail::encrypt_with from each fixture's file key, sigma and nonce, compared byte for byte,
// then decrypted back. Tampering cases start from make_file. Each edits one substring of the
// header with replaced and rejoins header and payload through EditableFile::join. decrypt, and
// read_target where it applies, must then fail with an exact error text. Beacon checks cover real
// quicknet beacons, their neighbouring rounds and malformed encodings.
const nlohmann::json& v() { return test::vectors(); }
std::string quicknet_hash() { return v()["chain"]["chain_hash"]; }
Bytes quicknet_key() { return unhex(v()["chain"]["public_key_g2_compressed"]); }

// Maps a result to one comparable string, the plaintext as text or the error with a prefix, so a
// failure prints its reason in the mismatch.
std::string text_of(const Result<SecretBytes>& r) {
  return r.ok() ? std::string(as_text(r->span())) : "ERROR: " + r.error().text();
}

// Fixtures give the plaintext as hex or only as a length, generated by the rule below: byte 0 is
// 3, byte 1 is 10, byte 37 is 262 mod 256 = 6.
Bytes fixture_plaintext(const nlohmann::json& f) {
  if (f.contains("plaintext_hex")) return unhex(f["plaintext_hex"]);
  // byte[i] = (7 i + 3) mod 256
  Bytes b(f["plaintext_len"].get<std::size_t>());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(7 * i + 3);
  return b;
}

TEST(Tlock, GoFixtureDecryptsToHelloWorld) {
  const auto& f = v()["tlock_fixtures"][0];
  const Bytes file = unhex(f["binary_hex"]);
  // The armoured and binary forms of the fixture must be the same file.
  EXPECT_EQ(test::dearmor(f["armored"]), file);
  Result<SecretBytes> r = decrypt(f["chain_hash"].get<std::string>(), unhex(f["signature"]), file);
  EXPECT_EQ(text_of(r), "hello world");
  // The chain hash may be given in upper case.
  std::string upper = f["chain_hash"];
  // Only the caller's argument may be upper case, since parse_chain_hash accepts either case; the
  // stanza's copy must stay lower case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(text_of(decrypt(upper, unhex(f["signature"]), file)), "hello world");
}

TEST(Tlock, ReferenceFilesReproducedByteForByte) {
  for (const auto& f : v()["tlock_fixtures"]) {
    // Fixtures without recorded inputs cannot be regenerated and are skipped.
    if (!f.contains("inputs")) continue;
    SCOPED_TRACE(std::string(f["name"]));
    const auto& in = f["inputs"];
    const Bytes plain = fixture_plaintext(f);
    // Confirms the plaintext generator first, so a mismatch there is not blamed on encryption.
    EXPECT_EQ(test::hex(vltx::crypto::sha256({plain})), std::string(f["plaintext_sha256"]));
    // The fixture's chain hash picks the key: quicknet's from the vectors, otherwise the test
    // chain's.
    const bool quicknet = f["chain_hash"] == quicknet_hash();
    const Bytes pk = quicknet ? quicknet_key() : unhex(v()["test_chain"]["info"]["public_key"]);
    const Bytes file_key = unhex(in["file_key"]);
    const Bytes sigma = unhex(in["sigma"]);
    const Bytes nonce = unhex(in["payload_nonce"]);
    Result<Bytes> file =
        detail::encrypt_with(pk, f["chain_hash"].get<std::string>(), f["round"], plain, {file_key, sigma, nonce});
    ASSERT_TRUE(file.ok()) << file.error().full();
    // Length and digest are always compared; full hex and armour only when the fixture carries
    // them.
    EXPECT_EQ(file->size(), f["expected"]["binary_len"].get<std::size_t>());
    EXPECT_EQ(test::hex(vltx::crypto::sha256({file.value()})), std::string(f["expected"]["binary_sha256"]));
    if (f.contains("binary_hex")) {
      EXPECT_EQ(test::hex(file.value()), std::string(f["binary_hex"]));
    }
    if (f.contains("armored")) {
      EXPECT_EQ(test::dearmor(f["armored"]), file.value());
    }
    // Each regenerated file must also decrypt back to its plaintext with the fixture's signature.
    Result<SecretBytes> back = decrypt(f["chain_hash"].get<std::string>(), unhex(f["signature"]), file.value());
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_TRUE(std::equal(back->span().begin(), back->span().end(), plain.begin(), plain.end()));
  }
}

TEST(Tlock, QuicknetBeaconsVerify) {
  const Bytes pk = quicknet_key();
  for (const auto& b : v()["quicknet_beacons"]) {
    const std::uint64_t round = b["round"];
    SCOPED_TRACE(round);
    const Bytes sig = unhex(b["signature"]);
    EXPECT_TRUE(verify_beacon(pk, round, sig));
    // Neighbouring rounds must fail, showing that the round enters the pairing check.
    EXPECT_FALSE(verify_beacon(pk, round + 1, sig));
    EXPECT_FALSE(verify_beacon(pk, round - 1, sig));
    // Each beacon's randomness field is the SHA-256 of its signature.
    EXPECT_EQ(test::hex(vltx::crypto::sha256({sig})), std::string(b["randomness"]));
  }
  for (const auto& b : v()["quicknet_beacons_negative"]) {
    EXPECT_FALSE(verify_beacon(pk, b["round"], unhex(b["signature"])));
  }
  // The fixtures' round too.
  EXPECT_TRUE(verify_beacon(pk, 12040883, unhex(v()["tlock_fixtures"][0]["signature"])));
}

TEST(Tlock, MalformedBeaconInputsDoNotVerify) {
  const Bytes pk = quicknet_key();
  const auto& b = v()["quicknet_beacons"][0];
  const std::uint64_t round = b["round"];
  const Bytes sig = unhex(b["signature"]);
  Bytes infinity_g1(48, 0);
  // This first byte with all other bytes zero is the infinity encoding that parse_signature and
  // parse_public_key refuse, as the encrypt test's infinity case also shows.
  infinity_g1[0] = 0xc0;
  Bytes infinity_g2(96, 0);
  infinity_g2[0] = 0xc0;
  Bytes flipped_sign = sig;
  flipped_sign[0] ^= 0x20;  // -sig: on the curve and in G1, but not the signature
  Bytes uncompressed = sig;
  // Clearing the top bit marks the encoding as uncompressed, which the decoders refuse.
  uncompressed[0] &= 0x7f;
  // Every pair must give false: infinity on either side, the negated signature, short or empty
  // input, the test chain's key with a quicknet signature, and the test chain's signature of the
  // same round.
  const std::pair<Bytes, Bytes> cases[] = {
      {pk, infinity_g1},
      {infinity_g2, sig},
      {pk, flipped_sign},
      {pk, uncompressed},
      {pk, Bytes(sig.begin(), sig.end() - 1)},
      {Bytes(pk.begin(), pk.end() - 1), sig},
      {pk, Bytes{}},
      {test_chain::public_key(), sig},
      {pk, test_chain::sign(round)},
  };
  for (const auto& [key, signature] : cases) {
    EXPECT_FALSE(verify_beacon(key, round, signature)) << test::hex(key).substr(0, 8) << " " << test::hex(signature);
  }
}

TEST(Tlock, TestChainSignerMatchesReferenceBeacons) {
  // The local signer must reproduce the reference test chain: its key, its chain hash and each
  // recorded beacon signature.
  EXPECT_EQ(test::hex(test_chain::public_key()), std::string(v()["test_chain"]["info"]["public_key"]));
  EXPECT_EQ(test_chain::kChainHash, v()["test_chain"]["info"]["hash"]);
  for (const auto& b : v()["test_chain"]["beacons"]) {
    const std::uint64_t round = b["round"];
    const Bytes sig = test_chain::sign(round);
    EXPECT_EQ(test::hex(sig), std::string(b["signature"]));
    EXPECT_TRUE(verify_beacon(test_chain::public_key(), round, sig));
  }
  // Chain hash formula: SHA-256(u32be(period) || i64be(genesis) || pk || seed || beacon id).
  Bytes info = {0, 0, 0, 3, 0, 0, 0, 0, 0x5f, 0x5e, 0x10, 0x00};  // period 3, genesis 1600000000
  const Bytes pk = test_chain::public_key();
  info.insert(info.end(), pk.begin(), pk.end());
  // The seed is the chain info's groupHash, and the beacon id follows as raw text with no length
  // prefix.
  const Bytes seed = unhex(v()["test_chain"]["info"]["groupHash"]);
  info.insert(info.end(), seed.begin(), seed.end());
  const std::string id = "tlock-test";
  info.insert(info.end(), id.begin(), id.end());
  EXPECT_EQ(test::hex(vltx::crypto::sha256({info})), test_chain::kChainHash);
}

TEST(Tlock, RoundTripsOnTheTestChain) {
  const Bytes pk = test_chain::public_key();
  const std::string chain(test_chain::kChainHash);
  // Rounds 1 and 2, a middle value and the largest 64-bit round, which must appear in full in the
  // stanza.
  for (std::uint64_t round :
       {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3141592}, std::uint64_t{18446744073709551615u}}) {
    const Bytes sig = test_chain::sign(round);
    // Empty, small, exactly the 65536 bytes that PayloadDamageThroughTheInterface treats as one
    // chunk, and one byte over.
    for (std::size_t n : {std::size_t{0}, std::size_t{32}, std::size_t{65536}, std::size_t{65537}}) {
      SCOPED_TRACE(std::to_string(round) + " / " + std::to_string(n));
      Bytes plain(n);
      // The pattern depends on the round, so files of different rounds carry different plaintexts.
      for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i ^ round);
      Result<Bytes> file = encrypt(pk, chain, round, plain);
      ASSERT_TRUE(file.ok()) << file.error().text();
      // The header must open with the version line and a stanza line giving the round in decimal
      // and the lower-case chain hash.
      const std::string prefix = "age-encryption.org/v1\n-> tlock " + std::to_string(round) + " " + chain + "\n";
      EXPECT_EQ(as_text(std::span(file.value()).first(prefix.size())), prefix);
      Result<SecretBytes> back = decrypt(chain, sig, file.value());
      ASSERT_TRUE(back.ok()) << back.error().text();
      EXPECT_TRUE(std::equal(back->span().begin(), back->span().end(), plain.begin(), plain.end()));
    }
  }
  // Fresh randomness every time: two files of the same input differ.
  const Bytes share(32, 7);
  // Identical calls must give different files, since encrypt draws a fresh file key, sigma and
  // nonce each time.
  Result<Bytes> a = encrypt(pk, chain, 5, share);
  Result<Bytes> b = encrypt(pk, chain, 5, share);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value(), b.value());
}

TEST(Tlock, EncryptRefusesBadInputs) {
  const Bytes pk = test_chain::public_key();
  const std::string chain(test_chain::kChainHash);
  Bytes infinity(96, 0);
  infinity[0] = 0xc0;
  Bytes bad_point = pk;
  // Clearing the top bit turns a valid key into an uncompressed encoding.
  bad_point[0] &= 0x7f;
  struct Case {
    const char* what;
    Bytes key;
    std::string chain;
    std::string error;
  };
  // Errors from the point decoder arrive behind the public-key prefix; the chain-hash errors come
  // from parse_chain_hash unchanged.
  const Case cases[] = {
      {"public key at infinity", infinity, chain, "открытый ключ цепочки — бесконечно удалённая точка"},
      {"public key not compressed", bad_point, chain, "открытый ключ цепочки: точка не в сжатой форме"},
      {"public key of G1 size", Bytes(48, 0x80), chain, "открытый ключ цепочки: неверная длина: 48 байт, нужно 96"},
      {"short chain hash", pk, chain.substr(1), "хеш цепочки — не 64 шестнадцатеричные цифры"},
      {"chain hash not hex", pk, "g" + chain.substr(1), "хеш цепочки — не 64 шестнадцатеричные цифры"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Bytes> r = encrypt(c.key, c.chain, 1, Bytes(32, 1));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
    // text() and full() must agree, because flat has already folded any context into one text.
    EXPECT_EQ(r.error().full(), c.error);
  }
  // An upper-case chain hash is written in lower case, like every peer writes it.
  std::string upper = chain;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Result<Bytes> file = encrypt(pk, upper, 1, Bytes(32, 1));
  ASSERT_TRUE(file.ok());
  // Finding the lower-case hash in the file shows that encrypt re-encoded the upper-case argument.
  EXPECT_NE(std::string(as_text(file.value())).find(chain), std::string::npos);
}

// A test-chain file whose header can be edited: header text and payload.
struct EditableFile {
  // Header text through the MAC line, as age_header_text renders it; join puts it back in front of
  // the payload.
  std::string header;
  Bytes payload;
  Bytes join() const {
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  }
};

EditableFile make_file(std::uint64_t round, std::size_t size) {
  // The payload is repeated 0x5a bytes. Failures throw instead of asserting, because gtest's
  // ASSERT macros can only return from a void function.
  Result<Bytes> file = encrypt(test_chain::public_key(), test_chain::kChainHash, round, Bytes(size, 0x5a));
  if (!file.ok()) throw std::runtime_error(file.error().text());
  Result<detail::AgeFile> parsed = detail::parse_age_file(file.value());
  if (!parsed.ok()) throw std::runtime_error(parsed.error().text());
  EditableFile out;
  // Re-rendering the parsed header gives back the original header bytes, which TlockJsFilesParse
  // checks for tlock-js files.
  out.header = detail::age_header_text(parsed->header);
  out.payload.assign(parsed->payload.begin(), parsed->payload.end());
  return out;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced. A missing target throws, so no case silently tests the
  // unchanged file.
  const std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  return s.replace(at, from.size(), to);
}

TEST(Tlock, DecryptRefusesChangedOrForeignFiles) {
  const std::string chain(test_chain::kChainHash);
  const std::uint64_t round = 4242;
  const Bytes sig = test_chain::sign(round);
  const EditableFile good = make_file(round, 100);
  // The unchanged file must decrypt, so each failure below comes from its one edit.
  ASSERT_TRUE(decrypt(chain, sig, good.join()).ok());
  const std::string stanza_line = "-> tlock 4242 " + chain;
  const std::string other_chain = quicknet_hash();
  const std::string kMac = "MAC заголовка не сходится (заголовок изменён)";
  const std::string kOpen =
      "строфа tlock: подпись не открывает шифротекст (подпись другого раунда или шифротекст повреждён)";

  // Changes of the header.
  const auto header_with = [&](const std::string& from, const std::string& to) {
    EditableFile f = good;
    f.header = replaced(f.header, from, to);
    return f.join();
  };
  // The first 64 characters of the line after the stanza line, which lie in the encoded body.
  std::string body_line = good.header.substr(good.header.find('\n', good.header.find("-> tlock")) + 1, 64);
  std::string body_changed = body_line;
  // Writing A, or B where an A already stands, always changes the character.
  body_changed[10] = body_changed[10] == 'A' ? 'B' : 'A';
  // The 43 characters after the MAC line's prefix are the encoded MAC.
  std::string mac_text = good.header.substr(good.header.find("--- ") + 4, 43);
  std::string mac_changed = mac_text;
  mac_changed[0] = mac_changed[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    Bytes file;
    std::string chain;
    Bytes signature;
    std::string error;
  };
  // The 100-byte plaintext fits in one chunk, so dropping the last byte or adding one fails
  // authentication of block 0.
  Bytes truncated = good.join();
  truncated.pop_back();
  Bytes trailing = good.join();
  trailing.push_back(0);
  // A changed round still lets the signature open the body, so only the MAC catches it. A stanza
  // chain changed to match the caller passes the chain check and fails the MAC too. Signatures of
  // other rounds fail at the IBE step.
  const Case cases[] = {
      {"other round in the stanza", header_with(stanza_line, "-> tlock 4243 " + chain), chain, sig, kMac},
      {"non-canonical round", header_with(stanza_line, "-> tlock 04242 " + chain), chain, sig,
       "раунд «04242» — не десятичное 64-битное число"},
      {"round beyond 64 bits", header_with(stanza_line, "-> tlock 18446744073709551616 " + chain), chain, sig,
       "раунд «18446744073709551616» — не десятичное 64-битное число"},
      {"stanza names another chain", header_with(stanza_line, "-> tlock 4242 " + other_chain), chain, sig,
       "файл заперт на цепочку " + other_chain + ", а не на цепочку " + chain},
      {"caller names another chain", good.join(), other_chain, sig,
       "файл заперт на цепочку " + chain + ", а не на цепочку " + other_chain},
      {"stanza chain hash changed to match the caller", header_with(stanza_line, "-> tlock 4242 " + other_chain),
       other_chain, sig, kMac},
      {"upper-case chain hash in the stanza",
       header_with(chain, "A7250B9284B4C8B4A1DE49D376E6F67BBCCA848F9CDE6EF3D61FFBA322D1E71C"), chain, sig,
       "хеш цепочки в строфе tlock — не 64 строчные шестнадцатеричные цифры"},
      {"third argument", header_with(stanza_line, stanza_line + " x"), chain, sig,
       "у строфы tlock аргументов: 3, нужно 2 (раунд и хеш цепочки)"},
      {"body changed", header_with(body_line, body_changed), chain, sig, ""},
      {"MAC changed", header_with(mac_text, mac_changed), chain, sig, kMac},
      {"no tlock stanza", header_with("-> tlock ", "-> X25519 "), chain, sig, "в файле нет строфы tlock"},
      {"another round's signature", good.join(), chain, test_chain::sign(round + 1), kOpen},
      {"quicknet signature of another round", good.join(), chain, unhex(v()["tlock_fixtures"][0]["signature"]), kOpen},
      {"signature not a point", good.join(), chain, Bytes(48, 0x80), "подпись маяка: точка не лежит на кривой"},
      {"signature at infinity", good.join(), chain,
       [] {
         Bytes b(48, 0);
         b[0] = 0xc0;
         return b;
       }(),
       "подпись маяка — бесконечно удалённая точка"},
      {"bad chain hash argument", good.join(), "xyz", sig, "хеш цепочки — не 64 шестнадцатеричные цифры"},
      {"payload truncated", truncated, chain, sig, "блок содержимого 0 не прошёл проверку подлинности"},
      {"payload with a trailing byte", trailing, chain, sig, "блок содержимого 0 не прошёл проверку подлинности"},
      {"not an age file", Bytes{'h', 'i'}, chain, sig, "это не файл age v1 (нет строки версии)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<SecretBytes> r = decrypt(c.chain, c.signature, c.file);
    ASSERT_FALSE(r.ok());
    // An empty expected text, as for the changed body, means only the refusal itself is checked.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // A second tlock stanza, and a foreign stanza beside the tlock one.
  const std::string stanza =
      good.header.substr(good.header.find("-> tlock"), good.header.find("--- ") - good.header.find("-> tlock"));
  EditableFile twice = good;
  // Inserting it again before the MAC line makes two tlock stanzas, refused before any MAC is
  // computed.
  twice.header = replaced(twice.header, "--- ", stanza + "--- ");
  Result<SecretBytes> r = decrypt(chain, sig, twice.join());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "в файле больше одной строфы tlock");
  // Another recipient's stanza is ignored but covered by the MAC.
  EditableFile foreign = good;
  // A foreign stanza passes find_tlock_stanza but changes the MAC input, so the stored MAC no
  // longer matches.
  foreign.header = replaced(foreign.header, "--- ", "-> X25519 abc\nAAAA\n--- ");
  r = decrypt(chain, sig, foreign.join());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), kMac);
}

// The round and chain a file is locked to are read without a signature;
// a file whose form decrypt refuses is refused with the same text.
TEST(Tlock, TargetIsReadWithoutASignature) {
  const std::string chain(test_chain::kChainHash);
  const EditableFile good = make_file(4242, 100);
  // read_target needs neither a signature nor a chain argument.
  Result<Target> target = read_target(good.join());
  ASSERT_TRUE(target.ok()) << target.error().text();
  EXPECT_EQ(target->round, 4242u);
  EXPECT_EQ(base::hex_encode(target->chain), chain);

  const std::string stanza_line = "-> tlock 4242 " + chain;
  // decrypt's own arguments are valid here, so it also reaches find_tlock_stanza and must report
  // the same text as read_target.
  const std::pair<std::string, std::string> forms[] = {
      {"-> tlock 04242 " + chain, "раунд «04242» — не десятичное 64-битное число"},
      {stanza_line + " x", "у строфы tlock аргументов: 3, нужно 2 (раунд и хеш цепочки)"},
      {"-> tlock 4242 " + chain.substr(1), "хеш цепочки в строфе tlock — не 64 строчные шестнадцатеричные цифры"},
      {"-> X25519 4242 " + chain, "в файле нет строфы tlock"},
  };
  for (const auto& [line, error] : forms) {
    SCOPED_TRACE(line);
    EditableFile f = good;
    f.header = replaced(f.header, stanza_line, line);
    Result<Target> r = read_target(f.join());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), error);
    EXPECT_EQ(decrypt(chain, test_chain::sign(4242), f.join()).error().text(), error);
  }
  EXPECT_EQ(read_target(Bytes{'h', 'i'}).error().text(), "это не файл age v1 (нет строки версии)");
}

TEST(Tlock, PayloadDamageThroughTheInterface) {
  const std::string chain(test_chain::kChainHash);
  const Bytes sig = test_chain::sign(77);
  // 65546 plaintext bytes make one full 65536-byte chunk and a 10-byte last chunk.
  const EditableFile two_chunks = make_file(77, 65536 + 10);
  struct Case {
    const char* what;
    std::size_t keep;  // payload bytes kept
    std::string error;
  };
  const Case cases[] = {
      {"last chunk removed", 16 + 65536 + 16, "содержимое обрезано: оно кончается без последнего блока"},
      {"nonce only", 16, "в содержимом нет блоков"},
      {"part of the nonce", 5, "содержимое короче своего 16-байтового нонса"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditableFile f = two_chunks;
    f.payload.resize(c.keep);
    Result<SecretBytes> r = decrypt(chain, sig, f.join());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(Tlock, TlockJsFilesParse) {
  // Real quicknet files made by tlock-js, for rounds whose signatures are not
  // in the vectors: they must parse down to a valid ciphertext point, and the
  // wrong round's signature must fail at the IBE check, not earlier.
  const Bytes wrong_sig = unhex(v()["tlock_fixtures"][0]["signature"]);
  for (const auto& f : v()["tlock_fixtures_without_signature"]) {
    SCOPED_TRACE(std::string(f["round"].dump()));
    const Bytes file = test::dearmor(f["armored"]);
    Result<detail::AgeFile> parsed = detail::parse_age_file(file);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    ASSERT_EQ(parsed->header.stanzas.size(), 1u);
    const detail::AgeStanza& s = parsed->header.stanzas[0];
    EXPECT_EQ(s.type, "tlock");
    EXPECT_EQ(s.args, (std::vector<std::string>{f["round"].dump(), f["chain_hash"]}));
    // The body must have the size find_tlock_stanza demands, and its first 96 bytes must decode as
    // a G2 point.
    ASSERT_EQ(s.body.size(), 128u);
    EXPECT_TRUE(detail::g2_from_bytes(std::span(s.body).first(96)).ok());
    // Re-rendering the parsed header must reproduce every byte before the payload, which make_file
    // relies on.
    EXPECT_EQ(detail::age_header_text(parsed->header),
              std::string(as_text(std::span(file).first(file.size() - parsed->payload.size()))));
    // The signature is for another round, so all parsing passes and decryption fails only at the
    // IBE step.
    Result<SecretBytes> r = decrypt(f["chain_hash"].get<std::string>(), wrong_sig, file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "строфа tlock: подпись не открывает шифротекст (подпись другого раунда или шифротекст повреждён)");
  }
}

}  // namespace
}  // namespace vltx::tlock

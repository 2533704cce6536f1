// The age v1 container: header parsing and writing (round trips, the Go
// fixture, crafted bad headers) and the STREAM payload around every chunk
// boundary, with the damaged forms a reader must refuse.
#include "tlock/detail/age.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/digest.hpp"
#include "tlock/test_support.hpp"

using vltx::base::Bytes;
using vltx::base::Result;
using vltx::base::SecretBytes;
using vltx::base::as_bytes;

namespace vltx::tlock::detail {
namespace {

using test::unhex;

// The first entry of the shared vectors' "tlock_fixtures", which carries the file in hex and its
// parts.
const auto& go_fixture() { return test::vectors()["tlock_fixtures"][0]; }

Bytes go_file() { return unhex(go_fixture()["binary_hex"]); }

// Parsing the fixture and writing it back must reproduce the header bytes exactly, and the MAC
// must be recomputable from the fixture's file key.
TEST(AgeHeader, GoFixtureParsesAndWritesBack) {
  const Bytes file = go_file();
  const auto& d = go_fixture()["decomposition"];
  Result<AgeFile> parsed = parse_age_file(file);
  ASSERT_TRUE(parsed.ok()) << parsed.error().full();
  const AgeHeader& h = parsed->header;
  ASSERT_EQ(h.stanzas.size(), 1u);
  EXPECT_EQ(h.stanzas[0].type, "tlock");
  EXPECT_EQ(h.stanzas[0].args, (std::vector<std::string>{"12040883", go_fixture()["chain_hash"]}));
  EXPECT_EQ(test::hex(h.stanzas[0].body), std::string(d["stanza_body_hex"]));
  EXPECT_EQ(test::hex(h.mac), std::string(d["header_mac"]));
  EXPECT_EQ(age_header_without_mac(h.stanzas), std::string(d["header_text_macced"]));
  const std::string text = age_header_text(h);
  // The written header text must equal the file's first text.size() bytes, and the payload must be
  // everything after them.
  EXPECT_EQ(text, std::string(base::as_text(std::span(file).first(text.size()))));
  EXPECT_EQ(parsed->payload.size(), file.size() - text.size());
  EXPECT_EQ(test::hex(age_header_mac(unhex(d["file_key"]), age_header_without_mac(h.stanzas))),
            std::string(d["header_mac"]));
}

TEST(AgeHeader, RoundTripsAcrossBodyLineBoundaries) {
  // 48 bytes fill one 64-character line exactly, so such bodies end with an
  // empty line; 0 bytes is an empty line alone.
  for (std::size_t n : {0, 1, 2, 3, 47, 48, 49, 95, 96, 97, 128, 144}) {
    SCOPED_TRACE(n);
    AgeHeader h;
    Bytes body(n);
    // Fixed bytes i * 37 + 5 (mod 256), so each body length gets distinct content.
    for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<std::uint8_t>(i * 37 + 5);
    // Three stanzas cover two arguments, none, and an empty body with punctuation in the type and
    // arguments, all within the '!'..'~' range.
    h.stanzas.push_back({"tlock", {"1", "ab"}, body});
    h.stanzas.push_back({"X25519", {}, Bytes(n, 0xff)});
    h.stanzas.push_back({"odd-type_!", {"~", "\x21"}, {}});
    for (std::size_t i = 0; i < 32; ++i) h.mac[i] = static_cast<std::uint8_t>(i);
    const std::string text = age_header_text(h);
    Bytes file(text.begin(), text.end());
    // One trailing byte checks that the payload starts right after the MAC line's newline.
    file.push_back(0x42);
    Result<AgeFile> back = parse_age_file(file);
    ASSERT_TRUE(back.ok()) << back.error().full();
    ASSERT_EQ(back->header.stanzas.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back->header.stanzas[i].type, h.stanzas[i].type);
      EXPECT_EQ(back->header.stanzas[i].args, h.stanzas[i].args);
      EXPECT_EQ(back->header.stanzas[i].body, h.stanzas[i].body);
    }
    EXPECT_EQ(back->header.mac, h.mac);
    // Writing the parsed header again must give the same text, so parsing and writing invert each
    // other for these inputs.
    EXPECT_EQ(age_header_text(back->header), text);
    ASSERT_EQ(back->payload.size(), 1u);
    EXPECT_EQ(back->payload[0], 0x42);
  }
}

TEST(AgeHeader, RefusesEveryNonCanonicalHeader) {
  const std::string v1 = "age-encryption.org/v1\n";
  // 43 unpadded base64 characters decode to 32 bytes, the MAC length the parser requires.
  const std::string mac = "--- " + std::string(43, 'A') + "\n";
  const std::string full_line(64, 'A');
  struct Case {
    const char* what;
    std::string header;
    std::string error;
  };
  // "stanza ends at file end" and "full body line then MAC" both hinge on a 64-character line
  // demanding one more body line. In the first the file ends; in the second the MAC line is
  // decoded as body and refused. CR cases fail because lines split only on '\n', so the CR stays
  // inside the argument, body or MAC.
  const Case cases[] = {
      {"empty file", "", "это не файл age v1 (нет строки версии)"},
      {"other version", "age-encryption.org/v2\n" + mac, "это не файл age v1 (нет строки версии)"},
      {"version line with CR", "age-encryption.org/v1\r\n" + mac, "это не файл age v1 (нет строки версии)"},
      {"unterminated version line", "age-encryption.org/v1", "это не файл age v1 (нет строки версии)"},
      {"no MAC line", v1, "файл обрывается до MAC заголовка"},
      {"stanza without body", v1 + "-> X25519 abc\n", "файл обрывается внутри тела строфы"},
      {"stanza ends at file end", v1 + "-> X25519 abc\n" + full_line + "\n", "файл обрывается внутри тела строфы"},
      {"arrow alone", v1 + "->\n\n" + mac, "строфа 1: неверная строка \"->\""},
      {"arrow glued to type", v1 + "->tlock 1\n\n" + mac, "строфа 1: неверная строка \"->tlock 1\""},
      {"double space", v1 + "->  tlock 1\n\n" + mac, "строфа 1: неверный аргумент в строке \"->  tlock 1\""},
      {"trailing space", v1 + "-> tlock 1 \n\n" + mac, "строфа 1: неверный аргумент в строке \"-> tlock 1 \""},
      {"control character", v1 + "-> tl\x01ock\n\n" + mac, "строфа 1: неверный аргумент в строке \"-> tl\\x01ock\""},
      {"non-ASCII argument", v1 + "-> tl\xc3\xa9ock\n\n" + mac,
       "строфа 1: неверный аргумент в строке \"-> tl\\xc3\\xa9ock\""},
      {"CR at end of stanza line", v1 + "-> tlock\r\n\n" + mac,
       "строфа 1: неверный аргумент в строке \"-> tlock\\x0d\""},
      {"body line too long", v1 + "-> a\n" + full_line + "A\n" + mac, "строфа 1: строка тела длиннее 64 знаков"},
      {"padded body", v1 + "-> a\nAA==\n" + mac,
       "строфа 1: неверная строка тела \"AA==\": недопустимый символ Base64 '=' в позиции 2"},
      {"non-zero trailing bits", v1 + "-> a\nAB\n" + mac, ""},
      {"body line with CR", v1 + "-> a\nAAAA\r\n" + mac, ""},
      {"full body line then MAC", v1 + "-> a\n" + full_line + "\n" + mac, ""},
      {"second stanza bad", v1 + "-> a\n\n-> \n\n" + mac, "строфа 2: неверный аргумент в строке \"-> \""},
      {"dashes alone", v1 + "---\n", "неверная строка MAC \"---\""},
      {"MAC glued to dashes", v1 + "---" + std::string(43, 'A') + "\n", ""},
      {"short MAC", v1 + "--- " + std::string(42, 'A') + "\n", ""},
      {"long MAC", v1 + "--- " + std::string(44, 'A') + "\n", ""},
      {"two MAC fields", v1 + "--- " + std::string(43, 'A') + " x\n", ""},
      {"MAC with CR", v1 + "--- " + std::string(43, 'A') + "\r\n", ""},
      {"padded MAC", v1 + "--- " + std::string(42, 'A') + "=\n", ""},
      {"unknown line", v1 + "hello\n" + mac, "лишняя строка в заголовке \"hello\""},
      {"blank line", v1 + "\n" + mac, "лишняя строка в заголовке \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<AgeFile> r = parse_age_file(as_bytes(c.header));
    ASSERT_FALSE(r.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().full(), c.error);
    } else {
      // Cases with an empty expected error are matched only by the common stem of the parser's
      // invalid-line messages.
      EXPECT_TRUE(r.error().full().find("неверн") != std::string::npos) << r.error().full();
    }
  }
}

TEST(AgeHeader, SizeCap) {
  // A header just under the cap parses; one byte over does not, even though
  // the file continues (no unbounded scan for the MAC line).
  const std::string v1 = "age-encryption.org/v1\n";
  const std::string mac = "--- " + std::string(43, 'A') + "\n";
  // Each filler stanza is 69 bytes. Its 63-character body decodes to 47 bytes, under 48, so the
  // line also ends the body.
  const std::string line = "-> x\n" + std::string(63, 'A') + "\n";
  const auto build = [&](std::size_t target) {
    std::string h = v1;
    while (h.size() + line.size() + mac.size() <= target) h += line;
    // Pad with arguments to hit the size exactly.
    const std::size_t missing = target - h.size() - mac.size();
    // The padding stanza is "-> ", missing - 5 characters of 'x' and "\n\n", that is 3 + (missing
    // - 5) + 2 = missing bytes.
    if (missing > 0) h += "-> " + std::string(missing - 5, 'x') + "\n\n";
    return h + mac;
  };
  const std::string fits = build(kAgeMaxHeaderSize);
  ASSERT_EQ(fits.size(), kAgeMaxHeaderSize);
  EXPECT_TRUE(parse_age_file(as_bytes(fits)).ok());
  // The header is one byte over the cap, so the MAC line's newline lies just outside the capped
  // view. Because payload follows, the reader reports the header as too long rather than the file
  // as cut short.
  const std::string over = build(kAgeMaxHeaderSize + 1) + "payload";
  Result<AgeFile> r = parse_age_file(as_bytes(over));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "заголовок длиннее 64 КиБ");
}

// ---- payload ----

const Bytes kFileKey = unhex("000102030405060708090a0b0c0d0e0f");
const Bytes kNonce = unhex("202122232425262728292a2b2c2d2e2f");

// Fixed bytes 7i + 3 (mod 256) that differ from byte to byte, so misplaced chunks change the
// output.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(7 * i + 3);
  return b;
}

// Seals consecutive pieces of pattern() with chosen flags, to build payloads
// the writer never makes (and to check the ones it does make).
struct RawChunk {
  std::size_t size;
  bool last;
};
// Rebuilds the writer's key and nonce scheme on its own. The key comes from HKDF with the stream
// nonce as salt and info "payload". Each 12-byte chunk nonce holds the index big-endian in bytes 3
// to 10 and the last flag in byte 11.
Bytes seal_raw(const std::vector<RawChunk>& chunks) {
  std::size_t total = 0;
  for (const RawChunk& c : chunks) total += c.size;
  const Bytes plain = pattern(total);
  std::array<std::uint8_t, 32> key{};
  crypto::hkdf_sha256(kNonce, kFileKey, as_bytes("payload"), key);
  Bytes out = kNonce;
  std::uint64_t index = 0;
  std::size_t offset = 0;
  for (const RawChunk& c : chunks) {
    std::array<std::uint8_t, 12> nonce{};
    for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    nonce[11] = c.last ? 1 : 0;
    const std::size_t at = out.size();
    // Each sealed chunk is its plaintext plus a 16-byte tag.
    out.resize(at + c.size + 16);
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, &len, plain.data() + offset, c.size, nullptr, 0, nullptr,
                                              nonce.data(), key.data());
    offset += c.size;
    ++index;
  }
  return out;
}

TEST(AgeStream, RoundTripsAroundChunkBoundaries) {
  constexpr std::size_t K = kAgeChunkSize;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, K - 1, K, K + 1, 2 * K, 2 * K + 5, 3 * K - 1}) {
    SCOPED_TRACE(n);
    const Bytes plain = pattern(n);
    const Bytes sealed = age_seal_payload(kFileKey, kNonce, plain);
    // max(1, ceil(n / 64 KiB)) chunks, only the final one flagged last: a
    // multiple of 64 KiB ends with a full last chunk, nothing is one empty chunk.
    const std::size_t chunks = n == 0 ? 1 : (n + K - 1) / K;
    std::vector<RawChunk> layout;
    // For n = 0 this gives one chunk of size 0; otherwise every chunk but the last is K bytes.
    for (std::size_t i = 0; i < chunks; ++i) layout.push_back({std::min(K, n - i * K), i + 1 == chunks});
    // Byte equality with seal_raw pins the writer's chunk sizes, flags and key derivation.
    EXPECT_EQ(sealed, seal_raw(layout));
    // For n = K + 1 this is 16 + K + 1 + 2 * 16 bytes.
    EXPECT_EQ(sealed.size(), kAgeNonceSize + n + chunks * kAgeTagSize);
    Result<SecretBytes> opened = age_open_payload(kFileKey, sealed);
    ASSERT_TRUE(opened.ok()) << opened.error().full();
    EXPECT_TRUE(std::equal(opened->span().begin(), opened->span().end(), plain.begin(), plain.end()));
  }
}

TEST(AgeStream, GoFixturePayload) {
  const auto& d = go_fixture()["decomposition"];
  const Bytes file = go_file();
  Result<AgeFile> parsed = parse_age_file(file);
  ASSERT_TRUE(parsed.ok());
  // The payload begins with its 16-byte stream nonce.
  EXPECT_EQ(test::hex(parsed->payload.first(16)), std::string(d["payload_nonce"]));
  Result<SecretBytes> plain = age_open_payload(unhex(d["file_key"]), parsed->payload);
  ASSERT_TRUE(plain.ok()) << plain.error().full();
  EXPECT_EQ(base::as_text(plain->span()), "hello world");
}

TEST(AgeStream, RefusesDamagedPayloads) {
  constexpr std::size_t K = kAgeChunkSize;
  // cut, plus and flip each take their own copy, so the sealed inputs stay intact for later cases.
  const auto cut = [](Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  const auto plus = [](Bytes b, std::size_t n) {
    b.insert(b.end(), n, 0);
    return b;
  };
  const auto flip = [](Bytes b, std::size_t at) {
    b[at] ^= 0x80;
    return b;
  };
  // one is a single short last chunk, full_last a single full chunk flagged last, and two a full
  // chunk followed by a 100-byte last chunk.
  const Bytes one = age_seal_payload(kFileKey, kNonce, pattern(100));
  const Bytes full_last = age_seal_payload(kFileKey, kNonce, pattern(K));
  const Bytes two = age_seal_payload(kFileKey, kNonce, pattern(K + 100));
  Bytes swapped = seal_raw({{K, false}, {K, false}, {10, true}});
  // Swaps the first two sealed chunks, each K + 16 bytes after the 16-byte nonce, so position 0
  // holds chunk 1's data and fails its tag.
  std::swap_ranges(swapped.begin() + 16, swapped.begin() + 16 + K + 16, swapped.begin() + 16 + K + 16);
  struct Case {
    const char* what;
    Bytes payload;
    std::string error;
  };
  // "second chunk cut away" leaves the nonce plus one full chunk, which opens as not last and then
  // finds nothing left. A short chunk sealed without the last flag opens only with flag 0 and is
  // reported as cut short. "last flag on a middle chunk" opens chunk 0 as last but finds bytes
  // remaining.
  const Case cases[] = {
      {"shorter than the nonce", Bytes(15, 0), "содержимое короче своего 16-байтового нонса"},
      {"nonce only", kNonce, "в содержимом нет блоков"},
      {"chunk shorter than a tag", plus(kNonce, 15), "блок содержимого 0 обрезан"},
      {"last byte cut", cut(one, 1), "блок содержимого 0 не прошёл проверку подлинности"},
      {"trailing byte after a short last chunk", plus(one, 1), "блок содержимого 0 не прошёл проверку подлинности"},
      {"trailing bytes after a full last chunk", plus(full_last, 3), "в содержимом лишние данные после последнего блока"},
      {"bit flip in ciphertext", flip(one, 20), "блок содержимого 0 не прошёл проверку подлинности"},
      {"bit flip in tag", flip(one, one.size() - 1), "блок содержимого 0 не прошёл проверку подлинности"},
      {"bit flip in nonce", flip(one, 0), "блок содержимого 0 не прошёл проверку подлинности"},
      {"second chunk cut away", cut(two, 116), "содержимое обрезано: оно кончается без последнего блока"},
      {"second chunk damaged", flip(two, two.size() - 20), "блок содержимого 1 не прошёл проверку подлинности"},
      {"missing last flag", seal_raw({{100, false}}),
       "содержимое обрезано: блок содержимого 0 не помечен как последний"},
      {"missing last flag on a full chunk", seal_raw({{K, false}}),
       "содержимое обрезано: оно кончается без последнего блока"},
      {"empty last chunk after a full one", seal_raw({{K, false}, {0, true}}),
       "последний блок содержимого пуст, а пустым может быть только первый"},
      {"last flag on a middle chunk", seal_raw({{K, true}, {10, true}}),
       "в содержимом лишние данные после последнего блока"},
      {"chunks swapped", swapped, "блок содержимого 0 не прошёл проверку подлинности"},
  };
  // One extra zero byte after a short last chunk is taken as part of that chunk, so its tag fails
  // instead of raising the trailing-data error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<SecretBytes> r = age_open_payload(kFileKey, c.payload);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), c.error);
  }
  // The hand-made forms that are valid open fine.
  EXPECT_TRUE(age_open_payload(kFileKey, seal_raw({{0, true}})).ok());
  EXPECT_TRUE(age_open_payload(kFileKey, seal_raw({{K, false}, {1, true}})).ok());
  EXPECT_TRUE(age_open_payload(kFileKey, seal_raw({{K, false}, {K, true}})).ok());
  // A wrong key fails on the first chunk.
  Result<SecretBytes> wrong = age_open_payload(kNonce, one);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().full(), "блок содержимого 0 не прошёл проверку подлинности");
}

}  // namespace
}  // namespace vltx::tlock::detail

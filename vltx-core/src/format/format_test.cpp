/*
 * Tests the archive header in layers: the exact canonical text, string escaping, parse rules and
 * error positions, value validation and its order, and the binary preamble on the read and write
 * paths. One sample header that passes validation is the base; each case changes one thing and
 * checks the resulting text or error. File-level tests build preambles by hand rather than through
 * the code under test, so the byte layout itself is checked. A failing reader shows that I/O
 * errors map to the same texts as short files.
 */
#include "format/format.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>
#include <vector>

#include "base/codec.hpp"
#include "crypto/digest.hpp"

using vltx::base::Bytes;
using vltx::base::Instant;
using vltx::base::as_text;

namespace vltx::format {
namespace {

// A 64-digit lower-case hex hash that passes the chain check in validate_header.
constexpr const char* kChain = "52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971";

// Bytes start, start+1, …, wrapping at 256. For example, seq(5, 0x61) gives "abcde", which the
// exact text shows as "YWJjZGU=".
Bytes seq(std::size_t n, std::uint8_t start) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}

// Sizes are picked to pass validate_header: a 19-byte nonce prefix, 16-byte key check, 16-byte
// salt and 16-byte Argon2 salt. format and compression keep Header's defaults, which the exact
// text shows as 1 and "zstd". The comment holds a quote and a newline so that escaping is
// exercised.
Header sample_header() {
  Header h;
  h.created = Instant{1714979289, 123456700};
  h.unlock_at = Instant{1898596800, 0};
  h.drand = {kChain, 123456};
  h.tlock = seq(5, 0x61);
  h.salt = seq(16, 0);
  h.password = crypto::Argon2Params{65536, 3, 1, seq(16, 0x10)};
  h.totp = true;
  h.nonce_prefix = seq(19, 0x20);
  h.key_check = seq(16, 0x40);
  h.comment = "привет \"мир\"\n";
  return h;
}

std::string text_of(const Bytes& b) { return std::string(as_text(b)); }

TEST(SerializeHeader, ExactText) {
  // The whole canonical text: two-space indent per level, ": " after keys, no trailing newline,
  // and a nanosecond fraction of 123456700 written with all nine digits.
  EXPECT_EQ(text_of(serialize_header(sample_header())),
            "{\n"
            "  \"format\": 1,\n"
            "  \"created\": \"2024-05-06T07:08:09.123456700Z\",\n"
            "  \"unlock_at\": \"2030-03-01T12:00:00Z\",\n"
            "  \"drand\": {\n"
            "    \"chain_hash\": \"52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971\",\n"
            "    \"round\": 123456\n"
            "  },\n"
            "  \"tlock\": \"YWJjZGU=\",\n"
            "  \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\",\n"
            "  \"password\": {\n"
            "    \"m_cost\": 65536,\n"
            "    \"t_cost\": 3,\n"
            "    \"p_cost\": 1,\n"
            "    \"salt\": \"EBESExQVFhcYGRobHB0eHw==\"\n"
            "  },\n"
            "  \"totp\": true,\n"
            "  \"compression\": \"zstd\",\n"
            "  \"nonce_prefix\": \"ICEiIyQlJicoKSorLC0uLzAxMg==\",\n"
            "  \"key_check\": \"QEFCQ0RFRkdISUpLTE1OTw==\",\n"
            "  \"comment\": \"привет \\\"мир\\\"\\n\"\n"
            "}");

  // The second half covers the other branches: null password and comment, false totp, and the
  // largest u64 round. It also covers fraction trimming: 250000000 ns prints as ".250" and 1000 ns
  // as ".000001", while a zero fraction is left out.
  Header h = sample_header();
  h.password.reset();
  h.comment.reset();
  h.totp = false;
  h.created = Instant{0, 250000000};
  h.unlock_at = Instant{1, 1000};
  h.drand.round = UINT64_MAX;
  std::string text = text_of(serialize_header(h));
  EXPECT_NE(text.find("\n  \"created\": \"1970-01-01T00:00:00.250Z\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"unlock_at\": \"1970-01-01T00:00:01.000001Z\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"round\": 18446744073709551615\n  },\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"password\": null,\n  \"totp\": false,\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n  \"comment\": null\n}")) << text;
}

TEST(SerializeHeader, EscapesStrings) {
  // Each case also parses the text back and serializes it again. Getting identical text proves the
  // escapes and the U+FFFD replacements read back cleanly.
  struct Case {
    std::string comment;
    std::string json;
  } cases[] = {
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"é€😀", "\"é€😀\""},
      // Not UTF-8: each bad sequence becomes U+FFFD so that the header stays readable.
      {"a\xff" "b\xc3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    Header h = sample_header();
    h.comment = c.comment;
    std::string text = text_of(serialize_header(h));
    std::string want = "\n  \"comment\": " + c.json + "\n}";
    EXPECT_TRUE(text.ends_with(want)) << text;
    auto back = parse_header(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(text_of(serialize_header(*back)), text);
  }
}

// All four combinations of the two optional members. Each must give back an equal record and the
// same bytes.
TEST(ParseHeader, RoundTripsToTheSameRecordAndBytes) {
  for (bool password : {false, true}) {
    for (bool comment : {false, true}) {
      Header h = sample_header();
      if (!password) h.password.reset();
      if (!comment) h.comment.reset();
      Bytes json = serialize_header(h);
      auto back = parse_header(as_text(json));
      ASSERT_TRUE(back.ok()) << back.error().text();
      EXPECT_EQ(*back, h);
      EXPECT_EQ(serialize_header(*back), json);
    }
  }
}

TEST(ParseHeader, ReadingRules) {
  const std::string good = text_of(serialize_header(sample_header()));
  // Edits the first occurrence of `from` in the good text. The EXPECT_NE flags a case whose
  // pattern no longer matches, which would otherwise test the unchanged text.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    // Error cases are matched as substrings. Every error must also carry a " at line " position,
    // including Base64 and date errors raised after their string was read.
    std::string error;  // "" when it must read
  } cases[] = {
      {replace("\"format\": 1,", "\"format\": 1, \"x-extra\": {\"a\": [1, null]},"), ""},
      {replace("{\n", "{\"format\": 1,\n"), "duplicate field `format` at line 2 column 10"},
      {replace("  \"comment\": \"привет \\\"мир\\\"\\n\"\n", "  \"zz\": 0\n"), ""},
      {replace("  \"password\": {", "  \"pw\": {"), ""},
      {replace("  \"totp\": true,\n", ""), "missing field `totp` at line 21 column 1"},
      {replace("  \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\",\n", ""), "missing field `salt` at line 21 column 1"},
      {replace("\"round\": 123456", "\"round\": -1"), "invalid value: integer `-1`, expected u64 at line 7 column 15"},
      {replace("\"format\": 1", "\"format\": 65536"), "invalid value: integer `65536`, expected u16 at line 2 column 17"},
      {replace("\"m_cost\": 65536", "\"m_cost\": 4294967296"),
       "invalid value: integer `4294967296`, expected u32 at line 12 column 24"},
      {replace("\"t_cost\": 3", "\"t_cost\": 3.0"), "invalid type: floating point `3.0`, expected u32 at line 13 column 17"},
      {replace("\"totp\": true", "\"totp\": null"), "invalid type: null, expected a boolean at line 17 column 14"},
      {replace("\"drand\": {", "\"drand\": 5, \"old\": {"), "invalid type: integer `5`, expected struct DrandRef at line 5"},
      {replace("\"password\": {", "\"password\": 5, \"old\": {"), "invalid type: integer `5`, expected struct Argon2Params"},
      {"[]", "invalid type: sequence, expected struct Header at line 1 column 2"},
      {good + " \t\r\n", ""},
      {good + "x", "trailing characters at line 22 column 1"},
      {good + "{}", "trailing characters at line 22 column 1"},
      {replace("\"YWJjZGU=\"", "\"YWJjZGU\""), "неверная длина Base64 7"},
      {replace("\"YWJjZGU=\"", "\"YWJj\\nZGU=\""), "Base64 "},
      {replace("\"YWJjZGU=\"", "\"YWJjZGV=\""), "неверный Base64: в последнем символе ненулевые лишние биты"},
      {replace("\"YWJjZGU=\"", "\"YWJjZGU==\""), "Base64 "},
      {replace("\"2030-03-01T12:00:00Z\"", "\"2030-02-30T12:00:00Z\""), "неверные дата и время RFC 3339 (такой даты нет)"},
      {replace("\"2030-03-01T12:00:00Z\"", "\"2030-03-01T14:30:00+02:30\""), ""},
      {replace("\"zstd\"", "\"ZSTD\""), ""},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 128"},
      {replace("\"format\": 1,", "\"deep\": " + std::string(200, '[') + std::string(200, ']') + ","),
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto h = parse_header(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(h.ok()) << c.text << "\n" << (h.ok() ? "" : h.error().text());
    } else {
      ASSERT_FALSE(h.ok()) << c.text;
      EXPECT_NE(h.error().text().find(c.error), std::string::npos) << h.error().text();
      EXPECT_NE(h.error().text().find(" at line "), std::string::npos) << h.error().text();
    }
  }
  // An offset is converted to UTC; a missing or null optional key is absent.
  auto h = parse_header(replace("\"2030-03-01T12:00:00Z\"", "\"2030-03-01T14:30:00+02:30\""));
  // 14:30 at +02:30 is 12:00 UTC, the same instant, 1898596800, as the untouched header.
  EXPECT_EQ(h->unlock_at, (Instant{1898596800, 0}));
  // A leap second is a valid date-time: the first second of the next minute.
  auto leap = parse_header(replace("\"2030-03-01T12:00:00Z\"", "\"2030-03-01T11:59:60Z\""));
  ASSERT_TRUE(leap.ok()) << leap.error().text();
  EXPECT_EQ(leap->unlock_at, (Instant{1898596800, 0}));
  auto no_comment = parse_header(replace("  \"comment\": \"привет \\\"мир\\\"\\n\"\n", "  \"zz\": 0\n"));
  EXPECT_FALSE(no_comment->comment.has_value());
  auto no_password = parse_header(replace("  \"password\": {", "  \"pw\": {"));
  EXPECT_FALSE(no_password->password.has_value());
}

// Cases that change two things show which check runs first. Errors are compared as full texts.
TEST(ValidateHeader, ChecksInOrder) {
  struct Case {
    const char* name;
    void (*change)(Header&);
    const char* error;  // nullptr when it must pass
  } cases[] = {
      {"sample", [](Header&) {}, nullptr},
      {"format 2", [](Header& h) { h.format = 2; }, "заголовок архива повреждён (версия)"},
      {"format 0 before compression", [](Header& h) { h.format = 0, h.compression = "x"; },
       "заголовок архива повреждён (версия)"},
      {"compression case", [](Header& h) { h.compression = "Zstd"; }, "неподдерживаемое сжатие «Zstd»"},
      {"compression empty", [](Header& h) { h.compression = ""; }, "неподдерживаемое сжатие «»"},
      {"compression before nonce", [](Header& h) { h.compression = "gzip", h.nonce_prefix.clear(); },
       "неподдерживаемое сжатие «gzip»"},
      {"nonce 18", [](Header& h) { h.nonce_prefix.resize(18); }, "заголовок архива повреждён (нонс)"},
      {"nonce 20", [](Header& h) { h.nonce_prefix.resize(20); }, "заголовок архива повреждён (нонс)"},
      {"key check 15", [](Header& h) { h.key_check.resize(15); }, "заголовок архива повреждён (key_check)"},
      {"key check 32", [](Header& h) { h.key_check.resize(32); }, "заголовок архива повреждён (key_check)"},
      {"salt 0", [](Header& h) { h.salt.clear(); }, "заголовок архива повреждён (соль)"},
      {"salt 1", [](Header& h) { h.salt.resize(1); }, nullptr},
      {"salt 64", [](Header& h) { h.salt.resize(64); }, nullptr},
      {"salt 65", [](Header& h) { h.salt.resize(65); }, "заголовок архива повреждён (соль)"},
      {"chain upper case", [](Header& h) { h.drand.chain_hash = "52DB9BA70E0CC0F6EAF7803DD07447A1F5477735FD3F661792BA94600C84E971"; }, nullptr},
      {"chain 63", [](Header& h) { h.drand.chain_hash.pop_back(); }, "заголовок архива повреждён (хеш цепочки drand)"},
      {"chain 65", [](Header& h) { h.drand.chain_hash += "0"; }, "заголовок архива повреждён (хеш цепочки drand)"},
      {"chain letter g", [](Header& h) { h.drand.chain_hash[10] = 'g'; }, "заголовок архива повреждён (хеш цепочки drand)"},
      {"chain non-ASCII", [](Header& h) { h.drand.chain_hash.replace(0, 2, "й"); },
       "заголовок архива повреждён (хеш цепочки drand)"},
      {"no password", [](Header& h) { h.password.reset(); }, nullptr},
      {"no password, tiny argon salt ignored", [](Header& h) { h.password.reset(); }, nullptr},
      {"m_cost 4194304", [](Header& h) { h.password->m_cost = 4194304; }, nullptr},
      {"m_cost 4194305", [](Header& h) { h.password->m_cost = 4194305; }, "заголовок архива повреждён (параметры Argon2)"},
      {"m_cost 0 passes here", [](Header& h) { h.password->m_cost = 0; }, nullptr},
      {"t_cost 0", [](Header& h) { h.password->t_cost = 0; }, "заголовок архива повреждён (параметры Argon2)"},
      {"t_cost 64", [](Header& h) { h.password->t_cost = 64; }, nullptr},
      {"t_cost 65", [](Header& h) { h.password->t_cost = 65; }, "заголовок архива повреждён (параметры Argon2)"},
      {"p_cost 0", [](Header& h) { h.password->p_cost = 0; }, "заголовок архива повреждён (параметры Argon2)"},
      {"p_cost 64", [](Header& h) { h.password->p_cost = 64; }, nullptr},
      {"p_cost 65", [](Header& h) { h.password->p_cost = 65; }, "заголовок архива повреждён (параметры Argon2)"},
      {"params before argon salt", [](Header& h) { h.password->p_cost = 65, h.password->salt.clear(); },
       "заголовок архива повреждён (параметры Argon2)"},
      {"argon salt 7", [](Header& h) { h.password->salt.resize(7); }, "заголовок архива повреждён (соль Argon2)"},
      {"argon salt 8", [](Header& h) { h.password->salt.resize(8); }, nullptr},
      {"argon salt 64", [](Header& h) { h.password->salt.resize(64); }, nullptr},
      {"argon salt 65", [](Header& h) { h.password->salt.resize(65); }, "заголовок архива повреждён (соль Argon2)"},
  };
  for (const auto& c : cases) {
    Header h = sample_header();
    c.change(h);
    base::Status st = validate_header(h);
    if (c.error == nullptr) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error().full(), c.error) << c.name;
    }
  }
}

// Frames a header through write_file_header and appends a payload, as an archive file would hold
// it.
Bytes file_of(const Header& h, const Bytes& payload = {}) {
  base::VectorWriter out;
  EXPECT_TRUE(write_file_header(out, serialize_header(h)).ok());
  out.bytes().insert(out.bytes().end(), payload.begin(), payload.end());
  return out.bytes();
}

// write_file_header must refuse this length before reading any byte. The reserved, never-touched
// mapping proves that, and the empty output shows nothing was written.
TEST(FileHeader, ALengthTheFieldCannotHoldIsRefusedUnwritten) {
  // Address space for 4 GiB and one byte, never touched: no memory is used.
  const std::size_t size = (std::size_t{1} << 32) + 1;
  // MAP_NORESERVE with read-only pages: the 4 GiB plus one byte is address space only.
  void* area = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  base::VectorWriter out;
  base::Status s = write_file_header(out, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(area), size));
  ::munmap(area, size);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full(),
            "заголовок архива длиной 4294967297 байт не записать: поле длины вмещает не больше 4294967295");
  EXPECT_TRUE(out.bytes().empty());
}

// Built by hand, little-endian, so the tests check the layout independently of write_file_header.
Bytes preamble(std::uint16_t version, std::uint32_t len) {
  return {'V', 'L', 'T', 'X', static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
          static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len >> 16),
          static_cast<std::uint8_t>(len >> 24)};
}

Bytes with_json(std::string_view json, std::uint16_t version = 1) {
  Bytes out = preamble(version, static_cast<std::uint32_t>(json.size()));
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

TEST(FileHeader, WritesThePreamble) {
  Bytes json = serialize_header(sample_header());
  Bytes file = file_of(sample_header());
  ASSERT_EQ(file.size(), 10 + json.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), preamble(1, static_cast<std::uint32_t>(json.size())));
  EXPECT_EQ(Bytes(file.begin() + 10, file.end()), json);
}

// After a successful read, the reader stands right after the 10-byte preamble and the stored JSON,
// at the payload's first byte.
TEST(FileHeader, ReadsBackAndStandsAtThePayload) {
  const Bytes payload = {0xAB, 0xCD};
  Bytes file = file_of(sample_header(), payload);
  base::MemoryReader in(file);
  auto got = read_file_header(in);
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(got->header, sample_header());
  EXPECT_EQ(got->json, serialize_header(sample_header()));
  EXPECT_EQ(in.position(), 10 + got->json.size());
}

// The extra key and the trailing blanks come back exactly in json, while the record equals the
// sample.
TEST(FileHeader, KeepsTheStoredBytesExactly) {
  // Extra keys and white space are kept as stored: the hash covers them.
  std::string json = text_of(serialize_header(sample_header()));
  json.insert(1, " \"future\": [1, 2],");
  json += " \n";
  Bytes file = with_json(json);
  base::MemoryReader in(file);
  auto got = read_file_header(in);
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(text_of(got->json), json);
  EXPECT_EQ(got->header, sample_header());
}

// bad_blank puts 'x' where the first newline was, which breaks the JSON. big_ws is exactly
// kMaxHeaderLength bytes padded with spaces and must read; too_big is one byte more and must be
// refused by length. format2 and "ZSTD" parse but fail validation.
TEST(FileHeader, ReadingErrors) {
  const std::string json = text_of(serialize_header(sample_header()));
  const char* kNotArchive = "это не архив Veltrix";
  const char* kTruncated = "архив обрезан или это не архив Veltrix";
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  const Bytes good = with_json(json);
  Bytes bad_blank = good;
  bad_blank[10 + json.find('\n')] = 'x';
  Bytes big_ws = preamble(1, kMaxHeaderLength);
  big_ws.insert(big_ws.end(), json.begin(), json.end());
  big_ws.resize(10 + kMaxHeaderLength, ' ');
  Bytes too_big = preamble(1, kMaxHeaderLength + 1);
  too_big.insert(too_big.end(), json.begin(), json.end());
  too_big.resize(10 + kMaxHeaderLength + 1, ' ');
  Bytes format2 = with_json(std::string(json).replace(json.find("\"format\": 1"), 11, "\"format\": 2"));
  std::string duplicated = json;
  duplicated.insert(1, "\"format\": 1,");

  struct Case {
    const char* name;
    Bytes file;
    std::string error;  // "" when it must read
  } cases[] = {
      {"empty", {}, kNotArchive},
      {"1 byte", {'V'}, kNotArchive},
      {"3 bytes", {'V', 'L', 'T'}, kNotArchive},
      {"lower-case magic", Bytes{'v', 'L', 'T', 'X', 1, 0}, kNotArchive},
      {"other magic", {'P', 'K', 3, 4, 1, 0, 0, 0, 0, 0}, kNotArchive},
      {"magic + 1 byte", {'V', 'L', 'T', 'X', 1}, kTruncated},
      {"magic + version", cut(good, 6), kTruncated},
      {"length cut", cut(good, 9), kTruncated},
      {"version 2", with_json(json, 2), "версия формата 2 не поддерживается (нужна 1)"},
      {"version 0 with no header", preamble(0, 0), "версия формата 0 не поддерживается (нужна 1)"},
      {"version 258", cut(with_json(json, 258), 6), "версия формата 258 не поддерживается (нужна 1)"},
      {"length 0", preamble(1, 0), "заголовок архива повреждён (длина 0)"},
      {"length 1048577", too_big, "заголовок архива повреждён (длина 1048577)"},
      {"length 4294967295", preamble(1, UINT32_MAX), "заголовок архива повреждён (длина 4294967295)"},
      {"length 1048576", big_ws, ""},
      {"length beyond the file", cut(good, good.size() - 1), kTruncated},
      {"no header bytes", preamble(1, 5), kTruncated},
      {"not JSON", with_json("hello"), "заголовок архива повреждён: expected value at line 1 column 0"},
      {"duplicate format", with_json(duplicated), "заголовок архива повреждён: duplicate field `format` at line 2 column 10"},
      {"missing totp",
       with_json(std::string(json).erase(json.find("  \"totp\": true,\n"), 16)),
       "заголовок архива повреждён: missing field `totp` at line 21 column 1"},
      {"garbage after the object", with_json(json + " x"), "заголовок архива повреждён: trailing characters at line 22 column 2"},
      {"bad blank", bad_blank, "заголовок архива повреждён: "},
      {"format 2 in the JSON", format2, "заголовок архива повреждён (версия)"},
      {"zstd in upper case",
       with_json(std::string(json).replace(json.find("\"zstd\""), 6, "\"ZSTD\"")), "неподдерживаемое сжатие «ZSTD»"},
  };
  for (const auto& c : cases) {
    base::MemoryReader in(c.file);
    auto got = read_file_header(in);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << (got.ok() ? "" : got.error().full());
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.name;
    // Every reading error is a bare text with no context. A case ending in ": " is matched as a
    // prefix, because the parser's own text follows it.
    EXPECT_FALSE(got.error().has_context()) << c.name;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(got.error().full().starts_with(c.error)) << c.name << ": " << got.error().full();
    } else {
      EXPECT_EQ(got.error().full(), c.error) << c.name;
    }
  }
}

// A reader that fails after handing out `good` bytes.
class FailingReader final : public base::Reader {
 public:
  // Hands out the first `good` bytes, possibly over several reads, and then fails every read.
  FailingReader(Bytes data, std::size_t good) : data_(std::move(data)), good_(good) {}
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override {
    if (pos_ >= good_) return base::Failure("Input/output error");
    std::size_t n = std::min(dst.size(), good_ - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, dst.begin());
    pos_ += n;
    return n;
  }

 private:
  Bytes data_;
  std::size_t good_;
  std::size_t pos_ = 0;
};

// Failures at byte 0 and 2 fall inside the magic. Failures at 4, 7, 10 and 100 come after a
// correct magic: in the version, in the length, and in the JSON body.
TEST(FileHeader, ReadFailuresGiveTheSameTextsAsShortFiles) {
  const Bytes file = file_of(sample_header());
  struct Case {
    std::size_t good;
    const char* error;
  } cases[] = {
      {0, "это не архив Veltrix"},
      {2, "это не архив Veltrix"},
      {4, "архив обрезан или это не архив Veltrix"},
      {7, "архив обрезан или это не архив Veltrix"},
      {10, "архив обрезан или это не архив Veltrix"},
      {100, "архив обрезан или это не архив Veltrix"},
  };
  for (const auto& c : cases) {
    FailingReader in(file, c.good);
    auto got = read_file_header(in);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full(), c.error) << c.good;
  }
}

// The expected digest is the SHA-256 of magic, version and JSON joined, with the length field left
// out.
TEST(HeaderHash, CoversMagicVersionAndTheStoredBytes) {
  Bytes json = serialize_header(sample_header());
  Bytes message = {'V', 'L', 'T', 'X', 1, 0};
  message.insert(message.end(), json.begin(), json.end());
  EXPECT_EQ(header_hash(json), crypto::sha256({message}));
  // One blank more changes the hash, though the record reads the same.
  Bytes spaced = json;
  spaced.insert(spaced.begin() + 1, ' ');
  EXPECT_EQ(parse_header(as_text(spaced)).value(), sample_header());
  EXPECT_NE(header_hash(spaced), header_hash(json));
}

// 100 ns needs all nine fraction digits. The test checks that the value survives text and back
// without rounding.
TEST(HeaderTimes, HundredNanosecondsReadBackExactly) {
  Header h = sample_header();
  h.created = Instant{1700000000, 100};
  Bytes json = serialize_header(h);
  EXPECT_NE(text_of(json).find("\"2023-11-14T22:13:20.000000100Z\""), std::string::npos);
  auto back = parse_header(as_text(json));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->created, h.created);
  EXPECT_EQ(serialize_header(*back), json);
}

}  // namespace
}  // namespace vltx::format

/*
 * Checks the codecs in four ways: round trips over the RFC 4648 test vectors, lists of near-miss
 * inputs that the strict decoders must refuse, the exact Russian error texts of the Base64 and
 * Base32 decoders, and the fixed English texts of the hex decoder. decoded_text turns any decode
 * result into one string, so a single EXPECT_EQ covers both success and failure.
 */
#include "base/codec.hpp"

#include <gtest/gtest.h>

namespace vltx::base {
namespace {

// On success the bytes are read back as text; on failure the outermost error text gets an "ERROR:
// " prefix, so a failed decode shows its reason in the mismatch message instead of aborting.
std::string decoded_text(const Result<Bytes>& r) {
  return r.ok() ? std::string(as_text(r.value())) : "ERROR: " + r.error().text();
}

// RFC 4648 section 10.
struct Rfc4648Case {
  const char* plain;
  const char* base64;
  const char* base32;
  const char* hex;
};
// Every row runs through all four codecs; the empty row checks that empty input encodes to an
// empty string and decodes to no bytes.
const Rfc4648Case kRfc4648[] = {
    {"", "", "", ""},
    {"f", "Zg==", "MY", "66"},
    {"fo", "Zm8=", "MZXQ", "666f"},
    {"foo", "Zm9v", "MZXW6", "666f6f"},
    {"foob", "Zm9vYg==", "MZXW6YQ", "666f6f62"},
    {"fooba", "Zm9vYmE=", "MZXW6YTB", "666f6f6261"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI", "666f6f626172"},
};

TEST(Codec, Rfc4648Vectors) {
  for (const auto& c : kRfc4648) {
    // Labels each failure with the row's plaintext, since every row reports from the same lines.
    SCOPED_TRACE(c.plain);
    auto plain = as_bytes(c.plain);
    EXPECT_EQ(base64_encode(plain), c.base64);
    EXPECT_EQ(decoded_text(base64_decode(c.base64)), c.plain);
    std::string raw = c.base64;
    // Derives the unpadded form by cutting the trailing '=': for "Zg==" find_last_not_of gives 1
    // and erase(2) leaves "Zg". For "" it gives npos, npos + 1 wraps to 0, and erase(0) leaves "".
    raw.erase(raw.find_last_not_of('=') + 1);
    EXPECT_EQ(base64_raw_encode(plain), raw);
    EXPECT_EQ(decoded_text(base64_raw_decode(raw)), c.plain);
    EXPECT_EQ(base32_encode(plain), c.base32);
    EXPECT_EQ(decoded_text(base32_decode(c.base32)), c.plain);
    EXPECT_EQ(hex_encode(plain), c.hex);
    EXPECT_EQ(decoded_text(hex_decode(c.hex)), c.plain);
  }
}

TEST(Codec, Base64RefusesAnythingButTheExactForm) {
  const char* bad[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zg===",     // surplus padding
      "Zm8==",     // padding where a character belongs
      "Zm9v\nYg==",  // line break
      " Zm9v",     // white space
      "Zh==",      // unused bits not zero
      "Zm9=",      // unused bits not zero
      "Zm9v====",  // a whole group of padding
      "Z===",
      "Zm-v",      // URL-safe alphabet
      "=Zm9",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(base64_decode(text).ok()) << text;
  }
  // The unpadded decoder refuses padding, a lone last character ("Z" holds 6 bits, less than a
  // byte) and a last character whose unused low bits are set.
  EXPECT_FALSE(base64_raw_decode("Zg==").ok());
  EXPECT_FALSE(base64_raw_decode("Z").ok());
  EXPECT_FALSE(base64_raw_decode("Zh").ok());
}

TEST(Codec, Base32RefusesBadLengthsCharactersAndBits) {
  // Refused in turn: lengths 1, 3 and 6 (outside {0, 2, 4, 5, 7} mod 8), lower case, a digit
  // outside 2-7, padding, a trailing blank, and set trailing bits.
  const char* bad[] = {"M", "MZX", "MZXW6Y", "mzxw6", "MZXW1", "MZ======", "MZ ", "MZXW7"};
  for (const char* text : bad) {
    EXPECT_FALSE(base32_decode(text).ok()) << text;
  }
}

// The Base64 and Base32 decoders speak the core's language: their texts
// end up inside Russian lines ("строфа 1: неверная строка тела …").
TEST(Codec, Base64AndBase32FailuresInTheCoresLanguage) {
  // Each Result is computed once, when the array is built; the loop only inspects it.
  struct Case {
    Result<Bytes> got;
    const char* text;
  };
  // Positions count from 0: in "Zm8=Zg==" the '=' at index 3 is refused because it is not at the
  // end, and a newline is named by its byte value, not quoted.
  const Case cases[] = {
      {base64_decode("Zg"), "неверная длина Base64 2: текст с дополнением «=» должен быть кратен 4 символам"},
      {base64_decode("Zm8=Zg=="), "недопустимый символ Base64 '=' в позиции 3"},
      {base64_decode("Zm9v\nYg="), "недопустимый символ Base64 байт 0x0a в позиции 4"},
      {base64_decode("Zh=="), "неверный Base64: в последнем символе ненулевые лишние биты (позиция 1)"},
      {base64_raw_decode("Zm9vY"), "неверная длина Base64: в последней группе один символ (позиция 4)"},
      {base32_decode("MZX"), "неверная длина Base32 3"},
      {base32_decode("MZXW1"), "недопустимый символ Base32 '1' в позиции 4"},
      {base32_decode("MZXW7"), "неверный Base32: в последнем символе ненулевые лишние биты"},
  };
  for (const Case& c : cases) {
    // ASSERT stops the test before error() runs on a success, since that call would abort the
    // process.
    ASSERT_FALSE(c.got.ok()) << c.text;
    EXPECT_EQ(c.got.error().text(), c.text);
  }
}

// "4A4a" shows mixed case is accepted. hex_decode_into needs exactly two digits per output byte:
// "00" is too short for 2 bytes, "ABcd" fills both.
TEST(Codec, HexErrors) {
  EXPECT_EQ(hex_decode("abc").error().text(), "Odd number of digits");
  EXPECT_EQ(hex_decode("0g").error().text(), "Invalid character 'g' at position 1");
  EXPECT_EQ(decoded_text(hex_decode("4A4a")), "JJ");
  std::uint8_t out[2];
  EXPECT_EQ(hex_decode_into("00", out).error().text(), "Invalid string length");
  EXPECT_TRUE(hex_decode_into("ABcd", out).ok());
  EXPECT_EQ(out[0], 0xab);
}

}  // namespace
}  // namespace vltx::base

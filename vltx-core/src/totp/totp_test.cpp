/*
 * Tests secrets, links and codes. New secrets are 20 fresh bytes, and Base32 formatting reads back
 * from every accepted way of typing it. The exact error texts, the order in which read_totp_secret
 * tries whole text, labelled lines, links and free text, and label escaping are all checked. The
 * RFC 6238 SHA-1 vectors are checked, along with the step window and typing rules of totp_code
 * under fixed clocks. Errors are compared as full text, so a changed message in the header must
 * change here too.
 */
#include "totp/totp.hpp"

#include <gtest/gtest.h>

#include <string>

using vltx::base::Bytes;

namespace vltx::totp {
namespace {

// Must match the header's messages exactly; A–Z and 2–7 use en dashes, not hyphens.
const char* kBase32Error = "секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)";
const char* kTooShort = "секрет 2FA слишком короткий";

// The raw bytes of the string, with no terminator.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Bytes start, start + 7, start + 14 and so on, wrapping mod 256; seq(3, 3) is 3, 10, 17.
Bytes seq(std::size_t n, std::uint8_t start) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + 7 * i);
  return out;
}

// The bytes of a secret, for comparisons in tests.
Bytes bytes_in(const base::SecretBytes& s) { return Bytes(s.span().begin(), s.span().end()); }

// Two equal 20-byte random draws are practically impossible, so inequality shows that each call
// draws anew.
TEST(TotpSecret, NewSecretsAreTwentyFreshBytes) {
  Bytes a = bytes_in(new_totp_secret()), b = bytes_in(new_totp_secret());
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
}

TEST(TotpSecret, FormatsInGroupsOfFour) {
  const Bytes secret = seq(20, 3);
  std::string text = format_totp_secret(secret);
  // 20 bytes are 160 bits and 32 Base32 characters: 8 groups, 7 blanks, 39 characters, with blanks
  // at every index that is 4 mod 5.
  ASSERT_EQ(text.size(), 39u);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 5 == 4) {
      EXPECT_EQ(text[i], ' ') << i;
    } else {
      EXPECT_NE(text[i], ' ') << i;
    }
  }
  EXPECT_EQ(format_totp_secret(base::as_bytes("12345678901234567890")), "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ");
  // 11 bytes are 88 bits, 18 characters; the last group is short, with no padding and no trailing
  // blank.
  EXPECT_EQ(format_totp_secret(Bytes(11, 0)), "AAAA AAAA AAAA AAAA AA");
  EXPECT_EQ(format_totp_secret({}), "");
}

TEST(TotpSecret, ParsesEveryFormOfTheSameText) {
  const Bytes secret = seq(20, 3);
  const std::string text = format_totp_secret(secret);
  std::string plain;
  for (char c : text) {
    if (c != ' ') plain += c;
  }
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string hyphens = text;
  for (char& c : hyphens) c = c == ' ' ? '-' : c;
  std::string lines = text;
  for (char& c : lines) c = c == ' ' ? '\n' : c;
  // Each form differs only in what parsing drops or folds: blanks, hyphens, line ends, lower case,
  // trailing '=' and non-ASCII Unicode white space given as UTF-8 bytes.
  const std::string forms[] = {
      text,
      plain,
      lower,
      hyphens,
      lines,
      plain + "=",
      plain + "======",
      "  " + text + "\r\n",
      "\t" + plain.substr(0, 8) + "\xC2\xA0" + plain.substr(8, 8) + "\xE3\x80\x80" + plain.substr(16) + "\xE2\x80\xAF",
      "-" + plain + "-",
  };
  for (const auto& form : forms) {
    auto got = parse_totp_secret(form);
    ASSERT_TRUE(got.ok()) << form << ": " << got.error().text();
    EXPECT_EQ(bytes_in(*got), secret) << form;
  }
  // The secret value of a link reads back too.
  std::string uri = otpauth_uri(secret, "x");
  // The value runs from after "secret=" to the first '&', which opens the issuer parameter.
  auto at = uri.find("secret=") + 7;
  EXPECT_EQ(bytes_in(parse_totp_secret(uri.substr(at, uri.find('&') - at)).value()), secret);
}

TEST(TotpSecret, ParseErrors) {
  struct Case {
    std::string text;
    const char* error;  // nullptr when it must read
  } cases[] = {
      {"", kTooShort},
      {"   ", kTooShort},
      {"AAAAAAAAAAAAAAA", kTooShort},      // 15 characters, 9 bytes
      {"AAAAAAAAAAAAAAAA", nullptr},       // 16 characters, 10 bytes
      {"AAAAAAAAAAAAAA", kBase32Error},    // 14 characters: 6 mod 8
      {"AAAAAAAAAAAAAAAA0", kBase32Error},
      {"AAAAAAAAAAAAAAA1", kBase32Error},
      {"AAAAAAAAAAAAAAA8", kBase32Error},
      {"AAAAAAAAAAAAAAA9", kBase32Error},
      {"AAAAAAAAAAAAAAAЖ", kBase32Error},
      {"AAAAAAAAAAAAAAAé", kBase32Error},
      {"AAAAAAAA=AAAAAAAA", kBase32Error},
      {"AAAAAAAAAAAAAAAA" "A", kBase32Error},     // 17: 1 mod 8
      {"AAAAAAAAAAAAAAAA" "AAA", kBase32Error},   // 19: 3 mod 8
      {"AAAAAAAAAAAAAAAA" "AAAAAA", kBase32Error},  // 22: 6 mod 8
      {"AAAAAAAAAAAAAAAB", nullptr},       // 80 bits: no unused bits
      {"AAAAAAAAAAAAAAAAAB", kBase32Error},  // 90 bits: non-zero unused bits
      {"AAAAAAAAAAAAAAAA_", kBase32Error},
      {"AAAAAAAAAAAAAAAA\xff", kBase32Error},
  };
  // Empty or blank text decodes to no bytes and so fails the length check. '0', '1', '8', '9',
  // '_', non-ASCII letters, a bad byte and an inner '=' are kept and fail decoding. Lengths of 1,
  // 3 or 6 mod 8 fail decoding too.
  for (const auto& c : cases) {
    auto got = parse_totp_secret(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(got.ok()) << c.text;
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error().full(), c.error) << c.text;
    }
  }
}

// 9 bytes are 72 bits in 15 characters (75 bits, 3 unused); 10 bytes are exactly 80 bits in 16.
TEST(TotpSecret, LengthBoundary) {
  // 9 bytes (15 valid characters) are too short, 10 bytes (16) are enough.
  EXPECT_EQ(parse_totp_secret(std::string(base::base32_encode(Bytes(9, 0xAB)))).error().full(), kTooShort);
  EXPECT_EQ(base::base32_encode(Bytes(9, 0xAB)).size(), 15u);
  EXPECT_EQ(bytes_in(parse_totp_secret(base::base32_encode(Bytes(10, 0xAB))).value()), Bytes(10, 0xAB));
}

TEST(TotpSecretText, FoundInTheWholeTextALabelledLineOrALink) {
  const std::string grouped = "JBSW Y3DP EHPK 3PXP";
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // nullptr: reads as the secret above
  };
  // In the saved files the archive path comes first on a labelled line; its value holds '/' and
  // never parses, so the secret line after it wins. CRLF leaves '\r', which parsing drops as white
  // space.
  const Case cases[] = {
      {"bare", "JBFHX9CSUMMI2IFV", nullptr},
      {"grouped lower case", "jbsw y3dp ehpk 3pxp", nullptr},
      {"dashes and padding", "JBSW-Y3DP-EHPK-3PXP====", nullptr},
      {"saved file", "Veltrix 2FA\nАрхив: /home/u/пример.vltx\nСекрет: " + grouped +
                         "\nСсылка: otpauth://totp/Veltrix:x?secret=JBFHX9CSUMMI2IFV&issuer=Veltrix\n", nullptr},
      {"saved file with CRLF", "Veltrix 2FA\r\nSecret: " + grouped + "\r\n", nullptr},
      {"saved file whose label has no ASCII colon", "Veltrix 2FA\n密钥：" + grouped +
                                                        "\n链接：otpauth://totp/Veltrix:x?secret=JBFHX9CSUMMI2IFV\n", nullptr},
      {"a line holding the secret alone", "Secret:\n" + grouped, nullptr},
      {"the link the console prints", otpauth_uri(bytes_of("Hello!\xDE\xAD\xBE\xEF"), "a.vltx"), nullptr},
      {"link inside prose", "see otpauth://totp/Veltrix:a%20b?secret=JBFHX9CSUMMI2IFV&issuer=Veltrix&digits=6", nullptr},
      {"link at the line's end", "x secret=JBFHX9CSUMMI2IFV", nullptr},
      {"too short", "JBSWY3DP", kTooShort},
      {"not Base32", "0189 !!!", kBase32Error},
      {"no secret on any line", "hello\nworld: 1\nsecret=&\n", kBase32Error},
      {"empty", "", kTooShort},
  };
  // When nothing reads, the error is that of the whole text: "no secret on any line" fails as
  // Base32, while "empty" is too short.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = read_totp_secret(c.text);
    if (c.error != nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().full();
      // Compared through the formatted text, so a pass means the same bytes as "JBSW Y3DP EHPK
      // 3PXP".
      EXPECT_EQ(format_totp_secret(got->span()), grouped);
    }
  }
}

TEST(TotpSecretText, FirstLineWithASecretWins) {
  const std::string other = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "1234567890" twice
  // Both lines are labelled and the first that parses wins, so line A's secret comes back, not
  // line B's.
  auto got = read_totp_secret("title\nA: " + other + "\nB: JBFHX9CSUMMI2IFV\n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(bytes_in(*got), bytes_of("12345678901234567890"));
}

// A "secret=" in free text, such as the archive's path that the saved file
// lists first, never wins over the secret line or the link's parameter.
TEST(TotpSecretText, TheSecretLineAndTheLinkComeBeforeFreeText) {
  // The name holds "secret=" with a valid 16-character value, so only the order of the passes
  // keeps it from winning.
  const std::string archive = "/home/u/y?secret=AAAAAAAAAAAAAAAA&.vltx";
  // In the link the label is percent-escaped, so the '?', '=' and '&' of the name cannot act as
  // link parameters.
  const std::string link = otpauth_uri(bytes_of("Hello!\xDE\xAD\xBE\xEF"), "y?secret=AAAAAAAAAAAAAAAA&.vltx");
  const std::string grouped = "JBSW Y3DP EHPK 3PXP";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"the saved file", "Veltrix 2FA\nАрхив: " + archive + "\nСекрет: " + grouped + "\nСсылка: " + link + "\n"},
      {"the saved file in English", "Veltrix 2FA\nArchive: " + archive + "\nSecret: " + grouped + "\nLink: " + link + "\n"},
      {"the saved file in Chinese", "Veltrix 2FA\n归档：" + archive + "\n密钥：" + grouped + "\n链接：" + link + "\n"},
      {"the saved file without its secret line", "Veltrix 2FA\nАрхив: " + archive + "\nСсылка: " + link + "\n"},
      {"the path as free text, then the link", archive + "\n" + link},
      {"a link whose label holds a secret", "otpauth://totp/Veltrix:secret=AAAAAAAAAAAAAAAA?issuer=x&secret=JBFHX9CSUMMI2IFV"},
  };
  // A link line also has a ':' after "otpauth", but its value begins with "//" and never parses,
  // so the labelled pass moves on to the link pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = read_totp_secret(c.text);
    ASSERT_TRUE(got.ok()) << got.error().full();
    EXPECT_EQ(format_totp_secret(got->span()), grouped);
  }
}

TEST(OtpauthUri, EscapesTheLabelByteByByte) {
  const Bytes secret = bytes_of("12345678901234567890");
  EXPECT_EQ(otpauth_uri(secret, "Мой архив.vltx"),
            "otpauth://totp/Veltrix:%D0%9C%D0%BE%D0%B9%20%D0%B0%D1%80%D1%85%D0%B8%D0%B2.vltx"
            "?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Veltrix&algorithm=SHA1&digits=6&period=30");
  // Only ASCII letters, digits, '-', '.' and '_' survive. '~' and the reserved characters become
  // upper-case hex escapes, and each UTF-8 byte of the Cyrillic label is escaped on its own.
  EXPECT_EQ(otpauth_uri(secret, "a-Z_0.9~:/?&=+%"),
            "otpauth://totp/Veltrix:a-Z_0.9%7E%3A%2F%3F%26%3D%2B%25"
            "?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Veltrix&algorithm=SHA1&digits=6&period=30");
}

// RFC 6238 appendix B, SHA-1 rows, last six digits.
TEST(TotpValue, Rfc6238Sha1Vectors) {
  const std::string secret = "12345678901234567890";
  struct Case {
    std::uint64_t t;
    std::uint32_t code;
  } cases[] = {
      {59, 287082}, {1111111109, 81804}, {1111111111, 50471},
      {1234567890, 5924}, {2000000000, 279037}, {20000000000, 353130},
  };
  // The values are numbers, so leading zeros vanish: 81804 is typed as "081804".
  for (const auto& c : cases) EXPECT_EQ(totp_value(base::as_bytes(secret), c.t), c.code) << c.t;
}

TEST(TotpCode, AcceptsTheNeighbouringStepsAndTypingVariants) {
  const Bytes secret = bytes_of("12345678901234567890");
  // 1111111111 lies in step 37037037, which began at 1111111110; totp_code ignores the
  // nanoseconds.
  const base::Instant now{1111111111, 500000000};
  base::Clock clock = [now] { return now; };
  auto code_at = [&](std::uint64_t t) {
    std::string s = std::to_string(totp_value(secret, t));
    return std::string(6 - s.size(), '0') + s;
  };
  const std::string current = code_at(1111111111);
  // The RFC value 50471 with its leading zero.
  ASSERT_EQ(current, "050471");
  struct Case {
    std::string code;
    bool ok;
  } cases[] = {
      {current, true},
      {code_at(1111111111 - 30), true},
      {code_at(1111111111 + 30), true},
      {code_at(1111111111 - 60), false},
      {code_at(1111111111 + 60), false},
      {"050 471", true},
      {"  050471 \t\n", true},
      {"\xC2\xA0" "0 5 0 4 7 1\xE3\x80\x80", true},
      {"050-471", false},
      {"0504710", false},
      {"50471", false},
      {"05047", false},
      {"", false},
      {"abcdef", false},
      {"050\t471", false},
      {"０５０４７１", false},
  };
  // Only ' ' is removed inside the code; a tab, a hyphen, full-width digits or a wrong length
  // fail. Unicode white space is trimmed only at the ends. Steps 60 seconds away lie outside the
  // window.
  for (const auto& c : cases) EXPECT_EQ(totp_code(secret, c.code, clock), c.ok) << "'" << c.code << "'";
}

TEST(TotpCode, EarlyAndPre1970Clocks) {
  const Bytes secret = Bytes(20, 0x42);
  auto code = [&](std::uint64_t t) {
    std::string s = std::to_string(totp_value(secret, t));
    return std::string(6 - s.size(), '0') + s;
  };
  // Below 30 seconds the previous step is step 0.
  base::Clock early = [] { return base::Instant{10, 0}; };
  // At t = 10 the three times are 0, 10 and 40, so step 0 and step 1 (40) are accepted.
  EXPECT_TRUE(totp_code(secret, code(0), early));
  EXPECT_TRUE(totp_code(secret, code(40), early));
  // 70 is in step 2, outside the window.
  EXPECT_FALSE(totp_code(secret, code(70), early));
  base::Clock before = [] { return base::Instant{-100000, 0}; };
  // A clock before 1970 counts as 0, so it behaves as the early clock.
  EXPECT_TRUE(totp_code(secret, code(0), before));
  // The real clock answers with the code of now.
  auto now = static_cast<std::uint64_t>(base::system_now().seconds);
  // code(now) is read just before totp_code reads the clock, so it is the current or the previous
  // step even if a step boundary passes in between.
  EXPECT_TRUE(totp_code(secret, code(now)));
}

}  // namespace
}  // namespace vltx::totp

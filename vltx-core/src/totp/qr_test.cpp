/*
 * Tests otpauth_qr and its segment planner against separate references. A brute-force search over
 * every segmentation checks the planner's bit count. The fixed shapes of a QR symbol (finders,
 * timing row, format bits) and the expected widths at the capacity limits check the symbols
 * themselves. When zbarimg is installed, a real decoder reads the text back. The helpers restate
 * the mode rules on their own rather than reuse the code under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testkit.hpp"
#include "totp/totp.hpp"

namespace vltx::totp {
namespace {

// Count-field width by mode letter and version group (1-9, 10-26, 27-40); any letter other than
// 'N' or 'A' takes the byte row.
int count_bits(char mode, int version) {
  static const int kBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
  int g = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  return kBits[mode == 'N' ? 0 : mode == 'A' ? 1 : 2][g];
}

// Numeric carries only digits; alphanumeric carries digits, upper-case letters and the nine
// symbols listed; byte carries anything. Lower case fits only byte.
bool fits(char mode, char c) {
  if (mode == 'B') return true;
  bool digit = c >= '0' && c <= '9';
  if (mode == 'N') return digit;
  return digit || (c >= 'A' && c <= 'Z') || std::string_view(" $%*+-./:").find(c) != std::string_view::npos;
}

// The bits of one segment, by the formulas of ISO/IEC 18004 section 7.4.
long segment_bits(char mode, std::size_t n, int version) {
  // Example: 5 digits are one full triple (10 bits) plus a pair (7 bits), 17 data bits; with 4
  // mode bits and 10 count bits at version 1 the segment is 31 bits.
  long data = mode == 'N'   ? 10 * long(n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0)
              : mode == 'A' ? 11 * long(n / 2) + 6 * long(n % 2)
                            : 8 * long(n);
  return 4 + count_bits(mode, version) + data;
}

// The fewest bits over every split of the text into segments of any modes,
// searched segment by segment (a different shape from the code under test).
long brute_force_bits(std::string_view text, int version) {
  std::vector<long> best(text.size() + 1, LONG_MAX);
  best[text.size()] = 0;
  // Filled from the end, so best[j] is final before best[i] reads it; the unsigned form i-- > 0
  // runs i from size-1 down to 0.
  for (std::size_t i = text.size(); i-- > 0;) {
    for (char mode : {'N', 'A', 'B'}) {
      // j stops at the first character the mode cannot carry, so each tried segment text[i..j)
      // fits whole; byte always fits, so best[j] is never LONG_MAX when added.
      for (std::size_t j = i + 1; j <= text.size() && fits(mode, text[j - 1]); ++j) {
        best[i] = std::min(best[i], segment_bits(mode, j - i, version) + best[j]);
      }
    }
  }
  // For the empty text this is 0, the value the length-0 case below expects from the planner.
  return best[0];
}

TEST(QrSegments, SplitIsOptimalForEveryShortText) {
  // '1' fits every mode, 'B' alphanumeric and byte, 'b' byte only, so the strings cover every mode
  // boundary.
  const char alphabet[] = {'1', 'B', 'b'};
  // One version per group, because the count-field widths, and with them the best split, change
  // between groups.
  for (int version : {1, 10, 27}) {
    for (std::size_t len = 0; len <= 8; ++len) {
      std::size_t total = 1;
      for (std::size_t k = 0; k < len; ++k) total *= 3;
      for (std::size_t code = 0; code < total; ++code) {
        std::string text;
        // code is read as base-3 digits, least significant first, so each of the 3^len strings
        // comes up once; len 8 gives 6561 per version.
        for (std::size_t k = 0, c = code; k < len; ++k, c /= 3) text += alphabet[c % 3];
        auto plan = detail::plan_qr_segments(text, version);
        ASSERT_EQ(plan.bits, brute_force_bits(text, version)) << "'" << text << "' version " << version;
      }
    }
  }
}

TEST(QrSegments, LongerMixedTextsAreOptimalAndConsistent) {
  const std::string texts[] = {
      "otpauth://totp/Veltrix:a.vltx?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Veltrix&algorithm=SHA1&digits=6"
      "&period=30",
      "0123456789012345678901234567890123456789abcABC123abc 12 12345 1234567 HELLO WORLD hello world",
      "%D0%9C%D0%BE%D0%B9%20%D0%B0%D1%80%D1%85%D0%B8%D0%B2.vltx",
      "a1a1a1a1a11a111a1111a11111a111111a1111111",
      "AB1AB12AB123AB1234AB12345AB123456",
  };
  for (const auto& text : texts) {
    for (int version : {1, 10, 27}) {
      auto plan = detail::plan_qr_segments(text, version);
      EXPECT_EQ(plan.bits, brute_force_bits(text, version)) << text << " " << version;
      // Every byte sits in a mode that can carry it.
      std::string modes = plan.modes;
      // Without the '|' separators there must be exactly one mode letter per byte of the text.
      std::erase(modes, '|');
      ASSERT_EQ(modes.size(), text.size());
      for (std::size_t i = 0; i < text.size(); ++i) EXPECT_TRUE(fits(modes[i], text[i])) << text << " " << i;
      // Never worse than one byte segment.
      EXPECT_LE(plan.bits, segment_bits('B', text.size(), version));
    }
  }
}

// The format information next to the top-left finder: level and mask, after
// the fixed mask 101010000010010 (ISO/IEC 18004 section 7.9).
int format_bits(const QrMatrix& m) {
  int bits = 0;
  // Bits 0-5 are column 8, rows 0-5; row 6 holds timing and is skipped, then (8,7), (8,8), (7,8),
  // and bits 9-14 run left along row 8 from column 5 to column 0.
  for (int i = 0; i <= 5; ++i) bits |= m.dark(8, i) << i;
  bits |= m.dark(8, 7) << 6;
  bits |= m.dark(8, 8) << 7;
  bits |= m.dark(7, 8) << 8;
  for (int i = 9; i < 15; ++i) bits |= m.dark(14 - i, 8) << i;
  // The top two bits of the unmasked value are the level, and M is 00, which the tests check with
  // >> 13.
  return bits ^ 0x5412;
}

// Checks a 7x7 finder at (x0, y0): dark outer ring, light ring, dark 3x3 core.
void expect_finder(const QrMatrix& m, std::size_t x0, std::size_t y0) {
  for (std::size_t y = 0; y < 7; ++y) {
    for (std::size_t x = 0; x < 7; ++x) {
      bool ring = x == 0 || y == 0 || x == 6 || y == 6;
      bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      EXPECT_EQ(m.dark(x0 + x, y0 + y), ring || core) << x0 + x << "," << y0 + y;
    }
  }
}

TEST(OtpauthQr, LinkOfANewSecretIsASmallLevelMCode) {
  const base::Bytes secret(20, 0x5A);
  auto qr = otpauth_qr(otpauth_uri(secret, "archive.vltx"));
  ASSERT_TRUE(qr.has_value());
  // Width is 17 + 4 * version: at most version 7, and the next line requires a whole version.
  EXPECT_LE(qr->width, 17u + 4 * 7);
  EXPECT_EQ((qr->width - 17) % 4, 0u);
  ASSERT_EQ(qr->modules.size(), qr->width * qr->width);
  EXPECT_EQ(format_bits(*qr) >> 13, 0) << "error-correction level must be M";
  expect_finder(*qr, 0, 0);
  expect_finder(*qr, qr->width - 7, 0);
  expect_finder(*qr, 0, qr->width - 7);
  // The timing pattern alternates along row 6 between the finders.
  for (std::size_t x = 8; x < qr->width - 8; ++x) EXPECT_EQ(qr->dark(x, 6), x % 2 == 0) << x;
}

TEST(OtpauthQr, VersionIsTheSmallestForTheBestSplit) {
  struct Case {
    std::string text;
    std::size_t width;
  } cases[] = {
      {"", 21},
      {"hello", 21},
      // A single mode for all of it (byte) needs version 5; split, version 3 suffices.
      {"otpauth://" + std::string(60, '7'), 29},
      // 2331 bytes is what version 40 holds at level M in byte mode.
      {std::string(2331, 'a'), 177},
      // Digits pack tighter: version 40 holds 5,596 of them.
      {std::string(5596, '9'), 177},
  };
  for (const auto& c : cases) {
    auto qr = otpauth_qr(c.text);
    ASSERT_TRUE(qr.has_value()) << c.text.size();
    EXPECT_EQ(qr->width, c.width) << c.text.substr(0, 20);
    EXPECT_EQ(format_bits(*qr) >> 13, 0);
  }
}

// One past each capacity above: 2332 bytes, 5597 digits. The 100000-byte text is refused by the
// length check before any split is planned.
TEST(OtpauthQr, TooLongForVersion40GivesNone) {
  EXPECT_FALSE(otpauth_qr(std::string(2332, 'a')).has_value());
  EXPECT_FALSE(otpauth_qr(std::string(5597, '9')).has_value());
  EXPECT_FALSE(otpauth_qr(std::string(100000, 'x')).has_value());
}

}  // namespace
}  // namespace vltx::totp

namespace vltx::totp {
namespace {

// Reads a matrix back with an independent decoder (zbarimg from zbar-tools),
// from a PBM image with a quiet zone of 4 modules, 4 pixels per module.
std::optional<std::string> decode_with_zbar(const QrMatrix& m, const std::filesystem::path& dir) {
  // Example: width 21 gives a side of (21 + 8) * 4 = 116 pixels.
  const std::size_t scale = 4, quiet = 4, side = (m.width + 2 * quiet) * scale;
  const auto image = dir / "code.pbm";
  const auto out = dir / "decoded.txt";
  {
    // Plain PBM: header, then '1' for dark and '0' for light per pixel. The inner block closes the
    // stream so the file is complete before zbarimg runs.
    std::ofstream pbm(image);
    pbm << "P1\n" << side << " " << side << "\n";
    for (std::size_t py = 0; py < side; ++py) {
      for (std::size_t px = 0; px < side; ++px) {
        std::size_t x = px / scale, y = py / scale;
        // The bounds tests come first, so x - quiet and y - quiet are evaluated only inside the
        // symbol.
        bool dark = x >= quiet && y >= quiet && x < quiet + m.width && y < quiet + m.width &&
                    m.dark(x - quiet, y - quiet);
        pbm << (dark ? '1' : '0');
      }
      pbm << '\n';
    }
  }
  // --raw prints the decoded text alone; -Sdisable then -Sqrcode.enable limit the scan to QR
  // codes.
  std::string cmd = "zbarimg --raw -q -Sdisable -Sqrcode.enable '" + image.string() + "' > '" + out.string() +
                    "' 2>/dev/null";
  // A non-zero exit gives none, which fails the comparison in the test.
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One trailing newline after the decoded text is dropped so the comparison is byte for byte.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(OtpauthQr, AnIndependentDecoderReadsTheText) {
  // Skipped, not failed, where zbarimg is absent.
  if (std::system("command -v zbarimg > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "zbarimg is not installed (scripts/install-deps.sh installs zbar-tools)";
  }
  auto dir = testkit::make_temp_dir("qr");
  // Escaped Cyrillic label, a 10-byte secret, a digit run, every alphanumeric symbol next to lower
  // case, and a long mixed text that needs a version above 9.
  const std::string texts[] = {
      otpauth_uri(base::Bytes(20, 0x5A), "Мой архив.vltx"),
      otpauth_uri(base::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "a"),
      "otpauth://" + std::string(60, '7'),
      "HELLO WORLD 0123456789 hello world $%*+-./: 42",
      std::string(600, 'Q') + "lower" + std::string(500, '5'),
  };
  for (const auto& text : texts) {
    auto qr = otpauth_qr(text);
    ASSERT_TRUE(qr.has_value());
    EXPECT_EQ(decode_with_zbar(*qr, dir), text) << "width " << qr->width;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vltx::totp

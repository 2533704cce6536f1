/*
 * Parsing helpers for the tlock tests. Each one turns text from the vector file into bytes, field
 * elements or points, and throws std::runtime_error on malformed input, so a bad vector fails its
 * test at once.
 */
#include "tlock/test_support.hpp"

#include <stdexcept>

using vltx::base::Bytes;

namespace vltx::tlock::detail::test {

const nlohmann::json& vectors() { return testkit::tlock_vectors(); }

Bytes unhex(const std::string& hex) {
  base::Result<Bytes> r = base::hex_decode(hex);
  if (!r.ok()) throw std::runtime_error("bad hex in test data: " + hex);
  return std::move(r).value();
}

std::string hex(std::span<const std::uint8_t> bytes) { return base::hex_encode(bytes); }

Fp fp_hex(const std::string& text) {
  // The optional 0x prefix is dropped and the digits are zero-padded on the left to 96, that is 48
  // bytes. For example, "0x1f" becomes 94 zeros followed by "1f".
  std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
  if (digits.size() > 96) throw std::runtime_error("field element too long: " + text);
  digits.insert(0, 96 - digits.size(), '0');
  const Bytes b = unhex(digits);
  Fp out;
  if (!fp_from_bytes(out, std::span<const std::uint8_t, 48>(b.data(), 48))) {
    throw std::runtime_error("not a field element: " + text);
  }
  return out;
}

Bytes dearmor(const std::string& armored) {
  const std::string begin = "-----BEGIN AGE ENCRYPTED FILE-----\n";
  const std::string end = "-----END AGE ENCRYPTED FILE-----";
  if (armored.rfind(begin, 0) != 0) throw std::runtime_error("not armoured");
  std::string body;
  // Lines after the header are joined until the end marker. A last line without a newline runs to
  // the end of the text, and without a marker every remaining line is decoded.
  for (std::size_t pos = begin.size(); pos < armored.size();) {
    std::size_t nl = armored.find('\n', pos);
    if (nl == std::string::npos) nl = armored.size();
    const std::string line = armored.substr(pos, nl - pos);
    if (line == end) break;
    body += line;
    pos = nl + 1;
  }
  base::Result<Bytes> r = base::base64_decode(body);
  if (!r.ok()) throw std::runtime_error("bad armour: " + r.error().text());
  return std::move(r).value();
}

G1 g1_affine_hex(const std::string& x, const std::string& y) { return {fp_hex(x), fp_hex(y), kFpOne}; }

G2 g2_affine_hex(const std::string& x0, const std::string& x1, const std::string& y0, const std::string& y1) {
  return {{fp_hex(x0), fp_hex(x1)}, {fp_hex(y0), fp_hex(y1)}, kFp2One};
}

}  // namespace vltx::tlock::detail::test

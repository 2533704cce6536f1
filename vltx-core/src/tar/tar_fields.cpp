// Numeric header fields and the checksum, shared by the reader and writer.
#include <cstring>
#include <limits>

#include "tar/tar.hpp"

namespace vltx::tar {

bool put_number(std::span<std::uint8_t> field, std::int64_t value) {
  const std::size_t digits = field.size() - 1;
  // Octal with a terminating NUL when it fits: what every tar reads.
  if (value >= 0 && (digits >= 21 || static_cast<std::uint64_t>(value) < (std::uint64_t{1} << (3 * digits)))) {
    std::uint64_t v = static_cast<std::uint64_t>(value);
    for (std::size_t i = digits; i-- > 0;) {
      field[i] = static_cast<std::uint8_t>('0' + (v & 7));
      v >>= 3;
    }
    field[digits] = 0;
    return true;
  }
  // GNU base-256: big-endian two's complement with the top bit of the first
  // byte set as the marker; bit 6 of that byte carries the sign.
  const std::size_t n = field.size();
  if (n < 8) {
    const std::int64_t limit = std::int64_t{1} << (8 * n - 2);
    if (value >= limit || value < -limit) return false;
  } else if (n == 8 && (value >= (std::int64_t{1} << 62) || value < -(std::int64_t{1} << 62))) {
    return false;
  }
  std::uint64_t v = static_cast<std::uint64_t>(value);
  for (std::size_t i = n; i-- > 0;) {
    if (n - 1 - i < 8) {
      field[i] = static_cast<std::uint8_t>(v & 0xff);
      v >>= 8;
    } else {
      field[i] = value < 0 ? 0xff : 0x00;
    }
  }
  field[0] = static_cast<std::uint8_t>(field[0] | 0x80);
  return true;
}

base::Result<std::int64_t> parse_number(std::span<const std::uint8_t> field, const char* what) {
  auto bad = [&] { return base::Failure::corruption(std::string("неверное поле «") + what + "»"); };
  if (field.empty()) return bad();
  if (field[0] & 0x80) {
    // Sign-extend the seven low bits of the first byte, then shift in the rest.
    std::int64_t v = static_cast<std::int8_t>(static_cast<std::uint8_t>(field[0] << 1)) >> 1;
    for (std::size_t i = 1; i < field.size(); ++i) {
      if (v > (std::numeric_limits<std::int64_t>::max() >> 8) ||
          v < (std::numeric_limits<std::int64_t>::min() >> 8)) {
        return base::Failure::corruption(std::string("значение поля «") + what + "» вне допустимых пределов");
      }
      v = v * 256 + field[i];
    }
    return v;
  }
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    if (v >> 60) return base::Failure::corruption(std::string("значение поля «") + what + "» вне допустимых пределов");
    v = v * 8 + (field[i] - '0');
  }
  for (; i < field.size(); ++i) {
    if (field[i] != ' ' && field[i] != 0) return bad();
  }
  // A field of blanks and NULs alone reads as 0, as historic writers leave it.
  (void)digits;
  return static_cast<std::int64_t>(v);
}

std::uint64_t header_sum_unsigned(const Block& header) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return sum;
}

void set_checksum(Block& header) {
  std::uint64_t sum = header_sum_unsigned(header);
  for (std::size_t i = 6; i-- > 0;) {
    header[148 + i] = static_cast<std::uint8_t>('0' + (sum & 7));
    sum >>= 3;
  }
  header[154] = 0;
  header[155] = ' ';
}

}  // namespace vltx::tar

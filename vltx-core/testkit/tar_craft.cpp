/*
 * Builds tar streams into one string by appending 512-byte blocks. header fills a zeroed block
 * field by field, sets its checksum and appends it; content appends data padded to the block size.
 * The other builders fill a TarHeaderSpec and go through header, entry or content, so calls must
 * come in stream order, each header followed by its own data. Nothing checks the result, which
 * lets tests write malformed archives.
 */
#include "tar_craft.hpp"

#include <algorithm>
#include <cstring>

#include "tar/tar.hpp"

namespace vltx::testkit {
namespace {

using vltx::tar::Block;

// Zero-fills the whole field, then copies at most `size` bytes; longer text is cut, and text that
// fills the field leaves no NUL.
void put_raw(Block& b, std::size_t offset, std::size_t size, std::string_view text) {
  std::fill(b.begin() + offset, b.begin() + offset + size, std::uint8_t{0});
  std::memcpy(b.data() + offset, text.data(), std::min(size, text.size()));
}

void put_num(Block& b, std::size_t offset, std::size_t size, std::int64_t v) {
  vltx::tar::put_number(std::span<std::uint8_t>(b).subspan(offset, size), v);
}

// Fills one 24-byte sparse slot: the offset in the first 12 bytes, the length in the next 12.
void put_segment(Block& b, std::size_t offset, std::uint64_t off, std::uint64_t len) {
  put_num(b, offset, 12, static_cast<std::int64_t>(off));
  put_num(b, offset + 12, 12, static_cast<std::int64_t>(len));
}

}  // namespace

std::string pax_record(std::string_view key, std::string_view value) {
  std::string body = " " + std::string(key) + "=" + std::string(value) + "\n";
  // The length counts its own digits. For " path=a\n" (8 bytes), 9 works at once and gives "9
  // path=a\n"; for a 9-byte body, 10 fails (2+9=11), so 11 is used.
  std::size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) ++len;
  return std::to_string(len) + body;
}

TarBuilder& TarBuilder::header(const TarHeaderSpec& s) {
  Block b{};
  put_raw(b, 0, 100, s.name);
  put_num(b, 100, 8, s.mode);
  put_num(b, 108, 8, 0);
  put_num(b, 116, 8, 0);
  put_num(b, 124, 12, static_cast<std::int64_t>(s.size));
  put_num(b, 136, 12, s.mtime);
  // Raw fields are written after the numbers, so they replace them.
  if (s.size_field) put_raw(b, 124, 12, *s.size_field);
  if (s.mode_field) put_raw(b, 100, 8, *s.mode_field);
  if (s.mtime_field) put_raw(b, 136, 12, *s.mtime_field);
  b[156] = static_cast<std::uint8_t>(s.type);
  put_raw(b, 157, 100, s.linkname);
  switch (s.magic) {
    case TarHeaderSpec::Magic::Gnu: std::memcpy(b.data() + 257, "ustar  ", 8); break;
    case TarHeaderSpec::Magic::Posix:
      std::memcpy(b.data() + 257, "ustar\0" "00", 8);
      put_raw(b, 345, 155, s.prefix);
      break;
    case TarHeaderSpec::Magic::None: break;
  }
  // The sparse map, extension flag and real size are written only for type 'S' with GNU magic.
  if (s.type == 'S' && s.magic == TarHeaderSpec::Magic::Gnu) {
    for (std::size_t i = 0; i < s.sparse.size() && i < 4; ++i) put_segment(b, 386 + 24 * i, s.sparse[i].first, s.sparse[i].second);
    b[482] = s.sparse_extended ? 1 : 0;
    put_num(b, 483, 12, static_cast<std::int64_t>(s.real_size));
    if (s.real_size_field) put_raw(b, 483, 12, *s.real_size_field);
  }
  vltx::tar::set_checksum(b);
  // Runs after the checksum is set, so the changed first byte no longer matches the block.
  if (s.bad_checksum) b[148] = b[148] == '1' ? '2' : '1';
  bytes_.append(reinterpret_cast<const char*>(b.data()), b.size());
  return *this;
}

TarBuilder& TarBuilder::content(std::string_view data) {
  bytes_.append(data);
  // Pads to the next block boundary: 700 bytes get 324 zeros, while 0 or 512 bytes get none.
  bytes_.append((512 - data.size() % 512) % 512, '\0');
  return *this;
}

TarBuilder& TarBuilder::entry(TarHeaderSpec fields, std::string_view data) {
  // The size is taken from the data, but a size_field in `fields` still overrides it in header.
  fields.size = data.size();
  return header(fields).content(data);
}

TarBuilder& TarBuilder::file(std::string name, std::string_view data, unsigned mode, std::int64_t mtime) {
  TarHeaderSpec s;
  s.name = std::move(name);
  s.mode = mode;
  s.mtime = mtime;
  return entry(s, data);
}

TarBuilder& TarBuilder::dir(std::string name, unsigned mode, std::int64_t mtime) {
  TarHeaderSpec s;
  s.name = std::move(name);
  s.type = '5';
  s.mode = mode;
  s.mtime = mtime;
  return header(s);
}

TarBuilder& TarBuilder::link(std::string name, char type, std::string target) {
  TarHeaderSpec s;
  s.name = std::move(name);
  s.type = type;
  s.linkname = std::move(target);
  return header(s);
}

TarBuilder& TarBuilder::long_record(char type, std::string_view value, bool terminate) {
  std::string data(value);
  if (terminate) data.push_back('\0');
  TarHeaderSpec s;
  s.name = "././@LongLink";
  s.type = type;
  s.mode = 0;
  s.mtime = 0;
  return entry(s, data);
}

TarBuilder& TarBuilder::pax(const std::vector<std::pair<std::string, std::string>>& records, char type) {
  std::string data;
  for (const auto& [k, v] : records) data += pax_record(k, v);
  TarHeaderSpec s;
  s.name = type == 'g' ? "pax_global_header" : "PaxHeaders/entry";
  s.type = type;
  s.magic = TarHeaderSpec::Magic::Posix;
  return entry(s, data);
}

TarBuilder& TarBuilder::sparse(std::string name, std::uint64_t real_size,
                               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments,
                               std::string_view data) {
  TarHeaderSpec s;
  s.name = std::move(name);
  s.type = 'S';
  s.size = data.size();
  s.real_size = real_size;
  // The header holds at most 4 segments; the rest go into extension blocks of 21 slots each (21 ×
  // 24 = 504 bytes).
  s.sparse.assign(segments.begin(), segments.begin() + std::min<std::size_t>(4, segments.size()));
  s.sparse_extended = segments.size() > 4;
  header(s);
  for (std::size_t i = 4; i < segments.size(); i += 21) {
    Block ext{};
    std::size_t n = std::min<std::size_t>(21, segments.size() - i);
    for (std::size_t k = 0; k < n; ++k) put_segment(ext, 24 * k, segments[i + k].first, segments[i + k].second);
    // Byte 504 marks that another extension block follows. With 30 segments: 4 go in the header,
    // 21 in the first block (flag 1), and 5 in the second (flag 0).
    ext[504] = i + 21 < segments.size() ? 1 : 0;
    bytes_.append(reinterpret_cast<const char*>(ext.data()), ext.size());
  }
  return content(data);
}

TarBuilder& TarBuilder::raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

TarBuilder& TarBuilder::end() {
  // Appends two zero blocks of 512 bytes.
  bytes_.append(1024, '\0');
  return *this;
}

}  // namespace vltx::testkit

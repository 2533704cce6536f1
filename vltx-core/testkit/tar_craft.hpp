// Crafting tar streams byte by byte for tests: well-formed entries, and every
// kind of hostile or broken one (links, devices, traversal names, sparse
// maps, huge or truncated metadata records, bad checksums, bad numbers).
// The result is plain bytes, to feed a tar reader directly or to seal into an
// archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vltx::testkit {

struct TarHeaderSpec {
  enum class Magic { Gnu, Posix, None };

  std::string name;
  char type = '0';
  std::uint64_t size = 0;
  unsigned mode = 0644;
  std::int64_t mtime = 1700000000;
  std::string linkname;
  Magic magic = Magic::Gnu;
  std::string prefix;  // POSIX prefix field (Magic::Posix only)
  // Raw field contents that replace the numbers above (copied as given, the
  // rest of the field zero-filled): for malformed numbers.
  std::optional<std::string> size_field, mode_field, mtime_field;
  bool bad_checksum = false;
  // GNU sparse ('S'): the map in the header (at most 4 slots), the real size
  // and whether extension blocks follow.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sparse;
  std::uint64_t real_size = 0;
  bool sparse_extended = false;
  std::optional<std::string> real_size_field;  // raw, like the fields above
};

class TarBuilder {
 public:
  // One header block.
  TarBuilder& header(const TarHeaderSpec& fields);
  // Content padded with zeros to a multiple of 512.
  TarBuilder& content(std::string_view data);
  // A header whose size is the data's, then the data.
  TarBuilder& entry(TarHeaderSpec fields, std::string_view data);

  TarBuilder& file(std::string name, std::string_view data, unsigned mode = 0644, std::int64_t mtime = 1700000000);
  TarBuilder& dir(std::string name, unsigned mode = 0755, std::int64_t mtime = 1700000000);
  TarBuilder& link(std::string name, char type, std::string target);

  // GNU long-name ('L') or long-link ('K') record; `terminate` adds the NUL.
  TarBuilder& long_record(char type, std::string_view value, bool terminate = true);
  // A pax extended header ('x' per entry, 'g' global) of records.
  TarBuilder& pax(const std::vector<std::pair<std::string, std::string>>& records, char type = 'x');
  // A GNU sparse entry: `segments` (offset, length) of a file of `real_size`
  // bytes whose stored data is `data`; maps over 4 segments go into
  // extension blocks.
  TarBuilder& sparse(std::string name, std::uint64_t real_size,
                     const std::vector<std::pair<std::uint64_t, std::uint64_t>>& segments, std::string_view data);

  TarBuilder& raw(std::string_view bytes);
  // The end marker: two zero blocks.
  TarBuilder& end();

  const std::string& str() const { return bytes_; }
  std::vector<std::uint8_t> bytes() const { return {bytes_.begin(), bytes_.end()}; }

 private:
  std::string bytes_;
};

// One "LEN key=value\n" pax record.
std::string pax_record(std::string_view key, std::string_view value);

}  // namespace vltx::testkit

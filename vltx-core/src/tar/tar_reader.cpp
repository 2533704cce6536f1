/*
 * Reads tar streams entry by entry on top of any base::Reader. next() reads 512-byte blocks,
 * gathering long-name, long-link and pax 'x' records until it finds a real header. It then builds
 * the Entry, reads a GNU sparse map if there is one, and sets the stored_left_ and padding_left_
 * counters. read(), drain_content() and copy_current() use up those counters, and next() skips
 * whatever they leave. Every byte taken from `in_` adds to position_, which supplies the offsets
 * in error texts. Failures go through fail() into error_, and each public call checks error_
 * first, so the first failure is returned from then on.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "tar/tar.hpp"

using vltx::base::Failure;
using vltx::base::IoKind;
using vltx::base::Result;
using vltx::base::Status;

namespace vltx::tar {
namespace {

// Extension blocks of one sparse entry; each holds 21 map slots.
constexpr std::size_t kMaxSparseExtensionBlocks = 4096;

// A view of `size` header bytes at `offset`; every caller passes a fixed offset and size that lie
// inside the 512-byte block.
std::span<const std::uint8_t> field(const Block& b, std::size_t offset, std::size_t size) {
  return std::span<const std::uint8_t>(b).subspan(offset, size);
}

// A NUL-terminated text field (the whole field when it has no NUL).
std::string text_field(const Block& b, std::size_t offset, std::size_t size) {
  // strnlen stops at `size`, so a 100-byte name with no NUL yields all 100 bytes and is never read
  // past its field.
  const char* p = reinterpret_cast<const char*>(b.data() + offset);
  return std::string(p, strnlen(p, size));
}

// The first all-zero block is taken as the end marker; the second block of the marker is never
// needed.
bool is_zero_block(const Block& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

// Bytes from the end of the content to the next block boundary: size 5 gives 507, while 0 and 512
// give 0.
std::uint64_t padding_of(std::uint64_t size) { return (kBlockSize - size % kBlockSize) % kBlockSize; }

Failure invalid(std::string text) { return Failure::corruption(std::move(text)); }

// One "LEN KEY=VALUE\n" record after another; LEN counts the whole record.
struct PaxFields {
  // Only path, linkpath and size are kept. Other keys, such as mtime or comment, are checked for
  // syntax and then dropped.
  std::optional<std::string> path, link;
  std::optional<std::uint64_t> size;
};

Result<PaxFields> parse_pax_records(std::string_view data) {
  PaxFields out;
  while (!data.empty()) {
    std::size_t i = 0;
    // LEN takes at most 19 decimal digits, which always fits in 64 bits.
    std::uint64_t len = 0;
    while (i < data.size() && i < 19 && data[i] >= '0' && data[i] <= '9') len = len * 10 + (data[i++] - '0');
    // A record needs digits, a blank, and a LEN longer than those digits plus the blank that stays
    // inside the data. For "99 path=x\n" in a 10-byte record, LEN is past the data and the record
    // is refused.
    if (i == 0 || i >= data.size() || data[i] != ' ' || len <= i + 1 || len > data.size()) {
      return invalid("неверная запись расширенного заголовка pax");
    }
    // The record is the LEN bytes minus the digits and the blank. For "8 path=x\n", LEN 8 leaves
    // the 6 bytes "path=x", which have no newline, so the check below refuses it.
    std::string_view record = data.substr(i + 1, static_cast<std::size_t>(len) - i - 1);
    data.remove_prefix(static_cast<std::size_t>(len));
    if (record.empty() || record.back() != '\n') return invalid("неверная запись расширенного заголовка pax");
    record.remove_suffix(1);
    // The key runs to the first '=', so a value may itself contain '='; an empty key is an error.
    std::size_t eq = record.find('=');
    if (eq == std::string_view::npos || eq == 0) return invalid("неверная запись расширенного заголовка pax");
    std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
    // An empty value cancels the field: the header's own value stands.
    if (key == "path") {
      out.path = value.empty() ? std::nullopt : std::optional<std::string>(std::string(value));
    } else if (key == "linkpath") {
      out.link = value.empty() ? std::nullopt : std::optional<std::string>(std::string(value));
    } else if (key == "size") {
      if (value.empty()) {
        out.size.reset();
        continue;
      }
      std::uint64_t v = 0;
      for (char c : value) {
        // Checking the bound before multiplying keeps v * 10 + 9 within int64_t, so a pax size can
        // never overflow or turn negative. A value such as "12a" fails on its letter.
        if (c < '0' || c > '9' || v > (std::uint64_t{std::numeric_limits<std::int64_t>::max()} - 9) / 10) {
          return invalid("неверный размер в расширенном заголовке pax");
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      out.size = v;
    }
  }
  return out;
}

}  // namespace

TarReader::TarReader(base::Reader& in) : in_(in) {}

// Stores the failure so that every public call, which checks error_ first, keeps returning it.
Failure TarReader::fail(Failure f) {
  error_ = f;
  return f;
}

// Fills the block in a loop, because one read may return fewer bytes. Interrupted reads are
// retried. The result is false only when no byte came before end of input, which is the clean end
// on a block boundary.
Result<bool> TarReader::read_block(Block& block) {
  std::size_t got = 0;
  while (got < kBlockSize) {
    auto n = in_.read(std::span<std::uint8_t>(block).subspan(got));
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) break;
    got += *n;
  }
  // position_ also counts a partial block, so position_ - got is the offset where the block began:
  // 300 bytes and then end of input report offset 0.
  position_ += got;
  if (got == 0) return false;
  if (got < kBlockSize) {
    return Failure::corruption("поток tar обрывается внутри заголовка по смещению " + std::to_string(position_ - got),
                               IoKind::UnexpectedEof);
  }
  return true;
}

// Makes a single read call capped at the stored bytes left, so it may return a short count;
// padding is not touched here. End of input while stored bytes remain is an error naming the
// entry.
Result<std::size_t> TarReader::read_stored(std::span<std::uint8_t> dst) {
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), stored_left_));
  if (want == 0) return std::size_t{0};
  for (;;) {
    auto n = in_.read(dst.first(want));
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) {
      return Failure::corruption("поток tar обрывается внутри содержимого «" + entry_.path + "»", IoKind::UnexpectedEof);
    }
    stored_left_ -= *n;
    position_ += *n;
    return *n;
  }
}

// Reads and discards `bytes` bytes through a 16 KiB stack buffer. `what` names the part being
// skipped in the error text.
Status TarReader::skip_stored(std::uint64_t bytes, const std::string& what) {
  std::uint8_t buf[16384];
  while (bytes > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, bytes));
    auto n = in_.read(std::span<std::uint8_t>(buf, want));
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) return Failure::corruption("поток tar обрывается внутри " + what, IoKind::UnexpectedEof);
    bytes -= *n;
    position_ += *n;
  }
  return {};
}

// Reads exactly `size` bytes and then skips their padding, so the next read_block starts on a
// block boundary.
Result<std::string> TarReader::read_meta_record(std::uint64_t size, const char* what) {
  // The size is the input's word: check it before allocating anything.
  if (size > kMaxMetaRecord) {
    return invalid("запись «" + std::string(what) + "» размером " + std::to_string(size) + " байт слишком велика");
  }
  // The buffer is allocated only after the cap check, so a claimed size of 1 TiB never reaches the
  // allocator.
  std::string data(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    auto n = in_.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()) + got, data.size() - got));
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) return Failure::corruption(std::string("поток tar обрывается внутри записи «") + what + "»", IoKind::UnexpectedEof);
    got += *n;
  }
  position_ += got;
  VLTX_TRY(skip_stored(padding_of(size), "записи «" + std::string(what) + "»"));
  return data;
}

// Reads the map from four 24-byte slots at 386 (12 bytes of offset, 12 of length), then from 21
// slots in each extension block while the chaining flag is set. The raw extension blocks are kept
// for copy_current. The map is then checked against the real size at 483 and against the stored
// size.
Status TarReader::parse_sparse() {
  Entry& e = entry_;
  auto segment_at = [&](const Block& b, std::size_t offset, std::vector<SparseSegment>& map) -> Result<bool> {
    // A slot whose first byte is NUL ends the list of its block. The header's extension flag is
    // still checked after such a break.
    if (b[offset] == 0) return false;  // an unused slot ends the list
    VLTX_TRY_ASSIGN(std::int64_t off, parse_number(field(b, offset, 12), "смещение участка"));
    VLTX_TRY_ASSIGN(std::int64_t len, parse_number(field(b, offset + 12, 12), "длина участка"));
    if (off < 0 || len < 0) return invalid("отрицательное значение в карте разреженного файла");
    map.push_back({static_cast<std::uint64_t>(off), static_cast<std::uint64_t>(len)});
    return true;
  };
  std::vector<SparseSegment> map;
  for (std::size_t i = 0; i < 4; ++i) {
    VLTX_TRY_ASSIGN(bool more, segment_at(e.header, 386 + 24 * i, map));
    if (!more) break;
  }
  bool extended = e.header[482] != 0;
  std::size_t blocks = 0;
  while (extended) {
    // The cap of 4,096 blocks limits the map to 86,016 extension slots and the kept bytes to 2
    // MiB.
    if (++blocks > kMaxSparseExtensionBlocks) return invalid("карта разреженного файла «" + e.path + "» слишком велика");
    Block ext;
    VLTX_TRY_ASSIGN(bool got, read_block(ext));
    if (!got) return Failure::corruption("поток tar обрывается внутри карты разреженного файла", IoKind::UnexpectedEof);
    e.sparse_extension.insert(e.sparse_extension.end(), ext.begin(), ext.end());
    for (std::size_t i = 0; i < 21; ++i) {
      VLTX_TRY_ASSIGN(bool more, segment_at(ext, 24 * i, map));
      if (!more) break;
    }
    // Byte 504 of an extension block chains to one more block.
    extended = ext[504] != 0;
  }
  auto real_size = parse_number(field(e.header, 483, 12), "полный размер разреженного файла");
  if (!real_size.ok() || *real_size < 0) {
    // Without its real size the map cannot be laid out: the entry counts as
    // empty, and its stored data is skipped like any content.
    e.size = 0;
    return {};
  }
  const std::int64_t real = *real_size;
  // The map must describe the stored data exactly, in order, inside the file.
  std::uint64_t end = 0, data = 0;
  // Segments must ascend without overlap and end inside the real size. Comparing offset with real
  // - length once length ≤ real avoids computing offset + length. Real 100 with {90,20} fails (90
  // > 80), and {10,20},{20,5} fails (20 < 30). A zero-length segment at the very end, {60,0} with
  // real 60, passes.
  for (const SparseSegment& s : map) {
    if (s.offset < end || s.length > static_cast<std::uint64_t>(real) ||
        s.offset > static_cast<std::uint64_t>(real) - s.length) {
      return invalid("карта разреженного файла «" + e.path + "» нарушает порядок участков или выходит за его пределы");
    }
    end = s.offset + s.length;
    data += s.length;
  }
  // Stored data must be exactly the segments' bytes: the map {0,20} with 10 stored bytes is
  // refused.
  if (data != e.stored_size) return invalid("карта разреженного файла «" + e.path + "» не совпадает с размером его данных");
  e.sparse_map = std::move(map);
  e.size = static_cast<std::uint64_t>(real);
  return {};
}

Result<const Entry*> TarReader::next() {
  if (error_) return *error_;
  if (ended_) return static_cast<const Entry*>(nullptr);
  // Skips both the unread content and its padding, so the next block read is a header.
  if (in_entry_) {
    in_entry_ = false;
    Status s = skip_stored(stored_left_ + padding_left_, "содержимого «" + entry_.path + "»");
    if (!s.ok()) return fail(std::move(s).error());
    stored_left_ = padding_left_ = 0;
  }
  // Metadata records apply only to the next real header. They are locals, so nothing carries over
  // to the entry after that.
  std::optional<std::string> long_name, long_link;
  std::optional<PaxFields> pax;
  // Non-null while metadata has been read but no entry has yet followed; ending the archive in
  // that state is an error.
  const char* pending = nullptr;  // the kind of the last metadata record read
  for (;;) {
    Block b;
    std::uint64_t at = position_;
    auto got = read_block(b);
    if (!got.ok()) return fail(std::move(got).error());
    // Either the end of input on a block boundary or a zero block ends the archive, and later
    // calls return nullptr again.
    if (!*got || is_zero_block(b)) {
      if (pending) {
        return fail(Failure::corruption(std::string("поток tar обрывается после записи «") + pending + "»", IoKind::UnexpectedEof));
      }
      ended_ = true;
      return static_cast<const Entry*>(nullptr);
    }
    auto where = [&](const std::string& what) { return "заголовок tar по смещению " + std::to_string(at) + ": " + what; };
    auto stored_sum = parse_number(field(b, 148, 8), "контрольная сумма");
    std::uint64_t sum = header_sum_unsigned(b);
    // Some old writers summed signed bytes; accept either sum.
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      signed_sum += (i >= 148 && i < 156) ? ' ' : static_cast<std::int8_t>(b[i]);
    }
    // A checksum field that does not parse is refused just as a wrong sum is.
    if (!stored_sum.ok() || (static_cast<std::uint64_t>(*stored_sum) != sum && *stored_sum != signed_sum)) {
      return fail(invalid(where("контрольная сумма не сходится")));
    }
    // The size is parsed for every header type, because the metadata records also use it as their
    // record length.
    auto size = parse_number(field(b, 124, 12), "размер");
    if (!size.ok()) return fail(invalid(where(size.error().text())));
    // Only GNU base-256 can encode a negative size, such as twelve 0xff bytes.
    if (*size < 0) return fail(invalid(where("отрицательный размер")));
    const char type = static_cast<char>(b[156]);

    // Two records of one kind before a single entry are refused. The value is cut at its first
    // NUL.
    auto take_meta = [&](std::optional<std::string>& slot, const char* what) -> Status {
      if (slot) return invalid(where(std::string("две записи «") + what + "» у одного объекта"));
      VLTX_TRY_ASSIGN(std::string data, read_meta_record(static_cast<std::uint64_t>(*size), what));
      // The value is a C string: it ends at its first NUL.
      data.resize(strnlen(data.c_str(), data.size()));
      slot = std::move(data);
      pending = what;
      return {};
    };
    if (type == type::kLongName) {
      Status s = take_meta(long_name, "длинное имя");
      if (!s.ok()) return fail(std::move(s).error());
      continue;
    }
    if (type == type::kLongLink) {
      Status s = take_meta(long_link, "длинная ссылка");
      if (!s.ok()) return fail(std::move(s).error());
      continue;
    }
    if (type == type::kPaxEntry) {
      if (pax) return fail(invalid(where("два расширенных заголовка pax у одного объекта")));
      auto data = read_meta_record(static_cast<std::uint64_t>(*size), "расширенный заголовок pax");
      if (!data.ok()) return fail(std::move(data).error());
      auto fields = parse_pax_records(*data);
      if (!fields.ok()) return fail(invalid(where(fields.error().text())));
      pax = std::move(fields).value();
      pending = "расширенный заголовок pax";
      continue;
    }

    // Any other type, including 'g' and unknown flags, becomes an entry of its own.
    Entry e;
    e.header = b;
    e.type = type;
    // GNU magic is the 8 bytes "ustar  " with its NUL. POSIX magic is "ustar" followed by NUL, and
    // is checked separately below.
    e.gnu_magic = std::memcmp(b.data() + 257, "ustar  ", 8) == 0;
    const bool posix = std::memcmp(b.data() + 257, "ustar\0", 6) == 0;
    std::string header_path = text_field(b, 0, 100);
    // The prefix at 345 is joined only for POSIX magic: "some/long/dir" and "file.txt" give
    // "some/long/dir/file.txt". GNU headers use those bytes for other fields, such as the sparse
    // map at 386 and 483.
    if (posix && b[345] != 0) header_path = text_field(b, 345, 155) + "/" + header_path;
    if (pax && pax->path) {
      e.path = *pax->path;
    } else if (long_name) {
      e.path = *long_name;
    } else {
      e.path = std::move(header_path);
    }
    if (pax && pax->link) {
      e.link = *pax->link;
    } else if (long_link) {
      e.link = *long_link;
    } else {
      e.link = text_field(b, 157, 100);
    }
    // The pax size decides how many bytes follow: a header size of 7 with pax size 3 means 3 bytes
    // plus 509 of padding.
    e.stored_size = (pax && pax->size) ? *pax->size : static_cast<std::uint64_t>(*size);
    e.size = e.stored_size;
    // A mode or mtime that does not parse leaves the field absent and does not fail the entry.
    if (auto mode = parse_number(field(b, 100, 8), "режим"); mode.ok() && *mode >= 0) {
      e.mode = static_cast<unsigned>(*mode & 07777);
    }
    if (auto mtime = parse_number(field(b, 136, 12), "время изменения"); mtime.ok()) e.mtime = *mtime;
    // entry_ is set before parse_sparse, which works on it and reads the extension blocks that sit
    // between the header and the content.
    entry_ = std::move(e);
    // Only 'S' headers with GNU magic are sparse; any other 'S' is read as plain content.
    if (type == type::kSparse && entry_.gnu_magic) {
      Status s = parse_sparse();
      if (!s.ok()) return fail(std::move(s).error());
    }
    in_entry_ = true;
    stored_left_ = entry_.stored_size;
    padding_left_ = padding_of(entry_.stored_size);
    logical_pos_ = 0;
    segment_ = 0;
    return static_cast<const Entry*>(&entry_);
  }
}

// Plain entries stream stored bytes directly. Sparse ones lay the stored bytes out along the map
// and produce zeros for the holes.
Result<std::size_t> TarReader::read(std::span<std::uint8_t> dst) {
  if (error_) return *error_;
  // Before the first entry or after the end there is no content; an empty `dst` also returns 0.
  if (!in_entry_ || dst.empty()) return std::size_t{0};
  // The type test also sends a sparse entry with an unreadable real size (empty map, size 0) down
  // the sparse path, where it returns 0 at once.
  if (entry_.sparse_map.empty() && !(entry_.type == type::kSparse && entry_.gnu_magic)) {
    auto n = read_stored(dst);
    if (!n.ok()) return fail(std::move(n).error());
    logical_pos_ += *n;
    return *n;
  }
  // Sparse: holes read as zeros, segments from the stored data in map order.
  const auto& map = entry_.sparse_map;
  while (segment_ < map.size() && logical_pos_ >= map[segment_].offset + map[segment_].length) ++segment_;
  if (logical_pos_ >= entry_.size) return std::size_t{0};
  // The hole runs up to the next segment, or to the real size after the last one. With
  // {5,3},{20,4}, position 0 gives 5 zero bytes, then 3 stored bytes, then zeros up to 20.
  std::uint64_t hole_end = segment_ < map.size() ? map[segment_].offset : entry_.size;
  std::size_t n;
  if (logical_pos_ < hole_end) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), hole_end - logical_pos_));
    std::memset(dst.data(), 0, n);
  } else {
    std::uint64_t seg_end = map[segment_].offset + map[segment_].length;
    // The read is capped at the segment's end, so stored bytes never spill past the segment's
    // range: 333 bytes asked at position 5 of {5,3} yield at most 3.
    auto got = read_stored(dst.first(static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), seg_end - logical_pos_))));
    if (!got.ok()) return fail(std::move(got).error());
    n = *got;
  }
  logical_pos_ += n;
  return n;
}

// Returns the bytes the entry delivers without producing the holes. Sparse holes are added as
// counts, and read() supplies only the stored bytes.
Result<std::uint64_t> TarReader::drain_content() {
  if (error_) return *error_;
  if (!in_entry_) return std::uint64_t{0};
  std::uint64_t total = 0;
  std::uint8_t buf[16384];
  const auto& map = entry_.sparse_map;
  const bool sparse = !map.empty() || (entry_.type == type::kSparse && entry_.gnu_magic);
  for (;;) {
    if (sparse) {
      // A hole of any size costs nothing: skip to the next segment.
      while (segment_ < map.size() && logical_pos_ >= map[segment_].offset + map[segment_].length) ++segment_;
      std::uint64_t hole_end = segment_ < map.size() ? map[segment_].offset : entry_.size;
      if (logical_pos_ < hole_end) {
        total += hole_end - logical_pos_;
        logical_pos_ = hole_end;
      }
    }
    VLTX_TRY_ASSIGN(std::size_t n, read(buf));
    if (n == 0) return total;
    total += n;
  }
}

Status TarReader::copy_current(TarWriter& out, std::string_view path) {
  if (error_) return *error_;
  if (!in_entry_) return Failure("нет объекта tar, который можно скопировать");
  // Any delivered byte, hole bytes included, advances logical_pos_, so a partly read entry of
  // either kind is refused.
  if (logical_pos_ != 0 || stored_left_ != entry_.stored_size) return Failure("объект tar уже прочитан частично");
  class Raw final : public base::Reader {
   public:
    // Hands the writer the stored bytes unexpanded, which match the kept sparse map and extension
    // blocks.
    explicit Raw(TarReader& r) : r_(r) {}
    Result<std::size_t> read(std::span<std::uint8_t> dst) override {
      auto n = r_.read_stored(dst);
      // Recording the failure through fail() makes a read error during copying stick to the
      // reader.
      if (!n.ok()) return r_.fail(std::move(n).error());
      return n;
    }

   private:
    TarReader& r_;
  } raw(*this);
  // A failed write leaves the input inside the entry; the next call to
  // next() skips the rest, so the reader stays usable.
  return out.append_with_header(entry_.header, path, entry_.link, entry_.stored_size, entry_.sparse_extension, raw);
}

}  // namespace vltx::tar

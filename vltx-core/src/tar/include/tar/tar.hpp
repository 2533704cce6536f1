// Our own tar stream writer and reader (GNU format).
//
// The writer produces GNU headers (magic "ustar " + " \0"): uid and gid 0,
// empty user and group names, the mode, size and mtime given, names over 100
// bytes behind a "././@LongLink" record of type 'L', sizes of 8 GiB and more
// (and times octal cannot hold) in GNU base-256, content padded to 512 bytes,
// and the 1,024-byte end marker. A writer that is destroyed unfinished still
// writes the end marker (its error is ignored), so a stream cut short by a
// failure stays a well-formed tar stream.
//
// The reader walks entries of GNU, POSIX ustar and pax streams: long names
// ('L') and long link names ('K'), per-entry pax records ('x': path, linkpath,
// size), GNU sparse entries ('S': real size and expanded content). Global pax
// headers ('g') and every other type are shown as entries of their own. It
// stops at the first zero block, or at the end of input on a block boundary;
// a stream cut inside a block is an error. Sizes read from the input are
// checked before anything is allocated: metadata records are capped at
// 64 KiB, and malformed numeric fields are errors that name the field.
//
// Both keep their first error: after a failure every later call returns it.
// Neither knows about compression or encryption; they sit on any Reader or
// Writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "base/result.hpp"

namespace vltx::tar {

inline constexpr std::size_t kBlockSize = 512;
using Block = std::array<std::uint8_t, kBlockSize>;

// Metadata records (long names, pax headers) larger than this are refused.
inline constexpr std::uint64_t kMaxMetaRecord = 64 * 1024;

// Type flags of the entries this code cares about.
namespace type {
inline constexpr char kFile = '0';
inline constexpr char kOldFile = '\0';
inline constexpr char kHardLink = '1';
inline constexpr char kSymlink = '2';
inline constexpr char kCharDevice = '3';
inline constexpr char kBlockDevice = '4';
inline constexpr char kDir = '5';
inline constexpr char kFifo = '6';
inline constexpr char kContiguous = '7';
inline constexpr char kPaxEntry = 'x';
inline constexpr char kPaxGlobal = 'g';
inline constexpr char kLongName = 'L';
inline constexpr char kLongLink = 'K';
inline constexpr char kSparse = 'S';
}  // namespace type

// One segment of a sparse file's data map.
struct SparseSegment {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// An entry as the reader presents it.
struct Entry {
  Block header{};               // the entry's own 512-byte header, as stored
  std::string path;             // full path bytes: pax path, else long name, else header
  std::string link;             // link target (pax linkpath, long link, or header)
  char type = type::kFile;
  std::uint64_t stored_size = 0;  // content bytes in the stream (pax size applied)
  std::uint64_t size = 0;         // content bytes delivered (sparse: the real size, 0 when unreadable)
  std::optional<unsigned> mode;   // absent when the field does not parse
  std::optional<std::int64_t> mtime;  // seconds since 1970; absent when unparsable
  bool gnu_magic = false;         // the header carries "ustar " + " \0"
  // GNU sparse entries only: the data map and the raw extension blocks that
  // followed the header (kept so the entry can be copied unchanged).
  std::vector<SparseSegment> sparse_map;
  std::vector<std::uint8_t> sparse_extension;
};

class TarWriter;

class TarReader {
 public:
  // `in` is borrowed.
  explicit TarReader(base::Reader& in);

  // Moves to the next entry, skipping what is left of the current one's
  // content. Returns nullptr at the end of the archive. The pointer stays
  // valid until the next call.
  base::Result<const Entry*> next();

  // Reads the current entry's content (expanded for sparse entries); 0 at its
  // end. Before the first entry or after the end it returns 0.
  base::Result<std::size_t> read(std::span<std::uint8_t> dst);
  // Reads the rest of the current entry's content and returns its length
  // (expanded for sparse entries, whose holes are counted, not produced).
  base::Result<std::uint64_t> drain_content();
  // The current entry's content as a Reader (same stream as read()).
  base::Reader& content() { return content_; }

  // Writes the current entry, as yet unread, into `out` with its old header,
  // `path` set again, the size field set to its stored size and the checksum
  // recomputed. Sparse entries keep their map; the content is copied raw.
  base::Status copy_current(TarWriter& out, std::string_view path);

  // The underlying reader (for checks past the end marker).
  base::Reader& source() { return in_; }

 private:
  class Content final : public base::Reader {
   public:
    explicit Content(TarReader& owner) : owner_(owner) {}
    base::Result<std::size_t> read(std::span<std::uint8_t> dst) override { return owner_.read(dst); }

   private:
    TarReader& owner_;
  };

  base::Result<bool> read_block(Block& block);
  base::Status skip_stored(std::uint64_t bytes, const std::string& what);
  base::Result<std::size_t> read_stored(std::span<std::uint8_t> dst);
  base::Result<std::string> read_meta_record(std::uint64_t size, const char* what);
  base::Status parse_sparse();
  base::Failure fail(base::Failure f);

  base::Reader& in_;
  Content content_{*this};
  Entry entry_;
  bool in_entry_ = false;
  bool ended_ = false;
  std::optional<base::Failure> error_;
  std::uint64_t stored_left_ = 0;   // stored content bytes not yet consumed
  std::uint64_t padding_left_ = 0;  // padding after the stored content
  std::uint64_t logical_pos_ = 0;   // position in the delivered content
  std::size_t segment_ = 0;         // current sparse segment
  std::uint64_t position_ = 0;      // bytes consumed from `in_`
};

// What the writer needs to build a header of its own.
struct EntryInfo {
  std::string_view path;
  char type = type::kFile;
  unsigned mode = 0644;
  std::int64_t mtime = 0;
  std::uint64_t size = 0;
};

class TarWriter {
 public:
  // `out` is borrowed and must outlive the writer.
  explicit TarWriter(base::Writer& out);
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Appends a folder entry (size 0, no content).
  base::Status append_dir(std::string_view path, unsigned mode, std::int64_t mtime);
  // Appends an entry with a fresh GNU header and `info.size` bytes of content
  // read from `content` until it ends; a content that ends early or gives more
  // bytes than `info.size` is an error. Its reader's errors pass up unchanged.
  base::Status append(const EntryInfo& info, base::Reader& content);
  // Appends an entry with a copy of `header`: `path` set (through a long-name
  // record when over 100 bytes), `link` set likewise through 'K', the size
  // field set to `stored_size`, and the checksum recomputed. `extension`
  // blocks (sparse maps) follow the header, then `stored_size` bytes of
  // `body`.
  base::Status append_with_header(const Block& header, std::string_view path, std::string_view link,
                                  std::uint64_t stored_size, std::span<const std::uint8_t> extension,
                                  base::Reader& body);
  // Writes the end marker (two zero blocks). After it every call fails.
  base::Status finish();

 private:
  base::Status write_header(Block& header, std::string_view path, std::string_view link);
  base::Status write_long_record(char type, std::string_view value);
  base::Status copy_body(base::Reader& body, std::uint64_t size, bool exact_end);
  base::Status write(std::span<const std::uint8_t> bytes);
  base::Failure fail(base::Failure f);

  base::Writer& out_;
  bool finished_ = false;
  // Large entry bodies pass through here in large reads (made with the first).
  std::vector<std::uint8_t> body_buffer_;
  std::optional<base::Failure> error_;
};

// Header fields, exposed for the crafting helpers of the tests.
// Writes `value` as octal digits with a terminating NUL, or in GNU base-256
// when octal cannot hold it; false when even that is impossible.
bool put_number(std::span<std::uint8_t> field, std::int64_t value);
// Parses an octal field (leading blanks, digits, then blanks or NULs; an
// all-blank field is 0) or a GNU base-256 field. Errors name `what`.
base::Result<std::int64_t> parse_number(std::span<const std::uint8_t> field, const char* what);
// Stores the checksum of a complete header (six octal digits, NUL, blank).
void set_checksum(Block& header);
// The sum of the header's bytes with the checksum field taken as blanks.
std::uint64_t header_sum_unsigned(const Block& header);

}  // namespace vltx::tar

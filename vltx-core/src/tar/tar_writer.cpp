#include <algorithm>
#include <cstring>
#include <limits>

#include "tar/tar.hpp"
#include "base/codec.hpp"

using vltx::base::Failure;
using vltx::base::Status;

namespace vltx::tar {
namespace {

constexpr std::size_t kNameField = 100;

std::span<std::uint8_t> field(Block& b, std::size_t offset, std::size_t size) {
  return std::span<std::uint8_t>(b).subspan(offset, size);
}

void put_text(std::span<std::uint8_t> f, std::string_view text) {
  std::fill(f.begin(), f.end(), std::uint8_t{0});
  // An empty view may have no data pointer at all, which memcpy must not see.
  if (!text.empty()) std::memcpy(f.data(), text.data(), std::min(text.size(), f.size()));
}

// The longest prefix of at most `max` bytes that does not end inside a UTF-8
// sequence (names that are not UTF-8 are cut where they stand).
std::string_view cut_at_char(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t cut = max;
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++step) --cut;
  if ((static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) cut = max;
  return s.substr(0, cut);
}

void fill_gnu_header(Block& b, char type, unsigned mode, std::int64_t mtime) {
  b.fill(0);
  put_number(field(b, 100, 8), mode);
  put_number(field(b, 108, 8), 0);
  put_number(field(b, 116, 8), 0);
  put_number(field(b, 136, 12), mtime);
  b[156] = static_cast<std::uint8_t>(type);
  std::memcpy(b.data() + 257, "ustar  ", 8);  // "ustar " and " \0"
}

const Block kZeroBlock{};

}  // namespace

TarWriter::TarWriter(base::Writer& out) : out_(out) {}

TarWriter::~TarWriter() {
  if (!finished_) {
    // A stream abandoned after a failure still gets its end marker; nobody is
    // left to hear about an error here.
    (void)out_.write(kZeroBlock);
    (void)out_.write(kZeroBlock);
  }
}

Failure TarWriter::fail(Failure f) {
  error_ = f;
  return f;
}

Status TarWriter::write(std::span<const std::uint8_t> bytes) {
  Status s = out_.write(bytes);
  if (!s.ok()) return fail(std::move(s).error());
  return {};
}

Status TarWriter::write_long_record(char type, std::string_view value) {
  Block b;
  fill_gnu_header(b, type, 0, 0);
  put_text(field(b, 0, kNameField), "././@LongLink");
  put_number(field(b, 124, 12), static_cast<std::int64_t>(value.size() + 1));
  set_checksum(b);
  VLTX_TRY(write(b));
  VLTX_TRY(write(base::as_bytes(value)));
  // The value's terminating NUL and the padding are zeros alike.
  std::size_t tail = kBlockSize - value.size() % kBlockSize;
  return write(std::span<const std::uint8_t>(kZeroBlock).first(tail));
}

Status TarWriter::write_header(Block& b, std::string_view path, std::string_view link) {
  if (path.find('\0') != std::string_view::npos) return fail(Failure("имя объекта содержит нулевой байт"));
  if (link.find('\0') != std::string_view::npos) return fail(Failure("цель ссылки содержит нулевой байт"));
  if (link.size() > kNameField) VLTX_TRY(write_long_record(type::kLongLink, link));
  if (path.size() > kNameField) VLTX_TRY(write_long_record(type::kLongName, path));
  put_text(field(b, 0, kNameField), cut_at_char(path, kNameField));
  put_text(field(b, 157, kNameField), cut_at_char(link, kNameField));
  set_checksum(b);
  return write(b);
}

Status TarWriter::copy_body(base::Reader& body, std::uint64_t size, bool exact_end) {
  // Large bodies in large reads: a file of many megabytes costs few system
  // calls. Small ones stay on the stack.
  constexpr std::size_t kLargeBody = 256 * 1024;
  std::uint8_t small[16384];
  std::span<std::uint8_t> buf(small);
  if (size >= kLargeBody) {
    if (body_buffer_.empty()) body_buffer_.resize(kLargeBody);
    buf = body_buffer_;
  }
  std::uint64_t copied = 0;
  for (;;) {
    std::size_t want = buf.size();
    if (!exact_end) {
      if (copied == size) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, size - copied));
    }
    auto n = body.read(buf.first(want));
    if (!n.ok()) {
      if (n.error().kind() == base::IoKind::Interrupted) continue;
      return fail(std::move(n).error());
    }
    if (*n == 0) break;
    if (*n > size - copied) return fail(Failure("содержимое объекта длиннее, чем сказано в его заголовке"));
    VLTX_TRY(write(buf.first(*n)));
    copied += *n;
  }
  if (copied != size) return fail(Failure("содержимое объекта короче, чем сказано в его заголовке", base::IoKind::UnexpectedEof));
  std::size_t pad = static_cast<std::size_t>((kBlockSize - size % kBlockSize) % kBlockSize);
  return write(std::span<const std::uint8_t>(kZeroBlock).first(pad));
}

Status TarWriter::append_dir(std::string_view path, unsigned mode, std::int64_t mtime) {
  base::MemoryReader empty({});
  return append(EntryInfo{path, type::kDir, mode, mtime, 0}, empty);
}

Status TarWriter::append(const EntryInfo& info, base::Reader& content) {
  if (error_) return *error_;
  if (finished_) return Failure("поток tar уже завершён");
  Block b;
  fill_gnu_header(b, info.type, info.mode, info.mtime);
  if (info.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !put_number(field(b, 124, 12), static_cast<std::int64_t>(info.size))) {
    return fail(Failure("объект слишком велик для заголовка tar"));
  }
  VLTX_TRY(write_header(b, info.path, {}));
  return copy_body(content, info.size, true);
}

Status TarWriter::append_with_header(const Block& header, std::string_view path, std::string_view link,
                                     std::uint64_t stored_size, std::span<const std::uint8_t> extension,
                                     base::Reader& body) {
  if (error_) return *error_;
  if (finished_) return Failure("поток tar уже завершён");
  if (extension.size() % kBlockSize != 0) return fail(Failure("продолжение карты разреженного файла не кратно блоку"));
  Block b = header;
  // A POSIX header splits long names into prefix and name; the full name is
  // set again below, so the old prefix must not be prepended to it.
  if (std::memcmp(b.data() + 257, "ustar\0", 6) == 0) std::fill(b.begin() + 345, b.begin() + 500, std::uint8_t{0});
  if (stored_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !put_number(field(b, 124, 12), static_cast<std::int64_t>(stored_size))) {
    return fail(Failure("объект слишком велик для заголовка tar"));
  }
  VLTX_TRY(write_header(b, path, link));
  if (!extension.empty()) VLTX_TRY(write(extension));
  return copy_body(body, stored_size, false);
}

Status TarWriter::finish() {
  if (error_) return *error_;
  if (finished_) return Failure("поток tar уже завершён");
  finished_ = true;
  VLTX_TRY(write(kZeroBlock));
  return write(kZeroBlock);
}

}  // namespace vltx::tar

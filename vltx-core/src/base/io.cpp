/*
 * Byte-stream helpers over the Reader and Writer interfaces: read_up_to loops over short reads and
 * retries interrupted ones, read_exact and drain build on the same pattern, and the memory and
 * buffered classes implement the interfaces. Buffered writes keep their order because the buffer
 * is written out before any write that would not fit.
 */
#include "base/io.hpp"

#include <algorithm>
#include <cstring>

namespace vltx::base {

Status read_exact(Reader& r, std::span<std::uint8_t> dst) {
  // A short count means the reader reached its end; the bytes read so far stay in dst.
  VLTX_TRY_ASSIGN(std::size_t n, read_up_to(r, dst));
  if (n < dst.size()) return Failure("неожиданный конец файла", IoKind::UnexpectedEof);
  return {};
}

Result<std::size_t> read_up_to(Reader& r, std::span<std::uint8_t> dst) {
  std::size_t got = 0;
  while (got < dst.size()) {
    auto n = r.read(dst.subspan(got));
    if (!n.ok()) {
      // An interrupted read is retried; any other error ends the loop at once and the count of
      // bytes already read is not returned.
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

Status drain(Reader& r) {
  std::uint8_t buf[8192];
  for (;;) {
    auto n = r.read(buf);
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) return {};
  }
}

Result<std::size_t> MemoryReader::read(std::span<std::uint8_t> dst) {
  std::size_t n = std::min(dst.size(), data_.size() - pos_);
  if (n > 0) std::memcpy(dst.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status VectorWriter::write(std::span<const std::uint8_t> src) {
  bytes_.insert(bytes_.end(), src.begin(), src.end());
  return {};
}

Result<std::size_t> BufferedReader::read(std::span<std::uint8_t> dst) {
  if (dst.empty()) return std::size_t{0};
  if (pos_ == end_) {
    // A large read bypasses the buffer.
    if (dst.size() >= buf_.size()) return inner_.read(dst);
    VLTX_TRY_ASSIGN(std::size_t n, inner_.read(buf_));
    pos_ = 0;
    end_ = n;
    if (n == 0) return std::size_t{0};
  }
  std::size_t n = std::min(dst.size(), end_ - pos_);
  std::memcpy(dst.data(), buf_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status BufferedWriter::write(std::span<const std::uint8_t> src) {
  std::size_t cap = buf_.capacity();
  if (buf_.size() + src.size() > cap) {
    VLTX_TRY(write_out());
    // The buffer was just written out, so a write at least the capacity goes directly to inner_
    // rather than through the buffer.
    if (src.size() >= cap) return inner_.write(src);
  }
  buf_.insert(buf_.end(), src.begin(), src.end());
  return {};
}

Status BufferedWriter::write_out() {
  if (buf_.empty()) return {};
  Status s = inner_.write(buf_);
  // The buffer is emptied whatever inner_.write returned.
  buf_.clear();
  return s;
}

Status BufferedWriter::flush() {
  VLTX_TRY(write_out());
  return inner_.flush();
}

}  // namespace vltx::base

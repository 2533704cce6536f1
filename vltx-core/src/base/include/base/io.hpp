// Byte streams: the reader and writer interfaces every layer of the archive
// stack speaks (file, cipher, compressor, tar), and the buffered adaptors.
//
// A reader's read() delivers at least one byte, or 0 at the end of the
// stream, or an error. A writer's write() takes all bytes or fails. Errors
// are Failure values whose kind() tells an interruption or a broken pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace vltx::base {

class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<std::size_t> read(std::span<std::uint8_t> dst) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status write(std::span<const std::uint8_t> src) = 0;
  virtual Status flush() { return {}; }
};

// Fills `dst` completely; an early end is an error of kind UnexpectedEof.
// Interrupted reads are retried.
Status read_exact(Reader& r, std::span<std::uint8_t> dst);
// Reads until `dst` is full or the stream ends; returns the count.
Result<std::size_t> read_up_to(Reader& r, std::span<std::uint8_t> dst);
// Reads to the end and throws the bytes away, in 8 KiB steps.
Status drain(Reader& r);

// A reader over bytes held in memory.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}
  Result<std::size_t> read(std::span<std::uint8_t> dst) override;
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A writer that appends to a byte vector.
class VectorWriter final : public Writer {
 public:
  Status write(std::span<const std::uint8_t> src) override;
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads from `inner` in blocks of `capacity` bytes.
class BufferedReader final : public Reader {
 public:
  BufferedReader(Reader& inner, std::size_t capacity = 8192) : inner_(inner), buf_(capacity) {}
  Result<std::size_t> read(std::span<std::uint8_t> dst) override;

 private:
  Reader& inner_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, end_ = 0;
};

// Collects writes into blocks of `capacity` bytes. flush() passes them on and
// flushes `inner`. The destructor does not write: call flush() explicitly.
class BufferedWriter final : public Writer {
 public:
  BufferedWriter(Writer& inner, std::size_t capacity = 8192) : inner_(inner) { buf_.reserve(capacity); }
  Status write(std::span<const std::uint8_t> src) override;
  Status flush() override;
  // Passes the held bytes on without flushing `inner`.
  Status write_out();

 private:
  Writer& inner_;
  std::vector<std::uint8_t> buf_;
};

}  // namespace vltx::base

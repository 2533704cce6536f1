// Zstandard framing of an archive payload.
//
// Writing: one frame per payload at level 1 with a 128 KiB window
// (window descriptor 0x38), a content checksum and no content size, so the
// frame header is always 28 b5 2f fd 04 38. The caller may let threads of
// the library's own share the work; the frame keeps the same parameters.
// Reading: a streaming decoder over any reader, with the library's default
// window limit (128 MiB); it stops at the end of the first frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/io.hpp"
#include "base/result.hpp"

namespace vltx::compression {

// Compresses everything `in` delivers into one frame written to `out`.
// The compressor has no error path of its own, so a read failure ends the
// input early and a write failure drops further output; the first such error
// is returned once the frame is complete. Interrupted reads are retried.
// `threads` of the Zstandard library's own share the compression (0: it runs
// on the calling thread alone); the caller chooses from what it knows of the
// machine, the library probes nothing.
base::Status compress_stream(base::Reader& in, base::Writer& out, unsigned threads = 0);

// Decodes one Zstandard frame from `source`. After the frame's last byte,
// read() answers 0 without touching the source again.
class ZstdReader final : public base::Reader {
 public:
  explicit ZstdReader(base::Reader& source);
  ~ZstdReader() override;
  ZstdReader(const ZstdReader&) = delete;
  ZstdReader& operator=(const ZstdReader&) = delete;

  // Reads until the frame header has been decoded. Its error text is the
  // decoder's (or the source's) description of the fault; a skippable frame
  // in place of the frame is an error too.
  base::Status start();
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;

 private:
  struct State;
  base::Status feed();
  base::Reader& source_;
  std::unique_ptr<State> state_;
};

// The reader handed out for a payload: the decoder's output, and once the
// frame is complete, the rest of the decoder's source read to its end (and
// dropped), so that a cut-off or extended stream below is always noticed.
class PayloadReader final : public base::Reader {
 public:
  PayloadReader(base::Reader& decoder, base::Reader& source) : decoder_(decoder), source_(source) {}
  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;

 private:
  base::Reader& decoder_;
  base::Reader& source_;
  bool drained_ = false;
};

}  // namespace vltx::compression

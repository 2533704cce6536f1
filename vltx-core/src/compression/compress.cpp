#include "compression/compress.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using vltx::base::Failure;
using vltx::base::IoKind;

namespace vltx::compression {
namespace {

constexpr int kLevel = 1;
constexpr int kWindowLog = 17;  // 128 KiB

// The library's own words (English) stay in brackets behind ours.
Failure zstd_failure(std::size_t code) {
  return Failure("сжатие не удалось (zstd: " + std::string(ZSTD_getErrorName(code)) + ")", IoKind::InvalidData);
}
// A frame the decoder cannot take: the archive is damaged.
Failure bad_frame(std::size_t code) {
  return Failure::corruption("сжатые данные не читаются (zstd: " + std::string(ZSTD_getErrorName(code)) + ")");
}

struct CCtxDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

}  // namespace

base::Status compress_stream(base::Reader& in, base::Writer& out, unsigned threads) {
  std::unique_ptr<ZSTD_CCtx, CCtxDeleter> cctx(ZSTD_createCCtx());
  if (!cctx) return Failure("zstd: недостаточно памяти");
  auto set = [&](ZSTD_cParameter p, int v) { return ZSTD_CCtx_setParameter(cctx.get(), p, v); };
  for (std::size_t rc : {set(ZSTD_c_compressionLevel, kLevel), set(ZSTD_c_windowLog, kWindowLog),
                         set(ZSTD_c_checksumFlag, 1), set(ZSTD_c_contentSizeFlag, 0)}) {
    if (ZSTD_isError(rc)) base::internal_error("zstd refused a fixed frame parameter");
  }
  // Compression is the slowest stage of writing an archive; the library's
  // own threads may share it. The frame is the same standard frame with the
  // same parameters either way. A library built without threads refuses
  // this, and compresses alone.
  if (threads > 0) (void)set(ZSTD_c_nbWorkers, static_cast<int>(std::min(threads, 64u)));

  // The first error of either side; once set, input counts as ended and
  // output is dropped.
  std::optional<Failure> first_error;
  std::vector<std::uint8_t> inbuf(ZSTD_CStreamInSize());
  std::vector<std::uint8_t> outbuf(ZSTD_CStreamOutSize());

  auto emit = [&](std::size_t n) {
    if (n == 0 || first_error) return;
    if (auto s = out.write({outbuf.data(), n}); !s.ok()) first_error = std::move(s).error();
  };
  auto read_block = [&]() -> std::size_t {
    if (first_error) return 0;
    for (;;) {
      auto n = in.read(inbuf);
      if (n.ok()) return *n;
      if (n.error().kind() == IoKind::Interrupted) continue;
      first_error = std::move(n).error();
      return 0;
    }
  };
  auto run = [&](ZSTD_inBuffer& input, ZSTD_EndDirective mode) -> bool {
    for (;;) {
      ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
      std::size_t remaining = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(remaining)) {
        if (!first_error) first_error = zstd_failure(remaining);
        return false;
      }
      emit(output.pos);
      bool done = mode == ZSTD_e_end ? remaining == 0 : input.pos == input.size;
      if (done) return true;
    }
  };

  // Start the frame with an empty "continue" step: a first "end" step would
  // let the compressor learn the (small) input size and shrink the window.
  ZSTD_inBuffer none{nullptr, 0, 0};
  if (!run(none, ZSTD_e_continue)) return std::move(*first_error);
  for (;;) {
    std::size_t n = read_block();
    if (n == 0) break;
    ZSTD_inBuffer input{inbuf.data(), n, 0};
    if (!run(input, ZSTD_e_continue)) return std::move(*first_error);
  }
  if (!run(none, ZSTD_e_end)) return std::move(*first_error);
  if (first_error) return std::move(*first_error);
  return {};
}

struct ZstdReader::State {
  ZSTD_DCtx* dctx = nullptr;
  std::vector<std::uint8_t> in;
  ZSTD_inBuffer input{nullptr, 0, 0};
  bool source_ended = false;
  bool frame_done = false;
  ~State() { ZSTD_freeDCtx(dctx); }
};

ZstdReader::ZstdReader(base::Reader& source) : source_(source), state_(std::make_unique<State>()) {
  state_->dctx = ZSTD_createDCtx();
  if (state_->dctx == nullptr) base::internal_error("zstd: недостаточно памяти");
  state_->in.resize(ZSTD_DStreamInSize());
  state_->input = {state_->in.data(), 0, 0};
}

ZstdReader::~ZstdReader() = default;

base::Status ZstdReader::feed() {
  auto& s = *state_;
  for (;;) {
    auto n = source_.read(s.in);
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    s.input = {s.in.data(), *n, 0};
    if (*n == 0) s.source_ended = true;
    return {};
  }
}

base::Status ZstdReader::start() {
  auto& s = *state_;
  // Look at the frame header without consuming it; a header split across
  // reads of the source is gathered first (it is at most 18 bytes).
  for (;;) {
    ZSTD_frameHeader header;
    std::size_t rc = ZSTD_getFrameHeader(&header, s.in.data(), s.input.size);
    if (ZSTD_isError(rc)) return bad_frame(rc);
    if (rc == 0) {
      // The decoder would step over a skippable frame and take the end of
      // it for the end of the payload: an archive that lists as empty.
      if (header.frameType == ZSTD_skippableFrame) {
        return Failure::corruption("пропускаемый кадр там, где должен начинаться сжатый кадр");
      }
      return {};
    }
    if (s.source_ended) return Failure::corruption("неполный заголовок сжатого кадра", IoKind::UnexpectedEof);
    auto n = source_.read(std::span(s.in).subspan(s.input.size));
    if (!n.ok()) {
      if (n.error().kind() == IoKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) s.source_ended = true;
    s.input.size += *n;
  }
}

base::Result<std::size_t> ZstdReader::read(std::span<std::uint8_t> dst) {
  auto& s = *state_;
  if (dst.empty() || s.frame_done) return std::size_t{0};
  for (;;) {
    if (s.input.pos == s.input.size && !s.source_ended) {
      VLTX_TRY(feed());
    }
    ZSTD_outBuffer output{dst.data(), dst.size(), 0};
    std::size_t rc = ZSTD_decompressStream(s.dctx, &output, &s.input);
    if (ZSTD_isError(rc)) return bad_frame(rc);
    if (rc == 0) s.frame_done = true;  // frame complete and fully flushed
    if (output.pos > 0 || s.frame_done) return output.pos;
    if (s.source_ended && s.input.pos == s.input.size) {
      return Failure::corruption("неполный сжатый кадр: поток обрывается раньше конца", IoKind::UnexpectedEof);
    }
  }
}

base::Result<std::size_t> PayloadReader::read(std::span<std::uint8_t> dst) {
  if (drained_) return std::size_t{0};
  VLTX_TRY_ASSIGN(std::size_t n, decoder_.read(dst));
  if (n > 0 || dst.empty()) return n;
  VLTX_TRY(base::drain(source_));
  drained_ = true;
  return std::size_t{0};
}

}  // namespace vltx::compression

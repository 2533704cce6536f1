// Progress reports of the long archive operations, and the two reader
// wrappers that produce them while data flows.
//
// A report is a `Progress` record lent to the caller's callback for the
// duration of the call; the callback answers true to go on and false to stop.
// Stopping turns into the failure "Операция отменена" (kind Other, marked as
// a cancellation), which travels up through every layer above the wrapper
// that saw the refusal, keeping its mark under whatever context they add.
// Callbacks are borrowed: the core never keeps one beyond the operation that
// received it. An empty callback means "no callback": no record is built and
// nothing can stop the operation.
//
// Reports are throttled to one per 256 KiB of data per wrapper, plus one at
// every end of stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"

namespace vltx::archive {

enum class ProgressPhase : std::uint8_t {
  Packing = 0,          // packing files into the tar stream
  CompressEncrypt = 1,  // named for the front ends; no operation reports it
  DecryptVerify = 2,    // reading a payload for testing, adding or deleting
  Extract = 3,          // reading a payload for extraction
};

// "Упаковка файлов", "Сжатие и шифрование", "Расшифровка и проверка", "Извлечение".
std::string_view phase_display_name(ProgressPhase phase);

struct Progress {
  std::string name;         // the entry being packed or extracted; empty for a whole payload stream
  std::uint64_t done = 0;   // bytes done in this phase
  std::uint64_t total = 0;  // bytes expected in this phase (may be 0)
  ProgressPhase phase = ProgressPhase::Packing;
};

// Empty = no callback.
using ProgressCallback = std::function<bool(const Progress&)>;

// The bytes between two reports of one wrapper.
inline constexpr std::uint64_t kProgressStep = 0x40000;

inline constexpr std::string_view kCancelledText = "Операция отменена";
// The failure of an operation the callback stopped.
base::Failure cancelled_failure();
// True when the failure was made by cancelled_failure(), whatever context
// was added around it; a text that merely contains the words is no cancel.
bool is_cancellation(const base::Failure& failure);

// Calls the callback when there is one; true (go on) when there is none.
bool report_progress(const ProgressCallback& callback, std::string_view name, std::uint64_t done,
                     std::uint64_t total, ProgressPhase phase);
// The same with an exception the callback throws turned into its failure
// ("операция прервана исключением: {what}"): what the wrappers and the packer
// call, so that no exception leaves a reader the core hands out.
base::Result<bool> ask_callback(const ProgressCallback& callback, std::string_view name, std::uint64_t done,
                                std::uint64_t total, ProgressPhase phase);

// Wraps the reader of a decrypted payload: reports every 256 KiB and at each
// read that returns 0 (the end of the stream always reports). After the
// callback refused, the read fails with "Операция отменена".
class ProgressReader final : public base::Reader {
 public:
  // `callback` is borrowed and must outlive the reader; `total` is the size of
  // the whole archive file.
  ProgressReader(std::unique_ptr<base::Reader> inner, const ProgressCallback& callback, std::uint64_t total,
                 ProgressPhase phase, std::string name = {});

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;

  std::uint64_t done() const { return done_; }
  bool cancelled() const { return cancelled_; }
  base::Reader& inner() { return *inner_; }
  // Hands the wrapped reader back (to check the end of the payload stream).
  std::unique_ptr<base::Reader> release() { return std::move(inner_); }

 private:
  std::string name_;
  std::unique_ptr<base::Reader> inner_;
  const ProgressCallback& callback_;
  std::uint64_t done_ = 0;
  std::uint64_t last_reported_ = 0;
  std::uint64_t total_;
  bool cancelled_ = false;
  ProgressPhase phase_;
};

// The content source of one file entry while packing. Delivers exactly
// `declared_size` bytes: a file that shrank after its size was taken is
// completed with zero bytes, and one that grew is cut (the extra bytes are
// never read). `done` runs across the entries of one packing operation.
class PaddedFileReader final : public base::Reader {
 public:
  // `file` and `callback` are borrowed.
  PaddedFileReader(std::string name, std::uint64_t declared_size, base::Reader& file,
                   const ProgressCallback& callback, std::uint64_t done, std::uint64_t total);

  base::Result<std::size_t> read(std::span<std::uint8_t> dst) override;

  std::uint64_t done() const { return done_; }
  bool cancelled() const { return cancelled_; }
  // Whether the file ended before the declared size, so zeros made up the rest.
  bool padded() const { return file_ended_; }

 private:
  base::Result<std::size_t> report(std::size_t count);

  std::string name_;
  [[maybe_unused]] std::uint64_t declared_size_;  // the size in the entry's header
  std::uint64_t remaining_;
  base::Reader& file_;
  std::uint64_t file_limit_;  // bytes the file may still deliver
  std::uint8_t fill_byte_ = 0;
  bool file_ended_ = false;
  const ProgressCallback& callback_;
  std::uint64_t done_;
  std::uint64_t last_reported_;
  std::uint64_t total_;
  bool cancelled_ = false;
  ProgressPhase phase_ = ProgressPhase::Packing;
};

}  // namespace vltx::archive

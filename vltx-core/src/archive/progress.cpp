/*
 * Progress reporting for the archive's long operations: phase names, the cancellation failure, and
 * two readers that count the bytes passing through them and ask a ProgressCallback whether to go
 * on. ProgressReader owns the reader it wraps. PaddedFileReader borrows a file and yields exactly
 * a declared size. Both ask at most once per kProgressStep bytes and again at the end, and they
 * remember a refusal.
 */
#include "archive/progress.hpp"

#include <algorithm>
#include <cstring>

#include "archive/detail/guard.hpp"

using vltx::base::Result;

namespace vltx::archive {

std::string_view phase_display_name(ProgressPhase phase) {
  switch (phase) {
    case ProgressPhase::Packing: return "Упаковка файлов";
    case ProgressPhase::CompressEncrypt: return "Сжатие и шифрование";
    case ProgressPhase::DecryptVerify: return "Расшифровка и проверка";
    case ProgressPhase::Extract: return "Извлечение";
  }
  // A value outside the four phases gets an empty name.
  return "";
}

base::Failure cancelled_failure() { return base::Failure::cancellation(std::string(kCancelledText)); }

bool is_cancellation(const base::Failure& failure) { return failure.cancelled(); }

bool report_progress(const ProgressCallback& callback, std::string_view name, std::uint64_t done,
                     std::uint64_t total, ProgressPhase phase) {
  if (!callback) return true;
  Progress p{std::string(name), done, total, phase};
  return callback(p);
}

Result<bool> ask_callback(const ProgressCallback& callback, std::string_view name, std::uint64_t done,
                          std::uint64_t total, ProgressPhase phase) {
  return detail::call_guarded([&]() -> Result<bool> { return report_progress(callback, name, done, total, phase); });
}

ProgressReader::ProgressReader(std::unique_ptr<base::Reader> inner, const ProgressCallback& callback,
                               std::uint64_t total, ProgressPhase phase, std::string name)
    : name_(std::move(name)), inner_(std::move(inner)), callback_(callback), total_(total), phase_(phase) {}

Result<std::size_t> ProgressReader::read(std::span<std::uint8_t> dst) {
  // Once refused, the inner reader is never read again.
  if (cancelled_) return cancelled_failure();
  VLTX_TRY_ASSIGN(std::size_t n, inner_->read(dst));
  done_ += n;
  // A report at the end (n == 0) and whenever kProgressStep bytes passed since the last one: with
  // a 0x40000 step and 64 KiB reads of 0x80064 bytes, the reports come at 0x40000, 0x80000 and, on
  // the final empty read, 0x80064.
  if (n == 0 || done_ - last_reported_ >= kProgressStep) {
    last_reported_ = done_;
    VLTX_TRY_ASSIGN(const bool go_on, ask_callback(callback_, name_, done_, total_, phase_));
    // The bytes got by this read are dropped along with the cancellation.
    if (!go_on) {
      cancelled_ = true;
      return cancelled_failure();
    }
  }
  return n;
}

PaddedFileReader::PaddedFileReader(std::string name, std::uint64_t declared_size, base::Reader& file,
                                   const ProgressCallback& callback, std::uint64_t done,
                                   std::uint64_t total)
    : name_(std::move(name)),
      declared_size_(declared_size),
      remaining_(declared_size),
      file_(file),
      file_limit_(declared_size),
      callback_(callback),
      done_(done),
      last_reported_(done),
      total_(total) {}

Result<std::size_t> PaddedFileReader::read(std::span<std::uint8_t> dst) {
  if (cancelled_) return cancelled_failure();
  if (remaining_ == 0) return report(0);
  // remaining_ is the declared size not yet delivered; file_limit_ keeps pace with it while the
  // file lasts, so a file grown since its size was taken is never read past that size.
  std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), remaining_));
  std::size_t count = 0;
  if (file_ended_) {
    std::memset(dst.data(), fill_byte_, len);
    count = len;
  } else {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, file_limit_));
    std::size_t got = 0;
    if (want > 0) {
      VLTX_TRY_ASSIGN(std::size_t n, file_.read(dst.first(want)));
      got = n;
    }
    file_limit_ -= got;
    if (len > 0 && got == 0) {
      // The file ended before its declared size: the header is already
      // written, so the rest of the entry is filled in.
      file_ended_ = true;
      std::memset(dst.data(), fill_byte_, len);
      count = len;
    } else {
      count = got;
    }
  }
  remaining_ -= count;
  done_ += count;
  // Reads under the step return quietly; a read that crosses it, and each read at the end,
  // reports. Example: declared 10, file of 3 bytes, reads of 7 give 3 bytes, then 7 fill bytes,
  // then 0 with a report of done + 10.
  if (count != 0 && done_ - last_reported_ < kProgressStep) return count;
  return report(count);
}

Result<std::size_t> PaddedFileReader::report(std::size_t count) {
  last_reported_ = done_;
  VLTX_TRY_ASSIGN(const bool go_on, ask_callback(callback_, name_, done_, total_, phase_));
  if (!go_on) {
    cancelled_ = true;
    return cancelled_failure();
  }
  return count;
}

}  // namespace vltx::archive

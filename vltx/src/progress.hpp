// The progress of a long operation (create, extract, test, add, delete) on
// standard error: on a terminal, one line "{phase}: {pct:3}%" drawn over
// itself as the percentage grows and left at 100 % when the operation
// succeeds; anywhere else (a file, a pipe, a log) nothing, since a line
// redrawn with carriage returns only reads well on a terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/progress.hpp"
#include "base/io.hpp"

namespace vltx::console {

// Draws "\r{phase}: {pct:3}%" whenever the whole percentage changes. It
// never asks the operation to stop, and a failed write is ignored: progress
// must never end an operation. One per operation.
class ProgressPercent {
 public:
  // Draws on `out` when it is a terminal, else nothing at all.
  ProgressPercent(base::Writer& out, bool terminal) : out_(&out), terminal_(terminal) {}

  // One report: `done` of `total` bytes in the phase named `phase_name`.
  // Always answers true (go on).
  bool report(std::string_view phase_name, std::uint64_t done, std::uint64_t total);

  std::uint64_t last_percent() const { return last_percent_; }

  // The operation succeeded: its last phase is drawn at 100 % (payload reads
  // count decrypted bytes against the whole file's size and stop a little
  // short) and the line ended.
  void complete();
  // The operation failed: a line drawn and not yet ended is ended where it
  // stands, so the error starts on a line of its own.
  void end_line();

 private:
  void draw(std::string_view phase_name, std::uint64_t pct);

  base::Writer* out_;
  bool terminal_;
  std::uint64_t last_percent_ = 0;
  std::string phase_;     // of the last report that had something to count
  std::string finished_;  // the phase last drawn at 100 %
  bool open_ = false;     // a line is drawn and not yet ended
};

// The progress of one long core call: a fresh ProgressPercent behind the
// core's callback. Ended as failed when dropped without complete().
class ProgressLine {
 public:
  ProgressLine(base::Writer& out, bool terminal);
  ~ProgressLine() { state_->end_line(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  const archive::ProgressCallback& callback() const { return callback_; }
  void complete() { state_->complete(); }

 private:
  std::shared_ptr<ProgressPercent> state_;
  archive::ProgressCallback callback_;
};

}  // namespace vltx::console

// Console interaction around the archive operations: the hidden prompt for
// passwords and second-factor secrets, and the percentage line that shows
// the progress of a long operation on standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace vltx::console {

// Asks on the terminal itself (never the standard streams) and reads one
// line without echoing it; the answer is the line without its line end,
// possibly empty. Fails with the system's error text when there is no
// terminal or it cannot be read.
Result<SecretBytes> prompt_hidden(std::string_view prompt);

// The progress callback of one long operation: draws "\r{phase}: {pct:3}%"
// whenever the whole percentage changes, and ends the line at 100 %. It never
// asks the operation to stop. Make a fresh one for every operation.
class ProgressPercent {
 public:
  // Draws on `out` (standard error by default); a failed write is ignored,
  // since progress must never end an operation.
  ProgressPercent();
  explicit ProgressPercent(Writer& out) : out_(&out) {}

  // One report: `done` of `total` bytes in the phase named `phase_name`.
  // Always answers true (go on).
  bool report(std::string_view phase_name, std::uint64_t done, std::uint64_t total);

  std::uint64_t last_percent() const { return last_percent_; }

 private:
  Writer* out_;
  std::uint64_t last_percent_ = 0;
};

}  // namespace vltx::console

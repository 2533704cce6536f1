#include "unlock.hpp"

#include <cstdio>
#include <string>

#include "base/codec.hpp"
#include "os.hpp"

namespace vltx::console {

Result<SecretBytes> prompt_hidden(std::string_view prompt) { return os::read_hidden_line(prompt); }

ProgressPercent::ProgressPercent() : out_(&os::standard_error()) {}

bool ProgressPercent::report(std::string_view phase_name, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return true;
  // Plain unsigned 64-bit arithmetic: byte counts of real files stay far below
  // the point where done * 100 would wrap.
  const std::uint64_t pct = done * 100 / total;
  if (pct == last_percent_) return true;
  last_percent_ = pct;
  char number[32];
  std::snprintf(number, sizeof number, "%3llu", static_cast<unsigned long long>(pct));
  std::string line = "\r" + std::string(phase_name) + ": " + number + "%";
  if (pct == 100) line += '\n';
  (void)out_->write(as_bytes(line));
  return true;
}

}  // namespace vltx::console

#include "progress.hpp"

#include <cstdio>

#include "base/codec.hpp"

namespace vltx::console {

bool ProgressPercent::report(std::string_view phase_name, std::uint64_t done, std::uint64_t total) {
  if (total == 0 || !terminal_) return true;
  // Plain unsigned 64-bit arithmetic: byte counts of real files stay far below
  // the point where done * 100 would wrap.
  const std::uint64_t pct = done * 100 / total;
  if (open_ && phase_ != phase_name) {
    // The phase before is over: it ends at 100 %, and the new one starts on
    // a line of its own.
    last_percent_ = 100;
    draw(phase_, 100);
  }
  phase_ = phase_name;
  if (pct == last_percent_) return true;
  last_percent_ = pct;
  draw(phase_name, pct);
  return true;
}

void ProgressPercent::draw(std::string_view phase_name, std::uint64_t pct) {
  char number[32];
  std::snprintf(number, sizeof number, "%3llu", static_cast<unsigned long long>(pct));
  std::string line = "\r" + std::string(phase_name) + ": " + number + "%";
  if (pct >= 100) {
    line += '\n';
    finished_ = phase_name;
  }
  open_ = pct < 100;
  (void)out_->write(base::as_bytes(line));
}

void ProgressPercent::complete() {
  if (!terminal_ || phase_.empty() || (!open_ && finished_ == phase_)) return;
  last_percent_ = 100;
  draw(phase_, 100);
}

void ProgressPercent::end_line() {
  if (!open_) return;
  open_ = false;
  (void)out_->write(base::as_bytes("\n"));
}

ProgressLine::ProgressLine(base::Writer& out, bool terminal) : state_(std::make_shared<ProgressPercent>(out, terminal)) {
  callback_ = [state = state_](const archive::Progress& p) { return state->report(archive::phase_display_name(p.phase), p.done, p.total); };
}

}  // namespace vltx::console

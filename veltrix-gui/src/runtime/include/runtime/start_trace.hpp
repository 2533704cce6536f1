// The start-up trace, for the window benchmark: when the environment variable
// VELTRIX_START_TRACE names a file, each `start_trace` call appends one line
// "<step> <wall-clock time in nanoseconds since the epoch>" to it, so a script
// that noted the time before starting the program can tell where the time to
// the first frame went (loader, fontconfig, font atlas, GL context, first
// frame). Any thread may call it; lines are written through at once, in the
// order of the calls. Without the variable (or when the file cannot be made)
// nothing is written and nothing fails; a failing write only ends the trace.
#pragma once

#include <string_view>

namespace veltrix::runtime {

// Notes that `step` (a fixed word, no spaces) was reached now.
void start_trace(std::string_view step);

}  // namespace veltrix::runtime

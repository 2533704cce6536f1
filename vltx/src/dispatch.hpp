// The console program's entry: reads the command line, runs one subcommand
// and turns its failure into "Ошибка: …" on standard error and status 1.
#pragma once

#include <span>
#include <string>

#include "base/instant.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "cmdline.hpp"
#include "time_zone.hpp"

namespace vltx::console {

// What a subcommand reads and writes besides its arguments; tests pass their
// own streams, environment, clock and zone.
struct Console {
  Writer* out;  // results
  Writer* err;  // progress, warnings, notes
  cmdline::EnvLookup env;
  Clock clock;
  const TimeZone* zone = nullptr;  // none: the process's local zone, read when first needed

  const TimeZone& time_zone() const;

  // The process's standard streams, environment, clock and local zone.
  static Console system();
};

// Runs the command line `words` (the arguments after the program's path).
// Help, version and refused command lines end the process inside the parser
// (status 0 or 2); a failed subcommand returns its error.
Status dispatch(std::span<const std::string> words, const Console& console);

// `dispatch` with the system's console; on failure writes "Ошибка: " and the
// whole error chain to standard error. The exit status: 0 or 1.
int run_main(std::span<const std::string> words);

}  // namespace vltx::console

// What a subcommand of the console program reads and writes besides its
// arguments: the two standard streams, the environment, the clock, the local
// time zone, the hidden prompt, the drand relays and what the machine offers
// the writing operations. `Console::system()` is
// the real process; tests pass their own streams, answers, clock and relays.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "archive/archive.hpp"
#include "base/instant.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "cmdline.hpp"
#include "drand/drand.hpp"
#include "timezone/time_zone.hpp"

namespace vltx::console {

// Asks for one hidden line (see os::prompt_hidden).
using HiddenPrompt = std::function<base::Result<base::SecretBytes>(std::string_view prompt)>;
// The relays, clock and beacon check of one drand fetch.
using FetchContextSource = std::function<drand::FetchContext()>;

struct Console {
  base::Writer* out;  // results
  base::Writer* err;  // progress, warnings, notes
  cmdline::EnvLookup env;
  base::Clock clock;
  const timezone::TimeZone* zone = nullptr;  // none: the process's local zone, read when first used
  HiddenPrompt prompt;             // none: the terminal's hidden prompt
  FetchContextSource drand;        // none: drand::default_fetch_context (VELTRIX_DRAND_RELAYS)
  archive::WriteSettings writing;           // threads for create, add and delete (system(): the machine's)
  bool err_is_terminal = false;    // progress is drawn on `err` only when it is a terminal

  const timezone::TimeZone& time_zone() const;
  // One hidden question: `prompt` on the terminal, or the console's own
  // answerer. `without_terminal` is the error when there is no terminal to
  // ask on: what is missing and how to give it
  // ("нужен пароль, но терминала нет: укажите -p ПАРОЛЬ").
  base::Result<base::SecretBytes> ask_hidden(std::string_view prompt_text, std::string_view without_terminal) const;
  drand::FetchContext fetch_context() const;

  // The process's standard streams, environment, clock, local zone, terminal,
  // relays and a share of the machine's cores.
  static Console system();
};

// Reads the process's local zone on a thread of its own while a command
// does its work, for commands that show times (a console with a zone of its
// own needs none); joined when dropped.
class ZoneWarmUp {
 public:
  explicit ZoneWarmUp(const Console& console);
  ~ZoneWarmUp();
  ZoneWarmUp(const ZoneWarmUp&) = delete;
  ZoneWarmUp& operator=(const ZoneWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace vltx::console

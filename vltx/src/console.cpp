#include "console.hpp"

#include <algorithm>
#include <thread>

#include "os.hpp"
#include "unlock.hpp"

namespace vltx::console {

const TimeZone& Console::time_zone() const { return zone ? *zone : local_time_zone(); }

Result<SecretBytes> Console::ask_hidden(std::string_view prompt_text) const {
  return prompt ? prompt(prompt_text) : prompt_hidden(prompt_text);
}

drand::FetchContext Console::fetch_context() const { return drand ? drand() : drand::default_fetch_context(); }

unsigned compression_threads_for(unsigned cores) {
  if (cores < 4) return 0;
  return std::min(cores - 2, 8u);
}

unsigned sealing_threads_for(unsigned cores) {
  if (cores < 4) return 1;
  return cores < 8 ? 2 : 3;
}

Console Console::system() {
  Console console{&os::standard_output(), &os::standard_error(), os::environment_variable, system_now, nullptr, {}, {}};
  // Compression is the slowest stage of writing an archive; on a machine with
  // cores to spare, the Zstandard library's own threads share it, one for each
  // core the producer and the sealing stage leave (at most eight: beyond that
  // the disk, not the compressor, sets the pace, and each costs memory).
  console.writing.compression_threads = compression_threads_for(std::thread::hardware_concurrency());
  // Sealing takes a third or so of the compressor's time on incompressible
  // data; a few threads keep it off the path where cores allow.
  console.writing.sealing_threads = sealing_threads_for(std::thread::hardware_concurrency());
  return console;
}

}  // namespace vltx::console

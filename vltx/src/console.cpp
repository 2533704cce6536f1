#include "console.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "os.hpp"

namespace vltx::console {

namespace {

// The process's local zone, looked up when first used: reading the system's
// zone database takes tens of milliseconds that a command given a UTC time
// and showing none never spends.
class LocalZoneWhenUsed final : public TimeZone {
 public:
  std::int64_t offset_at(const Instant& t) const override { return local_time_zone().offset_at(t); }
  std::vector<std::int64_t> instants_at(std::int64_t local_seconds) const override {
    return local_time_zone().instants_at(local_seconds);
  }
};

}  // namespace

const TimeZone& Console::time_zone() const {
  static const LocalZoneWhenUsed local;
  return zone ? *zone : local;
}

ZoneWarmUp::ZoneWarmUp(const Console& console) {
  if (console.zone != nullptr) return;
  try {
    thread_ = std::thread([] { (void)local_time_zone(); });
  } catch (const std::system_error&) {
    // Then the zone is read where it is first used.
  }
}

ZoneWarmUp::~ZoneWarmUp() {
  if (thread_.joinable()) thread_.join();
}

Result<SecretBytes> Console::ask_hidden(std::string_view prompt_text, std::string_view without_terminal) const {
  return prompt ? prompt(prompt_text) : os::prompt_hidden(prompt_text, without_terminal);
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
  console.err_is_terminal = os::standard_error_is_terminal();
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

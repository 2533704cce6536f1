#include "console.hpp"

#include <system_error>
#include <thread>
#include <vector>

#include "os.hpp"

namespace vltx::console {

namespace {

// The process's local zone, looked up when first used: reading the system's
// zone database takes tens of milliseconds that a command given a UTC time
// and showing none never spends.
class LocalZoneWhenUsed final : public timezone::TimeZone {
 public:
  std::int64_t offset_at(const base::Instant& t) const override { return timezone::local_time_zone().offset_at(t); }
  std::vector<std::int64_t> instants_at(std::int64_t local_seconds) const override {
    return timezone::local_time_zone().instants_at(local_seconds);
  }
};

}  // namespace

const timezone::TimeZone& Console::time_zone() const {
  static const LocalZoneWhenUsed local;
  return zone ? *zone : local;
}

ZoneWarmUp::ZoneWarmUp(const Console& console) {
  if (console.zone != nullptr) return;
  try {
    thread_ = std::thread([] { (void)timezone::local_time_zone(); });
  } catch (const std::system_error&) {
    // Then the zone is read where it is first used.
  }
}

ZoneWarmUp::~ZoneWarmUp() {
  if (thread_.joinable()) thread_.join();
}

base::Result<base::SecretBytes> Console::ask_hidden(std::string_view prompt_text, std::string_view without_terminal) const {
  return prompt ? prompt(prompt_text) : os::prompt_hidden(prompt_text, without_terminal);
}

drand::FetchContext Console::fetch_context() const { return drand ? drand() : drand::default_fetch_context(); }

Console Console::system() {
  Console console{&os::standard_output(), &os::standard_error(), os::environment_variable, base::system_now, nullptr, {}, {}};
  console.err_is_terminal = os::standard_error_is_terminal();
  console.writing = archive::machine_write_settings();
  return console;
}

}  // namespace vltx::console

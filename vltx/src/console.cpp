#include "console.hpp"

#include <thread>

#include "os.hpp"
#include "unlock.hpp"

namespace vltx::console {

const TimeZone& Console::time_zone() const { return zone ? *zone : local_time_zone(); }

Result<SecretBytes> Console::ask_hidden(std::string_view prompt_text) const {
  return prompt ? prompt(prompt_text) : prompt_hidden(prompt_text);
}

drand::FetchContext Console::fetch_context() const { return drand ? drand() : drand::default_fetch_context(); }

Console Console::system() {
  Console console{&os::standard_output(), &os::standard_error(), os::environment_variable, system_now, nullptr, {}, {}};
  // Compression is the slowest stage of writing an archive; on a machine with
  // cores to spare, two of the Zstandard library's own threads share it.
  console.writing.compression_threads = std::thread::hardware_concurrency() >= 4 ? 2 : 0;
  return console;
}

}  // namespace vltx::console

#include "console.hpp"

#include "os.hpp"
#include "unlock.hpp"

namespace vltx::console {

const TimeZone& Console::time_zone() const { return zone ? *zone : local_time_zone(); }

Result<SecretBytes> Console::ask_hidden(std::string_view prompt_text) const {
  return prompt ? prompt(prompt_text) : prompt_hidden(prompt_text);
}

drand::FetchContext Console::fetch_context() const { return drand ? drand() : drand::default_fetch_context(); }

Console Console::system() {
  return Console{&os::standard_output(), &os::standard_error(), os::environment_variable, system_now, nullptr, {}, {}};
}

}  // namespace vltx::console

#include "dispatch.hpp"

#include <type_traits>
#include <variant>

#include "base/codec.hpp"
#include "cli.hpp"
#include "os.hpp"
#include "time_text.hpp"

namespace vltx::console {
namespace {

Status not_yet_available(const char* name) {
  return Failure(std::string("команда «") + name + "» пока недоступна в этой сборке");
}

Status run_create(const CliCommand::Create& cmd, const Console& console) {
  // The time is checked before anything else, so a mistyped time never
  // leads to a prompt.
  VLTX_TRY_ASSIGN(const Instant unlock_at, parse_unlock_time(cmd.unlock, console.clock, console.time_zone()));
  if (unlock_at <= console.clock()) {
    (void)console.err->write(as_bytes("Внимание: время открытия уже наступило, архив можно будет открыть сразу.\n"));
  }
  return not_yet_available("create");
}

}  // namespace

const TimeZone& Console::time_zone() const { return zone ? *zone : local_time_zone(); }

Console Console::system() {
  return Console{&os::standard_output(), &os::standard_error(), os::environment_variable, system_now, nullptr};
}

Status dispatch(std::span<const std::string> words, const Console& console) {
  const cmdline::Matches matches = cmdline::parse_or_exit(build_cli(), words, console.env);
  const CliCommand cli = cli_command_from(matches);
  return std::visit(
      [&](const auto& cmd) -> Status {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, CliCommand::Create>) {
          return run_create(cmd, console);
        } else if constexpr (std::is_same_v<T, CliCommand::Info>) {
          return not_yet_available("info");
        } else if constexpr (std::is_same_v<T, CliCommand::List>) {
          return not_yet_available("list");
        } else if constexpr (std::is_same_v<T, CliCommand::Extract>) {
          return not_yet_available("extract");
        } else if constexpr (std::is_same_v<T, CliCommand::Test>) {
          return not_yet_available("test");
        } else if constexpr (std::is_same_v<T, CliCommand::Add>) {
          return not_yet_available("add");
        } else {
          static_assert(std::is_same_v<T, CliCommand::Delete>);
          return not_yet_available("delete");
        }
      },
      cli.command);
}

int run_main(std::span<const std::string> words) {
  Status status = dispatch(words, Console::system());
  if (status.ok()) return 0;
  (void)os::standard_error().write(as_bytes("Ошибка: " + status.error().full() + "\n"));
  return 1;
}

}  // namespace vltx::console

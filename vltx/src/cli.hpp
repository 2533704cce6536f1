// The command line of vltx: the program, its seven subcommands with their
// hidden aliases, every argument, the shared group `Auth` (password and
// second-factor secret, the latter also from VLTX_2FA), and `CliCommand`,
// the typed form of a parsed command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cmdline.hpp"

namespace vltx::console {

namespace fs = std::filesystem;

// Environment variable with the second-factor secret, used when --2fa is
// not on the command line (also when it is set to the empty text).
inline constexpr const char* kTotpEnvVar = "VLTX_2FA";

// How the user unlocks an archive.
struct Auth {
  std::optional<std::string> password;  // empty: given without a value, ask for it
  std::optional<std::string> totp;      // Base32 secret from --2fa, else VLTX_2FA
};

struct CliCommand {
  struct Create {
    fs::path archive;
    std::vector<fs::path> inputs;  // at least one
    std::string unlock;
    std::optional<std::string> password;  // empty: given without a value, ask for it
    bool totp = false;
    std::optional<std::string> comment;
  };
  struct Info {
    fs::path archive;
  };
  struct List {
    fs::path archive;
    Auth auth;
  };
  struct Extract {
    fs::path archive;
    std::vector<std::string> paths;  // empty: every entry
    fs::path output;                 // "." unless given
    Auth auth;
  };
  struct Test {
    fs::path archive;
    Auth auth;
  };
  struct Add {
    fs::path archive;
    std::vector<fs::path> inputs;  // at least one
    std::string into;              // empty: the archive's root
    Auth auth;
  };
  struct Delete {
    fs::path archive;
    std::vector<std::string> paths;  // at least one
    Auth auth;
  };

  std::variant<Create, Info, List, Extract, Test, Add, Delete> command;
};

// The complete definition: the program's name, version and description,
// then the subcommands of `define_subcommands`.
cmdline::ProgramDef build_cli();
// `program` with the seven subcommands added in their order.
cmdline::ProgramDef define_subcommands(cmdline::ProgramDef program);
// `sub` with the group `Auth` (--password, --2fa) added after its own arguments.
cmdline::SubcommandDef add_auth_args(cmdline::SubcommandDef sub);
// The `Auth` values of a parsed subcommand that has the group.
Auth read_auth_args(const cmdline::Matches& matches);
// The typed command of a parse made with `build_cli`'s definition.
CliCommand cli_command_from(const cmdline::Matches& matches);

}  // namespace vltx::console

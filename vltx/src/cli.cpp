/*
 * Builds the vltx command-line definition as plain data for the cmdline parser, and turns a
 * successful parse into a typed CliCommand. build_cli fills in the program and define_subcommands
 * appends the seven subcommands in a fixed order. add_auth_args appends the shared password and
 * second-factor arguments to those that open an archive. cli_command_from dispatches on the parsed
 * subcommand name and reads values by the same ids the definition uses, so an id renamed in one
 * place must be renamed in the other.
 */
#include "cli.hpp"

#include <utility>

#include "base/result.hpp"

namespace vltx::console {
namespace {

using cmdline::ArgDef;
using cmdline::Arity;
using cmdline::Matches;
using cmdline::SubcommandDef;
using cmdline::ValueKind;

// Shared by every subcommand, so the positional has the same id everywhere: one required path,
// under the caller's group.
ArgDef archive_arg(const std::string& group) {
  return {.id = "archive", .value_name = "ARCHIVE", .kind = ValueKind::Path, .arity = Arity::One,
          .required = true, .group = group};
}

// One or more required paths. As the tests show, this positional keeps collecting words that come
// after options.
ArgDef inputs_arg(const std::string& group) {
  return {.id = "inputs", .value_name = "INPUTS", .kind = ValueKind::Path, .arity = Arity::OneOrMore,
          .required = true, .group = group};
}

// Aliases go into hidden_aliases: they select the subcommand, but per the tests they are not
// listed in the program's help.
SubcommandDef subcommand(std::string name, std::vector<std::string> aliases, std::string about, std::string group,
                         std::vector<ArgDef> args) {
  return {.name = std::move(name), .hidden_aliases = std::move(aliases), .about = std::move(about),
          .group = std::move(group), .args = std::move(args)};
}

// create has no Auth group. Its --password and --2fa are defined here, --2fa is a flag without a
// value, and having no env field it never reads VLTX_2FA.
SubcommandDef create_subcommand() {
  const std::string g = "Create";
  return subcommand(
      "create", {"a"}, "Создать архив", g,
      {archive_arg(g), inputs_arg(g),
       {.id = "unlock", .long_name = "unlock", .short_name = 'u', .value_name = "UNLOCK", .kind = ValueKind::Text,
        .arity = Arity::One, .required = true,
        .help = "Когда открыть: \"2030-03-01 12:00\", \"2030-03-01\", RFC 3339 или \"+10m\", \"+2h\", \"+3d\", \"+1y\"",
        .group = g},
       {.id = "password", .long_name = "password", .short_name = 'p', .value_name = "PASSWORD",
        .kind = ValueKind::Text, .arity = Arity::ZeroOrOne,
        .help = "Защитить паролем (без значения — спросить)", .group = g},
       {.id = "totp", .long_name = "2fa", .arity = Arity::Flag,
        .help = "Включить 2FA: будет создан секрет для приложения-аутентификатора", .group = g},
       {.id = "comment", .long_name = "comment", .value_name = "COMMENT", .kind = ValueKind::Text,
        .arity = Arity::One, .help = "Открытый комментарий (виден до открытия)", .group = g}});
}

// The typed values of a parse. A value the definition guarantees but the
// parse lacks is a bug in the definition, not a user error.
const std::string& required_value(const Matches& m, const std::string& id) {
  // Exactly one value is demanded. Zero or several means the definition and this lookup disagree,
  // which internal_error reports instead of a usage error.
  auto it = m.args.find(id);
  if (it == m.args.end() || it->second.values.size() != 1) base::internal_error("command line: missing value");
  return it->second.values.front();
}

fs::path path_value(const Matches& m, const std::string& id) { return fs::path(required_value(m, id)); }

// An absent id yields an empty vector. Each word becomes one path, in the order given.
std::vector<fs::path> path_values(const Matches& m, const std::string& id) {
  std::vector<fs::path> out;
  for (const std::string& v : m.values(id)) out.emplace_back(v);
  return out;
}

}  // namespace

cmdline::ProgramDef build_cli() {
  cmdline::ProgramDef program{.name = "vltx", .version = "0.1.0",
                              .about = "Veltrix: архивы, которые открываются только в назначенное время",
                              .group = "Cli"};
  return define_subcommands(std::move(program));
}

// The push order fixes the order of subcommands in help. Only info goes without add_auth_args, so
// it rejects -p and --2fa.
cmdline::ProgramDef define_subcommands(cmdline::ProgramDef program) {
  auto& subs = program.subcommands;
  subs.push_back(create_subcommand());
  subs.push_back(subcommand("info", {}, "Показать заголовок: дату открытия и защиту", "Info", {archive_arg("Info")}));
  subs.push_back(add_auth_args(subcommand("list", {"l"}, "Список файлов", "List", {archive_arg("List")})));
  subs.push_back(add_auth_args(subcommand(
      "extract", {"x"}, "Извлечь файлы", "Extract",
      {archive_arg("Extract"),
       // Stored names are bytes, not always UTF-8: they are taken as given.
       {.id = "paths", .value_name = "PATHS", .kind = ValueKind::Path, .arity = Arity::OneOrMore,
        .help = "Только эти пути внутри архива", .group = "Extract"},
       {.id = "output", .long_name = "output", .short_name = 'o', .value_name = "OUTPUT", .kind = ValueKind::Path,
        .arity = Arity::One, .default_value = ".", .group = "Extract"}})));
  subs.push_back(add_auth_args(subcommand("test", {"t"}, "Проверить целостность", "Test", {archive_arg("Test")})));
  subs.push_back(add_auth_args(subcommand(
      "add", {}, "Добавить файлы в открытый архив", "Add",
      {archive_arg("Add"), inputs_arg("Add"),
       {.id = "into", .long_name = "into", .value_name = "INTO", .kind = ValueKind::Text, .arity = Arity::One,
        .default_value = "", .help = "Папка внутри архива", .group = "Add"}})));
  subs.push_back(add_auth_args(subcommand(
      "delete", {"d"}, "Удалить пути из открытого архива", "Delete",
      {archive_arg("Delete"),
       {.id = "paths", .value_name = "PATHS", .kind = ValueKind::Path, .arity = Arity::OneOrMore, .required = true,
        .group = "Delete"}})));
  return program;
}

cmdline::SubcommandDef add_auth_args(cmdline::SubcommandDef sub) {
  // ZeroOrOne lets -p stand alone and give the empty text. Per the tests, a following word that
  // does not start with a dash is taken as its value.
  sub.args.push_back({.id = "password", .long_name = "password", .short_name = 'p', .value_name = "PASSWORD",
                      .kind = ValueKind::Text, .arity = Arity::ZeroOrOne,
                      .help = "Пароль (без значения — спросить)", .group = "Auth"});
  // The env field makes the parser fall back to VLTX_2FA when --2fa is absent, even when the
  // variable holds the empty text. A value on the command line wins.
  sub.args.push_back({.id = "totp", .long_name = "2fa", .value_name = "SECRET", .kind = ValueKind::Text,
                      .arity = Arity::One, .env = kTotpEnvVar,
                      .help = "Секрет 2FA в Base32 (или переменная VLTX_2FA)", .group = "Auth"});
  return sub;
}

// Absent options give empty optionals, whatever the source of the present ones.
Auth read_auth_args(const Matches& matches) { return Auth{matches.value("password"), matches.value("totp")}; }

CliCommand cli_command_from(const Matches& m) {
  // Per the tests, aliases arrive here as the full subcommand name, so only the seven names need a
  // branch.
  const std::string& name = m.subcommand;
  if (name == "create") {
    return {CliCommand::Create{path_value(m, "archive"), path_values(m, "inputs"), required_value(m, "unlock"),
                               m.value("password"), m.flag("totp"), m.value("comment")}};
  }
  if (name == "info") return {CliCommand::Info{path_value(m, "archive")}};
  if (name == "list") return {CliCommand::List{path_value(m, "archive"), read_auth_args(m)}};
  if (name == "extract") {
    return {CliCommand::Extract{path_value(m, "archive"), m.values("paths"), path_value(m, "output"),
                                read_auth_args(m)}};
  }
  if (name == "test") return {CliCommand::Test{path_value(m, "archive"), read_auth_args(m)}};
  if (name == "add") {
    return {CliCommand::Add{path_value(m, "archive"), path_values(m, "inputs"), required_value(m, "into"),
                            read_auth_args(m)}};
  }
  if (name == "delete") return {CliCommand::Delete{path_value(m, "archive"), m.values("paths"), read_auth_args(m)}};
  // Reached only for a name that no branch above handles.
  base::internal_error("command line: unknown subcommand");
}

}  // namespace vltx::console

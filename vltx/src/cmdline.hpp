// A small table-driven command-line parser: a program with subcommands, each
// with positional arguments and options described by `ArgDef` rows.
//
// Rules it keeps:
// - the first word selects the subcommand by name or hidden alias; before it
//   only "-h"/"--help" and "-V"/"--version" are accepted;
// - positionals fill in order; one that takes one or more values takes every
//   remaining positional word;
// - an option's value is the next word, or follows "--name=" or the short
//   letter directly ("-pVALUE"); an option with zero or one value takes the
//   next word only when it does not start with "-", else yields the empty
//   text; "--" ends the options;
// - path values accept any bytes, text values must be valid UTF-8;
// - an option absent from the command line takes its environment variable
//   (when it names one and it is set, even to the empty text), else its
//   default;
// - "-h"/"--help" (program and subcommands) and "help [COMMAND]" give help
//   on standard output with status 0, "-V"/"--version" the version; no words
//   at all give the help on standard error with status 2; every other
//   refusal is a usage error on standard error with status 2.
//
// `parse` is pure: it returns either the matches or what to print and the
// exit status; `dispatch` prints that and ends the command.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vltx::console::cmdline {

enum class ValueKind : unsigned char {
  Path,  // any bytes the operating system passes
  Text,  // must be valid UTF-8
};

enum class Arity : unsigned char {
  Flag,       // no value; present or not
  One,        // exactly one value
  ZeroOrOne,  // given alone it yields the empty text
  OneOrMore,  // positionals only: takes all remaining positional words
};

struct ArgDef {
  std::string id;          // the name the value is taken out under
  std::string long_name;   // without "--"; empty (and no short name) for a positional
  char short_name = 0;     // 0: none
  std::string value_name;  // shown as <VALUE_NAME>
  ValueKind kind = ValueKind::Text;
  Arity arity = Arity::One;
  bool required = false;
  std::optional<std::string> default_value;
  std::string env;  // environment variable used when the option is absent; empty: none
  std::string help;
  std::string group;  // the argument group it belongs to (informative)

  bool positional() const { return long_name.empty() && short_name == 0; }
};

struct SubcommandDef {
  std::string name;
  std::vector<std::string> hidden_aliases;  // select the subcommand but are not listed
  std::string about;
  std::string group;  // the group of its own arguments
  std::vector<ArgDef> args;
};

struct ProgramDef {
  std::string name;
  std::string version;
  std::string about;
  std::string group;
  std::vector<SubcommandDef> subcommands;
};

enum class ValueSource : unsigned char { CommandLine, Environment, Default };

struct ArgMatch {
  std::vector<std::string> values;  // empty for a flag
  ValueSource source = ValueSource::CommandLine;
};

// A successful parse: the selected subcommand (by its name, never an alias)
// and every argument that has a value, from the command line, the
// environment or a default.
struct Matches {
  std::string subcommand;
  std::map<std::string, ArgMatch> args;

  bool has(const std::string& id) const { return args.count(id) != 0; }
  // The single value of `id`, or none when it has no value.
  std::optional<std::string> value(const std::string& id) const;
  // All values of `id`; empty when it has none.
  std::vector<std::string> values(const std::string& id) const;
  bool flag(const std::string& id) const { return has(id); }
};

// What to print instead of running a command, and the exit status.
struct ParseExit {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

using ParseOutcome = std::variant<Matches, ParseExit>;

// Looks up an environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// `words` are the process arguments after the program's own path.
ParseOutcome parse(const ProgramDef& program, std::span<const std::string> words, const EnvLookup& env);

std::string program_help(const ProgramDef& program);
std::string subcommand_help(const ProgramDef& program, const SubcommandDef& sub);

}  // namespace vltx::console::cmdline

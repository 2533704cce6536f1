/*
 * Turns the process words into either the matches of one subcommand or a `ParseExit` holding the
 * text to print and the exit status, and builds the help texts. `parse` takes the program-level
 * "-h"/"-V" words, picks the subcommand (or `help`), and hands the rest to `SubcommandParser`.
 * That parser sorts each word as "--", a long option, a short cluster or a positional. Options go
 * through `take_option`, which may consume the next word by advancing the shared index `i_`. After
 * every word is read, `fill_absent` adds environment and default values, and only then does
 * `check_required` look for missing ones.
 */
#include "cmdline.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/codec.hpp"
#include "base/utf8.hpp"
#include "text.hpp"

namespace vltx::console::cmdline {
namespace {

constexpr std::string_view kHelpAbout = "Показать справку";
constexpr std::string_view kVersionAbout = "Показать версию";
constexpr std::string_view kHelpCommandAbout = "Показать справку по программе или по команде";

std::string in_guillemets(std::string_view word) { return "«" + base::visible_text(word) + "»"; }

// A lone "-" is not an option word, so it reaches the positional or value branches.
bool is_option_word(std::string_view w) { return w.size() >= 2 && w[0] == '-'; }

// "--unlock <UNLOCK>", "--password [<PASSWORD>]", "--2fa", "<ARCHIVE>", "<INPUTS>...", "[PATHS]...".
std::string arg_label(const ArgDef& a) {
  if (a.positional()) {
    std::string name = "<" + a.value_name + ">";
    if (a.arity == Arity::OneOrMore) {
      return a.required ? name + "..." : "[" + a.value_name + "]...";
    }
    return a.required ? name : "[" + name + "]";
  }
  // An option with no long name is labelled by its letter alone, e.g. "-c".
  std::string label = a.long_name.empty() ? std::string("-") + a.short_name : "--" + a.long_name;
  switch (a.arity) {
    case Arity::Flag: break;
    case Arity::ZeroOrOne: label += " [<" + a.value_name + ">]"; break;
    case Arity::One:
    case Arity::OneOrMore: label += " <" + a.value_name + ">"; break;
  }
  return label;
}

struct Row {
  std::string left;
  std::string right;
};

std::string columns(const std::vector<Row>& rows) {
  std::size_t width = 0;
  // Width is measured in visible columns, not bytes, so Cyrillic help texts line up.
  for (const Row& r : rows) width = std::max(width, text_columns(r.left));
  std::string out;
  for (const Row& r : rows) {
    out += "  " + r.left;
    if (!r.right.empty()) {
      // Each right text starts two columns past the widest left; with lefts of 10 and 4 columns,
      // the shorter one gets 8 blanks. A row with no right text gets no trailing blanks.
      out.append(width - text_columns(r.left) + 2, ' ');
      out += r.right;
    }
    out += '\n';
  }
  return out;
}

std::string program_usage(const ProgramDef& p) { return p.name + " [ПАРАМЕТРЫ] <КОМАНДА>"; }

// Optional options are covered by "[ПАРАМЕТРЫ]"; only required options and then every positional
// are spelled out.
std::string subcommand_usage(const ProgramDef& p, const SubcommandDef& sub) {
  std::string usage = p.name + " " + sub.name + " [ПАРАМЕТРЫ]";
  for (const ArgDef& a : sub.args) {
    if (!a.positional() && a.required) usage += " " + arg_label(a);
  }
  for (const ArgDef& a : sub.args) {
    if (a.positional()) usage += " " + arg_label(a);
  }
  return usage;
}

ParseExit usage_error(const ProgramDef& p, const SubcommandDef* sub, const std::string& message) {
  std::string text = "Ошибка в командной строке: " + message + "\n\n";
  text += "Использование: " + (sub ? subcommand_usage(p, *sub) : program_usage(p)) + "\n\n";
  text += "Справка: " + p.name + (sub ? " " + sub->name : std::string()) + " --help\n";
  return ParseExit{2, true, std::move(text)};
}

// Subcommands are checked in declaration order, each by name and then by its aliases. The pointer
// points into `p.subcommands`.
const SubcommandDef* find_subcommand(const ProgramDef& p, std::string_view word) {
  for (const SubcommandDef& sub : p.subcommands) {
    if (sub.name == word) return &sub;
    for (const std::string& alias : sub.hidden_aliases) {
      if (alias == word) return &sub;
    }
  }
  return nullptr;
}

// The parse of one subcommand's words.
class SubcommandParser {
 public:
  SubcommandParser(const ProgramDef& p, const SubcommandDef& sub, std::span<const std::string> words,
                   const EnvLookup& env)
      : p_(p), sub_(sub), words_(words), env_(env) {
    // The canonical name is stored, so an alias used on the command line never reaches the caller.
    matches_.subcommand = sub.name;
    for (const ArgDef& a : sub.args) {
      // Declaration order is the order in which positional words fill these slots.
      if (a.positional()) positionals_.push_back(&a);
    }
  }

  ParseOutcome run() {
    bool options_ended = false;
    // `i_` is a member so `take_option` can consume the following word; the loop's increment then
    // steps past it.
    for (i_ = 0; i_ < words_.size(); ++i_) {
      const std::string& w = words_[i_];
      std::optional<ParseExit> stop;
      // Only the first "--" ends options; a later "--" is taken as a positional value.
      if (!options_ended && w == "--") {
        options_ended = true;
      } else if (!options_ended && w.size() > 2 && w[0] == '-' && w[1] == '-') {
        stop = long_option(w);
      } else if (!options_ended && is_option_word(w)) {
        stop = short_options(w);
      } else {
        stop = positional(w);
      }
      if (stop) return std::move(*stop);
    }
    // Environment and defaults are filled before the required check, so either one satisfies a
    // required argument.
    if (auto stop = fill_absent()) return std::move(*stop);
    if (auto stop = check_required()) return std::move(*stop);
    return std::move(matches_);
  }

 private:
  ParseExit error(const std::string& message) const { return usage_error(p_, &sub_, message); }
  ParseExit help() const { return ParseExit{0, false, subcommand_help(p_, sub_)}; }

  std::optional<ParseExit> add_value(const ArgDef& a, std::string value) {
    // Path values skip this check and accept any bytes.
    if (a.kind == ValueKind::Text && !vltx::base::is_valid_utf8(value)) {
      // The value itself is not repeated: it may be a password or a secret.
      return error("значение " + arg_label(a) + " не является текстом в UTF-8");
    }
    ArgMatch& m = matches_.args[a.id];
    m.source = ValueSource::CommandLine;
    m.values.push_back(std::move(value));
    return std::nullopt;
  }

  std::optional<ParseExit> positional(const std::string& w) {
    if (next_positional_ >= positionals_.size()) return error("лишний аргумент " + in_guillemets(w));
    const ArgDef& a = *positionals_[next_positional_];
    // A one-or-more positional keeps the index, so it absorbs every later positional word.
    if (a.arity != Arity::OneOrMore) ++next_positional_;
    return add_value(a, w);
  }

  std::optional<ParseExit> long_option(const std::string& w) {
    std::string_view body = std::string_view(w).substr(2);
    // "--unlock=+1h" gives name "unlock" and attached "+1h"; "--unlock=" attaches the empty text.
    std::size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    std::optional<std::string> attached;
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
    // The built-in help is checked first, so an argument whose long name is "help" is never
    // matched.
    if (name == "help") {
      if (attached) return error("параметр --help не принимает значения");
      return help();
    }
    for (const ArgDef& a : sub_.args) {
      if (!a.positional() && !a.long_name.empty() && a.long_name == name) return take_option(a, std::move(attached));
    }
    // Only the part before "=" is shown, so "--unknown=secret" is reported as «--unknown» without
    // its value.
    return error("неизвестный параметр " + in_guillemets(eq == std::string_view::npos ? w : w.substr(0, eq + 2)));
  }

  // A cluster of short letters: flags may be combined; a letter that takes a
  // value takes the rest of the word ("-pVALUE", also "-p=VALUE").
  std::optional<ParseExit> short_options(const std::string& w) {
    for (std::size_t k = 1; k < w.size(); ++k) {
      const char c = w[k];
      // An 'h' anywhere in the cluster gives help, even after other letters, and it shadows any
      // argument with that letter.
      if (c == 'h') return help();
      const ArgDef* found = nullptr;
      for (const ArgDef& a : sub_.args) {
        // With no break, the last argument declaring this letter wins.
        if (a.short_name != 0 && a.short_name == c) found = &a;
      }
      if (!found) return error("неизвестный параметр " + in_guillemets(w));
      if (found->arity == Arity::Flag) {
        // Flags go through `take_option` as well, so "-vv" is refused as a repeat.
        if (auto stop = take_option(*found, std::nullopt)) return stop;
        continue;
      }
      std::optional<std::string> attached;
      // For "-p=" the attached value is the empty text; a letter at the end of the word leaves
      // `take_option` to look at the next word.
      if (k + 1 < w.size()) attached = w.substr(w[k + 1] == '=' ? k + 2 : k + 1);
      return take_option(*found, std::move(attached));
    }
    return std::nullopt;
  }

  std::optional<ParseExit> take_option(const ArgDef& a, std::optional<std::string> attached) {
    // Repeats are tracked by id, so the long and short forms of one option count as the same
    // option.
    if (seen_.count(a.id)) return error("параметр " + arg_label(a) + " указан больше одного раза");
    seen_[a.id] = true;
    const bool has_next = i_ + 1 < words_.size();
    switch (a.arity) {
      case Arity::Flag:
        if (attached) return error("параметр " + arg_label(a) + " не принимает значения");
        // A flag is stored with no values; its presence alone is what `Matches::flag` reports.
        matches_.args[a.id] = ArgMatch{{}, ValueSource::CommandLine};
        return std::nullopt;
      case Arity::ZeroOrOne:
        if (attached) return add_value(a, std::move(*attached));
        // Unlike `One`, a lone "-" here is not taken: "--password -" gives the empty text and then
        // "-" as a positional.
        if (has_next && (words_[i_ + 1].empty() || words_[i_ + 1][0] != '-')) return add_value(a, words_[++i_]);
        // The empty text stands for the option given without a value.
        return add_value(a, std::string());
      case Arity::One:
      case Arity::OneOrMore:
        if (attached) return add_value(a, std::move(*attached));
        // A lone "-" is a value; any other word starting with "-" is the
        // next option, so a forgotten value is reported, not swallowed.
        if (has_next && !is_option_word(words_[i_ + 1])) return add_value(a, words_[++i_]);
        return error("параметру " + arg_label(a) + " нужно значение");
    }
    return std::nullopt;
  }

  std::optional<ParseExit> fill_absent() {
    for (const ArgDef& a : sub_.args) {
      // Values from the command line are never overridden.
      if (matches_.has(a.id)) continue;
      if (!a.env.empty() && env_) {
        // A variable that is set counts even when empty; no lookup happens when `env_` holds no
        // callable.
        if (std::optional<std::string> v = env_(a.env)) {
          if (a.kind == ValueKind::Text && !vltx::base::is_valid_utf8(*v)) {
            return error("значение переменной окружения " + a.env + " не является текстом в UTF-8");
          }
          // The variable's text becomes a single value whatever the arity; for a flag, any set
          // value makes it present.
          matches_.args[a.id] = ArgMatch{{std::move(*v)}, ValueSource::Environment};
          continue;
        }
      }
      // An empty default still makes the argument present.
      if (a.default_value) matches_.args[a.id] = ArgMatch{{*a.default_value}, ValueSource::Default};
    }
    return std::nullopt;
  }

  std::optional<ParseExit> check_required() {
    std::vector<std::string> missing;
    // Options first, then positionals: the order of the usage line.
    for (int pass = 0; pass < 2; ++pass) {
      for (const ArgDef& a : sub_.args) {
        // Pass 0 keeps options and pass 1 keeps positionals.
        if (a.positional() == (pass == 0)) continue;
        if (a.required && !matches_.has(a.id)) missing.push_back(arg_label(a));
      }
    }
    if (missing.empty()) return std::nullopt;
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    return error(missing.size() == 1 ? "не указан обязательный аргумент " + list
                                     : "не указаны обязательные аргументы " + list);
  }

  const ProgramDef& p_;
  const SubcommandDef& sub_;
  std::span<const std::string> words_;
  const EnvLookup& env_;
  std::vector<const ArgDef*> positionals_;
  std::size_t next_positional_ = 0;
  std::size_t i_ = 0;
  std::map<std::string, bool> seen_;
  Matches matches_;
};

ParseOutcome help_command(const ProgramDef& p, std::span<const std::string> rest) {
  // "help" alone and "help help" both give the program help.
  if (rest.empty() || rest[0] == "help") {
    if (rest.size() > 1) return usage_error(p, nullptr, "лишний аргумент " + in_guillemets(rest[1]));
    return ParseExit{0, false, program_help(p)};
  }
  const SubcommandDef* sub = find_subcommand(p, rest[0]);
  if (!sub) return usage_error(p, nullptr, "неизвестная команда " + in_guillemets(rest[0]));
  if (rest.size() > 1) return usage_error(p, nullptr, "лишний аргумент " + in_guillemets(rest[1]));
  return ParseExit{0, false, subcommand_help(p, *sub)};
}

}  // namespace

std::optional<std::string> Matches::value(const std::string& id) const {
  auto it = args.find(id);
  // Flags have no values, so this returns none even when `has` is true.
  if (it == args.end() || it->second.values.empty()) return std::nullopt;
  return it->second.values.front();
}

std::vector<std::string> Matches::values(const std::string& id) const {
  auto it = args.find(id);
  if (it == args.end()) return {};
  return it->second.values;
}

ParseOutcome parse(const ProgramDef& p, std::span<const std::string> words, const EnvLookup& env) {
  // With no words at all, the help is shown on standard error with status 2.
  if (words.empty()) return ParseExit{2, true, program_help(p)};
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      // After "--", the next word is the command even if it starts with '-'.
      ++i;
      break;
    }
    // The first non-option word ends the scan; `i` is left pointing at the command.
    if (!is_option_word(w)) break;
    if (w == "--help") return ParseExit{0, false, program_help(p)};
    if (w == "--version") return ParseExit{0, false, p.name + " " + p.version + "\n"};
    if (w[1] == '-') return usage_error(p, nullptr, "неизвестный параметр " + in_guillemets(w));
    // Every branch returns at k = 1, so only the first letter decides: "-hV" gives help, "-Vx" the
    // version, "-x" an error.
    for (std::size_t k = 1; k < w.size(); ++k) {
      if (w[k] == 'h') return ParseExit{0, false, program_help(p)};
      if (w[k] == 'V') return ParseExit{0, false, p.name + " " + p.version + "\n"};
      return usage_error(p, nullptr, "неизвестный параметр " + in_guillemets(w));
    }
  }
  // Reached when the words were all options or ended right after "--".
  if (i >= words.size()) return usage_error(p, nullptr, "не указана команда");
  if (words[i] == "help") return help_command(p, words.subspan(i + 1));
  const SubcommandDef* sub = find_subcommand(p, words[i]);
  if (!sub) return usage_error(p, nullptr, "неизвестная команда " + in_guillemets(words[i]));
  return SubcommandParser(p, *sub, words.subspan(i + 1), env).run();
}

std::string program_help(const ProgramDef& p) {
  std::string text = p.about + "\n\n";
  text += "Использование: " + program_usage(p) + "\n\n";
  text += "Команды:\n";
  std::vector<Row> commands;
  for (const SubcommandDef& sub : p.subcommands) commands.push_back({sub.name, sub.about});
  // `help` is always listed after the declared subcommands.
  commands.push_back({"help", std::string(kHelpCommandAbout)});
  text += columns(commands);
  text += "\nПараметры:\n";
  text += columns({{"-h, --help", std::string(kHelpAbout)}, {"-V, --version", std::string(kVersionAbout)}});
  text += "\nСправка по команде: " + p.name + " help <КОМАНДА> или " + p.name + " <КОМАНДА> --help\n";
  return text;
}

std::string subcommand_help(const ProgramDef& p, const SubcommandDef& sub) {
  std::string text = sub.about + "\n\n";
  text += "Использование: " + subcommand_usage(p, sub) + "\n";
  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const ArgDef& a : sub.args) {
    std::string right = a.help;
    auto note = [&right](const std::string& n) { right += (right.empty() ? "" : " ") + n; };
    // An empty default is not shown.
    if (a.default_value && !a.default_value->empty()) note("[по умолчанию: " + *a.default_value + "]");
    // The variable is named, never its value: it may hold a secret.
    if (!a.env.empty() && a.help.find(a.env) == std::string::npos) note("[переменная окружения: " + a.env + "]");
    if (a.positional()) {
      positionals.push_back({arg_label(a), right});
    } else {
      // Options without a short letter get four blanks, so their long names line up after "-x, ".
      std::string left = a.short_name ? std::string("-") + a.short_name + ", " : std::string("    ");
      left += a.long_name.empty() ? std::string() : arg_label(a);
      options.push_back({left, right});
    }
  }
  // Help is always the last option row.
  options.push_back({"-h, --help", std::string(kHelpAbout)});
  // The arguments section appears only when the subcommand has positionals.
  if (!positionals.empty()) text += "\nАргументы:\n" + columns(positionals);
  text += "\nПараметры:\n" + columns(options);
  return text;
}

}  // namespace vltx::console::cmdline

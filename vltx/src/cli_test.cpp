/*
 * Checks the vltx command line end to end. Each table runs words through cmdline::parse with
 * build_cli's definition and a per-case environment. It then compares either a one-line
 * description of the resulting CliCommand, or the text, status and stream of a refusal, help or
 * version exit. Other tests inspect the definition itself: subcommand order, aliases, argument ids
 * and groups, help texts, and that the second-factor secret's value never shows up in output.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vltx::console {
namespace {

using cmdline::Matches;
using cmdline::ParseExit;
using cmdline::ParseOutcome;
using Env = std::map<std::string, std::string>;

// The lookup sees only the map given, never the process environment, so a VLTX_2FA set on the test
// machine cannot change any result.
ParseOutcome parse_words(const std::vector<std::string>& words, const Env& env = {}) {
  cmdline::EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return cmdline::parse(build_cli(), words, lookup);
}

// Absent prints as - and present as the quoted text, so -p without a value shows password="" while
// no -p shows password=-.
std::string opt(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "-"; }

// Joins with commas and no spaces. out.size() > 1 holds once anything follows the opening bracket,
// so {"a","b"} gives [a,b] and an empty vector gives [].
std::string list(const std::vector<std::string>& v) {
  std::string out = "[";
  for (const auto& s : v) out += (out.size() > 1 ? "," : "") + s;
  return out + "]";
}

std::string list(const std::vector<fs::path>& v) {
  std::vector<std::string> s;
  // native() keeps the path's bytes as they are, which the cases with invalid UTF-8 rely on.
  for (const auto& p : v) s.push_back(p.native());
  return list(s);
}

std::string auth(const Auth& a) { return " password=" + opt(a.password) + " totp=" + opt(a.totp); }

// One line per command, so that a table can say exactly what a parse gives.
std::string describe(const CliCommand& cli) {
  // std::visit picks the overload for the variant's current alternative. A new command kind needs
  // its own operator() here, or the visit no longer compiles.
  struct Visitor {
    std::string operator()(const CliCommand::Create& c) const {
      return "create " + c.archive.native() + " inputs=" + list(c.inputs) + " unlock=" + c.unlock +
             " password=" + opt(c.password) + " totp=" + (c.totp ? "true" : "false") + " comment=" + opt(c.comment);
    }
    std::string operator()(const CliCommand::Info& c) const { return "info " + c.archive.native(); }
    std::string operator()(const CliCommand::List& c) const { return "list " + c.archive.native() + auth(c.auth); }
    std::string operator()(const CliCommand::Extract& c) const {
      return "extract " + c.archive.native() + " paths=" + list(c.paths) + " output=" + c.output.native() +
             auth(c.auth);
    }
    std::string operator()(const CliCommand::Test& c) const { return "test " + c.archive.native() + auth(c.auth); }
    std::string operator()(const CliCommand::Add& c) const {
      // into is quoted like an optional, so the empty default shows as into="".
      return "add " + c.archive.native() + " inputs=" + list(c.inputs) + " into=\"" + c.into + "\"" + auth(c.auth);
    }
    std::string operator()(const CliCommand::Delete& c) const {
      return "delete " + c.archive.native() + " paths=" + list(c.paths) + auth(c.auth);
    }
  };
  return std::visit(Visitor{}, cli.command);
}

// One successful parse: the words after the program name, the environment the lookup sees, and the
// expected describe line.
struct ParseCase {
  std::vector<std::string> words;
  Env env;
  std::string expected;
};

TEST(CommandLine, ParsesIntoCommands) {
  // A nonempty secret in the environment shows which subcommands read VLTX_2FA. Under it, create
  // and info keep totp unchanged and the others report it.
  const Env totp_env{{"VLTX_2FA", "ENVSECRET"}};
  // Several rows pin down word order. -p followed by a word not starting with a dash takes that
  // word, as in "list -p pw x.vltx". Before another option, or last, -p gives the empty text.
  const std::vector<ParseCase> cases = {
      // Full names and hidden aliases select the same subcommand.
      {{"a", "x.vltx", "in", "-u", "+10m"}, {},
       "create x.vltx inputs=[in] unlock=+10m password=- totp=false comment=-"},
      {{"create", "x.vltx", "in1", "in2", "-u", "+1d", "-p", "--2fa", "--comment", "привет"}, {},
       "create x.vltx inputs=[in1,in2] unlock=+1d password=\"\" totp=true comment=\"привет\""},
      {{"create", "-u", "2030-03-01 12:00", "x.vltx", "in"}, {},
       "create x.vltx inputs=[in] unlock=2030-03-01 12:00 password=- totp=false comment=-"},
      // A positional that takes many values keeps taking them after an option.
      {{"create", "x.vltx", "in1", "--unlock=+1h", "in2"}, {},
       "create x.vltx inputs=[in1,in2] unlock=+1h password=- totp=false comment=-"},
      // Values joined to the short letter or to the long name.
      {{"create", "x.vltx", "in", "-u+1h", "-psecret"}, {},
       "create x.vltx inputs=[in] unlock=+1h password=\"secret\" totp=false comment=-"},
      {{"create", "x.vltx", "in", "-u=+1h", "-p="}, {},
       "create x.vltx inputs=[in] unlock=+1h password=\"\" totp=false comment=-"},
      {{"create", "x.vltx", "in", "-u", "+1h", "--password=a=b"}, {},
       "create x.vltx inputs=[in] unlock=+1h password=\"a=b\" totp=false comment=-"},
      {{"create", "x.vltx", "in", "-u", "+1h", "--password", "pw", "--comment="}, {},
       "create x.vltx inputs=[in] unlock=+1h password=\"pw\" totp=false comment=\"\""},
      // A lone "-" is not taken by -p (it starts with a dash) but is a positional word.
      {{"create", "x.vltx", "in", "-u", "+1h", "-p", "-"}, {},
       "create x.vltx inputs=[in,-] unlock=+1h password=\"\" totp=false comment=-"},
      // The flag --2fa of create takes no value: the next word is an input.
      {{"create", "x.vltx", "in", "-u", "+1h", "--2fa", "more"}, {},
       "create x.vltx inputs=[in,more] unlock=+1h password=- totp=true comment=-"},
      // "--" ends the options.
      {{"create", "x.vltx", "-u", "+1h", "--", "-in", "--2fa"}, {},
       "create x.vltx inputs=[-in,--2fa] unlock=+1h password=- totp=false comment=-"},
      // create and info ignore VLTX_2FA.
      {{"create", "x.vltx", "in", "-u", "+1h"}, totp_env,
       "create x.vltx inputs=[in] unlock=+1h password=- totp=false comment=-"},
      {{"info", "x.vltx"}, totp_env, "info x.vltx"},
      {{"l", "x.vltx"}, {}, "list x.vltx password=- totp=-"},
      {{"list", "x.vltx"}, {}, "list x.vltx password=- totp=-"},
      // -p after the archive path, or last, yields the empty text (ask).
      {{"list", "x.vltx", "-p"}, {}, "list x.vltx password=\"\" totp=-"},
      {{"list", "-p", "pw", "x.vltx"}, {}, "list x.vltx password=\"pw\" totp=-"},
      {{"list", "-p", "--2fa", "T", "x.vltx"}, {}, "list x.vltx password=\"\" totp=\"T\""},
      // VLTX_2FA when --2fa is absent, also when empty; the option wins.
      {{"list", "x.vltx"}, totp_env, "list x.vltx password=- totp=\"ENVSECRET\""},
      {{"list", "x.vltx"}, {{"VLTX_2FA", ""}}, "list x.vltx password=- totp=\"\""},
      {{"list", "x.vltx", "--2fa", "CLI"}, totp_env, "list x.vltx password=- totp=\"CLI\""},
      {{"list", "x.vltx", "--2fa="}, totp_env, "list x.vltx password=- totp=\"\""},
      {{"x", "x.vltx"}, totp_env, "extract x.vltx paths=[] output=. password=- totp=\"ENVSECRET\""},
      {{"extract", "x.vltx", "a/b", "папка/файл", "-o", "out"}, {},
       "extract x.vltx paths=[a/b,папка/файл] output=out password=- totp=-"},
      {{"extract", "-o", "out", "x.vltx", "a", "-p", "pw"}, {},
       "extract x.vltx paths=[a] output=out password=\"pw\" totp=-"},
      {{"t", "x.vltx"}, totp_env, "test x.vltx password=- totp=\"ENVSECRET\""},
      {{"test", "x.vltx", "-ppw"}, {}, "test x.vltx password=\"pw\" totp=-"},
      {{"add", "x.vltx", "in1", "in2", "--into", "docs/new"}, {},
       "add x.vltx inputs=[in1,in2] into=\"docs/new\" password=- totp=-"},
      {{"add", "x.vltx", "in"}, totp_env, "add x.vltx inputs=[in] into=\"\" password=- totp=\"ENVSECRET\""},
      {{"d", "x.vltx", "p1", "p2"}, totp_env, "delete x.vltx paths=[p1,p2] password=- totp=\"ENVSECRET\""},
      {{"delete", "x.vltx", "p1", "-p"}, {}, "delete x.vltx paths=[p1] password=\"\" totp=-"},
      // Paths take any bytes, also those that are not valid UTF-8.
      {{"list", "\xff\xfe.vltx"}, {}, "list \xff\xfe.vltx password=- totp=-"},
      {{"create", "x.vltx", "in\xc3", "-u", "+1h"}, {},
       "create x.vltx inputs=[in\xc3] unlock=+1h password=- totp=false comment=-"},
      {{"extract", "x.vltx", "-o", "\xe2\x82"}, {}, "extract x.vltx paths=[] output=\xe2\x82 password=- totp=-"},
      // So do the names inside the archive: stored names are bytes.
      {{"extract", "x.vltx", "ok", "\xf8\x88\x80\x80\x80"}, {},
       "extract x.vltx paths=[ok,\xf8\x88\x80\x80\x80] output=. password=- totp=-"},
      {{"d", "x.vltx", "bad-\xff\xfe-name"}, {}, "delete x.vltx paths=[bad-\xff\xfe-name] password=- totp=-"},
  };
  for (const ParseCase& c : cases) {
    // SCOPED_TRACE adds the words to any failure in this iteration, so the failing row can be
    // found in the table.
    SCOPED_TRACE(list(c.words));
    ParseOutcome outcome = parse_words(c.words, c.env);
    // ASSERT stops the test at the first row that ends in an exit. The streamed text is evaluated
    // only when the assertion fails, and then the outcome holds a ParseExit.
    ASSERT_TRUE(std::holds_alternative<Matches>(outcome)) << std::get<ParseExit>(outcome).text;
    // The description is compared whole, so any differing field, quoting included, fails the row.
    EXPECT_EQ(describe(cli_command_from(std::get<Matches>(outcome))), c.expected);
  }
}

// One refusal: the words, the environment, the expected message after the fixed prefix, and the
// usage line that must appear.
struct ErrorCase {
  std::vector<std::string> words;
  Env env;
  std::string message;  // the text after "Ошибка в командной строке: "
  std::string usage;    // the usage line it shows
};

TEST(CommandLine, RefusesBadCommandLinesWithStatus2) {
  // Usage lines list required options before the positionals and mark many-valued positionals with
  // "...".
  const std::string create_usage = "vltx create [ПАРАМЕТРЫ] --unlock <UNLOCK> <ARCHIVE> <INPUTS>...";
  const std::string list_usage = "vltx list [ПАРАМЕТРЫ] <ARCHIVE>";
  const std::string top_usage = "vltx [ПАРАМЕТРЫ] <КОМАНДА>";
  // Invalid bytes and control characters in an unknown command are printed escaped, for example
  // the byte FF as the text \xFF, so a terminal never receives them raw.
  const std::vector<ErrorCase> cases = {
      {{"info"}, {}, "не указан обязательный аргумент <ARCHIVE>", "vltx info [ПАРАМЕТРЫ] <ARCHIVE>"},
      {{"a"}, {}, "не указаны обязательные аргументы --unlock <UNLOCK>, <ARCHIVE>, <INPUTS>...", create_usage},
      {{"create", "x.vltx", "in"}, {}, "не указан обязательный аргумент --unlock <UNLOCK>", create_usage},
      {{"create", "x.vltx", "-u", "+1h"}, {}, "не указан обязательный аргумент <INPUTS>...", create_usage},
      {{"delete", "x.vltx"}, {}, "не указан обязательный аргумент <PATHS>...",
       "vltx delete [ПАРАМЕТРЫ] <ARCHIVE> <PATHS>..."},
      {{"add", "x.vltx"}, {}, "не указан обязательный аргумент <INPUTS>...", "vltx add [ПАРАМЕТРЫ] <ARCHIVE> <INPUTS>..."},
      // -p right before the archive path takes it as the password.
      {{"list", "-p", "x.vltx"}, {}, "не указан обязательный аргумент <ARCHIVE>", list_usage},
      {{"l", "--password", "x.vltx"}, {}, "не указан обязательный аргумент <ARCHIVE>", list_usage},
      {{"list", "x.vltx", "extra"}, {}, "лишний аргумент «extra»", list_usage},
      {{"list", "x.vltx", "--bogus"}, {}, "неизвестный параметр «--bogus»", list_usage},
      {{"list", "x.vltx", "--bogus=1"}, {}, "неизвестный параметр «--bogus»", list_usage},
      {{"list", "x.vltx", "-z"}, {}, "неизвестный параметр «-z»", list_usage},
      {{"list", "x.vltx", "--version"}, {}, "неизвестный параметр «--version»", list_usage},
      {{"info", "x.vltx", "--2fa", "T"}, {}, "неизвестный параметр «--2fa»", "vltx info [ПАРАМЕТРЫ] <ARCHIVE>"},
      {{"info", "x.vltx", "-p"}, {}, "неизвестный параметр «-p»", "vltx info [ПАРАМЕТРЫ] <ARCHIVE>"},
      {{"create", "x.vltx", "in", "-u"}, {}, "параметру --unlock <UNLOCK> нужно значение", create_usage},
      {{"create", "x.vltx", "in", "-u", "--2fa"}, {}, "параметру --unlock <UNLOCK> нужно значение", create_usage},
      {{"list", "x.vltx", "--2fa"}, {}, "параметру --2fa <SECRET> нужно значение", list_usage},
      {{"extract", "x.vltx", "--output", "-p"}, {}, "параметру --output <OUTPUT> нужно значение",
       "vltx extract [ПАРАМЕТРЫ] <ARCHIVE> [PATHS]..."},
      {{"create", "x.vltx", "in", "-u", "+1h", "--2fa=yes"}, {}, "параметр --2fa не принимает значения", create_usage},
      {{"create", "x.vltx", "in", "-u", "+1h", "-u", "+2h"}, {}, "параметр --unlock <UNLOCK> указан больше одного раза",
       create_usage},
      {{"list", "x.vltx", "-p", "a", "--password=b"}, {},
       "параметр --password [<PASSWORD>] указан больше одного раза", list_usage},
      // Text values must be valid UTF-8; the value itself is not repeated.
      {{"create", "x.vltx", "in", "-u", "+1h\xff"}, {}, "значение --unlock <UNLOCK> не является текстом в UTF-8",
       create_usage},
      {{"create", "x.vltx", "in", "-u", "+1h", "--comment", "\xc3\x28"}, {},
       "значение --comment <COMMENT> не является текстом в UTF-8", create_usage},
      {{"list", "x.vltx", "-p\xed\xa0\x80"}, {}, "значение --password [<PASSWORD>] не является текстом в UTF-8",
       list_usage},
      {{"list", "x.vltx"}, {{"VLTX_2FA", "ENVSECRET\xff"}},
       "значение переменной окружения VLTX_2FA не является текстом в UTF-8", list_usage},
      {{"frob"}, {}, "неизвестная команда «frob»", top_usage},
      {{"\xff"}, {}, "неизвестная команда «\\xFF»", top_usage},
      {{"a\x1b[2J"}, {}, "неизвестная команда «a\\x1B[2J»", top_usage},
      {{"--verbose", "list", "x.vltx"}, {}, "неизвестный параметр «--verbose»", top_usage},
      {{"-x"}, {}, "неизвестный параметр «-x»", top_usage},
      {{"--"}, {}, "не указана команда", top_usage},
      {{"help", "frob"}, {}, "неизвестная команда «frob»", top_usage},
      {{"help", "list", "x.vltx"}, {}, "лишний аргумент «x.vltx»", top_usage},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(list(c.words));
    ParseOutcome outcome = parse_words(c.words, c.env);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
    const ParseExit& exit = std::get<ParseExit>(outcome);
    // Every refusal exits with status 2 on standard error, the same as running with no words at
    // all in HelpAndVersion.
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.to_stderr);
    // The message must be the whole first line. When the text has no newline, find returns npos
    // and substr takes all of it.
    const std::string first_line = exit.text.substr(0, exit.text.find('\n'));
    EXPECT_EQ(first_line, "Ошибка в командной строке: " + c.message);
    // The usage line is searched with a newline on each side, so it must stand as a line of its
    // own.
    EXPECT_NE(exit.text.find("\nИспользование: " + c.usage + "\n"), std::string::npos) << exit.text;
    // Checked for every row; it bites where VLTX_2FA is set: the refusal names the variable but
    // must not echo its value.
    EXPECT_EQ(exit.text.find("ENVSECRET"), std::string::npos);
  }
}

// One help or version request: the exit status, whether the text goes to standard error, and how
// the text must begin.
struct HelpCase {
  std::vector<std::string> words;
  int status;
  bool to_stderr;
  std::string starts_with;
};

TEST(CommandLine, HelpAndVersion) {
  const std::string program = "Veltrix: архивы, которые открываются только в назначенное время\n";
  // No words is an error that still prints the program help, hence status 2 on stderr, while every
  // explicit request exits 0 on stdout. -h wins over a later unknown word or option, as {"-h",
  // "frob"} and {"l", "-h", "--bogus"} show. Subcommand help starts with that subcommand's about
  // text, whether reached by name, alias or help.
  const std::vector<HelpCase> cases = {
      {{}, 2, true, program},
      {{"-h"}, 0, false, program},
      {{"--help"}, 0, false, program},
      {{"help"}, 0, false, program},
      {{"help", "help"}, 0, false, program},
      {{"-h", "frob"}, 0, false, program},
      {{"-V"}, 0, false, "vltx 0.1.0\n"},
      {{"--version"}, 0, false, "vltx 0.1.0\n"},
      {{"create", "--help"}, 0, false, "Создать архив\n"},
      {{"a", "-h"}, 0, false, "Создать архив\n"},
      {{"help", "create"}, 0, false, "Создать архив\n"},
      {{"help", "a"}, 0, false, "Создать архив\n"},
      {{"create", "x.vltx", "in", "-u", "+1h", "-h"}, 0, false, "Создать архив\n"},
      {{"info", "--help"}, 0, false, "Показать заголовок: дату открытия и защиту\n"},
      {{"list", "x.vltx", "--help"}, 0, false, "Список файлов\n"},
      {{"l", "-h", "--bogus"}, 0, false, "Список файлов\n"},
      {{"extract", "-h"}, 0, false, "Извлечь файлы\n"},
      {{"test", "-h"}, 0, false, "Проверить целостность\n"},
      {{"add", "-h"}, 0, false, "Добавить файлы в открытый архив\n"},
      {{"help", "d"}, 0, false, "Удалить пути из открытого архива\n"},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(list(c.words));
    ParseOutcome outcome = parse_words(c.words);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
    const ParseExit& exit = std::get<ParseExit>(outcome);
    // Status and stream are checked per row, because no words shares the help text with -h but not
    // its status or stream.
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(exit.to_stderr, c.to_stderr);
    EXPECT_EQ(exit.text.substr(0, c.starts_with.size()), c.starts_with);
  }
  // The version output is compared whole, not only by its start.
  EXPECT_EQ(std::get<ParseExit>(parse_words({"-V"})).text, "vltx 0.1.0\n");
}

TEST(CommandLine, ProgramHelpListsSubcommandsButNotAliases) {
  const std::string help = std::get<ParseExit>(parse_words({"--help"})).text;
  std::size_t pos = 0;
  for (const char* line : {"  create   Создать архив\n", "  info     Показать заголовок: дату открытия и защиту\n",
                           "  list     Список файлов\n", "  extract  Извлечь файлы\n",
                           "  test     Проверить целостность\n", "  add      Добавить файлы в открытый архив\n",
                           "  delete   Удалить пути из открытого архива\n"}) {
    // Searching from the last match means each line must come after the previous one. A missing
    // line leaves pos unchanged, so the remaining lines are still checked.
    const std::size_t at = help.find(line, pos);
    EXPECT_NE(at, std::string::npos) << line;  // listed, and in this order
    pos = at == std::string::npos ? pos : at;
  }
  // Each alias is looked for at the start of an indented line, where a subcommand row begins. A
  // bare letter such as a would match inside ordinary words.
  for (const char* alias : {"\n  a ", "\n  l ", "\n  x ", "\n  t ", "\n  d "}) {
    EXPECT_EQ(help.find(alias), std::string::npos) << alias;
  }
  // The program help also lists the version option in its short and long form.
  EXPECT_NE(help.find("-V, --version"), std::string::npos);
}

TEST(CommandLine, SubcommandHelpShowsTheOwnTexts) {
  // Each subcommand's help must contain these pieces. Texts ending in a newline must end their
  // line, so nothing may follow them there.
  const std::map<std::string, std::vector<std::string>> texts = {
      {"create",
       {"-u, --unlock <UNLOCK>",
        "Когда открыть: \"2030-03-01 12:00\", \"2030-03-01\", RFC 3339 или \"+10m\", \"+2h\", \"+3d\", \"+1y\"\n",
        "-p, --password [<PASSWORD>]", "Защитить паролем (без значения — спросить)\n", "--2fa ",
        "Включить 2FA: будет создан секрет для приложения-аутентификатора\n", "--comment <COMMENT>",
        "Открытый комментарий (виден до открытия)\n", "<ARCHIVE>", "<INPUTS>..."}},
      {"list", {"Пароль (без значения — спросить)\n", "--2fa <SECRET>", "Секрет 2FA в Base32 (или переменная VLTX_2FA)"}},
      {"extract", {"[PATHS]...", "Только эти пути внутри архива\n", "-o, --output <OUTPUT>", "[по умолчанию: .]"}},
      {"add", {"--into <INTO>", "Папка внутри архива\n", "Пароль (без значения — спросить)\n"}},
      {"delete", {"<PATHS>...", "Секрет 2FA в Base32 (или переменная VLTX_2FA)"}},
  };
  for (const auto& [sub, expected] : texts) {
    // Help comes as a ParseExit. A parse that gave Matches instead would make std::get throw
    // bad_variant_access and fail the test.
    const std::string help = std::get<ParseExit>(parse_words({sub, "--help"})).text;
    for (const std::string& text : expected) EXPECT_NE(help.find(text), std::string::npos) << sub << ": " << text;
  }
}

TEST(CommandLine, HelpNamesTheSecretVariableButNeverItsValue) {
  for (const char* sub : {"list", "extract", "test", "add", "delete"}) {
    // The secret is set for each subcommand whose --2fa falls back to VLTX_2FA. Its help must name
    // the variable but contain no trace of the value.
    ParseOutcome outcome = parse_words({sub, "--help"}, {{"VLTX_2FA", "JBSWY3DPEHPK3PXP"}});
    const std::string& help = std::get<ParseExit>(outcome).text;
    EXPECT_NE(help.find("VLTX_2FA"), std::string::npos) << sub;
    EXPECT_EQ(help.find("JBSWY3DPEHPK3PXP"), std::string::npos) << sub;
  }
}

TEST(CommandLine, DefinitionOrderAliasesAndGroups) {
  // These checks read the definition itself, so a reordered push or a misplaced add_auth_args
  // shows up here even when parsing still works.
  const cmdline::ProgramDef def = build_cli();
  EXPECT_EQ(def.name, "vltx");
  EXPECT_EQ(def.version, "0.1.0");
  EXPECT_EQ(def.group, "Cli");
  struct Expected {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<std::string> ids;
    std::vector<std::string> groups;
  };
  // Auth arguments always follow a subcommand's own ones, in the order password then totp.
  // create's arguments with the same ids belong to its own group, Create.
  const std::vector<Expected> expected = {
      {"create", {"a"}, {"archive", "inputs", "unlock", "password", "totp", "comment"},
       {"Create", "Create", "Create", "Create", "Create", "Create"}},
      {"info", {}, {"archive"}, {"Info"}},
      {"list", {"l"}, {"archive", "password", "totp"}, {"List", "Auth", "Auth"}},
      {"extract", {"x"}, {"archive", "paths", "output", "password", "totp"},
       {"Extract", "Extract", "Extract", "Auth", "Auth"}},
      {"test", {"t"}, {"archive", "password", "totp"}, {"Test", "Auth", "Auth"}},
      {"add", {}, {"archive", "inputs", "into", "password", "totp"}, {"Add", "Add", "Add", "Auth", "Auth"}},
      {"delete", {"d"}, {"archive", "paths", "password", "totp"}, {"Delete", "Delete", "Auth", "Auth"}},
  };
  // ASSERT before the loop keeps the indexing of def.subcommands within range.
  ASSERT_EQ(def.subcommands.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& sub = def.subcommands[i];
    EXPECT_EQ(sub.name, expected[i].name);
    // Aliases compare as whole vectors, so an extra or reordered alias fails too.
    EXPECT_EQ(sub.hidden_aliases, expected[i].aliases);
    std::vector<std::string> ids, groups;
    for (const auto& a : sub.args) {
      ids.push_back(a.id);
      groups.push_back(a.group);
    }
    EXPECT_EQ(ids, expected[i].ids) << sub.name;
    EXPECT_EQ(groups, expected[i].groups) << sub.name;
  }
}

TEST(CommandLine, ReadAuthArgsTakesBothValues) {
  // A default Matches has no args, so value() gives nullopt for both. Whether a value came from
  // the command line or the environment does not change what read_auth_args returns.
  Matches m;
  m.subcommand = "list";
  EXPECT_FALSE(read_auth_args(m).password.has_value());
  EXPECT_FALSE(read_auth_args(m).totp.has_value());
  // A password given without a value is the empty text, and it must stay distinct from an absent
  // one.
  m.args["password"] = {{""}, cmdline::ValueSource::CommandLine};
  m.args["totp"] = {{"ABC"}, cmdline::ValueSource::Environment};
  const Auth a = read_auth_args(m);
  EXPECT_EQ(a.password, std::optional<std::string>(""));
  EXPECT_EQ(a.totp, std::optional<std::string>("ABC"));
}

}  // namespace
}  // namespace vltx::console

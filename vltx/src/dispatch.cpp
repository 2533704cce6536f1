#include "dispatch.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "archive/archive.hpp"
#include "base/codec.hpp"
#include "cli.hpp"
#include "os.hpp"
#include "progress.hpp"
#include "base/utf8.hpp"
#include "text.hpp"
#include "time_text.hpp"
#include "totp/totp.hpp"
#include "unlock.hpp"

using vltx::archive::OpenedArchive;
using vltx::base::Instant;
using vltx::base::SecretBytes;
using vltx::base::Status;
using vltx::base::Writer;
using vltx::base::visible_message;
using vltx::base::visible_text;
using vltx::format::Header;
using vltx::timezone::TimeZone;

namespace vltx::console {
namespace {

Status write_text(Writer& out, const std::string& text) { return out.write(base::as_bytes(text)); }

// `text` preceded by blanks up to `width` columns; a longer text stays whole.
std::string right_aligned(const std::string& text, std::size_t width) {
  const std::size_t columns = text_columns(text);
  return columns >= width ? text : std::string(width - columns, ' ') + text;
}

// The console's settings for a write, with its notes going to standard
// error as they come.
archive::WriteSettings writing_settings(const Console& console) {
  archive::WriteSettings settings = console.writing;
  Writer* err = console.err;
  settings.notify = [err](archive::WriteNote note) {
    (void)write_text(*err, note == archive::WriteNote::WaitingForLock
                               ? "ожидаю: архив занят другой операцией\n"
                               : "Внимание: файловая система не поддерживает блокировку файлов, архив пишется без неё.\n");
  };
  return settings;
}

// The new password of `create`: asked twice when the option came without a
// value; the two answers must match byte for byte.
base::Result<std::optional<SecretBytes>> ask_new_password(const std::optional<std::string>& option,
                                                          const Console& console) {
  if (!option) return std::optional<SecretBytes>();
  if (!option->empty()) return std::optional<SecretBytes>(SecretBytes::copy_of(std::string_view(*option)));
  constexpr std::string_view kWithoutTerminal = "нужен новый пароль, но терминала нет: укажите -p ПАРОЛЬ";
  VLTX_TRY_ASSIGN(SecretBytes first, console.ask_hidden("Новый пароль: ", kWithoutTerminal));
  VLTX_TRY_ASSIGN(const SecretBytes second, console.ask_hidden("Повторите пароль: ", kWithoutTerminal));
  if (!base::equal_ct(first.span(), second.span())) return base::Failure("пароли не совпадают");
  return std::optional<SecretBytes>(std::move(first));
}

Status run_create(const CliCommand::Create& cmd, const Console& console) {
  // The time is checked before anything else, so a mistyped time never
  // leads to a prompt.
  VLTX_TRY_ASSIGN(Instant unlock_at, parse_unlock_time(cmd.unlock, console.clock, console.time_zone()));
  if (const Instant now = console.clock(); unlock_at <= now) {
    // drand publishes a round every three seconds: a time just past ("+0s",
    // the current minute) may belong to a round still to come. The round
    // before it, already out, is taken, so the archive does open at once.
    const std::uint64_t round = drand::round_at(unlock_at);
    if (round > 1 && drand::round_time(round) > now) unlock_at = drand::round_time(round - 1);
    (void)write_text(*console.err, "Внимание: время открытия уже наступило, архив можно будет открыть сразу.\n");
  }
  archive::CreateOptions options;
  VLTX_TRY_ASSIGN(options.password, ask_new_password(cmd.password, console));
  SecretBytes secret;
  if (cmd.totp) {
    secret = totp::new_totp_secret();
    options.totp_secret = secret.clone();
  }
  options.comment = cmd.comment;
  options.unlock_at = unlock_at;
  ProgressLine progress(*console.err, console.err_is_terminal);
  auto report = [&](const Header& header) -> Status {
    progress.complete();
    const TimeZone& zone = console.time_zone();
    std::string out = "Создан " + display_path(cmd.archive) + "\n";
    out += "Откроется: " + console_time_text(header.unlock_at, zone) + " (раунд drand " +
           std::to_string(header.drand.round) + ")\n";
    const base::Duration left = drand::round_time(header.drand.round) - console.clock();
    if (left > base::Duration{}) out += "Осталось:  " + console_duration_text(left) + "\n";
    if (cmd.totp) {
      out += "\n2FA: сохраните этот секрет. Без него архив не открыть, восстановить его нельзя.\n";
      out += "  Секрет:  " + totp::format_totp_secret(secret.span()) + "\n";
      out += "  Ссылка:  " + totp::otpauth_uri(secret.span(), totp_label(cmd.archive)) + "\n";
    }
    Status written = write_text(*console.out, out);
    base::wipe(out.data(), out.capacity());  // it holds the secret
    return written;
  };
  if (cmd.totp) {
    // The secret goes out before the archive takes the target's place: one
    // that cannot be written ends the creation there, and what stood at the
    // target stays. Only this run's temporary file is removed, never a path
    // the user named. A failure after the rename comes after the secret.
    options.before_commit = [&](const Header& header) -> Status {
      Status shown = report(header);
      if (shown.ok()) return shown;
      return std::move(shown).error().context("не удалось вывести секрет 2FA, архив " + display_path(cmd.archive) +
                                              " не создан");
    };
  }
  VLTX_TRY_ASSIGN(const Header header,
                  archive::create_archive(cmd.archive, cmd.inputs, options, progress.callback(), console.clock,
                                          writing_settings(console)));
  if (cmd.totp) return {};
  return report(header);
}

Status run_info(const CliCommand::Info& cmd, const Console& console) {
  VLTX_TRY_ASSIGN(const Header header, archive::read_info(cmd.archive));
  const Instant now = console.clock();
  // The round's publication time decides, not the header's own unlock time:
  // before it no relay has the signature.
  const Instant opens = drand::round_time(header.drand.round);
  const TimeZone& zone = console.time_zone();

  std::string out = "Архив:      " + display_path(cmd.archive) + "\n";
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(cmd.archive, ec);
  if (!ec) out += "Размер:     " + std::to_string(size) + " байт\n";
  out += "Создан:     " + console_time_text(header.created, zone) + "\n";
  if (!drand::is_builtin_chain(header.drand.chain_hash)) {
    // Locked to a chain this program does not know: its rounds have no time
    // here, and opening refuses it, so the status says what opening says.
    const base::Error refusal = base::Error::unsupported_chain(header.drand.chain_hash);
    out += "Статус:     " + visible_message(base::error_message(refusal)) + "\n";
    out += "drand:      " + visible_text(header.drand.chain_hash) + ", раунд " + std::to_string(header.drand.round) + "\n";
  } else {
    out += "Откроется:  " + console_time_text(std::max(header.unlock_at, opens), zone) + "\n";
    if (opens > now) {
      out += "Осталось:   " + console_duration_text(opens - now) + "\n";
      out += "Статус:     заперт\n";
    } else {
      out += "Статус:     время наступило, можно открывать\n";
    }
    out += "drand:      quicknet, раунд " + std::to_string(header.drand.round) + "\n";
  }
  out += std::string("Пароль:     ") + (header.password ? "да" : "нет") + "\n";
  out += std::string("2FA:        ") + (header.totp ? "да" : "нет") + "\n";
  if (header.comment) out += "Комментарий: " + visible_message(*header.comment) + "\n";
  return write_text(*console.out, out);
}

Status run_list(const CliCommand::List& cmd, const Console& console) {
  VLTX_TRY_ASSIGN(const OpenedArchive archive, unlock_prompt(cmd.archive, cmd.auth, console));
  const TimeZone& zone = console.time_zone();
  // Lines go out as entries are read, a few KiB at a time: memory does not
  // grow with the archive, and a damaged archive shows what came before the
  // damage, followed by the error.
  constexpr std::size_t kFlushAt = 64 * 1024;
  std::string out;
  auto listed = archive::list_entries(archive, [&](const archive::ArchiveEntry& e) -> Status {
    out += entry_line(e, zone);
    if (out.size() < kFlushAt) return {};
    Status written = write_text(*console.out, out);
    out.clear();
    return written;
  });
  Status rest = write_text(*console.out, out);
  if (!listed.ok()) return std::move(listed).error();
  return rest;
}

Status run_extract(const CliCommand::Extract& cmd, const Console& console) {
  VLTX_TRY_ASSIGN(const OpenedArchive archive, unlock_prompt(cmd.archive, cmd.auth, console));
  ProgressLine progress(*console.err, console.err_is_terminal);
  VLTX_TRY_ASSIGN(const archive::ExtractReport report, archive::extract_archive(archive, cmd.output, cmd.paths, progress.callback()));
  progress.complete();
  return report_extraction(report, cmd.output, *console.out, *console.err);
}

Status run_test(const CliCommand::Test& cmd, const Console& console) {
  VLTX_TRY_ASSIGN(const OpenedArchive archive, unlock_prompt(cmd.archive, cmd.auth, console));
  ProgressLine progress(*console.err, console.err_is_terminal);
  VLTX_TRY_ASSIGN(const archive::TestReport report, archive::test_archive(archive, progress.callback()));
  progress.complete();
  return write_text(*console.out, "Ошибок не найдено: " + std::to_string(report.objects) + " объектов, " +
                                      std::to_string(report.bytes) + " байт.\n");
}

Status run_add(const CliCommand::Add& cmd, const Console& console) {
  VLTX_TRY_ASSIGN(OpenedArchive archive, unlock_prompt(cmd.archive, cmd.auth, console));
  ProgressLine progress(*console.err, console.err_is_terminal);
  VLTX_TRY(archive::add_files(archive, cmd.inputs, cmd.into, progress.callback(), writing_settings(console)));
  progress.complete();
  return write_text(*console.out, "Добавлено.\n");
}

Status run_delete(const CliCommand::Delete& cmd, const Console& console) {
  VLTX_TRY_ASSIGN(OpenedArchive archive, unlock_prompt(cmd.archive, cmd.auth, console));
  ProgressLine progress(*console.err, console.err_is_terminal);
  VLTX_TRY_ASSIGN(const std::uint64_t count, archive::delete_paths(archive, cmd.paths, progress.callback(), writing_settings(console)));
  progress.complete();
  return write_text(*console.out, "Удалено объектов: " + std::to_string(count) + ".\n");
}

}  // namespace

std::string entry_line(const archive::ArchiveEntry& entry, const TimeZone& zone) {
  std::string line = right_aligned(entry.is_dir ? "<папка>" : std::to_string(entry.size), 14);
  line += "  ";
  if (entry.mtime) line += console_time_text(*entry.mtime, zone);
  line += "  ";
  line += visible_text(entry.stored_path);
  if (entry.is_dir) line += "/";
  line += "\n";
  return line;
}

Status report_extraction(const archive::ExtractReport& report, const fs::path& output, Writer& out, Writer& err) {
  // Each refused entry by its reason (the path in it), then the count as the
  // error: everything else has been restored.
  for (const archive::RefusedEntry& refused : report.refused) {
    (void)write_text(err, "Пропущено: " + visible_message(refused.reason) + "\n");
  }
  if (report.refused.size() < report.refused_count) {
    (void)write_text(err, "Пропущено ещё: " + std::to_string(report.refused_count - report.refused.size()) + "\n");
  }
  Status written =
      write_text(out, "Извлечено объектов: " + std::to_string(report.objects) + " в " + display_path(output) + "\n");
  // Refused entries and named paths that matched none: the command failed.
  if (report.refused_count > 0 && !report.unmatched.empty()) {
    return base::Failure(archive::refused_entries_failure(report, 0).full() + "; " + archive::not_in_archive_failure(report.unmatched).full());
  }
  if (report.refused_count > 0) return archive::refused_entries_failure(report, 0);
  if (!report.unmatched.empty()) return archive::not_in_archive_failure(report.unmatched);
  return written;
}

std::string totp_label(const fs::path& archive) {
  // "a/" and "a/." end in "a": empty and "." components name no file.
  fs::path last;
  for (const fs::path& part : archive) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == ".." || last == archive.root_directory()) return {};
  return display_path(last);
}

Status dispatch(std::span<const std::string> words, const Console& console) {
  cmdline::ParseOutcome parsed = cmdline::parse(build_cli(), words, console.env);
  if (const auto* shown = std::get_if<cmdline::ParseExit>(&parsed)) {
    // Help and version go to standard output, where a failed write is the
    // command's failure; what the parser refused ends with its status.
    if (!shown->to_stderr && shown->status == 0) return write_text(*console.out, shown->text);
    (void)write_text(*console.err, shown->text);
    os::exit_process(shown->status);
  }
  const CliCommand cli = cli_command_from(std::get<cmdline::Matches>(parsed));
  // The commands whose output shows times read the local zone meanwhile.
  std::optional<ZoneWarmUp> zone;
  if (std::holds_alternative<CliCommand::Create>(cli.command) || std::holds_alternative<CliCommand::Info>(cli.command) ||
      std::holds_alternative<CliCommand::List>(cli.command)) {
    zone.emplace(console);
  }
  return std::visit(
      [&](const auto& cmd) -> Status {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, CliCommand::Create>) {
          return run_create(cmd, console);
        } else if constexpr (std::is_same_v<T, CliCommand::Info>) {
          return run_info(cmd, console);
        } else if constexpr (std::is_same_v<T, CliCommand::List>) {
          return run_list(cmd, console);
        } else if constexpr (std::is_same_v<T, CliCommand::Extract>) {
          return run_extract(cmd, console);
        } else if constexpr (std::is_same_v<T, CliCommand::Test>) {
          return run_test(cmd, console);
        } else if constexpr (std::is_same_v<T, CliCommand::Add>) {
          return run_add(cmd, console);
        } else {
          static_assert(std::is_same_v<T, CliCommand::Delete>);
          return run_delete(cmd, console);
        }
      },
      cli.command);
}

std::string error_report(const base::Failure& error) {
  const std::string full = error.full();
  std::string_view text = full;
  std::string_view tail;
  // The program's own second lines pass as they are; everything else is
  // made safe for the terminal.
  for (std::string_view advice : {kNetworkAdvice, kClockAdvice}) {
    if (text.ends_with(advice)) {
      tail = advice;
      text.remove_suffix(tail.size());
      break;
    }
  }
  return "Ошибка: " + visible_message(text) + std::string(tail) + "\n";
}

int run_main(std::span<const std::string> words) {
  Status status = dispatch(words, Console::system());
  if (status.ok()) return 0;
  // A reader that has gone (`vltx list a.vltx | head`) took what it wanted:
  // no error, as with tar and zstd. Cleanup has run on the way here.
  if (os::is_closed_output(status.error())) os::end_as_closed_pipe_ends();
  (void)os::standard_error().write(base::as_bytes(error_report(status.error())));
  return 1;
}

}  // namespace vltx::console

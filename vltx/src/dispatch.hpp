// The console program's entry: reads the command line, runs one subcommand
// and turns its failure into "Ошибка: …" on standard error and status 1.
//
// Results go to console.out only after the subcommand's core call
// succeeded, so a failed subcommand writes nothing there; progress, warnings
// and notes go to console.err as they happen. `create --2fa` writes its
// result (the only place the new secret is ever shown) before the new
// archive takes the target's place: when it cannot, the subcommand fails and
// the target stays as it was.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "archive/entry.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "console.hpp"
#include "timezone/time_zone.hpp"

namespace vltx::console {

// Runs the command line `words` (the arguments after the program's path).
// Help, version and refused command lines end the process inside the parser
// (status 0 or 2); a failed subcommand returns its error.
base::Status dispatch(std::span<const std::string> words, const Console& console);

// `dispatch` with the system's console; on failure writes "Ошибка: " and the
// whole error chain to standard error. The exit status: 0 or 1.
int run_main(std::span<const std::string> words);

// "Ошибка: " and the whole error chain, ended by a line feed, as standard
// error shows it: control characters written out (visible_message: the
// paths in it were written out already), except the line break before the
// network text's own second line.
std::string error_report(const base::Failure& error);

// One line of `list`: the size (or "<папка>") right-aligned in 14 columns,
// the local modification time (empty when unknown) and the stored path
// written out (visible_text), a folder's with a trailing "/"; separated by
// two blanks, ended by a line feed.
std::string entry_line(const archive::ArchiveEntry& entry, const timezone::TimeZone& zone);

// What `extract` reports: each refused entry on `err` ("Пропущено: " and its
// reason, control characters written out; "Пропущено ещё: {n}" for those the
// report kept no reason of), then "Извлечено объектов: {n} в {output}" on
// `out`. Refused entries make it an error, "не извлечено объектов: {n}", and
// so do named paths that matched no entry, "в архиве нет: {paths}".
base::Status report_extraction(const archive::ExtractReport& report, const std::filesystem::path& output, base::Writer& out, base::Writer& err);

// The second-factor label of a new archive: the last component of its path
// as text; empty when the path ends in ".." or names only a root.
std::string totp_label(const std::filesystem::path& archive);

}  // namespace vltx::console

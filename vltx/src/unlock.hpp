// Console interaction around the archive operations: the hidden prompt for
// passwords and second-factor secrets, the percentage line that shows the
// progress of a long operation on standard error, and opening an archive
// with the factors its header asks for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "archive/archive.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "cli.hpp"
#include "console.hpp"

namespace vltx::console {

// Asks on the terminal itself (never the standard streams) and reads one
// line without echoing it; the answer is the line without its line end,
// possibly empty. Fails with the system's error text when there is no
// terminal or it cannot be read.
Result<SecretBytes> prompt_hidden(std::string_view prompt);

// The progress callback of one long operation: draws "\r{phase}: {pct:3}%"
// whenever the whole percentage changes, and ends the line at 100 %. It never
// asks the operation to stop. Make a fresh one for every operation.
class ProgressPercent {
 public:
  // Draws on `out` (standard error by default); a failed write is ignored,
  // since progress must never end an operation.
  ProgressPercent();
  explicit ProgressPercent(Writer& out) : out_(&out) {}

  // One report: `done` of `total` bytes in the phase named `phase_name`.
  // Always answers true (go on).
  bool report(std::string_view phase_name, std::uint64_t done, std::uint64_t total);

  std::uint64_t last_percent() const { return last_percent_; }

  // Ends a line that was drawn but not ended at 100 %.
  void end_line();

 private:
  Writer* out_;
  std::uint64_t last_percent_ = 0;
  std::string phase_;  // of the line on screen
  bool open_ = false;  // a line is drawn and not yet ended
};

// The progress line of one long core call: a fresh ProgressPercent as the
// core's callback, and the line ended once the call is over. Payload reads
// count decrypted bytes against the size of the whole file, so they stop a
// little short of 100 %; without the line feed the next output would run on
// behind the percentage.
class ProgressLine {
 public:
  explicit ProgressLine(Writer& out);
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  const ProgressCallback& callback() const { return callback_; }
  void end() { state_->end_line(); }

 private:
  std::shared_ptr<ProgressPercent> state_;
  ProgressCallback callback_;
};

// The advice lines under an opening's text (error_advice), each after a line
// break of the program's own.
inline constexpr std::string_view kNetworkAdvice = "\nПроверьте подключение к интернету и повторите попытку.";
inline constexpr std::string_view kClockAdvice = "\nВозможно, часы компьютера спешат: проверьте дату и время.";
static_assert(kNetworkAdvice.substr(1) == vltx::kNetworkAdvice && kClockAdvice.substr(1) == vltx::kClockAdvice);

// Opens the archive at `path` for a subcommand that needs its content:
// reads the header; asks on the terminal (console.ask_hidden) for the
// password when the header has one and `auth` gives none or an empty one,
// then for the second-factor secret when the header asks for it and `auth`
// has no text at all (an empty text is taken as given); notes on
// console.err that the drand signature is being requested; opens with
// unlock_by_drand (one fetch from the console's relays). Fails with the
// user's text for each way out: the header's and the secret's own texts,
// "архив ещё заперт до … (осталось …)", or the opening's error_message with
// its error_advice on a second line. The password and secret are wiped
// before it returns.
Result<OpenedArchive> unlock_prompt(const std::filesystem::path& path, const Auth& auth, const Console& console);

}  // namespace vltx::console

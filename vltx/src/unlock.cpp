#include "unlock.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "base/codec.hpp"
#include "os.hpp"
#include "time_text.hpp"
#include "totp/totp.hpp"

namespace vltx::console {
Result<SecretBytes> prompt_hidden(std::string_view prompt) { return os::read_hidden_line(prompt); }

ProgressPercent::ProgressPercent() : out_(&os::standard_error()) {}

bool ProgressPercent::report(std::string_view phase_name, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return true;
  // Plain unsigned 64-bit arithmetic: byte counts of real files stay far below
  // the point where done * 100 would wrap.
  const std::uint64_t pct = done * 100 / total;
  if (pct == last_percent_) return true;
  last_percent_ = pct;
  char number[32];
  std::snprintf(number, sizeof number, "%3llu", static_cast<unsigned long long>(pct));
  // A new phase starts on a line of its own rather than over the rest of the
  // last one (its name may be shorter).
  std::string line = open_ && phase_ != phase_name ? "\n\r" : "\r";
  line += std::string(phase_name) + ": " + number + "%";
  if (pct == 100) line += '\n';
  phase_ = phase_name;
  open_ = pct != 100;
  (void)out_->write(as_bytes(line));
  return true;
}

void ProgressPercent::end_line() {
  if (!open_) return;
  open_ = false;
  (void)out_->write(as_bytes("\n"));
}

ProgressLine::ProgressLine(Writer& out) : state_(std::make_shared<ProgressPercent>(out)) {
  callback_ = [state = state_](const Progress& p) { return state->report(phase_display_name(p.phase), p.done, p.total); };
}

Result<OpenedArchive> unlock_prompt(const std::filesystem::path& path, const Auth& auth, const Console& console) {
  // A relay list the program cannot use is refused before anything is asked.
  const drand::FetchContext fetch = console.fetch_context();
  if (fetch.unusable_relay) return Failure(drand::unusable_relay_message(*fetch.unusable_relay));
  VLTX_TRY_ASSIGN(const Header header, read_info(path));
  Credentials credentials;
  if (header.password) {
    if (auth.password && !auth.password->empty()) {
      credentials.password = SecretBytes::copy_of(std::string_view(*auth.password));
    } else {
      // An empty answer is passed on as it is: opening then says that the
      // password is missing, which is the clearest thing to tell the user.
      VLTX_TRY_ASSIGN(credentials.password, console.ask_hidden("Пароль: "));
    }
  }
  if (header.totp) {
    SecretBytes text;
    if (auth.totp) {
      text = SecretBytes::copy_of(std::string_view(*auth.totp));
    } else {
      VLTX_TRY_ASSIGN(text, console.ask_hidden("Секрет 2FA (Base32): "));
    }
    VLTX_TRY_ASSIGN(credentials.totp_secret, read_totp_secret(as_text(text.span())));
  }
  (void)console.err->write(
      as_bytes("Запрашиваю подпись drand для раунда " + std::to_string(header.drand.round) + "…\n"));

  Result<OpenedArchive, Error> opened = unlock_by_drand(path, credentials, fetch);
  if (opened.ok()) return std::move(opened).value();
  const Error& e = opened.error();
  switch (e.kind) {
    case Error::Kind::Locked:
      return Failure("архив ещё заперт до " + console_time_text(e.unlock_at, console.time_zone()) + " (осталось " +
                     console_duration_text(e.unlock_at - console.clock()) + ")");
    case Error::Kind::DrandUnavailable:
      return Failure(e.text + std::string(kNetworkAdvice));
    case Error::Kind::NotPublished:
      return Failure("drand ещё не опубликовал раунд " + std::to_string(e.round) +
                     ", хотя по часам этого компьютера его время (" + console_time_text(e.unlock_at, console.time_zone()) +
                     ") уже наступило (" + e.text + ")" + std::string(kClockAdvice));
    default:
      return Failure(error_message(e));
  }
}

}  // namespace vltx::console

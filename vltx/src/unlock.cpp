/*
 * Opens an archive for the console. It refuses an unusable relay list and reads the header. It
 * then gathers the password and second-factor secret the header requires, from the command line or
 * a hidden terminal prompt, and hands them to unlock_by_drand. Failures become user texts, and a
 * locked archive is reported with its local unlock time and remaining duration.
 */
#include "unlock.hpp"

#include <string>
#include <utility>

#include "base/codec.hpp"
#include "time_text.hpp"
#include "totp/totp.hpp"

namespace vltx::console {
namespace {

// Six decimal digits, with blanks anywhere (an authenticator shows "123 456").
bool is_authenticator_code(std::string_view text) {
  // Counts digits and lets only blanks and tabs through, so "123 456" gives 6, while "1234567" or
  // an empty text do not match.
  std::size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != ' ' && c != '\t') {
      return false;
    }
  }
  return digits == 6;
}

}  // namespace

base::Result<archive::OpenedArchive> unlock_prompt(const std::filesystem::path& path, const Auth& auth, const Console& console) {
  // A relay list the program cannot use is refused before anything is asked.
  const drand::FetchContext fetch = console.fetch_context();
  if (fetch.unusable_relay) return base::Failure(drand::unusable_relay_message(*fetch.unusable_relay));
  // The header decides which factors to ask for, so nothing is prompted for an archive whose
  // header cannot be read.
  VLTX_TRY_ASSIGN(const format::Header header, archive::read_info(path));
  archive::Credentials credentials;
  if (header.password) {
    if (auth.password && !auth.password->empty()) {
      credentials.password = base::SecretBytes::copy_of(std::string_view(*auth.password));
    } else {
      // An empty answer is passed on as it is: opening then says that the
      // password is missing, which is the clearest thing to tell the user.
      VLTX_TRY_ASSIGN(credentials.password,
                      console.ask_hidden("Пароль: ", "нужен пароль, но терминала нет: укажите -p ПАРОЛЬ"));
    }
  }
  if (header.totp) {
    base::SecretBytes text;
    // A given secret is used even when empty, unlike the password, which is asked for when empty.
    if (auth.totp) {
      text = base::SecretBytes::copy_of(std::string_view(*auth.totp));
    } else {
      VLTX_TRY_ASSIGN(text, console.ask_hidden("Секрет 2FA (Base32): ",
                                                "нужен секрет 2FA, но терминала нет: укажите переменную VLTX_2FA "
                                                "или --2fa СЕКРЕТ"));
    }
    auto secret = totp::read_totp_secret(base::as_text(text.span()));
    if (!secret.ok()) {
      // The code check is made only when the secret cannot be read, so it only sharpens the
      // reader's own error text.
      if (is_authenticator_code(base::as_text(text.span()))) {
        return base::Failure(secret.error().full() + std::string(kCodeForSecret));
      }
      return std::move(secret).error();
    }
    credentials.totp_secret = std::move(secret).value();
  }
  // Passed to unlock_by_drand to note the round being requested; a failed write to err is ignored,
  // so the note cannot stop the opening.
  auto asking = [&](std::uint64_t round) {
    (void)console.err->write(base::as_bytes("Запрашиваю подпись drand для раунда " + std::to_string(round) + "…\n"));
  };
  base::Result<archive::OpenedArchive, base::Error> opened =
      archive::unlock_by_drand(path, credentials, fetch, std::nullopt, asking).opened;
  if (opened.ok()) return std::move(opened).value();
  const base::Error& e = opened.error();
  if (e.kind == base::Error::Kind::Locked) {
    // The remaining time is the unlock instant minus the console's clock, printed as zero if that
    // clock is already past it.
    return base::Failure("архив ещё заперт до " + console_time_text(e.unlock_at, console.time_zone()) + " (осталось " +
                         console_duration_text(e.unlock_at - console.clock()) + ")");
  }
  std::string text = base::error_message(e);
  if (const std::string_view advice = base::error_advice(e); !advice.empty()) text += "\n" + std::string(advice);
  return base::Failure(std::move(text));
}

}  // namespace vltx::console

#include "unlock.hpp"

#include <string>
#include <utility>

#include "base/codec.hpp"
#include "time_text.hpp"
#include "totp/totp.hpp"

namespace vltx::console {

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
      VLTX_TRY_ASSIGN(credentials.password,
                      console.ask_hidden("Пароль: ", "нужен пароль, но терминала нет: укажите -p ПАРОЛЬ"));
    }
  }
  if (header.totp) {
    SecretBytes text;
    if (auth.totp) {
      text = SecretBytes::copy_of(std::string_view(*auth.totp));
    } else {
      VLTX_TRY_ASSIGN(text, console.ask_hidden("Секрет 2FA (Base32): ",
                                                "нужен секрет 2FA, но терминала нет: укажите переменную VLTX_2FA "
                                                "или --2fa СЕКРЕТ"));
    }
    VLTX_TRY_ASSIGN(credentials.totp_secret, read_totp_secret(as_text(text.span())));
  }
  (void)console.err->write(
      as_bytes("Запрашиваю подпись drand для раунда " + std::to_string(header.drand.round) + "…\n"));

  Result<OpenedArchive, Error> opened = unlock_by_drand(path, credentials, fetch).opened;
  if (opened.ok()) return std::move(opened).value();
  const Error& e = opened.error();
  if (e.kind == Error::Kind::Locked) {
    return Failure("архив ещё заперт до " + console_time_text(e.unlock_at, console.time_zone()) + " (осталось " +
                   console_duration_text(e.unlock_at - console.clock()) + ")");
  }
  std::string text = error_message(e);
  if (const std::string_view advice = error_advice(e); !advice.empty()) text += "\n" + std::string(advice);
  return Failure(std::move(text));
}

}  // namespace vltx::console

#include "base/error.hpp"

namespace vltx {

std::string error_message(const Error& e) {
  switch (e.kind) {
    case Error::Kind::Locked:
      return "Архив ещё заперт. Откроется " + format_utc_text(e.unlock_at) + " (раунд drand " +
             std::to_string(e.round) + ").";
    case Error::Kind::PasswordRequired:
      return "Нужен пароль.";
    case Error::Kind::TotpRequired:
      return "Нужен секрет 2FA.";
    case Error::Kind::WrongKey:
      return "Неверный пароль или секрет 2FA.";
    case Error::Kind::NotPublished:
      return "Раунд drand " + std::to_string(e.round) + " ещё не опубликован, хотя по часам этого компьютера его время (" +
             format_utc_text(e.unlock_at) + ") уже наступило. Возможно, часы компьютера спешат: проверьте дату и время. (" +
             e.text + ")";
    case Error::Kind::DrandUnavailable:
    case Error::Kind::Corrupt:
    case Error::Kind::Other:
      return e.text;
  }
  return e.text;
}

}  // namespace vltx

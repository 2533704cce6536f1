/*
 * Turns an Error into its single display line and its optional advice. Each kind gets its own
 * Russian sentence; the unlock time is formatted by format_utc_text, the round by std::to_string,
 * and any relay or archive text is appended as it came.
 */
#include "base/error.hpp"

namespace vltx::base {

std::string error_message(const Error& e) {
  // There is no default, so every enumerator is handled explicitly.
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
    case Error::Kind::DrandUnavailable:
      return "Нет связи с drand: " + e.text;
    case Error::Kind::RelayFault:
      return "Узел drand ответил, но не дал подписи раунда " + std::to_string(e.round) + " (" + e.text + ")";
    case Error::Kind::NotPublished:
      return "drand ещё не опубликовал раунд " + std::to_string(e.round) + ", хотя по часам этого компьютера его время (" +
             format_utc_text(e.unlock_at) + ") уже наступило (" + e.text + ")";
    case Error::Kind::RoundNotServed:
      return "Узел drand не выдаёт раунд " + std::to_string(e.round) + ", хотя его время (" +
             format_utc_text(e.unlock_at) + ") давно прошло (" + e.text + ")";
    case Error::Kind::BeaconRejected:
      return "Узел drand прислал подпись раунда " + std::to_string(e.round) +
             ", которая не прошла проверку ключом сети (" + e.text + ")";
    case Error::Kind::UnsupportedChain:
      return "неподдерживаемая сеть drand " + e.text;
    // Corrupt and Other already hold their full text (from_failure puts the whole context chain
    // there), so it is returned unchanged.
    case Error::Kind::Corrupt:
    case Error::Kind::Other:
      return e.text;
  }
  // Reached only when kind holds a value that is none of the enumerators, which the unsigned char
  // underlying type allows; the raw text is then returned.
  return e.text;
}

// Only an unreachable relay and a clock that seems ahead get advice; every other kind gives an
// empty view.
std::string_view error_advice(const Error& e) {
  switch (e.kind) {
    case Error::Kind::DrandUnavailable: return kNetworkAdvice;
    case Error::Kind::NotPublished: return kClockAdvice;
    default: return {};
  }
}

}  // namespace vltx::base

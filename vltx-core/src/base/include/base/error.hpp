// Error: the error value of opening an archive, the one core operation whose
// failure the front ends tell apart case by case (ask for the password, ask for
// the second factor, wait for the unlock time, retry when the network is back).
// Every other core operation fails with a general Failure.
#pragma once

#include <cstdint>
#include <string>

#include "base/instant.hpp"
#include "base/result.hpp"

namespace vltx {

struct Error {
  enum class Kind : unsigned char {
    Locked,            // the round is not yet published; unlock_at and round say when
    PasswordRequired,  // the header asks for a password that was not given
    TotpRequired,      // the header asks for a second factor that was not given
    WrongKey,          // the factors given do not reproduce the key check
    DrandUnavailable,  // no drand relay answered (made by the console's unlocking)
    NotPublished,      // the relays answer, but not yet with the round that the local clock says is due:
                       // the clock is probably ahead; unlock_at and round say which, text the relays' answers
    Corrupt,           // the archive is damaged: an integrity check failed (full text says which)
    Other,             // anything else, with its full text
  };

  Kind kind = Kind::Other;
  Instant unlock_at{};  // Locked and NotPublished only
  std::uint64_t round = 0;  // Locked and NotPublished only
  std::string text;  // DrandUnavailable, NotPublished, Corrupt and Other only

  static Error locked(Instant unlock_at, std::uint64_t round) { return {Kind::Locked, unlock_at, round, {}}; }
  static Error password_required() { return {Kind::PasswordRequired, {}, 0, {}}; }
  static Error totp_required() { return {Kind::TotpRequired, {}, 0, {}}; }
  static Error wrong_key() { return {Kind::WrongKey, {}, 0, {}}; }
  static Error drand_unavailable(std::string text) { return {Kind::DrandUnavailable, {}, 0, std::move(text)}; }
  static Error not_published(Instant unlock_at, std::uint64_t round, std::string relay_answers) {
    return {Kind::NotPublished, unlock_at, round, std::move(relay_answers)};
  }
  static Error other(std::string text) { return {Kind::Other, {}, 0, std::move(text)}; }
  static Error corrupt(std::string text) { return {Kind::Corrupt, {}, 0, std::move(text)}; }
  // A general failure as an Error: Corrupt when it carries the damage mark,
  // else Other; the text is its full() text either way.
  static Error from_failure(const Failure& f) { return f.corrupt() ? corrupt(f.full()) : other(f.full()); }
};

// The one text form of an Error, shown unchanged by the front ends.
std::string error_message(const Error& e);

}  // namespace vltx

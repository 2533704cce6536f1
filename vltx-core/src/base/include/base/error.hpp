// Error: the error value of opening an archive, the one core operation whose
// failure the front ends tell apart case by case (ask for the password, ask for
// the second factor, wait for the unlock time, retry when the network is back).
// Every other core operation fails with a general Failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/instant.hpp"
#include "base/result.hpp"

namespace vltx::base {

struct Error {
  enum class Kind : unsigned char {
    Locked,            // the round is not yet published; unlock_at and round say when
    PasswordRequired,  // the header asks for a password that was not given
    TotpRequired,      // the header asks for a second factor that was not given
    WrongKey,          // the factors given do not reproduce the key check
    DrandUnavailable,  // no drand relay could be reached (none answered); text the relays' failures
    RelayFault,        // relays answered, but none with a usable beacon of the round (another status such as
                       // HTTP 500, a malformed record, another round, a signature of the wrong form); round
                       // says which, text the relays' answers
    NotPublished,      // the relays answer, but not yet with the round that the local clock says is due
                       // (by minutes): the clock is probably ahead; unlock_at and round say which, text the
                       // relays' answers
    RoundNotServed,    // the relays answer that they lack a round whose time is long past: they do not
                       // serve it; unlock_at and round say which, text the relays' answers
    BeaconRejected,    // a relay sent a signature of the round that fails the check against the chain's
                       // key; round says which, text the relays' answers
    UnsupportedChain,  // the header names a drand chain other than the built-in one; text its hash
    Corrupt,           // the archive is damaged: an integrity check failed (full text says which)
    Other,             // anything else, with its full text
  };

  Kind kind = Kind::Other;
  Instant unlock_at{};      // Locked, NotPublished and RoundNotServed only
  std::uint64_t round = 0;  // Locked, NotPublished, RoundNotServed, BeaconRejected and RelayFault only
  std::string text;         // every kind but Locked and the three of the factors
  int system_error = 0;     // Corrupt and Other: the error code of the system call whose failure ends text
                            // (with the system's own words, which a front end may word in its language)

  static Error locked(Instant unlock_at, std::uint64_t round) { return {Kind::Locked, unlock_at, round, {}}; }
  static Error password_required() { return {Kind::PasswordRequired, {}, 0, {}}; }
  static Error totp_required() { return {Kind::TotpRequired, {}, 0, {}}; }
  static Error wrong_key() { return {Kind::WrongKey, {}, 0, {}}; }
  static Error drand_unavailable(std::string relay_answers) {
    return {Kind::DrandUnavailable, {}, 0, std::move(relay_answers)};
  }
  static Error relay_fault(std::uint64_t round, std::string relay_answers) {
    return {Kind::RelayFault, {}, round, std::move(relay_answers)};
  }
  static Error not_published(Instant round_time, std::uint64_t round, std::string relay_answers) {
    return {Kind::NotPublished, round_time, round, std::move(relay_answers)};
  }
  static Error round_not_served(Instant round_time, std::uint64_t round, std::string relay_answers) {
    return {Kind::RoundNotServed, round_time, round, std::move(relay_answers)};
  }
  static Error beacon_rejected(std::uint64_t round, std::string relay_answers) {
    return {Kind::BeaconRejected, {}, round, std::move(relay_answers)};
  }
  static Error unsupported_chain(std::string chain_hash) { return {Kind::UnsupportedChain, {}, 0, std::move(chain_hash)}; }
  static Error other(std::string text) { return {Kind::Other, {}, 0, std::move(text)}; }
  static Error corrupt(std::string text) { return {Kind::Corrupt, {}, 0, std::move(text)}; }
  // A general failure as an Error: Corrupt when it carries the damage mark,
  // else Other; the text is its full() text either way, and the system's
  // error code goes along.
  static Error from_failure(const Failure& f) {
    Error e = f.corrupt() ? corrupt(f.full()) : other(f.full());
    e.system_error = f.system_error();
    return e;
  }
};

// The one text form of an Error: one line (the relays' answers and the
// archive's own texts are inserted as they came), shown unchanged by the
// console and, translated, by the window.
std::string error_message(const Error& e);

// What the user can do about it, shown on a line of its own under
// error_message; empty for the kinds that have no advice. The connection
// advice goes only with relays that could not be reached: one that answered
// wrongly is named with its answer instead.
inline constexpr std::string_view kNetworkAdvice = "Проверьте подключение к интернету и повторите попытку.";
inline constexpr std::string_view kClockAdvice = "Возможно, часы компьютера спешат: проверьте дату и время.";
std::string_view error_advice(const Error& e);

}  // namespace vltx::base

// The drand client: the built-in quicknet chain, round and time arithmetic,
// and fetching a round's beacon signature (or the latest round) from the
// public relays over HTTPS.
//
// Contract:
// - round_time, round_at and beacon_fetch_message are pure; any thread.
// - fetch_beacon and fetch_latest_round block (up to one request per relay,
//   relays asked one after another, each request bounded by the context's
//   timeout). They keep nothing between calls: every call makes its own HTTP
//   client and starts with the first relay. Any thread, several at a time.
// - A relay is a peer, not an authority: a beacon signature is returned only
//   after it has been checked against the chain's public key; a relay whose
//   signature fails the check counts as failed and the next one is asked.
// - Nothing throws; every outcome, failures included, is a BeaconFetch value.
//
// Compatibility: the relay paths are drand's v1 HTTP interface
// (/{chain hash}/public/{round} and /{chain hash}/public/latest); the answer's
// keys "round" and "signature" are read, others ignored.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/instant.hpp"
#include "base/result.hpp"

namespace vltx::drand {

// A drand chain as this system knows it. Only quicknet is built in; nothing
// about it can be changed at run time (the relays can, see FetchContext).
struct Chain {
  std::string_view hash;            // 64 lower-case hex digits: relay paths and archive headers
  std::string_view public_key_hex;  // 192 hex digits: the 96-byte compressed G2 group key
  std::int64_t genesis_time;        // seconds since 1970 (UTC): the time of round 1
  std::int64_t period;              // seconds between rounds
  std::size_t signature_size;       // bytes of a beacon signature (compressed G1 point)
};

inline constexpr Chain kQuicknet{
    "52db9ba70e0cc0f6eaf7803dd07447a1f5477735fd3f661792ba94600c84e971",
    "83cf0f2896adee7eb8b5f01fcad3912212c437e0073e911fb90022d3e760183c8c4b450b6a0a6c3ac6a5776a2d106451"
    "0d1fec758c921cc22b0e17e63aaf4bcb5ed66304de9cf809bd274ca73bab4af5a6e9c76a4bc09e76eae8991ef5ece45a",
    1692803367,
    3,
    48,
};

// The relays asked when VELTRIX_DRAND_RELAYS does not name others, in the
// order they are asked: three API hosts of the drand network, then its CDN.
inline constexpr std::array<std::string_view, 4> kDefaultRelays{
    "https://api.drand.sh",
    "https://api2.drand.sh",
    "https://api3.drand.sh",
    "https://drand.cloudflare.com",
};

// Whether `chain_hash` names the built-in chain: the hash is a number written
// in hexadecimal, so the letter case of its digits does not matter; anything
// but 64 hexadecimal digits names no chain this system knows.
bool is_builtin_chain(std::string_view chain_hash);

// The time of `round`: genesis + (round - 1) x period; round 0 gives three
// seconds before genesis. Rounds whose time lies beyond the calendar range
// (from about 2.7 x 10^12 on) give Instant::kMax.
base::Instant round_time(std::uint64_t round);

// The first round whose time is at or after `t`, in whole seconds (the
// fraction of `t` is dropped first); 1 for any time up to genesis.
std::uint64_t round_at(const base::Instant& t);

// One round as a relay answers it.
struct Beacon {
  std::uint64_t round = 0;
  std::string signature;  // hex digits as sent, not yet checked
};

// Reads a relay's answer strictly as the record "struct Beacon": "round"
// (u64) and "signature" (string) required, other keys ignored, a repeated
// key, a wrong type or trailing text an error (with its position).
base::Result<Beacon> read_beacon(std::string_view json);

using Signature = std::array<std::uint8_t, 48>;
static_assert(std::tuple_size_v<Signature> == kQuicknet.signature_size);

// The outcome of a fetch. The variant's index is the outcome's tag:
// 0 NotYet, 1 Failed, 2 Got.
struct NotYet {
  base::Instant time;            // the round's time (round_time)
  std::uint64_t round = 0;
};
struct Failed {
  // Why no relay gave the signature, judged over every relay's answer, the
  // first that applies in this order:
  enum class Cause : unsigned char {
    Forged,        // a relay sent a signature that fails the check against the chain's key
    NotPublished,  // a relay answered 404 or 425 for a round that is due by the local clock, but by less
                   // than a clock may plausibly be off (kPlausibleClockSkew): the clock is probably ahead
    NotServed,     // a relay answered 404 or 425 for a round whose time passed longer ago than that:
                   // the relay does not serve the round
    BadAnswer,     // a relay answered, but with nothing usable: another status (HTTP 500), a body past the
                   // cap, a malformed record, another round, a signature of the wrong form
    Unreachable,   // no relay answered: no connection, no name, time limits, a setting nobody could ask with
  };
  std::string message;  // the relays' failure texts in relay order, each led by the relay, joined by "; "
  Cause cause = Cause::Unreachable;
};

// How far a computer's clock may plausibly be ahead: a relay that lacks a
// round due by less than this points at the clock, beyond it at the relay.
inline constexpr std::int64_t kPlausibleClockSkew = 10 * 60;  // seconds
template <class T>
struct Got {
  T value;
};
template <class T>
using BeaconFetch = std::variant<NotYet, Failed, Got<T>>;

// Checks a beacon signature of `round` against the chain's group public key.
using BeaconVerifier = std::function<bool(std::span<const std::uint8_t> public_key, std::uint64_t round,
                                          std::span<const std::uint8_t> signature)>;

// What a fetch depends on besides its arguments; tests fix the relays, the
// time and the verifier here.
struct FetchContext {
  std::vector<std::string> relays;  // base addresses without a trailing "/", asked in this order
  base::Clock clock;                      // the current UTC time, with its fraction; the system clock if empty
  std::chrono::milliseconds timeout{10'000};  // per whole request: connect, TLS, send, answer, body
                                              // (at least 1 ms: there is always a limit)
  BeaconVerifier verify;            // signature check (the BLS pairing check by default); if empty,
                                    // no signature is accepted
  // An item of VELTRIX_DRAND_RELAYS that is no http:// or https:// address:
  // every fetch then fails with unusable_relay_message and asks nobody.
  std::optional<std::string> unusable_relay;
};

// The relays named by VELTRIX_DRAND_RELAYS (see parse_relay_list) or else
// kDefaultRelays, the system clock, 10 s per request and the real verifier.
// An item that is no http:// or https:// address leaves no relay and sets
// unusable_relay.
FetchContext default_fetch_context();

// A comma-separated list of base addresses: items trimmed of blanks, empty
// items dropped, trailing "/" removed. An empty result means "not set".
std::vector<std::string> parse_relay_list(std::string_view text);

// The first item that is not an http:// or https:// address (the scheme in
// any letter case, followed by a host), if any.
std::optional<std::string> first_unusable_relay(const std::vector<std::string>& relays);
// "VELTRIX_DRAND_RELAYS: «{item}» — не адрес http:// или https://"
std::string unusable_relay_message(std::string_view item);

// The 48 signature bytes of `round` on the chain `chain_hash` (64 hex digits,
// sent as given, letter case kept). Without a usable answer from any relay:
// NotYet while the round's time is ahead, or when a relay answered 404 or 425
// less than 30 seconds after it; Failed otherwise, with its cause.
BeaconFetch<Signature> fetch_beacon(std::string_view chain_hash, std::uint64_t round);
BeaconFetch<Signature> fetch_beacon(std::string_view chain_hash, std::uint64_t round, const FetchContext& context);

// The newest round a relay knows of. Neither the round nor the signature is
// checked; never NotYet.
BeaconFetch<std::uint64_t> fetch_latest_round(std::string_view chain_hash);
BeaconFetch<std::uint64_t> fetch_latest_round(std::string_view chain_hash, const FetchContext& context);

// The user's text for an outcome that carries no value (the drand check's
// words; opening words its failures through Error): "не удалось связаться с
// drand: {message}" when no relay answered, "узел drand ответил, но без
// раунда: {message}" when one did.
std::string beacon_fetch_message(const NotYet& not_yet);
std::string beacon_fetch_message(const Failed& failed);
// Got has no message: asking for one is a bug in the caller.
template <class T>
std::string beacon_fetch_message(const BeaconFetch<T>& fetch) {
  if (const auto* n = std::get_if<NotYet>(&fetch)) return beacon_fetch_message(*n);
  if (const auto* f = std::get_if<Failed>(&fetch)) return beacon_fetch_message(*f);
  base::internal_error("beacon_fetch_message of a successful fetch");
}

}  // namespace vltx::drand

// Fetching a round's beacon, or the latest round, from the relays in order.
#include <algorithm>
#include <array>

#include "base/codec.hpp"
#include "base/utf8.hpp"
#include "drand/detail/http_client.hpp"
#include "drand/drand.hpp"

namespace vltx::drand {
namespace {

// A relay that answers "not found" or "too early" for a round whose time
// has just come is taken to be a little behind, for this long.
constexpr std::int64_t kRelayLagSeconds = 30;

// Exactly 64 hex digits of either case. The hash goes into the request path, so anything else
// (slashes, "..", blanks, other bytes) is refused before any request is made.
bool valid_chain_hash(std::string_view h) { return h.size() == 64 && std::all_of(h.begin(), h.end(), base::is_hex_digit); }

// The Failed carries only a message, so its cause stays the default.
Failed bad_chain_hash(std::string_view h) { return {"неверный хеш цепочки drand «" + std::string(h) + "»"}; }

// Joins the relays' texts with "; " in the order the relays were tried. An empty list gives an
// empty text.
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

}  // namespace

// Builds the default context, and so reads the environment, on every call.
BeaconFetch<Signature> fetch_beacon(std::string_view chain_hash, std::uint64_t round) {
  return fetch_beacon(chain_hash, round, default_fetch_context());
}

// Tries relays in order and returns the first beacon that has the requested round, a 48-byte
// signature after trimming and hex decoding, and passes the verifier. Each failure adds "{relay}:
// {text}" and sets flags that decide the outcome when no relay succeeds.
BeaconFetch<Signature> fetch_beacon(std::string_view chain_hash, std::uint64_t round, const FetchContext& context) {
  if (!valid_chain_hash(chain_hash)) return bad_chain_hash(chain_hash);
  // A bad entry from the environment fails every fetch before any request, whatever the round's
  // time.
  if (context.unusable_relay) return Failed{unusable_relay_message(*context.unusable_relay)};

  std::array<std::uint8_t, 96> public_key{};
  // The key is built in, so a decoding failure is an internal error and not a relay's fault.
  if (!base::hex_decode_into(kQuicknet.public_key_hex, public_key).ok()) base::internal_error("built-in drand public key");

  detail::HttpClient client(context.timeout);
  std::vector<std::string> messages;
  bool too_early = false;
  bool forged = false;
  bool answered = false;  // some relay answered, with something unusable
  const std::string path = "/" + std::string(chain_hash) + "/public/" + std::to_string(round);
  // With an empty relay list, no request is made and the code after the loop decides alone:
  // NotYet, or a Failed with an empty message.
  for (const std::string& base : context.relays) {
    auto body = client.get(base + path);
    if (!body.ok()) {
      const detail::HttpError& e = body.error();
      // 404 and 425 are the answers of a relay that may not have the round yet. Other statuses and
      // network errors are not.
      if (e.status == 404 || e.status == 425) too_early = true;
      answered = answered || e.answered;
      messages.push_back(base + ": " + e.text);
      continue;
    }
    // Whatever fails from here on, the relay did answer.
    answered = true;
    auto beacon = read_beacon(*body);
    if (!beacon.ok()) {
      messages.push_back(base + ": " + beacon.error().full());
      continue;
    }
    if (beacon->round != round) {
      messages.push_back(base + ": вернул раунд " + std::to_string(beacon->round));
      continue;
    }
    // Unicode white space around the text is dropped first, so padded signatures decode.
    auto bytes = base::hex_decode(base::trim_unicode_white_space(beacon->signature));
    if (!bytes.ok()) {
      messages.push_back(base + ": " + bytes.error().full());
      continue;
    }
    if (bytes->size() != kQuicknet.signature_size) {
      messages.push_back(base + ": подпись длиной " + std::to_string(bytes->size()) + " байт");
      continue;
    }
    // A context with no verifier rejects every signature, and that counts as forged.
    if (!context.verify || !context.verify(public_key, round, *bytes)) {
      forged = true;
      messages.push_back(base + ": подпись не прошла проверку");
      continue;
    }
    Got<Signature> got{};
    std::copy(bytes->begin(), bytes->end(), got.value.begin());
    return got;
  }

  // No relay gave the beacon. A round whose time is still ahead is NotYet, whatever the relays
  // said.
  const base::Instant t = round_time(round);
  const base::Instant now = context.clock ? context.clock() : base::system_now();
  if (now < t) return NotYet{t, round};
  // For kRelayLagSeconds (30 s) after the round's time t, a 404 or 425 is taken as a relay running
  // behind. A clock at t + 10 gives NotYet, while one at t + 30 falls through to Failed.
  if (too_early && now - t < base::Duration{kRelayLagSeconds, 0}) return NotYet{t, round};
  Failed failed{join(messages)};
  // Causes are ranked: a forged signature first, then a missing round, then any answer. A missing
  // round is NotPublished while the clock is less than kPlausibleClockSkew past t, and NotServed
  // after that. Unreachable stays when no relay answered at all.
  if (forged) {
    failed.cause = Failed::Cause::Forged;
  } else if (too_early) {
    failed.cause = now - t < base::Duration{kPlausibleClockSkew, 0} ? Failed::Cause::NotPublished : Failed::Cause::NotServed;
  } else if (answered) {
    failed.cause = Failed::Cause::BadAnswer;
  }
  return failed;
}

BeaconFetch<std::uint64_t> fetch_latest_round(std::string_view chain_hash) {
  return fetch_latest_round(chain_hash, default_fetch_context());
}

// Takes the round of the first beacon that parses; neither its round nor its signature is checked.
// 404 and 425 are failures like any other, and the result is never NotYet.
BeaconFetch<std::uint64_t> fetch_latest_round(std::string_view chain_hash, const FetchContext& context) {
  if (!valid_chain_hash(chain_hash)) return bad_chain_hash(chain_hash);
  if (context.unusable_relay) return Failed{unusable_relay_message(*context.unusable_relay)};

  detail::HttpClient client(context.timeout);
  std::vector<std::string> messages;
  bool answered = false;
  const std::string path = "/" + std::string(chain_hash) + "/public/latest";
  for (const std::string& base : context.relays) {
    auto body = client.get(base + path);
    if (!body.ok()) {
      answered = answered || body.error().answered;
      messages.push_back(base + ": " + body.error().text);
      continue;
    }
    auto beacon = read_beacon(*body);
    if (!beacon.ok()) {
      // A body that does not parse still came from a relay that answered.
      answered = true;
      messages.push_back(base + ": " + beacon.error().full());
      continue;
    }
    return Got<std::uint64_t>{beacon->round};
  }
  Failed failed{join(messages)};
  if (answered) failed.cause = Failed::Cause::BadAnswer;
  return failed;
}

}  // namespace vltx::drand

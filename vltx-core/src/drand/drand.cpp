// Round and time arithmetic, the beacon record, the fetch context and the
// user's texts of fetch outcomes.
#include <array>
#include <cstdlib>

#include "base/codec.hpp"
#include "base/json.hpp"
#include "drand/drand.hpp"
#include "tlock/tlock.hpp"

using vltx::base::Instant;

namespace vltx::drand {
namespace {

// Name of the environment variable that default_fetch_context reads. It also starts the text of
// unusable_relay_message, so the two always name the same variable.
constexpr char kRelaysVariable[] = "VELTRIX_DRAND_RELAYS";

// The six ASCII white-space characters are tested directly, so the result does not depend on the
// locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Strips blanks from both ends; text made only of blanks becomes empty.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// The time of round r is genesis + (r - 1) x period. With the 3-second period of the tests, round
// 42 gives genesis + 123. A result past Instant::kMax, whether from overflow or from range, is
// clamped to kMax instead of wrapping.
Instant round_time(std::uint64_t round) {
  // Signed arithmetic, so that round 0 lands one period before genesis.
  if (round >= (std::uint64_t{1} << 63)) return Instant::kMax;
  std::int64_t offset;
  std::int64_t seconds;
  // Both steps are checked. Round 3074457345618258604 already overflows the product (r - 1) x 3,
  // while round 3074457345618258603 only overflows the sum with genesis.
  if (__builtin_mul_overflow(static_cast<std::int64_t>(round) - 1, kQuicknet.period, &offset) ||
      __builtin_add_overflow(offset, kQuicknet.genesis_time, &seconds)) {
    return Instant::kMax;
  }
  // The value fits in int64 but lies past the calendar that Instant can hold, as for round
  // 2736191357812.
  if (seconds > Instant::kMax.seconds) return Instant::kMax;
  return Instant::from_unix(seconds);
}

// Compares decoded bytes rather than text, so hex spellings that decode alike match. If either
// side fails to decode, the answer is false.
bool is_builtin_chain(std::string_view chain_hash) {
  std::array<std::uint8_t, 32> ours{};
  std::array<std::uint8_t, 32> theirs{};
  return base::hex_decode_into(kQuicknet.hash, ours).ok() && base::hex_decode_into(chain_hash, theirs).ok() &&
         ours == theirs;
}

// Inverts round_time on whole seconds. For example, with period 3, genesis + 1 gives (1 + 2) / 3 +
// 1 = 2, and genesis + 4 gives (4 + 2) / 3 + 1 = 3.
std::uint64_t round_at(const Instant& t) {
  // Instant keeps a non-negative fraction, so `seconds` is already the time
  // with its fraction dropped (rounded down).
  std::int64_t s = t.seconds;
  // Every time up to genesis maps to round 1, kMin and negative times included.
  if (s <= kQuicknet.genesis_time) return 1;
  // The smallest r with genesis + (r - 1) x period >= s.
  return static_cast<std::uint64_t>((s - kQuicknet.genesis_time + kQuicknet.period - 1) / kQuicknet.period) + 1;
}

// Both keys are required and each may appear only once. Other keys are skipped, and finish()
// rejects trailing characters. The signature text is kept as given; trimming and hex decoding are
// left to the caller.
base::Result<Beacon> read_beacon(std::string_view json_text) {
  Beacon beacon;
  base::json::Parser parser(json_text);
  const base::json::Field fields[] = {
      {"round", true, [&](base::json::Parser& p) -> base::Status {
         VLTX_TRY_ASSIGN(beacon.round, p.read_u64());
         return {};
       }},
      {"signature", true, [&](base::json::Parser& p) -> base::Status {
         VLTX_TRY_ASSIGN(beacon.signature, p.read_string());
         return {};
       }},
  };
  // Errors cite the name given here, as in "expected struct Beacon" for a JSON array.
  VLTX_TRY(parser.read_record("struct Beacon", fields));
  VLTX_TRY(parser.finish());
  return beacon;
}

std::vector<std::string> parse_relay_list(std::string_view text) {
  std::vector<std::string> relays;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view item = trim_blanks(text.substr(0, comma));
    while (!item.empty() && item.back() == '/') item.remove_suffix(1);
    item = trim_blanks(item);
    if (!item.empty()) relays.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return relays;
}

std::optional<std::string> first_unusable_relay(const std::vector<std::string>& relays) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  for (const std::string& relay : relays) {
    const std::size_t colon = relay.find("://");
    // A relay with no "://" gets an empty scheme, which never matches.
    const std::string scheme = colon == std::string::npos ? std::string() : lower(relay.substr(0, colon));
    const bool usable = (scheme == "http" || scheme == "https") && colon + 3 < relay.size();
    if (!usable) return relay;
  }
  return std::nullopt;
}

std::string unusable_relay_message(std::string_view item) {
  return std::string(kRelaysVariable) + ": «" + std::string(item) + "» — не адрес http:// или https://";
}

// Reads the variable on every call. A single unusable entry empties the whole list and is kept in
// unusable_relay. Every fetch with this context then fails at once with its text, instead of
// trying only part of the list.
FetchContext default_fetch_context() {
  FetchContext context;
  if (const char* value = std::getenv(kRelaysVariable); value != nullptr) {
    context.relays = parse_relay_list(value);
    context.unusable_relay = first_unusable_relay(context.relays);
    if (context.unusable_relay) context.relays.clear();
  }
  // A variable that names no relay at all is taken as not set: an empty list
  // would turn every fetch into a failure with nothing to show for it.
  if (context.relays.empty() && !context.unusable_relay) {
    context.relays.assign(kDefaultRelays.begin(), kDefaultRelays.end());
  }
  // A real clock, a 10-second limit per request and the tlock pairing check are the defaults.
  // Tests replace them field by field.
  context.clock = base::system_now;
  context.timeout = std::chrono::milliseconds(10'000);
  context.verify = tlock::verify_beacon;
  return context;
}

// format_utc_text shows a fraction only when it is non-zero, as ".250" in the tests.
std::string beacon_fetch_message(const NotYet& not_yet) {
  return "раунд " + std::to_string(not_yet.round) + " ещё не наступил (ожидается " + base::format_utc_text(not_yet.time) +
         ")";
}

// Unreachable, the cause a Failed has when nothing else sets one, gets the connection text. Every
// other cause shares the second text.
std::string beacon_fetch_message(const Failed& failed) {
  if (failed.cause == Failed::Cause::Unreachable) return "не удалось связаться с drand: " + failed.message;
  return "узел drand ответил, но без раунда: " + failed.message;
}

}  // namespace vltx::drand

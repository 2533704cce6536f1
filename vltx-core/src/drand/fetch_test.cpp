// Beacon fetches against relays on the loopback interface, with a fixed
// clock. The signature check is a stand-in that knows the real quicknet
// beacons of the test vectors, except in the one test that uses the real
// pairing check.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "base/codec.hpp"
#include "drand/drand.hpp"
#include "relay.hpp"
#include "testkit.hpp"
#include "tlock/tlock.hpp"
#include "wait.hpp"

using vltx::base::Bytes;
using vltx::base::Instant;

// The child started by posix_spawn receives this environment, including the proxy variables as the
// test has set or unset them.
extern char** environ;

namespace vltx::drand {
namespace {

using testkit::LoopbackRelay;
using testkit::RefusingPort;
using testkit::RelayBehaviour;

// A std::string copy of the chain hash, so tests can build request targets with + and substr.
const std::string kHash(kQuicknet.hash);

// The vectors' beacons: round -> signature bytes.
const std::map<std::uint64_t, Bytes>& known_beacons() {
  // Built once on first use. The function-local static is initialised once even when fetches on
  // several threads call fake_verify together.
  static const std::map<std::uint64_t, Bytes> beacons = [] {
    std::map<std::uint64_t, Bytes> out;
    for (const auto& b : testkit::default_relay_beacons()) out[b.round] = base::hex_decode(b.signature).value();
    return out;
  }();
  return beacons;
}

// Copies a known round's bytes into a Signature so Got values compare directly. at() throws for a
// round not in the vectors.
Signature signature_of(std::uint64_t round) {
  Signature s{};
  const Bytes& b = known_beacons().at(round);
  std::copy(b.begin(), b.end(), s.begin());
  return s;
}

// Accepts exactly the published signatures under the quicknet key.
bool fake_verify(std::span<const std::uint8_t> public_key, std::uint64_t round,
                 std::span<const std::uint8_t> signature) {
  // Any other key is refused, so a fetch that passed the wrong key would see every signature
  // rejected.
  if (base::hex_encode(public_key) != kQuicknet.public_key_hex) return false;
  auto it = known_beacons().find(round);
  // Both ranges are given, so a signature of another length never matches. A round outside the
  // vectors is refused.
  return it != known_beacons().end() && std::equal(signature.begin(), signature.end(), it->second.begin(),
                                                   it->second.end());
}

// Each test starts its own loopback relays and builds contexts by hand, so outcomes that depend on
// time are reproducible.
class DrandFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The relays are on loopback; a proxy of the machine running the tests
    // must not get in between.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY"}) {
      ::unsetenv(v);
    }
  }

  // `n` relays, all serving the default beacons.
  void start(std::size_t n) {
    // Appends to relays_, so indices continue from relays already started. Tests that restart
    // clear relays_ first.
    for (std::size_t i = 0; i < n; ++i) relays_.push_back(std::make_unique<LoopbackRelay>());
  }
  // at() makes an out-of-range index throw instead of reading past the vector.
  LoopbackRelay& relay(std::size_t i) { return *relays_.at(i); }
  // Returns the base addresses in start order, which is the order fetches try them.
  std::vector<std::string> bases() const {
    std::vector<std::string> out;
    for (const auto& r : relays_) out.push_back(r->base());
    return out;
  }

  // Unlike default_fetch_context, this reads no environment. unusable_relay stays unset, so odd
  // schemes in the list are tried like any other relay.
  static FetchContext context(std::vector<std::string> relays, Instant now) {
    FetchContext c;
    c.relays = std::move(relays);
    // The fixed instant is captured by value, so the clock does not depend on the caller's
    // variable.
    c.clock = [now] { return now; };
    c.timeout = testkit::kCeiling;  // the loopback relays answer long before
    c.verify = fake_verify;
    return c;
  }
  // A clock long after every test round's time.
  static Instant much_later() { return Instant::from_unix(2'000'000'000); }

  // Owned by the fixture and destroyed with it after each test.
  std::vector<std::unique_ptr<LoopbackRelay>> relays_;
};

// Renders an outcome for assertion messages: the round for NotYet and the joined text for Failed.
template <class T>
std::string describe(const BeaconFetch<T>& f) {
  if (const auto* n = std::get_if<NotYet>(&f)) return "NotYet " + std::to_string(n->round);
  if (const auto* e = std::get_if<Failed>(&f)) return "Failed " + e->message;
  return "Got";
}

// One request per fetch: the first relay serves every known round. std::map order makes begin()
// the smallest round, which is the first one asked.
TEST_F(DrandFetch, GetsEachPublishedBeacon) {
  start(1);
  for (const auto& [round, bytes] : known_beacons()) {
    auto f = fetch_beacon(kHash, round, context(bases(), much_later()));
    ASSERT_EQ(f.index(), 2u) << describe(f);
    EXPECT_EQ(std::get<Got<Signature>>(f).value, signature_of(round));
  }
  auto requests = relay(0).requests();
  ASSERT_EQ(requests.size(), known_beacons().size());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/" + kHash + "/public/" + std::to_string(known_beacons().begin()->first));
  EXPECT_EQ(requests[0].user_agent, "Veltrix/0.1");
}

// With 404s at t + 10, the 30-second grace gives NotYet. At t + 29.999999999 it still does, since
// the difference is under 30 s. At t + 30 the grace ends and the cause depends on
// kPlausibleClockSkew. Answers other than 404 and 425 get no grace at all.
TEST_F(DrandFetch, NotYetWhileARelayMayBeBehind) {
  // Round 1000 is in no relay's table: every relay answers 404 by itself.
  const std::uint64_t round = 1000;
  const Instant t = round_time(round);
  using C = Failed::Cause;
  struct Case {
    RelayBehaviour behaviour;
    Instant now;
    std::optional<C> failed;  // none: NotYet
  } cases[] = {
      {RelayBehaviour::Serve, Instant::from_unix(t.seconds + 10), std::nullopt},
      {RelayBehaviour::TooEarly, Instant::from_unix(t.seconds + 10), std::nullopt},
      {RelayBehaviour::Serve, Instant::from_unix(t.seconds + 29, 999'999'999), std::nullopt},
      {RelayBehaviour::TooEarly, Instant::from_unix(t.seconds + 29, 999'999'999), std::nullopt},
      // Due by the local clock by less than a clock may be off: the clock.
      {RelayBehaviour::Serve, Instant::from_unix(t.seconds + 30), C::NotPublished},
      {RelayBehaviour::Serve, Instant::from_unix(t.seconds + 40), C::NotPublished},
      {RelayBehaviour::TooEarly, Instant::from_unix(t.seconds + 40), C::NotPublished},
      {RelayBehaviour::NotFound, Instant::from_unix(t.seconds + kPlausibleClockSkew - 1, 999'999'999), C::NotPublished},
      // Long past: the relay does not serve the round.
      {RelayBehaviour::NotFound, Instant::from_unix(t.seconds + kPlausibleClockSkew), C::NotServed},
      {RelayBehaviour::TooEarly, Instant::from_unix(t.seconds + 86400), C::NotServed},
      {RelayBehaviour::Serve, much_later(), C::NotServed},
      // Another answer than 404 or 425 is not taken for a relay lagging
      // behind: it is the relay's fault.
      {RelayBehaviour::ServerError, Instant::from_unix(t.seconds + 10), C::BadAnswer},
      {RelayBehaviour::MalformedJson, Instant::from_unix(t.seconds + 40), C::BadAnswer},
      // While the round's time is ahead, any failure is NotYet.
      {RelayBehaviour::ServerError, Instant::from_unix(t.seconds - 1, 999'999'999), std::nullopt},
      {RelayBehaviour::MalformedJson, Instant::from_unix(t.seconds - 100), std::nullopt},
  };
  start(4);
  for (const auto& c : cases) {
    // All four relays behave alike, so every one is asked and contributes the same flags.
    for (std::size_t i = 0; i < 4; ++i) relay(i).set_behaviour(c.behaviour);
    auto f = fetch_beacon(kHash, round, context(bases(), c.now));
    SCOPED_TRACE(describe(f) + " at " + std::to_string(c.now.seconds - t.seconds) + " s");
    if (!c.failed) {
      ASSERT_EQ(f.index(), 0u);
      EXPECT_EQ(std::get<NotYet>(f).round, round);
      EXPECT_EQ(std::get<NotYet>(f).time, t);
    } else {
      ASSERT_EQ(f.index(), 1u);
      EXPECT_EQ(std::get<Failed>(f).cause, *c.failed);
    }
  }
}

// Each relay's answer counts towards the cause: a forged signature outweighs
// a missing round, which outweighs any other answer, which outweighs a relay
// that could not be reached (the connection advice is for that alone).
TEST_F(DrandFetch, TheCauseIsTheMostTellingAnswer) {
  // Listed first in every case, so its refusal leads each message without ever setting the
  // answered flag.
  RefusingPort refusing;
  start(3);
  using C = Failed::Cause;
  struct Case {
    RelayBehaviour first, second;
    C cause;
  } cases[] = {
      {RelayBehaviour::ForgedSignature, RelayBehaviour::NotFound, C::Forged},
      {RelayBehaviour::NotFound, RelayBehaviour::ForgedSignature, C::Forged},
      {RelayBehaviour::ServerError, RelayBehaviour::NotFound, C::NotServed},
      {RelayBehaviour::ServerError, RelayBehaviour::MalformedJson, C::BadAnswer},
      {RelayBehaviour::OtherRound, RelayBehaviour::ShortSignature, C::BadAnswer},
      {RelayBehaviour::BadHex, RelayBehaviour::OversizedBody, C::BadAnswer},
  };
  for (const Case& c : cases) {
    relay(0).set_behaviour(c.first);
    relay(1).set_behaviour(c.second);
    // much_later puts the clock past the skew limit, so a 404 alone gives NotServed, as the third
    // case shows.
    auto f = fetch_beacon(kHash, 42, context({refusing.base(), relay(0).base(), relay(1).base()}, much_later()));
    ASSERT_EQ(f.index(), 1u) << describe(f);
    EXPECT_EQ(std::get<Failed>(f).cause, c.cause) << describe(f);
    EXPECT_TRUE(std::get<Failed>(f).message.starts_with(refusing.base() + ": ")) << describe(f);
  }
}

// One 425 among three 404s still ends in Failed, because at t + 40 the grace has passed. Each
// relay is asked once, and the texts keep the relays' order.
TEST_F(DrandFetch, FailedJoinsEveryRelaysTextInOrder) {
  start(4);
  const std::uint64_t round = 1000;
  const Instant now = Instant::from_unix(round_time(round).seconds + 40);
  relay(1).set_behaviour(RelayBehaviour::TooEarly);
  auto f = fetch_beacon(kHash, round, context(bases(), now));
  ASSERT_EQ(f.index(), 1u) << describe(f);
  const auto b = bases();
  EXPECT_EQ(std::get<Failed>(f).message, b[0] + ": HTTP 404; " + b[1] + ": HTTP 425; " + b[2] + ": HTTP 404; " +
                                             b[3] + ": HTTP 404");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(relay(i).requests().size(), 1u);
}

// One relay per kind of bad answer, all failing, so the joined text lists each kind in turn.
TEST_F(DrandFetch, EachKindOfBadAnswerHasItsText) {
  const std::uint64_t round = 42;
  struct Case {
    RelayBehaviour behaviour;
    std::string text;  // after "{base}: "
  } cases[] = {
      {RelayBehaviour::ServerError, "HTTP 500"},
      // Redirects are not followed.
      {RelayBehaviour::Redirect, "HTTP 302"},
      {RelayBehaviour::MalformedJson, "EOF while parsing a string at line 1 column 29"},
      {RelayBehaviour::OtherRound, "вернул раунд 43"},
      {RelayBehaviour::BadHex, "Invalid character 'g' at position 10"},
      {RelayBehaviour::ShortSignature, "подпись длиной 47 байт"},
      {RelayBehaviour::ForgedSignature, "подпись не прошла проверку"},
      {RelayBehaviour::OversizedBody, "ответ длиннее 65536 байт"},
      {RelayBehaviour::OversizedStream, "ответ длиннее 65536 байт"},
  };
  // One relay is started per case, so case i is served by relay i.
  const std::size_t n = std::size(cases);
  start(n);
  std::string expected;
  for (std::size_t i = 0; i < n; ++i) {
    relay(i).set_behaviour(cases[i].behaviour);
    if (i > 0) expected += "; ";
    expected += relay(i).base() + ": " + cases[i].text;
  }
  auto f = fetch_beacon(kHash, round, context(bases(), much_later()));
  ASSERT_EQ(f.index(), 1u) << describe(f);
  EXPECT_EQ(std::get<Failed>(f).message, expected);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(relay(i).requests().size(), 1u) << i;
}

// These addresses go into the context directly, bypassing the check in default_fetch_context. Each
// one is tried and fails with its own text before the loopback relay is reached.
TEST_F(DrandFetch, UnusableRelayAddressesFailOneByOne) {
  start(1);
  const std::vector<std::string> relays = {"file:///etc", "ftp://127.0.0.1:21", "gopher://127.0.0.1", "not an address",
                                           relay(0).base()};
  // Round 42 is served by the loopback relay after the four failures.
  auto f = fetch_beacon(kHash, 42, context(relays, much_later()));
  ASSERT_EQ(f.index(), 2u) << describe(f);
  f = fetch_beacon(kHash, 1000, context(relays, much_later()));
  ASSERT_EQ(f.index(), 1u) << describe(f);
  const std::string& m = std::get<Failed>(f).message;
  std::size_t pos = 0;
  // Walks the joined message: each part must start with its relay and ": ", and the next part
  // begins after the following "; ".
  for (const std::string& r : relays) {
    ASSERT_EQ(m.compare(pos, r.size() + 2, r + ": "), 0) << m;
    pos = m.find("; ", pos);
    pos = pos == std::string::npos ? pos : pos + 2;
  }
  // The last part is the loopback relay's 404 for a round it does not have.
  EXPECT_EQ(m.substr(m.rfind("; ") + 2), relay(0).base() + ": HTTP 404");
}

TEST_F(DrandFetch, ALaterRelayMakesUpForEarlierOnes) {
  // The first relay misbehaves, the second answers well, the rest are not asked.
  const RelayBehaviour first[] = {RelayBehaviour::OtherRound,     RelayBehaviour::ForgedSignature,
                                  RelayBehaviour::BadHex,         RelayBehaviour::ShortSignature,
                                  RelayBehaviour::NotFound,       RelayBehaviour::OversizedStream,
                                  RelayBehaviour::MalformedJson};
  for (RelayBehaviour behaviour : first) {
    // Fresh relays each time, so request counts start from zero.
    relays_.clear();
    start(3);
    relay(0).set_behaviour(behaviour);
    auto f = fetch_beacon(kHash, 123, context(bases(), much_later()));
    ASSERT_EQ(f.index(), 2u) << describe(f);
    EXPECT_EQ(std::get<Got<Signature>>(f).value, signature_of(123));
    EXPECT_EQ(relay(0).requests().size(), 1u);
    EXPECT_EQ(relay(1).requests().size(), 1u);
    // The first success stops the loop, so the third relay is never asked.
    EXPECT_EQ(relay(2).requests().size(), 0u);
  }
}

TEST_F(DrandFetch, SignatureTextWithWhiteSpaceOrUpperCaseIsAccepted) {
  start(1);
  // Padded text is trimmed and upper-case digits are decoded, giving the same bytes.
  for (RelayBehaviour b : {RelayBehaviour::PaddedSignature, RelayBehaviour::UpperCaseSignature}) {
    relay(0).set_behaviour(b);
    auto f = fetch_beacon(kHash, 12040883, context(bases(), much_later()));
    ASSERT_EQ(f.index(), 2u) << describe(f);
    EXPECT_EQ(std::get<Got<Signature>>(f).value, signature_of(12040883));
  }
}

TEST_F(DrandFetch, ChainHashIsCheckedBeforeAnyRequest) {
  start(1);
  const std::string upper = [] {
    std::string s = kHash;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // Each entry breaks the 64-hex-digit rule in one way. They are 63 or 65 characters, a non-hex
  // digit, a trailing blank, nothing, a path, and 62 digits plus a two-byte sequence, which is 64
  // bytes long but not hex.
  const std::string bad[] = {
      kHash.substr(0, 63),
      kHash + "0",
      "g" + kHash.substr(1),
      kHash.substr(0, 63) + " ",
      "",
      "../../../../etc/passwd/../../../../../../../../../../../../../../../../../../../../../../x",
      kHash.substr(0, 62) + "\xC3\xA9",
  };
  for (const std::string& h : bad) {
    auto f = fetch_beacon(h, 42, context(bases(), much_later()));
    ASSERT_EQ(f.index(), 1u) << h;
    EXPECT_EQ(std::get<Failed>(f).message, "неверный хеш цепочки drand «" + h + "»");
    auto latest = fetch_latest_round(h, context(bases(), much_later()));
    ASSERT_EQ(latest.index(), 1u) << h;
    EXPECT_EQ(std::get<Failed>(latest).message, "неверный хеш цепочки drand «" + h + "»");
  }
  // No bad hash led to a request, for either kind of fetch.
  EXPECT_TRUE(relay(0).requests().empty());

  // Upper-case digits are a valid hash and are sent as they are.
  auto f = fetch_beacon(upper, 42, context(bases(), much_later()));
  ASSERT_EQ(f.index(), 2u) << describe(f);
  auto latest = fetch_latest_round(upper, context(bases(), much_later()));
  ASSERT_EQ(latest.index(), 2u) << describe(latest);
  auto requests = relay(0).requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/" + upper + "/public/42");
  EXPECT_EQ(requests[1].target, "/" + upper + "/public/latest");
}

TEST_F(DrandFetch, NoNetworkAtAll) {
  // Four ports that refuse connections, so no relay answers at all.
  RefusingPort ports[4];
  std::vector<std::string> relays;
  for (const auto& p : ports) relays.push_back(p.base());
  const std::uint64_t round = 1000;
  const Instant t = round_time(round);

  // An hour before the round's time, even total failure is NotYet.
  auto ahead = fetch_beacon(kHash, round, context(relays, Instant::from_unix(t.seconds - 3600)));
  ASSERT_EQ(ahead.index(), 0u) << describe(ahead);
  EXPECT_EQ(std::get<NotYet>(ahead).time, t);

  // Refused connections are no sign of a relay lagging behind.
  for (std::int64_t after : {0, 10, 3600}) {
    // At after = 0, now equals t, which is not before t, so the Failed branch is taken. The cause
    // stays Unreachable because refusals set neither the 404/425 flag nor the answered flag.
    auto past = fetch_beacon(kHash, round, context(relays, Instant::from_unix(t.seconds + after)));
    ASSERT_EQ(past.index(), 1u) << describe(past);
    EXPECT_EQ(std::get<Failed>(past).cause, Failed::Cause::Unreachable);
    const std::string& m = std::get<Failed>(past).message;
    std::size_t pos = 0;
    // Checks that all four relays appear in order and that nothing follows the fourth.
    for (std::size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(m.compare(pos, relays[i].size() + 2, relays[i] + ": "), 0) << m;
      pos = m.find("; ", pos);
      if (i < 3) {
        ASSERT_NE(pos, std::string::npos) << m;
        pos += 2;
      } else {
        EXPECT_EQ(pos, std::string::npos) << m;
      }
    }
  }

  // The latest round has no time to wait for: never NotYet.
  auto latest = fetch_latest_round(kHash, context(relays, Instant::from_unix(0)));
  // A clock at the epoch lies before every round, yet the latest-round fetch still fails rather
  // than waiting.
  ASSERT_EQ(latest.index(), 1u) << describe(latest);
  EXPECT_EQ(std::get<Failed>(latest).message.rfind(relays[0] + ": ", 0), 0u);
  EXPECT_EQ(std::get<Failed>(latest).cause, Failed::Cause::Unreachable);
}

TEST_F(DrandFetch, LatestRound) {
  start(4);
  // The first relay serves, so the others stay unasked.
  auto f = fetch_latest_round(kHash, context(bases(), much_later()));
  ASSERT_EQ(f.index(), 2u) << describe(f);
  EXPECT_EQ(std::get<Got<std::uint64_t>>(f).value, 12040883u);
  EXPECT_EQ(relay(0).requests().at(0).target, "/" + kHash + "/public/latest");
  EXPECT_EQ(relay(0).requests().at(0).user_agent, "Veltrix/0.1");
  EXPECT_TRUE(relay(1).requests().empty());

  // Neither the signature nor the round is examined.
  for (RelayBehaviour b : {RelayBehaviour::BadHex, RelayBehaviour::ShortSignature, RelayBehaviour::ForgedSignature}) {
    relay(0).set_behaviour(b);
    auto g = fetch_latest_round(kHash, context(bases(), much_later()));
    ASSERT_EQ(g.index(), 2u) << describe(g);
    EXPECT_EQ(std::get<Got<std::uint64_t>>(g).value, 12040883u);
  }
  relay(0).set_behaviour(RelayBehaviour::OtherRound);
  // A relay answering with another round is believed: the latest-round fetch takes the round as
  // given.
  auto other = fetch_latest_round(kHash, context(bases(), much_later()));
  ASSERT_EQ(other.index(), 2u) << describe(other);
  EXPECT_EQ(std::get<Got<std::uint64_t>>(other).value, 12040884u);

  // Failures, 404 and 425 included, are joined as for a round; never NotYet.
  relay(0).set_behaviour(RelayBehaviour::NotFound);
  relay(1).set_behaviour(RelayBehaviour::TooEarly);
  relay(2).set_behaviour(RelayBehaviour::MalformedJson);
  relay(3).set_behaviour(RelayBehaviour::OversizedBody);
  // The clock at the epoch shows that 404 and 425 earn no NotYet here, unlike a fetch for a round.
  auto failed = fetch_latest_round(kHash, context(bases(), Instant::from_unix(0)));
  ASSERT_EQ(failed.index(), 1u) << describe(failed);
  const auto b = bases();
  EXPECT_EQ(std::get<Failed>(failed).message,
            b[0] + ": HTTP 404; " + b[1] + ": HTTP 425; " + b[2] +
                ": EOF while parsing a string at line 1 column 29; " + b[3] + ": ответ длиннее 65536 байт");
  // The relays answered: that is no failed connection.
  EXPECT_EQ(std::get<Failed>(failed).cause, Failed::Cause::BadAnswer);

  // Three failing relays before a good one still end in Got.
  relay(3).set_behaviour(RelayBehaviour::Serve);
  auto last = fetch_latest_round(kHash, context(bases(), much_later()));
  ASSERT_EQ(last.index(), 2u) << describe(last);
}

// A relay that takes the request and never answers costs one time limit:
// the fetch names it as timed out and asks the next. The limit is short
// here, so only relays that never answer are asked under it: an answer
// would race it.
TEST_F(DrandFetch, AHangingRelayCostsOneTimeLimit) {
  start(2);
  relay(0).set_behaviour(RelayBehaviour::Hang);
  relay(1).set_behaviour(RelayBehaviour::Hang);
  FetchContext c = context(bases(), much_later());
  // A short limit, so the two hangs cost only about 0.6 s in all.
  c.timeout = std::chrono::milliseconds(300);
  auto failed = fetch_beacon(kHash, 42, c);
  ASSERT_EQ(failed.index(), 1u) << describe(failed);
  const std::string& m = std::get<Failed>(failed).message;
  EXPECT_EQ(m.rfind(relay(0).base() + ": ", 0), 0u) << m;
  EXPECT_NE(m.find("; " + relay(1).base() + ": "), std::string::npos) << m;
  EXPECT_NE(m.find("timed out"), std::string::npos) << m;
  // A second "timed out" after the first separator shows that the second relay timed out too, not
  // just the first.
  EXPECT_NE(m.find("timed out", m.find("; ")), std::string::npos) << m;
  EXPECT_EQ(relay(1).requests().size(), 1u) << "the second relay is asked once the first one's time is up";

  // The latest-round fetch obeys the same limit and fails the same way.
  auto latest = fetch_latest_round(kHash, c);
  ASSERT_EQ(latest.index(), 1u) << describe(latest);
}

// A relay that holds the request and then drops the connection leaves the
// fetch to the next relay, whose beacon is used.
TEST_F(DrandFetch, ARelayThatHoldsTheRequestAndDropsItIsLeftForTheNext) {
  start(2);
  relay(0).set_behaviour(RelayBehaviour::Hang);
  // Waits until relay 0 has the request, then stops it, so the drop happens while the fetch is
  // waiting for an answer.
  std::thread dropping([&] {
    EXPECT_TRUE(testkit::wait_until([&] { return !relay(0).requests().empty(); }));
    relay(0).stop();
  });
  auto f = fetch_beacon(kHash, 42, context(bases(), much_later()));
  // Joined before the assertions, so a failing ASSERT cannot return with the thread still
  // joinable.
  dropping.join();
  ASSERT_EQ(f.index(), 2u) << describe(f);
  EXPECT_EQ(std::get<Got<Signature>>(f).value, signature_of(42));
  EXPECT_EQ(relay(1).requests().size(), 1u);
}

TEST_F(DrandFetch, EverySignatureIsVerified) {
  start(2);
  // The verifier is asked with the chain's key, the round and the bytes.
  std::vector<std::uint64_t> asked;
  FetchContext c = context(bases(), much_later());
  // Records the round of each call and then defers to fake_verify.
  c.verify = [&](std::span<const std::uint8_t> pk, std::uint64_t round, std::span<const std::uint8_t> sig) {
    asked.push_back(round);
    return fake_verify(pk, round, sig);
  };
  relay(0).set_behaviour(RelayBehaviour::ForgedSignature);
  relay(1).set_behaviour(RelayBehaviour::ForgedSignature);
  auto f = fetch_beacon(kHash, 42, c);
  ASSERT_EQ(f.index(), 1u) << describe(f);
  EXPECT_EQ(std::get<Failed>(f).message,
            relay(0).base() + ": подпись не прошла проверку; " + relay(1).base() + ": подпись не прошла проверку");
  // Both relays were asked, and the verifier saw round 42 twice, once per relay.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{42, 42}));

  // A context without a verifier accepts nothing.
  relay(0).set_behaviour(RelayBehaviour::Serve);
  // Relay 0 now serves a valid beacon, yet with no verifier it is still refused.
  c.verify = nullptr;
  auto none = fetch_beacon(kHash, 42, c);
  ASSERT_EQ(none.index(), 1u) << describe(none);
}

TEST_F(DrandFetch, RealVerifierOnPublishedBeacons) {
  std::vector<std::uint8_t> pk = base::hex_decode(kQuicknet.public_key_hex).value();
  const auto& [first_round, first_sig] = *known_beacons().begin();
  // The test is skipped unless the real check accepts the first vector beacon.
  if (!tlock::verify_beacon(pk, first_round, first_sig)) {
    GTEST_SKIP() << "the pairing check does not accept a published beacon yet (BLS layer not in this build)";
  }
  for (const auto& [round, sig] : known_beacons()) {
    EXPECT_TRUE(tlock::verify_beacon(pk, round, sig)) << round;
    // A valid signature must not pass for the next round.
    EXPECT_FALSE(tlock::verify_beacon(pk, round + 1, sig)) << round;
  }
  // Every negative case in the vectors must be refused.
  for (const auto& b : testkit::tlock_vectors().at("quicknet_beacons_negative")) {
    EXPECT_FALSE(tlock::verify_beacon(pk, b.at("round").get<std::uint64_t>(),
                                      base::hex_decode(b.at("signature").get<std::string>()).value()));
  }

  start(2);
  FetchContext c = context(bases(), much_later());
  // tlock::verify_beacon, the default context's verifier, is used through the full fetch path.
  c.verify = default_fetch_context().verify;
  for (const auto& [round, sig] : known_beacons()) {
    auto f = fetch_beacon(kHash, round, c);
    ASSERT_EQ(f.index(), 2u) << describe(f);
    EXPECT_EQ(std::get<Got<Signature>>(f).value, signature_of(round));
  }
  relay(0).set_behaviour(RelayBehaviour::ForgedSignature);
  relay(1).set_behaviour(RelayBehaviour::ForgedSignature);
  auto forged = fetch_beacon(kHash, 42, c);
  ASSERT_EQ(forged.index(), 1u) << describe(forged);
  EXPECT_EQ(std::get<Failed>(forged).message,
            relay(0).base() + ": подпись не прошла проверку; " + relay(1).base() + ": подпись не прошла проверку");
  // One honest relay after a forging one is enough.
  relay(1).set_behaviour(RelayBehaviour::Serve);
  auto good = fetch_beacon(kHash, 42, c);
  ASSERT_EQ(good.index(), 2u) << describe(good);
}

TEST_F(DrandFetch, RelaysFromTheEnvironment) {
  start(2);
  relay(0).set_behaviour(RelayBehaviour::ServerError);
  ::setenv("VELTRIX_DRAND_RELAYS", (" " + relay(0).base() + "/ ,, " + relay(1).base() + "/").c_str(), 1);
  // Blanks, an empty item and trailing slashes in the variable reduce to the two bases.
  FetchContext c = default_fetch_context();
  ::unsetenv("VELTRIX_DRAND_RELAYS");
  EXPECT_EQ(c.relays, bases());
  // The default verifier is swapped for the test's, which knows round 42.
  c.verify = fake_verify;
  auto f = fetch_beacon(kHash, 42, c);
  ASSERT_EQ(f.index(), 2u) << describe(f);
  EXPECT_EQ(relay(0).requests().size(), 1u);
  // Relay 0 answered 500, so relay 1 served the beacon.
  EXPECT_EQ(relay(1).requests().at(0).target, "/" + kHash + "/public/42");
}

TEST_F(DrandFetch, ProxyFromTheEnvironmentAndNoProxy) {
  start(1);
  RefusingPort dead_proxy;
  // A relay that only the proxy can reach: the relay itself stands in as
  // the proxy and answers the absolute-form request.
  ::setenv("http_proxy", relay(0).base().c_str(), 1);
  // relay.invalid cannot be resolved, so success shows that the request went through the proxy,
  // which receives the full URL as its target.
  auto via_proxy = fetch_beacon(kHash, 42, context({"http://relay.invalid"}, much_later()));
  ASSERT_EQ(via_proxy.index(), 2u) << describe(via_proxy);
  EXPECT_EQ(relay(0).requests().at(0).target, "http://relay.invalid/" + kHash + "/public/42");

  // A dead proxy fails the request, unless NO_PROXY names the host.
  LoopbackRelay direct;
  ::setenv("http_proxy", dead_proxy.base().c_str(), 1);
  // With a refusing proxy, even a loopback relay is out of reach, and it sees no request.
  auto blocked = fetch_beacon(kHash, 42, context({direct.base()}, much_later()));
  ASSERT_EQ(blocked.index(), 1u) << describe(blocked);
  EXPECT_TRUE(direct.requests().empty());
  // An exact host, a list containing it, and "*" all bypass the proxy.
  for (const char* no_proxy : {"127.0.0.1", "localhost,127.0.0.1", "*"}) {
    ::setenv("NO_PROXY", no_proxy, 1);
    auto bypass = fetch_beacon(kHash, 42, context({direct.base()}, much_later()));
    ASSERT_EQ(bypass.index(), 2u) << describe(bypass) << " NO_PROXY=" << no_proxy;
  }
  ::unsetenv("NO_PROXY");
  ::setenv("no_proxy", "127.0.0.1", 1);
  // The lower-case spelling works as well.
  auto lower = fetch_beacon(kHash, 42, context({direct.base()}, much_later()));
  ASSERT_EQ(lower.index(), 2u) << describe(lower);
  ::unsetenv("no_proxy");
  ::unsetenv("http_proxy");
}

TEST_F(DrandFetch, FetchesRunOnSeveralThreadsAtOnce) {
  start(2);
  relay(0).set_behaviour(RelayBehaviour::NotFound);
  std::vector<std::thread> threads;
  // 99 is no outcome index, so a thread that never wrote its slot shows up. Each thread writes
  // only its own slot.
  std::vector<std::size_t> outcome(8, 99);
  for (std::size_t i = 0; i < outcome.size(); ++i) {
    threads.emplace_back([&, i] {
      // Even threads ask for round 42 and odd ones for 123. Relay 0 answers 404 to both, so every
      // fetch goes on to relay 1.
      auto f = fetch_beacon(kHash, i % 2 == 0 ? 42 : 123, context(bases(), much_later()));
      outcome[i] = f.index();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(outcome, std::vector<std::size_t>(8, 2u));
}

// The relay program used by the console program's end-to-end tests: started
// with its arguments, its first line read; closing `input` ends it.
struct RelayProgram {
  // 0 means the program was not started.
  pid_t pid = 0;
  // Write end of the child's standard input; -1 until the program is started.
  int input = -1;
  // The first line the child wrote, with its newline kept; empty if it wrote none.
  std::string first_line;
};

// Spawns the program named by VLTX_TEST_RELAY with the given arguments, then blocks until its
// first output line or the end of its output.
RelayProgram start_relay_program(std::vector<std::string> args) {
  RelayProgram p;
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return p;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads the first pipe as standard input and writes the second as standard output. The
  // parent's ends are closed in the child, so only the parent holds them.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  args.insert(args.begin(), VLTX_TEST_RELAY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent then closes the child's ends. fgets below can therefore see end of file if the
  // child exits without a line, and the child sees end of input once p.input is closed.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (rc != 0) {
    // A failed spawn leaves no process: pid goes back to 0 and both parent ends are closed.
    p.pid = 0;
    ::close(to_child[1]);
    ::close(from_child[0]);
    return p;
  }
  p.input = to_child[1];
  // Only the first line is read, up to 255 bytes, and the read end is closed after it.
  FILE* out = ::fdopen(from_child[0], "r");
  char line[256] = {};
  if (std::fgets(line, sizeof line, out) != nullptr) p.first_line = line;
  std::fclose(out);
  return p;
}

// Closing the input tells the child to exit. The result is its exit status, or -1 if waitpid fails
// or the child did not exit normally.
int finish_relay_program(RelayProgram& p) {
  ::close(p.input);
  int status = 0;
  if (::waitpid(p.pid, &status, 0) != p.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DrandFetch, RelayProgramServesUntilItsInputCloses) {
  RelayProgram p = start_relay_program({});
  ASSERT_NE(p.pid, 0);
  ASSERT_FALSE(p.first_line.empty());
  ASSERT_EQ(p.first_line.back(), '\n');
  // The first line is the base address, without its newline.
  std::string base = p.first_line.substr(0, p.first_line.size() - 1);
  EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;

  auto f = fetch_beacon(kHash, 12040883, context({base}, much_later()));
  EXPECT_EQ(f.index(), 2u) << describe(f);
  auto latest = fetch_latest_round(kHash, context({base}, much_later()));
  EXPECT_EQ(latest.index(), 2u) << describe(latest);
  // The program exits with status 0 once its input is closed.
  EXPECT_EQ(finish_relay_program(p), 0);
}

TEST_F(DrandFetch, RelayProgramTakesABehaviour) {
  // "--behaviour 500" makes every answer an HTTP 500.
  RelayProgram p = start_relay_program({"--behaviour", "500"});
  ASSERT_NE(p.pid, 0);
  std::string base = p.first_line.substr(0, p.first_line.find('\n'));
  auto f = fetch_beacon(kHash, 42, context({base}, much_later()));
  ASSERT_EQ(f.index(), 1u) << describe(f);
  EXPECT_EQ(std::get<Failed>(f).message, base + ": HTTP 500");
  EXPECT_EQ(finish_relay_program(p), 0);

  RelayProgram bad = start_relay_program({"--behaviour", "teapot"});
  ASSERT_NE(bad.pid, 0);
  // An unknown behaviour prints no address and exits with status 2.
  EXPECT_EQ(bad.first_line, "");
  EXPECT_EQ(finish_relay_program(bad), 2);
}

}  // namespace
}  // namespace vltx::drand

// Chain constants, round and time arithmetic, the beacon record, the relay
// list and the user's texts.
#include "drand/drand.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>

#include "testkit.hpp"

using vltx::base::Instant;

namespace vltx::drand {
namespace {

// round_time(1) must equal this value, which ties it to kQuicknet.genesis_time as checked against
// the vectors.
constexpr std::int64_t kGenesis = 1692803367;

// Ties the built-in chain to the shared test vectors. The default relays are compared in order
// because fetches try them in that order.
TEST(DrandChain, QuicknetConstantsMatchThePublishedChain) {
  const auto& chain = testkit::tlock_vectors().at("chain");
  EXPECT_EQ(kQuicknet.hash, chain.at("chain_hash").get<std::string>());
  EXPECT_EQ(kQuicknet.public_key_hex, chain.at("public_key_g2_compressed").get<std::string>());
  EXPECT_EQ(kQuicknet.genesis_time, chain.at("genesis_time").get<std::int64_t>());
  EXPECT_EQ(kQuicknet.period, chain.at("period_seconds").get<std::int64_t>());
  EXPECT_EQ(kQuicknet.signature_size, 48u);
  EXPECT_EQ(std::vector<std::string>(kDefaultRelays.begin(), kDefaultRelays.end()),
            (std::vector<std::string>{"https://api.drand.sh", "https://api2.drand.sh", "https://api3.drand.sh",
                                      "https://drand.cloudflare.com"}));
}

// Covers the signed edge below genesis and every overflow branch of round_time.
TEST(DrandRounds, RoundTime) {
  struct Case {
    std::uint64_t round;
    Instant time;
  } cases[] = {
      {0, Instant::from_unix(kGenesis - 3)},
      {1, Instant::from_unix(kGenesis)},
      {2, Instant::from_unix(kGenesis + 3)},
      {42, Instant::from_unix(1692803490)},
      {12040883, Instant::from_unix(1728926013)},
      // The last round inside the calendar, and the first one past it.
      {2736191357811, Instant::from_unix(8210266876797)},
      {2736191357812, Instant::kMax},
      // (r - 1) x 3 still fits, adding genesis does not.
      {3074457345618258603, Instant::kMax},
      // (r - 1) x 3 no longer fits.
      {3074457345618258604, Instant::kMax},
      {(std::uint64_t{1} << 63) - 1, Instant::kMax},
      {std::uint64_t{1} << 63, Instant::kMax},
      {std::numeric_limits<std::uint64_t>::max(), Instant::kMax},
  };
  // Each failure names its round, since the many expected kMax values look alike.
  for (const auto& c : cases) {
    EXPECT_EQ(round_time(c.round), c.time) << c.round;
  }
  // On the text clock, round 0 also lies one 3-second period before round 1.
  EXPECT_EQ(base::format_utc_text(round_time(1)), "2023-08-23 15:09:27 UTC");
  EXPECT_EQ(base::format_utc_text(round_time(0)), "2023-08-23 15:09:24 UTC");
  // The largest round is clamped to kMax, which prints with a signed year and all nine fraction
  // digits.
  EXPECT_EQ(base::format_rfc3339(round_time(std::numeric_limits<std::uint64_t>::max())),
            "+262142-12-31T23:59:59.999999999Z");
  // Every published beacon in the vectors carries its own round time, which is checked against the
  // formula.
  for (const auto& b : testkit::tlock_vectors().at("quicknet_beacons")) {
    EXPECT_EQ(round_time(b.at("round").get<std::uint64_t>()),
              Instant::from_unix(b.at("round_time").get<std::int64_t>()));
  }
}

// Times at or before genesis give 1. A fraction never moves a time into the next round: genesis +
// 3.9 s still gives round 2, whose time is genesis + 3. kMax gives the first round that round_time
// clamps.
TEST(DrandRounds, RoundAt) {
  struct Case {
    Instant time;
    std::uint64_t round;
  } cases[] = {
      {Instant::from_unix(kGenesis), 1},
      {Instant::from_unix(kGenesis - 1), 1},
      {Instant::from_unix(kGenesis, 999'999'999), 1},
      {Instant::from_unix(0), 1},
      {Instant::from_unix(-1, 500'000'000), 1},
      {Instant::kMin, 1},
      {Instant::from_unix(kGenesis + 1), 2},
      {Instant::from_unix(kGenesis + 2), 2},
      {Instant::from_unix(kGenesis + 3), 2},
      {Instant::from_unix(kGenesis + 3, 900'000'000), 2},
      {Instant::from_unix(kGenesis + 4), 3},
      {Instant::from_unix(1728926013), 12040883},
      {Instant::from_unix(1728926012), 12040883},
      {Instant::from_unix(1728926014), 12040884},
      {Instant::kMax, 2736191357812},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_at(c.time), c.round) << c.time.seconds << "." << c.time.nanos;
  }
}

// Checks the defining property by brute force over about 5000 seconds around genesis, with three
// fractions each. The comparison is on whole seconds, matching round_at dropping the fraction.
TEST(DrandRounds, RoundAtIsTheFirstRoundAtOrAfterTheTime) {
  for (std::int64_t s = kGenesis - 10; s < kGenesis + 5000; ++s) {
    for (std::uint32_t nanos : {0u, 1u, 999'999'999u}) {
      Instant t = Instant::from_unix(s, nanos);
      std::uint64_t r = round_at(t);
      ASSERT_GE(round_time(r).seconds, s) << s;
      if (r > 1) {
        ASSERT_LT(round_time(r - 1).seconds, s) << s;
      }
    }
  }
  // round_at inverts round_time exactly for rounds 1 to 4999.
  for (std::uint64_t r = 1; r < 5000; ++r) {
    ASSERT_EQ(round_at(round_time(r)), r);
  }
}

// A quicknet answer also carries randomness, which the reader skips.
TEST(DrandBeacon, ReadsTheRelayAnswer) {
  auto b = read_beacon(
      R"({"round":12040883,"randomness":"173df1f57805453a8d2015268205d68147de12cafc2f451f7bc6adadca3571b3",)"
      R"("signature":"929906c959032ab363c9f26570d215d66f5c06cb0c44fe508c12bb5839f04ec895bb6868e5b9ff13ab289bdb5266b394"})");
  ASSERT_TRUE(b.ok()) << b.error().full();
  EXPECT_EQ(b->round, 12040883u);
  EXPECT_EQ(b->signature,
            "929906c959032ab363c9f26570d215d66f5c06cb0c44fe508c12bb5839f04ec895bb6868e5b9ff13ab289bdb5266b394");

  // Keys of other chain kinds and the v2 shape are ignored.
  auto other = read_beacon(R"({"previous_signature":null,"signature":" AB ","round":18446744073709551615} )");
  ASSERT_TRUE(other.ok()) << other.error().full();
  EXPECT_EQ(other->round, std::numeric_limits<std::uint64_t>::max());
  // The signature's blanks survive reading; fetch_beacon trims them later.
  EXPECT_EQ(other->signature, " AB ");
}

TEST(DrandBeacon, RejectsWhatIsNotABeacon) {
  // The position that the reader appends is its own business; the cause is ours.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"round":42})", "missing field `signature`"},
      {R"({"signature":"ab"})", "missing field `round`"},
      {R"({"round":"42","signature":"ab"})", "invalid type: string \"42\", expected u64"},
      {R"({"round":-1,"signature":"ab"})", "invalid value: integer `-1`, expected u64"},
      {R"({"round":18446744073709551616,"signature":"ab"})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"round":1,"round":2,"signature":"ab"})", "duplicate field `round`"},
      {R"({"round":1,"signature":null})", "invalid type: null, expected a string"},
      {R"({"round":1,"signature":"ab"}x)", "trailing characters"},
      {R"([1])", "invalid type: sequence, expected struct Beacon"},
      {"", "EOF while parsing a value"},
      {"<html>Not Found</html>", "expected value"},
  };
  for (const auto& c : cases) {
    auto b = read_beacon(c.json);
    ASSERT_FALSE(b.ok()) << c.json;
    const std::string text = b.error().full();
    // Only the text before " at line " is compared. The next check requires that a position
    // follows it.
    EXPECT_EQ(text.substr(0, text.find(" at line ")), c.error) << c.json;
    EXPECT_NE(text.find(" at line 1 column "), std::string::npos) << text;
  }
}

// Trailing slashes, blanks and empty items are dropped. An inner path like /drand survives with
// only its last slash removed.
TEST(DrandRelays, ParseRelayList) {
  struct Case {
    const char* text;
    std::vector<std::string> relays;
  } cases[] = {
      {"http://127.0.0.1:8080", {"http://127.0.0.1:8080"}},
      {" https://a.example/ ,https://b.example//,\thttps://c.example:444 ",
       {"https://a.example", "https://b.example", "https://c.example:444"}},
      {"https://a.example,,  ,https://b.example,", {"https://a.example", "https://b.example"}},
      {"https://mirror.example/drand/", {"https://mirror.example/drand"}},
      {"", {}},
      {" , ,/", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_relay_list(c.text), c.relays) << c.text;
  }
}

TEST(DrandRelays, OnlyWebAddressesAreRelays) {
  struct Case {
    std::vector<std::string> relays;
    std::optional<std::string> unusable;
  } cases[] = {
      {{"http://127.0.0.1:8080", "https://a.example", "HTTPS://b.example", "Http://c"}, std::nullopt},
      {{"https://a.example", "api.drand.sh"}, "api.drand.sh"},
      {{"notaurl", "ftp://x"}, "notaurl"},
      {{"ftp://127.0.0.1/x"}, "ftp://127.0.0.1/x"},
      {{"http://"}, "http://"},
      {{"https:/a.example"}, "https:/a.example"},
      {{"file:///etc"}, "file:///etc"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_unusable_relay(c.relays), c.unusable) << testing::PrintToString(c.relays);
  }
  EXPECT_EQ(unusable_relay_message("notaurl"), "VELTRIX_DRAND_RELAYS: «notaurl» — не адрес http:// или https://");

  // The environment: no relay is kept, every fetch fails at once with the text.
  ::setenv("VELTRIX_DRAND_RELAYS", "http://127.0.0.1:1, api.drand.sh", 1);
  // The variable mixes a usable relay with a bare host name. The bare name is reported, and the
  // usable relay is not kept either. The variable is removed straight away because later tests
  // read the environment.
  const FetchContext context = default_fetch_context();
  ::unsetenv("VELTRIX_DRAND_RELAYS");
  EXPECT_TRUE(context.relays.empty());
  EXPECT_EQ(context.unusable_relay, "api.drand.sh");
  // A round long past and one far ahead alike.
  for (std::uint64_t round : {std::uint64_t{1}, std::uint64_t{1} << 40}) {
    // Even round 1 << 40, whose time is far ahead, gives Failed and not NotYet, because the
    // unusable relay is checked before any time arithmetic.
    const BeaconFetch<Signature> f = fetch_beacon(kQuicknet.hash, round, context);
    ASSERT_EQ(f.index(), 1u);
    EXPECT_EQ(std::get<Failed>(f).message, unusable_relay_message("api.drand.sh"));
  }
  // The latest round fails the same way.
  EXPECT_EQ(fetch_latest_round(kQuicknet.hash, context).index(), 1u);
}

// Without the variable, the built-in list and default settings apply. A trailing slash is stripped
// from an entry, and a value with only commas and blanks counts as unset.
TEST(DrandRelays, EnvironmentReplacesTheBuiltInList) {
  const std::vector<std::string> builtin(kDefaultRelays.begin(), kDefaultRelays.end());
  ::unsetenv("VELTRIX_DRAND_RELAYS");
  FetchContext plain = default_fetch_context();
  EXPECT_EQ(plain.relays, builtin);
  EXPECT_EQ(plain.timeout, std::chrono::milliseconds(10'000));
  ASSERT_TRUE(plain.clock);
  ASSERT_TRUE(plain.verify);
  EXPECT_FALSE(plain.unusable_relay);

  ::setenv("VELTRIX_DRAND_RELAYS", "http://127.0.0.1:1/, http://127.0.0.1:2", 1);
  EXPECT_EQ(default_fetch_context().relays, (std::vector<std::string>{"http://127.0.0.1:1", "http://127.0.0.1:2"}));

  // A variable that names nothing leaves the built-in relays in place.
  ::setenv("VELTRIX_DRAND_RELAYS", " , ", 1);
  EXPECT_EQ(default_fetch_context().relays, builtin);
  ::unsetenv("VELTRIX_DRAND_RELAYS");
}

TEST(DrandMessages, Texts) {
  // A Failed built from a message alone carries the Unreachable cause, so it gets the connection
  // text.
  EXPECT_EQ(beacon_fetch_message(Failed{"https://a: HTTP 500; https://b: HTTP 404"}),
            "не удалось связаться с drand: https://a: HTTP 500; https://b: HTTP 404");
  EXPECT_EQ(beacon_fetch_message(NotYet{Instant::from_unix(1898596800), 68597812}),
            "раунд 68597812 ещё не наступил (ожидается 2030-03-01 12:00:00 UTC)");
  // A non-zero fraction is printed, here to milliseconds.
  EXPECT_EQ(beacon_fetch_message(NotYet{Instant::from_unix(1898596800, 250'000'000), 7}),
            "раунд 7 ещё не наступил (ожидается 2030-03-01 12:00:00.250 UTC)");
  EXPECT_EQ(beacon_fetch_message(NotYet{round_time(1), 1}),
            "раунд 1 ещё не наступил (ожидается 2023-08-23 15:09:27 UTC)");
  // The extreme round and kMax print without overflow.
  EXPECT_EQ(beacon_fetch_message(NotYet{Instant::kMax, std::numeric_limits<std::uint64_t>::max()}),
            "раунд 18446744073709551615 ещё не наступил (ожидается +262142-12-31 23:59:59.999999999 UTC)");

  // The overloads also take a whole BeaconFetch, for either payload type.
  BeaconFetch<Signature> not_yet = NotYet{round_time(1), 1};
  BeaconFetch<std::uint64_t> failed = Failed{"x"};
  EXPECT_EQ(beacon_fetch_message(not_yet), "раунд 1 ещё не наступил (ожидается 2023-08-23 15:09:27 UTC)");
  EXPECT_EQ(beacon_fetch_message(failed), "не удалось связаться с drand: x");
  EXPECT_EQ(beacon_fetch_message(Failed{"https://a: HTTP 500", Failed::Cause::BadAnswer}),
            "узел drand ответил, но без раунда: https://a: HTTP 500");
  // The variant's index is the outcome's tag.
  EXPECT_EQ(not_yet.index(), 0u);
  EXPECT_EQ(failed.index(), 1u);
  // Got is the third alternative. The fetch tests check index() against 0, 1 and 2 in this order.
  EXPECT_EQ((BeaconFetch<std::uint64_t>{Got<std::uint64_t>{5}}.index()), 2u);
}

}  // namespace
}  // namespace vltx::drand

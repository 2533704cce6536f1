// The time lock end to end: archives locked to real quicknet rounds, opened
// with the real signatures, and unlocked through a relay on loopback with
// the real signature check.
#include <gtest/gtest.h>

#include <cerrno>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "archive_craft.hpp"
#include "relay.hpp"
#include "tlock/test_chain.hpp"
#include "wait.hpp"

using vltx::base::Bytes;
using vltx::base::Error;
using vltx::base::Instant;
using vltx::base::SecretBytes;
using vltx::base::error_message;
using vltx::format::Header;

namespace vltx::archive {
namespace {

using test::listed;
using test::slurp;
using test::spit;

constexpr std::uint64_t kRound = 12040883;
const Instant kNow = *base::add_seconds(drand::round_time(kRound), 1);

Bytes signature_of(std::uint64_t round) {
  for (const auto& b : testkit::tlock_vectors()["quicknet_beacons"]) {
    if (b["round"].get<std::uint64_t>() == round) return base::hex_decode(b["signature"].get<std::string>()).value();
  }
  ADD_FAILURE() << "no signature of round " << round;
  return {};
}

std::string upper_case(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Rewrites the archive's header as `change` leaves it, the payload kept.
void change_header(const fs::path& path, const std::function<void(Header&)>& change) {
  const std::string bytes = slurp(path);
  Header h = read_info(path).value();
  const std::size_t old_json = static_cast<std::uint8_t>(bytes[6]) | static_cast<std::uint8_t>(bytes[7]) << 8 |
                               static_cast<std::uint8_t>(bytes[8]) << 16 |
                               static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[9])) << 24;
  change(h);
  const Bytes json = format::serialize_header(h);
  std::string out = bytes.substr(0, 6);
  for (int i = 0; i < 4; ++i) out += static_cast<char>(json.size() >> (8 * i));
  out.append(json.begin(), json.end());
  out += bytes.substr(format::kPreambleSize + old_json);
  spit(path, out);
}

class TimeLock : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    spit(root_ / "x.txt", "x");
  }
  fs::path make(const std::string& name, Instant unlock_at, std::optional<Bytes> secret = std::nullopt,
                std::optional<std::string> password = std::nullopt) {
    CreateOptions o;
    o.unlock_at = unlock_at;
    if (secret) o.totp_secret = SecretBytes::copy_of(*secret);
    if (password) o.password = SecretBytes::copy_of(*password);
    auto h = create_archive(root_ / name, {root_ / "x.txt"}, o, {}, [] { return kNow; });
    EXPECT_TRUE(h.ok()) << h.error().full();
    return root_ / name;
  }
  // The real relays' ways: the relays given, the real signature check.
  static drand::FetchContext context(std::vector<std::string> relays, Instant now = kNow) {
    drand::FetchContext c = drand::default_fetch_context();
    c.relays = std::move(relays);
    c.clock = [now] { return now; };
    c.timeout = testkit::kCeiling;  // the loopback relay answers long before
    return c;
  }
  // What a program shows for an archive it opens: the opening's error, or
  // the listing's as an error, or none.
  static std::optional<Error> open_and_list(const fs::path& path, const Credentials& credentials,
                                            const drand::FetchContext& c) {
    Unlock u = unlock_by_drand(path, credentials, c);
    if (!u.opened.ok()) return u.opened.error();
    auto listed = test::list_all(*u.opened);
    if (!listed.ok()) return Error::from_failure(listed.error());
    return std::nullopt;
  }
};

TEST_F(TimeLock, TheRoundsSignatureOpensAndNoOtherDoes) {
  const fs::path path = make("a.vltx", drand::round_time(kRound));
  auto h = read_info(path);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->drand.round, kRound);

  auto opened = open_archive(path, signature_of(kRound), {});
  ASSERT_TRUE(opened.ok()) << error_message(opened.error());
  EXPECT_EQ(listed(*opened), std::vector<std::string>{"x.txt"});

  Bytes flipped = signature_of(kRound);
  flipped[47] ^= 1;
  for (const Bytes& wrong : {signature_of(123), signature_of(42), flipped, Bytes(48, 0), Bytes{}}) {
    auto r = open_archive(path, wrong, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Error::Kind::Other);
    const std::string& text = r.error().text;
    EXPECT_EQ(text.rfind("tlock: подпись drand не подошла (", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')') << text;
    EXPECT_GT(text.size(), std::string("tlock: подпись drand не подошла ()").size()) << text;
  }
}

TEST_F(TimeLock, OpeningNamesTheFileOrHeaderThatFailed) {
  auto missing = open_archive(root_ / "missing.vltx", signature_of(kRound), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, Error::Kind::Other);
  EXPECT_EQ(error_message(missing.error()),
            "открытие " + (root_ / "missing.vltx").string() + ": No such file or directory");
  // The system's code goes along, for a front end that words it itself.
  EXPECT_EQ(missing.error().system_error, ENOENT);
  auto plain = open_archive(root_ / "x.txt", signature_of(kRound), {});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(error_message(plain.error()), "это не архив Veltrix");
}

TEST_F(TimeLock, UnlockThroughTheRelay) {
  testkit::LoopbackRelay relay;
  const fs::path ready = make("ready.vltx", drand::round_time(kRound));
  const fs::path future = make("future.vltx", drand::round_time(kRound + 1000));
  const fs::path totp = make("totp.vltx", drand::round_time(kRound), Bytes(20, 5));

  Unlock opened = unlock_by_drand(ready, {}, context({relay.base()}));
  ASSERT_TRUE(opened.opened.ok()) << error_message(opened.opened.error());
  EXPECT_EQ(listed(*opened.opened), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(opened.signature, signature_of(kRound));
  ASSERT_FALSE(relay.requests().empty());
  EXPECT_NE(relay.requests().back().target.find("/public/12040883"), std::string::npos);

  // The credentials reach the opening unchanged; the signature comes back
  // with a refusal too, and a good one handed in is used without a fetch.
  Unlock wrong = unlock_by_drand(totp, Credentials{std::nullopt, SecretBytes::copy_of(Bytes(20, 6))}, context({relay.base()}));
  ASSERT_FALSE(wrong.opened.ok());
  EXPECT_EQ(wrong.opened.error().kind, Error::Kind::WrongKey);
  ASSERT_TRUE(wrong.signature.has_value());
  const std::size_t asked = relay.requests().size();
  Unlock right = unlock_by_drand(totp, Credentials{std::nullopt, SecretBytes::copy_of(Bytes(20, 5))},
                                 context({relay.base()}), *wrong.signature);
  ASSERT_TRUE(right.opened.ok()) << error_message(right.opened.error());
  EXPECT_EQ(relay.requests().size(), asked);
  // One that fails the check is not used: the round's signature is fetched.
  Unlock refetched = unlock_by_drand(ready, {}, context({relay.base()}), signature_of(42));
  ASSERT_TRUE(refetched.opened.ok()) << error_message(refetched.opened.error());
  EXPECT_EQ(refetched.signature, signature_of(kRound));
  EXPECT_EQ(relay.requests().size(), asked + 1);

  // A round still ahead: Locked with that round's time.
  Unlock locked = unlock_by_drand(future, {}, context({relay.base()}));
  ASSERT_FALSE(locked.opened.ok());
  EXPECT_EQ(locked.opened.error().kind, Error::Kind::Locked);
  EXPECT_EQ(locked.opened.error().round, kRound + 1000);
  EXPECT_EQ(locked.opened.error().unlock_at, drand::round_time(kRound + 1000));
  EXPECT_FALSE(locked.signature.has_value());
}

// Every way the relays can fail an opening has a kind of its own, and the
// relays are asked only for the built-in chain.
TEST_F(TimeLock, TheRelaysFailuresAreToldApart) {
  testkit::LoopbackRelay relay;
  testkit::RefusingPort refusing;
  const fs::path ready = make("ready.vltx", drand::round_time(kRound));
  const fs::path foreign = make("foreign.vltx", drand::round_time(kRound));
  testkit::relock_to_test_chain(foreign);
  const fs::path soon = make("soon.vltx", drand::round_time(kRound + 100));
  const Instant soon_due = *base::add_seconds(drand::round_time(kRound + 100), 120);
  using B = testkit::RelayBehaviour;
  using K = Error::Kind;
  struct Case {
    const char* what;
    fs::path archive;
    B behaviour;
    std::vector<std::string> relays;
    Instant now;
    K kind;
    std::string text;  // the error_message
  };
  const std::string base = relay.base();
  const std::string old_time = base::format_utc_text(drand::round_time(kRound));
  const Case cases[] = {
      {"another chain", foreign, B::Serve, {base}, kNow, K::UnsupportedChain,
       "неподдерживаемая сеть drand " + std::string(tlock::test_chain::kChainHash)},
      {"a forged signature", ready, B::ForgedSignature, {base}, kNow, K::BeaconRejected,
       "Узел drand прислал подпись раунда 12040883, которая не прошла проверку ключом сети (" + base +
           ": подпись не прошла проверку)"},
      {"a forged signature beside a refused connection", ready, B::ForgedSignature, {refusing.base(), base}, kNow,
       K::BeaconRejected, ""},
      {"an old round at a relay that lacks it", ready, B::NotFound, {base}, Instant::from_unix(2'000'000'000),
       K::RoundNotServed,
       "Узел drand не выдаёт раунд 12040883, хотя его время (" + old_time + ") давно прошло (" + base + ": HTTP 404)"},
      {"a round due by minutes", soon, B::Serve, {base}, soon_due, K::NotPublished,
       "drand ещё не опубликовал раунд 12040983, хотя по часам этого компьютера его время (" +
           base::format_utc_text(drand::round_time(kRound + 100)) + ") уже наступило (" + base + ": HTTP 404)"},
      {"no connection", ready, B::Serve, {refusing.base()}, kNow, K::DrandUnavailable, ""},
      // A relay that answers, but wrongly, is named with its answer: the
      // connection is not what failed.
      {"a server error", ready, B::ServerError, {base}, kNow, K::RelayFault,
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + base + ": HTTP 500)"},
      {"another round", ready, B::OtherRound, {base}, kNow, K::RelayFault,
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + base + ": вернул раунд 12040884)"},
      {"a malformed answer", ready, B::MalformedJson, {base}, kNow, K::RelayFault, ""},
      {"a short signature", ready, B::ShortSignature, {base}, kNow, K::RelayFault,
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + base + ": подпись длиной 47 байт)"},
      {"a server error beside a refused connection", ready, B::ServerError, {refusing.base(), base}, kNow,
       K::RelayFault, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay.set_behaviour(c.behaviour);
    const std::size_t asked = relay.requests().size();
    Unlock u = unlock_by_drand(c.archive, {}, context(c.relays, c.now));
    ASSERT_FALSE(u.opened.ok());
    EXPECT_EQ(u.opened.error().kind, c.kind) << error_message(u.opened.error());
    if (!c.text.empty()) {
      EXPECT_EQ(error_message(u.opened.error()), c.text);
    }
    EXPECT_FALSE(u.signature.has_value());
    EXPECT_EQ(base::error_advice(u.opened.error()).empty(), c.kind != K::DrandUnavailable && c.kind != K::NotPublished);
    if (c.kind == K::UnsupportedChain) {
      EXPECT_EQ(relay.requests().size(), asked);
    }
  }
  EXPECT_EQ(error_message(unlock_by_drand(ready, {}, context({refusing.base()})).opened.error()).rfind(
                "Нет связи с drand: " + refusing.base() + ": ", 0),
            0u);
}

// The hash is a number in hexadecimal: written in upper-case digits it names
// the same chain, and the relays are asked with the built-in spelling. A
// file of ours with such a header was changed, which the payload then shows.
TEST_F(TimeLock, AnUpperCaseChainHashIsTheSameChain) {
  testkit::LoopbackRelay relay;
  const fs::path path = make("upper.vltx", drand::round_time(kRound));
  change_header(path, [](Header& h) { h.drand.chain_hash = upper_case(h.drand.chain_hash); });
  ASSERT_TRUE(read_info(path).ok());

  std::optional<Error> e = open_and_list(path, {}, context({relay.base()}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, Error::Kind::Corrupt) << error_message(*e);
  ASSERT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests()[0].target, "/" + std::string(drand::kQuicknet.hash) + "/public/12040883");

  auto missing = unlock_by_drand(root_ / "missing.vltx", {}, context({relay.base()}));
  ASSERT_FALSE(missing.opened.ok());
  EXPECT_EQ(error_message(missing.opened.error()),
            "открытие " + (root_ / "missing.vltx").string() + ": No such file or directory");
  EXPECT_EQ(relay.requests().size(), 1u);
}

// The time lock's stanza names the chain as tlock writes and compares it, in
// 64 lower-case digits: there, unlike in the header's chain_hash, upper-case
// digits are damage, named before any relay is asked.
TEST_F(TimeLock, AnUpperCaseChainHashInTheTimeLockIsDamage) {
  testkit::LoopbackRelay relay;
  const fs::path path = make("upper-lock.vltx", drand::round_time(kRound));
  change_header(path, [](Header& h) {
    std::string lock(h.tlock.begin(), h.tlock.end());
    const std::string chain(drand::kQuicknet.hash);
    const std::size_t at = lock.find("-> tlock " + std::to_string(kRound) + " " + chain + "\n");
    ASSERT_NE(at, std::string::npos) << lock.substr(0, 200);
    lock.replace(lock.find(chain, at), chain.size(), upper_case(chain));
    h.tlock.assign(lock.begin(), lock.end());
  });

  std::optional<Error> e = open_and_list(path, {}, context({relay.base()}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, Error::Kind::Corrupt);
  EXPECT_EQ(error_message(*e), "замок времени повреждён: хеш цепочки в строфе tlock — не 64 строчные шестнадцатеричные цифры");
  EXPECT_TRUE(relay.requests().empty());
}

// One flipped header field, on an archive without factors and on one with
// both, opened and listed with the right factors through the relay: damage
// is named as damage; only a key check an archive's factors take part in may
// blame the password or secret.
TEST_F(TimeLock, DamageIsNamedAsDamage) {
  testkit::LoopbackRelay relay;
  const Bytes secret(20, 5);
  auto flip = [](Bytes& b, std::size_t at) { b[at % b.size()] ^= 0x01; };
  using K = Error::Kind;
  struct Case {
    const char* field;
    std::function<void(Header&)> change;
    K plain;     // the archive without factors
    K factored;  // the archive with a password and a second factor
  };
  const Case cases[] = {
      {"key_check", [&](Header& h) { flip(h.key_check, 3); }, K::Corrupt, K::WrongKey},
      {"salt", [&](Header& h) { flip(h.salt, 0); }, K::Corrupt, K::WrongKey},
      {"tlock: the stanza's round", [&](Header& h) { flip(h.tlock, 32); }, K::Corrupt, K::Corrupt},
      {"tlock: the stanza's body", [&](Header& h) { flip(h.tlock, 120); }, K::Corrupt, K::Corrupt},
      {"tlock: the header MAC", [&](Header& h) { flip(h.tlock, h.tlock.size() - 90); }, K::Corrupt, K::Corrupt},
      {"tlock: the share", [&](Header& h) { flip(h.tlock, h.tlock.size() - 20); }, K::Corrupt, K::Corrupt},
      {"chain_hash", [](Header& h) { h.drand.chain_hash[0] ^= 0x01; }, K::Corrupt, K::Corrupt},
      {"round, by one", [](Header& h) { h.drand.round ^= 1; }, K::Corrupt, K::Corrupt},
      {"round, to years ahead", [](Header& h) { h.drand.round ^= std::uint64_t{1} << 40; }, K::Corrupt, K::Corrupt},
      {"nonce_prefix", [&](Header& h) { flip(h.nonce_prefix, 0); }, K::Corrupt, K::Corrupt},
      {"unlock_at", [](Header& h) { h.unlock_at.seconds ^= 1; }, K::Corrupt, K::Corrupt},
  };
  struct Archive {
    const char* name;
    bool factors;
  };
  const fs::path plain = make("plain.vltx", drand::round_time(kRound));
  const fs::path factored = make("factored.vltx", drand::round_time(kRound), secret, "pw");
  for (const Archive a : {Archive{"plain", false}, Archive{"factored", true}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(a.name) + ", " + c.field);
      const fs::path path = root_ / "damaged.vltx";
      fs::copy_file(a.factors ? factored : plain, path, fs::copy_options::overwrite_existing);
      change_header(path, c.change);
      Credentials credentials;
      if (a.factors) credentials = {SecretBytes::copy_of(std::string_view("pw")), SecretBytes::copy_of(secret)};
      std::optional<Error> e = open_and_list(path, credentials, context({relay.base()}));
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->kind, a.factors ? c.factored : c.plain) << error_message(*e);
      for (const char* misleading : {"сеть drand", "не подошла", "часы", "заперт", "Нет связи", "Узел drand"}) {
        EXPECT_EQ(error_message(*e).find(misleading), std::string::npos) << error_message(*e);
      }
    }
  }
  // The Argon2 salt takes part in the password's key.
  const fs::path path = root_ / "damaged.vltx";
  fs::copy_file(factored, path, fs::copy_options::overwrite_existing);
  change_header(path, [&](Header& h) { flip(h.password->salt, 0); });
  auto e = open_and_list(path, {SecretBytes::copy_of(std::string_view("pw")), SecretBytes::copy_of(secret)},
                         context({relay.base()}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, K::WrongKey);
}

}  // namespace
}  // namespace vltx::archive

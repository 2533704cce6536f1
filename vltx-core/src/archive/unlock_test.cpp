// The time lock end to end: archives locked to real quicknet rounds, opened
// with the real signatures, and unlocked through a relay on loopback.
#include <gtest/gtest.h>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "relay.hpp"

namespace vltx {
namespace {

using test::listed;
using test::spit;

constexpr std::uint64_t kRound = 12040883;
const Instant kNow = *add_seconds(drand::round_time(kRound), 1);

Bytes signature_of(std::uint64_t round) {
  for (const auto& b : testkit::tlock_vectors()["quicknet_beacons"]) {
    if (b["round"].get<std::uint64_t>() == round) return hex_decode(b["signature"].get<std::string>()).value();
  }
  ADD_FAILURE() << "no signature of round " << round;
  return {};
}

class TimeLock : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    spit(root_ / "x.txt", "x");
  }
  fs::path make(const std::string& name, Instant unlock_at, std::optional<Bytes> secret = std::nullopt) {
    CreateOptions o;
    o.unlock_at = unlock_at;
    if (secret) o.totp_secret = SecretBytes::copy_of(*secret);
    auto h = create_archive(root_ / name, {root_ / "x.txt"}, o, {}, [] { return kNow; });
    EXPECT_TRUE(h.ok()) << h.error().full();
    return root_ / name;
  }
  drand::FetchContext context(std::vector<std::string> relays) {
    drand::FetchContext c = drand::default_fetch_context();
    c.relays = std::move(relays);
    c.clock = [] { return kNow; };
    c.timeout = std::chrono::milliseconds(5000);
    return c;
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
  auto plain = open_archive(root_ / "x.txt", signature_of(kRound), {});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(error_message(plain.error()), "это не архив Veltrix");
}

TEST_F(TimeLock, UnlockThroughTheRelay) {
  testkit::LoopbackRelay relay;
  const fs::path ready = make("ready.vltx", drand::round_time(kRound));
  const fs::path future = make("future.vltx", drand::round_time(kRound + 1000));
  const fs::path totp = make("totp.vltx", drand::round_time(kRound), Bytes(20, 5));

  auto opened = unlock_by_drand(ready, {}, context({relay.base()}));
  ASSERT_TRUE(opened.ok()) << error_message(opened.error());
  EXPECT_EQ(listed(*opened), std::vector<std::string>{"x.txt"});
  ASSERT_FALSE(relay.requests().empty());
  EXPECT_NE(relay.requests().back().target.find("/public/12040883"), std::string::npos);

  // The credentials reach the opening unchanged.
  auto wrong = unlock_by_drand(totp, Credentials{std::nullopt, SecretBytes::copy_of(Bytes(20, 6))}, context({relay.base()}));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, Error::Kind::WrongKey);
  auto right = unlock_by_drand(totp, Credentials{std::nullopt, SecretBytes::copy_of(Bytes(20, 5))}, context({relay.base()}));
  ASSERT_TRUE(right.ok()) << error_message(right.error());

  // A round still ahead: Locked with that round's time.
  auto locked = unlock_by_drand(future, {}, context({relay.base()}));
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().kind, Error::Kind::Locked);
  EXPECT_EQ(locked.error().round, kRound + 1000);
  EXPECT_EQ(locked.error().unlock_at, drand::round_time(kRound + 1000));

  // Nobody answers.
  testkit::RefusingPort refusing;
  auto offline = unlock_by_drand(ready, {}, context({refusing.base()}));
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().kind, Error::Kind::DrandUnavailable);
  EXPECT_EQ(offline.error().text.rfind("Нет связи с drand: " + refusing.base(), 0), 0u) << offline.error().text;
}

TEST_F(TimeLock, AnotherChainOrAnUnreadableFileIsRefusedBeforeAnyRequest) {
  testkit::LoopbackRelay relay;
  const fs::path path = make("a.vltx", drand::round_time(kRound));
  // The same hash in upper-case digits is another header: refused byte for
  // byte, before the relays are asked.
  std::string bytes = test::slurp(path);
  const std::string hash(drand::kQuicknet.hash);
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bytes.replace(bytes.find(hash), hash.size(), upper);
  spit(root_ / "upper.vltx", bytes);
  ASSERT_TRUE(read_info(root_ / "upper.vltx").ok());

  auto r = unlock_by_drand(root_ / "upper.vltx", {}, context({relay.base()}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, Error::Kind::Other);
  EXPECT_EQ(error_message(r.error()), "неподдерживаемая сеть drand " + upper);

  auto missing = unlock_by_drand(root_ / "missing.vltx", {}, context({relay.base()}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_message(missing.error()), "открытие " + (root_ / "missing.vltx").string() + ": No such file or directory");
  EXPECT_TRUE(relay.requests().empty());
}

}  // namespace
}  // namespace vltx

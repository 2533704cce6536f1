// Creating real time-locked archives and opening them with the real quicknet
// signature of their round: the header, the factors and their errors, the
// temporary file, and every way creating can fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "archive/archive.hpp"
#include "archive/archive_testing.hpp"
#include "archive/detail/pipeline.hpp"
#include "crypto/random.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "totp/totp.hpp"

using vltx::base::Bytes;
using vltx::base::Instant;
using vltx::base::Result;
using vltx::base::SecretBytes;
using vltx::base::error_message;
using vltx::format::Header;
using vltx::format::kMaxHeaderLength;

namespace vltx::archive {
namespace {

using test::listed;
using test::slurp;
using test::spit;

// The quicknet round whose real signature the test vectors hold, and the
// time the clock of these tests stands at: just after it was published.
constexpr std::uint64_t kRound = 12040883;
const Instant kNow = *base::add_seconds(drand::round_time(kRound), 1);
// The longest path inside an archive.
constexpr std::size_t kLimit = 4096;

base::Clock fixed_clock(Instant t = kNow) {
  return [t] { return t; };
}

Bytes signature_of(std::uint64_t round) {
  for (const auto& b : testkit::tlock_vectors()["quicknet_beacons"]) {
    if (b["round"].get<std::uint64_t>() == round) return base::hex_decode(b["signature"].get<std::string>()).value();
  }
  ADD_FAILURE() << "no signature of round " << round;
  return {};
}

// The factors of the tables in the wiping container the interface takes.
std::optional<SecretBytes> wiped(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return SecretBytes::copy_of(std::string_view(*text));
}
std::optional<SecretBytes> wiped(const std::optional<Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return SecretBytes::copy_of(*bytes);
}
CreateOptions clone(const CreateOptions& o) {
  CreateOptions c;
  if (o.password) c.password = o.password->clone();
  if (o.totp_secret) c.totp_secret = o.totp_secret->clone();
  c.comment = o.comment;
  c.unlock_at = o.unlock_at;
  c.before_commit = o.before_commit;
  return c;
}

// A chain of `depth` folders named `name` under the folder `top`, made one
// level at a time (its whole path is longer than the system takes at once),
// the deepest one holding `file` when it is given. The folder at the
// bottom is returned.
platform::Dir make_chain(const fs::path& top, const std::string& name, std::size_t depth) {
  fs::create_directories(top);
  auto opened = platform::Dir::open(top);
  EXPECT_TRUE(opened.ok());
  platform::Dir dir = std::move(opened).value();
  for (std::size_t i = 0; i < depth; ++i) {
    auto child = dir.open_child(name, true);
    EXPECT_TRUE(child.ok()) << child.error().full();
    if (!child.ok()) break;
    dir = std::move(child).value();
  }
  return dir;
}

// The folder at the end of `parts` beneath `top`, entered one at a time.
Result<platform::Dir> enter_chain(const fs::path& top, const std::vector<std::string>& parts) {
  VLTX_TRY_ASSIGN(platform::Dir dir, platform::Dir::open(top));
  for (const std::string& part : parts) {
    VLTX_TRY_ASSIGN(dir, dir.open_child(part, false));
  }
  return dir;
}

// Removes a chain made by make_chain a level at a time from the top: each
// step moves the second level up in place of the first.
void remove_chain(const fs::path& top, const std::string& name) {
  const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string below = name + "/" + name;
  while (::renameat(fd, below.c_str(), fd, ".chain-next") == 0) {
    fs::remove_all(top / name);
    ASSERT_EQ(::renameat(fd, ".chain-next", fd, name.c_str()), 0);
  }
  ::close(fd);
  fs::remove_all(top / name);
}

// Runs `body` on a thread whose stack holds `stack_bytes`.
void run_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto start = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, start, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

class Creating : public test::Sandbox {
 protected:
  // Creates `target` from `inputs`, locked to kRound.
  Result<Header> create(const fs::path& target, const std::vector<fs::path>& inputs,
                        const CreateOptions& given = {}, const ProgressCallback& callback = {}) {
    CreateOptions options = clone(given);
    if (!options.unlock_at) options.unlock_at = drand::round_time(kRound);
    return create_archive(target, inputs, options, callback, fixed_clock());
  }
  Result<OpenedArchive, base::Error> open(const fs::path& path, const Credentials& c = {}) {
    return open_archive(path, signature_of(kRound), c);
  }
  // Nothing but `expected` in the folder of the target: no temporary file.
  void expect_folder(const fs::path& dir, std::set<std::string> expected) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, expected);
  }
};

// Passwords and second-factor secrets cross the interface only inside the
// wiping container, so no caller needs a wrapper of its own.
TEST(FactorsInTheInterface, TravelInTheWipingContainer) {
  static_assert(std::is_same_v<decltype(Credentials::password), std::optional<SecretBytes>>);
  static_assert(std::is_same_v<decltype(Credentials::totp_secret), std::optional<SecretBytes>>);
  static_assert(std::is_same_v<decltype(CreateOptions::password), std::optional<SecretBytes>>);
  static_assert(std::is_same_v<decltype(CreateOptions::totp_secret), std::optional<SecretBytes>>);
  static_assert(std::is_same_v<decltype(totp::new_totp_secret()), SecretBytes>);
  static_assert(std::is_same_v<decltype(totp::parse_totp_secret("")), Result<SecretBytes>>);
  static_assert(!std::is_copy_constructible_v<Credentials> && !std::is_copy_constructible_v<CreateOptions>);
}

TEST_F(Creating, RoundTripOfARealFolder) {
  auto files = test::make_source_tree(root_ / "src");
  spit(root_ / "single.txt", "single");
  // The target lies inside the input folder: neither it nor its temporary
  // file may be packed into it.
  const fs::path target = root_ / "src/docs/archive.vltx";
  CreateOptions options;
  options.comment = "  the comment, blanks kept  ";
  auto h = create(target, {root_ / "src", root_ / "single.txt"}, std::move(options));
  ASSERT_TRUE(h.ok()) << h.error().full();

  EXPECT_EQ(h->format, 1);
  EXPECT_EQ(h->created, kNow);
  EXPECT_EQ(h->unlock_at, drand::round_time(kRound));
  EXPECT_EQ(h->drand, (format::DrandRef{std::string(drand::kQuicknet.hash), kRound}));
  EXPECT_EQ(h->salt.size(), 16u);
  EXPECT_EQ(h->nonce_prefix.size(), 19u);
  EXPECT_FALSE(h->password);
  EXPECT_FALSE(h->totp);
  EXPECT_EQ(h->compression, "zstd");
  EXPECT_EQ(h->comment, "  the comment, blanks kept  ");
  auto info = read_info(target);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(*info, *h);

  auto a = open(target);
  ASSERT_TRUE(a.ok()) << error_message(a.error());
  EXPECT_EQ(a->path, target);
  EXPECT_EQ(a->payload_offset, 10 + a->header_json.size());
  EXPECT_EQ(a->header_json, format::serialize_header(*h));
  auto names = listed(*a);
  EXPECT_EQ(names.front(), "src");
  EXPECT_EQ(names.back(), "single.txt");
  for (const auto& n : names) EXPECT_EQ(n.find(".vltx"), std::string::npos) << n;

  auto n = extract_archive(*a, root_ / "out", {});
  ASSERT_TRUE(n.ok()) << n.error().full();
  fs::remove(target);
  test::expect_tree_restored(root_ / "out/src", files);
  EXPECT_EQ(slurp(root_ / "out/single.txt"), "single");
}

// What a Linux folder can hold, creating packs and extraction restores: names
// with control characters and backslashes, and paths up to the limit. A path
// past the limit stops the creation, named, before any archive exists.
TEST_F(Creating, EveryPackedNameComesBackAndPathsPastTheLimitAreRefused) {
  const std::vector<std::string> names = {"b\ttab.txt", "line\nbreak", "..\\notes", "back\\slash",
                                          "\x01\x1b[2J", "dot.", "con", "what?"};
  for (const std::string& n : names) spit(root_ / "src" / n, "content of " + n);
  // "src/" and 20 folders of 200 bytes, then a file name that ends the path
  // at exactly 4096 bytes.
  const std::string level(200, 'n');
  const std::string last(kLimit - 4 - 20 * 201, 'f');
  {
    platform::Dir bottom = make_chain(root_ / "src", level, 20);
    platform::File f(::openat(bottom.fd(), last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(f.is_open());
    ASSERT_TRUE(f.write(base::as_bytes(std::string_view("at the limit"))).ok());
  }
  auto h = create(root_ / "a.vltx", {root_ / "src"});
  ASSERT_TRUE(h.ok()) << h.error().full();
  auto a = open(root_ / "a.vltx");
  ASSERT_TRUE(a.ok()) << error_message(a.error());
  auto x = extract_archive(*a, root_ / "out", {});
  ASSERT_TRUE(x.ok()) << x.error().full();
  EXPECT_EQ(x->refused_count, 0u);
  EXPECT_EQ(x->objects, 1 + names.size() + 20 + 1);
  for (const std::string& n : names) EXPECT_EQ(slurp(root_ / "out/src" / n), "content of " + n);
  std::vector<std::string> parts(20, level);
  parts.insert(parts.begin(), "src");
  auto deepest = enter_chain(root_ / "out", parts);
  ASSERT_TRUE(deepest.ok()) << deepest.error().full();
  auto restored = deepest->open_file_read(last);
  ASSERT_TRUE(restored.ok()) << restored.error().full();
  EXPECT_EQ(restored->info.size, std::string("at the limit").size());

  // One byte more: refused with its path, and nothing is written.
  {
    auto bottom = enter_chain(root_ / "src", std::vector<std::string>(20, level));
    ASSERT_TRUE(bottom.ok());
    const platform::File made(::openat(bottom->fd(), (last + "g").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(made.is_open());
  }
  auto refused = create(root_ / "b.vltx", {root_ / "src"});
  ASSERT_FALSE(refused.ok());
  const std::string text = refused.error().full();
  EXPECT_EQ(text.rfind("чтение " + (root_ / "src").string() + ": " + (root_ / "src").string() + "/" + level, 0), 0u)
      << text.substr(0, 300);
  EXPECT_TRUE(text.ends_with(last + "g: путь в архиве длиннее 4096 байт, его нельзя было бы извлечь")) << text.substr(text.size() - 200);
  remove_chain(root_ / "src", level);
  remove_chain(root_ / "out/src", level);
  expect_folder(root_, {"a.vltx", "out", "src"});
}

// The walk keeps its own stack: a tree far deeper than any path that can be
// packed, walked on a thread with a 1 MiB stack, gives a clear error, never a
// crash, and leaves no temporary file.
TEST_F(Creating, ATreeDeeperThanTheCallStackGivesAClearError) {
  make_chain(root_ / "deep", "d", 20000);
  std::optional<Result<Header>> made;
  run_with_stack(std::size_t{1} << 20, [&] { made = create(root_ / "a.vltx", {root_ / "deep"}); });
  ASSERT_TRUE(made.has_value());
  ASSERT_FALSE(made->ok());
  EXPECT_TRUE(made->error().full().ends_with("путь в архиве длиннее 4096 байт, его нельзя было бы извлечь"))
      << made->error().full().substr(0, 200);
  expect_folder(root_, {"deep"});
  remove_chain(root_ / "deep", "d");
}

// The hook before the rename sees a complete archive in the temporary file;
// its error leaves the target exactly as it was.
TEST_F(Creating, AHookBeforeTheRenameCanStopTheCreation) {
  spit(root_ / "x.txt", "x");
  fs::create_directories(root_ / "out");
  const fs::path target = root_ / "out/old.vltx";
  spit(target, "the old archive");
  for (const bool go_on : {false, true}) {
    SCOPED_TRACE(go_on);
    int calls = 0;
    CreateOptions options;
    options.before_commit = [&](const Header& header) -> base::Status {
      ++calls;
      EXPECT_EQ(header.drand.round, kRound);
      EXPECT_EQ(slurp(target), "the old archive");
      EXPECT_EQ(test::temp_files(root_ / "out").size(), 1u);
      if (go_on) return {};
      return base::Failure("the secret could not be shown");
    };
    auto h = create(target, {root_ / "x.txt"}, options);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(h.ok(), go_on);
    expect_folder(root_ / "out", {"old.vltx"});
    if (!go_on) {
      EXPECT_EQ(h.error().full(), "the secret could not be shown");
      EXPECT_EQ(slurp(target), "the old archive");
    } else {
      auto a = open(target);
      ASSERT_TRUE(a.ok()) << error_message(a.error());
      EXPECT_EQ(listed(*a), (std::vector<std::string>{"x.txt"}));
    }
  }
}

TEST_F(Creating, EmptyInputsMakeAnEmptyArchive) {
  fs::create_directories(root_ / "only/empty/deeper");
  for (const auto& inputs : {std::vector<fs::path>{}, std::vector<fs::path>{root_ / "only"}}) {
    ASSERT_TRUE(create(root_ / "e.vltx", inputs).ok());
    auto a = open(root_ / "e.vltx");
    ASSERT_TRUE(a.ok());
    std::vector<std::string> want;
    if (!inputs.empty()) want = {"only", "only/empty", "only/empty/deeper"};
    EXPECT_EQ(listed(*a), want);
  }
}

TEST_F(Creating, OptionsShapeTheHeader) {
  spit(root_ / "x.txt", "x");
  const Instant early = Instant::from_unix(1000);
  const Instant fraction{1800000000, 250'000'000};
  struct Case {
    const char* what;
    CreateOptions options;
    base::Clock clock;
    std::uint64_t round;
    Instant unlock_at;
    std::optional<std::string> comment;
    bool totp;
  };
  auto opts = [](std::optional<Instant> at, std::optional<std::string> comment = std::nullopt,
                 std::optional<Bytes> secret = std::nullopt, std::optional<std::string> password = std::nullopt) {
    CreateOptions o;
    o.unlock_at = at;
    o.comment = std::move(comment);
    o.totp_secret = wiped(secret);
    o.password = wiped(password);
    return o;
  };
  const Case cases[] = {
      {"no unlock time: now", opts(std::nullopt), fixed_clock(fraction), drand::round_at(fraction), fraction, {}, false},
      {"before genesis: round 1", opts(early), fixed_clock(), 1, early, {}, false},
      {"a fraction is kept", opts(fraction), fixed_clock(), (1800000000 - 1692803365) / 3 + 1, fraction, {}, false},
      {"blank comment", opts(kNow, " \n\t\u00a0\u3000 "), fixed_clock(), drand::round_at(kNow), kNow, {}, false},
      {"empty comment", opts(kNow, ""), fixed_clock(), drand::round_at(kNow), kNow, {}, false},
      {"comment kept as given", opts(kNow, "\n a \n"), fixed_clock(), drand::round_at(kNow), kNow, "\n a \n", false},
      {"secret of 10 bytes", opts(kNow, {}, Bytes(10, 7)), fixed_clock(), drand::round_at(kNow), kNow, {}, true},
      {"empty password: none", opts(kNow, {}, {}, ""), fixed_clock(), drand::round_at(kNow), kNow, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = create_archive(root_ / "o.vltx", {root_ / "x.txt"}, c.options, {}, c.clock);
    ASSERT_TRUE(h.ok()) << h.error().full();
    EXPECT_EQ(h->drand.round, c.round);
    EXPECT_EQ(h->unlock_at, c.unlock_at);
    EXPECT_EQ(h->comment, c.comment);
    EXPECT_EQ(h->totp, c.totp);
    EXPECT_FALSE(h->password);
    EXPECT_EQ(read_info(root_ / "o.vltx").value(), *h);
  }
}

TEST_F(Creating, FactorsAreCheckedInOrder) {
  spit(root_ / "x.txt", "x");
  const Bytes secret = crypto::random_bytes(20);
  Bytes wrong_secret = secret;
  wrong_secret[0] ^= 1;
  struct Archive {
    const char* name;
    std::optional<std::string> password;
    std::optional<Bytes> secret;
  };
  const Archive archives[] = {{"password", "pässword", std::nullopt},
                              {"totp", std::nullopt, secret},
                              {"both", "pässword", secret},
                              {"none", std::nullopt, std::nullopt}};
  for (const Archive& a : archives) {
    CreateOptions o;
    o.password = wiped(a.password);
    o.totp_secret = wiped(a.secret);
    auto h = create(root_ / (std::string(a.name) + ".vltx"), {root_ / "x.txt"}, o);
    ASSERT_TRUE(h.ok()) << h.error().full();
    EXPECT_EQ(h->password.has_value(), a.password.has_value());
    if (h->password) {
      EXPECT_EQ(h->password->m_cost, 65536u);
      EXPECT_EQ(h->password->t_cost, 3u);
      EXPECT_EQ(h->password->p_cost, 1u);
      EXPECT_EQ(h->password->salt.size(), 16u);
    }
    EXPECT_EQ(h->totp, a.secret.has_value());
  }

  using K = base::Error::Kind;
  struct Case {
    const char* archive;
    std::optional<std::string> password;
    std::optional<Bytes> secret;
    std::optional<K> error;  // none: opens
  };
  const Case cases[] = {
      {"password", std::nullopt, std::nullopt, K::PasswordRequired},
      {"password", "", std::nullopt, K::PasswordRequired},
      {"password", "wrong", std::nullopt, K::WrongKey},
      {"password", "pässword", secret, std::nullopt},  // a secret not asked for is ignored
      {"totp", std::nullopt, std::nullopt, K::TotpRequired},
      {"totp", "ignored", Bytes{}, K::WrongKey},  // an empty secret counts as given
      {"totp", std::nullopt, wrong_secret, K::WrongKey},
      {"totp", std::nullopt, secret, std::nullopt},
      {"both", std::nullopt, std::nullopt, K::PasswordRequired},  // the password is asked for first
      {"both", "", secret, K::PasswordRequired},
      {"both", "pässword", std::nullopt, K::TotpRequired},
      {"both", "wrong", secret, K::WrongKey},
      {"both", "pässword", wrong_secret, K::WrongKey},
      {"both", "pässword", secret, std::nullopt},
      {"none", "anything", secret, std::nullopt},
      {"none", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.password.value_or("(no password)") +
                 (c.secret ? " with a secret" : ""));
    auto opened = open(root_ / (std::string(c.archive) + ".vltx"), Credentials{wiped(c.password), wiped(c.secret)});
    if (!c.error) {
      ASSERT_TRUE(opened.ok()) << error_message(opened.error());
      EXPECT_EQ(listed(*opened), std::vector<std::string>{"x.txt"});
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error().kind, *c.error) << error_message(opened.error());
    }
  }

  // After adding and deleting, the same factors and signature open it again,
  // and the record equals a fresh open of the new file.
  auto both = open(root_ / "both.vltx", Credentials{wiped(std::string("pässword")), wiped(secret)});
  ASSERT_TRUE(both.ok());
  spit(root_ / "y.txt", "y");
  ASSERT_TRUE(add_files(*both, {root_ / "y.txt"}, "dir").ok());
  ASSERT_TRUE(delete_paths(*both, {"x.txt"}).ok());
  auto fresh = open(root_ / "both.vltx", Credentials{wiped(std::string("pässword")), wiped(secret)});
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(both->header, fresh->header);
  EXPECT_EQ(both->header_json, fresh->header_json);
  EXPECT_EQ(both->payload_offset, fresh->payload_offset);
  EXPECT_TRUE(base::equal_ct(both->key.span(), fresh->key.span()));
  EXPECT_EQ(listed(*fresh), std::vector<std::string>{"dir/y.txt"});
}

TEST_F(Creating, RefusalsWriteNothing) {
  spit(root_ / "x.txt", "x");
  fs::create_directories(root_ / "out");
  spit(root_ / "out/old.vltx", "the old archive");
  struct Case {
    const char* what;
    std::vector<fs::path> inputs;
    CreateOptions options;
    std::string error;
  };
  auto with_secret = [](std::size_t n) {
    CreateOptions o;
    o.totp_secret = SecretBytes::copy_of(Bytes(n, 1));
    return o;
  };
  auto with_comment = [](std::size_t n) {
    CreateOptions o;
    o.comment = std::string(n, 'c');
    return o;
  };
  const fs::path target = root_ / "out/old.vltx";
  const Case cases[] = {
      {"secret of 9 bytes", {root_ / "x.txt"}, with_secret(9), "секрет 2FA слишком короткий"},
      {"comment too long", {root_ / "x.txt"}, with_comment(kMaxHeaderLength), ""},
      {"missing input", {root_ / "x.txt", root_ / "nope"}, {},
       "нет доступа к " + (root_ / "nope").string() + ": No such file or directory"},
      {"the target itself", {root_ / "x.txt", target}, {}, "нельзя упаковать архив в самого себя: " + target.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto h = create(target, c.inputs, c.options);
    ASSERT_FALSE(h.ok());
    if (c.error.empty()) {
      EXPECT_EQ(h.error().full().rfind("заголовок архива слишком большой: ", 0), 0u) << h.error().full();
      EXPECT_NE(h.error().full().find(" байт при пределе 1048576 байт"), std::string::npos);
    } else {
      EXPECT_EQ(h.error().full(), c.error);
    }
    expect_folder(root_ / "out", {"old.vltx"});
    EXPECT_EQ(slurp(target), "the old archive");
  }
  // The longest comment readers accept still makes an archive that opens.
  CreateOptions fits;
  auto ok = create(root_ / "out/fits.vltx", {root_ / "x.txt"});
  ASSERT_TRUE(ok.ok());
  Header h = *ok;
  h.comment = "";
  fits.comment = std::string(kMaxHeaderLength - format::serialize_header(h).size(), 'c');
  auto fit = create(root_ / "out/fits.vltx", {root_ / "x.txt"}, fits);
  ASSERT_TRUE(fit.ok()) << fit.error().full();
  EXPECT_EQ(fs::file_size(root_ / "out/fits.vltx") > kMaxHeaderLength, true);
  auto opened = open(root_ / "out/fits.vltx");
  ASSERT_TRUE(opened.ok()) << error_message(opened.error());
  EXPECT_EQ(opened->header_json.size(), kMaxHeaderLength);
}

TEST_F(Creating, TheTemporaryFileAndTheTarget) {
  spit(root_ / "x.txt", "x");
  // A target without a folder part gets its temporary file in ".".
  struct Cwd {
    fs::path old = fs::current_path();
    ~Cwd() { fs::current_path(old); }
  } cwd;
  fs::current_path(root_);
  std::vector<std::string> seen_temp;
  auto h = create("a.vltx", {"x.txt"}, {}, [&](const Progress&) {
    seen_temp = test::temp_files(root_);
    return true;
  });
  ASSERT_TRUE(h.ok()) << h.error().full();
  ASSERT_EQ(seen_temp.size(), 1u);
  EXPECT_TRUE(platform::is_temp_name(seen_temp[0], ".vltx-", ".tmp")) << seen_temp[0];
  expect_folder(root_, {"a.vltx", "x.txt"});

  // The new file gets the mode of any new file: 0666 less the umask.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    mode_t old = ::umask(mask);
    auto r = create(root_ / "m.vltx", {root_ / "x.txt"});
    ::umask(old);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(static_cast<unsigned>(fs::status(root_ / "m.vltx").permissions()), 0666u & ~mask);
    fs::remove(root_ / "m.vltx");
  }

  // A folder nobody may write into: the temporary file cannot be made.
  fs::create_directories(root_ / "locked");
  fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    auto r = create(root_ / "locked/a.vltx", {root_ / "x.txt"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "нельзя создать файл в папке назначения: Permission denied");
  }
  // A target that is a folder: the rename fails, the temporary file goes.
  fs::create_directories(root_ / "dir.vltx/inside");
  auto r = create(root_ / "dir.vltx", {root_ / "x.txt"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "запись " + (root_ / "dir.vltx").string());
  expect_folder(root_, {"a.vltx", "x.txt", "locked", "dir.vltx"});
}

TEST_F(Creating, CancellingOrAFailingWriterLeavesTheOldTarget) {
  spit(root_ / "src/a.txt", "a");
  // Incompressible and over one chunk: the disk fills while compressing.
  Bytes noise = crypto::random_bytes(1200 * 1024);
  spit(root_ / "src/b.txt", std::string(noise.begin(), noise.end()));
  spit(root_ / "old.vltx", "old");
  test::Refuser refuser{ProgressPhase::Packing};
  auto h = create(root_ / "old.vltx", {root_ / "src"}, {}, refuser.callback());
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().full(), "Операция отменена");
  EXPECT_EQ(refuser.seen.size(), 1u);
  expect_folder(root_, {"old.vltx", "src"});
  EXPECT_EQ(slurp(root_ / "old.vltx"), "old");

  detail::PipelineHooks hooks;
  hooks.wrap_file = [](base::Writer&) -> std::unique_ptr<base::Writer> {
    struct Full final : base::Writer {
      base::Status write(std::span<const std::uint8_t>) override { return base::Failure::from_errno(ENOSPC); }
    };
    return std::make_unique<Full>();
  };
  CreateOptions o;
  o.unlock_at = drand::round_time(kRound);
  auto full = detail::create_archive(root_ / "old.vltx", {root_ / "src"}, o, {}, fixed_clock(), hooks);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().full(), "запись " + (root_ / "old.vltx").string() + ": No space left on device");
  expect_folder(root_, {"old.vltx", "src"});
  EXPECT_EQ(slurp(root_ / "old.vltx"), "old");
}

// A file whose size or time changes while it is packed is no longer the file
// the entry shows: the creation fails naming it, and nothing takes the
// target's place. The same file left alone packs.
TEST_F(Creating, AFileThatChangesWhileItIsPackedFailsTheCreation) {
  const fs::path big = root_ / "src/big.bin";
  for (const test::FileChange& c : test::file_changes()) {
    SCOPED_TRACE(c.what);
    test::spit_large_file(big);
    spit(root_ / "src/small.txt", "small");
    spit(root_ / "old.vltx", "old");
    auto h = create(root_ / "old.vltx", {root_ / "src"}, {}, test::changing(c, big, "src/big.bin"));
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().full(), "файл изменился во время упаковки: " + big.string());
    expect_folder(root_, {"old.vltx", "src"});
    EXPECT_EQ(slurp(root_ / "old.vltx"), "old");
    auto fresh = create(root_ / "new.vltx", {root_ / "src"});
    ASSERT_TRUE(fresh.ok()) << fresh.error().full();
    fs::remove(root_ / "new.vltx");
  }
}

TEST_F(Creating, AKilledProcessLeavesTheOldTarget) {
  spit(root_ / "src/a.txt", "a");
  spit(root_ / "old.vltx", "old");
  EXPECT_TRUE(testkit::kill_when_reached([&](const std::function<void()>& reached) {
    (void)create(root_ / "old.vltx", {root_ / "src"}, {}, [&](const Progress&) {
      reached();
      return true;
    });
  }));
  EXPECT_EQ(slurp(root_ / "old.vltx"), "old");
}

}  // namespace
}  // namespace vltx::archive

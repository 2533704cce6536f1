// Opening and content jobs end to end (archives locked to real quicknet
// rounds, a drand relay on loopback), and the frame update's handling of
// every result and of the automatic opening's timer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "archive_craft.hpp"
#include "lang/language.hpp"
#include "relay.hpp"
#include "tlock/test_chain.hpp"
#include "tar_craft.hpp"
#include "testing/language_sandbox.hpp"
#include "testing/wait.hpp"

namespace veltrix::app {

using lang::set_language;

namespace {

using testing::slurp;
using testing::spit;

namespace jr = job_result;
using namespace std::chrono_literals;

constexpr std::uint64_t kRound = 12040883;
const vltx::base::Instant kNow = *vltx::base::add_seconds(vltx::drand::round_time(kRound), 1);

class Operations : public ::testing::Test {
 protected:
  Operations() : env_("veltrix-ops"), work_(env_.root() / "work") {
    spit(work_ / "in" / "a.txt", "alpha");
    spit(work_ / "in" / "docs" / "b.txt", "beta");
    use_relays({relay_.base()});
    app_.services.utc_now = [this] { return utc_; };
    app_.services.monotonic_now = [this] { return mono_; };
    app_.services.open_with_shell = [this](const fs::path& p, desktop::OpenerEnded ended) {
      shown_.push_back(p);
      ended_ = std::move(ended);
      return desktop::Outcome{};
    };
  }
  ~Operations() override { on_close(app_, testing::kCeiling); }

  void use_relays(std::vector<std::string> relays) {
    auto& c = app_.services.fetch_context;
    c = vltx::drand::default_fetch_context();
    c.relays = std::move(relays);
    c.clock = [] { return kNow; };
    c.timeout = testing::kCeiling;  // the loopback relay answers long before
  }

  // An archive of work/in locked until `unlock_at`.
  fs::path make(const std::string& name, vltx::base::Instant unlock_at, std::optional<std::string> password = std::nullopt) {
    vltx::archive::CreateOptions o;
    o.unlock_at = unlock_at;
    if (password) o.password = vltx::base::SecretBytes::copy_of(*password);
    const fs::path path = work_ / name;
    auto h = vltx::archive::create_archive(path, {work_ / "in"}, o, {}, [] { return kNow; });
    EXPECT_TRUE(h.ok()) << h.error().full();
    return path;
  }
  fs::path make_due(const std::string& name, std::optional<std::string> password = std::nullopt) {
    return make(name, vltx::drand::round_time(kRound), std::move(password));
  }

  // Runs frames until no job is left (a result may start the next job).
  void run_jobs() {
    ASSERT_TRUE(testing::wait_until([&] {
      update_job(app_);
      return !app_.job;
    }, 5ms)) << "a job did not finish";
  }
  // The next message of the running job, not applied.
  JobResult next_message() {
    JobPoll p;
    testing::wait_until([&] { return !std::holds_alternative<std::monostate>(p = poll_job(app_)); }, 5ms);
    if (auto* r = std::get_if<JobResult>(&p)) return std::move(*r);
    ADD_FAILURE() << "no message";
    return jr::Done{};
  }
  ArchiveView& view() {
    ArchiveView* v = archive_view(app_);
    EXPECT_NE(v, nullptr);
    return *v;
  }
  std::string status() const { return app_.status ? app_.status->text : std::string(); }

  testing::LanguageSandbox env_;
  fs::path work_;
  vltx::testkit::LoopbackRelay relay_;
  AppState app_;
  vltx::base::Instant utc_ = kNow;
  SteadyTime mono_ = SteadyTime() + std::chrono::hours(1000);
  std::vector<fs::path> shown_;
  desktop::OpenerEnded ended_;  // the last opener's report
};

std::vector<std::string> entry_paths(const std::vector<vltx::archive::ArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

TEST_F(Operations, OpeningThroughTheRelayListsTheEntries) {
  const fs::path path = make_due("due.vltx");
  open_archive_file(app_, path);
  ASSERT_TRUE(app_.job.has_value());
  EXPECT_FALSE(app_.job->silent);
  EXPECT_EQ(app_.job->title, "Открытие архива");
  EXPECT_EQ(app_.address_text, path.string());
  run_jobs();
  ASSERT_TRUE(view().opened());
  EXPECT_EQ(entry_paths(*view().entries), (std::vector<std::string>{"in", "in/a.txt", "in/docs", "in/docs/b.txt"}));
  ASSERT_TRUE(view().session);
  EXPECT_EQ(view().round_signature->size(), 48u);
  EXPECT_EQ(status(), "Архив открыт: время наступило, подпись drand получена.");
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_NE(relay_.requests().back().target.find("/public/12040883"), std::string::npos);
  EXPECT_EQ(relay_.requests().back().user_agent, "Veltrix/0.1");
}

TEST_F(Operations, BeforeItsRoundALockedArchiveShowsItsLockAndNoListing) {
  const fs::path path = make("future.vltx", *vltx::base::add_seconds(kNow, 86400));
  open_archive_file(app_, path);  // the user's request runs even before the time
  ASSERT_TRUE(app_.job.has_value());
  run_jobs();
  EXPECT_FALSE(view().opened());
  EXPECT_TRUE(app_.listing.empty());
  EXPECT_EQ(status(), "Архив ещё заперт до " + format_local_time(view().header.unlock_at));
  EXPECT_EQ(view().retry_at, mono_ + 5s);
  EXPECT_FALSE(app_.notice.has_value());

  // The automatic opening waits for the time; it never asks the relays early.
  const std::size_t asked = relay_.requests().size();
  mono_ += 10s;
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());
  EXPECT_EQ(relay_.requests().size(), asked);
}

// Just after the time the relays may still lag behind: the core says
// "locked" while the card says the time has come. The status line says
// what the card says, never "locked until" a time already past.
TEST_F(Operations, RelaysLaggingJustAfterTheTimeSayWhatTheCardSays) {
  relay_.set_behaviour(vltx::testkit::RelayBehaviour::TooEarly);
  app_.services.fetch_context.clock = [] { return *vltx::base::add_seconds(vltx::drand::round_time(kRound), 10); };
  const fs::path path = make_due("due.vltx");
  open_archive_file(app_, path);
  run_jobs();
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_EQ(lock_state(view(), utc_).kind, LockState::Kind::Due);
  EXPECT_EQ(status(), "Время открытия наступило, но узлы drand ещё не выдают подпись: повторю через 5 секунд");
  EXPECT_EQ(view().retry_at, mono_ + 5s);
}

TEST_F(Operations, NoRelayReachable) {
  vltx::testkit::RefusingPort refusing;
  use_relays({refusing.base()});
  const fs::path path = make_due("due.vltx");
  // A user's attempt: the window.
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Нет связи с drand");
  // The window's own words, with the relays' answers below them.
  EXPECT_TRUE(app_.notice->text.starts_with("Не удалось получить подпись времени ни с одного узла drand.\n"
                                            "Проверьте интернет и попробуйте ещё раз.\n\n" +
                                            refusing.base() + ": "))
      << app_.notice->text;
  EXPECT_EQ(view().retry_at, mono_ + 30s);
  // Automatic attempts, the notice still open: the status line only, every 30 s.
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());  // not yet
  mono_ += 30s;
  automatic_opening(app_);
  ASSERT_TRUE(app_.job.has_value());
  EXPECT_TRUE(app_.job->silent);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Нет связи с drand");
  EXPECT_EQ(status(), "Нет связи с drand, повторю через 30 секунд");
  EXPECT_EQ(view().retry_at, mono_ + 30s);
  // Another notice holds the attempts back.
  app_.notice = NoticeDialog{"Готово", "x"};
  mono_ += 30s;
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());
  // Back on line, the drand notice still open: the next attempt opens the
  // archive and closes it.
  app_.notice = NoticeDialog{"Нет связи с drand", "x", true};
  use_relays({relay_.base()});
  automatic_opening(app_);
  ASSERT_TRUE(app_.job.has_value());
  run_jobs();
  EXPECT_TRUE(view().opened());
  EXPECT_FALSE(app_.notice.has_value());
}

// A clock running ahead: the relay is there but lacks the round that is due
// by the local clock. The texts say so instead of blaming the connection.
TEST_F(Operations, ARoundNotPublishedWhenDueBlamesTheClock) {
  relay_.set_behaviour(vltx::testkit::RelayBehaviour::TooEarly);
  // A minute after the round's time: more than a relay may lag behind.
  app_.services.fetch_context.clock = [] { return *vltx::base::add_seconds(vltx::drand::round_time(kRound), 60); };
  const fs::path path = make_due("due.vltx");
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Раунд drand ещё не опубликован");
  EXPECT_EQ(app_.notice->text,
            "drand ещё не опубликовал раунд 12040883, хотя по часам этого компьютера его время (" +
                vltx::base::format_utc_text(vltx::drand::round_time(kRound)) + ") уже наступило (" + relay_.base() +
                ": HTTP 425)\nВозможно, часы компьютера спешат: проверьте дату и время.");
  EXPECT_EQ(app_.notice->text.find("Нет связи"), std::string::npos) << app_.notice->text;
  EXPECT_EQ(view().retry_at, mono_ + 30s);

  app_.notice.reset();
  mono_ += 30s;
  automatic_opening(app_);
  ASSERT_TRUE(app_.job.has_value());
  run_jobs();
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_EQ(status(), "Раунд drand ещё не опубликован: возможно, часы компьютера спешат. Повторю через 30 секунд");
}

// The window opens through the core's one opening, and words each way it can
// fail as the console does: the core's error_message with its advice line,
// translated (no connection has the window's own words: NoRelayReachable). A
// foreign chain is refused before any relay is asked.
TEST_F(Operations, OpeningFailuresAreWordedAsTheCoreTellsThemApart) {
  const fs::path due = make_due("due.vltx");
  const fs::path foreign = make_due("foreign.vltx");
  vltx::testkit::relock_to_test_chain(foreign);
  using B = vltx::testkit::RelayBehaviour;
  struct Case {
    const char* what;
    fs::path archive;
    B behaviour;
    std::string relay;
    vltx::base::Instant now;
    std::string title;
    std::string starts;
  };
  const vltx::base::Instant later = vltx::base::Instant::from_unix(2'000'000'000);
  const Case cases[] = {
      {"another chain", foreign, B::Serve, relay_.base(), kNow, "Ошибка открытия",
       "неподдерживаемая сеть drand " + std::string(vltx::tlock::test_chain::kChainHash)},
      {"a forged signature", due, B::ForgedSignature, relay_.base(), kNow, "Подпись drand не прошла проверку",
       "Узел drand прислал подпись раунда 12040883, которая не прошла проверку ключом сети (" + relay_.base()},
      {"an old round at a relay that lacks it", due, B::NotFound, relay_.base(), later, "Раунд drand недоступен",
       "Узел drand не выдаёт раунд 12040883, хотя его время ("},
      // A relay that answers wrongly is named with its answer, without the
      // advice about the connection.
      {"a relay that answers HTTP 500", due, B::ServerError, relay_.base(), kNow, "Раунд drand недоступен",
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + relay_.base() + ": HTTP 500)"},
      {"a relay that answers another round", due, B::OtherRound, relay_.base(), kNow, "Раунд drand недоступен",
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + relay_.base() + ": вернул раунд 12040884)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay_.set_behaviour(c.behaviour);
    use_relays({c.relay});
    app_.services.fetch_context.clock = [now = c.now] { return now; };
    const vltx::archive::Unlock core = vltx::archive::unlock_by_drand(c.archive, {}, app_.services.fetch_context);
    ASSERT_FALSE(core.opened.ok());
    const std::string_view advice = vltx::base::error_advice(core.opened.error());
    const std::string console_words =
        vltx::base::error_message(core.opened.error()) + (advice.empty() ? "" : "\n" + std::string(advice));

    const std::size_t asked = relay_.requests().size();
    app_.location = Location{};
    app_.notice.reset();
    open_archive_file(app_, c.archive);
    run_jobs();
    ASSERT_TRUE(app_.notice.has_value());
    EXPECT_EQ(app_.notice->title, c.title);
    EXPECT_TRUE(app_.notice->text.starts_with(c.starts)) << app_.notice->text;
    EXPECT_EQ(app_.notice->text, console_words);
    if (c.archive == foreign) {
      EXPECT_EQ(relay_.requests().size(), asked);
    }
  }
  // An upper-case chain hash names the same chain: the relays are asked with
  // the built-in spelling, and the changed header shows as damage, as in the
  // console.
  const fs::path upper = make_due("upper.vltx");
  {
    std::string bytes = slurp(upper);
    const std::string hash(vltx::drand::kQuicknet.hash);
    std::string upper_hash = hash;
    for (char& ch : upper_hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bytes.replace(bytes.find(hash), hash.size(), upper_hash);
    spit(upper, bytes);
  }
  relay_.set_behaviour(B::Serve);
  use_relays({relay_.base()});
  app_.location = Location{};
  app_.notice.reset();
  open_archive_file(app_, upper);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка открытия");
  EXPECT_TRUE(app_.notice->text.starts_with("Архив повреждён: ")) << app_.notice->text;
  EXPECT_EQ(relay_.requests().back().target, "/" + std::string(vltx::drand::kQuicknet.hash) + "/public/12040883");

  // The same words in another language.
  set_language("en");
  app_.location = Location{};
  app_.notice.reset();
  open_archive_file(app_, foreign);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->text, "unsupported drand network " + std::string(vltx::tlock::test_chain::kChainHash));
}

TEST_F(Operations, AnUnusableRelayItemStopsTheOpeningBeforeAnyFetch) {
  const fs::path path = make_due("due.vltx");
  app_.services.fetch_context.relays.clear();
  app_.services.fetch_context.unusable_relay = "ftp://mirror.example";
  const std::size_t asked = relay_.requests().size();
  open_archive_file(app_, path);
  EXPECT_FALSE(app_.job.has_value());
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Узлы drand");
  EXPECT_TRUE(app_.notice->text.starts_with("VELTRIX_DRAND_RELAYS: «ftp://mirror.example» — не адрес http:// или https://."))
      << app_.notice->text;
  // The automatic attempts say nothing more.
  app_.notice.reset();
  mono_ += 60s;
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_EQ(relay_.requests().size(), asked);
}

TEST_F(Operations, CredentialsAreAskedForAndTheSignatureIsReused) {
  const fs::path path = make_due("pw.vltx", "secret");
  open_archive_file(app_, path);
  EXPECT_FALSE(app_.job.has_value());  // due, needs a password, none held: the dialog
  ASSERT_TRUE(app_.open_dialog.has_value());
  EXPECT_FALSE(app_.open_dialog->error.has_value());

  app_.open_dialog.reset();
  view().credentials = std::make_shared<const vltx::archive::Credentials>(
      vltx::archive::Credentials{vltx::base::SecretBytes::copy_of("wrong"), std::nullopt});
  open_archive_job(app_, false);
  run_jobs();
  ASSERT_TRUE(app_.open_dialog.has_value());
  EXPECT_EQ(app_.open_dialog->error, "Неверный пароль или секрет 2FA.");
  EXPECT_EQ(view().credentials, nullptr);
  ASSERT_TRUE(view().round_signature.has_value());

  const std::size_t asked = relay_.requests().size();
  app_.open_dialog.reset();
  view().credentials = std::make_shared<const vltx::archive::Credentials>(
      vltx::archive::Credentials{vltx::base::SecretBytes::copy_of("secret"), std::nullopt});
  open_archive_job(app_, false);
  run_jobs();
  EXPECT_TRUE(view().opened());
  EXPECT_EQ(relay_.requests().size(), asked);  // no second fetch
}

TEST_F(Operations, ADamagedArchiveSaysSoAndKeepsTheCoresText) {
  const fs::path path = make_due("damaged.vltx");
  {
    // A byte of the last chunk changed (a fixed value would leave it as it
    // was once in 256 archives).
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(-20, std::ios::end);
    const char was = static_cast<char>(f.get());
    f.seekp(-20, std::ios::end);
    f.put(static_cast<char>(was ^ 0x55));
  }
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка открытия");
  const std::string generic =
      "Архив повреждён: проверка целостности не пройдена. Файл был изменён, обрезан или скопирован с ошибками.";
  // Below it the chunk that failed, in the window's words: the key passed
  // its check, so the core's "or the key is wrong" does not apply.
  EXPECT_EQ(app_.notice->text, generic + "\n\nблок архива не прошёл проверку целостности");
  EXPECT_EQ(view().retry_at, mono_ + std::chrono::seconds(31'536'000));
  EXPECT_FALSE(view().opened());
}

TEST_F(Operations, APathThatHoldsTheIntegrityWordsIsNoCorruption) {
  const fs::path path = make_due("обрезан целостность архив повреждён.vltx");
  open_archive_file(app_, path);
  ASSERT_TRUE(app_.job.has_value());
  fs::remove(path);  // gone before the job opens it
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка открытия");
  EXPECT_EQ(app_.notice->text, "открытие " + path.string() + ": Нет такого файла или папки");

}

// The core marks damage by the error's kind: the plain explanation comes for
// that kind whatever the words, and never for words alone.
TEST_F(Operations, DamageIsToldByTheErrorKindNotByItsWords) {
  const fs::path path = make_due("words.vltx");
  const std::string generic =
      "Архив повреждён: проверка целостности не пройдена. Файл был изменён, обрезан или скопирован с ошибками.";
  struct Case {
    vltx::base::Error error;
    bool damaged;
  };
  const Case cases[] = {
      {vltx::base::Error::corrupt("поток tar обрывается внутри заголовка по смещению 512"), true},
      {vltx::base::Error::corrupt("invalid mode field"), true},
      {vltx::base::Error::other("чтение: архив обрезан: Input/output error"), false},
      {vltx::base::Error::other("открытие /x/архив повреждён.vltx: Permission denied"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.text);
    ArchiveView v;
    v.path = path;
    v.header = vltx::archive::read_info(path).value();
    app_.location = v;
    app_.notice.reset();
    apply_job_result(app_, jr::OpenFailed{path, std::nullopt, c.error, false});
    ASSERT_TRUE(app_.notice.has_value());
    EXPECT_EQ(app_.notice->text.starts_with(generic), c.damaged) << app_.notice->text;
    EXPECT_NE(app_.notice->text.find(c.error.text), std::string::npos);
  }
}

// The view's rows come from the streaming listing into a store of bounded
// size: past its budget the listing fails instead of growing.
TEST_F(Operations, ArchiveRowsStayWithinTheirBudget) {
  const std::string name(65000, 'n');
  vltx::testkit::TarBuilder tar;
  for (int i = 0; i < 40; ++i) tar.long_record('L', name + std::to_string(i)).file("cut", "");
  auto sealed = vltx::testkit::seal_archive(work_ / "names.vltx", tar.end().str());
  // Each row holds its name twice: as text and as stored.
  auto over = list_rows(sealed, 2 << 20);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().full(), "список содержимого архива не помещается в 2 МиБ памяти");
  auto fits = list_rows(sealed, 8 << 20);
  ASSERT_TRUE(fits.ok()) << fits.error().full();
  EXPECT_EQ(fits->size(), 40u);
  EXPECT_EQ(kMaxRowBytes, 512u << 20);
}

// The integrity test calls an archive damaged only when the core says so,
// under the heading the opening gives too, and never says that the key may
// be wrong: the opening checked it. That is told by the kind of failure the
// core gives, not by its words: a name that holds them stays whole. Any
// other failure keeps its own text, after a heading and the archive's path.
TEST_F(Operations, TheIntegrityTestSaysDamagedOnlyForDamage) {
  const fs::path path = make_due("t или ключ неверен.vltx");
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(view().opened());
  const std::string bytes = slurp(path);

  // A changed byte in the last chunk, the file's size and times kept as
  // they were: damaged.
  const fs::file_time_type written = fs::last_write_time(path);
  std::string changed = bytes;
  changed[changed.size() - 20] = static_cast<char>(changed[changed.size() - 20] ^ 0x55);
  spit(path, changed);
  fs::last_write_time(path, written);
  app_.notice.reset();
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка");
  EXPECT_EQ(app_.notice->text,
            "Архив повреждён: проверка целостности не пройдена. Файл был изменён, обрезан или скопирован с ошибками.\n\n" +
                path.string() + ":\nблок архива не прошёл проверку целостности");
  // In English: the heading and the chunk's words in English.
  ASSERT_TRUE(set_language("en"));
  app_.notice.reset();
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_TRUE(app_.notice->text.starts_with("The archive is damaged: the integrity check failed.")) << app_.notice->text;
  EXPECT_TRUE(app_.notice->text.ends_with(path.string() + ":\n" + lang::tr("блок архива не прошёл проверку целостности")))
      << app_.notice->text;
  ASSERT_TRUE(set_language("ru"));

  // Whole again, as it was opened: no errors.
  spit(path, bytes);
  fs::last_write_time(path, written);
  app_.notice.reset();
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_TRUE(app_.notice->text.starts_with("Ошибок не найдено.")) << app_.notice->text;

  // Unreadable in its place (a folder): no damage, the heading, the path and
  // the system's reason.
  fs::remove(path);
  fs::create_directories(path);
  app_.notice.reset();
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->text.find("повреждён"), std::string::npos) << app_.notice->text;
}

// Another program that rewrites or removes the archive after the window
// opened it (the console's delete, a copy, a removal) is no damage: the
// window says what happened and opens what stands there now.
TEST_F(Operations, AnArchiveChangedByAnotherProgramIsOpenedAgainNeverCalledDamaged) {
  const fs::path path = make_due("t.vltx");
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(view().opened());
  const std::size_t rows = view().entries->size();
  ASSERT_GT(rows, 1u);

  struct Step {
    const char* name;
    std::function<void(ArchiveView&)> change;  // what another program does
    std::function<void()> job;                 // what the user starts then
  };
  // The console's delete of the last file listed, with the archive's own key.
  const auto console_delete = [&](ArchiveView& v) {
    auto other = vltx::archive::open_archive(path, *v.round_signature, {});
    ASSERT_TRUE(other.ok()) << other.error().text;
    const auto file = std::find_if(v.entries->rbegin(), v.entries->rend(), [](const auto& e) { return !e.is_dir; });
    ASSERT_NE(file, v.entries->rend());
    ASSERT_TRUE(vltx::archive::delete_paths(other.value(), {file->stored_path}).ok());
  };
  const Step steps[] = {
      {"test", console_delete, [&] { test_archive_job(app_); }},
      {"extract", console_delete, [&] { extract_job(app_, work_ / "out", {}); }},
  };
  std::size_t left = rows;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(view().opened());
    s.change(view());
    --left;
    app_.notice.reset();
    s.job();
    run_jobs();
    ASSERT_TRUE(app_.notice.has_value());
    EXPECT_EQ(app_.notice->title, "Архив изменён");
    EXPECT_TRUE(app_.notice->text.starts_with("Архив " + path.string() + " изменила другая программа")) << app_.notice->text;
    EXPECT_EQ(app_.notice->text.find("повреждён"), std::string::npos) << app_.notice->text;
    // Opened again with what was given for it: the rows of the file as it now stands.
    app_.notice.reset();
    run_jobs();
    ASSERT_TRUE(view().opened()) << (app_.notice ? app_.notice->text : "");
    EXPECT_EQ(view().entries->size(), left);
  }
  // Now the test finds no errors, as the console's does.
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_TRUE(app_.notice->text.starts_with("Ошибок не найдено.")) << app_.notice->text;

  // Gone: said so, and the folder that held it is shown.
  fs::rename(path, work_ / "elsewhere.vltx");
  app_.notice.reset();
  set_status(app_, "Архив открыт: время наступило, подпись drand получена.");
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Архив изменён");
  EXPECT_EQ(app_.notice->text, "Архива " + path.string() +
                                   " больше нет: другая программа удалила или переместила его после того, как он был открыт.");
  // Under the notice, the status line no longer says that it was opened.
  EXPECT_EQ(status(), "Архив изменён: " + path.string());

  // Told of a view of an archive no longer shown (a view runs in the
  // background): said on the status line, and the window stays where it is.
  app_.notice.reset();
  app_.location = FolderLocation{work_};
  apply_job_result(app_, jr::ArchiveChanged{path, false});
  EXPECT_FALSE(app_.notice);
  EXPECT_EQ(status(), "Архив изменён: " + path.string());
  EXPECT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
}

// Another archive of the same size copied over the open one with its times
// kept (cp -p, rsync -a, touch -r): seen by its inode and the time of the
// inode's change, opened again, never called damaged.
TEST_F(Operations, AReplacementOfTheSameSizeAndTimesIsSeen) {
  const fs::path path = make_due("t.vltx");
  const fs::path other = make_due("other.vltx");
  ASSERT_EQ(fs::file_size(other), fs::file_size(path)) << "the test needs archives of one size";
  fs::copy_file(path, work_ / "first.vltx");
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(view().opened());
  // Each in turn copied over the one that is open, then a job started on it.
  const std::vector<std::pair<fs::path, std::function<void()>>> steps{
      {other, [&] { test_archive_job(app_); }},
      {work_ / "first.vltx", [&] { extract_job(app_, work_ / "out", {}); }},
  };
  for (const auto& [replacement, job] : steps) {
    SCOPED_TRACE(replacement.string());
    fs::copy_file(replacement, work_ / "t.new");
    fs::last_write_time(work_ / "t.new", fs::last_write_time(path));
    fs::rename(work_ / "t.new", path);
    app_.notice.reset();
    job();
    run_jobs();
    ASSERT_TRUE(app_.notice.has_value());
    EXPECT_EQ(app_.notice->title, "Архив изменён") << app_.notice->text;
    EXPECT_EQ(app_.notice->text, "Архив " + path.string() +
                                     " изменила другая программа после того, как он был открыт. Он открыт заново: "
                                     "повторите действие.");
    ASSERT_TRUE(view().opened());
    EXPECT_FALSE(fs::exists(work_ / "out")) << "nothing extracted from a file taken for another";
  }
  app_.notice.reset();
  test_archive_job(app_);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_TRUE(app_.notice->text.starts_with("Ошибок не найдено.")) << app_.notice->text;
}

// An archive changed into something that no longer opens is never said to
// be opened again: the notice says it can no longer be opened, with what a
// fresh opening of that file says, and the old listing goes (the folder is
// shown, or the archive's own failed opening). The next Test says nothing
// of a change.
TEST_F(Operations, AnArchiveChangedIntoOneThatNoLongerOpensIsToldSo) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool folder_shown;
    std::string verdict;  // what follows the notice's first sentence
  };
  const Case cases[] = {
      {"cut short inside its header", [](const fs::path& p) { fs::resize_file(p, 600); }, true,
       "это не архив Veltrix"},
      {"written over with text", [](const fs::path& p) { spit(p, "shopping list\n"); }, true,
       "это не архив Veltrix"},
      {"a folder in its place",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       true, "Открыть как архив можно только обычный файл."},
      {"another archive, cut short, in its place",
       [&](const fs::path& p) {
         const fs::path other = make_due("other.vltx");
         fs::resize_file(other, fs::file_size(other) - 100);
         fs::rename(other, p);
       },
       false, "Архив повреждён: проверка целостности не пройдена."},
  };
  // The file manager's showing of a folder, as far as the location goes.
  app_.services.open_folder = [](AppState& a, fs::path folder) { a.location = FolderLocation{std::move(folder)}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = make_due("t.vltx");
    open_archive_file(app_, path);
    run_jobs();
    ASSERT_TRUE(view().opened());
    c.change(path);
    app_.notice.reset();
    test_archive_job(app_);
    run_jobs();
    ASSERT_TRUE(app_.notice.has_value());
    EXPECT_EQ(app_.notice->title, "Архив изменён");
    const std::string first = "Архив " + path.string() +
                              " изменила другая программа после того, как он был открыт, и открыть его больше нельзя.\n\n";
    EXPECT_TRUE(app_.notice->text.starts_with(first)) << app_.notice->text;
    EXPECT_NE(app_.notice->text.find(c.verdict, first.size()), std::string::npos) << app_.notice->text;
    EXPECT_EQ(status(), "Архив изменён: " + path.string()) << "not the old opening's words";
    if (c.folder_shown) {
      ASSERT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
      EXPECT_EQ(std::get<FolderLocation>(app_.location).path, work_);
    } else {
      EXPECT_FALSE(view().opened());
      EXPECT_FALSE(view().reopened_after_change);
    }
    app_.notice.reset();
    test_archive_job(app_);
    run_jobs();
    EXPECT_TRUE(!app_.notice || app_.notice->title != "Архив изменён") << app_.notice->text;
    fs::remove_all(path);
  }
}

// Cancel while the relays keep an opening or the drand check waiting ends
// the job at once, as cancelled, whatever the relays do later; a cancelled
// opening leaves nothing pending and makes no automatic attempt right after.
TEST_F(Operations, ACancelEndsTheWaitForTheRelaysAtOnce) {
  vltx::testkit::LoopbackRelay hanging;
  hanging.set_behaviour(vltx::testkit::RelayBehaviour::Hang);
  use_relays({hanging.base()});
  app_.services.fetch_context.timeout = 2 * testing::kCeiling;  // longer than any wait here
  const fs::path path = make_due("due.vltx");
  app_.pending_action = PendingAction::Extract;
  open_archive_file(app_, path);
  ASSERT_TRUE(app_.job);
  EXPECT_FALSE(app_.job->silent) << "the progress dialog with its Cancel shows";
  // Cancelled while the relay holds the request.
  const auto asked = [&](std::size_t n) {
    testing::wait_until([&] { return hanging.requests().size() >= n; }, 5ms);
    return hanging.requests().size() == n;
  };
  ASSERT_TRUE(asked(1));
  app_.job->cancel->store(true);
  JobResult message = next_message();
  ASSERT_TRUE(std::holds_alternative<jr::OpenCancelled>(message));
  apply_job_result(app_, std::move(message));
  EXPECT_EQ(status(), "Операция отменена");
  EXPECT_EQ(app_.pending_action, PendingAction::None);
  EXPECT_EQ(view().retry_at, mono_ + std::chrono::seconds(3600));
  EXPECT_FALSE(view().opened());
  EXPECT_FALSE(app_.notice);
  automatic_opening(app_);
  EXPECT_FALSE(app_.job) << "no automatic attempt right after";

  drand_check_job(app_, "Связь с drand", false);
  ASSERT_TRUE(app_.job);
  ASSERT_TRUE(asked(2));
  app_.job->cancel->store(true);
  message = next_message();
  ASSERT_TRUE(std::holds_alternative<jr::Failed>(message));
  EXPECT_TRUE(std::get<jr::Failed>(message).cancelled);
  // Both requests still hang (for ten minutes): the jobs ended without them.
  hanging.stop();
}

// A system error met by the core is worded in the window's language, as the
// window words its own: the failure carries the system's code, not only its
// English words.
TEST_F(Operations, SystemErrorsOfTheCoreAreWordedInTheWindowsLanguage) {
  const fs::path target = work_ / "new.vltx";
  const std::pair<const char*, std::string> languages[] = {{"ru", "Нет такого файла или папки"},
                                                           {"en", "No such file or folder"}};
  for (const auto& [language, words] : languages) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(set_language(language));
    vltx::archive::CreateOptions options;
    options.unlock_at = vltx::base::Instant::from_unix(2'000'000'000);
    ASSERT_TRUE(create_archive_job(app_, target, {work_ / "gone.txt"}, std::move(options)));
    const JobResult result = next_message();
    const auto* failed = std::get_if<jr::Failed>(&result);
    ASSERT_NE(failed, nullptr);
    const std::string heading = std::string(language) == "ru" ? "Не удалось создать архив." : "Could not create the archive.";
    EXPECT_TRUE(failed->text.starts_with(heading + "\n" + target.string() + ":\n")) << failed->text;
    EXPECT_TRUE(failed->text.ends_with(": " + words)) << failed->text;
    run_jobs();
    EXPECT_FALSE(fs::exists(target));

    // Opening: the core's error value carries the code as well.
    const vltx::base::Error opening = vltx::base::Error::from_failure(vltx::base::Failure::from_errno(ENOENT).context("открытие /a/b.vltx"));
    EXPECT_EQ(open_error_text(opening), "открытие /a/b.vltx: " + words);
  }
  ASSERT_TRUE(set_language("ru"));
}

TEST_F(Operations, PendingActionsRunOnceOpened) {
  const fs::path path = make_due("photos.2024.vltx");
  app_.pending_action = PendingAction::Extract;
  open_archive_file(app_, path);
  run_jobs();
  EXPECT_EQ(app_.pending_action, PendingAction::None);
  ASSERT_TRUE(app_.extract_dialog.has_value());
  EXPECT_EQ(app_.extract_dialog->destination.text, (work_ / "photos.2024").string());
  EXPECT_TRUE(app_.extract_dialog->entries.empty());

  app_.extract_dialog.reset();
  app_.location = ThisComputer{};
  app_.pending_action = PendingAction::Test;
  open_archive_file(app_, path);
  run_jobs();  // the opening, then the test it asks for
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Готово");
  EXPECT_EQ(app_.notice->text, "Ошибок не найдено.\nПроверено объектов: 4, данных: 9 байт.");
}

TEST_F(Operations, ContentJobsOnAnOpenedArchive) {
  const fs::path path = make_due("c.vltx");
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(view().opened());

  // Viewing: only the first path, below the view folder.
  view_file_job(app_, {"in/docs/b.txt", "in/a.txt"});
  ASSERT_TRUE(app_.job.has_value());
  EXPECT_TRUE(app_.job->silent);
  run_jobs();
  ASSERT_EQ(shown_.size(), 1u);
  const fs::path view_dir = *app_.view_folder->made();
  EXPECT_EQ(shown_[0], view_dir / "in" / "docs" / "b.txt");
  EXPECT_EQ(slurp(shown_[0]), "beta");
  EXPECT_EQ(fs::status(shown_[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(view_dir / "in" / "a.txt"));

  // Extracting everything, then the folder is handed to the shell.
  extract_job(app_, work_ / "out", {});
  run_jobs();
  EXPECT_EQ(app_.notice->text, "Извлечено объектов: 4\nв " + (work_ / "out").string());
  EXPECT_EQ(shown_.back(), work_ / "out");
  EXPECT_EQ(slurp(work_ / "out" / "in" / "a.txt"), "alpha");

  // Adding under the folder shown, then deleting.
  spit(work_ / "new.txt", "new");
  app_.services.open_files_dialog = [this](const std::string& title) {
    EXPECT_EQ(title, "Добавить в архив");
    return desktop::DialogPick{{work_ / "new.txt"}, {}};
  };
  view().inner_folder = "in/docs";
  add_files_job(app_);
  run_jobs();
  EXPECT_EQ(status(), "Файлы добавлены");
  EXPECT_EQ(entry_paths(*view().entries),
            (std::vector<std::string>{"in", "in/a.txt", "in/docs", "in/docs/b.txt", "in/docs/new.txt"}));

  delete_job(app_, {"in/docs"});
  run_jobs();
  EXPECT_EQ(status(), "Удалено объектов: 3");
  EXPECT_EQ(entry_paths(*view().entries), (std::vector<std::string>{"in", "in/a.txt"}));

  // The archive on disk is the rewritten one.
  auto reopened = vltx::archive::read_info(path);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(view().session->archive.header, *reopened);

  on_close(app_, testing::kCeiling);
  EXPECT_FALSE(fs::exists(view_dir));
}

// The window's Add and Delete write the archive through the core: another
// program that moves a file onto its name, or removes it, while they run
// (here at their first progress report, once the archive is locked) keeps
// what it put there; the job ends with the notice that another program
// changed the archive, and leaves no file of its own beside it.
TEST_F(Operations, AnArchiveReplacedWhileTheWindowWritesItKeepsTheReplacement) {
  spit(work_ / "new.txt", "new");
  app_.services.open_files_dialog = [this](const std::string&) { return desktop::DialogPick{{work_ / "new.txt"}, {}}; };
  app_.services.open_folder = [](AppState& a, fs::path folder) { a.location = FolderLocation{std::move(folder)}; };
  const std::string other = slurp(make_due("other.vltx"));
  fs::remove(work_ / "other.vltx");
  struct Replacement {
    const char* what;
    std::function<void(const fs::path&)> act;
    std::optional<std::string> left;  // none: nothing
    std::string notice;               // how the notice begins
  };
  const fs::path path = work_ / "t.vltx";
  const Replacement replacements[] = {
      {"another archive moved onto it",
       [&](const fs::path& p) {
         spit(work_ / "moved", other);
         fs::rename(work_ / "moved", p);
       },
       other, "Архив " + path.string() + " изменила другая программа после того, как он был открыт."},
      {"the user's notes moved onto it",
       [&](const fs::path& p) {
         spit(work_ / "notes.txt", "my notes");
         fs::rename(work_ / "notes.txt", p);
       },
       "my notes", "Архив " + path.string() + " изменила другая программа после того, как он был открыт, и открыть его больше нельзя."},
      {"removed", [](const fs::path& p) { fs::remove(p); }, std::nullopt, "Архива " + path.string() + " больше нет"},
  };
  const std::pair<const char*, std::function<void()>> jobs[] = {
      {"add", [&] { add_files_job(app_); }},
      {"delete", [&] { delete_job(app_, {"in/docs"}); }},
  };
  for (const auto& [job, start] : jobs) {
    for (const Replacement& r : replacements) {
      SCOPED_TRACE(std::string(job) + ": " + r.what);
      make_due("t.vltx");
      open_archive_file(app_, path);
      run_jobs();
      ASSERT_TRUE(view().opened());
      bool acted = false;
      app_.services.job_progress = [&](const vltx::archive::Progress&) {
        if (!acted) r.act(path);
        acted = true;
      };
      app_.notice.reset();
      start();
      app_.services.job_progress = nullptr;
      ASSERT_TRUE(app_.job);
      // The job's one message, then what the window does with it.
      JobResult result = next_message();
      ASSERT_TRUE(acted);
      EXPECT_TRUE(std::holds_alternative<jr::ArchiveChanged>(result));
      apply_job_result(app_, std::move(result));
      run_jobs();
      if (r.left) {
        EXPECT_TRUE(slurp(path) == *r.left);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
      }
      ASSERT_TRUE(app_.notice);
      EXPECT_EQ(app_.notice->title, "Архив изменён");
      EXPECT_TRUE(app_.notice->text.starts_with(r.notice)) << app_.notice->text;
      for (const auto& e : fs::directory_iterator(work_)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".vltx-")) << e.path();
      }
      fs::remove(path);
      app_.location = FolderLocation{work_};
    }
  }
}

// Another writer holds the archive: the delete waits for it, and the
// progress dialog's note says so until the work goes on.
TEST_F(Operations, AWriteThatWaitsForAnotherWriterSaysSo) {
  const fs::path path = make_due("busy.vltx");
  open_archive_file(app_, path);
  run_jobs();
  ASSERT_TRUE(view().opened());
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  delete_job(app_, {"in/docs"});
  ASSERT_TRUE(app_.job);
  const std::shared_ptr<ProgressState> progress = app_.job->progress;
  testing::wait_until([&] { return progress->note().has_value(); }, 5ms);
  EXPECT_EQ(progress->note(), vltx::archive::WriteNote::WaitingForLock);
  EXPECT_EQ(write_note_text(*progress->note()), "Архив занят другой операцией: жду, пока она закончится.");
  ::close(held);
  run_jobs();
  EXPECT_EQ(status(), "Удалено объектов: 2");
  EXPECT_FALSE(progress->note());
}

// Standard error, caught in a file while the object lives.
class CaughtStandardError {
 public:
  explicit CaughtStandardError(fs::path file) : file_(std::move(file)), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CaughtStandardError() { restore(); }
  std::string text() {
    restore();
    return slurp(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_;
};

// Where the user's files were kept (a dead run's view folder at start, a
// copy changed after viewing) is said whole in a notice that stays until
// dismissed, never in place of another notice, and on standard error.
TEST_F(Operations, WhereTheUsersFilesAreKeptIsSaidWholeUntilDismissed) {
  const fs::path deep = work_ / std::string(120, 'd') / "view-Ab12Cd34Ef56Gh78Ij90Kl12";
  const fs::path kept = work_ / "view" / "src" / "a.txt", copy = work_ / "view" / "2" / "src" / "a.txt";
  app_.services.open_with_shell = [](const fs::path&, desktop::OpenerEnded) { return desktop::Outcome{}; };
  app_.notice = NoticeDialog{"Языки интерфейса", "already on show"};
  CaughtStandardError caught(env_.root() / "stderr.txt");
  tell_kept_view_folders(app_, {deep});
  apply_job_result(app_, jr::ViewReady{copy, kept});
  const std::string said = caught.text();
  EXPECT_EQ(said, "Veltrix: kept the view folder of an earlier run, which holds files changed or added after viewing: " +
                      deep.string() + "\nVeltrix: " + kept.string() +
                      " was changed after viewing and is left as it is; the file is shown from a new copy: " +
                      copy.string() + "\n");
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->text, "already on show");
  notice_dismissed(app_);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Просмотр");
  EXPECT_EQ(app_.notice->text, "Папки просмотра прошлых запусков оставлены: в них есть файлы, изменённые или "
                               "добавленные после просмотра: " + deep.string());
  notice_dismissed(app_);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->text, kept.string() + " изменён после просмотра и оставлен как есть; файл показан из новой "
                                               "копии: " + copy.string());
  notice_dismissed(app_);
  EXPECT_FALSE(app_.notice);
  // Nothing kept: nothing said.
  tell_kept_view_folders(app_, {});
  EXPECT_FALSE(app_.notice);
}

TEST_F(Operations, StartersRefuseWhatTheyCannotDo) {
  // Nothing selected outside an archive.
  test_archive_job(app_);
  EXPECT_EQ(app_.notice->text, "Выберите архив .vltx.");
  EXPECT_EQ(app_.notice->title, "Проверка");
  app_.notice.reset();
  start_extract(app_);
  EXPECT_EQ(app_.notice->title, "Извлечение");
  EXPECT_EQ(app_.notice->text, "Выберите архив .vltx.");
  app_.notice.reset();

  // A locked archive that needs a password before its time: nothing can start.
  const fs::path path = make("locked.vltx", *vltx::base::add_seconds(kNow, 86400), "pw");
  open_archive_file(app_, path);
  EXPECT_FALSE(app_.job.has_value());
  EXPECT_FALSE(app_.open_dialog.has_value());
  start_extract(app_);
  EXPECT_EQ(app_.notice->text, "Архив ещё заперт: время открытия не наступило.");
  EXPECT_EQ(app_.pending_action, PendingAction::None);
  test_archive_job(app_);
  EXPECT_EQ(app_.notice->text, "Архив заперт до " + format_local_time(view().header.unlock_at) +
                                   ". Проверить содержимое можно после открытия.");
  add_files_job(app_);
  EXPECT_EQ(app_.notice->title, "Добавление");
  EXPECT_EQ(app_.notice->text, "Архив ещё заперт. Добавлять файлы можно после открытия.");
  view_file_job(app_, {"in/a.txt"});
  extract_job(app_, work_ / "x", {});
  delete_job(app_, {"in"});
  EXPECT_FALSE(app_.job.has_value());

  // A file that is no archive.
  open_archive_file(app_, work_ / "in" / "a.txt");
  EXPECT_EQ(app_.notice->title, "Ошибка");
  EXPECT_TRUE(app_.notice->text.starts_with((work_ / "in" / "a.txt").string() + ":\n")) << app_.notice->text;
}

// Every way into an archive refuses a pipe named like one before anything
// opens it (open() would wait for a writer for good), and every failed way
// in drops the action it was meant to carry out: a later opening of a good
// archive asks for nothing.
TEST_F(Operations, APipeNamedLikeAnArchiveIsRefusedAndAFailureDropsThePendingAction) {
  const fs::path fifo = work_ / "x.vltx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  spit(work_ / "junk.vltx", "not an archive");
  fs::create_directories(work_ / "folder.vltx");
  struct Way {
    const char* name;
    std::function<void(AppState&, const fs::path&)> go;
  };
  const std::vector<Way> ways{
      {"open", [](AppState& app, const fs::path& p) { open_archive_file(app, p); }},
      {"extract",
       [](AppState& app, const fs::path& p) {
         app.listing = {{p.filename().string(), FileSystemTarget{p}, false, 1, std::nullopt, ""}};
         app.selection = {0};
         start_extract(app);
       }},
      {"test",
       [](AppState& app, const fs::path& p) {
         app.listing = {{p.filename().string(), FileSystemTarget{p}, false, 1, std::nullopt, ""}};
         app.selection = {0};
         test_archive_job(app);
       }},
  };
  for (const fs::path& bad : {fifo, work_ / "junk.vltx", work_ / "folder.vltx", work_ / "gone.vltx"}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(bad.filename().string() + " " + way.name);
      app_.location = FolderLocation{work_};
      app_.notice.reset();
      way.go(app_, bad);
      EXPECT_FALSE(app_.job.has_value());
      EXPECT_EQ(app_.pending_action, PendingAction::None);
      ASSERT_TRUE(app_.notice.has_value());
      EXPECT_EQ(app_.notice->title, "Ошибка");
      EXPECT_TRUE(app_.notice->text.starts_with(bad.string() + ":\n")) << app_.notice->text;
      EXPECT_EQ(archive_view(app_), nullptr);
    }
  }
  open_archive_file(app_, fifo);
  EXPECT_EQ(app_.notice->text, fifo.string() + ":\nОткрыть как архив можно только обычный файл.");

  // A good archive afterwards only opens.
  app_.notice.reset();
  open_archive_file(app_, make_due("good.vltx"));
  run_jobs();
  EXPECT_TRUE(view().opened());
  EXPECT_FALSE(app_.extract_dialog.has_value());
  EXPECT_FALSE(app_.notice.has_value());
}

TEST_F(Operations, AddingOutsideAnArchiveOpensTheCreationDialog) {
  app_.location = FolderLocation{work_ / "in"};
  app_.listing = {
      {"a.txt", FileSystemTarget{work_ / "in" / "a.txt"}, false, 5, std::nullopt, ""},
      {"docs", FileSystemTarget{work_ / "in" / "docs"}, true, std::nullopt, std::nullopt, ""},
  };
  app_.selection = {1, 0, 7};
  add_files_job(app_);
  ASSERT_TRUE(app_.create_dialog.has_value());
  EXPECT_EQ(app_.create_dialog->files, (std::vector<fs::path>{work_ / "in" / "a.txt", work_ / "in" / "docs"}));
  EXPECT_EQ(app_.create_dialog->archive_name.text, (work_ / "in" / "in.vltx").string());

  // Nothing selected: the dialog asks; cancelled (zenity missing) gives a note.
  app_.create_dialog.reset();
  app_.selection.clear();
  app_.services.open_files_dialog = [](const std::string& title) {
    EXPECT_EQ(title, "Что упаковать?");
    return desktop::DialogPick{{}, desktop::Problem{desktop::ProblemKind::NoDialogTool, {}, {}, 0}};
  };
  add_files_job(app_);
  EXPECT_FALSE(app_.create_dialog.has_value());
  EXPECT_EQ(status(), "Диалог выбора файлов недоступен: программа zenity не установлена.");
}

TEST_F(Operations, AutomaticOpeningAndItsTimer) {
  const fs::path path = make_due("auto.vltx");
  vltx::format::Header header = vltx::archive::read_info(path).value();
  ArchiveView v;
  v.path = path;
  v.header = header;
  app_.location = v;

  // Not while a dialog that counts is open.
  app_.notice = NoticeDialog{"t", "x"};
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());
  app_.notice.reset();
  app_.search_window = SearchWindow{};  // does not count
  automatic_opening(app_);
  ASSERT_TRUE(app_.job.has_value());
  EXPECT_TRUE(app_.job->silent);
  EXPECT_EQ(view().retry_at, mono_ + 5s);
  run_jobs();
  EXPECT_TRUE(view().opened());

  // Credentials needed and none held: the dialog once, then never again.
  const fs::path pw = make_due("pw.vltx", "x");
  ArchiveView w;
  w.path = pw;
  w.header = vltx::archive::read_info(pw).value();
  app_.location = w;
  automatic_opening(app_);
  EXPECT_TRUE(app_.open_dialog.has_value());
  EXPECT_EQ(view().retry_at, mono_ + 3600s);
  app_.open_dialog.reset();  // cancelled
  mono_ += 7200s;
  automatic_opening(app_);
  EXPECT_FALSE(app_.open_dialog.has_value());
  EXPECT_FALSE(app_.job.has_value());

  // Before the unlock time nothing happens.
  ArchiveView early = v;
  early.header.unlock_at = *vltx::base::add_seconds(kNow, 1);
  app_.location = early;
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());
  utc_ = *vltx::base::add_seconds(kNow, 1);  // exactly at the time
  automatic_opening(app_);
  EXPECT_TRUE(app_.job.has_value());
  run_jobs();

  // A time already passed but a round still to come: the lock holds by the
  // round, and no attempt is made before it.
  ArchiveView ahead = v;
  ahead.header.unlock_at = *vltx::base::add_seconds(utc_, -60);
  ahead.header.drand.round = kRound + 100;
  app_.location = ahead;
  mono_ += 7200s;
  automatic_opening(app_);
  EXPECT_FALSE(app_.job.has_value());
  open_archive_job(app_, true);
  EXPECT_FALSE(app_.job.has_value());
}

TEST_F(Operations, ResultsForAnotherPlaceAreDiscarded) {
  app_.location = FolderLocation{work_};
  app_.pending_action = PendingAction::Extract;
  apply_job_result(app_, jr::OpenFailed{work_ / "gone.vltx", vltx::base::Bytes(48, 1), vltx::base::Error::wrong_key(), false});
  EXPECT_EQ(app_.pending_action, PendingAction::Extract);  // a credential failure keeps it
  EXPECT_FALSE(app_.open_dialog.has_value());
  apply_job_result(app_, jr::OpenFailed{work_ / "gone.vltx", std::nullopt, vltx::base::Error::other("x"), false});
  EXPECT_EQ(app_.pending_action, PendingAction::None);
  EXPECT_FALSE(app_.notice.has_value());

  apply_job_result(app_, jr::Changed{{}, "changed"});
  EXPECT_EQ(status(), "changed");
  std::vector<fs::path> reopened;
  app_.services.open_folder = [&reopened](AppState&, fs::path p) { reopened.push_back(p); };
  apply_job_result(app_, jr::Created{work_ / "new.vltx"});
  EXPECT_EQ(status(), "Архив создан: " + (work_ / "new.vltx").string());
  EXPECT_EQ(reopened, std::vector<fs::path>{work_});
}

TEST_F(Operations, SmallResultsBecomeNoticesAndStatus) {
  struct Case {
    JobResult result;
    std::string title, text;
  };
  std::vector<Case> cases;
  cases.push_back({jr::Done{"сделано"}, "Готово", "сделано"});
  cases.push_back({jr::Failed{"сбой: Операция отменена", false}, "Ошибка", "сбой: Операция отменена"});
  cases.push_back({jr::DrandStatus{std::string("нет сети")}, "Связь с drand", "Нет связи: нет сети"});
  cases.push_back({jr::DrandStatus{std::uint64_t{kRound}}, "Связь с drand",
                   "Связь есть. Текущий раунд quicknet: 12040883\n(" +
                       format_local_time(vltx::drand::round_time(kRound)) + ")"});
  for (Case& c : cases) {
    app_.notice.reset();
    apply_job_result(app_, std::move(c.result));
    ASSERT_TRUE(app_.notice.has_value()) << c.text;
    EXPECT_EQ(app_.notice->title, c.title);
    EXPECT_EQ(app_.notice->text, c.text);
  }
  app_.notice.reset();
  apply_job_result(app_, jr::Failed{"Операция отменена", true});
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_EQ(status(), "Операция отменена");

  // The opener started and ended with an error, told from its own thread.
  app_.notice.reset();
  apply_job_result(app_, jr::ViewReady{"/v/a b.txt"});
  EXPECT_EQ(shown_.back(), fs::path("/v/a b.txt"));
  std::thread([ended = ended_] {
    ended(desktop::Outcome{desktop::Problem{desktop::ProblemKind::OpenerKilled, "/v/a b.txt", {}, 0, "xdg-open", 9}});
  }).join();
  EXPECT_FALSE(app_.notice.has_value());
  show_opener_failures(app_);
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Просмотр");
  EXPECT_EQ(app_.notice->text, "Не удалось открыть /v/a b.txt: программа xdg-open остановлена сигналом 9");

  app_.services.open_with_shell = [](const fs::path& p, const desktop::OpenerEnded&) {
    return desktop::Outcome{desktop::Problem{desktop::ProblemKind::OpenerFailed, p, {}, EACCES}};
  };
  apply_job_result(app_, jr::ViewReady{"/v/a b.txt"});
  EXPECT_EQ(app_.notice->title, "Просмотр");
  EXPECT_EQ(app_.notice->text, "Не удалось открыть /v/a b.txt: Отказано в доступе");
}

TEST_F(Operations, DrandCheckThroughTheRelay) {
  drand_check_job(app_, "Связь с drand", false);
  run_jobs();
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_TRUE(app_.notice->text.starts_with("Связь есть. Текущий раунд quicknet: ")) << app_.notice->text;

  // A relay that answers wrongly is named with its answer: the connection
  // is not to blame.
  for (auto behaviour : {vltx::testkit::RelayBehaviour::ServerError, vltx::testkit::RelayBehaviour::MalformedJson}) {
    relay_.set_behaviour(behaviour);
    drand_check_job(app_, "Связь с drand", false);
    run_jobs();
    EXPECT_TRUE(app_.notice->text.starts_with("Узел drand ответил, но не дал текущего раунда (" + relay_.base()))
        << app_.notice->text;
  }

  vltx::testkit::RefusingPort refusing;
  use_relays({refusing.base()});
  drand_check_job(app_, "Связь с drand", false);
  run_jobs();
  EXPECT_TRUE(app_.notice->text.starts_with("Нет связи: ")) << app_.notice->text;
}

TEST_F(Operations, DeleteConfirmation) {
  std::vector<std::vector<fs::path>> trashed;
  app_.services.move_to_trash = [&trashed](const std::vector<fs::path>& items) {
    trashed.push_back(items);
    return desktop::Outcome{};
  };
  std::vector<fs::path> reopened;
  app_.services.open_folder = [&reopened](AppState&, fs::path p) { reopened.push_back(p); };
  app_.location = FolderLocation{work_};
  confirm_delete(app_, {FileSystemTarget{work_ / "a"}, DriveTarget{"/"}, FileSystemTarget{work_ / "b"},
                        FileSystemTarget{work_ / "c"}});
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0], (std::vector<fs::path>{work_ / "a", work_ / "b", work_ / "c"}));
  EXPECT_EQ(status(), "В корзину: 3 объекта");
  EXPECT_EQ(reopened.size(), 1u);

  app_.services.move_to_trash = [](const std::vector<fs::path>& items) {
    return desktop::Outcome{desktop::Problem{desktop::ProblemKind::TrashOtherDisk, items.front(), {}, EXDEV}};
  };
  confirm_delete(app_, {FileSystemTarget{work_ / "a"}});
  EXPECT_EQ(app_.notice->title, "Удаление");
  EXPECT_EQ(app_.notice->text,
            "Не удалось переместить в корзину " + (work_ / "a").string() + ": корзина находится на другом диске");
  EXPECT_EQ(reopened.size(), 2u);
  // The folder's reading fails too (it went meanwhile): the move's message
  // comes first, the reading's after it.
  app_.services.open_folder = [&reopened](AppState& app, fs::path p) {
    reopened.push_back(p);
    app.notice = NoticeDialog{"Ошибка", "Не удалось открыть папку"};
  };
  app_.notice.reset();
  confirm_delete(app_, {FileSystemTarget{work_ / "a"}});
  EXPECT_EQ(app_.notice->title, "Удаление");
  EXPECT_EQ(app_.notice->text, "Не удалось переместить в корзину " + (work_ / "a").string() +
                                   ": корзина находится на другом диске\n\nНе удалось открыть папку");

  // Archive paths without an opened archive: nothing at all.
  app_.notice.reset();
  confirm_delete(app_, {InArchiveTarget{"in/a.txt"}});
  EXPECT_FALSE(app_.job.has_value());
  EXPECT_FALSE(app_.notice.has_value());
}

TEST_F(Operations, SelectionAndDialogHelpers) {
  app_.listing = {
      {"x.vltx", FileSystemTarget{"/d/x.vltx"}, false, 1, std::nullopt, ""},
      {"y.VLTX", FileSystemTarget{"/d/y.VLTX"}, false, 1, std::nullopt, ""},
      {"z", InArchiveTarget{"z"}, false, 1, std::nullopt, ""},
  };
  app_.selection = {9, 2, 1};
  auto entries = selected_entries(app_);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], RowTarget{FileSystemTarget{"/d/y.VLTX"}});
  EXPECT_EQ(find_archive_path(entries), fs::path("/d/y.VLTX"));
  app_.selection = {0, 1};
  EXPECT_EQ(find_archive_path(selected_entries(app_)), fs::path("/d/x.vltx"));
  app_.selection = {5};
  EXPECT_TRUE(selected_entries(app_).empty());
  for (const char* no : {"/d/.vltx", "/d/x.vltxx", "/d/x.vlt", "/d/x", "/d/x.vltx/"}) {
    EXPECT_EQ(find_archive_path({FileSystemTarget{no}, InArchiveTarget{"a.vltx"}}), std::nullopt) << no;
  }
  EXPECT_TRUE(is_archive_path("/d/x.Vltx"));

  EXPECT_EQ(RowTarget{FileSystemTarget{"/a/b/"}}, RowTarget{FileSystemTarget{"/a//b"}});
  EXPECT_NE(RowTarget{FileSystemTarget{"/a/b"}}, RowTarget{FileSystemTarget{"/a/B"}});
  EXPECT_NE(RowTarget{FileSystemTarget{"a"}}, RowTarget{InArchiveTarget{"a"}});

  struct Name {
    fs::path archive;
    std::string destination;
  };
  for (const Name& n : std::vector<Name>{{"/backup/photos.2024.vltx", "/backup/photos.2024"},
                                         {"/x/.vltx", "/x/.vltx"},
                                         {"a.vltx", "./a"}}) {
    ArchiveView v;
    v.path = n.archive;
    app_.location = v;
    open_extract_dialog(app_, true);
    EXPECT_EQ(app_.extract_dialog->destination.text, n.destination) << n.archive;
  }
  app_.location = ThisComputer{};
  app_.extract_dialog.reset();
  open_extract_dialog(app_, true);
  EXPECT_FALSE(app_.extract_dialog.has_value());

  // Deleting: nothing selected, or a locked archive, asks nothing.
  app_.selection.clear();
  ask_delete_selected(app_);
  EXPECT_FALSE(app_.delete_confirm.has_value());
  app_.selection = {2};
  app_.location = ArchiveView{};
  ask_delete_selected(app_);
  EXPECT_FALSE(app_.delete_confirm.has_value());
  app_.location = ThisComputer{};
  ask_delete_selected(app_);
  ASSERT_TRUE(app_.delete_confirm.has_value());
  EXPECT_EQ(app_.delete_confirm->entries.size(), 1u);

  EXPECT_EQ(open_error_text(vltx::base::Error::password_required()), "Нужен пароль.");
  EXPECT_EQ(open_error_text(vltx::base::Error::totp_required()), "Нужен секрет 2FA.");
  EXPECT_EQ(open_error_text(vltx::base::Error::other("как есть")), "как есть");
}

TEST_F(Operations, TextsAndNames) {
  struct Size {
    std::uint64_t bytes;
    std::string text;
  };
  for (const Size& s : std::vector<Size>{{0, "0 байт"},
                                         {1023, "1023 байта"},
                                         {1024, "1.0 КБ"},
                                         {1280, "1.2 КБ"},  // an exact tie goes to the even digit
                                         {1331, "1.3 КБ"},
                                         {1536, "1.5 КБ"},
                                         {1048575, "1024.0 КБ"},  // the unit is chosen before rounding
                                         {1048576, "1.0 МБ"},
                                         {std::uint64_t{3} << 30, "3.0 ГБ"},
                                         {std::uint64_t{1} << 40, "1.0 ТБ"},
                                         {std::uint64_t{1} << 50, "1024.0 ТБ"},
                                         {UINT64_MAX, "16777216.0 ТБ"}}) {
    EXPECT_EQ(format_size(s.bytes), s.text) << s.bytes;
  }
  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(format_size(1), "1 byte");
  EXPECT_EQ(format_size(2048), "2.0 KB");
  ASSERT_TRUE(set_language("ru"));

  struct Title {
    Location location;
    std::string title;
  };
  ArchiveView v;
  v.path = "/d/отчёт.vltx";
  for (const Title& t : std::vector<Title>{
           {ThisComputer{}, "Veltrix"}, {FolderLocation{"/home/u"}, "/home/u — Veltrix"}, {v, "отчёт.vltx — Veltrix"}}) {
    EXPECT_EQ(window_title_for(t.location), t.title);
  }

  struct Create {
    std::vector<fs::path> paths;
    std::string name;
  };
  for (const Create& c : std::vector<Create>{{{"/docs/report.pdf"}, "/docs/report.vltx"},
                                             {{"/docs/photos"}, "/docs/photos.vltx"},
                                             {{"/docs/notes.old.txt"}, "/docs/notes.old.vltx"},
                                             {{"/docs/a", "/docs/b"}, "/docs/docs.vltx"},
                                             {{"/a", "/b"}, "/Архив.vltx"},
                                             {{}, "Архив.vltx"}}) {
    EXPECT_EQ(new_create_dialog(c.paths, kNow).archive_name.text, c.name);
  }
}

}  // namespace
}  // namespace veltrix::app

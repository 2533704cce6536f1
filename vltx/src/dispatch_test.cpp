// The subcommands in process: real archives on the disk, the drand signature
// from a loopback relay, a fixed clock in UTC, and scripted answers in place
// of the terminal's hidden prompts.
#include "dispatch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.hpp"
#include "archive_craft.hpp"
#include "base/utf8.hpp"
#include "relay.hpp"
#include "text.hpp"
#include "testkit.hpp"
#include "tlock/test_chain.hpp"
#include "unlock.hpp"
#include "wait.hpp"

using vltx::archive::ExtractReport;
using vltx::base::Failure;
using vltx::base::Instant;
using vltx::base::SecretBytes;
using vltx::base::as_text;

namespace vltx::console {
namespace {

namespace fs = std::filesystem;

// Quicknet round 12040883, whose beacon the loopback relay serves, is
// published at this second (14.10.2024 17:13:33 UTC).
constexpr std::int64_t kServedRoundTime = 1692803367 + (12040883 - 1) * 3;
// The served round's second in the RFC 3339 form that `-u` takes: (12040883 − 1) × 3 = 36122646,
// and 1692803367 + 36122646 = 1728926013, the value of kServedRoundTime. Archives made to it are
// openable at once under the session clock of 2030.
const std::string kServedRoundText = "2024-10-14T17:13:33Z";

// Only for literals the tests know to be well formed: the parse result is unwrapped with no check
// of its own.
Instant at(const char* rfc3339) { return base::parse_rfc3339(rfc3339).value(); }

void write_file(const fs::path& path, const std::string& content) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // content is on disk before the caller's next line. Binary mode writes the bytes with no
  // line-end translation. A failed write is not reported.
  std::ofstream(path, std::ios::binary) << content;
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, because
// the iterator over a failed stream is at its end at once.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps whole seconds only: the fraction of `t` is dropped. The system-clock time is mapped to the
// file clock with file_clock::from_sys.
void set_mtime(const fs::path& path, const Instant& t) {
  using namespace std::chrono;
  fs::last_write_time(path, file_clock::from_sys(sys_seconds(seconds(t.seconds))));
}

// The password prompt always fails with the text "prompt". So an error other than "prompt" shows
// the unlock time was refused before creating asked for anything, and "prompt" shows creating got
// as far as the prompt. Both are checked together with whether the warning was written.
TEST(Dispatch, CreateChecksTheUnlockTimeFirstAndWarnsWhenItHasCome) {
  // Half a second past midnight, so the cases can probe the boundary to the nanosecond: ".5Z"
  // equals now and warns, while one nanosecond later does not.
  const Instant now = at("2030-01-01T00:00:00.5Z");
  struct Case {
    std::string unlock;
    bool warns;
    // A time that is still to come does not warn, yet creating goes on to the prompt just as for a
    // past one.
    std::string error;  // the whole error; "prompt" when creating went on to ask for the password
  };
  const std::vector<Case> cases = {
      {"+0s", true, "prompt"},  // equal to now counts as come
      {"+1s", false, "prompt"},
      {"2029-12-31T23:59:59Z", true, "prompt"},
      {"2030-01-01T00:00:00.5Z", true, "prompt"},
      {"2030-01-01T00:00:00.500000001Z", false, "prompt"},
      {"+1x", false, "единица срока: s, m, h, d, w, y"},
      {"когда-нибудь", false, "не понял дату «когда-нибудь»"},
  };
  for (const Case& c : cases) {
    base::VectorWriter out, err;
    // The environment has no variables and the clock always returns `now`. The sixth member is the
    // hidden prompt, and here it always fails.
    Console console{&out, &err, [](const std::string&) { return std::nullopt; }, [now] { return now; },
                    timezone::utc_time_zone().get(), [](std::string_view) -> base::Result<SecretBytes> { return Failure("prompt"); }};
    // `-p` with no value makes create ask for the new password. The input "in" is relative, but
    // the error is the prompt's, so nothing before the prompt failed on it.
    const std::vector<std::string> words = {"create", "x.vltx", "in", "-u", c.unlock, "-p"};
    base::Status status = dispatch(words, console);
    ASSERT_FALSE(status.ok()) << c.unlock;
    EXPECT_EQ(status.error().full(), c.error) << c.unlock;
    // A failed subcommand writes nothing to standard output.
    EXPECT_TRUE(out.bytes().empty());
    const std::string warning = "Внимание: время открытия уже наступило, архив можно будет открыть сразу.\n";
    // The warning is written at most once, and is the whole of standard error: no progress or
    // other notes precede it.
    EXPECT_EQ(std::string(as_text(err.bytes())), c.warns ? warning : "") << c.unlock;
  }
}

// A listed entry of the stored name `bytes`.
archive::ArchiveEntry named(std::string bytes, std::uint64_t size, std::optional<Instant> mtime, bool is_dir) {
  // The braced list is evaluated left to right, so the lossy UTF-8 form is built from `bytes`
  // before `bytes` is moved into the stored path.
  return archive::ArchiveEntry{base::to_utf8_lossy(bytes), size, mtime, is_dir, std::move(bytes)};
}

TEST(Dispatch, ListLines) {
  // A POSIX zone three hours east of UTC (POSIX writes the offset with the sign inverted). So the
  // 12:00:00Z entries below list at 15:00:00.
  const auto zone = timezone::posix_time_zone("<+03>-3").value();
  struct Case {
    archive::ArchiveEntry entry;
    std::string line;
  };
  // The size is right-aligned in 14 columns but never cut. The 20-digit maximum of uint64_t runs
  // past the column and simply makes the line longer. A missing time leaves an empty field between
  // two pairs of blanks, which gives four blanks in a row. A folder shows "<папка>" whatever size
  // it carries, even 4096.
  const std::vector<Case> cases = {
      {named("a.txt", 6, at("2029-06-01T12:00:00Z"), false), "             6  01.06.2029 15:00:00  a.txt\n"},
      {named("docs", 0, at("2029-06-01T12:00:00Z"), true), "       <папка>  01.06.2029 15:00:00  docs/\n"},
      {named("без времени", 0, std::nullopt, false), "             0    без времени\n"},
      {named("папка/без времени", 4096, std::nullopt, true), "       <папка>    папка/без времени/\n"},
      {named("huge", 99999999999999, std::nullopt, false), "99999999999999    huge\n"},
      {named("huger", 18446744073709551615u, std::nullopt, false), "18446744073709551615    huger\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_line(c.entry, *zone), c.line) << c.entry.stored_path;
}

// Names, comments and relays' answers come from outside: their control
// characters are shown written out, never sent to the terminal.
TEST(Dispatch, ControlCharactersFromOutsideAreWrittenOut) {
  // In UTC the time field would show the stored time unchanged, but all these entries have none.
  const auto zone = timezone::posix_time_zone("UTC0").value();
  // ESC and the line feed are each written as \x and two upper-case hex digits. The listing
  // therefore stays one line and sends no terminal sequence.
  EXPECT_EQ(entry_line(named("a\x1b[2J\nfake", 1, std::nullopt, false), *zone), "             1    a\\x1B[2J\\x0Afake\n");
  EXPECT_EQ(entry_line(named("d\rx", 0, std::nullopt, true), *zone), "       <папка>    d\\x0Dx/\n");
  // Names that hide or reorder what follows, and bytes that are not UTF-8.
  EXPECT_EQ(entry_line(named("invoice\u202Efdp.exe", 1, std::nullopt, false), *zone),
            "             1    invoice\\u202Efdp.exe\n");
  // The lone byte E9 is not valid UTF-8 and is written as \xE9. The next case shows that a name
  // typed as those four characters lists differently, because its backslash is doubled.
  EXPECT_EQ(entry_line(named("caf\xe9.txt", 1, std::nullopt, false), *zone), "             1    caf\\xE9.txt\n");
  // A name typed as that escape lists apart from the byte it names.
  EXPECT_EQ(entry_line(named("caf\\xE9.txt", 1, std::nullopt, false), *zone), "             1    caf\\\\xE9.txt\n");
  EXPECT_EQ(entry_line(named("a\\b", 0, std::nullopt, true), *zone), "       <папка>    a\\\\b/\n");

  // kNetworkAdvice and kClockAdvice begin with a line feed. The report keeps that one raw break
  // before the program's own advice line and writes out every other control character. A relay
  // text that only imitates the advice, as in "relay: \nПроверьте fake", gets its line feed
  // escaped.
  const std::pair<std::string, std::string> errors[] = {
      {"небезопасный путь в архиве: a\nb (недопустимый символ)",
       "Ошибка: небезопасный путь в архиве: a\\x0Ab (недопустимый символ)\n"},
      {"Нет связи с drand: http://r: \x1b]0;title\x07" + std::string(kNetworkAdvice),
       "Ошибка: Нет связи с drand: http://r: \\x1B]0;title\\x07\nПроверьте подключение к интернету и повторите "
       "попытку.\n"},
      {"relay: \nПроверьте fake", "Ошибка: relay: \\x0AПроверьте fake\n"},
      {"раунд: http://r: HTTP 425\x1b[2J" + std::string(kClockAdvice),
       "Ошибка: раунд: http://r: HTTP 425\\x1B[2J\nВозможно, часы компьютера спешат: проверьте дату и время.\n"},
  };
  for (const auto& [text, shown] : errors) EXPECT_EQ(error_report(Failure(text)), shown);
  // A context layered on a cause is shown outer first, joined by ": ".
  EXPECT_EQ(error_report(Failure("cause").context("outer")), "Ошибка: outer: cause\n");
}

// Refused entries are named one a line on standard error; what was restored
// is still counted on standard output, and the command fails with the count;
// a named path that matched no entry fails it too, named.
TEST(Dispatch, AnExtractionWithRefusedEntriesOrMissingPathsNamesThemAndFails) {
  struct Case {
    const char* what;
    ExtractReport report;
    std::string err;
    std::string error;  // empty: success
  };
  const std::string link = "небезопасная запись в архиве (ссылка или специальный файл): ";
  // Each report holds, in order: the count of restored objects, the count of refused entries, the
  // (path, reason) pairs it kept, and the named paths that matched nothing. In "more refused than
  // kept", 7 refused with one kept reason gives one "Пропущено:" line and "Пропущено ещё: 6" (7 −
  // 1). When both faults occur, the two error parts are joined by "; ".
  const Case cases[] = {
      {"none refused", ExtractReport{3, 0, {}}, "", ""},
      {"two refused",
       ExtractReport{5, 2, {{"docs/link", link + "docs/link"}, {"a\x1b[2J", link + "a\x1b[2J"}}},
       "Пропущено: " + link + "docs/link\nПропущено: " + link + base::visible_text("a\x1b[2J") + "\n",
       "не извлечено объектов: 2"},
      {"more refused than kept", ExtractReport{0, 7, {{"l", link + "l"}}},
       "Пропущено: " + link + "l\nПропущено ещё: 6\n", "не извлечено объектов: 7"},
      {"named paths that matched nothing", ExtractReport{1, 0, {}, {"no/such", "caf\xe9"}}, "",
       "в архиве нет: no/such, caf\\xE9"},
      {"both", ExtractReport{1, 1, {{"l", link + "l"}}, {"no/such"}}, "Пропущено: " + link + "l\n",
       "не извлечено объектов: 1; в архиве нет: no/such"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::VectorWriter out, err;
    base::Status s = report_extraction(c.report, "dest", out, err);
    // The count line goes to `out` even when the result is an error, so a partial extraction still
    // tells how much was restored.
    EXPECT_EQ(as_text(out.bytes()), "Извлечено объектов: " + std::to_string(c.report.objects) + " в dest\n");
    EXPECT_EQ(as_text(err.bytes()), c.err);
    // Refused names reach `err` written out; no raw ESC byte gets through.
    EXPECT_EQ(as_text(err.bytes()).find('\x1b'), std::string::npos);
    EXPECT_EQ(s.ok(), c.error.empty());
    if (!s.ok()) {
      EXPECT_EQ(s.error().full(), c.error);
    }
  }
}

TEST(Dispatch, SecondFactorLabelIsTheLastPathComponent) {
  // A trailing "/" or "/." still labels the archive by the name before it. A path ending in ".."
  // or naming only the root gives an empty label. A byte that is not UTF-8 is written out in the
  // label as in listings.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x.vltx", "x.vltx"},
      {"dir/sub/Мой архив.vltx", "Мой архив.vltx"},
      {"/abs/x.vltx", "x.vltx"},
      {"dir/x.vltx/", "x.vltx"},
      {"dir/x.vltx/.", "x.vltx"},
      {"dir/..", ""},
      {"..", ""},
      {"/", ""},
      {"bad\xff.vltx", "bad\\xFF.vltx"},
  };
  for (const auto& [path, label] : cases) EXPECT_EQ(totp_label(path), label) << path;
}

// One test folder, one loopback relay, a clock that the test sets.
class Session : public ::testing::Test {
 protected:
  // Collects everything one dispatch left behind, so that each test can check output, errors and
  // prompts together.
  struct Run {
    bool ok = false;
    std::string error;  // the full error when not ok
    // Made by error_report, and so includes the "Ошибка: " prefix, the written-out control
    // characters and the final line feed.
    std::string shown;  // the error line as standard error shows it
    std::string out, err;
    // Each prompt text is recorded when it is asked, including the one that fails once the answers
    // run out.
    std::vector<std::string> asked;  // the prompts, in order
  };

  void SetUp() override {
    dir_ = testkit::make_temp_dir("vltx-session");
    // relays_ starts as the one loopback relay. Tests may replace it before a run, because run
    // reads it only when the subcommand asks for a fetch context.
    relays_ = {relay_.base()};
    // The inputs: a file and a folder with a file, all from a known time.
    fs::create_directories(dir_ / "in" / "docs");
    write_file(dir_ / "in" / "a.txt", "hello\n");
    write_file(dir_ / "in" / "docs" / "b.txt", "world!!\n");
    // The folder's time is set last, after b.txt was written into it, so the write cannot move the
    // folder's time away from the known value.
    for (const char* p : {"in/a.txt", "in/docs/b.txt", "in/docs"}) set_mtime(dir_ / p, at("2029-06-01T12:00:00Z"));
  }
  // Removes the folder with every archive and extraction a test made.
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs one command line; the prompts take `answers` in order, and fail as
  // a missing terminal does once they are used up.
  Run run(const std::vector<std::string>& words, std::deque<std::string> answers = {}) {
    base::VectorWriter out, err;
    Run r;
    Console console{
        &out,
        &err,
        [this](const std::string& name) -> std::optional<std::string> {
          // Only variables that the test put into env_ exist; any other name reads as unset.
          auto it = env_.find(name);
          if (it == env_.end()) return std::nullopt;
          return it->second;
        },
        [this] { return now_; },
        timezone::utc_time_zone().get(),
        [&](std::string_view prompt) -> base::Result<SecretBytes> {
          r.asked.emplace_back(prompt);
          (void)err.write(base::as_bytes("<" + std::string(prompt) + ">"));
          // Mimics the error that a missing terminal gives, so the "no terminal" cases expect this
          // exact text.
          if (answers.empty()) return Failure("No such device or address");
          SecretBytes answer = SecretBytes::copy_of(std::string_view(answers.front()));
          answers.pop_front();
          return answer;
        },
        [this] {
          drand::FetchContext context = drand::default_fetch_context();
          // The seventh member builds the fetch context on each call. It takes the relay list and
          // this session's clock at that moment, so the drand check sees the same now_ as the rest
          // of the run.
          context.relays = relays_;
          context.clock = [this] { return now_; };
          context.timeout = testkit::kCeiling;  // the loopback relay answers long before
          return context;
        }};
    base::Status status = dispatch(words, console);
    r.ok = status.ok();
    if (!r.ok) {
      r.error = status.error().full();
      // Only a failed run gets an error and its shown form; on success both stay empty.
      r.shown = error_report(status.error());
    }
    r.out = std::string(as_text(out.bytes()));
    r.err = std::string(as_text(err.bytes()));
    return r;
  }

  // A new archive "name" of the inputs, openable now (round 12040883).
  void create_open_archive(const std::string& name, std::vector<std::string> extra = {},
                           std::deque<std::string> answers = {}) {
    // The archive is made to the served round with -u, so under the 2030 clock it opens at once.
    // `extra` options go after the unlock time, and `answers` feed any prompts they cause.
    std::vector<std::string> words = {"create", path(name), path("in/a.txt"), path("in/docs"), "-u",
                                      kServedRoundText};
    words.insert(words.end(), extra.begin(), extra.end());
    const Run r = run(words, std::move(answers));
    // A failure here ends the calling test, since nothing after it could hold.
    ASSERT_TRUE(r.ok) << r.error;
  }

  fs::path dir_;
  testkit::LoopbackRelay relay_;
  std::vector<std::string> relays_;
  // Later than the served round in 2024, so archives to it are open. Creating at this time also
  // records "Создан: 01.01.2030 00:00:00".
  Instant now_ = at("2030-01-01T00:00:00Z");
  // Looked up by the console's environment lambda, for example VLTX_2FA in the second-factor
  // tests.
  std::map<std::string, std::string> env_;
};

// The one note an opening writes to standard error before it asks the relay; without a terminal it
// draws no progress.
const std::string kNote = "Запрашиваю подпись drand для раунда 12040883…\n";
const std::string kPastWarning = "Внимание: время открытия уже наступило, архив можно будет открыть сразу.\n";

// Walks one archive through create, info, list, test, both extract forms, add and delete. Each
// step sees the previous step's archive on disk, and the relay's request log shows which steps
// went online.
TEST_F(Session, EverySubcommandOnAnArchiveWhoseTimeHasCome) {
  Run r = run({"create", path("x.vltx"), path("in/a.txt"), path("in/docs"), "-u", kServedRoundText, "--comment",
               "Отпуск 2030"});
  ASSERT_TRUE(r.ok) << r.error;
  // A time that has come prints no "Осталось" line: the result has only the path and the opening
  // time with its round.
  EXPECT_EQ(r.out, "Создан " + path("x.vltx") + "\nОткроется: 14.10.2024 17:13:33 (раунд drand 12040883)\n");
  EXPECT_EQ(r.err, kPastWarning);  // no progress lines where there is no terminal
  EXPECT_TRUE(relay_.requests().empty());  // creating works offline

  r = run({"info", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Архив:      " + path("x.vltx") + "\n" +
                       "Размер:     " + std::to_string(fs::file_size(dir_ / "x.vltx")) + " байт\n" +
                       "Создан:     01.01.2030 00:00:00\n"
                       "Откроется:  14.10.2024 17:13:33\n"
                       "Статус:     время наступило, можно открывать\n"
                       "drand:      quicknet, раунд 12040883\n"
                       "Пароль:     нет\n"
                       "2FA:        нет\n"
                       "Комментарий: Отпуск 2030\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(relay_.requests().empty());  // so does info

  r = run({"list", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out,
            "             6  01.06.2029 12:00:00  a.txt\n"
            "       <папка>  01.06.2029 12:00:00  docs/\n"
            "             8  01.06.2029 12:00:00  docs/b.txt\n");
  EXPECT_EQ(r.err, kNote);  // listing draws no progress
  // The only request so far is list's: create and info never asked the relay.
  ASSERT_EQ(relay_.requests().size(), 1u);
  EXPECT_NE(relay_.requests()[0].target.find("/public/12040883"), std::string::npos);

  r = run({"test", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  // a.txt is 6 bytes and docs/b.txt is 8 bytes, 14 in all. The folder docs counts as the third
  // object but adds no bytes.
  EXPECT_EQ(r.out, "Ошибок не найдено: 3 объектов, 14 байт.\n");
  EXPECT_EQ(r.err, kNote);

  // "x" runs extract, and -o names the output folder.
  r = run({"x", path("x.vltx"), "-o", path("out")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Извлечено объектов: 3 в " + path("out") + "\n");
  EXPECT_EQ(read_file(dir_ / "out" / "a.txt"), "hello\n");
  EXPECT_EQ(read_file(dir_ / "out" / "docs" / "b.txt"), "world!!\n");

  // Naming "docs" restores the folder and the one file in it, 2 objects, and leaves a.txt out.
  r = run({"extract", path("x.vltx"), "docs", "--output", path("only-docs")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Извлечено объектов: 2 в " + path("only-docs") + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "only-docs" / "a.txt"));

  r = run({"add", path("x.vltx"), path("in/a.txt"), "--into", "new/place"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Добавлено.\n");
  // Without --into the file lands at the root under its own name, which is why b.txt is listed at
  // the top level below.
  r = run({"add", path("x.vltx"), path("in/docs/b.txt")});  // no --into: the root
  ASSERT_TRUE(r.ok) << r.error;

  // A path that matches nothing, or an empty one, is an error that names it,
  // for extract as for delete, and nothing goes.
  struct Unmatched {
    std::vector<std::string> words;
    std::string error;
    std::string out;
  };
  // "d" runs delete. A path of "/" counts as empty, just like "". An unmatched name makes extract
  // fail, but extract has still written the count of what it restored, 0 or 2. An empty path fails
  // before anything is written.
  const Unmatched unmatched[] = {
      {{"d", path("x.vltx"), "docs", "nothing-here"}, "в архиве нет: nothing-here", ""},
      {{"d", path("x.vltx"), ""}, "пустой путь внутри архива", ""},
      {{"d", path("x.vltx"), "docs", "/"}, "пустой путь внутри архива", ""},
      {{"x", path("x.vltx"), "no/such", "-o", path("typo")}, "в архиве нет: no/such",
       "Извлечено объектов: 0 в " + path("typo") + "\n"},
      {{"x", path("x.vltx"), "docs", "no/such", "-o", path("typo")}, "в архиве нет: no/such",
       "Извлечено объектов: 2 в " + path("typo") + "\n"},
      {{"x", path("x.vltx"), "", "-o", path("empty")}, "пустой путь внутри архива", ""},
  };
  const std::uint64_t size_before = fs::file_size(dir_ / "x.vltx");
  for (const Unmatched& c : unmatched) {
    SCOPED_TRACE(c.words[0] + " " + c.words[2]);
    r = run(c.words);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.out, c.out);
  }
  // The archive's size did not change over all the failed runs, so no deletion went through.
  EXPECT_EQ(fs::file_size(dir_ / "x.vltx"), size_before);
  // An extraction refused for its empty path created no output folder.
  EXPECT_FALSE(fs::exists(dir_ / "empty"));
  r = run({"d", path("x.vltx"), "docs"});
  ASSERT_TRUE(r.ok) << r.error;
  // Deleting "docs" removes the folder and the b.txt inside it, 2 objects; the root-level b.txt
  // added earlier stays.
  EXPECT_EQ(r.out, "Удалено объектов: 2.\n");

  r = run({"l", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out,
            "             6  01.06.2029 12:00:00  a.txt\n"
            "             6  01.06.2029 12:00:00  new/place/a.txt\n"
            "             8  01.06.2029 12:00:00  b.txt\n");
  // The header survived both rewrites.
  r = run({"info", path("x.vltx")});
  // The comment given at creation is still in the header after the add and delete rewrites.
  EXPECT_NE(r.out.find("Комментарий: Отпуск 2030\n"), std::string::npos) << r.out;
}

// Stored names that are not UTF-8 are named on the command line by their
// bytes, for extract and delete alike.
TEST_F(Session, NamesThatAreNotUtf8AreNamedByTheirBytes) {
  // The bytes FF and FE can never appear in UTF-8. The command line must therefore name this entry
  // by exactly the bytes stored for it.
  const std::string bad = "bad-\xff\xfe-name.txt";
  write_file(dir_ / "in" / bad, "bytes");
  Run r = run({"create", path("x.vltx"), path("in/" + bad), path("in/a.txt"), "-u", kServedRoundText});
  ASSERT_TRUE(r.ok) << r.error;
  r = run({"extract", path("x.vltx"), bad, "-o", path("out")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Извлечено объектов: 1 в " + path("out") + "\n");
  EXPECT_EQ(read_file(dir_ / "out" / bad), "bytes");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "a.txt"));
  r = run({"list", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  // The listing writes each of the two bytes out as \xFF and \xFE rather than as a replacement
  // character.
  EXPECT_NE(r.out.find("  bad-\\xFF\\xFE-name.txt\n"), std::string::npos) << r.out;
  r = run({"delete", path("x.vltx"), bad});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Удалено объектов: 1.\n");
  r = run({"list", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  // Only a.txt is left, so delete removed exactly the entry named by its bytes.
  EXPECT_EQ(r.out, "             6  01.06.2029 12:00:00  a.txt\n");
}

// A FIFO or a socket given as the archive is refused at once by every
// command: nothing waits for a writer that never comes.
TEST_F(Session, AnArchiveThatIsNoRegularFileIsRefusedAtOnce) {
  // A FIFO that no writer ever opens would make a plain open for reading block forever. Every
  // command must refuse it by its file type instead.
  ASSERT_EQ(::mkfifo(path("fifo.vltx").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = path("sock.vltx");
  // sun_path has a fixed size, so the path and its terminating NUL must fit. The copy below takes
  // size() + 1 bytes to include that NUL.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // bind makes the socket file at the path. The socket never listens; only the file type matters
  // here.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const std::string name : {"fifo.vltx", "sock.vltx"}) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", path(name)},
        {"list", path(name)},
        {"test", path(name)},
        {"extract", path(name), "-o", path("out")},
        {"add", path(name), path("in/a.txt")},
        {"delete", path(name), "a.txt"},
    };
    for (const auto& words : commands) {
      SCOPED_TRACE(words[0] + " " + name);
      const Run r = run(words);
      EXPECT_FALSE(r.ok);
      // Every command gives the same error and names the path the same way; creating and adding
      // are refused before they write anything.
      EXPECT_EQ(r.error, "открытие " + path(name) + ": не обычный файл");
    }
  }
  ::close(sock);
  // Neither a refusal nor create reached the relay.
  EXPECT_TRUE(relay_.requests().empty());
}

// A writer that finds the archive held by another says so once and waits.
TEST_F(Session, AWriterThatMustWaitSaysSoOnce) {
  create_open_archive("x.vltx");
  // The test holds an exclusive flock on the archive itself, so the add below finds the archive
  // held and must wait.
  const int held = ::open(path("x.vltx").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Run r;
  // The writer runs on its own thread, because its lock request blocks until the test closes
  // `held`.
  std::thread writer([&] { r = run({"add", path("x.vltx"), path("in/a.txt"), "--into", "again"}); });
  // The waiting writer shows in the system's table of locks as a blocked
  // request ("->") on the archive's inode.
  struct stat st {};
  ASSERT_EQ(::stat(path("x.vltx").c_str(), &st), 0);
  // In /proc/locks the inode number ends the device:inode field. Searching for ":" + inode + " "
  // matches that field and not a longer number that merely contains these digits.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  // Polls until the kernel lists a blocked request ("->") on this inode. Only then is the lock
  // released, so the wait is proven and not merely hoped for.
  const bool waiting = testkit::wait_until([&] {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
  });
  ::close(held);
  writer.join();
  EXPECT_TRUE(waiting) << "the writer never waited";
  ASSERT_TRUE(r.ok) << r.error;
  const std::string note = "ожидаю: архив занят другой операцией\n";
  const std::size_t at = r.err.find(note);
  ASSERT_NE(at, std::string::npos) << r.err;
  // A second search from just past the first match finds nothing, so the waiting note was written
  // exactly once.
  EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << r.err;
}

TEST_F(Session, CommentAndNamesReachTheTerminalWrittenOut) {
  // The input file's own name holds ESC, a terminal sequence and a line feed. Any of these would
  // reach the terminal if the name were printed raw.
  write_file(dir_ / "in" / "evil\x1b[2J\nname", "x");
  Run r = run({"create", path("x.vltx"), path("in/evil\x1b[2J\nname"), "-u", kServedRoundText, "--comment",
               "line one\n\x1b[31mfake line"});
  ASSERT_TRUE(r.ok) << r.error;
  r = run({"info", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(r.out.find("Комментарий: line one\\x0A\\x1B[31mfake line\n"), std::string::npos) << r.out;
  r = run({"list", path("x.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.out.ends_with("  evil\\x1B[2J\\x0Aname\n")) << r.out;
  // The listing has one entry, and exactly one line feed shows that the line feed in its name was
  // written out.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(Session, ALockedArchive) {
  // One day ahead of the clock is exactly the time of round 66913012.
  Run r = run({"create", path("later.vltx"), path("in/a.txt"), "-u", "+1d", "--comment", "   "});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Создан " + path("later.vltx") +
                       "\nОткроется: 02.01.2030 00:00:00 (раунд drand 66913012)\nОсталось:  1 дн 0 ч 0 мин\n");
  EXPECT_EQ(r.err.find("Внимание"), std::string::npos);

  // Ten and a half hours later, 13 h 30 min are left until 02.01.2030 00:00:00.
  now_ = at("2030-01-01T10:30:00Z");
  r = run({"info", path("later.vltx")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.out, "Архив:      " + path("later.vltx") + "\n" +
                       "Размер:     " + std::to_string(fs::file_size(dir_ / "later.vltx")) + " байт\n" +
                       "Создан:     01.01.2030 00:00:00\n"
                       "Откроется:  02.01.2030 00:00:00\n"
                       "Осталось:   13 ч 30 мин\n"
                       "Статус:     заперт\n"
                       "drand:      quicknet, раунд 66913012\n"
                       "Пароль:     нет\n"
                       "2FA:        нет\n");  // a blank comment is not stored

  // The relay does not know the round: locked until its time.
  r = run({"list", path("later.vltx")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "архив ещё заперт до 02.01.2030 00:00:00 (осталось 13 ч 30 мин)");
  EXPECT_EQ(r.err, "Запрашиваю подпись drand для раунда 66913012…\n");
  // The locked error leaves standard output empty, though the drand note was already written.
  EXPECT_EQ(r.out, "");

  // Just after the round's time a relay that has no beacon yet still means
  // "locked", with nothing left to wait.
  now_ = at("2030-01-02T00:00:10Z");
  r = run({"test", path("later.vltx")});
  EXPECT_EQ(r.error, "архив ещё заперт до 02.01.2030 00:00:00 (осталось 0 мин 0 с)");
  r = run({"info", path("later.vltx")});
  EXPECT_NE(r.out.find("Статус:     время наступило, можно открывать\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Осталось"), std::string::npos) << r.out;
}

// drand publishes a round every three seconds: a time just past may fall to
// a round still to come. create takes the round before it, already out, so
// "можно открыть сразу" holds; a time whose round is out stays as given.
TEST_F(Session, ATimeJustPastTakesTheRoundAlreadyPublished) {
  // Two seconds past the served round. Round 12040884 comes out at kServedRoundTime + 3, so it is
  // not out yet.
  now_ = Instant{kServedRoundTime + 2, 0};
  const std::string opens_at_once = "\nОткроется: 14.10.2024 17:13:33 (раунд drand 12040883)\n";
  // 17:13:34 is kServedRoundTime + 1 and "+0s" is kServedRoundTime + 2, both inside round
  // 12040884, which is still to come. create takes round 12040883 for both. 17:13:33 is that
  // round's own time and stays as given.
  for (const char* unlock : {"2024-10-14T17:13:34Z", "+0s", "2024-10-14T17:13:33Z"}) {
    SCOPED_TRACE(unlock);
    Run r = run({"create", path("x.vltx"), path("in/a.txt"), "-u", unlock});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "Создан " + path("x.vltx") + opens_at_once);  // nothing left to wait
    EXPECT_EQ(r.err, kPastWarning);
    // Each archive opens at once through the loopback relay, which serves only round 12040883, so
    // the earlier round was really the one taken.
    r = run({"list", path("x.vltx")});
    EXPECT_TRUE(r.ok) << r.error;
  }
}

TEST_F(Session, TheRoundsTimeDecidesBetweenLockedAndOpen) {
  // One second after round 12040883 falls to round 12040884, two seconds
  // later (an archive made so by another program).
  now_ = Instant{kServedRoundTime + 2, 0};
  // The core's create is called directly and is not rounded back to a published round. The unlock
  // time of kServedRoundTime + 1 thus falls to round 12040884, due at kServedRoundTime + 3.
  archive::CreateOptions options;
  options.unlock_at = Instant{kServedRoundTime + 1, 0};
  ASSERT_TRUE(archive::create_archive(dir_ / "x.vltx", {dir_ / "in" / "a.txt"}, options, {}, [this] { return now_; }).ok());
  Run r = run({"info", path("x.vltx")});
  // info shows the round's time, 17:13:36, not the stored unlock time of 17:13:34. At
  // kServedRoundTime + 2 one second is left, and the status is locked.
  EXPECT_NE(r.out.find("Откроется:  14.10.2024 17:13:36\nОсталось:   0 мин 1 с\nСтатус:     заперт\n"),
            std::string::npos)
      << r.out;
  // At the round's own second the archive counts as open, and the "Осталось" line is gone.
  now_ = Instant{kServedRoundTime + 3, 0};
  r = run({"info", path("x.vltx")});
  EXPECT_NE(r.out.find("Откроется:  14.10.2024 17:13:36\nСтатус:     время наступило, можно открывать\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Session, SecondFactorFromTheOptionTheVariableAndThePrompt) {
  // A failed creation never shows the secret it made.
  Run r = run({"create", path("dir/../x.vltx"), path("in/a.txt"), "-u", kServedRoundText, "--2fa"});
  ASSERT_FALSE(r.ok);  // "dir" does not exist
  EXPECT_EQ(r.out, "");

  r = run({"create", path("Мой архив.vltx"), path("in/a.txt"), "-u", kServedRoundText, "--2fa"});
  ASSERT_TRUE(r.ok) << r.error;
  const std::string intro =
      "\n2FA: сохраните этот секрет. Без него архив не открыть, восстановить его нельзя.\n  Секрет:  ";
  const std::size_t block = r.out.find(intro);
  ASSERT_NE(block, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, block), "Создан " + path("Мой архив.vltx") +
                                        "\nОткроется: 14.10.2024 17:13:33 (раунд drand 12040883)\n");
  const std::size_t secret_end = r.out.find('\n', block + intro.size());
  const std::string secret = r.out.substr(block + intro.size(), secret_end - block - intro.size());
  // 32 Base32 digits in 8 groups of 4 with 7 blanks between them make 32 + 7 = 39 characters.
  ASSERT_EQ(secret.size(), 39u) << secret;  // 32 Base32 digits in groups of 4
  std::string digits = secret;
  std::erase(digits, ' ');
  std::string lower = digits;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The link carries the label percent-encoded, the Cyrillic as UTF-8 bytes and the blank as %20,
  // and the secret with no blanks.
  EXPECT_EQ(r.out.substr(secret_end),
            "\n  Ссылка:  otpauth://totp/Veltrix:%D0%9C%D0%BE%D0%B9%20%D0%B0%D1%80%D1%85%D0%B8%D0%B2.vltx?secret=" +
                digits + "&issuer=Veltrix&algorithm=SHA1&digits=6&period=30\n");
  const std::string link = r.out.substr(r.out.find("otpauth://"), r.out.size() - 1 - r.out.find("otpauth://"));
  r = run({"info", path("Мой архив.vltx")});
  EXPECT_NE(r.out.find("Пароль:     нет\n2FA:        да\n"), std::string::npos) << r.out;

  const std::string other_secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
  // The text a window would save: the secret sits among other lines and a copy of the link. It is
  // read as the variable's value, and the archive path in it plays no part.
  const std::string saved_file = "Veltrix 2FA\nArchive: /home/u/Мой архив.vltx\nSecret: " + secret + "\nLink: " + link;
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::optional<std::string> env;
    std::deque<std::string> answers;
    std::vector<std::string> asked;
    std::string error;  // empty: the listing works
  };
  // The factor is taken from --2fa first, then from VLTX_2FA, then from the prompt. A lower-case
  // secret with no blanks, a pasted link or a saved file all give the same secret. A variable that
  // is set but empty counts as given and is not asked for. The advice kCodeForSecret is added only
  // when the input looks like a six-digit code, with or without a blank, and never for seven
  // digits.
  const std::vector<Case> cases = {
      {"option", {"--2fa", secret}, std::nullopt, {}, {}, ""},
      {"option in lower case without blanks", {"--2fa", lower}, std::nullopt, {}, {}, ""},
      {"variable", {}, secret, {}, {}, ""},
      {"the link the console printed", {"--2fa", link}, std::nullopt, {}, {}, ""},
      {"the text of the file the window saves", {}, saved_file, {}, {}, ""},
      {"the link typed at the prompt", {}, std::nullopt, {link}, {"Секрет 2FA (Base32): "}, ""},
      {"the option wins over the variable", {"--2fa", secret}, other_secret, {}, {}, ""},
      {"prompt", {}, std::nullopt, {secret}, {"Секрет 2FA (Base32): "}, ""},
      {"a password for an archive without one is ignored", {"-p", "pw", "--2fa", secret}, std::nullopt, {}, {}, ""},
      {"another secret", {"--2fa", other_secret}, std::nullopt, {}, {}, "Неверный пароль или секрет 2FA."},
      {"an empty variable is given, not asked for", {}, "", {}, {}, "секрет 2FA слишком короткий"},
      {"not Base32",
       {"--2fa", "1111 0000 1111 0000"},
       std::nullopt,
       {},
       {},
       "секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)"},
      {"the app's code instead of the secret",
       {"--2fa", "123456"},
       std::nullopt,
       {},
       {},
       "секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)" + std::string(kCodeForSecret)},
      {"the app's code at the prompt, as the app shows it",
       {},
       std::nullopt,
       {"123 456"},
       {"Секрет 2FA (Base32): "},
       "секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)" + std::string(kCodeForSecret)},
      {"seven digits are no code",
       {},
       "1234567",
       {},
       {},
       "секрет 2FA должен быть в формате Base32 (буквы A–Z и цифры 2–7)"},
      {"no terminal", {}, std::nullopt, {}, {"Секрет 2FA (Base32): "}, "No such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.clear();
    // A case with no `env` leaves VLTX_2FA unset, not set to empty.
    if (c.env) env_["VLTX_2FA"] = *c.env;
    std::vector<std::string> words = {"list", path("Мой архив.vltx")};
    words.insert(words.end(), c.options.begin(), c.options.end());
    r = run(words, c.answers);
    EXPECT_EQ(r.asked, c.asked);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.out, "             6  01.06.2029 12:00:00  a.txt\n");
    } else {
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.out, "");
    }
    // The drand note follows the prompts and comes only once the factors are read.
    const bool reached_drand = c.error.empty() || c.error == "Неверный пароль или секрет 2FA.";
    EXPECT_EQ(r.err.size() >= kNote.size() && r.err.substr(r.err.size() - kNote.size()) == kNote, reached_drand)
        << r.err;
  }
}

TEST_F(Session, FactorsTheHeaderDoesNotAskForAreIgnored) {
  create_open_archive("plain.vltx");
  // The header of this archive asks for no factor. The malformed variable, the password and the
  // one-character secret must all go unread.
  env_["VLTX_2FA"] = "not base32 at all!";
  const Run r = run({"list", path("plain.vltx"), "-p", "whatever", "--2fa", "1"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.asked.empty());
  // The drand note is all of standard error, so no prompt was echoed before it.
  EXPECT_EQ(r.err, kNote);
}

// The password tests pay for the full Argon2id stretch (64 MiB, 3 passes).
TEST_F(Session, PasswordAndSecondFactorTogether) {
  // -p and --2fa without values ask for the new password twice; the secret is generated, not asked
  // for.
  Run r = run({"create", path("both.vltx"), path("in/a.txt"), "-u", kServedRoundText, "-p", "--2fa"},
              {"пароль 1", "пароль 1"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.asked, (std::vector<std::string>{"Новый пароль: ", "Повторите пароль: "}));
  const std::string marker = "  Секрет:  ";
  const std::size_t at_secret = r.out.find(marker);
  ASSERT_NE(at_secret, std::string::npos) << r.out;
  // The secret's 39 characters start right after the marker, as the previous test measured.
  const std::string secret = r.out.substr(at_secret + marker.size(), 39);
  r = run({"info", path("both.vltx")});
  EXPECT_NE(r.out.find("Пароль:     да\n2FA:        да\n"), std::string::npos) << r.out;

  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::deque<std::string> answers;
    std::vector<std::string> asked;
    std::string error;  // empty: the listing works
  };
  // When both factors are missing, the password is asked first. An empty password answer fails as
  // "Нужен пароль.", and a wrong password gives the same wording as a wrong secret.
  const std::vector<Case> cases = {
      {"both on the command line", {"-p", "пароль 1", "--2fa", secret}, {}, {}, ""},
      {"both asked, the password first",
       {},
       {"пароль 1", secret},
       {"Пароль: ", "Секрет 2FA (Base32): "},
       ""},
      {"-p without a value asks", {"-p", "--2fa", secret}, {"пароль 1"}, {"Пароль: "}, ""},
      {"a wrong password", {"-p", "пароль 2", "--2fa", secret}, {}, {}, "Неверный пароль или секрет 2FA."},
      {"an empty answer", {"--2fa", secret}, {""}, {"Пароль: "}, "Нужен пароль."},
      {"no terminal for the password", {"--2fa", secret}, {}, {"Пароль: "}, "No such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = {"list", path("both.vltx")};
    words.insert(words.end(), c.options.begin(), c.options.end());
    r = run(words, c.answers);
    EXPECT_EQ(r.asked, c.asked);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.out, "             6  01.06.2029 12:00:00  a.txt\n");
    } else {
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.out, "");
    }
  }
  // Prompts come before the drand note.
  r = run({"list", path("both.vltx")}, {"пароль 1", secret});
  // Standard error holds exactly the two echoed prompts and then the drand note, so the prompts
  // come before the network.
  EXPECT_EQ(r.err, "<Пароль: ><Секрет 2FA (Base32): >" + kNote);
}

TEST_F(Session, CreateAsksForTheNewPasswordTwice) {
  struct Case {
    const char* what;
    std::deque<std::string> answers;
    std::string error;      // empty: created
    std::string password;   // the info line's value when created
  };
  // The second answer must match the first byte for byte: "один" and "одиН" differ in one letter's
  // case. Two empty answers create an archive without a password. When the repeat cannot be asked,
  // nothing is created.
  const std::vector<Case> cases = {
      {"different answers", {"один", "одиН"}, "пароли не совпадают", ""},
      {"two empty answers: no password", {"", ""}, "", "нет"},
      {"the repeat is missing", {"один"}, "No such device or address", ""},
      {"equal answers", {"один", "один"}, "", "да"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own archive, p0 to p3, so no case finds a file left by another.
    const std::string archive = path("p" + std::to_string(n++) + ".vltx");
    Run r = run({"create", archive, path("in/a.txt"), "-u", kServedRoundText, "--password"}, c.answers);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      r = run({"info", archive});
      EXPECT_NE(r.out.find("Пароль:     " + c.password + "\n"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.out, "");
      // A creation refused at the prompts leaves no archive file behind.
      EXPECT_FALSE(fs::exists(archive));
    }
  }
  // The password of the last archive opens it.
  Run r = run({"test", path("p3.vltx"), "-p", "один"});
  EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(Session, UnreachableRelaysGiveTheNetworkText) {
  create_open_archive("x.vltx");
  testkit::RefusingPort refusing;
  // Both relays refuse connections. The second differs only by its path, so the error must name
  // each address attempt.
  relays_ = {refusing.base(), refusing.base() + "/second"};
  const Run r = run({"extract", path("x.vltx"), "-o", path("out")});
  EXPECT_FALSE(r.ok);
  const std::string first = "Нет связи с drand: ";
  const std::string second = "\nПроверьте подключение к интернету и повторите попытку.";
  ASSERT_GT(r.error.size(), first.size() + second.size());
  EXPECT_EQ(r.error.substr(0, first.size()), first);
  EXPECT_EQ(r.error.substr(r.error.size() - second.size()), second);
  // The one line break separates the failure text from the network advice; the relays' own texts
  // stay on the first line.
  EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
  EXPECT_NE(r.error.find("; "), std::string::npos) << r.error;  // both relays are named
  EXPECT_EQ(r.err, kNote);
  // No output folder is made when the signature cannot be had.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Every way the relays or the header can stop an opening is worded as the
// core's opening words it (the window shows the same words), with the
// program's advice line where there is one; a foreign chain is refused before
// any relay is asked.
TEST_F(Session, OpeningFailuresAreWordedAsTheCoreTellsThemApart) {
  create_open_archive("x.vltx");
  write_file(dir_ / "foreign.vltx", read_file(dir_ / "x.vltx"));
  // foreign.vltx is a byte copy of x.vltx, relocked to the test chain so that its header names a
  // chain other than quicknet.
  testkit::relock_to_test_chain(dir_ / "foreign.vltx");
  // The same hash in upper-case digits names the same chain; the header of
  // ours that says so was changed, which the payload shows.
  std::string bytes = read_file(dir_ / "x.vltx");
  const std::string hash(drand::kQuicknet.hash);
  std::string upper = hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Only the hex case of the chain hash in the header changes. The case with this archive expects
  // the integrity failure, because the header is checked against the payload.
  bytes.replace(bytes.find(hash), hash.size(), upper);
  write_file(dir_ / "upper.vltx", bytes);
  {
    // This archive is due at the session's starting time. Under a clock of 00:02:00 its round is
    // two minutes old, and a relay that answers "too early" brings the clock advice.
    Run r = run({"create", path("soon.vltx"), path("in/a.txt"), "-u", "2030-01-01T00:00:00Z"});
    ASSERT_TRUE(r.ok) << r.error;
  }
  testkit::RefusingPort refusing;
  using B = testkit::RelayBehaviour;
  struct Case {
    const char* what;
    std::string archive;
    B behaviour;
    std::vector<std::string> relays;
    Instant now;
    std::string starts;  // the text begins so
    std::string advice;  // the second line, if any
  };
  const Instant past = at("2030-01-01T00:00:00Z");
  // Each case sets the relay's behaviour, the relay list and the clock, and gives the start of the
  // expected text and the advice line when there is one. The foreign chain is refused before any
  // relay is asked.
  const Case cases[] = {
      {"another chain", "foreign.vltx", B::Serve, {relay_.base()}, past,
       "неподдерживаемая сеть drand " + std::string(tlock::test_chain::kChainHash), ""},
      {"a forged signature", "x.vltx", B::ForgedSignature, {relay_.base()}, past,
       "Узел drand прислал подпись раунда 12040883, которая не прошла проверку ключом сети (" + relay_.base(), ""},
      {"an old round at a relay that lacks it", "x.vltx", B::NotFound, {relay_.base()}, past,
       "Узел drand не выдаёт раунд 12040883, хотя его время (2024-10-14 17:13:33 UTC) давно прошло (" +
           relay_.base() + ": HTTP 404)",
       ""},
      {"a round due by minutes", "soon.vltx", B::TooEarly, {relay_.base()}, at("2030-01-01T00:02:00Z"),
       "drand ещё не опубликовал раунд ", std::string(kClockAdvice)},
      {"no connection", "x.vltx", B::Serve, {refusing.base()}, past, "Нет связи с drand: " + refusing.base(),
       std::string(kNetworkAdvice)},
      {"a relay that answers HTTP 500", "x.vltx", B::ServerError, {relay_.base()}, past,
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + relay_.base() + ": HTTP 500)", ""},
      {"a relay that answers with a malformed record", "x.vltx", B::MalformedJson, {relay_.base()}, past,
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + relay_.base() + ": ", ""},
      {"a relay that answers another round", "x.vltx", B::OtherRound, {relay_.base()}, past,
       "Узел drand ответил, но не дал подписи раунда 12040883 (" + relay_.base() + ": вернул раунд 12040884)", ""},
      {"an upper-case chain hash", "upper.vltx", B::Serve, {relay_.base()}, past,
       "архив повреждён или ключ неверен (проверка целостности не пройдена)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay_.set_behaviour(c.behaviour);
    relays_ = c.relays;
    now_ = c.now;
    drand::FetchContext context = drand::default_fetch_context();
    context.relays = c.relays;
    context.clock = [&] { return c.now; };
    // The core's own opening runs with the same relays and clock, and its wording is the reference
    // that the console's error is compared with below.
    const archive::Unlock core = archive::unlock_by_drand(dir_ / c.archive, {}, context);
    // Counted after the core's call, which may itself have asked the relay, so that only the
    // console run's requests are compared.
    const std::size_t asked = relay_.requests().size();
    const Run r = run({"test", path(c.archive)});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with(c.starts)) << r.error;
    // Without advice the error stays on one line; with advice, it ends with it.
    EXPECT_TRUE(c.advice.empty() ? r.error.find('\n') == std::string::npos : r.error.ends_with(c.advice)) << r.error;
    if (!core.opened.ok()) {
      // The same words, but for how long the network library tried ("after 0 ms").
      const auto untimed = [](const std::string& text) {
        // The network library reports how long it tried, which differs between the two calls, so "
        // after N ms" is blanked in both texts before they are compared.
        return std::regex_replace(text, std::regex(" after [0-9]+ ms"), " after … ms");
      };
      const std::string_view advice = base::error_advice(core.opened.error());
      EXPECT_EQ(untimed(r.error), untimed(base::error_message(core.opened.error()) +
                                          (advice.empty() ? "" : "\n" + std::string(advice))));
    }
    if (c.archive == "foreign.vltx") {
      // The foreign chain is refused from the header alone: no request is made and no drand note
      // is written.
      EXPECT_EQ(relay_.requests().size(), asked);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.starts_with("Запрашиваю подпись drand для раунда ")) << r.err;
    }
  }
}

// An archive locked to another drand chain never opens here: `info` says so
// in the words opening uses, and names that chain instead of quicknet and a
// time that would be quicknet's.
TEST_F(Session, InfoOfAnotherChainSaysWhatOpeningSays) {
  create_open_archive("x.vltx");
  write_file(dir_ / "foreign.vltx", read_file(dir_ / "x.vltx"));
  testkit::relock_to_test_chain(dir_ / "foreign.vltx");
  const std::string chain(tlock::test_chain::kChainHash);
  const Run info = run({"info", path("foreign.vltx")});
  ASSERT_TRUE(info.ok) << info.error;
  // For a foreign chain there is no "Откроется" line, since a time worked out from quicknet's
  // rounds would be wrong. The status has the same words as the refused opening, and the drand
  // line names the chain's hash instead of quicknet.
  EXPECT_EQ(info.out, "Архив:      " + path("foreign.vltx") + "\n" +
                          "Размер:     " + std::to_string(fs::file_size(dir_ / "foreign.vltx")) + " байт\n" +
                          "Создан:     01.01.2030 00:00:00\n"
                          "Статус:     неподдерживаемая сеть drand " + chain + "\n"
                          "drand:      " + chain + ", раунд 12040883\n"
                          "Пароль:     нет\n"
                          "2FA:        нет\n");
  const Run list = run({"list", path("foreign.vltx")});
  EXPECT_FALSE(list.ok);
  EXPECT_EQ(list.error, "неподдерживаемая сеть drand " + chain);
  // Neither info nor the refused list asked the relay.
  EXPECT_TRUE(relay_.requests().empty());
  EXPECT_EQ(list.err, "");  // no relay asked, so no note that one is

}

// An archive that holds an entry of its own name, extracted into its own
// folder: the entry is refused by name, the command fails, and the archive
// still opens as before.
TEST_F(Session, ExtractingAnArchiveOverItselfIsRefused) {
  fs::create_directories(dir_ / "packed");
  write_file(dir_ / "packed" / "self.vltx", "not the archive\n");
  // The archive packs a file that has the archive's own name, so extracting into the archive's
  // folder would write that entry over the archive being read.
  ASSERT_TRUE(run({"create", path("self.vltx"), path("packed/self.vltx"), path("in/a.txt"), "-u",
                   kServedRoundText}).ok);
  const std::string sealed = read_file(dir_ / "self.vltx");
  const Run r = run({"extract", path("self.vltx"), "-o", dir_.string()});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "не извлечено объектов: 1");
  // a.txt is still restored and counted, while the entry named like the archive is refused.
  EXPECT_EQ(r.out, "Извлечено объектов: 1 в " + dir_.string() + "\n");
  EXPECT_NE(r.err.find("Пропущено: нельзя заменить извлекаемый архив: self.vltx\n"), std::string::npos) << r.err;
  // The archive's bytes are unchanged, and the test command below still opens it.
  EXPECT_TRUE(read_file(dir_ / "self.vltx") == sealed);
  EXPECT_EQ(read_file(dir_ / "a.txt"), "hello\n");
  EXPECT_TRUE(run({"test", path("self.vltx")}).ok);
}

// Every message that names a path from the command line writes it out as
// the result lines do: a name with a literal backslash and one with a byte
// that is not UTF-8 never read the same ("caf\\xE9" against "caf\xE9").
TEST_F(Session, EveryMessageThatNamesAPathWritesItOut) {
  create_open_archive("x.vltx");
  struct Case {
    const char* what;
    // Runs inside the folder of the case's name before the command, to leave there the FIFO, file,
    // folder or link the case needs. An empty function means the folder stays empty.
    std::function<void(const fs::path& folder)> prepare;  // in the folder of that name
    std::function<std::vector<std::string>(const std::string& folder)> words;
    // Each message names the path as the user gave it, written out. The folder part, which differs
    // between the two runs, is marked "{}".
    std::string error;  // "{}" is the folder, written out
  };
  const std::string served = kServedRoundText;
  const Case cases[] = {
      {"info of a missing archive", {}, [](const std::string& f) { return std::vector<std::string>{"info", f + "/a.vltx"}; },
       "открытие {}/a.vltx: No such file or directory"},
      {"list of a missing archive", {}, [](const std::string& f) { return std::vector<std::string>{"list", f + "/a.vltx"}; },
       "открытие {}/a.vltx: No such file or directory"},
      {"an archive that is no regular file",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "fifo.vltx").c_str(), 0600), 0); },
       [](const std::string& f) { return std::vector<std::string>{"test", f + "/fifo.vltx"}; },
       "открытие {}/fifo.vltx: не обычный файл"},
      {"a missing input of create", {},
       [&](const std::string& f) {
         return std::vector<std::string>{"create", path("new.vltx"), f + "/missing.txt", "-u", served};
       },
       "нет доступа к {}/missing.txt: No such file or directory"},
      {"a missing input of add", {},
       [&](const std::string& f) { return std::vector<std::string>{"add", path("x.vltx"), f + "/missing.txt"}; },
       "нет доступа к {}/missing.txt: No such file or directory"},
      {"an input that is a FIFO",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0600), 0); },
       [&](const std::string& f) { return std::vector<std::string>{"create", path("new.vltx"), f + "/fifo", "-u", served}; },
       "нельзя упаковать: {}/fifo (именованный канал)"},
      {"an output folder under a file", [](const fs::path& f) { write_file(f / "file", "x"); },
       [&](const std::string& f) { return std::vector<std::string>{"extract", path("x.vltx"), "-o", f + "/file/dest"}; },
       "папка {}/file/dest: Not a directory"},
      {"an archive in a missing folder", {},
       [&](const std::string& f) {
         return std::vector<std::string>{"create", f + "/missing/a.vltx", path("in/a.txt"), "-u", served};
       },
       "нельзя создать файл в папке назначения {}/missing: No such file or directory"},
      {"an archive in place of a folder", [](const fs::path& f) { fs::create_directory(f / "folder.vltx"); },
       [&](const std::string& f) { return std::vector<std::string>{"create", f + "/folder.vltx", path("in/a.txt"), "-u", served}; },
       "запись {}/folder.vltx: не обычный файл"},
      {"an archive in place of a link to nothing",
       [](const fs::path& f) { fs::create_symlink("nowhere", f / "dangling.vltx"); },
       [&](const std::string& f) { return std::vector<std::string>{"create", f + "/dangling.vltx", path("in/a.txt"), "-u", served}; },
       "запись {}/dangling.vltx: ссылка на несуществующий файл"},
      {"an archive packed into itself by create", [](const fs::path& f) { write_file(f / "self.vltx", "x"); },
       [&](const std::string& f) { return std::vector<std::string>{"create", f + "/self.vltx", f + "/self.vltx", "-u", served}; },
       "нельзя упаковать архив в самого себя: {}/self.vltx"},
      {"an archive added to itself", [&](const fs::path& f) { fs::copy_file(dir_ / "x.vltx", f / "own.vltx"); },
       [](const std::string& f) { return std::vector<std::string>{"add", f + "/own.vltx", f + "/own.vltx"}; },
       "нельзя упаковать архив в самого себя: {}/own.vltx"},
  };
  // The first name is typed as the four characters \xE9, the second holds the single byte E9.
  // Written out, they must still read differently.
  const std::string names[] = {"caf\\xE9", "caf\xE9"};  // typed as text; the byte E9
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> shown;
    for (const std::string& name : names) {
      const fs::path folder = dir_ / name;
      // A fresh folder for each run, so a FIFO or file left by the previous name's run cannot
      // change the outcome.
      fs::remove_all(folder);
      fs::create_directories(folder);
      if (c.prepare) c.prepare(folder);
      const Run r = run(c.words(folder.string()));
      ASSERT_FALSE(r.ok);
      std::string error = c.error;
      // The expected text gets the folder written out in the same way the program writes paths.
      error.replace(error.find("{}"), 2, base::visible_text(folder.native()));
      EXPECT_EQ(r.shown, "Ошибка: " + error + "\n");
      shown.push_back(r.shown);
    }
    // The typed backslash is shown doubled, while the real byte is shown as a single \xE9, so the
    // two messages differ.
    EXPECT_NE(shown[0].find("/caf\\\\xE9"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("/caf\\xE9"), std::string::npos) << shown[1];
    EXPECT_NE(shown[0], shown[1]);
  }
}

TEST_F(Session, FailuresWriteNothingToStandardOutput) {
  // A file that is no archive at all, long enough that reading it does not stop at its size alone.
  write_file(dir_ / "not-an-archive.vltx", "just text, long enough to be read as a preamble\n");
  struct Case {
    std::vector<std::string> words;
    std::string error_starts;
  };
  // A missing archive fails on opening, before `-p` could ask for anything. The last case names
  // a.txt both as the new archive and as its input, and a.txt must come out unchanged.
  const std::vector<Case> cases = {
      {{"info", path("missing.vltx")}, "открытие " + path("missing.vltx") + ": "},
      {{"list", path("missing.vltx"), "-p"}, "открытие " + path("missing.vltx") + ": "},
      {{"test", path("not-an-archive.vltx")}, ""},
      {{"create", path("new.vltx"), path("in/missing.txt"), "-u", "+1d"}, ""},
      {{"create", path("in/a.txt"), path("in/a.txt"), "-u", "+1d"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    // Read again before each case, so any case that wrote into a.txt would show up as a
    // difference.
    const std::string before = read_file(dir_ / "in" / "a.txt");
    const Run r = run(c.words);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.substr(0, c.error_starts.size()), c.error_starts) << r.error;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.asked.empty());
    EXPECT_EQ(r.err.find("Запрашиваю"), std::string::npos);
    // No failed create leaves a new.vltx behind.
    EXPECT_FALSE(fs::exists(dir_ / "new.vltx"));
    EXPECT_EQ(read_file(dir_ / "in" / "a.txt"), before);
  }
  // None of these failures asked the relay.
  EXPECT_TRUE(relay_.requests().empty());
}

}  // namespace
}  // namespace vltx::console

/*
 * Checks progress drawing by the bytes it writes. ProgressPercent is fed reports directly, with
 * its output collected in a VectorWriter. ProgressLine is driven through its callback, whose phase
 * names come from archive::phase_display_name, and it is dropped at the end of a scope so that its
 * destructor's line end shows. A writer that always fails checks that every report still answers
 * true.
 */
#include "progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.hpp"

using vltx::archive::ProgressPhase;

namespace vltx::console {
namespace {

struct Report {
  const char* phase;
  std::uint64_t done, total;
};

// One run on a fresh terminal ProgressPercent: the reports fed in order, the exact bytes expected,
// and last_percent() afterwards.
struct Case {
  const char* what;
  std::vector<Report> reports;
  std::string drawn;
  std::uint64_t last_percent;
};

TEST(ProgressPercent, DrawsEachNewPercentageOnce) {
  // Each percentage is done * 100 / total in whole numbers, so 2 of 3 gives 200 / 3 = 66. 9 of
  // 1000 gives 0, which equals the starting last percentage and so is not drawn. A total of 0
  // returns before anything is counted.
  const std::vector<Case> cases = {
      {"nothing to count", {{"Извлечение", 0, 0}, {"Извлечение", 5, 0}}, "", 0},
      {"zero percent is never drawn by a fresh callback", {{"Извлечение", 0, 100}, {"Извлечение", 9, 1000}}, "", 0},
      {"1, 1, 2 draw twice",
       {{"Извлечение", 1, 100}, {"Извлечение", 1, 100}, {"Извлечение", 2, 100}},
       "\rИзвлечение:   1%\rИзвлечение:   2%",
       2},
      {"the percentage is rounded down", {{"Упаковка файлов", 2, 3}}, "\rУпаковка файлов:  66%", 66},
      {"100 ends the line",
       {{"Расшифровка и проверка", 50, 100}, {"Расшифровка и проверка", 100, 100}},
       "\rРасшифровка и проверка:  50%\rРасшифровка и проверка: 100%\n",
       100},
      {"a phase left short of 100 ends at 100 when the next one begins",
       {{"Расшифровка и проверка", 99, 100}, {"Упаковка файлов", 5, 100}},
       "\rРасшифровка и проверка:  99%\rРасшифровка и проверка: 100%\n\rУпаковка файлов:   5%",
       5},
      {"a new phase at the last percentage is not redrawn until it changes",
       {{"Расшифровка и проверка", 100, 100}, {"Извлечение", 10, 10}, {"Извлечение", 1, 10}},
       "\rРасшифровка и проверка: 100%\n\rИзвлечение:  10%",
       10},
      {"large byte counts", {{"Извлечение", 1ull << 50, 1ull << 51}}, "\rИзвлечение:  50%", 50},
  };
  // Each case gets a fresh writer and ProgressPercent, so no phase or percentage carries over
  // between cases.
  for (const Case& c : cases) {
    base::VectorWriter out;
    ProgressPercent progress(out, true);
    for (const Report& r : c.reports) EXPECT_TRUE(progress.report(r.phase, r.done, r.total)) << c.what;
    EXPECT_EQ(std::string(base::as_text(out.bytes())), c.drawn) << c.what;
    EXPECT_EQ(progress.last_percent(), c.last_percent) << c.what;
  }
}

// On a terminal a line ends at 100 % when its operation succeeds, where it
// stands when it fails; elsewhere nothing is drawn at all.
TEST(ProgressLine, EndsAt100OnATerminalAndDrawsNothingElsewhere) {
  struct LineCase {
    const char* what;
    bool terminal;
    std::vector<archive::Progress> reports;
    bool succeeded;
    std::string drawn;
  };
  // A report at 0 % draws nothing but still records its phase, so complete() draws that phase at
  // 100 %. A report with total 0 records no phase, so complete() draws nothing.
  const std::vector<LineCase> cases = {
      {"a payload read stops short of 100",
       true,
       {{"", 40, 100, ProgressPhase::Extract}, {"", 97, 100, ProgressPhase::Extract}},
       true,
       "\rИзвлечение:  40%\rИзвлечение:  97%\rИзвлечение: 100%\n"},
      {"already at 100", true, {{"", 10, 10, ProgressPhase::Extract}}, true, "\rИзвлечение: 100%\n"},
      {"a small read that never passed 0 %", true, {{"", 0, 100, ProgressPhase::DecryptVerify}}, true,
       "\rРасшифровка и проверка: 100%\n"},
      {"adding: reading, then packing",
       true,
       {{"", 99, 100, ProgressPhase::DecryptVerify}, {"a.txt", 60, 100, ProgressPhase::Packing}},
       true,
       "\rРасшифровка и проверка:  99%\rРасшифровка и проверка: 100%\n\rУпаковка файлов:  60%\rУпаковка файлов: 100%\n"},
      {"a failure ends the line where it stands",
       true,
       {{"", 40, 100, ProgressPhase::Extract}},
       false,
       "\rИзвлечение:  40%\n"},
      {"nothing to count", true, {{"", 0, 0, ProgressPhase::Extract}}, true, ""},
      {"no reports", true, {}, true, ""},
      {"not a terminal", false, {{"", 40, 100, ProgressPhase::Extract}, {"", 100, 100, ProgressPhase::Extract}}, true, ""},
      {"not a terminal, failed", false, {{"", 40, 100, ProgressPhase::Extract}}, false, ""},
  };
  for (const LineCase& c : cases) {
    base::VectorWriter out;
    {
      // The inner scope ends the ProgressLine before its output is compared, so the destructor's
      // end_line() has already run; after a failure it adds the lone "\n".
      ProgressLine line(out, c.terminal);
      for (const archive::Progress& p : c.reports) EXPECT_TRUE(line.callback()(p)) << c.what;
      if (c.succeeded) {
        line.complete();
        // The first complete() leaves the line closed at 100 % with finished_ equal to phase_, so
        // the second one writes nothing.
        line.complete();  // once only
      }
    }
    EXPECT_EQ(std::string(base::as_text(out.bytes())), c.drawn) << c.what;
  }
}

// A writer that always fails, like standard error on a closed pipe.
class BrokenWriter final : public base::Writer {
 public:
  // Every write fails, and ProgressPercent discards the status it gets back.
  base::Status write(std::span<const std::uint8_t>) override { return base::Failure("broken pipe", base::IoKind::BrokenPipe); }
};

TEST(ProgressPercent, AWriteFailureNeverStopsTheOperation) {
  BrokenWriter out;
  ProgressPercent progress(out, true);
  EXPECT_TRUE(progress.report("Извлечение", 1, 2));
  EXPECT_TRUE(progress.report("Извлечение", 2, 2));
  // last_percent() still follows the reports, since draw ignores what the write returned.
  EXPECT_EQ(progress.last_percent(), 100u);
}

}  // namespace
}  // namespace vltx::console

/*
 * Tests the console progress drawing. ProgressPercent writes "\r<phase>: NNN%" only when the whole
 * percentage changes, and ends the line at 100. ProgressLine labels each ProgressPhase and closes
 * a line left short of 100 on end() or destruction. A writer that always fails checks that drawing
 * errors never make a report return false.
 */
#include "unlock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.hpp"

namespace vltx::console {
namespace {

// One report call: the phase label and the done and total counts.
struct Report {
  const char* phase;
  std::uint64_t done, total;
};

// Reports fed to a fresh ProgressPercent, with the exact bytes it must write and the percentage it
// must remember.
struct Case {
  const char* what;
  std::vector<Report> reports;
  std::string drawn;
  std::uint64_t last_percent;
};

TEST(ProgressPercent, DrawsEachNewPercentageOnce) {
  // Percentages are right-aligned in three columns and rounded down (2 of 3 is 66), and a zero
  // total draws nothing. After 100 in one phase, another phase at 100 stays silent until its
  // percentage moves to 10.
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
      {"a new phase at the last percentage is not redrawn until it changes",
       {{"Расшифровка и проверка", 100, 100}, {"Извлечение", 10, 10}, {"Извлечение", 1, 10}},
       "\rРасшифровка и проверка: 100%\n\rИзвлечение:  10%",
       10},
      {"large byte counts", {{"Извлечение", 1ull << 50, 1ull << 51}}, "\rИзвлечение:  50%", 50},
  };
  for (const Case& c : cases) {
    VectorWriter out;
    ProgressPercent progress(out);
    for (const Report& r : c.reports) EXPECT_TRUE(progress.report(r.phase, r.done, r.total)) << c.what;
    EXPECT_EQ(std::string(as_text(out.bytes())), c.drawn) << c.what;
    EXPECT_EQ(progress.last_percent(), c.last_percent) << c.what;
  }
}

TEST(ProgressLine, EndsALineLeftShortOf100AndStartsANewPhaseOnItsOwnLine) {
  VectorWriter out;
  {
    ProgressLine line(out);
    // Reading an old payload stops short of 100 %, then packing begins.
    EXPECT_TRUE(line.callback()(Progress{"", 99, 100, ProgressPhase::DecryptVerify}));
    EXPECT_TRUE(line.callback()(Progress{"a.txt", 5, 100, ProgressPhase::Packing}));
    EXPECT_TRUE(line.callback()(Progress{"a.txt", 60, 100, ProgressPhase::Packing}));
    // The line stopped at 60 %, so end() adds the newline that 100 % would have written.
    line.end();
    line.end();  // once only
  }
  EXPECT_EQ(std::string(as_text(out.bytes())),
            "\rРасшифровка и проверка:  99%\n\rУпаковка файлов:   5%\rУпаковка файлов:  60%\n");

  VectorWriter finished;
  {
    ProgressLine line(finished);
    EXPECT_TRUE(line.callback()(Progress{"", 10, 10, ProgressPhase::Extract}));
  }  // ended at 100 %: nothing more
  EXPECT_EQ(std::string(as_text(finished.bytes())), "\rИзвлечение: 100%\n");

  VectorWriter silent;
  { ProgressLine line(silent); }
  EXPECT_TRUE(silent.bytes().empty());
}

// A writer that always fails, like standard error on a closed pipe.
class BrokenWriter final : public Writer {
 public:
  Status write(std::span<const std::uint8_t>) override { return Failure("broken pipe", IoKind::BrokenPipe); }
};

// Reports still return true, and the percentage still advances to 100, when every write fails.
TEST(ProgressPercent, AWriteFailureNeverStopsTheOperation) {
  BrokenWriter out;
  ProgressPercent progress(out);
  EXPECT_TRUE(progress.report("Извлечение", 1, 2));
  EXPECT_TRUE(progress.report("Извлечение", 2, 2));
  EXPECT_EQ(progress.last_percent(), 100u);
}

}  // namespace
}  // namespace vltx::console

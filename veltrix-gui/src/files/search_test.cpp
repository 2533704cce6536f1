#include "files/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "testing/tree.hpp"

namespace veltrix::files {
namespace {

using testing::TempTree;

std::vector<std::string> relative(const TempTree& t, std::vector<std::string> paths) {
  for (std::string& p : paths) p = p.substr(t.root().size() + 1);
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(Search, NamesBelowAFolder) {
  TempTree t;
  t.dir("docs/report");
  t.file("docs/report/Report.TXT");
  t.file("docs/report.txt");
  t.file("docs/other.md");
  t.file(".report-hidden");
  t.file("Отчёт.pdf");
  t.file("my report .txt");
  t.file("report\xff.bin");
  struct Case {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"REPORT",
       {".report-hidden", "docs/report", "docs/report.txt", "docs/report/Report.TXT", "my report .txt",
        "report\xff.bin"}},
      {"ОТЧЁТ", {"Отчёт.pdf"}},                 // Cyrillic case folded
      {" report ", {"my report .txt"}},        // blanks are part of the query
      {"docs", {"docs"}},                      // only names match, not the folders above
      {"\uFFFD", {"report\xff.bin"}},          // bad bytes match as U+FFFD
      {"", {}},
      {"nothing-like-this", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(relative(t, search_folder(t.root(), c.query)), c.found) << c.query;
}

TEST(Search, LinksAreMatchedButNeverEntered) {
  TempTree t;
  t.dir("a/b");
  t.file("a/b/target.txt");
  t.link(t.root(), "a/b/loop-to-root");     // a loop through a link
  t.link("..", "a/loop-up");
  t.link("a/b", "shortcut");
  auto found = search_folder(t.root(), "o");
  EXPECT_EQ(relative(t, found), (std::vector<std::string>{"a/b/loop-to-root", "a/loop-up", "shortcut"}));
  // Nothing was reached through a link: every hit below "shortcut" would name it.
  for (const std::string& p : search_folder(t.root(), "target")) EXPECT_EQ(p, t.path("a/b/target.txt"));
}

TEST(Search, UnprobedMountPointsAreNotEntered) {
  TempTree t;
  t.dir("mnt/nas/share");
  t.file("mnt/nas/share/nas-file");
  t.file("mnt/nas-note");
  MountSet unprobed{t.path("mnt/nas")};
  EXPECT_EQ(relative(t, search_folder(t.root(), "nas", {}, &unprobed)),
            (std::vector<std::string>{"mnt/nas", "mnt/nas-note"}));
  EXPECT_EQ(relative(t, search_folder(t.root(), "nas")),
            (std::vector<std::string>{"mnt/nas", "mnt/nas-note", "mnt/nas/share/nas-file"}));
}

TEST(Search, FifosAndUnreadableFoldersAreHarmless) {
  TempTree t;
  t.fifo("pipe.vltx");
  t.dir("sealed");
  t.file("sealed/pipe-inside");
  std::string failure = testing::as_unprivileged(t.root(), [&]() -> std::string {
    std::string sealed = t.path("sealed2");
    if (::mkdir(sealed.c_str(), 0700) != 0) return "mkdir";
    t.file("sealed2/pipe-secret");
    if (::chmod(sealed.c_str(), 0) != 0) return "chmod";
    auto found = search_folder(t.root(), "pipe");
    std::set<std::string> got(found.begin(), found.end());
    if (got.count(t.path("pipe.vltx")) == 0) return "the FIFO was not found by name";
    if (got.count(t.path("sealed2/pipe-secret")) != 0) return "an unreadable folder was read";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(Search, CapsOnAGeneratedTree) {
  TempTree t;
  // 30 folders of 1000 files each: 30,030 entries, more than the walk gathers.
  for (int d = 0; d < 30; ++d) {
    std::string dir = "d" + std::to_string(d);
    t.dir(dir);
    for (int f = 0; f < 1000; ++f) t.file(dir + "/match-" + std::to_string(f));
  }
  FolderSearchCut cut;
  auto found = search_folder(t.root(), "MATCH", {}, nullptr, &cut);
  EXPECT_EQ(found.size(), 500u);
  EXPECT_TRUE(cut.results_capped);
  EXPECT_TRUE(cut.walk_stopped);

  // The walk stops after 20,000 gathered entries: with a result cap out of the
  // way, the matches are the files of the first folders read.
  auto all = search_folder(t.root(), "match", {20000, 1000000}, nullptr, &cut);
  EXPECT_TRUE(cut.walk_stopped) << "the caller is told that entries were left unseen";
  EXPECT_FALSE(cut.results_capped);
  // 30 folders gathered first, then whole folders of 1000 files until the cap.
  EXPECT_EQ(all.size(), 20000u - 30u);
  std::set<std::string> folders;
  for (const std::string& p : all) folders.insert(p.substr(0, p.rfind('/')));
  EXPECT_EQ(folders.size(), 20u);  // 19 whole folders and part of a 20th

  // Depth first, the folder found last is read first.
  FolderSearchLimits small{5, 100};
  TempTree u;
  u.dir("x/deep/deeper");
  u.file("x/deep/deeper/leaf");
  auto few = search_folder(u.root(), "e", small, nullptr, &cut);
  EXPECT_EQ(relative(u, few), (std::vector<std::string>{"x/deep", "x/deep/deeper", "x/deep/deeper/leaf"}));
  EXPECT_FALSE(cut.walk_stopped) << "4 entries, all seen";
}

// The search says when its limits left something out, and only then: at
// the limits and one past them, for the walk and for the matches.
TEST(Search, TheCutIsToldAtItsLimits) {
  TempTree t;
  for (int f = 0; f < 5; ++f) t.file("match-" + std::to_string(f));
  struct Case {
    FolderSearchLimits limits;
    std::size_t found;
    bool walk_stopped, results_capped;
  };
  const Case cases[] = {
      {{5, 100}, 5, false, false},  // exactly the limit: all seen
      {{4, 100}, 4, true, false},   // one more entry than the walk takes
      {{6, 100}, 5, false, false},
      {{100, 5}, 5, false, false},  // exactly as many matches as kept
      {{100, 4}, 4, false, true},
      {{3, 2}, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limits.max_walked) + " " + std::to_string(c.limits.max_results));
    FolderSearchCut cut;
    EXPECT_EQ(search_folder(t.root(), "match", c.limits, nullptr, &cut).size(), c.found);
    EXPECT_EQ(cut.walk_stopped, c.walk_stopped);
    EXPECT_EQ(cut.results_capped, c.results_capped);
  }
  // The walk reads on into the next folder to learn whether anything is left.
  TempTree u;
  u.dir("a/b");
  FolderSearchCut cut;
  (void)search_folder(u.root(), "a", {1, 100}, nullptr, &cut);
  EXPECT_TRUE(cut.walk_stopped);
}

TEST(Search, ArchiveEntryPaths) {
  std::vector<std::string> entries = {"docs", "docs/2024/Plan.txt", "docs/notes.md", "Фото/Лето.JPG", "readme"};
  struct Case {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"docs/", {"docs/2024/Plan.txt", "docs/notes.md"}},  // a folder's name finds what lies below
      {"PLAN", {"docs/2024/Plan.txt"}},
      {"лето", {"Фото/Лето.JPG"}},
      {"e", {"docs/notes.md", "readme"}},  // Latin e only: the Cyrillic е is another letter
      {"Е", {"Фото/Лето.JPG"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(search_entry_paths(entries, c.query), c.found) << c.query;

  std::vector<std::string> many(1500, "a/x.txt");
  EXPECT_EQ(search_entry_paths(many, "X.TXT").size(), 1500u);  // no limit in an archive
  auto idx = search_entries(entries, "DOCS", [](const std::string& p) -> std::string_view { return p; });
  EXPECT_EQ(idx, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace veltrix::files

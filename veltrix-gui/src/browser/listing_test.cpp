// Places, rows, selection rules, status texts, favourites and search on a
// real temporary tree, with the Russian tables current.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/actions.hpp"
#include "browser/draw.hpp"
#include "browser/listing.hpp"
#include "files/favorites.hpp"
#include "lang/language.hpp"
#include "testing/language_sandbox.hpp"

namespace veltrix::browser {

using app::AppState;
using app::ArchiveView;
using app::DriveTarget;
using app::FileSystemTarget;
using app::FolderLocation;
using app::InArchiveTarget;
using app::ListEntry;
using app::LocalTime;
using app::RowTarget;
using app::SearchResult;
using app::SearchWindow;
using app::SortColumn;
using app::StatusLine;
using app::SteadyTime;
using app::ThisComputer;
using app::archive_view;
using app::ask_delete_selected;
using app::confirm_delete;
using app::go_to_search_result;
using app::run_search;
using lang::set_language;
using lang::system_error_words;
using lang::tr;

namespace {

using testing::slurp;
using testing::spit;

using namespace std::chrono_literals;

// Runs listing.cpp's operations on a real temporary tree inside a LanguageSandbox; the expected
// texts show the Russian tables are current, and the app-data directory with favorites.txt and
// settings.json lives in the sandbox. The Browser fixture creates the tree, points the services
// hooks at the browser operations, and view_archive shows an opened ArchiveView and builds its
// rows. Most tests are table-driven: a sequence of clicks, header steps or typed addresses, each
// checked against the expected selection, order or folder. Helpers build archive entries whose
// path and stored path start equal, and find rows by display name, because sorting moves them.
vltx::archive::ArchiveEntry entry(std::string path, bool is_dir, std::uint64_t size = 0,
                                  std::optional<vltx::base::Instant> mtime = vltx::base::Instant{1700000000, 0}) {
  vltx::archive::ArchiveEntry e;
  e.path = path;
  e.stored_path = std::move(path);
  e.is_dir = is_dir;
  e.size = size;
  e.mtime = mtime;
  return e;
}

// Display names in listing order, for comparing the order as a whole.
std::vector<std::string> names(const AppState& app) {
  std::vector<std::string> out;
  for (const ListEntry& row : app.listing) out.push_back(row.name);
  return out;
}

// Gives the index of the first row with this display name, or none. Tests that sort or select use
// it instead of fixed indices.
std::optional<std::size_t> row_named(const AppState& app, const std::string& name) {
  for (std::size_t i = 0; i < app.listing.size(); ++i) {
    if (app.listing[i].name == name) return i;
  }
  return std::nullopt;
}

class Browser : public ::testing::Test {
 protected:
  // env_ is declared before root_, so it is built first and root_ can be derived from it.
  // install_services makes app_.services call the browser operations.
  Browser() : env_("veltrix-browser"), root_(env_.root() / "tree") {
    fs::create_directories(root_);
    install_services(app_);
  }

  // An archive in view, opened, with `entries`.
  void view_archive(std::vector<vltx::archive::ArchiveEntry> entries, std::string inner = "") {
    ArchiveView view;
    view.path = root_ / "box.vltx";
    view.inner_folder = std::move(inner);
    view.entries = std::move(entries);
    app_.location = std::move(view);
    refresh_listing(app_);
  }

  testing::LanguageSandbox env_;
  fs::path root_;
  AppState app_;
};

// ---- Selection and sorting rules --------------------------------------------------------------

TEST(RowClicks, FollowTheTableSelectionRules) {
  // After this click, the expected selection and anchor.
  struct Click {
    std::size_t row;
    bool ctrl, shift;
    std::set<std::size_t> selection;
    std::optional<std::size_t> anchor;
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
  };
  // Tracing the first case: a click on 2 gives {2} with anchor 2. Shift on 5 gives 2..5, and Shift
  // back on 0 replaces that with 0..2. Ctrl+Shift on 7 adds 2..7 to {0,1,2}, giving 0..7, and the
  // anchor stays 2.
  const Case cases[] = {
      {"click, shift, shift back, ctrl+shift",
       {{2, false, false, {2}, 2}, {5, false, true, {2, 3, 4, 5}, 2}, {0, false, true, {0, 1, 2}, 2},
        {7, true, true, {0, 1, 2, 3, 4, 5, 6, 7}, 2}}},
      {"ctrl removes a selected row and anchors there",
       {{1, false, false, {1}, 1}, {3, true, false, {1, 3}, 3}, {3, true, false, {1}, 3}, {5, false, true, {3, 4, 5}, 3}}},
      {"shift without an anchor acts as a plain click", {{4, false, true, {4}, 4}}},
      {"ctrl+shift without an anchor acts as a ctrl click", {{4, true, true, {4}, 4}, {6, true, false, {4, 6}, 6}}},
  };
  // Each case starts with an empty selection and no anchor, so cases do not affect each other.
  for (const Case& c : cases) {
    std::set<std::size_t> selection;
    std::optional<std::size_t> anchor;
    for (const Click& k : c.clicks) {
      apply_row_click(selection, anchor, k.row, k.ctrl, k.shift);
      EXPECT_EQ(selection, k.selection) << c.name << " at row " << k.row;
      EXPECT_EQ(anchor, k.anchor) << c.name << " at row " << k.row;
    }
  }
}

TEST_F(Browser, HeaderClicksFlipOrSwitchTheSortAndKeepTheSelection) {
  spit(root_ / "b.txt", "bb");
  spit(root_ / "A.txt", "aaaa");
  spit(root_ / "c.txt", "");
  fs::create_directories(root_ / "zdir");
  open_folder(app_, root_);
  // The default order puts folders first and compares names without case, so "A.txt" comes before
  // "b.txt".
  EXPECT_EQ(names(app_), (std::vector<std::string>{"zdir", "A.txt", "b.txt", "c.txt"}));

  app_.selection = {*row_named(app_, "b.txt")};
  app_.selection_anchor = 0;
  struct Step {
    SortColumn click;
    SortColumn column;
    bool ascending;
    std::vector<std::string> order;
  };
  // Tracing the steps: Name again flips to descending with the folder still first. Size starts
  // ascending with sizes 0, 2, 4, then flips. Name, as a different column, starts ascending again.
  // After every step the selection follows "b.txt" and the anchor is cleared.
  const Step steps[] = {
      {SortColumn::Name, SortColumn::Name, false, {"zdir", "c.txt", "b.txt", "A.txt"}},
      {SortColumn::Size, SortColumn::Size, true, {"zdir", "c.txt", "b.txt", "A.txt"}},
      {SortColumn::Size, SortColumn::Size, false, {"zdir", "A.txt", "b.txt", "c.txt"}},
      {SortColumn::Name, SortColumn::Name, true, {"zdir", "A.txt", "b.txt", "c.txt"}},
  };
  for (const Step& s : steps) {
    apply_header_click(app_, s.click);
    EXPECT_EQ(app_.sort_column, s.column);
    EXPECT_EQ(app_.sort_ascending, s.ascending);
    EXPECT_EQ(names(app_), s.order);
    EXPECT_EQ(app_.selection, std::set<std::size_t>{*row_named(app_, "b.txt")});
    EXPECT_FALSE(app_.selection_anchor);
  }
}

TEST_F(Browser, SortDropsSelectedIndicesPastTheEnd) {
  spit(root_ / "a", "");
  open_folder(app_, root_);
  // Index 7 is past the single row, so sorting drops it and keeps 0.
  app_.selection = {0, 7};
  sort_listing(app_);
  EXPECT_EQ(app_.selection, std::set<std::size_t>{0});
}

TEST_F(Browser, SelectAllKeepsTheAnchor) {
  for (const char* n : {"a", "b", "c"}) spit(root_ / n, "");
  open_folder(app_, root_);
  app_.selection_anchor = 1;
  select_all(app_);
  EXPECT_EQ(app_.selection, (std::set<std::size_t>{0, 1, 2}));
  EXPECT_EQ(app_.selection_anchor, 1u);
}

// ---- Real folders ----------------------------------------------------------------------------

TEST_F(Browser, FolderRowsComeFromTheDirectoryRecords) {
  // Each entry here has one odd property: a leading-dot name, an upper-case extension, a symlink
  // to a folder, a FIFO, and a name with a non-UTF-8 byte and printf directives.
  spit(root_ / ".cfg", "x");
  spit(root_ / "report.PDF", std::string(1500, 'r'));
  fs::create_directories(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "link-to-real");
  ASSERT_EQ(::mkfifo((root_ / "pipe.vltx").c_str(), 0600), 0);
  const std::string bad = std::string("bad\xFF") + "%s%n##.txt";
  spit(root_ / bad, "12");

  open_folder(app_, root_);
  ASSERT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
  EXPECT_EQ(app_.address_text, root_.string());
  EXPECT_TRUE(app_.selection.empty());

  const auto& l = app_.listing;
  const ListEntry& hidden = l[*row_named(app_, ".cfg")];
  EXPECT_EQ(hidden.type_text, "Файл «CFG»");  // a leading dot starts the extension
  EXPECT_EQ(hidden.size, 1u);
  EXPECT_TRUE(hidden.modified);

  const ListEntry& link = l[*row_named(app_, "link-to-real")];
  // The symlink is listed as a non-folder with a size, so the directory records do not follow it.
  EXPECT_FALSE(link.is_dir);
  EXPECT_TRUE(link.size);

  const ListEntry& real = l[*row_named(app_, "real")];
  EXPECT_TRUE(real.is_dir);
  EXPECT_FALSE(real.size);
  EXPECT_EQ(real.type_text, "Папка с файлами");

  const ListEntry& pipe = l[*row_named(app_, "pipe.vltx")];
  EXPECT_FALSE(pipe.is_dir);
  EXPECT_EQ(l[*row_named(app_, "report.PDF")].type_text, "Файл «PDF»");

  // The name shows the byte that is not UTF-8 written out; the target keeps
  // the bytes.
  const auto shown = row_named(app_, "bad\\xFF%s%n##.txt");
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::get<FileSystemTarget>(l[*shown].target).path, root_ / bad);
}

TEST_F(Browser, UnreadableFolderGivesItsNoticeAndKeepsThePlace) {
  open_folder(app_, root_);
  const std::string before = app_.address_text;
  open_folder(app_, root_ / "missing");
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Ошибка");
  // The notice text must start with the translated key followed by the missing path. It must also
  // carry the system error's words.
  EXPECT_EQ(app_.notice->text.rfind("Не удалось открыть папку " + (root_ / "missing").string() + ":\n", 0), 0u)
      << app_.notice->text;
  EXPECT_NE(app_.notice->text.find("(os error 2)"), std::string::npos) << app_.notice->text;
  EXPECT_EQ(app_.address_text, before);

  // Root ignores permission bits, so that case is checked only for other users. Permissions are
  // restored afterwards so the sandbox can remove the folder.
  if (::geteuid() != 0) {
    fs::create_directories(root_ / "closed");
    fs::permissions(root_ / "closed", fs::perms::none);
    app_.notice.reset();
    open_folder(app_, root_ / "closed");
    EXPECT_TRUE(app_.notice);
    fs::permissions(root_ / "closed", fs::perms::owner_all);
  }
}

TEST_F(Browser, GoingUpWalksFoldersThenTheDriveList) {
  fs::create_directories(root_ / "a" / "b");
  open_folder(app_, root_ / "a" / "b");
  go_up(app_);
  EXPECT_EQ(std::get<FolderLocation>(app_.location).path, root_ / "a");
  EXPECT_TRUE(row_named(app_, "b"));

  // "/" has no parent, so going up leads to the drive list. Its first row is "/" as a drive with
  // neither size nor time.
  open_folder(app_, "/");
  go_up(app_);
  ASSERT_TRUE(std::holds_alternative<ThisComputer>(app_.location));
  EXPECT_EQ(app_.address_text, "Этот компьютер");
  ASSERT_FALSE(app_.listing.empty());
  EXPECT_EQ(app_.listing[0].name, "/");
  EXPECT_EQ(app_.listing[0].type_text, "Локальный диск");
  EXPECT_TRUE(std::holds_alternative<DriveTarget>(app_.listing[0].target));
  EXPECT_TRUE(app_.listing[0].is_dir);
  EXPECT_FALSE(app_.listing[0].size);
  EXPECT_FALSE(app_.listing[0].modified);

  const std::size_t drives = app_.listing.size();
  // Going up on the drive list leaves the place and the rows as they are.
  go_up(app_);
  EXPECT_TRUE(std::holds_alternative<ThisComputer>(app_.location));
  EXPECT_EQ(app_.listing.size(), drives);
}

// ---- Archive rows ----------------------------------------------------------------------------

// A line feed, an escape or a C1 character in a name is shown written out on
// its row (and in the address), never as a line break; the target keeps the
// bytes, and Enter on the written-out address opens the same folder.
TEST_F(Browser, ControlCharactersInNamesAreShownWrittenOut) {
  const fs::path odd = root_ / "new\nline";
  fs::create_directories(odd);
  spit(odd / "esc\x1b[2J.txt", "x");
  spit(odd / "c1\xC2\x85.txt", "x");
  // Covers the three kinds of odd character: an escape sequence, a C1 character and a bidi
  // override, each expected as an escape in the shown name.
  spit(odd / "invoice\u202Efdp.exe", "x");
  open_folder(app_, odd);
  EXPECT_EQ(app_.address_text, root_.string() + "/new\\x0Aline");
  EXPECT_EQ(names(app_), (std::vector<std::string>{"c1\\u0085.txt", "esc\\x1B[2J.txt", "invoice\\u202Efdp.exe"}));
  EXPECT_EQ(std::get<FileSystemTarget>(app_.listing[1].target).path, odd / "esc\x1b[2J.txt");
  // Enter on the escaped address must reopen the folder with the real newline, so the address bar
  // has to map the shown text back to the bytes.
  open_typed_address(app_);
  ASSERT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
  EXPECT_EQ(std::get<FolderLocation>(app_.location).path, odd);

  open_folder(app_, root_);
  EXPECT_EQ(names(app_), (std::vector<std::string>{"new\\x0Aline"}));

  view_archive({entry("in\nside/a.txt", false, 1), entry("tab\there.txt", false, 1)});
  EXPECT_EQ(names(app_), (std::vector<std::string>{"in\\x0Aside", "tab\\x09here.txt"}));
  std::get<ArchiveView>(app_.location).inner_folder = "in\nside";
  refresh_listing(app_);
  EXPECT_EQ(app_.address_text, (root_ / "box.vltx").string() + "/in\\x0Aside");
}

// "~" in the address bar is the home folder, "~/…" a folder in it; a
// folder named "~" in the folder shown is reached as "./~".
TEST_F(Browser, TheAddressBarTakesTildeAsTheHomeFolder) {
  const fs::path home = env_.root() / "home";
  fs::create_directories(home / "Documents");
  fs::create_directories(root_ / "~");
  open_folder(app_, root_);
  // Spaces around the text and a trailing slash are accepted. The "./" prefix reaches a folder
  // literally named "~" in the folder shown.
  const std::vector<std::pair<std::string, fs::path>> cases{
      {"~", home},
      {" ~/Documents ", home / "Documents"},
      {"~/Documents/", home / "Documents"},
      {"./~", root_ / "~"},
  };
  for (const auto& [typed, folder] : cases) {
    SCOPED_TRACE(typed);
    open_folder(app_, root_);
    app_.address_text = typed;
    open_typed_address(app_);
    ASSERT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
    EXPECT_EQ(std::get<FolderLocation>(app_.location).path, folder);
  }
}

TEST_F(Browser, ArchiveRowsListOneLevelWithImpliedFolders) {
  // "a" appears only inside deeper paths, so its row is an implied folder with no time. "top.VLTX"
  // gets the archive type despite its upper-case extension.
  view_archive({entry("a/b/c.txt", false, 3), entry("a/d.txt", false, 4), entry("top.VLTX", false, 0)});
  ASSERT_EQ(names(app_), (std::vector<std::string>{"a", "top.VLTX"}));
  EXPECT_TRUE(app_.listing[0].is_dir);
  EXPECT_FALSE(app_.listing[0].modified);
  EXPECT_EQ(app_.listing[0].target, RowTarget(InArchiveTarget{"a"}));
  EXPECT_EQ(app_.listing[1].type_text, "Архив Veltrix");
  EXPECT_EQ(app_.address_text, (root_ / "box.vltx").string());

  std::get<ArchiveView>(app_.location).inner_folder = "a";
  refresh_listing(app_);
  EXPECT_EQ(names(app_), (std::vector<std::string>{"b", "d.txt"}));
  EXPECT_EQ(app_.listing[1].size, 4u);
  EXPECT_EQ(app_.listing[1].target, RowTarget(InArchiveTarget{"a/d.txt"}));
  EXPECT_EQ(app_.address_text, (root_ / "box.vltx").string() + "/a");
  std::get<ArchiveView>(app_.location).inner_folder = "a/b";
  refresh_listing(app_);
  EXPECT_EQ(app_.address_text, (root_ / "box.vltx").string() + "/a/b");
}

// Enter on the address the bar shows inside an archive stays there; an
// address of another folder of the same archive goes to it.
TEST_F(Browser, EnterOnAnArchiveAddressGoesToThatFolderOfTheArchive) {
  const std::string box = (root_ / "box.vltx").string();
  struct Case {
    std::string inner;  // where the view is
    std::string typed;  // "": Enter on what the bar shows
    std::optional<std::string> goes_to;  // none: the notice "Такой папки нет."
  };
  // An empty `typed` means Enter on the address the bar already shows. " box/a/ " is trimmed to
  // "a". "box/a/b/c.txt" names a file, not a folder. "boxx/a" only shares the archive's text as a
  // prefix. The last two cases give the notice and keep the view where it was.
  const std::vector<Case> cases{
      {"", "", ""},
      {"a/b", "", "a/b"},
      {"in\nside", "", "in\nside"},
      {"a/b", " " + box + "/a/ ", "a"},
      {"a", box, ""},
      {"", box + "/empty", "empty"},
      {"", box + "/a/b/c.txt", std::nullopt},
      {"", box + "/nothing", std::nullopt},
      {"", box + "x/a", std::nullopt},
  };
  for (const Case& c : cases) {
    view_archive({entry("a/b/c.txt", false, 3), entry("in\nside/d.txt", false, 1), entry("empty", true)}, c.inner);
    if (!c.typed.empty()) app_.address_text = c.typed;
    const std::string typed = app_.address_text;
    app_.notice.reset();
    open_typed_address(app_);
    const ArchiveView* view = archive_view(app_);
    ASSERT_NE(view, nullptr) << typed;
    if (c.goes_to) {
      EXPECT_FALSE(app_.notice) << typed;
      EXPECT_EQ(view->inner_folder, *c.goes_to) << typed;
    } else {
      ASSERT_TRUE(app_.notice) << typed;
      EXPECT_EQ(app_.notice->text, "Такой папки нет.") << typed;
      EXPECT_EQ(view->inner_folder, c.inner) << typed;
    }
  }
  // A locked archive: its own path only.
  ArchiveView locked;
  locked.path = root_ / "locked.vltx";
  app_.location = std::move(locked);
  refresh_listing(app_);
  app_.notice.reset();
  open_typed_address(app_);
  EXPECT_FALSE(app_.notice);
  EXPECT_NE(archive_view(app_), nullptr);
}

TEST_F(Browser, ArchiveFolderEntryAfterItsContentsGivesItsTime) {
  const vltx::base::Instant t{1600000000, 0};
  // The folder entry follows its contents and is repeated. There is still one row, and it carries
  // the entry's time.
  view_archive({entry("a/x.txt", false, 1), entry("a", true, 0, t), entry("a", true, 0, t)});
  ASSERT_EQ(app_.listing.size(), 1u);
  ASSERT_TRUE(app_.listing[0].modified);
  EXPECT_EQ(app_.listing[0].modified->instant, t);
}

TEST_F(Browser, LockedArchiveShowsNoRowsAndItsPath) {
  ArchiveView view;
  view.path = root_ / "locked.vltx";
  view.inner_folder = "";
  app_.location = std::move(view);
  // A stale row and its selection show that refresh_listing replaces both even when there are no
  // entries.
  app_.listing.push_back(ListEntry{});
  app_.selection = {0};
  refresh_listing(app_);
  EXPECT_TRUE(app_.listing.empty());
  EXPECT_TRUE(app_.selection.empty());
  EXPECT_EQ(app_.address_text, (root_ / "locked.vltx").string());
}

TEST_F(Browser, ArchiveRowsTargetTheStoredBytes) {
  // The path and the stored path differ here. The row must be named and targeted from the stored
  // bytes, escaped for display.
  vltx::archive::ArchiveEntry e = entry("x", false, 1);
  e.stored_path = "dir/n\xFF.txt";
  e.path = "dir/n\xEF\xBF\xBD.txt";
  view_archive({e}, "dir");
  ASSERT_EQ(app_.listing.size(), 1u);
  EXPECT_EQ(app_.listing[0].name, "n\\xFF.txt");
  EXPECT_EQ(app_.listing[0].target, RowTarget(InArchiveTarget{"dir/n\xFF.txt"}));
}

TEST_F(Browser, GoingUpInAnArchiveEndsInItsFolder) {
  spit(root_ / "neighbour.txt", "");
  view_archive({entry("docs/2024/r.txt", false, 1)}, "docs/2024");
  EXPECT_EQ(names(app_), std::vector<std::string>{"r.txt"});
  // Goes up one folder at a time, then from the archive root to the folder holding box.vltx, where
  // the neighbouring file is listed.
  go_up(app_);
  EXPECT_EQ(std::get<ArchiveView>(app_.location).inner_folder, "docs");
  EXPECT_EQ(names(app_), std::vector<std::string>{"2024"});
  go_up(app_);
  EXPECT_EQ(std::get<ArchiveView>(app_.location).inner_folder, "");
  go_up(app_);
  ASSERT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
  EXPECT_EQ(std::get<FolderLocation>(app_.location).path, root_);
  EXPECT_TRUE(row_named(app_, "neighbour.txt"));
}

// ---- Texts -----------------------------------------------------------------------------------

TEST(RowTime, IsTheWallClockAtTheRowsOwnOffset) {
  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(row_time_text(LocalTime{{1700000000, 0}, 0}), "14.11.2023 22:13");
  // An offset of +3 h moves 22:13 past midnight to 01:13. An offset of -23 h moves it back into
  // the previous day at 23:13. Adding 3600 to INT64_MAX overflows, and INT64_MIN is beyond the
  // calendar, so both give "".
  EXPECT_EQ(row_time_text(LocalTime{{1700000000, 0}, 3 * 3600}), "15.11.2023 01:13");
  EXPECT_EQ(row_time_text(LocalTime{{1700000000, 0}, -23 * 3600}), "13.11.2023 23:13");
  EXPECT_EQ(row_time_text(LocalTime{{INT64_MAX, 0}, 3600}), "");
  EXPECT_EQ(row_time_text(LocalTime{{INT64_MIN, 0}, 0}), "");
}

TEST_F(Browser, SummaryCountsWithRussianPlurals) {
  auto file = [](std::uint64_t size) {
    ListEntry e;
    e.size = size;
    return e;
  };
  ListEntry folder;
  folder.is_dir = true;
  EXPECT_EQ(selection_summary({}, {}), "Всего: 0 папок и 0 байт в 0 файлах");
  // 1024 + 2 = 1026 bytes, grouped with a U+202F separator. Folder sizes are not counted.
  EXPECT_EQ(selection_summary({folder, file(1024), file(2)}, {}), "Всего: 1 папка и 1\u202F026 байт в 2 файлах");
  EXPECT_EQ(selection_summary({folder, folder}, {0, 1}), "Выбрано: 2 объекта, 0 байт");
  // Index 9 is past the two rows: it counts as an item but adds no bytes.
  EXPECT_EQ(selection_summary({folder, file(5)}, {1, 9}), "Выбрано: 2 объекта, 5 байт");

  struct Count {
    std::size_t n;
    const char* text;
  };
  // 21, 22, 25 and 11 each need a different Russian plural form; 11 takes the "many" form even
  // though it ends in 1.
  for (const Count& c : {Count{21, "21 объект"}, Count{22, "22 объекта"}, Count{25, "25 объектов"},
                         Count{11, "11 объектов"}}) {
    std::vector<ListEntry> rows(c.n, folder);
    std::set<std::size_t> all;
    for (std::size_t i = 0; i < c.n; ++i) all.insert(i);
    EXPECT_EQ(selection_summary(rows, all), std::string("Выбрано: ") + c.text + ", 0 байт");
  }
}

TEST(StatusLine, ShowsForUnderEightWholeSeconds) {
  const SteadyTime t0{};
  // 7.9 s truncates to 7 whole seconds, which is still under 8.
  EXPECT_TRUE(status_visible(t0, t0 + 7900ms));
  EXPECT_FALSE(status_visible(t0, t0 + 8000ms));
  EXPECT_TRUE(status_visible(t0 + 1s, t0));  // a clock that reads earlier
}

TEST_F(Browser, LanguageSwitchRetranslatesTypesDrivesAndTheAddress) {
  spit(root_ / "a.zip", "");
  fs::create_directories(root_ / "dir");
  open_folder(app_, root_);
  // Switching the tables directly and calling retranslate_rows tests the re-translation without
  // fonts or settings.
  ASSERT_TRUE(set_language("en"));
  retranslate_rows(app_);
  EXPECT_EQ(app_.listing[*row_named(app_, "a.zip")].type_text, "ZIP archive");
  EXPECT_EQ(app_.listing[*row_named(app_, "dir")].type_text, tr("Папка с файлами"));
  EXPECT_NE(tr("Папка с файлами"), "Папка с файлами");

  show_drives(app_);
  ASSERT_TRUE(set_language("ru"));
  // The current language again: no fonts are touched, the rows and the
  // address still follow, and the settings are written.
  browser::switch_language(app_, "ru");
  EXPECT_EQ(app_.address_text, "Этот компьютер");
  EXPECT_EQ(app_.listing[0].type_text, "Локальный диск");
  EXPECT_TRUE(fs::exists(desktop::app_data_dir().value() / "settings.json"));
}

// ---- Favourites ------------------------------------------------------------------------------

TEST_F(Browser, FavouritesAddOnceRemoveAndWriteThrough) {
  const fs::path file = desktop::app_data_dir().value() / "favorites.txt";
  fs::create_directories(root_ / "one");
  open_folder(app_, root_ / "one");
  add_current_folder(app_);
  // The same folder with a trailing "//" must not be added a second time.
  open_folder(app_, fs::path((root_ / "one").string() + "//"));
  add_current_folder(app_);
  ASSERT_EQ(app_.favorites.size(), 1u);
  EXPECT_EQ(slurp(file), (root_ / "one").string());

  // With an archive in view, the current folder is the one holding box.vltx, which is root_.
  view_archive({});
  add_current_folder(app_);
  ASSERT_EQ(app_.favorites.size(), 2u);
  EXPECT_EQ(app_.favorites[1], root_);
  EXPECT_EQ(slurp(file), (root_ / "one").string() + "\n" + root_.string());
  const std::vector<std::string> stored = files::load_favorites(desktop::app_data_dir().value().native()).list;
  EXPECT_EQ(std::vector<fs::path>(stored.begin(), stored.end()), app_.favorites);

  show_drives(app_);
  // The drive list has no current folder, so nothing is added.
  add_current_folder(app_);
  EXPECT_EQ(app_.favorites.size(), 2u);

  remove_favorite(app_, 0);
  remove_favorite(app_, 0);
  // Index 5 is past the now empty list and is ignored. The file ends up empty.
  remove_favorite(app_, 5);
  EXPECT_TRUE(app_.favorites.empty());
  EXPECT_EQ(slurp(file), "");
}

// A file that cannot be read is never written over: the list in memory
// changes, the file stays, and the status line says why. Each change reads
// the file again, so one that could not be read at start but can now is
// changed as it stands.
TEST_F(Browser, FavouritesThatCannotBeReadAreNeverWrittenOver) {
  const fs::path file = desktop::app_data_dir().value() / "favorites.txt";
  fs::create_directories(file.parent_path());
  // Larger than any list of favourites: not read, and so not the window's to write.
  const std::string start = "/kept/one\n/kept/two\n";
  spit(file, start);
  // Grows the file to 5 << 20 = 5242880 bytes, past what read_favorites accepts. The add must then
  // change only the list in memory.
  fs::resize_file(file, 5 << 20);
  app_.favorites_unread = "Файл слишком большой";
  fs::create_directories(root_ / "one");
  open_folder(app_, root_ / "one");
  add_current_folder(app_);
  EXPECT_EQ(app_.favorites, std::vector<fs::path>{root_ / "one"});
  EXPECT_EQ(fs::file_size(file), std::uintmax_t{5} << 20);
  EXPECT_EQ(slurp(file).substr(0, start.size()), start);
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->text, "Файл " + file.string() +
                                   " не прочитан (Файл слишком большой), поэтому он оставлен как есть: изменение не сохранено.");
  // The removal also goes through a new read that fails, so the file keeps its size.
  remove_favorite(app_, 0);
  EXPECT_EQ(fs::file_size(file), std::uintmax_t{5} << 20);

  // Readable again: the change is made to what the file holds.
  spit(file, "/kept/one\n/kept/two");
  add_current_folder(app_);
  EXPECT_EQ(slurp(file), "/kept/one\n/kept/two\n" + (root_ / "one").string());
  EXPECT_FALSE(app_.favorites_unread);
}

// Another window (or the user) changes favorites.txt after this one read
// it: a change made here is made to the file as it stands then, and what
// the other added or removed stays so.
TEST_F(Browser, FavouritesChangedElsewhereAreKept) {
  const fs::path file = desktop::app_data_dir().value() / "favorites.txt";
  fs::create_directories(root_ / "one");
  fs::create_directories(root_ / "two");
  open_folder(app_, root_ / "one");
  add_current_folder(app_);
  ASSERT_EQ(slurp(file), (root_ / "one").string());
  // The other window adds a folder and the user drops "one" by hand.
  spit(file, "/elsewhere/three");
  open_folder(app_, root_ / "two");
  add_current_folder(app_);
  EXPECT_EQ(slurp(file), "/elsewhere/three\n" + (root_ / "two").string());
  EXPECT_EQ(app_.favorites, (std::vector<fs::path>{"/elsewhere/three", root_ / "two"}));
  // Removing what this window shows removes that path from the file as it
  // stands, whatever its place there now.
  spit(file, "/first\n" + (root_ / "two").string() + "\n/elsewhere/three");
  remove_favorite(app_, 1);
  EXPECT_EQ(slurp(file), "/first\n/elsewhere/three");
  EXPECT_EQ(app_.favorites, (std::vector<fs::path>{"/first", "/elsewhere/three"}));
}

// The address panel's choices, as the frame's dispatcher carries them out
// once every panel is drawn: the only place of the panel's disk work.
TEST_F(Browser, TheAddressPanelsChoicesAreCarriedOutInOnePlace) {
  int reads = 0;
  // Counts drive reads, so the test can check that only opening the drives menu and choosing this
  // computer read the drives.
  app_.services.list_drives = [&reads] {
    ++reads;
    return std::vector<files::Mount>{{"/", "ext4", "/dev/sda1", files::MountKind::Root},
                                     {"/media/usb", "vfat", "/dev/sdb1", files::MountKind::Local}};
  };
  const fs::path one = root_ / "one";
  fs::create_directories(one);
  const fs::path favourites = desktop::app_data_dir().value() / "favorites.txt";
  auto shown = [this]() -> fs::path {
    const auto* folder = std::get_if<FolderLocation>(&app_.location);
    return folder != nullptr ? folder->path : fs::path("(not a folder)");
  };

  carry_out(app_, AddressChoice{.drives_menu_opened = true});
  EXPECT_EQ(app_.drives_menu, (std::vector<std::string>{"/", "/media/usb"}));
  EXPECT_EQ(reads, 1);
  carry_out(app_, AddressChoice{.open_folder = one});
  EXPECT_EQ(shown(), one);
  carry_out(app_, AddressChoice{.add_favourite = true});
  EXPECT_EQ(app_.favorites, std::vector<fs::path>{one});
  EXPECT_EQ(slurp(favourites), one.string());
  carry_out(app_, AddressChoice{.remove_favourite = 0});
  EXPECT_TRUE(app_.favorites.empty());
  EXPECT_EQ(slurp(favourites), "");
  carry_out(app_, AddressChoice{.up = true});
  EXPECT_EQ(shown(), root_);
  carry_out(app_, AddressChoice{.this_computer = true});
  EXPECT_TRUE(std::holds_alternative<ThisComputer>(app_.location));
  EXPECT_EQ(app_.listing.size(), 2u);
  EXPECT_EQ(reads, 2);
  app_.address_text = (root_ / "nowhere").string();
  carry_out(app_, AddressChoice{.enter = true});
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->text, "Такой папки нет.");
  // An empty choice does nothing, including no drive read.
  carry_out(app_, AddressChoice{});
  EXPECT_EQ(reads, 2);
}

// A favourite that cannot be written stays in the list for the session, and
// the status line says why.
TEST_F(Browser, AFailedFavouritesSaveIsTold) {
  fs::remove_all(desktop::app_data_dir().value());
  fs::create_directories(desktop::app_data_dir().value().parent_path());
  // A regular file now sits where the app-data folder should be. The expected status is the
  // save-failure text with ENOTDIR.
  std::ofstream(desktop::app_data_dir().value()) << "in the way";
  open_folder(app_, root_);
  add_current_folder(app_);
  EXPECT_EQ(app_.favorites, std::vector<fs::path>{root_});
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->text, "Не удалось сохранить избранное: " +
                                    (desktop::app_data_dir().value() / "favorites.txt").string() + ": " +
                                    system_error_words(ENOTDIR));
}

// ---- Search ----------------------------------------------------------------------------------

TEST_F(Browser, FolderSearchFindsNamesAndJumpSelectsTheFile) {
  spit(root_ / "deep" / "er" / "Отчёт.TXT", "x");
  spit(root_ / "other.txt", "x");
  open_folder(app_, root_);
  app_.search_window = SearchWindow{};
  // An empty query finds nothing.
  run_search(app_);
  EXPECT_TRUE(app_.search_window->results.empty());

  // An upper-case query must match the mixed-case Cyrillic name.
  app_.search_window->query = "ОТЧЁТ";
  run_search(app_);
  ASSERT_EQ(app_.search_window->results.size(), 1u);
  const SearchResult hit = app_.search_window->results[0];
  EXPECT_EQ(hit.display, (root_ / "deep" / "er" / "Отчёт.TXT").string());

  go_to_search_result(app_, hit.target);
  EXPECT_EQ(std::get<FolderLocation>(app_.location).path, root_ / "deep" / "er");
  EXPECT_EQ(app_.selection, std::set<std::size_t>{*row_named(app_, "Отчёт.TXT")});

  // A result that is gone opens its folder and selects nothing.
  fs::remove(root_ / "deep" / "er" / "Отчёт.TXT");
  // The file is gone, so the jump opens its folder and selects nothing.
  go_to_search_result(app_, hit.target);
  EXPECT_TRUE(app_.selection.empty());

  show_drives(app_);
  run_search(app_);
  EXPECT_TRUE(app_.search_window->results.empty());
}

TEST_F(Browser, ArchiveSearchMatchesWholePathsAndJumpsInside) {
  view_archive({entry("Docs", true), entry("Docs/a.txt", false, 1), entry("misc/docs.md", false, 2),
                entry("misc/b.txt", false, 3)});
  // The query must match "Docs", "Docs/a.txt" and "misc/docs.md" without case, but not
  // "misc/b.txt".
  app_.search_window = SearchWindow{"docs", {}};
  run_search(app_);
  ASSERT_EQ(app_.search_window->results.size(), 3u);
  EXPECT_EQ(app_.search_window->results[2].display, "misc/docs.md");
  go_to_search_result(app_, app_.search_window->results[2].target);
  EXPECT_EQ(std::get<ArchiveView>(app_.location).inner_folder, "misc");
  EXPECT_EQ(app_.selection, std::set<std::size_t>{*row_named(app_, "docs.md")});

  // With the entries reset, the archive is treated as not yet opened, and the search finds
  // nothing.
  std::get<ArchiveView>(app_.location).entries.reset();
  run_search(app_);
  EXPECT_TRUE(app_.search_window->results.empty());
}

// ---- Hooks -----------------------------------------------------------------------------------

TEST_F(Browser, AppRoomJobsReachTheListingThroughTheHooks) {
  spit(root_ / "a.txt", "");
  app_.services.open_folder(app_, root_);
  EXPECT_EQ(names(app_), std::vector<std::string>{"a.txt"});
  view_archive({});
  // The entries are filled in after the view is shown, so only the hook's refresh can make "n.txt"
  // appear.
  std::get<ArchiveView>(app_.location).entries = std::vector<vltx::archive::ArchiveEntry>{entry("n.txt", false, 1)};
  app_.services.refresh_listing(app_);
  EXPECT_EQ(names(app_), std::vector<std::string>{"n.txt"});
}

}  // namespace
}  // namespace veltrix::browser

namespace veltrix::browser {
namespace {

TEST_F(Browser, DrivesAreNeverOfferedForDeletion) {
  std::vector<std::vector<fs::path>> trashed;
  app_.services.move_to_trash = [&trashed](const std::vector<fs::path>& items) {
    trashed.push_back(items);
    return desktop::Outcome{};
  };
  show_drives(app_);
  ASSERT_FALSE(app_.listing.empty());
  // Every drive row is selected, yet asking to delete must not open the confirmation.
  select_all(app_);
  ask_delete_selected(app_);
  EXPECT_FALSE(app_.delete_confirm);

  // Even a direct confirmation with a drive target must not reach the trash hook, and must set
  // neither status nor notice.
  confirm_delete(app_, {DriveTarget{"/"}});
  EXPECT_TRUE(trashed.empty());
  EXPECT_FALSE(app_.status);
  EXPECT_FALSE(app_.notice);
}

}  // namespace
}  // namespace veltrix::browser

// The command surfaces without a window: what each menu entry, toolbar
// button and wizard card starts (judged by the AppState it leaves), the
// toolbar's enabled matrix and highlight colours, and the context menu and
// toolbar buttons under simulated pointer input.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "browser/listing.hpp"
#include "lang/language.hpp"
#include "menus/menus.hpp"
#include "testing/headless.hpp"
#include "testing/env.hpp"

namespace veltrix::menus {

namespace fs = std::filesystem;

using app::AppState;
using app::ArchiveView;
using app::FileSystemTarget;
using app::FolderLocation;
using app::PendingAction;
using app::SearchResult;
using app::SearchWindow;
using lang::load_language_tables;
using lang::set_language;
using lang::tr;
using lang::tr_fmt;

namespace {

using icons::IconKind;

// ---- The toolbar's enabled matrix ----------------------------------------------------------------

TEST(Toolbar, EnabledMatrix) {
  // One row of the matrix: a name for failure messages, a state, and the expected flag for each of
  // the eight buttons in toolbar order.
  struct Case {
    const char* name;
    ToolbarState s;
    // Добавить, Извлечь…, Тест, Просмотр, Удалить, Найти, Мастер, Инфо
    std::array<bool, kToolbarButtons> enabled;
  };
  // Builds a state from five flags. Passing locked also sets locked_until, and a set value alone
  // marks the archive as still locked.
  auto state = [](bool job, bool in_archive, bool open, bool archive_selected, bool rows, bool locked = false) {
    ToolbarState s;
    s.job_running = job;
    s.in_archive = in_archive;
    s.archive_open = open;
    s.archive_selected = archive_selected;
    s.rows_selected = rows;
    if (locked) s.locked_until = "01.03.2030 12:00";
    return s;
  };
  // Trace "folder, a file selected": there is no archive, so Extract and Test stay off. The
  // selected row turns on View and Delete. Add, Find, Wizard and Info are on in every idle case.
  const Case cases[] = {
      {"folder, nothing selected", state(false, false, false, false, false), {1, 0, 0, 0, 0, 1, 1, 1}},
      {"folder, a file selected", state(false, false, false, false, true), {1, 0, 0, 1, 1, 1, 1, 1}},
      {"folder, an archive selected", state(false, false, false, true, true), {1, 1, 1, 1, 1, 1, 1, 1}},
      // Its time has come: "Извлечь…" opens it first.
      {"due archive, nothing selected", state(false, true, false, false, false), {0, 1, 0, 0, 0, 1, 1, 1}},
      {"due archive, rows selected", state(false, true, false, false, true), {0, 1, 0, 0, 0, 1, 1, 1}},
      // Still locked: nothing to extract before the time.
      {"locked archive, nothing selected", state(false, true, false, false, false, true), {0, 0, 0, 0, 0, 1, 1, 1}},
      {"locked archive, rows selected", state(false, true, false, false, true, true), {0, 0, 0, 0, 0, 1, 1, 1}},
      {"opened archive, nothing selected", state(false, true, true, false, false), {1, 1, 1, 0, 0, 1, 1, 1}},
      {"opened archive, rows selected", state(false, true, true, false, true), {1, 1, 1, 1, 1, 1, 1, 1}},
      {"job, folder with an archive selected", state(true, false, false, true, true), {0, 0, 0, 0, 0, 0, 0, 1}},
      {"job, opened archive with rows", state(true, true, true, false, true), {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  // The whole array is compared at once, and the case name is streamed so a failure says which row
  // broke.
  for (const Case& c : cases) EXPECT_EQ(toolbar_enabled(c.s), c.enabled) << c.name;
}

TEST(Toolbar, AddSpeaksOfAddingInsideAnArchiveAndOfPackingOutside) {
  // The first button is expected to be Add; the assertion stops the test before the tips are read
  // from the wrong button.
  const ToolbarButtonDef& add = toolbar_buttons()[0];
  ASSERT_EQ(add.command, Command::AddFiles);
  ToolbarState outside, inside;
  // Only inside an opened archive does Add speak of adding files; a default state, outside any
  // archive, speaks of packing the selection.
  inside.in_archive = inside.archive_open = true;
  EXPECT_STREQ(toolbar_tip(add, outside), "Упаковать выбранное в архив с замком времени");
  EXPECT_STREQ(toolbar_tip(add, inside), "Добавить файлы в архив");
  // For the second button inside an archive, toolbar_tip returns the definition's own tip pointer
  // unchanged.
  EXPECT_STREQ(toolbar_tip(toolbar_buttons()[1], inside), toolbar_buttons()[1].tip);
}

// A button greyed out for a reason the user cannot see says why: "Извлечь…"
// on a locked archive names the time it opens; otherwise the tips stay.
TEST(Toolbar, ExtractOnALockedArchiveSaysWhyItIsOff) {
  // The explanation is a translated template, so it is checked in Russian and then in English with
  // the same time.
  ASSERT_TRUE(set_language("ru"));
  const ToolbarButtonDef& extract = toolbar_buttons()[1];
  ASSERT_EQ(extract.command, Command::Extract);
  ToolbarState locked;
  locked.in_archive = true;
  locked.locked_until = "01.03.2030 12:00";
  // The lock has to disable Extract first; otherwise there would be nothing to explain.
  ASSERT_FALSE(toolbar_enabled(locked)[1]);
  EXPECT_EQ(toolbar_tip_text(extract, locked, false),
            "Архив заперт до 01.03.2030 12:00: извлечь файлы можно, когда это время наступит.");
  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(toolbar_tip_text(extract, locked, false),
            "The archive is locked until 01.03.2030 12:00: files can be extracted once that time has come.");
  ASSERT_TRUE(set_language("ru"));
  ToolbarState due;
  due.in_archive = true;
  // A due archive has no locked_until, so the plain tip is shown.
  EXPECT_EQ(toolbar_tip_text(extract, due, true), "Извлечь файлы в папку");
  // Another job greys everything: that is no lock.
  locked.job_running = true;
  EXPECT_EQ(toolbar_tip_text(extract, locked, false), "Извлечь файлы в папку");
}

TEST(Toolbar, HighlightFadesFillAndStroke) {
  struct Case {
    float t;
    bool pressed;
    bool dark;
    theme::Rgba fill;
    theme::Rgba stroke;
  };
  // At t 1.0 the colours stand at full strength for each pressed and dark pair. At t 0.5 the light
  // unpressed fill 227, 238, 251, 255 becomes 113.5, 119, 125.5, 127.5, which rounds to 114, 119,
  // 126, 128.
  const Case cases[] = {
      {1.0f, false, false, {227, 238, 251, 255}, {26, 61, 101, 140}},
      {1.0f, true, false, {198, 219, 243, 255}, {47, 111, 184, 255}},
      {1.0f, false, true, {48, 64, 84, 255}, {51, 86, 127, 140}},
      {1.0f, true, true, {43, 77, 117, 255}, {93, 156, 230, 255}},
      // Every multiplied channel rounds half up.
      {0.5f, false, false, {114, 119, 126, 128}, {13, 31, 51, 70}},
      {0.0f, true, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Highlight h = toolbar_highlight(c.t, c.pressed, c.dark);
    EXPECT_EQ(h.fill, c.fill) << c.t << c.pressed << c.dark;
    EXPECT_EQ(h.stroke, c.stroke) << c.t << c.pressed << c.dark;
  }
}

// ---- Commands -------------------------------------------------------------------------------------

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Commands : public ::testing::Test {
 protected:
  // Each test gets its own sandbox holding a tree with a text file, a non-archive with an
  // upper-case vltx extension, and an empty nested folder. It starts with that tree shown in
  // Russian.
  Commands() : sandbox_("veltrix-menus"), root_(sandbox_.root() / "tree") {
    (void)load_language_tables(std::vector<fs::path>{});
    EXPECT_TRUE(set_language("ru"));
    spit(root_ / "a.txt", "a");
    spit(root_ / "b.VLTX", "not an archive");
    fs::create_directories(root_ / "docs" / "photos");
    // The dialog and close services assigned after this call take precedence over anything it set.
    browser::install_services(app_);
    // Every picker stub logs what it was asked for in asked_ and returns next_pick_, so a test
    // sets the answer before running a command.
    app_.services.open_files_dialog = [this](const std::string& title) {
      asked_.push_back("files:" + title);
      return next_pick_;
    };
    // The archive dialog: no title, the archives' filter.
    app_.services.open_file_dialog = [this](const std::string& title,
                                            const std::optional<desktop::FileFilter>& filter) {
      // The request is logged as "archive" only when it matches ask_archive_file's call in
      // Russian. Under English the filter name differs and it is logged as "file:", which no
      // English test checks.
      const bool archives = title.empty() && filter && filter->extension == "vltx" && filter->name == "Архивы Veltrix";
      asked_.push_back(archives ? "archive" : "file:" + title);
      return next_pick_;
    };
    app_.services.pick_folder_dialog = [this](const std::string& title, const std::optional<fs::path>& start) {
      // A starting folder, if one is given, is appended after "@". ask_folder passes none, so its
      // requests log as "folder:" and the title.
      asked_.push_back("folder:" + title + (start ? "@" + start->string() : ""));
      return next_pick_;
    };
    app_.services.close_window = [this] { ++closes_; };
    browser::open_folder(app_, root_);
  }

  std::optional<std::size_t> row(const std::string& name) const {
    for (std::size_t i = 0; i < app_.listing.size(); ++i) {
      if (app_.listing[i].name == name) return i;
    }
    return std::nullopt;
  }

  // A locked archive in view (its time a year ahead), not opened.
  void view_locked_archive() {
    ArchiveView view;
    view.path = root_ / "box.vltx";
    view.header.unlock_at = vltx::base::Instant{app_.services.utc_now().seconds + 365 * 86400, 0};
    app_.location = std::move(view);
    // The listing and selection are cleared because their rows belonged to the folder that was
    // replaced.
    app_.listing.clear();
    app_.selection.clear();
  }

  std::optional<fs::path> folder_shown() const {
    // Gives nullopt when the location is anything other than a folder, such as an archive view.
    if (const auto* f = std::get_if<FolderLocation>(&app_.location)) return f->path;
    return std::nullopt;
  }

  testing::EnvSandbox sandbox_;
  fs::path root_;
  AppState app_;
  desktop::DialogPick next_pick_;  // empty: cancelled
  std::vector<std::string> asked_;
  int closes_ = 0;
};

TEST_F(Commands, FlagsAndSelectionEntries) {
  app_.selection = {1};
  // The anchor is set to 1 so the test can show that select-all leaves it where it was.
  app_.selection_anchor = 1;
  run_command(app_, Command::SelectAll);
  EXPECT_EQ(app_.selection.size(), app_.listing.size());
  EXPECT_EQ(app_.selection_anchor, 1u);

  // The window is filled with an old query and a result, so the command can be seen to replace it
  // rather than keep it.
  app_.search_window = SearchWindow{"old", {SearchResult{FileSystemTarget{root_ / "a.txt"}, "a.txt"}}};
  run_command(app_, Command::FindFiles);
  ASSERT_TRUE(app_.search_window);
  EXPECT_TRUE(app_.search_window->query.empty());
  EXPECT_TRUE(app_.search_window->results.empty());

  run_command(app_, Command::Wizard);
  run_command(app_, Command::About);
  run_command(app_, Command::HowItWorks);
  EXPECT_TRUE(app_.wizard_open && app_.about_open && app_.how_it_works_open);

  // Exit calls the stubbed close service exactly once.
  run_command(app_, Command::Exit);
  EXPECT_EQ(closes_, 1);
}

TEST_F(Commands, SelectAllInAnEmptyFolderSelectsNothing) {
  browser::open_folder(app_, root_ / "docs" / "photos");
  // Index 0 is stale in an empty folder; select-all has to drop it and leave the selection empty.
  app_.selection = {0};
  run_command(app_, Command::SelectAll);
  EXPECT_TRUE(app_.selection.empty());
}

TEST_F(Commands, NativeDialogsCancelledChangeNothing) {
  // next_pick_ is still empty here, so both dialogs come back cancelled.
  for (Command c : {Command::OpenArchive, Command::GoToFolder}) run_command(app_, c);
  // The log shows the archive dialog, then the folder picker with an empty title.
  EXPECT_EQ(asked_, (std::vector<std::string>{"archive", "folder:"}));
  EXPECT_EQ(folder_shown(), root_);
  EXPECT_FALSE(app_.notice);
}

TEST_F(Commands, NativeDialogsPickedShowTheirPlace) {
  next_pick_.paths = {root_ / "docs"};
  run_command(app_, Command::GoToFolder);
  EXPECT_EQ(folder_shown(), root_ / "docs");

  // Not an archive: the header cannot be read and the notice says so.
  next_pick_.paths = {root_ / "b.VLTX"};
  run_command(app_, Command::OpenArchive);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Ошибка");
}

TEST_F(Commands, ArchiveCommandsRefuseOutsideAnArchive) {
  struct Case {
    Command command;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {Command::Extract, "Извлечение", "Выберите архив .vltx."},
      {Command::Test, "Проверка", "Выберите архив .vltx."},
  };
  // A plain text file is selected in a folder, so neither archive command has an archive to work
  // on.
  app_.selection = {*row("a.txt")};
  for (const Case& c : cases) {
    app_.notice.reset();
    run_command(app_, c.command);
    ASSERT_TRUE(app_.notice) << c.title;
    EXPECT_EQ(app_.notice->title, c.title);
    EXPECT_EQ(app_.notice->text, c.text);
  }
  app_.notice.reset();
  app_.selection.clear();
  // With nothing selected, Delete opens no confirmation and shows no notice.
  run_command(app_, Command::Delete);
  EXPECT_FALSE(app_.delete_confirm);
  EXPECT_FALSE(app_.notice);
}

TEST_F(Commands, AddAndCreateOpenTheCreationDialogForTheSelection) {
  for (Command c : {Command::AddFiles, Command::CreateArchive}) {
    app_.create_dialog.reset();
    // The selection is reset on each pass because the previous pass may have changed it.
    app_.selection = {*row("a.txt")};
    run_command(app_, c);
    ASSERT_TRUE(app_.create_dialog);
    EXPECT_EQ(app_.create_dialog->files, std::vector<fs::path>{root_ / "a.txt"});
  }
  // Nothing selected: first the question which files to pack.
  app_.create_dialog.reset();
  app_.selection.clear();
  run_command(app_, Command::CreateArchive);
  // Only one request appears, because both passes above had a selection and asked for nothing.
  EXPECT_EQ(asked_, std::vector<std::string>{"files:Что упаковать?"});
  EXPECT_FALSE(app_.create_dialog);
}

TEST_F(Commands, DeleteAsksForTheSelectedRows) {
  // A file and a folder are both selected; both become entries to confirm.
  app_.selection = {*row("a.txt"), *row("docs")};
  run_command(app_, Command::Delete);
  ASSERT_TRUE(app_.delete_confirm);
  EXPECT_EQ(app_.delete_confirm->entries.size(), 2u);
}

TEST_F(Commands, InALockedArchive) {
  view_locked_archive();
  run_command(app_, Command::AddFiles);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Добавление");
  EXPECT_EQ(app_.notice->text, "Архив ещё заперт. Добавлять файлы можно после открытия.");

  app_.notice.reset();
  run_command(app_, Command::Test);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Проверка");

  app_.notice.reset();
  // Archive info still opens on a locked archive and names the viewed file.
  run_command(app_, Command::ArchiveInfo);
  ASSERT_TRUE(app_.info_window);
  EXPECT_EQ(app_.info_window->path, root_ / "box.vltx");

  // Its folder becomes a favourite.
  run_command(app_, Command::AddCurrentFolder);
  EXPECT_EQ(app_.favorites, std::vector<fs::path>{root_});
}

TEST_F(Commands, AddCurrentFolderKeepsOneEntryAndSkipsTheDriveList) {
  run_command(app_, Command::AddCurrentFolder);
  // A second add of the same folder leaves one entry.
  run_command(app_, Command::AddCurrentFolder);
  EXPECT_EQ(app_.favorites, std::vector<fs::path>{root_});
  browser::show_drives(app_);
  // The drive list is no folder, so adding from it keeps the count at one.
  run_command(app_, Command::AddCurrentFolder);
  EXPECT_EQ(app_.favorites.size(), 1u);
}

// ---- Wizard ---------------------------------------------------------------------------------------

TEST_F(Commands, WizardCardsCancelledOpenNothing) {
  // next_pick_ is empty, so every card's dialog comes back cancelled.
  for (WizardChoice c : {WizardChoice::LockFiles, WizardChoice::LockFolder, WizardChoice::OpenArchive}) {
    run_wizard_choice(app_, c);
  }
  // Each card asks once, in card order: files, then a folder, then an archive.
  EXPECT_EQ(asked_, (std::vector<std::string>{"files:Выберите файлы", "folder:Выберите папку", "archive"}));
  EXPECT_FALSE(app_.create_dialog);
  EXPECT_EQ(app_.pending_action, PendingAction::None);
  EXPECT_EQ(folder_shown(), root_);
}

TEST_F(Commands, WizardCardsLeadToTheCreationDialog) {
  next_pick_.paths = {root_ / "a.txt"};
  run_wizard_choice(app_, WizardChoice::LockFiles);
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->files, std::vector<fs::path>{root_ / "a.txt"});

  // A folder: the archive is named after it, beside it; an earlier dialog is replaced.
  next_pick_.paths = {root_ / "docs" / "photos"};
  run_wizard_choice(app_, WizardChoice::LockFolder);
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->files, std::vector<fs::path>{root_ / "docs" / "photos"});
  // The archive name is the folder's path with ".vltx" appended: root/docs/photos gives
  // root/docs/photos.vltx beside the folder.
  EXPECT_EQ(fs::path(app_.create_dialog->archive_name.text), root_ / "docs" / "photos.vltx");
}

TEST_F(Commands, WizardArchiveCardAsksForTheExtractionToFollow) {
  next_pick_.paths = {root_ / "b.VLTX"};
  // The archive card picks the file that is not a real archive, so the opening fails.
  run_wizard_choice(app_, WizardChoice::OpenArchive);
  ASSERT_TRUE(app_.notice);  // not an archive after all
  // The extraction it asked for goes with the failure: a later opening of
  // another archive does not pop up its dialog.
  EXPECT_EQ(app_.pending_action, PendingAction::None);
}

// Every picker that could not be shown says why on the status line, in the
// chosen language, and changes nothing else.
TEST_F(Commands, PickersThatCannotShowSayWhyOnTheStatusLine) {
  using desktop::ProblemKind;
  struct Case {
    desktop::Problem problem;
    const char* english;
  };
  // The last case carries EACCES and expects the system's text for that error number in place of
  // the tool message.
  const Case problems[] = {
      {{ProblemKind::NoDialogTool, {}, {}, 0}, "The file dialog is unavailable: the zenity program is not installed."},
      {{ProblemKind::DialogToolFailed, {}, {}, 0}, "The file dialog is unavailable: zenity ended with an error."},
      {{ProblemKind::DialogToolFailed, {}, {}, EACCES}, "The file dialog is unavailable: Permission denied"},
  };
  // Six entry points: the three menu commands that open a picker and the three wizard cards.
  const std::vector<std::pair<const char*, std::function<void()>>> pickers{
      {"open archive", [&] { run_command(app_, Command::OpenArchive); }},
      {"go to folder", [&] { run_command(app_, Command::GoToFolder); }},
      {"create", [&] { run_command(app_, Command::CreateArchive); }},
      {"wizard files", [&] { run_wizard_choice(app_, WizardChoice::LockFiles); }},
      {"wizard folder", [&] { run_wizard_choice(app_, WizardChoice::LockFolder); }},
      {"wizard archive", [&] { run_wizard_choice(app_, WizardChoice::OpenArchive); }},
  };
  ASSERT_TRUE(set_language("en"));
  for (const Case& p : problems) {
    // A pick with no paths and a problem: each picker has to report the problem on the status line
    // instead of treating it as a cancel.
    next_pick_ = desktop::DialogPick{{}, p.problem};
    for (const auto& [name, pick] : pickers) {
      // The status is reset before each picker, so every assertion sees only that picker's
      // message.
      app_.status.reset();
      pick();
      ASSERT_TRUE(app_.status) << name;
      EXPECT_EQ(app_.status->text, p.english) << name;
      EXPECT_FALSE(app_.create_dialog) << name;
      EXPECT_FALSE(app_.notice) << name;
      EXPECT_EQ(app_.pending_action, PendingAction::None) << name;
      EXPECT_EQ(folder_shown(), root_) << name;
    }
  }
  // Cancelled by the user: nothing to say.
  next_pick_ = desktop::DialogPick{};
  for (const auto& [name, pick] : pickers) {
    app_.status.reset();
    pick();
    EXPECT_FALSE(app_.status) << name;
  }
  // The fixture's language is Russian, so it is restored for whatever runs next.
  EXPECT_TRUE(set_language("ru"));
}

TEST_F(Commands, ToolbarStateReadsTheSelectionAndThePlace) {
  app_.selection = {*row("b.VLTX")};
  // With true as the second argument, the gradient is 43, 49, 58 over 34, 39, 46; with false, the
  // bottom is 236, 240, 245.
  ToolbarState s = toolbar_state(app_, true);
  EXPECT_TRUE(s.archive_selected);  // the extension in any letter case
  EXPECT_TRUE(s.rows_selected);
  EXPECT_FALSE(s.in_archive);
  EXPECT_EQ(s.gradient_top, theme::opaque(43, 49, 58));
  EXPECT_EQ(s.gradient_bottom, theme::opaque(34, 39, 46));
  app_.selection = {*row("a.txt")};
  EXPECT_FALSE(toolbar_state(app_, false).archive_selected);
  EXPECT_EQ(toolbar_state(app_, false).gradient_bottom, theme::opaque(236, 240, 245));
  view_locked_archive();
  s = toolbar_state(app_, false);
  // A locked view counts as being in an archive but not as open.
  EXPECT_TRUE(s.in_archive);
  EXPECT_FALSE(s.archive_open);
  ASSERT_TRUE(s.locked_until);
  // locked_until is the opening time from the header, formatted as local time.
  EXPECT_EQ(*s.locked_until, app::format_local_time(app::opening_time(app::archive_view(app_)->header)));
  EXPECT_FALSE(toolbar_enabled(s)[1]);
}

// Every entry, button and tip has its English text: a missing key would
// show Russian in the English interface.
TEST(Texts, EveryEntryHasItsEnglishText) {
  (void)load_language_tables(std::vector<fs::path>{});
  ASSERT_TRUE(set_language("en"));
  // The keys start with the menu titles, the settings labels and the favourites entry, none of
  // which sit in the tables.
  std::vector<std::string> keys{"Файл", "Команды", "Инструменты", "Избранное", "Параметры", "Справка",
                                "Тёмная тема", "Язык", "Добавить текущую папку"};
  for (const auto* table : {&file_menu_entries(), &commands_menu_entries(), &tools_menu_entries(), &help_menu_entries()}) {
    for (const MenuEntry& e : *table) {
      if (e.text != nullptr) keys.emplace_back(e.text);
    }
  }
  for (const ToolbarButtonDef& b : toolbar_buttons()) {
    keys.emplace_back(b.label);
    keys.emplace_back(b.tip);
  }
  for (const ContextEntry& e : context_entries()) keys.emplace_back(e.label);
  // A missing translation would return its key, so each key must come back changed.
  for (const std::string& key : keys) EXPECT_NE(tr(key), key) << key;
  // The hints survive translation after their tab.
  EXPECT_EQ(tr("Выделить всё\tCtrl+A"), "Select all\tCtrl+A");
  EXPECT_EQ(tr_fmt("Версия {v}", {{"v", kProgramVersion}}), "Version 0.1.0");
}

// ---- About ----------------------------------------------------------------------------------------

TEST(About, RipplesKeepOnlyPointsInsideTheBanner) {
  // A banner 440 wide and 120 high, with the centre near its right edge. Every radius shown runs
  // past the banner on at least one side, so some points must be dropped.
  const ImVec2 b0{0, 0}, b1{440, 120};
  const ImVec2 centre{380, 70};
  for (float radius : {70.0f, 100.0f, 130.0f}) {
    const std::vector<ImVec2> points = ripple_points(centre, radius, b0, b1);
    EXPECT_FALSE(points.empty());
    // Fewer than 41 points survive for each radius.
    EXPECT_LT(points.size(), 41u);
    for (const ImVec2& p : points) {
      EXPECT_TRUE(p.x >= 0 && p.x <= 440 && p.y >= 0 && p.y <= 120) << p.x << "," << p.y;
    }
  }
  // A point exactly on the edge is kept: the first point of a radius-10
  // circle around (0, 0) lies at angle 0.6 pi, the last at 1.5 pi = (0, -10).
  const std::vector<ImVec2> edge = ripple_points({0, 0}, 10.0f, {-20, -10}, {0, 0});
  ASSERT_FALSE(edge.empty());
  EXPECT_NEAR(edge.back().y, -10.0f, 1e-4);
}

// ---- Pointer input ---------------------------------------------------------------------------------

class Pointer : public testing::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    (void)load_language_tables(std::vector<fs::path>{});
    EXPECT_TRUE(set_language("en"));
  }
  // One frame with the pointer at `at`, the button as given.
  template <typename F>
  void frame_at(ImVec2 at, bool down, F body) {
    // The pointer position and the button state are both set before the frame runs, so the frame
    // sees them together.
    mouse_at(at.x, at.y);
    mouse_down(down);
    frame(body);
  }
};

TEST_F(Pointer, ContextMenuReportsTheClickedEntry) {
  // Entry rows of the popup: found from the first frame's layout.
  std::string command;
  // Filled in during the first frame and read afterwards to aim the clicks.
  ImVec2 first_row, row_step;
  auto draw = [&](bool open) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 300});
    ImGui::Begin("host");
    if (open) ImGui::OpenPopup("##row-menu");
    ImGui::SetNextWindowPos({50, 50});
    if (ImGui::BeginPopup("##row-menu")) {
      first_row = ImGui::GetCursorScreenPos();
      draw_context_menu(command);
      row_step = {0, ImGui::GetTextLineHeightWithSpacing()};
      ImGui::EndPopup();
    }
    ImGui::End();
  };
  // The first frame opens the popup at (50, 50), with the pointer at (300, 280), away from the
  // entries.
  frame_at({300, 280}, false, [&] { draw(true); });
  // "Удалить", the fifth entry.
  const ImVec2 target{first_row.x + 10, first_row.y + row_step.y * 4 + row_step.y * 0.5f};
  frame_at(target, false, [&] { draw(false); });
  // ImGui menu items act on release, so pressing alone leaves the command empty.
  frame_at(target, true, [&] { draw(false); });
  EXPECT_TRUE(command.empty());
  frame_at(target, false, [&] { draw(false); });
  // The release frame reports the entry's fixed command word, not its translated label.
  EXPECT_EQ(command, "delete");
}

TEST_F(Pointer, DisabledToolbarButtonNeverReportsAClick) {
  for (bool enabled : {false, true}) {
    bool clicked = false;
    auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({200, 200});
      ImGui::Begin("bar");
      ImGui::SetCursorScreenPos({10, 10});
      // The button is called before the || so it is drawn in every frame even after a click was
      // seen. The point (40, 40) lies inside it, drawn from (10, 10).
      clicked = toolbar_button(IconKind::Delete, "Delete", enabled, "tip") || clicked;
      ImGui::End();
    };
    frame_at({40, 40}, false, draw);
    frame_at({40, 40}, true, draw);
    frame_at({40, 40}, false, draw);
    // Hover, press and release in turn: a click is reported only when the button is enabled.
    EXPECT_EQ(clicked, enabled);
  }
}

// The notices keep their layout (entries, rules, list items) while the
// line breaks inside a paragraph of prose give way to the field's wrapping.
TEST(About, NoticesReflowOnlyProse) {
  // Single line breaks inside prose become spaces, and blank lines stay. Dashed rules, indented
  // fields of a numbered entry and dash items keep their breaks. A line starting "(a)" stays on
  // its own line, but the next line joins it.
  const std::pair<std::string, std::string> cases[] = {
      {"one two\nthree\n\nfour", "one two three\n\nfour"},
      {"Title\n-----\nMIT\n-----\n\ntext", "Title\n-----\nMIT\n-----\n\ntext"},
      {"1. Dear ImGui\n   Used by:   a\n   Licence:   MIT\n\n2. GLFW", "1. Dear ImGui\n   Used by:   a\n   Licence:   MIT\n\n2. GLFW"},
      {"conditions:\n\n- item one\n  more\n- item two", "conditions:\n\n- item one\n  more\n- item two"},
      {"see\n(a) first\nand on", "see\n(a) first and on"},
      {"last line\n", "last line\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reflow_for_wrapping(in), out) << in;
  // The built-in notices name the libraries of the window, the console
  // program and the installer.
  const std::string_view notices = third_party_notices();
  // The built-in notices must begin with their heading line.
  EXPECT_TRUE(notices.starts_with("THIRD-PARTY NOTICES\n"));
  for (const char* library : {"Dear ImGui", "GLFW", "FreeType", "HarfBuzz", "Fontconfig", "ICU", "libsodium", "OpenSSL",
                              "libcurl", "Zstandard", "Argon2", "nlohmann/json", "QR Code generator"})
    EXPECT_NE(notices.find(library), std::string_view::npos) << library;
}

// "Licences…" shows the notices in the about window and hides them again;
// OK closes the window with the notices hidden for the next time.
TEST_F(Pointer, AboutShowsAndHidesTheLicences) {
  bool close = false, licences = false;
  ImVec2 size;
  auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    // Zero padding and automatic resizing make the host as large as the about window's content, so
    // its size gives the window's bottom edge.
    ImGui::Begin("about-host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    draw_about_window(close, licences);
    // The size is read every frame, so click() can aim from the bottom edge.
    size = ImGui::GetWindowSize();
    ImGui::End();
    ImGui::PopStyleVar();
  };
  const auto click = [&](float x, float from_bottom) {
    // Three frames with the pointer away let the auto-resized size settle before the click is
    // aimed.
    for (int i = 0; i < 3; ++i) frame_at({600, 600}, false, draw);  // the size settles
    const ImVec2 at{x, size.y - from_bottom};
    frame_at(at, false, draw);
    frame_at(at, true, draw);
    frame_at(at, false, draw);
  };
  // The button row: 32 high, 18 above the window's bottom edge.
  const float row_middle = 18.0f + 16.0f;
  // x = 34 is 10 pixels inside the row's start at 24.
  click(24.0f + 10.0f, row_middle);
  EXPECT_TRUE(licences);
  for (int i = 0; i < 3; ++i) frame_at({600, 600}, false, draw);
  const float shown_height = size.y;
  click(24.0f + 10.0f, row_middle);
  EXPECT_FALSE(licences);
  for (int i = 0; i < 3; ++i) frame_at({600, 600}, false, draw);
  // Hidden again, the window must be more than 200 pixels shorter than with the licences shown.
  EXPECT_LT(size.y + 200.0f, shown_height);
  click(24.0f + 10.0f, row_middle);
  ASSERT_TRUE(licences);
  // This click lands 10 pixels short of 24 + 392 = 416, and it closes the window.
  click(24.0f + 392.0f - 10.0f, row_middle);
  EXPECT_TRUE(close);
  EXPECT_FALSE(licences);
}

}  // namespace
}  // namespace veltrix::menus

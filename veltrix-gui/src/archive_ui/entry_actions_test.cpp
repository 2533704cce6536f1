// What opening, viewing and asking about a row does, with the desktop shell
// and the file manager's operations recorded, and the information grid.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "archive/archive.hpp"
#include "archive_ui/entry_actions.hpp"
#include "lang/language.hpp"
#include "app/operations.hpp"
#include "testing/language_sandbox.hpp"
#include "testing/wait.hpp"

namespace veltrix::archive_ui {

namespace fs = std::filesystem;

using app::AppState;
using app::ArchiveView;
using app::DriveTarget;
using app::FileSystemTarget;
using app::InArchiveTarget;
using app::InfoWindow;
using app::ListEntry;
using app::archive_view;
using app::show_opener_failures;

namespace {

using namespace std::chrono_literals;

// The two instants are 86 400 seconds, one day, apart, so at kCreated the status row reads one day
// and 00:00:00 left.
const vltx::base::Instant kCreated = vltx::base::Instant::from_unix(1'800'000'000);
const vltx::base::Instant kUnlock = vltx::base::Instant::from_unix(1'800'086'400);

class EntryActions : public ::testing::Test {
 protected:
  // The sandbox provides the temporary root and the language tables. The fetch relay points at a
  // local port that refuses connections.
  EntryActions() : env_("veltrix-entry-actions") {
    app_.services.fetch_context.relays = {"http://127.0.0.1:9"};
    app_.services.fetch_context.timeout = testing::kCeiling;  // the connection is refused long before
    // The fake shell records every path it is asked to open. shell_error_ makes it fail at start.
    // shell_ended_ runs the end callback on another thread and joins it, as an opener that exits
    // later would.
    app_.services.open_with_shell = [this](const fs::path& p, desktop::OpenerEnded ended) {
      shell_.push_back(p);
      if (shell_error_) return desktop::Outcome{shell_error_};
      if (shell_ended_) std::thread(std::move(ended), desktop::Outcome{shell_ended_}).join();
      return desktop::Outcome{};
    };
    // Folder opens and listing refreshes are recorded instead of performed, so the tests can count
    // them.
    app_.services.open_folder = [this](AppState&, fs::path p) { folders_.push_back(std::move(p)); };
    app_.services.refresh_listing = [this](AppState&) { ++refreshes_; };
    // Every archive made by make_archive packs this "in" folder holding a.txt.
    fs::create_directories(root() / "in");
    std::ofstream(root() / "in" / "a.txt") << "alpha";
  }
  // on_close runs in the destructor body, before the members, so the sandbox root still exists
  // while the state shuts down.
  ~EntryActions() override { on_close(app_, testing::kCeiling); }

  const fs::path& root() const { return env_.root(); }

  // The unlock time is fixed, and the creation clock always returns kCreated, so headers and the
  // status row are the same on every run. A failed creation fails the test with the full error.
  fs::path make_archive(const std::string& name, std::optional<std::string> comment = std::nullopt) {
    vltx::archive::CreateOptions o;
    o.unlock_at = kUnlock;
    o.comment = std::move(comment);
    const fs::path path = root() / name;
    auto h = vltx::archive::create_archive(path, {root() / "in"}, o, {}, [] { return kCreated; });
    EXPECT_TRUE(h.ok()) << h.error().full();
    return path;
  }
  fs::path touch(const std::string& name, const std::string& text = "x") {
    std::ofstream(root() / name) << text;
    return root() / name;
  }
  void rows(std::vector<ListEntry> listing) { app_.listing = std::move(listing); }
  // A non-folder file-system row named after the file's last component.
  static ListEntry file(const fs::path& p) { return ListEntry{p.filename().string(), FileSystemTarget{p}, false}; }

  testing::LanguageSandbox env_;
  AppState app_;
  std::vector<fs::path> shell_;
  std::vector<fs::path> folders_;
  std::optional<desktop::Problem> shell_error_;  // the opener cannot start
  std::optional<desktop::Problem> shell_ended_;  // it starts, then ends with this
  int refreshes_ = 0;
};

// Covers each target kind and the suffix cases of the archive check: only a real ".VLTX" suffix,
// in any case, opens as an archive.
TEST_F(EntryActions, OpenEntryByTarget) {
  const fs::path archive = make_archive("archive.VLTX");
  const fs::path dot_only = touch(".vltx");
  const fs::path double_ext = touch("x.vltx.txt");
  rows({
      ListEntry{"/", DriveTarget{"/"}, true},
      ListEntry{"in", FileSystemTarget{root() / "in"}, true},
      file(dot_only),
      file(double_ext),
      file(archive),
  });
  open_entry(app_, 0);
  open_entry(app_, 1);
  // Drive and folder rows go to open_folder, never to the shell.
  EXPECT_EQ(folders_, (std::vector<fs::path>{"/", root() / "in"}));
  open_entry(app_, 2);
  open_entry(app_, 3);
  EXPECT_EQ(shell_, (std::vector<fs::path>{dot_only, double_ext}));
  open_entry(app_, 99);  // past the listing: nothing
  EXPECT_EQ(shell_.size(), 2u);
  EXPECT_FALSE(app_.notice);

  // The archive row changes the location to an archive view without touching the shell.
  open_entry(app_, 4);
  ASSERT_NE(archive_view(app_), nullptr);
  EXPECT_EQ(archive_view(app_)->path, archive);
  EXPECT_EQ(shell_.size(), 2u);
}

// The view holds a header but is not opened. Entering "in/docs" sets the inner folder and leads to
// one listing refresh.
TEST_F(EntryActions, OpenEntryInsideTheArchive) {
  const fs::path archive = make_archive("box.vltx");
  ArchiveView view;
  view.path = archive;
  view.header = vltx::archive::read_info(archive).value();
  app_.location = view;
  rows({ListEntry{"docs", InArchiveTarget{"in/docs"}, true}, ListEntry{"a.txt", InArchiveTarget{"in/a.txt"}, false}});
  open_entry(app_, 0);
  EXPECT_EQ(archive_view(app_)->inner_folder, "in/docs");
  EXPECT_EQ(refreshes_, 1);
  // A file of an archive not yet opened has nothing to extract.
  open_entry(app_, 1);
  // No job is queued for the file while the archive is still locked.
  EXPECT_FALSE(app_.job);
  EXPECT_TRUE(shell_.empty());
}

// One case fails to start the opener; the other starts it and then reports an exit code of 2. Both
// must end as a notice titled as open_file asked.
TEST_F(EntryActions, ShellFailureBecomesANotice) {
  struct Case {
    std::optional<desktop::Problem> at_start, at_end;
    const char* text;
  };
  const Case cases[] = {
      {desktop::Problem{desktop::ProblemKind::NoOpener, "/x/report.pdf", {}, 0}, std::nullopt,
       "Не найдена программа xdg-open или gio, чтобы открыть /x/report.pdf"},
      {std::nullopt, desktop::Problem{desktop::ProblemKind::OpenerExited, "/x/report.pdf", {}, 0, "gio open", 2},
       "Не удалось открыть /x/report.pdf: программа gio open завершилась с кодом 2"},
  };
  rows({file(touch("report.pdf"))});
  for (const Case& c : cases) {
    shell_error_ = c.at_start;
    shell_ended_ = c.at_end;
    // Cleared so that each case proves its own notice.
    app_.notice.reset();
    open_entry(app_, 0);
    // A failure from the end callback becomes a notice only when show_opener_failures runs, as on
    // the next frame.
    show_opener_failures(app_);  // the next frame
    ASSERT_TRUE(app_.notice) << c.text;
    EXPECT_EQ(app_.notice->title, "Просмотр");
    EXPECT_EQ(app_.notice->text, c.text);
  }
}

TEST_F(EntryActions, ViewSelectedFollowsTheFirstRow) {
  const fs::path pdf = touch("report.pdf");
  rows({ListEntry{"/", DriveTarget{"/"}, true}, file(pdf), ListEntry{"in", FileSystemTarget{root() / "in"}, true}});
  // With nothing selected, the empty-target check returns at once.
  view_selected(app_);  // nothing selected
  app_.selection = {0, 1};
  view_selected(app_);  // a drive first: nothing
  EXPECT_TRUE(shell_.empty());
  EXPECT_TRUE(folders_.empty());
  app_.selection = {1, 2};
  // The pdf is first, so only it is opened; the folder in row 2 is not.
  view_selected(app_);
  app_.selection = {2};
  // A lone folder goes through open_file to the shell, so folders_ stays empty throughout.
  view_selected(app_);  // a folder goes to the shell too
  EXPECT_EQ(shell_, (std::vector<fs::path>{pdf, root() / "in"}));
}

// View on folders inside an archive has nothing to show: it says that a
// folder is entered by opening it, and starts nothing. With a file among
// them, the file is what is viewed.
TEST_F(EntryActions, ViewOnAFolderInsideAnArchiveSaysWhy) {
  const fs::path archive = make_archive("box.vltx");
  ArchiveView view;
  view.path = archive;
  view.header = vltx::archive::read_info(archive).value();
  app_.location = view;
  rows({ListEntry{"docs", InArchiveTarget{"in/docs"}, true}, ListEntry{"more", InArchiveTarget{"in/more"}, true},
        ListEntry{"a.txt", InArchiveTarget{"in/a.txt"}, false}});
  // Two archived folders give the status text only: no job, and the inner folder is unchanged.
  app_.selection = {0, 1};
  view_selected(app_);
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->text, "Папку нельзя просмотреть: откройте её, чтобы увидеть, что в ней.");
  EXPECT_FALSE(app_.job);
  EXPECT_EQ(archive_view(app_)->inner_folder, "");
  EXPECT_TRUE(shell_.empty());
  app_.status.reset();
  // With a file among the folders, the folder message is not set.
  app_.selection = {0, 2};
  view_selected(app_);  // the file of an archive not yet opened: nothing to extract, and no word of folders
  EXPECT_FALSE(app_.status);
}

TEST_F(EntryActions, ArchiveInfoFromTheViewTheSelectionOrTheAboutWindow) {
  // No view and no selection: the about window opens and no info window is made.
  show_archive_info(app_);
  EXPECT_TRUE(app_.about_open);
  EXPECT_FALSE(app_.info_window);

  app_.about_open = false;
  // A .vltx name over plain text makes read_info fail, so a notice is shown instead of a window.
  const fs::path fake = touch("fake.vltx", "not an archive at all, just text");
  rows({file(fake)});
  app_.selection = {0};
  show_archive_info(app_);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Информация");
  EXPECT_FALSE(app_.notice->text.empty());
  EXPECT_EQ(app_.notice->text.find(fake.string()), std::string::npos);  // the outermost message only
  EXPECT_FALSE(app_.info_window);

  const fs::path archive = make_archive("real.vltx");
  // The non-archive first row is skipped in favour of the archive after it.
  rows({file(touch("other.txt")), file(archive)});
  app_.selection = {0, 1};
  show_archive_info(app_);
  ASSERT_TRUE(app_.info_window);
  EXPECT_EQ(app_.info_window->path, archive);
  EXPECT_EQ(app_.info_window->header, vltx::archive::read_info(archive).value());
  // The size is the one read when the window was made.
  EXPECT_EQ(app_.info_window->size, fs::file_size(archive));

  ArchiveView view;
  // A view wins over the selection even though its path does not exist. The header is still shown,
  // while the size stays unset because file_size fails.
  view.path = root() / "in-view.vltx";
  view.header = vltx::archive::read_info(archive).value();
  app_.location = view;
  show_archive_info(app_);
  EXPECT_EQ(app_.info_window->path, root() / "in-view.vltx");
  EXPECT_FALSE(app_.info_window->size);  // no such file
}

// Row order: 0 archive, 1 size, 2 created, 3 opens, 4 status, 5 time lock, 6 password, 7 second
// factor, 8 cipher, 9 compression, then the optional comment.
TEST_F(EntryActions, InformationRows) {
  const fs::path plain = make_archive("plain.vltx");
  const fs::path noted = make_archive("noted.vltx", std::string("для Алисы"));
  InfoWindow w{plain, vltx::archive::read_info(plain).value(), fs::file_size(plain)};
  auto before = info_rows(w, kCreated);
  ASSERT_EQ(before.size(), 10u);
  EXPECT_EQ(before[0], (std::pair<std::string, std::string>{"Архив", plain.string()}));
  EXPECT_EQ(before[1].second, app::format_size(fs::file_size(plain)));
  // kCreated is exactly one day before unlock, hence one day and a zero clock.
  EXPECT_EQ(before[4], (std::pair<std::string, std::string>{"Статус", "осталось 1 дн. 00:00:00"}));
  EXPECT_EQ(before[6], (std::pair<std::string, std::string>{"Пароль", "нет"}));
  EXPECT_EQ(before[7], (std::pair<std::string, std::string>{"2FA", "нет"}));
  EXPECT_EQ(before[8].second, "XChaCha20-Poly1305");
  EXPECT_EQ(before[9].second, "zstd");
  // At the unlock instant, `now >= unlock_at` holds, so the status switches to the time-has-come
  // text.
  EXPECT_EQ(info_rows(w, kUnlock)[4].second, "время наступило");

  // Moved away while shown: the rows come from what was read when the
  // window opened, and its frames read nothing.
  fs::remove(plain);
  // Removing the file leaves the size row as it was, since rows read only the record.
  EXPECT_EQ(info_rows(w, kUnlock)[1].second, before[1].second);
  w.size.reset();  // a size that could not be read
  auto unknown = info_rows(w, kUnlock);
  // An unset size gives an empty value, not "0".
  EXPECT_EQ(unknown[1].second, "");
  EXPECT_EQ(unknown[3].first, "Откроется");

  // Built without a size, with the comment appended as an eleventh row.
  auto with_comment = info_rows(InfoWindow{noted, vltx::archive::read_info(noted).value()}, kCreated);
  ASSERT_EQ(with_comment.size(), 11u);
  EXPECT_EQ(with_comment[10], (std::pair<std::string, std::string>{"Комментарий", "для Алисы"}));
}

}  // namespace
}  // namespace veltrix::archive_ui

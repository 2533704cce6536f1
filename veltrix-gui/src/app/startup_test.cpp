// Start-up: command line, start path, language and theme choice, the
// favourites file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/actions.hpp"
#include "app/app.hpp"
#include "lang/language.hpp"
#include "app/startup.hpp"
#include "testing/env.hpp"
#include "testing/files.hpp"
#include "testing/wait.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::load_language_tables;
using lang::set_language;
using lang::tr;
using lang::user_lang_dir;

namespace {

using testing::spit;

using namespace std::chrono_literals;

TEST(CommandLine, OptionsAndStartPath) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> open;
    std::string start;
  };
  const std::vector<Case> cases = {
      {{"/d/Archives/a.vltx"}, std::nullopt, "/d/Archives/a.vltx"},
      {{"--extract-here", "/d/a.vltx"}, "/elsewhere", "/d/a.vltx"},
      {{"--add", "/data/a.txt", "/data/b.txt"}, std::nullopt, "/data"},
      {{"--add"}, "/opened", "/opened"},
      {{"--add"}, std::nullopt, "/cwd"},
      {{"--ADD", "/x/y"}, "/opened", "/opened"},  // not the option, and not a start path
      {{"--extract-here"}, std::nullopt, "/cwd"},
      {{"-"}, "/opened", "-"},
      {{"x"}, std::nullopt, "x"},
      {{"\xFF\xFE"}, "/opened", "\xFF\xFE"},    // not UTF-8: cannot begin with "--"
      {{"--add", "rel.txt"}, std::nullopt, "/cwd"},  // no parent folder
      {{"--add", "photos/"}, std::nullopt, "/cwd"},  // as shell completion writes a folder
      {{"--add", "/d/photos//"}, std::nullopt, "/d"},
      {{}, std::nullopt, "/cwd"},
  };
  for (const Case& c : cases) {
    StartupInputs in;
    in.args = c.args;
    in.open = c.open;
    in.current_dir = "/cwd";
    EXPECT_EQ(start_path(parse_command_line(c.args), in), fs::path(c.start)) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(parse_command_line({"--add", "a", "b"}).add_paths, (std::vector<fs::path>{"a", "b"}));
  EXPECT_EQ(parse_command_line({"--add", "photos/", "/d/x//", "/"}).add_paths,
            (std::vector<fs::path>{"photos", "/d/x", "/"}));
  EXPECT_EQ(parse_command_line({"--extract-here", "t", "more"}).extract_target, fs::path("t"));
  StartupInputs nothing;
  EXPECT_EQ(start_path({}, nothing), fs::path("/"));
}

class Startup : public ::testing::Test {
 protected:
  Startup() : env_("veltrix-startup") {
    env_.set("LANGUAGE", "fi");
    env_.unset("LC_ALL");
    env_.unset("LC_MESSAGES");
    env_.set("LANG", "C");
    (void)load_language_tables(std::vector<fs::path>{});
  }
  testing::EnvSandbox env_;
};

TEST_F(Startup, LanguageAndThemeChoice) {
  struct Case {
    std::optional<std::string> lang;
    std::optional<std::string> saved;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"ja", "de", "ja"},
      {std::nullopt, "de", "de"},
      {"xx", "de", "de"},  // a code without a language file: the one kept under Settings
      {"xx", "yy", "fi"},  // neither has a file: the preferred languages
      {"xx", std::nullopt, "fi"},
      {"\xFF", "de", "de"},  // not UTF-8: unset
      {std::nullopt, std::nullopt, "fi"},
  };
  for (const Case& c : cases) {
    StartupInputs in;
    in.lang = c.lang;
    Settings s;
    if (c.saved) s["language"] = *c.saved;
    EXPECT_EQ(choose_language(in, s), c.chosen) << c.lang.value_or("-");
  }

  Settings dark_saved;
  dark_saved["dark"] = true;
  const std::vector<std::tuple<std::optional<std::string>, bool>> themes = {
      {"dark", true}, {"Dark", false}, {"light", false}, {std::nullopt, true}, {"\xFF", true}};
  for (const auto& [value, dark] : themes) {
    StartupInputs in;
    in.theme = value;
    EXPECT_EQ(choose_dark(in, dark_saved), dark) << value.value_or("-");
  }
  EXPECT_FALSE(choose_dark({}, Settings{{"dark", "yes"}}));
}

class StartupRecord : public Startup {
 protected:
  StartupRecord() : work_(env_.root() / "work") {
    spit(work_ / "a.txt", "a");
    spit(work_ / "b.txt", "b");
    app_.services.open_folder = [this](AppState& app, fs::path p) {
      shown_.push_back(p);
      app.pending_action = PendingAction::None;
      app.location = FolderLocation{p};
      app.listing = {ListEntry{"a.txt", FileSystemTarget{p / "a.txt"}}, ListEntry{"b.txt", FileSystemTarget{p / "b.txt"}}};
    };
    // No relay answers: an opening fails at once, the connection refused
    // long before the time limit.
    app_.services.fetch_context.relays = {"http://127.0.0.1:1"};
    app_.services.fetch_context.timeout = testing::kCeiling;
  }
  ~StartupRecord() override { on_close(app_, testing::kCeiling); }

  void start(StartupInputs in) {
    if (!in.current_dir) in.current_dir = work_;
    const EarlyStart early = start_languages(in);
    start_app(app_, in, early);
  }

  fs::path work_;
  AppState app_;
  std::vector<fs::path> shown_;
};

TEST_F(StartupRecord, AddShowsTheFolderAndOpensTheCreationDialog) {
  StartupInputs in;
  in.args = {"--add", (work_ / "a.txt").string(), (work_ / "b.txt").string()};
  in.screenshot = "/tmp/shot.png";
  start(in);
  EXPECT_EQ(shown_, std::vector<fs::path>{work_});
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->files, (std::vector<fs::path>{work_ / "a.txt", work_ / "b.txt"}));
  EXPECT_EQ(app_.screenshot_path, fs::path("/tmp/shot.png"));
  EXPECT_FALSE(app_.notice);
}

// "--add photos/" as shell completion writes it, from the folder that holds
// photos: the archive is proposed beside the folder, never inside it.
TEST_F(StartupRecord, AddingAFolderWithATrailingSlashNamesTheArchiveAfterIt) {
  fs::create_directories(work_ / "photos");
  StartupInputs in;
  in.args = {"--add", "photos/"};
  start(in);
  EXPECT_EQ(shown_, std::vector<fs::path>{work_});
  ASSERT_TRUE(app_.create_dialog);
  EXPECT_EQ(app_.create_dialog->files, std::vector<fs::path>{work_ / "photos"});
  // Beside the folder in the working folder the name was given in.
  EXPECT_EQ(app_.create_dialog->archive_name.text, (work_ / "photos.vltx").string());
  EXPECT_EQ(creation_target(*app_.create_dialog, app_.location), work_ / "photos.vltx");
  for (const char* given : {"/d/photos/", "/d/photos//"}) {
    const CreateDialog d = new_create_dialog({given}, vltx::base::system_now());
    EXPECT_EQ(d.archive_name.text, "/d/photos.vltx") << given;
    EXPECT_EQ(creation_target(d, ThisComputer{}), fs::path("/d/photos.vltx")) << given;
  }
}

// Relative paths on the command line and in VELTRIX_OPEN name places in the
// folder the program started in: that folder is shown, and "." and ".."
// name real folders whose archives lie beside them, never inside.
TEST_F(StartupRecord, RelativePathsAreTakenFromTheStartFolder) {
  fs::create_directories(work_ / "docs" / "inner");
  vltx::archive::CreateOptions o;
  o.unlock_at = vltx::base::Instant::from_unix(4'000'000'000);
  ASSERT_TRUE(vltx::archive::create_archive(work_ / "trip.vltx", {work_ / "a.txt"}, o).ok());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> open;
    fs::path current;
    fs::path shown;
    std::optional<fs::path> archive;       // the archive on show
    std::vector<fs::path> packed;          // the creation dialog's files
    std::string archive_name;
    bool notice;
  };
  const std::vector<Case> cases{
      {"archive", {"trip.vltx"}, {}, work_, work_, work_ / "trip.vltx", {}, "", false},
      {"archive above", {"../trip.vltx"}, {}, work_ / "docs", work_, work_ / "trip.vltx", {}, "", false},
      {"VELTRIX_OPEN", {}, "./trip.vltx", work_, work_, work_ / "trip.vltx", {}, "", false},
      {"not an archive", {"a.txt"}, {}, work_, work_, {}, {}, "", true},
      {"add .", {"--add", "."}, {}, work_ / "docs", work_, {}, {work_ / "docs"}, (work_ / "docs.vltx").string(), false},
      {"add ..", {"--add", ".."}, {}, work_ / "docs" / "inner", work_, {}, {work_ / "docs"},
       (work_ / "docs.vltx").string(), false},
      {"add ./", {"--add", "./", "inner"}, {}, work_ / "docs", work_, {}, {work_ / "docs", work_ / "docs" / "inner"},
       (work_ / "work.vltx").string(), false},
      {"add a folder and its file", {"--add", "docs/inner", "docs"}, {}, work_, work_ / "docs", {},
       {work_ / "docs" / "inner", work_ / "docs"}, (work_ / "docs.vltx").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown_.clear();
    app_.create_dialog.reset();
    app_.notice.reset();
    app_.location = ThisComputer{};
    StartupInputs in;
    in.args = c.args;
    in.open = c.open;
    in.current_dir = c.current;
    start(in);
    EXPECT_EQ(shown_, std::vector<fs::path>{c.shown});
    const ArchiveView* view = archive_view(app_);
    EXPECT_EQ(view ? std::optional(view->path) : std::nullopt, c.archive);
    EXPECT_EQ(app_.create_dialog ? app_.create_dialog->files : std::vector<fs::path>{}, c.packed);
    EXPECT_EQ(app_.create_dialog ? app_.create_dialog->archive_name.text : std::string(), c.archive_name);
    EXPECT_EQ(app_.notice.has_value(), c.notice);
  }
}

TEST_F(StartupRecord, AFileShowsItsFolderThenTriesItAsAnArchive) {
  StartupInputs in;
  in.args = {"--extract-here", (work_ / "a.txt").string()};
  start(in);
  EXPECT_EQ(shown_, std::vector<fs::path>{work_});
  // Not an archive: its error, and the folder stays.
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(active_language(), "fi");  // the preferred language
  EXPECT_EQ(app_.notice->title, tr("Ошибка"));
  EXPECT_NE(app_.notice->title, "Ошибка");
  EXPECT_TRUE(std::holds_alternative<FolderLocation>(app_.location));
  // The extraction asked for is dropped with the failure: a later opening
  // of another archive must not pop up its dialog.
  EXPECT_EQ(app_.pending_action, PendingAction::None);
}

TEST_F(StartupRecord, AnArchiveBecomesTheLocationAndStartsOpening) {
  vltx::archive::CreateOptions o;
  o.unlock_at = vltx::base::Instant::from_unix(4'000'000'000);
  ASSERT_TRUE(vltx::archive::create_archive(work_ / "a.vltx", {work_ / "a.txt"}, o).ok());
  StartupInputs in;
  in.open = (work_ / "a.vltx").string();
  start(in);
  ASSERT_NE(archive_view(app_), nullptr);
  EXPECT_EQ(window_title_for(app_.location), "a.vltx — Veltrix");
}

// A relay list with an item that is no web address: a notice naming it at
// start, and again for every opening or relay check, which ask nobody.
TEST_F(StartupRecord, AnUnusableRelayItemIsNamedInANotice) {
  app_.services.fetch_context.relays.clear();
  app_.services.fetch_context.unusable_relay = "api.drand.sh";
  StartupInputs in;
  in.lang = "en";
  start(in);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "drand nodes");
  EXPECT_EQ(app_.notice->text,
            "VELTRIX_DRAND_RELAYS: “api.drand.sh” is not an http:// or https:// address.\nCorrect the variable or "
            "remove it to use the built-in drand nodes.");

  app_.notice.reset();
  drand_check_job(app_, "check", false);
  EXPECT_FALSE(app_.job);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "drand nodes");
  EXPECT_TRUE(set_language("ru"));
}

TEST_F(StartupRecord, UnreadableLanguageFilesAreNamedInTheNotice) {
  spit(user_lang_dir().value() / "broken.json", "{ not json");
  StartupInputs in;
  in.lang = "ru";
  start(in);
  ASSERT_TRUE(app_.notice);
  EXPECT_EQ(app_.notice->title, "Языки интерфейса");
  EXPECT_NE(app_.notice->text.find("broken.json"), std::string::npos);
}

TEST_F(StartupRecord, SavedSettingsAndFavouritesAreRead) {
  spit(desktop::app_data_dir().value() / "settings.json", R"({"dark": true, "language": "ja"})");
  spit(desktop::app_data_dir().value() / "favorites.txt", "/one\r\n\n /two \n");
  start({});
  EXPECT_TRUE(app_.dark);
  EXPECT_EQ(active_language(), "ja");
  EXPECT_EQ(app_.favorites, (std::vector<fs::path>{"/one", " /two "}));
}

TEST_F(StartupRecord, AFifoInPlaceOfAFileItReadsNeverHoldsTheStart) {
  const fs::path own = desktop::app_data_dir().value();
  fs::create_directories(user_lang_dir().value());
  const std::vector<fs::path> fifos = {own / "settings.json", own / "favorites.txt", user_lang_dir().value() / "xx.json"};
  for (const fs::path& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
  StartupInputs in;
  in.lang = "ru";
  EXPECT_TRUE(testing::returns_while_fifos_wait(fifos, [&] { start(in); }));
  // The language file is named as unread; the others count as missing.
  ASSERT_TRUE(app_.notice);
  EXPECT_NE(app_.notice->text.find("xx.json: не обычный файл"), std::string::npos) << app_.notice->text;
  EXPECT_TRUE(app_.favorites.empty());
}

}  // namespace
}  // namespace veltrix::app

// The language menu's commands: the folder, the template, the reload.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "lang/language.hpp"
#include "testing/files.hpp"
#include "testing/language_sandbox.hpp"

namespace veltrix::app {

using lang::active_language;
using lang::load_language_tables;
using lang::set_language;
using lang::write_translation_template;

namespace {

using testing::slurp;

// Each test gets a sandboxed root. The open_with_shell stub records every path it is asked to show
// and keeps the opener's end callback, so a test can later replay a report that arrives after the
// opener has started.
class LanguageMenu : public ::testing::Test {
 protected:
  // lang_dir_ is built from env_.root(), so env_ must stay declared before it. Members are
  // initialised in declaration order, and swapping them would read the root before the sandbox
  // exists.
  LanguageMenu() : env_("veltrix-langmenu"), lang_dir_(env_.root() / "appdata" / "Veltrix" / "lang") {
    app_.services.open_with_shell = [this](const fs::path& p, desktop::OpenerEnded ended) {
      shown_.push_back(p);
      ended_ = std::move(ended);
      return desktop::Outcome{};
    };
  }
  // Reloads the tables from an empty list and returns to "ru", so that a language or table one
  // test loaded does not reach the next test.
  ~LanguageMenu() override {
    (void)load_language_tables(std::vector<fs::path>{});
    (void)set_language("ru");
  }
  testing::LanguageSandbox env_;
  fs::path lang_dir_;
  AppState app_;
  std::vector<fs::path> shown_;
  desktop::OpenerEnded ended_;  // the last opener's report
};

// The stub returns an empty Outcome, so the opener counts as started and no notice appears yet.
TEST_F(LanguageMenu, OpenTheFolder) {
  open_language_folder(app_);
  EXPECT_TRUE(fs::is_directory(lang_dir_));
  EXPECT_EQ(shown_, std::vector<fs::path>{lang_dir_});
  EXPECT_FALSE(app_.notice.has_value());
  // The opener started, then failed: said in the next frame.
  ended_(desktop::Outcome{desktop::Problem{desktop::ProblemKind::OpenerExited, lang_dir_, {}, 0, "gio open", 2}});
  // The failure waits in the mailbox that the ended callback posted to. It becomes a notice only
  // when show_opener_failures takes it, as the next frame would.
  EXPECT_FALSE(app_.notice.has_value());
  show_opener_failures(app_);
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка");
  EXPECT_EQ(app_.notice->text,
            "Не удалось открыть " + lang_dir_.string() + ": программа gio open завершилась с кодом 2");
  app_.notice.reset();

  // This stub fails at the start. open_with_desktop therefore sets the notice at once, and no end
  // callback is kept.
  app_.services.open_with_shell = [](const fs::path& p, const desktop::OpenerEnded&) {
    return desktop::Outcome{desktop::Problem{desktop::ProblemKind::NoOpener, p, {}, 0}};
  };
  open_language_folder(app_);
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Ошибка");
  EXPECT_EQ(app_.notice->text, "Не найдена программа xdg-open или gio, чтобы открыть " + lang_dir_.string());
}

// The dialog stub records its title, folder, name and filter as one line. It returns an empty
// pick, meaning cancel, whenever answer is empty.
TEST_F(LanguageMenu, SaveTheTemplate) {
  std::vector<std::string> asked;
  fs::path answer = lang_dir_ / "de-new.json";
  app_.services.save_file_dialog = [&](const std::string& title, const std::optional<fs::path>& folder,
                                       const std::string& name,
                                       const std::optional<desktop::FileFilter>& filter) {
    asked.push_back(title + "|" + folder.value_or("").string() + "|" + name + "|" + (filter ? filter->name + "/" + filter->extension : ""));
    return answer.empty() ? desktop::DialogPick{} : desktop::DialogPick{{answer}, {}};
  };
  save_translation_template(app_);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Создать шаблон перевода…|" + lang_dir_.string() + "|xx.json|JSON/json");
  EXPECT_EQ(slurp(answer), write_translation_template("en"));
  EXPECT_EQ(app_.status->text, "Шаблон перевода сохранён: " + answer.string());

  // A link picked there (to the user's translation in a dotfiles folder)
  // stays: the file it leads to gets the template.
  const fs::path mine = env_.root() / "dotfiles" / "xx.json";
  testing::spit(mine, "{\"my\": \"translation\"}");
  answer = lang_dir_ / "xx.json";
  // The relative target goes from lang_dir_ (root/appdata/Veltrix/lang) up three levels to the
  // root, then into dotfiles/xx.json.
  fs::create_symlink("../../../dotfiles/xx.json", answer);
  save_translation_template(app_);
  EXPECT_FALSE(app_.notice.has_value());
  EXPECT_TRUE(fs::is_symlink(answer));
  EXPECT_EQ(fs::read_symlink(answer), "../../../dotfiles/xx.json");
  EXPECT_TRUE(slurp(mine) == write_translation_template("en")) << slurp(mine);
  EXPECT_EQ(app_.status->text, "Шаблон перевода сохранён: " + answer.string());

  // Cancelled: nothing.
  app_.status.reset();
  // An empty answer makes the stub return an empty pick. The save stops at cancelled_pick, so
  // neither the status nor the notice changes.
  answer.clear();
  save_translation_template(app_);
  EXPECT_FALSE(app_.status.has_value());
  EXPECT_FALSE(app_.notice.has_value());

  // Unwritable: the path and the system's reason; the status line no
  // longer says that a template was saved.
  answer = lang_dir_ / "xx.json";
  // A successful save first puts the saved message on the status line. The failure below must then
  // replace it.
  save_translation_template(app_);
  ASSERT_EQ(app_.status->text, "Шаблон перевода сохранён: " + answer.string());
  // Picking the folder itself makes the write fail with the system's reason. The notice shows the
  // path, a line break, then that reason.
  answer = lang_dir_;
  save_translation_template(app_);
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->text, lang_dir_.string() + ":\nIs a directory");
  EXPECT_EQ(app_.status->text, "Ошибка: " + lang_dir_.string());

  // A FIFO of the chosen name is refused at once, never written into.
  app_.notice.reset();
  app_.status.reset();
  answer = lang_dir_ / "fifo.json";
  ASSERT_EQ(::mkfifo(answer.c_str(), 0600), 0);
  // The helper checks that the call returns while no reader holds the FIFO. Opening the FIFO for
  // writing would block there.
  EXPECT_TRUE(testing::returns_while_fifos_wait({answer}, [&] { save_translation_template(app_); }));
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->text, answer.string() + ":\nне обычный файл");
  EXPECT_EQ(app_.status->text, "Ошибка: " + answer.string());
}

// A file picked to be replaced, or the file behind a picked link, keeps
// the permissions the user gave it; one the user made read-only is refused
// by its name and left as it was.
TEST_F(LanguageMenu, TheTemplateKeepsAReplacedFilesModeAndRefusesAReadOnlyOne) {
  fs::path answer;
  app_.services.save_file_dialog = [&](const std::string&, const std::optional<fs::path>&, const std::string&,
                                       const std::optional<desktop::FileFilter>&) {
    return desktop::DialogPick{{answer}, {}};
  };
  // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
  // file-type bits.
  const auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const fs::path dir = env_.root() / "picked";
  struct Case {
    const char* name;
    unsigned mode;
    bool linked;  // picked through a link to it
  };
  // The second case is picked through a relative link, to-private.json, which points at its
  // sibling.
  for (const Case& c : {Case{"group.json", 0640, false}, Case{"private.json", 0600, true}, Case{"open.json", 0664, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    testing::spit(file, "{}");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    answer = file;
    if (c.linked) {
      answer = dir / (std::string("to-") + c.name);
      fs::create_symlink(c.name, answer);
    }
    app_.notice.reset();
    save_translation_template(app_);
    EXPECT_FALSE(app_.notice.has_value());
    EXPECT_TRUE(slurp(file) == write_translation_template("en"));
    // The requested mode of 0644 applies only to new files. A replaced file, or one reached
    // through a link, keeps its own mode.
    EXPECT_EQ(mode_of(file), c.mode);
  }

  const fs::path read_only = dir / "read-only.json", link = dir / "to-read-only.json";
  testing::spit(read_only, "{\"mine\": 1}");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  fs::create_symlink("read-only.json", link);
  for (const fs::path& picked : {read_only, link}) {
    SCOPED_TRACE(picked.string());
    app_.notice.reset();
    app_.status.reset();
    answer = picked;
    save_translation_template(app_);
    ASSERT_TRUE(app_.notice.has_value());
    // Picked through the link, the notice names the link and then the target with ": ", for
    // example ".../to-read-only.json:\n.../read-only.json: ". Picked directly, only the file is
    // named.
    const std::string named = picked == link ? link.string() + ":\n" + read_only.string() + ": " : read_only.string() + ":\n";
    EXPECT_EQ(app_.notice->text, named + "Отказано в доступе");
    EXPECT_EQ(app_.status->text, "Ошибка: " + picked.string());
    EXPECT_EQ(slurp(read_only), "{\"mine\": 1}");
    EXPECT_EQ(mode_of(read_only), 0444u);
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// broken.json holds "[]", which parses as JSON but is not an object, so the reload lists it as
// skipped.
TEST_F(LanguageMenu, ReloadReportsBrokenFilesOrTheCount) {
  std::vector<std::string> switched;
  app_.services.switch_language = [&switched](AppState&, const std::string& code) { switched.push_back(code); };
  fs::create_directories(lang_dir_);
  std::ofstream(lang_dir_ / "broken.json") << "[]";
  reload_languages(app_);
  // The switch to the active language happens before the failures are checked, so it takes place
  // even when a file was skipped.
  EXPECT_EQ(switched, std::vector<std::string>{"ru"});
  ASSERT_TRUE(app_.notice.has_value());
  EXPECT_EQ(app_.notice->title, "Языки интерфейса");
  EXPECT_EQ(app_.notice->text,
            "Эти файлы перевода не прочитаны и пропущены:\n" + (lang_dir_ / "broken.json").string() + ": not a JSON object");

  fs::remove(lang_dir_ / "broken.json");
  app_.notice.reset();
  reload_languages(app_);
  EXPECT_FALSE(app_.notice.has_value());
  // With nothing broken, the status gives the size of language_list.
  EXPECT_EQ(app_.status->text, "Языки перезагружены: 16");
}

// No switch_language service is set here, so the call does nothing. The language stays "ru" and no
// settings file appears.
TEST_F(LanguageMenu, WithoutTheWindowsSwitchNothingIsHalfSwitched) {
  switch_language(app_, "ja");
  EXPECT_EQ(active_language(), "ru");
  EXPECT_FALSE(fs::exists(env_.root() / "appdata" / "Veltrix" / "settings.json"));
}

}  // namespace
}  // namespace veltrix::app

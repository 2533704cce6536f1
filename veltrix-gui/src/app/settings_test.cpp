#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/syscall.h>

#include <fstream>
#include <sstream>

#include "lang/language.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "process.hpp"
#include "testing/language_sandbox.hpp"

namespace veltrix::app {

using lang::set_language;

namespace {

using testing::slurp;
using testing::spit;

class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() : env_("veltrix-settings"), file_(env_.root() / "appdata" / "Veltrix" / "settings.json") {}
  testing::LanguageSandbox env_;
  fs::path file_;
};

TEST_F(SettingsFile, FirstSaveCreatesTheFolderWithTheTwoMembers) {
  EXPECT_FALSE(fs::exists(file_.parent_path()));
  EXPECT_TRUE(load_settings().empty());
  ASSERT_TRUE(save_settings(false).ok());
  EXPECT_EQ(slurp(file_), "{\n  \"dark\": false,\n  \"language\": \"ru\"\n}");
  EXPECT_EQ(fs::status(file_.parent_path()).permissions(), fs::perms::owner_all);
  ASSERT_TRUE(set_language("en"));
  ASSERT_TRUE(save_settings(true).ok());
  EXPECT_EQ(slurp(file_), "{\n  \"dark\": true,\n  \"language\": \"en\"\n}");
  Settings s = load_settings();
  EXPECT_EQ(saved_language(s), "en");
  EXPECT_EQ(saved_dark(s), true);
  ASSERT_TRUE(set_language("ru"));
}

TEST_F(SettingsFile, OtherMembersSurviveAndWrongTypesAreReplaced) {
  spit(file_, R"({"zeta":[1,2],"language":5,"dark":"yes","alpha":{"x":null}})");
  Settings s = load_settings();
  EXPECT_EQ(saved_language(s), std::nullopt);
  EXPECT_EQ(saved_dark(s), std::nullopt);
  ASSERT_TRUE(save_settings(true).ok());
  EXPECT_EQ(slurp(file_),
            "{\n  \"alpha\": {\n    \"x\": null\n  },\n  \"dark\": true,\n  \"language\": \"ru\",\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
}

// A file that is there but is no settings object (the user's own edit gone
// wrong, another program's text) reads as empty settings and is never
// written over: the save is refused and says why on the status line.
TEST_F(SettingsFile, MalformedFilesReadAsEmptyAndAreKept) {
  const std::vector<std::string> malformed{
      "[1,2]", "null", "{\"dark\": tr", "{\"dark\": true} x", "\xEF\xBB\xBF{\"dark\": true}", "\"text\"", "42",
      "{\"a\":\"\xFF\"}",  // not UTF-8
  };
  for (const std::string& bytes : malformed) {
    SCOPED_TRACE(bytes);
    spit(file_, bytes);
    EXPECT_TRUE(load_settings().empty());
    EXPECT_TRUE(read_settings().unread);
    const vltx::base::Status saved = save_settings(false);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().full(), "Файл " + file_.string() +
                                        " не прочитан (это не объект JSON), поэтому он оставлен как есть: "
                                        "изменение не сохранено.");
    AppState app;
    save_settings(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, saved.error().full());
    EXPECT_EQ(slurp(file_), bytes);
  }
  // Nothing to lose: an empty file, or white space alone, is replaced.
  for (const std::string bytes : {"", " \r\n"}) {
    spit(file_, bytes);
    EXPECT_FALSE(read_settings().unread);
    ASSERT_TRUE(save_settings(false).ok());
    EXPECT_EQ(slurp(file_), "{\n  \"dark\": false,\n  \"language\": \"ru\"\n}");
  }
  // A folder in the file's place cannot be read either; it stays.
  fs::remove(file_);
  fs::create_directories(file_ / "inner");
  EXPECT_TRUE(read_settings().unread);
  EXPECT_FALSE(save_settings(true).ok());
  EXPECT_TRUE(fs::is_directory(file_ / "inner"));
  fs::remove_all(file_);
  // White space after the object is fine.
  spit(file_, "{\"dark\": true}\r\n\t ");
  EXPECT_FALSE(read_settings().unread);
  EXPECT_EQ(saved_dark(load_settings()), true);
}

// Values nested deeper than a small limit make the file unreadable as
// settings, however many levels (100000 levels once ended the window at
// start, 40000 made a save rewrite the file as gigabytes): it reads as
// empty settings and a save leaves it as it is, saying why. Brackets inside
// strings are text, and nesting up to the limit reads as ever.
TEST_F(SettingsFile, DeeplyNestedValuesAreUnreadableAndKept) {
  const auto nested = [](std::size_t levels, char open, char close) {
    std::string text = R"({"dark": true, "x": )";
    for (std::size_t i = 0; i < levels; ++i) text += open == '{' ? std::string("{\"a\":") : std::string(1, open);
    text += "1";
    text += std::string(levels, close);
    return text + "}";
  };
  struct Case {
    std::string bytes;
    bool readable;
  };
  const std::vector<Case> cases{
      {nested(63, '[', ']'), true},  // 64 levels with the settings object
      {nested(63, '{', '}'), true},
      {R"({"dark": true, "x": ")" + std::string(100000, '[') + R"("})", true},
      {nested(64, '[', ']'), false},
      {nested(64, '{', '}'), false},
      {nested(40000, '[', ']'), false},
      {nested(100000, '[', ']'), false},
      {nested(100000, '{', '}'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80) + " (" + std::to_string(c.bytes.size()) + " bytes)");
    spit(file_, c.bytes);
    const SettingsRead read = read_settings();
    EXPECT_EQ(read.unread.has_value(), !c.readable);
    const vltx::base::Status saved = save_settings(false);
    if (c.readable) {
      EXPECT_EQ(saved_dark(read.settings), true);
      ASSERT_TRUE(saved.ok());
      EXPECT_EQ(saved_dark(load_settings()), false);
      continue;
    }
    EXPECT_TRUE(read.settings.empty());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().full(), "Файл " + file_.string() +
                                        " не прочитан (слишком глубокая вложенность JSON), поэтому он оставлен как "
                                        "есть: изменение не сохранено.");
    EXPECT_EQ(slurp(file_), c.bytes);
  }
}

TEST_F(SettingsFile, EmptyObjectAndUnwritableFolder) {
  EXPECT_EQ(serialize_settings({}), "{}");
  // The program's folder is a file: nothing is written, the failure is told
  // on the status line and nothing else changes.
  spit(env_.root() / "appdata" / "Veltrix", "in the way");
  EXPECT_FALSE(save_settings(true).ok());
  AppState app;
  app.dark = true;
  save_settings(app);
  ASSERT_TRUE(app.status);
  EXPECT_TRUE(app.status->text.starts_with("Не удалось сохранить настройки: " + file_.string())) << app.status->text;
  EXPECT_TRUE(app.dark);
  EXPECT_EQ(slurp(env_.root() / "appdata" / "Veltrix"), "in the way");
  EXPECT_TRUE(load_settings().empty());
}

// A dotfiles manager's link in the file's place stays a link: the file it
// leads to gets the change, its other members kept, and is the owner's
// alone as the settings file itself is.
TEST_F(SettingsFile, ALinkInTheFilesPlaceStaysALink) {
  const fs::path kept = env_.root() / "dotfiles" / "veltrix-settings.json";
  spit(kept, R"({"window":{"w":800}})");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::create_directories(file_.parent_path());
  fs::create_symlink(kept, file_);
  ASSERT_TRUE(save_settings(true).ok());
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(fs::read_symlink(file_), kept);
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(kept), "{\n  \"dark\": true,\n  \"language\": \"ru\",\n  \"window\": {\n    \"w\": 800\n  }\n}");
  EXPECT_EQ(saved_dark(load_settings()), true);
}

// Another program (or window) writes settings.json between the window's
// read of it and the moment its new file takes the name: that file keeps
// the name for the moment, and the save reads it again and keeps what it
// holds.
TEST_F(SettingsFile, AChangeMadeWhileSavingIsReadAgainAndKept) {
  ASSERT_TRUE(save_settings(false).ok());
  bool acted = false;
  const int saved = vltx::testkit::run_acting_at_syscall(
      [] { return save_settings(true).ok() ? 0 : 1; }, SYS_renameat2,
      [&](const vltx::testkit::SyscallArgs& args) { return !acted && args[4] == RENAME_EXCHANGE; },
      [&] {
        spit(file_.parent_path() / "other.json", R"({"other": 1, "dark": false})");
        fs::rename(file_.parent_path() / "other.json", file_);
      },
      &acted);
  ASSERT_TRUE(acted);
  EXPECT_EQ(saved, 0);
  const nlohmann::json doc = nlohmann::json::parse(slurp(file_));
  EXPECT_EQ(doc.value("other", 0), 1);
  EXPECT_EQ(doc.value("dark", false), true);
  EXPECT_TRUE(doc.contains("language"));
  for (const auto& e : fs::directory_iterator(file_.parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".settings.json.")) << e.path();
  }
}

TEST_F(SettingsFile, WithoutAppdataTheConfigFolderServes) {
  env_.unset("APPDATA");
  ASSERT_TRUE(save_settings(true).ok());
  EXPECT_EQ(settings_path().value(), env_.root() / "home" / ".config" / "Veltrix" / "settings.json");
  EXPECT_TRUE(fs::exists(settings_path().value()));
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace veltrix::app

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lang/language.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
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

TEST_F(SettingsFile, MalformedFilesReadAsEmptyAndAreReplaced) {
  const std::vector<std::string> malformed{
      "[1,2]", "null", "{\"dark\": tr", "{\"dark\": true} x", "\xEF\xBB\xBF{\"dark\": true}", "", "\"text\"", "42",
      "{\"a\":\"\xFF\"}",  // not UTF-8
  };
  for (const std::string& bytes : malformed) {
    spit(file_, bytes);
    EXPECT_TRUE(load_settings().empty()) << bytes;
    ASSERT_TRUE(save_settings(false).ok());
    EXPECT_EQ(slurp(file_), "{\n  \"dark\": false,\n  \"language\": \"ru\"\n}") << bytes;
  }
  // White space after the object is fine.
  spit(file_, "{\"dark\": true}\r\n\t ");
  EXPECT_EQ(saved_dark(load_settings()), true);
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

TEST_F(SettingsFile, WithoutAppdataTheConfigFolderServes) {
  env_.unset("APPDATA");
  ASSERT_TRUE(save_settings(true).ok());
  EXPECT_EQ(settings_path(), env_.root() / "home" / ".config" / "Veltrix" / "settings.json");
  EXPECT_TRUE(fs::exists(settings_path()));
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace veltrix::app

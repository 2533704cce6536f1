/*
 * Tests start-up decisions. It checks how `parse_setup_args` reads switches in any letter case,
 * their values and what goes missing. It checks how `choose_setup_language` weighs
 * VELTRIX_SETUP_LANG against the user's locale variables. It checks the order in which
 * `find_existing_install` prefers a given folder over a registered one. The language and
 * installation tests run under a temporary home, so the environment and registry changes stay
 * inside the test.
 */
#include "install/setup_main.hpp"
#include "win/test_home.hpp"

namespace setup::install {
namespace {

using Start = win::TempHome;

TEST(SetupArgsTest, Parsing) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> dir;
    bool silent, uninstall, no_assoc, no_menu, no_start, desktop, path;
    // The `unknown` field is not checked, so "bogus" in the uninstall case only shows that an
    // unknown argument does not stop later switches from being read.
    std::optional<std::string> missing_value = std::nullopt;
  } cases[] = {
      {{}, std::nullopt, false, false, false, false, false, false, false},
      {{"/S"}, std::nullopt, true, false, false, false, false, false, false},
      {{"--SILENT", "--DIR", "/x/Y"}, "/x/Y", true, false, false, false, false, false, false},
      {{"/s", "/d=/x"}, std::nullopt, true, false, false, false, false, false, false},
      {{"-s", "/D=/x"}, "/x", true, false, false, false, false, false, false},
      {{"/D="}, "", false, false, false, false, false, false, false},
      // Letter case does not matter in a switch, --dir= included; /D= is
      // the one spelling other installers know.
      {{"--dir=/a", "--DIR=/b"}, "/b", false, false, false, false, false, false, false},
      {{"--Dir=/a/B"}, "/a/B", false, false, false, false, false, false, false},
      {{"/S", "--dir"}, std::nullopt, true, false, false, false, false, false, false, "--dir"},
      {{"--dir", "/a", "/DIR"}, std::nullopt, false, false, false, false, false, false, false, "/DIR"},
      {{"/dir", "--silent"}, "--silent", false, false, false, false, false, false, false},
      {{"/Uninstall", "--No-Assoc", "--no-menu", "--NO-START", "--desktop", "--Path", "bogus"},
       std::nullopt, false, true, true, true, true, true, true},
      {{"--dir=", "/D=/last"}, "/last", false, false, false, false, false, false, false},
  };
  // Notable cases: "/d=/x" sets no folder, because only the exact spelling "/D=" takes one. "/dir
  // --silent" takes "--silent" as the folder. A "--dir" with nothing after it drops an earlier
  // folder and records the switch as missing. With several folder switches, the last one wins.
  for (const auto& c : cases) {
    SetupArgs a = parse_setup_args(c.args);
    std::string what;
    for (const auto& s : c.args) what += s + " ";
    EXPECT_EQ(a.dir.has_value(), c.dir.has_value()) << what;
    if (a.dir && c.dir) {
      EXPECT_EQ(a.dir->string(), *c.dir) << what;
    }
    EXPECT_EQ(a.silent, c.silent) << what;
    EXPECT_EQ(a.uninstall, c.uninstall) << what;
    EXPECT_EQ(a.no_assoc, c.no_assoc) << what;
    EXPECT_EQ(a.no_menu, c.no_menu) << what;
    EXPECT_EQ(a.no_start, c.no_start) << what;
    EXPECT_EQ(a.desktop, c.desktop) << what;
    EXPECT_EQ(a.path, c.path) << what;
    EXPECT_EQ(a.missing_value, c.missing_value) << what;
  }
}

// Each case sets VELTRIX_SETUP_LANG and LANG. When the first is set to valid text, it decides even
// when empty or not Russian, so "" gives English over a Russian LANG. "\xff" is not valid text, so
// LANG decides.
TEST_F(Start, LanguageChoice) {
  struct Case {
    std::optional<std::string> setup_lang;
    std::optional<std::string> lang;
    bool russian;
  } cases[] = {
      {"RU_ru", std::nullopt, true},
      {"ru", "en_US.UTF-8", true},
      {"r", "ru_RU.UTF-8", false},
      {"de", "ru_RU.UTF-8", false},
      {"", "ru_RU.UTF-8", false},
      {"\xff", "ru_RU.UTF-8", true},  // not valid text: the user's languages decide
      {std::nullopt, "ru_RU.UTF-8", true},
      {std::nullopt, "C.UTF-8", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    if (c.setup_lang) set("VELTRIX_SETUP_LANG", *c.setup_lang); else unset("VELTRIX_SETUP_LANG");
    // The other locale variables are cleared so that only LANG supplies the user's languages in
    // these cases.
    unset("LANGUAGE");
    unset("LC_ALL");
    unset("LC_MESSAGES");
    if (c.lang) set("LANG", *c.lang); else unset("LANG");
    EXPECT_EQ(&choose_setup_language(), c.russian ? &russian_texts() : &english_texts())
        << c.setup_lang.value_or("(unset)") << " " << c.lang.value_or("(unset)");
  }
  // The test expects LANGUAGE's first entry ("ru" from "ru:en") to win over an English LANG.
  unset("VELTRIX_SETUP_LANG");
  set("LANGUAGE", "ru:en");
  set("LANG", "en_US.UTF-8");
  EXPECT_EQ(&choose_setup_language(), &russian_texts());
}

TEST_F(Start, ExistingInstallation) {
  SetupArgs none;
  // The test program's folder holds no installation.
  EXPECT_FALSE(find_existing_install(none).has_value());
  auto key = win::create_user_key(kUninstallKey);
  ASSERT_TRUE(key);
  // An empty InstallLocation is expected to count as no installation, while a non-empty one is
  // returned as it stands.
  ASSERT_TRUE(win::set_sz_value(key.value(), "InstallLocation", ""));
  EXPECT_FALSE(find_existing_install(none).has_value());
  ASSERT_TRUE(win::set_sz_value(key.value(), "InstallLocation", "/opt/registered"));
  EXPECT_EQ(find_existing_install(none), fs::path("/opt/registered"));
  // A folder given on the command line is returned before the record or the registry is consulted.
  SetupArgs given;
  given.dir = "/opt/given";
  EXPECT_EQ(find_existing_install(given), fs::path("/opt/given"));
}

}  // namespace
}  // namespace setup::install

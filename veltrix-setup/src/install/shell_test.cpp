/*
 * Runs register_shell_integration for every combination of the two options and checks, against a
 * table of every key and value it can write, that exactly the chosen ones are present with the
 * expected data. It also checks that the registration read back from the registry equals what
 * registration_of computes without it. Further tests check that another program's claim on the
 * extension survives removal, and that shortcut items are computed for the menu and desktop
 * folders of the temporary home.
 */
#include "install/engine.hpp"
#include "win/test_home.hpp"

namespace setup::install {
namespace {

using Shell = win::TempHome;

// Nullopt when either the key or the value is missing; the key is closed before the result is
// checked.
std::optional<std::string> value(std::string_view key, std::string_view name) {
  auto k = win::open_user_key(key);
  if (!k) return std::nullopt;
  auto v = win::query_string_value(*k, name);
  win::close_key(*k);
  if (!v) return std::nullopt;
  return v->text;
}

// The space in the path makes the tests exercise the quoting of command_word.
const fs::path kProgram = "/opt/My V/Veltrix";
const std::string kQuoted = "\"/opt/My V/Veltrix\"";
// Unlike shell.cpp, this name holds the ProgId's full key path.
const std::string kProgId = "Software\\Classes\\Veltrix.Archive";

// Every key and value the two options can write, with the option that asks for it.
struct Item {
  std::string key;
  std::string name;
  std::string data;
  // Either rows are expected when assoc or menu is on.
  enum { Either, Assoc, Menu } when;
};

std::vector<Item> items(const SetupTexts& t) {
  const std::string icon = kQuoted + ",0";
  std::vector<Item> v = {
      {kProgId, "", std::string(t[67]), Item::Either},
      {kProgId, "FriendlyTypeName", std::string(t[67]), Item::Either},
      {kProgId + "\\DefaultIcon", "", icon, Item::Either},
      {kProgId + "\\shell", "", "open", Item::Either},
      {kProgId + "\\shell\\open\\command", "", kQuoted + " \"%1\"", Item::Either},
      {"Software\\Classes\\.vltx", "", "Veltrix.Archive", Item::Assoc},
      {"Software\\Classes\\.vltx\\OpenWithProgids", "Veltrix.Archive", "", Item::Assoc},
      {kProgId + "\\shell\\extract", "", std::string(t[69]), Item::Menu},
      {kProgId + "\\shell\\extract", "MUIVerb", std::string(t[69]), Item::Menu},
      {kProgId + "\\shell\\extract", "Icon", icon, Item::Menu},
      {kProgId + "\\shell\\extract\\command", "", kQuoted + " --extract-here \"%1\"", Item::Menu},
  };
  // Four rows for each class: default text, MUIVerb, Icon and the command.
  for (std::string cls : {"*", "Directory"}) {
    const std::string verb = "Software\\Classes\\" + cls + "\\shell\\Veltrix.Add";
    v.push_back({verb, "", std::string(t[68]), Item::Menu});
    v.push_back({verb, "MUIVerb", std::string(t[68]), Item::Menu});
    v.push_back({verb, "Icon", icon, Item::Menu});
    v.push_back({verb + "\\command", "", kQuoted + " --add \"%1\"", Item::Menu});
  }
  return v;
}

TEST_F(Shell, FourCombinationsOfTypeAndMenu) {
  const SetupTexts& t = russian_texts();
  for (bool assoc : {true, false}) {
    for (bool menu : {true, false}) {
      // Start from everything on, so that switching off must remove.
      ASSERT_TRUE(register_shell_integration(true, true, t, kProgram));
      auto r = register_shell_integration(assoc, menu, t, kProgram);
      ASSERT_TRUE(r) << r.error();
      for (const auto& item : items(t)) {
        // E.g. assoc false, menu true: Either and Menu rows must exist, Assoc rows must not.
        bool wanted = item.when == Item::Either ? (assoc || menu) : item.when == Item::Assoc ? assoc : menu;
        auto got = value(item.key, item.name);
        // Checking presence against wanted makes a value left behind after switching off a
        // failure.
        EXPECT_EQ(got.has_value(), wanted) << assoc << menu << " " << item.key << " " << item.name;
        if (got && wanted) {
          EXPECT_EQ(*got, item.data) << item.key << " " << item.name;
        }
      }
      // What the desktop reads back from the registry is what the engines
      // compute for these options without it.
      EXPECT_EQ(win::registration_in_hive(), registration_of(assoc, menu, t, kProgram)) << assoc << menu;
      // With both off, the keys themselves must be gone, not only their values.
      if (!assoc && !menu) {
        for (const char* key : {"Software\\Classes\\Veltrix.Archive", "Software\\Classes\\.vltx",
                                "Software\\Classes\\*\\shell\\Veltrix.Add"})
          EXPECT_FALSE(win::open_user_key(key)) << key;
      }
    }
  }
}

TEST_F(Shell, AnotherOwnersTypeStays) {
  ASSERT_TRUE(register_shell_integration(true, false, english_texts(), kProgram));
  auto ext = win::open_user_key("Software\\Classes\\.vltx");
  // The handle stays open and is used again after the removal below.
  ASSERT_TRUE(win::set_sz_value(*ext, "", "Other.Archive"));
  ASSERT_TRUE(register_shell_integration(false, false, english_texts(), kProgram));
  // The foreign default stays, while OpenWithProgids, which held only this type's value, is
  // emptied and deleted.
  EXPECT_EQ(value("Software\\Classes\\.vltx", ""), "Other.Archive");
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\.vltx\\OpenWithProgids"));

  // The same type name in other letters is ours and goes, with the key.
  ASSERT_TRUE(win::set_sz_value(*ext, "", "VELTRIX.ARCHIVE"));
  unregister_file_association();
  // With the default gone and the list key already deleted, the extension key is empty and goes
  // too.
  EXPECT_FALSE(win::open_user_key("Software\\Classes\\.vltx"));
}

// A shortcut is a desktop entry in its place's folder; a place without a
// folder (no desktop) has none.
TEST_F(Shell, ShortcutItems) {
  auto menu = shortcut_item(ShortcutPlace::StartMenu, kProgram, "/opt/My V", "desc");
  ASSERT_TRUE(menu);
  // The Start Menu place resolves to the applications folder under the temporary home.
  EXPECT_EQ(menu->path, home_ / ".local/share/applications/Veltrix.desktop");
  EXPECT_EQ(menu->role, win::DesktopRole::MenuEntry);
  EXPECT_EQ(menu->bytes, win::shell_link_text(kProgram, "/opt/My V", "desc"));
  EXPECT_EQ(menu->mode, 0755u);
  // No Desktop folder yet, so no item; creating the folder makes the item appear.
  EXPECT_FALSE(shortcut_item(ShortcutPlace::Desktop, kProgram, "/opt/My V", "desc"));
  fs::create_directories(home_ / "Desktop");
  auto desk = shortcut_item(ShortcutPlace::Desktop, kProgram, "/opt/My V", "desc");
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->path, home_ / "Desktop/Veltrix.desktop");
  EXPECT_EQ(desk->role, win::DesktopRole::DesktopShortcut);
  EXPECT_FALSE(fs::exists(desk->path)) << "computed, not written";
}

}  // namespace
}  // namespace setup::install

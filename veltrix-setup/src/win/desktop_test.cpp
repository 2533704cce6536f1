/*
 * Checks the Linux desktop side against the Desktop fixture's home_ and root_ folders: where
 * shortcuts go, the text of a shortcut entry, the files a registration in the hive asks for, and
 * how missing database tools are reported. Registry values are written with the same user-key
 * calls the code under test reads, so each expectation follows one path from hive to file text.
 */
#include <algorithm>
#include <unistd.h>

#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using Desktop = TempHome;

TEST_F(Desktop, KnownFolders) {
  // StartMenu is the data home's applications folder, and no folder has to exist for it.
  EXPECT_EQ(known_folder_path(ShortcutPlace::StartMenu), home_ / ".local/share/applications");
  // The desktop counts only when it exists; user-dirs.dirs may move it.
  EXPECT_FALSE(known_folder_path(ShortcutPlace::Desktop).has_value());
  fs::create_directories(home_ / "Desktop");
  EXPECT_EQ(known_folder_path(ShortcutPlace::Desktop), home_ / "Desktop");
  spit(home_ / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  // With the file in place, its value wins outright: ~/Desktop still exists, yet the missing named
  // folder gives nothing.
  EXPECT_FALSE(known_folder_path(ShortcutPlace::Desktop).has_value());
  fs::create_directories(home_ / "Рабочий стол");
  // "$HOME/" is cut off and the rest joined to home_, so the non-ASCII name is kept as written.
  EXPECT_EQ(known_folder_path(ShortcutPlace::Desktop), home_ / "Рабочий стол");
}

TEST_F(Desktop, ShortcutIsADesktopEntry) {
  // exec_argument puts a backslash before '"' and '$'; entry_string then doubles each backslash.
  // "100%" and the Path value pass through unchanged, since neither step touches '%' or quotes a
  // plain string.
  EXPECT_EQ(shell_link_text("/opt/My \"V\" $x/Veltrix", "/opt/My \"V\" $x", "Veltrix — 100% local"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Veltrix\n"
            "Comment=Veltrix — 100% local\n"
            "Exec=\"/opt/My \\\\\"V\\\\\" \\\\$x/Veltrix\"\n"
            "Path=/opt/My \"V\" $x\n"
            "Icon=veltrix\nTerminal=false\nCategories=Utility;Archiving;\n");
}

// A fatal assertion here ends only this helper; the caller goes on.
void register_vltx(const std::string& owner, bool with_command) {
  auto ext = create_user_key("Software\\Classes\\.vltx");
  ASSERT_TRUE(ext);
  ASSERT_TRUE(set_sz_value(ext.value(), "", owner));
  if (with_command) {
    auto cmd = create_user_key("Software\\Classes\\Veltrix.Archive\\shell\\open\\command");
    ASSERT_TRUE(cmd);
    // split_command yields two words, "/opt/V 1/Veltrix" and "%1".
    ASSERT_TRUE(set_sz_value(cmd.value(), "", "\"/opt/V 1/Veltrix\" \"%1\""));
    auto progid = open_user_key("Software\\Classes\\Veltrix.Archive");
    ASSERT_TRUE(set_sz_value(*progid, "FriendlyTypeName", "Veltrix <archive>"));
  }
}

// The files the registration asks for follow the hive, and are only
// computed here; the databases are built from what is in place.
TEST_F(Desktop, AssociationFollowsTheHive) {
  // Upper case here: the test expects names_equal to take it as our ProgId.
  register_vltx("VELTRIX.ARCHIVE", true);
  const auto items = association_items(registration_in_hive());
  // Package first, then entry; with no add or extract verb there are no menu items.
  ASSERT_EQ(items.size(), 2u) << "no verbs registered: the package and the entry alone";
  EXPECT_EQ(items[1].path, association_entry_path());
  EXPECT_EQ(items[1].role, DesktopRole::Association);
  const std::string& entry = items[1].bytes;
  EXPECT_NE(entry.find("Exec=\"/opt/V 1/Veltrix\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-veltrix-archive;\n"), std::string::npos);
  EXPECT_NE(entry.find("NoDisplay=true\n"), std::string::npos);
  EXPECT_EQ(items[0].path, mime_package_path());
  const std::string& xml = items[0].bytes;
  EXPECT_NE(xml.find("<glob pattern=\"*.vltx\"/>"), std::string::npos);
  // FriendlyTypeName is chosen over the default value and XML-escaped.
  EXPECT_NE(xml.find("<comment>Veltrix &lt;archive&gt;</comment>"), std::string::npos);
  // association_items only computes bytes; nothing is written.
  EXPECT_FALSE(fs::exists(association_entry_path()));

  spit(mime_package_path(), xml);
  // Empty whether the tool ran or is not installed; globs2 is checked only where it ran.
  EXPECT_TRUE(notify_assoc_changed(home_ / ".local/share/mime").empty());
  if (::access("/usr/bin/update-mime-database", X_OK) == 0) {
    const std::string globs = slurp(home_ / ".local/share/mime/globs2");
    EXPECT_NE(globs.find("application/x-veltrix-archive:*.vltx"), std::string::npos) << globs;
  }

  // A menu text that is "." or ".." names no folder as a script's name.
  for (const char* text : {".", ".."}) {
    Registration reg;
    // reg.open is empty, so the first item is the GNOME Files script.
    reg.add = Verb{{"/opt/V/Veltrix", "--add"}, text};
    const auto scripts = association_items(reg);
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts[0].path.parent_path(), home_ / ".local/share/nautilus/scripts");
    EXPECT_EQ(scripts[0].path.filename(), std::string("-") + text);
  }

  // Another program takes `.vltx`: nothing of ours is asked for.
  register_vltx("Other.Type", false);
  // The old ProgId keys remain, but without the extension pointing at them nothing is opened.
  EXPECT_TRUE(association_items(registration_in_hive()).empty());
}

// Without the desktop's database tools on PATH nothing is run, and the
// missing ones are named with the packages that provide them.
TEST_F(Desktop, MissingDatabaseToolsAreNamedWithTheirPackages) {
  fs::create_directories(root_ / "empty-bin");
  set("PATH", root_ / "empty-bin");
  const auto missing = missing_database_tools();
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0].tool, "update-mime-database");
  EXPECT_EQ(missing[0].package, "shared-mime-info");
  EXPECT_EQ(missing[1].tool, "update-desktop-database");
  EXPECT_EQ(missing[1].package, "desktop-file-utils");
  // The package makes mime/packages a folder, so notify_assoc_changed reaches run_helper and gets
  // kNotInstalled.
  spit(mime_package_path(), "<mime-info/>\n");
  EXPECT_TRUE(notify_assoc_changed(home_ / ".local/share/mime").empty());
  EXPECT_FALSE(fs::exists(home_ / ".local/share/mime/globs2"));
}

}  // namespace
}  // namespace setup::win

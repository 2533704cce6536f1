#include <unistd.h>

#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using Desktop = TempHome;

TEST_F(Desktop, KnownFolders) {
  EXPECT_EQ(known_folder_path(ShortcutPlace::StartMenu), home_ / ".local/share/applications");
  // The desktop counts only when it exists; user-dirs.dirs may move it.
  EXPECT_FALSE(known_folder_path(ShortcutPlace::Desktop).has_value());
  fs::create_directories(home_ / "Desktop");
  EXPECT_EQ(known_folder_path(ShortcutPlace::Desktop), home_ / "Desktop");
  spit(home_ / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  EXPECT_FALSE(known_folder_path(ShortcutPlace::Desktop).has_value());
  fs::create_directories(home_ / "Рабочий стол");
  EXPECT_EQ(known_folder_path(ShortcutPlace::Desktop), home_ / "Рабочий стол");
}

TEST_F(Desktop, ShortcutIsADesktopEntry) {
  const fs::path link = home_ / "apps" / "Veltrix.desktop";
  ASSERT_TRUE(create_shell_link(link, "/opt/My \"V\" $x/Veltrix", "/opt/My \"V\" $x", "Veltrix — 100% local"));
  EXPECT_EQ(slurp(link),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Veltrix\n"
            "Comment=Veltrix — 100% local\n"
            "Exec=\"/opt/My \\\\\"V\\\\\" \\\\$x/Veltrix\"\n"
            "Path=/opt/My \"V\" $x\n"
            "Icon=veltrix\nTerminal=false\nCategories=Utility;Archiving;\n");
  EXPECT_EQ(mode_of(link), 0755u);
  // A file where the folder should be is an error with the link's path.
  spit(root_ / "file", "x");
  auto r = create_shell_link(root_ / "file" / "Veltrix.desktop", "/x", "/", "d");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind((root_ / "file" / "Veltrix.desktop").string() + ": ", 0), 0u) << r.error();
}

void register_vltx(const std::string& owner, bool with_command) {
  auto ext = create_user_key("Software\\Classes\\.vltx");
  ASSERT_TRUE(ext);
  ASSERT_TRUE(set_sz_value(ext.value(), "", owner));
  if (with_command) {
    auto cmd = create_user_key("Software\\Classes\\Veltrix.Archive\\shell\\open\\command");
    ASSERT_TRUE(cmd);
    ASSERT_TRUE(set_sz_value(cmd.value(), "", "\"/opt/V 1/Veltrix\" \"%1\""));
    auto progid = open_user_key("Software\\Classes\\Veltrix.Archive");
    ASSERT_TRUE(set_sz_value(*progid, "FriendlyTypeName", "Veltrix <archive>"));
  }
}

TEST_F(Desktop, AssociationFollowsTheHive) {
  register_vltx("VELTRIX.ARCHIVE", true);
  notify_assoc_changed();
  const std::string entry = slurp(association_entry_path());
  EXPECT_NE(entry.find("Exec=\"/opt/V 1/Veltrix\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-veltrix-archive;\n"), std::string::npos);
  EXPECT_NE(entry.find("NoDisplay=true\n"), std::string::npos);
  const std::string xml = slurp(mime_package_path());
  EXPECT_NE(xml.find("<glob pattern=\"*.vltx\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<comment>Veltrix &lt;archive&gt;</comment>"), std::string::npos);
  if (::access("/usr/bin/update-mime-database", X_OK) == 0) {
    const std::string globs = slurp(home_ / ".local/share/mime/globs2");
    EXPECT_NE(globs.find("application/x-veltrix-archive:*.vltx"), std::string::npos) << globs;
  }

  // Another program takes `.vltx`: our reflection goes, nothing else.
  spit(home_ / ".local/share/applications/other.desktop", "[Desktop Entry]\n");
  register_vltx("Other.Type", false);
  notify_assoc_changed();
  EXPECT_FALSE(fs::exists(association_entry_path()));
  EXPECT_FALSE(fs::exists(mime_package_path()));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/applications/other.desktop"));
}

void set_user_path(const std::string& text) {
  auto env = create_user_key("Environment");
  ASSERT_TRUE(env);
  ASSERT_TRUE(set_string_value(env.value(), "Path", text, kRegExpandSz));
}

// The links in ~/.local/bin follow the target; only links of ours change.
TEST_F(Desktop, UserLinksFollowTheTargetAndOnlyOurs) {
  const fs::path a = root_ / "a", b = root_ / "b", gone = root_ / "gone";
  for (const fs::path& f : {a, b})
    for (const char* name : {"vltx", "Veltrix", "Veltrix-Setup"}) spit(f / name, "#!/bin/sh\n");
  const fs::path bin = user_bin_folder();
  fs::create_directories(bin);
  fs::create_symlink(b / "vltx", bin / "vltx");                // into another installation of ours
  fs::create_symlink(gone / "Veltrix-Setup", bin / "Veltrix-Setup");  // into one removed since
  spit(bin / "Veltrix", "mine");                               // the user's own file
  auto ours = [&](const fs::path& f) { return f == a || f == b || f == gone; };

  std::vector<fs::path> kept;
  ASSERT_TRUE(point_user_links(a, ours, &kept));
  EXPECT_EQ(fs::read_symlink(bin / "vltx"), a / "vltx");
  EXPECT_EQ(fs::read_symlink(bin / "Veltrix-Setup"), a / "Veltrix-Setup");
  EXPECT_EQ(slurp(bin / "Veltrix"), "mine");
  EXPECT_EQ(kept, std::vector<fs::path>{bin / "Veltrix"});

  // The user's own links stay whatever they lead to: one that leads
  // nowhere, one to a program of our name in a folder of the user's.
  fs::remove(bin / "vltx");
  fs::remove(bin / "Veltrix-Setup");
  fs::create_symlink(root_ / "nowhere" / "vltx", bin / "vltx");
  fs::create_symlink(root_ / "mine" / "Veltrix-Setup", bin / "Veltrix-Setup");
  spit(root_ / "mine" / "Veltrix-Setup", "\x7f" "ELF mine");
  kept.clear();
  ASSERT_TRUE(point_user_links(a, ours, &kept));
  EXPECT_EQ(fs::read_symlink(bin / "vltx"), root_ / "nowhere" / "vltx");
  EXPECT_EQ(fs::read_symlink(bin / "Veltrix-Setup"), root_ / "mine" / "Veltrix-Setup");
  EXPECT_EQ(kept.size(), 3u);
  ASSERT_TRUE(point_user_links(std::nullopt, ours));
  EXPECT_EQ(fs::read_symlink(bin / "vltx"), root_ / "nowhere" / "vltx");
  fs::remove(bin / "vltx");
  fs::create_symlink(a / "vltx", bin / "vltx");

  // A link of the user's into a folder that is not ours stays.
  fs::remove(bin / "Veltrix-Setup");
  fs::create_symlink("/usr/bin/true", bin / "Veltrix-Setup");
  ASSERT_TRUE(point_user_links(std::nullopt, ours));
  EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "vltx")));
  EXPECT_EQ(fs::read_symlink(bin / "Veltrix-Setup"), "/usr/bin/true");
  EXPECT_EQ(slurp(bin / "Veltrix"), "mine");
  for (const auto& e : fs::directory_iterator(bin)) EXPECT_FALSE(e.path().string().ends_with(".setup-tmp"));
}

}  // namespace
}  // namespace setup::win

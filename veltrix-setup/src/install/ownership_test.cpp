#include "install/ownership.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "win/test_home.hpp"

namespace setup::install {
namespace {

using Ownership = win::TempHome;

Content content_of(std::string_view bytes) { return {bytes.size(), win::sha256_hex(bytes), std::nullopt}; }
Content link_to(const fs::path& target) { return {0, {}, target}; }

// The one test, over everything that can stand at a place: ours only when
// the record names the place with what stands there, or what stands there
// is exactly what we write; a name, a header or a mark never is.
TEST_F(Ownership, OnlyTheRecordOrTheExactBytesMakeAPathOurs) {
  const fs::path folder = root_ / "Veltrix";
  const fs::path apps = home_ / ".local/share/applications";
  spit(folder / "vltx", "\x7f" "ELF of the user");
  spit(folder / "LICENSE.txt", "ours");
  spit(folder / "lang/en.json", "{}");
  fs::create_directories(folder / "Veltrix");
  ::mkfifo((folder / "Veltrix-Setup").c_str(), 0600);
  spit(apps / "veltrix-archive.desktop", "[Desktop Entry]\nMimeType=application/x-veltrix-archive;\n");
  spit(apps / "Veltrix.desktop", "entry");
  fs::create_directories(home_ / ".local/bin");
  fs::create_symlink(folder / "vltx", home_ / ".local/bin/vltx");
  fs::create_symlink("/usr/bin/true", home_ / ".local/bin/Veltrix");
  fs::create_directories(home_ / "Music");
  fs::create_directories(home_ / ".local/share/nemo/actions");

  InstallRecord record;
  record.installations.push_back({folder, true, {{"LICENSE.txt", content_of("ours")}, {"vltx", content_of("ours")}}});
  record.desktop = {{(apps / "Veltrix.desktop").string(), content_of("entry")},
                    {(home_ / ".local/bin/vltx").string(), link_to(folder / "vltx")}};
  record.folders = {home_ / ".local/share/nemo/actions"};

  const Wanted entry{{}, "[Desktop Entry]\nMimeType=application/x-veltrix-archive;\n"};
  auto bytes = [](std::string_view b) { return Wanted{{}, b}; };
  struct Case {
    std::string what;
    Place place;
    std::vector<Wanted> we_write;
    Verdict verdict;
  } cases[] = {
      {"recorded with this content", {folder, "LICENSE.txt"}, {}, Verdict::Ours},
      {"an ELF under our name, recorded with other content", {folder, "vltx"}, {}, Verdict::NotOurs},
      {"an ELF under our name, not recorded", {folder, "vltx"}, {bytes("payload")}, Verdict::NotOurs},
      {"a user's file identical to what we write", {folder, "lang/en.json"}, {bytes("{}")}, Verdict::Ours},
      {"a user's file under our name", {folder, "lang/en.json"}, {}, Verdict::NotOurs},
      {"a folder where a program goes", {folder, "Veltrix"}, {}, Verdict::NotOurs},
      {"a FIFO where a program goes", {folder, "Veltrix-Setup"}, {}, Verdict::NotOurs},
      {"nothing there", {folder, "lang/de.json"}, {}, Verdict::Missing},
      {"a file of a folder the record does not name", {root_ / "other", "x"}, {}, Verdict::Missing},
      {"an entry with our MIME line, not recorded", {{}, (apps / "veltrix-archive.desktop").string()}, {}, Verdict::NotOurs},
      {"the same entry, exactly what we write", {{}, (apps / "veltrix-archive.desktop").string()}, {entry}, Verdict::Ours},
      {"a desktop file recorded with this content", {{}, (apps / "Veltrix.desktop").string()}, {}, Verdict::Ours},
      {"a link recorded with its target", {{}, (home_ / ".local/bin/vltx").string()}, {}, Verdict::Ours},
      {"a link of the user's", {{}, (home_ / ".local/bin/Veltrix").string()}, {}, Verdict::NotOurs},
      {"a link of the user's to what we would link", {{}, (home_ / ".local/bin/Veltrix").string()},
       {Wanted{{}, {}, fs::path("/usr/bin/true")}}, Verdict::Ours},
      {"a folder our run made", {{}, (home_ / ".local/share/nemo/actions").string()}, {}, Verdict::Ours},
      {"a folder of the user's", {{}, (home_ / "Music").string()}, {}, Verdict::NotOurs},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_ours(record, c.place, find(c.place), c.we_write), c.verdict) << c.what;
}

// A desktop file is ours only at one of the exact places this installer
// writes for this user (the data folder in use or the default one, the
// desktop folder or ~/Desktop, ~/.local/bin), never because a folder on the
// way has one of our names: an edited record aims at nothing else.
TEST_F(Ownership, DesktopFilesAreOursOnlyAtThePlacesWeWrite) {
  const fs::path share = home_ / ".local/share";
  set("XDG_DATA_HOME", home_ / "data");
  spit(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  fs::create_directories(home_ / "shared");
  fs::create_directory_symlink(home_ / "shared", home_ / "sharelink");
  const std::vector<std::pair<fs::path, Verdict>> cases = {
      {home_ / "work/mime/thesis.tex", Verdict::NotOurs},
      {home_ / "work/mime/packages/veltrix-archive.xml", Verdict::NotOurs},
      {root_ / "elsewhere/applications/Veltrix.desktop", Verdict::NotOurs},
      {home_ / "other/.local/bin/vltx", Verdict::NotOurs},
      {home_ / "pics/hicolor/x/apps/veltrix.png", Verdict::NotOurs},
      {share / "mime/mine/notes.txt", Verdict::NotOurs},
      {share / "mime/application/x-veltrix-archive.xml", Verdict::NotOurs},
      {share / "applications/mimeinfo.cache", Verdict::NotOurs},
      {home_ / "data/applications/veltrix-archive.desktop", Verdict::Ours},
      {share / "applications/Veltrix.desktop", Verdict::Ours},
      {share / "mime/packages/veltrix-archive.xml", Verdict::Ours},
      {share / "icons/hicolor/48x48/apps/veltrix.png", Verdict::Ours},
      {share / "nautilus/scripts/Извлечь здесь (Veltrix)", Verdict::Ours},
      {share / "nautilus/scripts/notes.txt", Verdict::NotOurs},
      {home_ / "Рабочий стол/Veltrix.desktop", Verdict::Ours},
      {home_ / "Desktop/Veltrix.desktop", Verdict::Ours},
      {home_ / ".local/bin/Veltrix-Setup", Verdict::Ours},
  };
  InstallRecord record;
  for (const auto& [path, verdict] : cases) {
    spit(path, "recorded");
    record.desktop.push_back({path.string(), content_of("recorded")});
  }
  for (const auto& [path, verdict] : cases) {
    const Place place{{}, path.string()};
    EXPECT_EQ(is_ours(record, place, find(place)), verdict) << path;
  }
  // A folder on the way written through a link is the same folder.
  set("XDG_DATA_HOME", home_ / "shared");
  spit(home_ / "shared/applications/Veltrix.desktop", "recorded");
  const Place linked{{}, (home_ / "sharelink/applications/Veltrix.desktop").string()};
  record.desktop.push_back({linked.path, content_of("recorded")});
  EXPECT_EQ(is_ours(record, linked, find(linked)), Verdict::Ours);
}

// An installation inside another recorded one is looked up in itself: the
// innermost recorded folder holds the file.
TEST_F(Ownership, AnInstallationInsideAnotherIsItsOwn) {
  const fs::path outer = home_ / "Apps", inner = outer / "v2";
  spit(inner / "Veltrix-Setup", "newer");
  InstallRecord record;
  record.installations.push_back({outer, false, {{"vltx", content_of("older")}}});
  record.installations.push_back({inner, true, {{"Veltrix-Setup", content_of("newer")}}});
  const Place place{inner, "Veltrix-Setup"};
  EXPECT_EQ(is_ours(record, place, find(place)), Verdict::Ours);
  std::swap(record.installations[0], record.installations[1]);
  EXPECT_EQ(is_ours(record, place, find(place)), Verdict::Ours);
}

// Every change goes through the test: a user's file is kept (and the record
// forgets it), ours is replaced or removed, and a folder goes only when a run
// of ours made it, it is empty and it is one of our places.
TEST_F(Ownership, ChangesGoThroughTheTest) {
  const fs::path folder = root_ / "Veltrix";
  spit(folder / "LICENSE.txt", "edited by the user");
  auto opened = Owner::open();
  ASSERT_TRUE(opened);
  Owner& owner = opened.value();
  const Wanted licence{{folder, "LICENSE.txt"}, "licence", std::nullopt, 0644};
  const Wanted program{{folder, "vltx"}, "program", std::nullopt, 0755};
  owner.expect(std::vector<Wanted>{licence, program});
  ASSERT_TRUE(owner.save());

  EXPECT_EQ(owner.put(licence).value(), Done::Kept);
  EXPECT_EQ(slurp(folder / "LICENSE.txt"), "edited by the user");
  EXPECT_EQ(owner.put(program).value(), Done::Put);
  EXPECT_EQ(slurp(folder / "vltx"), "program");
  EXPECT_EQ(mode_of(folder / "vltx"), 0755u);

  // The user changes our file: it is theirs now, kept, and forgotten.
  spit(folder / "vltx", "rebuilt by the user");
  EXPECT_EQ(owner.remove({folder, "vltx"}).value(), Done::Kept);
  EXPECT_EQ(slurp(folder / "vltx"), "rebuilt by the user");
  EXPECT_FALSE(recorded(owner.record().installation(folder)->files, "vltx", content_of("program")));
  EXPECT_EQ(owner.remove({folder, "vltx"}).value(), Done::Kept);
  EXPECT_EQ(owner.remove({folder, "lang/en.json"}).value(), Done::Gone);

  // A link: ours as recorded, the user's once it leads elsewhere.
  const fs::path link = home_ / ".local/bin/vltx";
  const Wanted wanted_link{{{}, link.string()}, {}, folder / "vltx", 0777};
  owner.expect(std::vector<Wanted>{wanted_link});
  EXPECT_EQ(owner.put(wanted_link).value(), Done::Put);
  EXPECT_EQ(fs::read_symlink(link), folder / "vltx");
  fs::remove(link);
  fs::create_symlink("/usr/bin/true", link);
  EXPECT_EQ(owner.remove({{}, link.string()}).value(), Done::Kept);
  EXPECT_EQ(fs::read_symlink(link), "/usr/bin/true");

  // Folders: the record names ~/Music and a folder outside every place of
  // ours, both empty: neither goes. The folder the run made for the link
  // holds the user's link: it stays, still noted.
  fs::create_directories(home_ / "Music");
  fs::create_directories(root_ / "games");
  owner.record().folders.push_back(home_ / "Music");
  owner.record().folders.push_back(root_ / "games");
  owner.record().folders.push_back(home_);
  // Below one of our places is no place of ours either.
  fs::create_directories(folder / "mine");
  owner.record().folders.push_back(folder / "mine");
  const std::vector<fs::path> places = {folder, home_ / ".local/bin"};
  owner.remove_made_folders(places);
  EXPECT_TRUE(fs::exists(home_ / "Music"));
  EXPECT_TRUE(fs::exists(root_ / "games"));
  EXPECT_TRUE(fs::exists(folder / "mine"));
  EXPECT_TRUE(fs::exists(home_));
  EXPECT_TRUE(fs::exists(home_ / ".local/bin"));
  EXPECT_TRUE(owner.record().made_folder(home_ / ".local/bin"));
  EXPECT_FALSE(owner.record().made_folder(home_ / "Music"));
  fs::remove(link);
  owner.remove_made_folders(places);
  EXPECT_FALSE(fs::exists(home_ / ".local/bin"));
  EXPECT_TRUE(fs::exists(folder)) << "not made by this run: it was there";
}

}  // namespace
}  // namespace setup::install

// The window in everyday use under Xvfb (ctest starts each case on an X
// server of its own): what is the user's is kept (favourites, settings),
// small faults a user meets are mended (a relative address, a search that
// stops, a secret file that cannot be read, the creation dialog after a
// missing file dialog), and the texts that leave the window (zenity's
// titles, the saved second-factor file, the state report) are the
// translations' own, in Hindi too.
//
// Input is real (xdotool), the state the program reports (VELTRIX_STATE)
// tells when to look, and pictures stay in the build folder for a look.
// Positions are those of the 960 x 620 window in the light theme.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/archive.hpp"
#include "base/utf8.hpp"
#include "drand/drand.hpp"
#include "files/drives.hpp"
#include "relay.hpp"
#include "testing/state_file.hpp"
#include "testing/window.hpp"

namespace veltrix::testing {
namespace {

constexpr std::uint64_t kRound = 12040883;  // a quicknet round the loopback relay serves

using Rgb = std::array<int, 3>;
constexpr Rgb kAccentLight{47, 111, 184};
constexpr Rgb kErrorLight{192, 47, 47};

int distance(const std::array<int, 4>& p, const Rgb& c) {
  return std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]);
}

// Whether `text` holds a code point of the private-use area (U+E000..U+F8FF),
// which the window draws shaped glyphs with and which means nothing outside it.
bool has_private_use(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const vltx::base::Utf8Char ch = vltx::base::decode_utf8(text, i);
    if (ch.valid && ch.value >= 0xE000 && ch.value <= 0xF8FF) return true;
    i += ch.length;
  }
  return false;
}

// The text of `key` in the language file `code` of the source tree; empty
// when it has none.
std::string translation(const std::string& code, const std::string& key) {
  const nlohmann::json table = nlohmann::json::parse(slurp(fs::path(LANG_DIR) / (code + ".json")));
  const auto it = table.find(key);
  return it != table.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class EverydayWindowTest : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    bin_ = home_ / "bin";
    fs::create_directories(bin_);
  }
  // A fake zenity on the programs' PATH: it records each call's arguments,
  // one a line and an empty line after them, then prints the next path of
  // `answers` (one per call; none left: it cancels). Shell built-ins only:
  // the PATH holds nothing else.
  void fake_zenity(const std::vector<fs::path>& answers) {
    const std::string count = (home_ / "zenity.count").string();
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + zenity_log().string() +
                         "'\necho >> '" + zenity_log().string() + "'\nn=0\n[ -f '" + count + "' ] && read n < '" + count +
                         "'\necho $((n + 1)) > '" + count + "'\ncase $n in\n";
    for (std::size_t i = 0; i < answers.size(); ++i) {
      script += "  " + std::to_string(i) + ") printf '%s\\n' '" + answers[i].string() + "'; exit 0 ;;\n";
    }
    script += "esac\nexit 1\n";
    std::ofstream(bin_ / "zenity") << script;
    fs::permissions(bin_ / "zenity", fs::perms::owner_all);
  }
  fs::path zenity_log() const { return home_ / "zenity.log"; }

  // Starts `program` (the window unless the state demo is asked for) with
  // `args`, a PATH of the test's bin folder only, English unless `env` says
  // otherwise and a state report of its own; its window once its first
  // frames are drawn, with the pointer resting in it ("" when none came).
  std::string start_app(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv{env.count("VELTRIX_DEMO") != 0 ? STATE_DEMO : VELTRIX_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    state_ = StateFile(root_ / ("state-" + std::to_string(++starts_) + ".txt"));
    env.emplace("PATH", bin_.string());
    env.emplace("VELTRIX_LANG", "en");
    env["VELTRIX_STATE"] = state_.path().string();
    pid_ = start(argv, env);
    const std::string id = find_window(".* — Veltrix");
    if (id.empty() || !first_frames()) return {};
    move(id, 700, 560);
    return id;
  }
  // Waits until the report's `key` satisfies `holds`.
  bool wait_for(const std::string& key, const std::function<bool(const std::string&)>& holds) {
    const bool seen = state_.wait([&](const StateFile::Facts& f) {
      const auto it = f.find(key);
      return it != f.end() && holds(it->second);
    });
    if (!seen) ADD_FAILURE() << "no " << key << " as wanted; the program reports:\n" << slurp(state_.path());
    return seen;
  }
  bool wait_for_value(const std::string& key, const std::string& value) {
    return wait_for(key, [&](const std::string& v) { return v == value; });
  }

  // The drives button beside the address; in its menu "This computer", one
  // line per drive, a separator and "Add current folder".
  static constexpr int kDrivesX = 80, kDrivesY = 116;
  static int add_favourite_y() { return 144 + 28 * static_cast<int>(1 + files::list_drives().size()) + 4; }
  static constexpr int kAddressX = 900, kAddressY = 116;

  fs::path bin_;
  StateFile state_{""};
  int starts_ = 0;
  pid_t pid_ = -1;
};

// ---- The creation dialog after a file dialog that cannot be shown ----------------------------

// The creation dialog's "Browse…" (English and Hindi alike), the open
// dialog's "Load from file…" for a second factor alone, the Hindi set-up's
// "Save to file…", and the toolbar's first button ("Add").
constexpr int kBrowseX = 728, kBrowseY = 151;
constexpr int kLoadSecretX = 306, kLoadSecretY = 337;
constexpr int kSaveSecretHindiX = 497, kSaveSecretHindiY = 276;
constexpr int kAddX = 43, kToolbarY = 60;

// Pixels of `colour` in the whole picture.
int near_colour(const Png& png, const Rgb& colour) {
  int n = 0;
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) n += distance(png.at(x, y), colour) < 40;
  }
  return n;
}

// Rows of the accent colour in the column `x` through the dialog's OK
// button: the button's height as drawn.
int accent_rows(const Png& png, int x) {
  int rows = 0;
  for (int y = 0; y < png.height; ++y) rows += distance(png.at(x, y), kAccentLight) < 24;
  return rows;
}

// "Browse…" with no zenity on PATH puts its reason in the dialog; the
// dialog grows by that line and shows it and its OK and Cancel whole, in a
// window where it must move up to fit, and in the smallest window, where
// the dialog is taller than the window, scrolled to its end by itself.
// (That the growing dialog asks for its own next frame is
// Modals.AGrowingDialogAsksForTheFrameThatShowsItWholeAndKeepsItsButtons;
// that a line appearing scrolls it is
// Modals.ALineThatAppearsScrollsADialogTallerThanTheWindowToItsEnd.)
TEST_F(EverydayWindowTest, TheCreationDialogKeepsItsButtonsAfterTheFileDialogIsMissing) {
  const fs::path folder = home_ / "files";
  fs::create_directories(folder);
  std::ofstream(folder / "a.txt") << "a";
  struct Case {
    const char* lang;
    int width, height;
    int browse_x, browse_y;  // "Browse…" in that window
    int ok_x;                // a column through the OK button
  };
  const Case cases[] = {
      {"ru", 960, 620, 728, 151, 600},
      {"en", 960, 560, 728, 121, 600},
      {"en", 640, 400, 561, 105, 440},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.lang) + "-" + std::to_string(c.height);
    SCOPED_TRACE(name);
    const std::string id = start_app({"--add", (folder / "a.txt").string()}, {{"VELTRIX_LANG", c.lang}});
    ASSERT_FALSE(id.empty());
    if (c.width != 960 || c.height != 620) {
      ASSERT_TRUE(input("windowsize " + id + " " + std::to_string(c.width) + " " + std::to_string(c.height)));
    }
    ASSERT_TRUE(wait_for_value("modals", "create"));
    ASSERT_TRUE(settle());
    click(id, c.browse_x, c.browse_y);
    ASSERT_TRUE(wait_for("dialog_error", [](const std::string& v) { return v.find("zenity") != std::string::npos; }));
    // The window grows the dialog by the error line in a frame of its own
    // (the toolkit sizes by the frame before), and a dialog taller than the
    // window (shown from its top until then) scrolls to its end, where the
    // line and the buttons are, without a scroll by hand.
    std::optional<Png> after = picture(id, "everyday-create-zenity-" + name + ".png");
    ASSERT_TRUE(after);
    // The accent button is 30 rows high; the line above it is red.
    EXPECT_GE(accent_rows(*after, c.ok_x), 29) << "the OK button whole";
    EXPECT_GT(near_colour(*after, kErrorLight), 40) << "the error line in view";
    EXPECT_EQ(close_window(id, pid_), 0);
  }
}

// ---- The user's own files ----------------------------------------------------------------------

// A line of favorites.txt that is not UTF-8 (a folder named in Latin-1)
// keeps the list: the other favourites stay, and adding the folder shown
// writes them all back, that line byte for byte.
TEST_F(EverydayWindowTest, AFavouriteThatIsNotUtf8KeepsTheList) {
  const fs::path folder = home_ / "liked";
  fs::create_directories(folder);
  const fs::path file = home_ / "APPDATA" / "Veltrix" / "favorites.txt";
  const std::string kept = (home_ / "one").string() + "\n" + (home_ / "caf\xE9").string() + "\n" + (home_ / "two").string();
  spit(file, kept);
  const std::string id = start_app({folder.string()});
  ASSERT_FALSE(id.empty());
  click(id, kDrivesX, kDrivesY);
  // The drives menu lists the three favourites below "Add current folder".
  ASSERT_TRUE(picture(id, "everyday-favourites-menu.png"));
  click(id, 160, add_favourite_y());
  EXPECT_TRUE(wait_until([&] { return slurp(file) != kept; }));
  EXPECT_EQ(slurp(file), kept + "\n" + folder.string());
  EXPECT_EQ(close_window(id, pid_), 0);
}

// A favorites.txt that cannot be read whole (larger than any list of
// favourites) is never written over: adding a folder says why instead.
TEST_F(EverydayWindowTest, AFavouritesFileNotReadWholeIsNeverWrittenOver) {
  const fs::path folder = home_ / "liked";
  fs::create_directories(folder);
  const fs::path file = home_ / "APPDATA" / "Veltrix" / "favorites.txt";
  std::string big;
  while (big.size() <= (4u << 20)) big += (home_ / "folder").string() + std::to_string(big.size()) + "\n";
  spit(file, big);
  const std::string id = start_app({folder.string()});
  ASSERT_FALSE(id.empty());
  click(id, kDrivesX, kDrivesY);
  click(id, 160, add_favourite_y());
  EXPECT_TRUE(wait_for("status", [&](const std::string& v) {
    return v == "The file " + file.string() + " could not be read (File too large), so it was left as it is: the change was not saved.";
  }));
  EXPECT_TRUE(slurp(file) == big) << "the file as it was (" << big.size() << " bytes)";
  ASSERT_TRUE(picture(id, "everyday-favourites-not-read.png"));
  EXPECT_EQ(close_window(id, pid_), 0);
}

// A settings.json that cannot be read as settings (a hand edit gone wrong,
// values nested deeper than settings ever are) is left as it is when the
// theme changes, and the status line says why; the window comes up all the
// same, however deep the nesting.
TEST_F(EverydayWindowTest, SettingsThatCannotBeReadAreNeverWrittenOver) {
  const fs::path file = home_ / "APPDATA" / "Veltrix" / "settings.json";
  const auto nested = [](std::size_t levels) {
    return "{\"dark\": false, \"x\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  struct Case {
    std::string mine;
    std::string why;
  };
  const std::vector<Case> cases{
      {"{\"language\": \"en\", \"dark\": false, \"my note\": [1, 2,\n", "it does not hold JSON settings"},
      {nested(100000), "JSON nested too deeply"},
      {nested(40000), "JSON nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mine.substr(0, 40) + " (" + std::to_string(c.mine.size()) + " bytes)");
    spit(file, c.mine);
    const std::string id = start_app({home_.string()});
    ASSERT_FALSE(id.empty());
    // The menu bar's "Settings", then its first entry: the dark theme.
    click(id, 281, 14);
    click(id, 300, 44);
    EXPECT_TRUE(wait_for("status", [&](const std::string& v) {
      return v == "The file " + file.string() + " could not be read (" + c.why +
                      "), so it was left as it is: the change was not saved.";
    }));
    EXPECT_EQ(slurp(file), c.mine);
    EXPECT_EQ(close_window(id, pid_), 0);
  }
}

// Settings > Language > "Create translation template…" with a link picked
// (to the user's translation in a dotfiles folder): the link stays, and the
// file it leads to gets the template.
TEST_F(EverydayWindowTest, ATemplateSavedThroughAPickedLinkKeepsTheLink) {
  const fs::path mine = home_ / "dotfiles" / "xx.json", picked = home_ / "work" / "xx.json";
  spit(mine, "{\"my\": \"translation\"}");
  fs::create_directories(picked.parent_path());
  fs::create_symlink("../dotfiles/xx.json", picked);
  fake_zenity({picked});
  const std::string id = start_app({home_.string()});
  ASSERT_FALSE(id.empty());
  // Settings, then "Language", into its submenu, and "Create translation template…".
  click(id, 281, 14);
  move(id, 283, 68);
  move(id, 400, 68);
  ASSERT_TRUE(picture(id, "everyday-language-menu.png"));
  click(id, 447, 396);
  EXPECT_TRUE(wait_for_value("status", "Translation template saved: " + picked.string()));
  EXPECT_TRUE(fs::is_symlink(picked));
  EXPECT_EQ(fs::read_symlink(picked), "../dotfiles/xx.json");
  EXPECT_TRUE(slurp(mine).starts_with("{\n  \"_code\": \"\",")) << slurp(mine);
  EXPECT_EQ(close_window(id, pid_), 0);
}

// ---- Small faults a user meets ---------------------------------------------------------------------

// A relative path in the address bar names a place in the folder shown (not
// in the folder the program started in), and the place is shown by its
// absolute path: the title names it, and "Up" goes to its parent.
TEST_F(EverydayWindowTest, ARelativeAddressIsTakenFromTheFolderShown) {
  const fs::path from = home_ / "from", to = home_ / "to";
  fs::create_directories(from / "inner");
  fs::create_directories(to);
  const std::string id = start_app({from.string()});
  ASSERT_FALSE(id.empty());
  struct Step {
    std::string typed;
    fs::path shown;
  };
  for (const Step& step : {Step{"inner", from / "inner"}, Step{"../../to/", to}, Step{"./.", to}}) {
    SCOPED_TRACE(step.typed);
    click(id, kAddressX, kAddressY);
    // Ctrl is held across frames: a slow frame may not see a quick chord.
    input("keydown Control_L");
    input("key a");
    input("keyup Control_L");
    key("BackSpace");
    type(step.typed);
    key("Return");
    ASSERT_TRUE(wait_for_value("title", step.shown.string() + " — Veltrix"));
    EXPECT_EQ(state_.get("location"), "folder");
  }
  // "Up" (Backspace with no field focused) goes to the folder above, not to the drives.
  move(id, 480, 400);
  click(id, 480, 400);
  key("BackSpace");
  EXPECT_TRUE(wait_for_value("title", home_.string() + " — Veltrix"));
  EXPECT_EQ(close_window(id, pid_), 0);
}

// The folder search looks at 20,000 entries at most: past them it says that
// it stopped, so that "Found: 3" never passes for all there are.
TEST_F(EverydayWindowTest, AFolderSearchThatStopsSaysSo) {
  const fs::path folder = home_ / "many";
  fs::create_directories(folder / "a");
  // 20,002 entries below the folder: "a" and its files are more than the walk takes.
  for (int i = 0; i < 20000; ++i) std::ofstream(folder / "a" / ("f" + std::to_string(i))) << "";
  std::ofstream(folder / "wanted.txt") << "";
  const std::string id = start_app({folder.string()});
  ASSERT_FALSE(id.empty());
  key("ctrl+f");
  ASSERT_TRUE(wait_for_value("search", "open"));
  type("f1999");
  key("Return");
  ASSERT_TRUE(wait_for("search_note", [](const std::string& v) {
    return v == "The search stopped after 20\u202F000 items: not everything was found. Start the search in a deeper folder.";
  }));
  ASSERT_TRUE(picture(id, "everyday-search-stopped.png"));
  EXPECT_EQ(close_window(id, pid_), 0);
}

// "Load from file…" in the open dialog of an archive that asks for a second
// factor, with a file that cannot be read: the dialog says why, naming the
// file, and a good file afterwards fills the field and takes that back.
TEST_F(EverydayWindowTest, ASecretFileThatCannotBeReadSaysWhy) {
  vltx::testkit::LoopbackRelay relay;
  const fs::path in = home_ / "in";
  fs::create_directories(in);
  std::ofstream(in / "a.txt") << "a";
  vltx::archive::CreateOptions o;
  o.unlock_at = vltx::drand::round_time(kRound);
  o.totp_secret = vltx::base::SecretBytes::copy_of(std::string_view("0123456789abcdefghij"));
  const fs::path archive = home_ / "two.vltx";
  ASSERT_TRUE(vltx::archive::create_archive(archive, {in / "a.txt"}, o).ok());
  const fs::path missing = home_ / "missing.txt", fifo = home_ / "fifo.txt", folder = home_ / "folder.txt",
                 good = home_ / "two-2fa.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder);
  // The secret of "0123456789abcdefghij" in Base32, as the window saves it.
  spit(good, "Veltrix 2FA\nSecret: GAYT EMZU GU3D OOBZ MFRG GZDF MZTW Q2LK\n");
  fake_zenity({missing, fifo, folder, good});
  const std::string id = start_app({}, {{"VELTRIX_OPEN", archive.string()}, {"VELTRIX_DRAND_RELAYS", relay.base()}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_value("modals", "open"));
  struct Case {
    fs::path file;
    std::string why;
  };
  for (const Case& c : {Case{missing, "No such file or folder"}, Case{fifo, "not a regular file"},
                        Case{folder, "not a regular file"}}) {
    SCOPED_TRACE(c.file.string());
    click(id, kLoadSecretX, kLoadSecretY);
    EXPECT_TRUE(wait_for_value("dialog_error", "Could not open " + c.file.string() + ": " + c.why));
  }
  ASSERT_TRUE(picture(id, "everyday-secret-file-unread.png"));
  click(id, kLoadSecretX, kLoadSecretY);
  EXPECT_TRUE(state_.wait([](const StateFile::Facts& f) { return f.count("dialog_error") == 0; }))
      << slurp(state_.path());
  EXPECT_EQ(close_window(id, pid_), 0);
}

// ---- Texts that leave the window, in Hindi ------------------------------------------------

// Hindi is drawn in glyph codes of the private-use area; what leaves the
// window is the translation's own Devanagari: zenity's window title and
// filter name, the state report.
TEST_F(EverydayWindowTest, HindiLeavesTheWindowInItsOwnCharacters) {
  const fs::path folder = home_ / "files";
  fs::create_directories(folder);
  std::ofstream(folder / "a.txt") << "a";
  fake_zenity({});
  // "Add" with nothing selected asks what to pack.
  std::string id = start_app({folder.string()}, {{"VELTRIX_LANG", "hi"}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_value("rows", "1"));
  const std::string types = state_.get("types");
  EXPECT_FALSE(types.empty());
  EXPECT_FALSE(has_private_use(types)) << types;
  EXPECT_NE(types.find("\xE0\xA4"), std::string::npos) << "Devanagari: " << types;
  click(id, kAddX, kToolbarY);
  ASSERT_TRUE(wait_until([&] { return !slurp(zenity_log()).empty(); }));
  const std::string title = translation("hi", "Что упаковать?");
  ASSERT_FALSE(title.empty());
  EXPECT_NE(slurp(zenity_log()).find("--title=" + title + "\n"), std::string::npos) << slurp(zenity_log());
  EXPECT_EQ(close_window(id, pid_), 0);

  // The creation dialog's "Browse…": the archives' filter by its name.
  fs::remove(zenity_log());
  fs::remove(home_ / "zenity.count");
  id = start_app({folder.string()}, {{"VELTRIX_DEMO", "add"}, {"VELTRIX_LANG", "hi"}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_value("modals", "create"));
  click(id, kBrowseX, kBrowseY);
  ASSERT_TRUE(wait_until([&] { return !slurp(zenity_log()).empty(); }));
  const std::string filter = translation("hi", "Архив Veltrix");
  ASSERT_FALSE(filter.empty());
  EXPECT_NE(slurp(zenity_log()).find("--file-filter=" + filter + " | *.vltx\n"), std::string::npos) << slurp(zenity_log());
  EXPECT_FALSE(has_private_use(slurp(zenity_log()))) << slurp(zenity_log());
  EXPECT_EQ(close_window(id, pid_), 0);
}

// The second-factor set-up's "Save to file…" in Hindi: zenity's dialog has
// the button's title and starts beside the archive, by its whole path; the
// saved file's labels are the translation's own Devanagari. The file picked
// is a link (a dotfiles manager's): it stays, and the file it leads to gets
// the secret, readable by its owner alone.
TEST_F(EverydayWindowTest, TheSavedSecretFileHoldsTheHindiLabels) {
  const fs::path folder = home_ / "files";
  fs::create_directories(folder);
  std::ofstream(folder / "a.txt") << "a";
  const fs::path picked = home_ / "a-2fa.txt", saved = home_ / "dotfiles" / "secrets.txt";
  spit(saved, "an older text");
  fs::create_symlink("dotfiles/secrets.txt", picked);
  fake_zenity({picked});
  const std::string id = start_app({folder.string()}, {{"VELTRIX_DEMO", "totp"}, {"VELTRIX_LANG", "hi"}});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_value("modals", "totp-setup"));
  click(id, kSaveSecretHindiX, kSaveSecretHindiY);
  ASSERT_TRUE(wait_until([&] { return slurp(saved).starts_with("Veltrix 2FA\n"); })) << slurp(saved);
  const std::string asked = slurp(zenity_log());
  EXPECT_NE(asked.find("--title=" + translation("hi", "Сохранить в файл…") + "\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("--filename=" + folder.string() + "/"), std::string::npos) << asked;
  EXPECT_TRUE(fs::is_symlink(picked));
  EXPECT_EQ(fs::read_symlink(picked), "dotfiles/secrets.txt");
  EXPECT_EQ(fs::status(saved).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = slurp(saved);
  EXPECT_FALSE(has_private_use(text)) << text;
  // Each label as the Hindi table has it, before its value.
  const std::string labels = translation("hi", "Veltrix 2FA\nАрхив: {archive}\nСекрет: {secret}\nСсылка: {uri}\n");
  ASSERT_FALSE(labels.empty());
  for (std::size_t start = 0; start < labels.size();) {
    const std::size_t end = labels.find('\n', start);
    const std::string line = labels.substr(start, end - start);
    const std::string label = line.substr(0, line.find('{'));
    EXPECT_NE(("\n" + text).find("\n" + label), std::string::npos) << label << "\n" << text;
    start = end == std::string::npos ? labels.size() : end + 1;
  }
  ASSERT_TRUE(picture(id, "everyday-totp-saved-hi.png"));
  EXPECT_EQ(close_window(id, pid_), 0);
}

}  // namespace
}  // namespace veltrix::testing

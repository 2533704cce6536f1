// The file manager under real keyboard and pointer input (xdotool) under
// Xvfb, judged by the state the program reports (VELTRIX_STATE): keyboard
// navigation through the table's rows, Ctrl+F into the search field, going
// to a search result, and the language switch through the menus
// re-translating the rows. Every step waits for a reported state or for
// frames drawn, never for a fixed time alone.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/state_file.hpp"
#include "testing/window.hpp"

namespace veltrix::testing {
namespace {

class InputWindowTest : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    state_ = StateFile(home_ / "state.txt");
  }
  // Starts the program on `folder` in `lang` and waits for its window and
  // its first report; returns the window id ("" when none came).
  std::string start_on(const fs::path& folder, const std::string& lang = "en",
                       std::map<std::string, std::string> env = {}) {
    env["VELTRIX_LANG"] = lang;
    env["VELTRIX_STATE"] = state_.path().string();
    start({VELTRIX_PROGRAM, folder.string()}, env);
    const std::string id = find_window(".*Veltrix");
    if (id.empty() || !state_.wait([](const StateFile::Facts& f) { return f.count("rows") != 0; })) return "";
    id_ = id;
    return id;
  }
  // Moves the pointer to (x, y) of the window and waits for the frames that
  // read the move (the toolkit finds what is under the pointer from the
  // frame before a click), then runs the xdotool `action` there and waits
  // for the frames that read it.
  void at(int x, int y, const std::string& action = "") {
    move(id_, x, y);
    if (!action.empty()) input(action);
  }
  StateFile state_{""};
  std::string id_;
};

// A folder first, then 60 files: rows 0 ("00-folder") to 60.
fs::path make_rows(const fs::path& home) {
  const fs::path folder = home / "rows";
  fs::create_directories(folder / "00-folder");
  for (int i = 10; i < 70; ++i) std::ofstream(folder / ("f-" + std::to_string(i) + ".txt")) << i;
  return folder;
}

// The first row's name cell in the 960x620 window (the header row ends at
// y 160; rows are 22 high).
constexpr int kRowX = 120, kFirstRowY = 171;

TEST_F(InputWindowTest, ArrowsPagesHomeEndMoveTheFocusAndEnterOpensTheRow) {
  const fs::path folder = make_rows(home_);
  ASSERT_FALSE(start_on(folder).empty());
  ASSERT_TRUE(state_.wait_for("rows", "61"));
  at(kRowX, kFirstRowY + 22, "click 1");  // row 1
  ASSERT_TRUE(state_.wait_for("selection", "1")) << state_.get("selection");
  at(900, 60);  // away from the rows: no hover

  struct Step {
    const char* key;
    std::function<bool(long)> holds;  // of the one selected row
    const char* what;
  };
  const std::vector<Step> steps{
      {"Down", [](long r) { return r == 2; }, "Down moves one row"},
      {"Down", [](long r) { return r == 3; }, "Down again"},
      {"Up", [](long r) { return r == 2; }, "Up moves back"},
      {"End", [](long r) { return r == 60; }, "End goes to the last row"},
      {"Home", [](long r) { return r == 0; }, "Home goes to the first row"},
      {"Next", [](long r) { return r > 5; }, "Page Down moves a page"},
      {"Prior", [](long r) { return r == 0; }, "Page Up moves back a page"},
  };
  for (const Step& step : steps) {
    key(step.key);
    EXPECT_TRUE(state_.wait([&](const StateFile::Facts& f) {
      const auto it = f.find("selection");
      if (it == f.end() || it->second.empty() || it->second.find(' ') != std::string::npos) return false;
      return step.holds(std::stol(it->second));
    })) << step.what << ": selection " << state_.get("selection");
  }
  // End brought the last row into view: the table scrolled; Home back up.
  key("End");
  EXPECT_TRUE(state_.wait([](const StateFile::Facts& f) {
    return f.count("table_scroll") != 0 && std::stol(f.at("table_scroll")) > 0;
  })) << "scroll " << state_.get("table_scroll");
  key("Home");
  EXPECT_TRUE(state_.wait_for("table_scroll", "0"));
  EXPECT_TRUE(state_.wait_for("selection", "0"));

  // Enter opens the focused row: the folder.
  key("Return");
  EXPECT_TRUE(state_.wait([](const StateFile::Facts& f) {
    return f.count("title") != 0 && f.at("title").find("00-folder") != std::string::npos;
  })) << state_.get("title");
}

TEST_F(InputWindowTest, CtrlFPutsTheKeyboardInTheSearchFieldAndAResultIsScrolledTo) {
  const fs::path folder = make_rows(home_);
  ASSERT_FALSE(start_on(folder, "en", {kLongDoubleClick}).empty());
  at(480, 400);
  key("ctrl+f");
  ASSERT_TRUE(state_.wait_for("search", "open"));
  EXPECT_TRUE(state_.wait_for("text_input", "1")) << "the search field has the keyboard";
  // Typed straight into the field, then Enter searches.
  type("f-66");
  key("Return");
  // The one result is the window's first; a double click goes to it once it
  // is listed. The search window opens at 60, 60: its first result lies near
  // y 141.
  ASSERT_TRUE(state_.wait_for("search_results", "1")) << slurp(state_.path());
  double_click(id_, 200, 141);
  ASSERT_TRUE(state_.wait_for("selection", "57")) << state_.get("selection");
  // Row 57 is brought into the table's view.
  EXPECT_TRUE(state_.wait([](const StateFile::Facts& f) {
    if (f.count("table_scroll") == 0 || f.count("table_view") == 0) return false;
    const long top = 57 * 22, scroll = std::stol(f.at("table_scroll")), view = std::stol(f.at("table_view"));
    return top >= scroll && top + 22 <= scroll + view;
  })) << "scroll " << state_.get("table_scroll") << ", view " << state_.get("table_view");
}

// Russian, then English through the menu bar's Settings > Language: the
// Type column of every row is translated anew.
TEST_F(InputWindowTest, TheLanguageMenuReTranslatesTheTypeColumn) {
  const fs::path folder = home_ / "mixed";
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "notes.txt") << "n";
  ASSERT_FALSE(start_on(folder, "ru").empty());
  ASSERT_TRUE(state_.wait_for("types", "Папка с файлами | Текстовый документ")) << state_.get("types");
  // "Параметры" on the menu bar, its "Язык" entry, into the submenu, and its
  // second language: English.
  at(700, 560);
  at(354, 14, "click 1");
  at(360, 68);
  at(470, 68);
  at(480, 87, "click 1");
  EXPECT_TRUE(state_.wait_for("types", "File folder | Text document")) << state_.get("types");
}

// At the smallest window size no column is narrower than its minimum (name
// 120, size 60, type 80, modified 120): the table scrolls sideways instead.
TEST_F(InputWindowTest, AtTheMinimumSizeTheTableScrollsSidewaysInsteadOfSqueezing) {
  const fs::path folder = make_rows(home_);
  ASSERT_FALSE(start_on(folder).empty());
  run_output("xdotool windowsize " + id_ + " 640 400");
  const int minimum[] = {120, 60, 80, 120};
  EXPECT_TRUE(state_.wait([&](const StateFile::Facts& f) {
    if (f.count("columns") == 0 || f.count("table_scroll_x_max") == 0) return false;
    std::istringstream widths(f.at("columns"));
    for (int m : minimum) {
      int w = 0;
      if (!(widths >> w) || w < m) return false;
    }
    return std::stol(f.at("table_scroll_x_max")) > 0;
  })) << "columns " << state_.get("columns") << ", sideways " << state_.get("table_scroll_x_max");
  // Back at its first size the table fits again.
  run_output("xdotool windowsize " + id_ + " 960 620");
  EXPECT_TRUE(state_.wait_for("table_scroll_x_max", "0")) << state_.get("columns");
}

}  // namespace
}  // namespace veltrix::testing

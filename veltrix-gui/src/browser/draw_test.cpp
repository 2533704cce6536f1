// The file table, panels and search window drawn in a toolkit context
// without a window: hostile names, 100,000 rows, and clicks by simulated mouse.
#include <gtest/gtest.h>

#include "browser/draw.hpp"
#include "lang/language.hpp"
#include "imgui_internal.h"
#include "testing/headless.hpp"
#include "testing/language_sandbox.hpp"

namespace veltrix::browser {

using app::AppState;
using app::DriveTarget;
using app::FileSystemTarget;
using app::InArchiveTarget;
using app::ListEntry;
using app::LocalTime;
using app::RowTarget;
using app::SearchResult;
using app::SearchWindow;
using app::StatusLine;
using app::SteadyTime;

namespace {

class TableDrawing : public testing::HeadlessTest {
 protected:
  TableDrawing() : env_("veltrix-browser-draw") {}

  static ListEntry file(std::string name, std::uint64_t size) {
    ListEntry e;
    e.target = FileSystemTarget{fs::path("/tmp") / name};
    e.name = std::move(name);
    e.size = size;
    e.type_text = "Файл";
    e.modified = LocalTime{{1700000000, 0}, 0};
    return e;
  }

  // One frame with the central panel filling the display.
  void draw() {
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
      CentralChoice choice;
      draw_central_panel(app_, hooks_, choice);
      table_id_ = ImGui::GetID("##files");
      ImGui::End();
      carry_out(app_, choice, actions_);
      drawn_vertices_ = 0;
    });
    drawn_vertices_ = ImGui::GetDrawData()->TotalVtxCount;
  }

  // Row i's vertical centre (header and row heights as drawn).
  float row_y(std::size_t i) const {
    const float row = 22;  // every body row is 22 points high
    return first_row_top_ + row * (static_cast<float>(i) + 0.5f);
  }

  void click_row(std::size_t i, bool ctrl = false, bool shift = false) {
    ImGui::GetIO().KeyCtrl = ctrl;
    ImGui::GetIO().KeyShift = shift;
    mouse_at(200, row_y(i));
    draw();
    mouse_down(true);
    draw();
    mouse_down(false);
    draw();
    ImGui::GetIO().KeyCtrl = false;
    ImGui::GetIO().KeyShift = false;
    // Past the double-click time, so the next click is a single one.
    for (int k = 0; k < 30; ++k) draw();
  }

  testing::LanguageSandbox env_;
  AppState app_;
  CentralHooks hooks_;
  EntryActions actions_;
  int drawn_vertices_ = 0;
  float first_row_top_ = 0;
  ImGuiID table_id_ = 0;
};

TEST_F(TableDrawing, HostileNamesAreDrawnAsData) {
  const std::string names[] = {"%s%n%s%n%s%n.txt", "a##b.txt", "###only-id", "bad\xFF\xFE.bin",
                               "\xE2\x80\x8F" "rtl" "\xE2\x80\x8E.txt", "%d %p %x.log", std::string(600, 'w') + ".txt"};
  for (const std::string& n : names) app_.listing.push_back(file(n, 1));
  app_.listing.push_back(file("", 0));
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_GT(drawn_vertices_, 0);
}

TEST_F(TableDrawing, HundredThousandRowsDrawOnlyTheVisibleOnes) {
  for (int i = 0; i < 100000; ++i) app_.listing.push_back(file("file" + std::to_string(i) + ".txt", i));
  draw();
  draw();
  const int many = drawn_vertices_;
  app_.listing.resize(20);
  draw();
  draw();
  // A window of rows costs about what a full screen of a short listing does.
  EXPECT_LT(many, drawn_vertices_ * 3) << "100,000 rows: " << many << " vertices, 20 rows: " << drawn_vertices_;
}

TEST_F(TableDrawing, ClicksSelectAndADoubleClickOpens) {
  for (int i = 0; i < 10; ++i) app_.listing.push_back(file("f" + std::to_string(i), i));
  std::vector<std::size_t> opened;
  actions_.open_entry = [&opened](AppState&, std::size_t i) { opened.push_back(i); };
  draw();
  // Find the first row's top: the table's header row is one line of the bold font.
  first_row_top_ = 0;
  {
    // Search for the offset at which a click selects row 0.
    for (float top = 10; top < 60 && app_.selection.empty(); top += 2) {
      first_row_top_ = top;
      click_row(0);
    }
    const float row = 22;  // every body row is 22 points high
    first_row_top_ += row * 0.5f + 1;
  }
  ASSERT_EQ(app_.selection, std::set<std::size_t>{0});
  // Land the guess in the middle of the rows from here on.
  click_row(2);
  EXPECT_EQ(app_.selection, std::set<std::size_t>{2});
  click_row(5, false, true);
  EXPECT_EQ(app_.selection, (std::set<std::size_t>{2, 3, 4, 5}));
  click_row(3, true, false);
  EXPECT_EQ(app_.selection, (std::set<std::size_t>{2, 4, 5}));
  EXPECT_EQ(app_.selection_anchor, 3u);

  // A double click opens the row without changing the selection that frame.
  mouse_at(200, row_y(7));
  draw();
  for (int k = 0; k < 2; ++k) {
    mouse_down(true);
    draw();
    mouse_down(false);
    draw();
  }
  EXPECT_EQ(opened, std::vector<std::size_t>{7});
  EXPECT_EQ(app_.selection, std::set<std::size_t>{7});
}

TEST_F(TableDrawing, PanelsAndSearchWindowDrawHostileTexts) {
  app_.listing.push_back(file("a##b", 1));
  app_.address_text = "/tmp/%s%n##x";
  app_.favorites = {"/tmp/%s##fav", "/bad\xFF"};
  app_.search_window = SearchWindow{"%s%n", {SearchResult{InArchiveTarget{"a##b"}, "a##b %s%n"}}};
  app_.status = StatusLine{"%s%n done", SteadyTime{}};
  for (int i = 0; i < 3; ++i) {
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({960, 80});
      ImGui::Begin("##address", nullptr, ImGuiWindowFlags_NoDecoration);
      AddressChoice choice;
      draw_address_panel(false, app_, choice);
      ImGui::End();
      ImGui::SetNextWindowPos({0, 500});
      ImGui::SetNextWindowSize({960, 40});
      ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_status_panel(false, app_.listing, app_.selection, app_.status, SteadyTime{});
      ImGui::End();
      bool requested = false;
      std::optional<RowTarget> jump;
      ImGui::Begin("##search", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_search_window(*app_.search_window, requested, jump);
      ImGui::End();
      EXPECT_FALSE(requested);
      EXPECT_FALSE(jump);
    });
  }
  EXPECT_EQ(app_.address_text, "/tmp/%s%n##x");
  EXPECT_TRUE(app_.search_window);
}

// The drives menu shows the drives read when it opened; its frames read no
// mount table and change nothing.
TEST_F(TableDrawing, TheOpenDrivesMenuDrawsWhatWasReadWhenItOpened) {
  int reads = 0;
  app_.services.list_drives = [&reads] {
    ++reads;
    return std::vector<files::Mount>{};
  };
  app_.drives_menu = {"/", "/media/%s##usb"};
  app_.favorites = {"/tmp/fav"};
  app_.address_text = "/tmp";
  for (int i = 0; i < 5; ++i) {
    AddressChoice choice;
    frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({960, 80});
      ImGui::Begin("##address", nullptr, ImGuiWindowFlags_NoDecoration);
      if (i == 0) ImGui::OpenPopup("##drives-menu");
      draw_address_panel(false, app_, choice);
      ImGui::End();
    });
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << i;
    EXPECT_FALSE(choice.drives_menu_opened || choice.this_computer || choice.open_folder || choice.add_favourite ||
                 choice.remove_favourite || choice.up || choice.enter)
        << i;
  }
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(app_.favorites, std::vector<fs::path>{"/tmp/fav"});
  EXPECT_EQ(app_.address_text, "/tmp");
}

TEST_F(TableDrawing, ColumnsAreHeldAtTheirMinimumWidths) {
  app_.listing.push_back(file("x", 18446744073709551615u));
  draw();
  draw();
  ImGuiTable* table = ImGui::TableFindByID(table_id_);
  ASSERT_NE(table, nullptr);
  const float widest = ImGui::CalcTextSize("18\u202F446\u202F744\u202F073\u202F709\u202F551\u202F615").x;
  for (int n = 0; n < 3; ++n) table->Columns[n].WidthRequest = 5;  // as if dragged narrow
  draw();
  draw();
  EXPECT_GE(table->Columns[0].WidthGiven, 120);
  EXPECT_GE(table->Columns[1].WidthGiven, widest);
  EXPECT_GE(table->Columns[2].WidthGiven, 80);
}

TEST(RowIcons, FollowTheTarget) {
  struct Case {
    RowTarget target;
    bool is_dir;
    icons::IconKind icon;
  };
  const Case cases[] = {
      {DriveTarget{"/"}, true, icons::IconKind::Drive},
      {FileSystemTarget{"/x/a.VLTX"}, false, icons::IconKind::Archive},
      {FileSystemTarget{"/x/.vltx"}, false, icons::IconKind::File},
      {FileSystemTarget{"/x/dir"}, true, icons::IconKind::Folder},
      {InArchiveTarget{"in/a.vltx"}, false, icons::IconKind::File},
      {InArchiveTarget{"in/dir"}, true, icons::IconKind::Folder},
  };
  for (const Case& c : cases) {
    ListEntry row;
    row.target = c.target;
    row.is_dir = c.is_dir;
    EXPECT_EQ(row_icon(row), c.icon);
  }
}

}  // namespace
}  // namespace veltrix::browser

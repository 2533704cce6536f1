#include "runtime/modal.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "imgui.h"
#include "imgui_internal.h"
#include "testing/headless.hpp"
#include "runtime/keys.hpp"

namespace veltrix::runtime {
namespace {

class Modals : public testing::HeadlessTest {
 protected:
  struct Shown {
    bool dismissed = false;
    ImVec2 pos, size;
  };
  // One frame showing the modals `ids` in order; presses are queued first.
  std::vector<Shown> show(const std::vector<std::pair<const char*, ModalOptions>>& modals,
                          std::vector<KeyPress> presses = {}) {
    for (const KeyPress& p : presses) keys.push(p.key, p.mods);
    keys.begin_frame();
    std::vector<Shown> out;
    frame([&] {
      host.begin_frame(keys);
      for (const auto& [id, options] : modals) {
        Shown s;
        host.begin_modal(id, options, &s.dismissed);
        ImGui::TextUnformatted("content");
        s.pos = ImGui::GetWindowPos();
        s.size = ImGui::GetWindowSize();
        host.end_modal();
        out.push_back(s);
      }
      host.end_frame();
    });
    return out;
  }
  KeyQueue keys;
  ModalHost host;
};

TEST_F(Modals, EscapeDismissesOnlyTheTopmostDismissableOne) {
  const ModalOptions lower{.content_width = 500};
  const ModalOptions upper{.content_width = 320};
  show({{"extract", lower}, {"notice", upper}});
  auto r = show({{"extract", lower}, {"notice", upper}}, {{keys::escape, 0}});
  EXPECT_FALSE(r[0].dismissed);
  EXPECT_TRUE(r[1].dismissed);
  // The caller closed the notice; the extract dialog is topmost now.
  r = show({{"extract", lower}});
  EXPECT_FALSE(r[0].dismissed);
  r = show({{"extract", lower}}, {{keys::escape, 0}});
  EXPECT_TRUE(r[0].dismissed);
}

// A pop-up inside the dialog (the creation dialog's calendar) is the
// innermost thing open: Escape, or a click outside it, closes it alone.
TEST_F(Modals, EscapeAndAClickOutsideClosePopUpsBeforeTheDialog) {
  const ModalOptions create{.content_width = 500};
  bool open_popup = false;
  auto show_with_popup = [&](std::vector<KeyPress> presses = {}) {
    for (const KeyPress& p : presses) keys.push(p.key, p.mods);
    keys.begin_frame();
    bool dismissed = false, popup_shown = false;
    frame([&] {
      host.begin_frame(keys);
      host.begin_modal("create", create, &dismissed);
      if (open_popup) ImGui::OpenPopup("calendar");
      open_popup = false;
      if (ImGui::BeginPopup("calendar")) {
        popup_shown = true;
        ImGui::TextUnformatted("days");
        ImGui::EndPopup();
      }
      host.end_modal();
      host.end_frame();
    });
    return std::pair{dismissed, popup_shown};
  };
  show_with_popup();
  open_popup = true;
  EXPECT_EQ(show_with_popup(), std::pair(false, true));
  EXPECT_EQ(show_with_popup({{keys::escape, 0}}), std::pair(false, false));
  EXPECT_EQ(show_with_popup(), std::pair(false, false));
  EXPECT_EQ(show_with_popup({{keys::escape, 0}}), std::pair(true, false));

  // A click on the backdrop while the pop-up is open.
  open_popup = true;
  show_with_popup();
  mouse_at(3, 3);
  show_with_popup();
  mouse_down(true);
  EXPECT_EQ(show_with_popup(), std::pair(false, true));  // the toolkit closes it at the frame's end
  mouse_down(false);
  EXPECT_EQ(show_with_popup(), std::pair(false, false));
  mouse_down(true);
  EXPECT_EQ(show_with_popup(), std::pair(true, false));
  mouse_down(false);
}

TEST_F(Modals, ProgressIgnoresEscapeAndBackdrop) {
  const ModalOptions progress{.content_width = modal_width::progress, .dismissable = false};
  show({{"progress", progress}});
  auto r = show({{"progress", progress}}, {{keys::escape, 0}});
  EXPECT_FALSE(r[0].dismissed);
  mouse_at(5, 5);
  mouse_down(true);
  r = show({{"progress", progress}});
  EXPECT_FALSE(r[0].dismissed);
}

TEST_F(Modals, EscapeBeforeTheModalShowedDoesNotDismissIt) {
  auto r = show({{"notice", {}}}, {{keys::escape, 0}});
  EXPECT_FALSE(r[0].dismissed);
}

TEST_F(Modals, BackdropClickDismissesButAClickInsideDoesNot) {
  const ModalOptions notice{.content_width = 320};
  show({{"notice", notice}});
  auto shown = show({{"notice", notice}});
  // Inside the dialog.
  mouse_at(shown[0].pos.x + 20, shown[0].pos.y + 20);
  show({{"notice", notice}});
  mouse_down(true);
  auto r = show({{"notice", notice}});
  EXPECT_FALSE(r[0].dismissed);
  mouse_down(false);
  show({{"notice", notice}});
  // On the backdrop.
  mouse_at(5, 5);
  show({{"notice", notice}});
  mouse_down(true);
  r = show({{"notice", notice}});
  EXPECT_TRUE(r[0].dismissed);
}

TEST_F(Modals, FixedWidthAndCentred) {
  const float pad = ImGui::GetStyle().WindowPadding.x;
  for (float width : {modal_width::open, modal_width::create, modal_width::delete_confirm}) {
    show({{"dialog", {.content_width = width}}});
    auto r = show({{"dialog", {.content_width = width}}});
    EXPECT_FLOAT_EQ(r[0].size.x, width + 2 * pad);
    EXPECT_NEAR(r[0].pos.x + r[0].size.x / 2, 480.0f, 1.0f);
    EXPECT_NEAR(r[0].pos.y + r[0].size.y / 2, 310.0f, 1.0f);
    show({});
  }
}

TEST_F(Modals, APopupOpenedInADialogStaysAboveIt) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  auto index_of = [&](const char* name) {
    for (int i = 0; i < g.Windows.Size; ++i) {
      if (std::strcmp(g.Windows[i]->Name, name) == 0) return i;
    }
    return -1;
  };
  keys.begin_frame();
  for (int f = 0; f < 6; ++f) {
    frame([&] {
      host.begin_frame(keys);
      bool dismissed = false;
      host.begin_modal("lower", {.content_width = 500}, &dismissed);
      host.end_modal();
      host.begin_modal("upper", {.content_width = 400}, &dismissed);
      if (f == 1) ImGui::OpenPopup("list");
      if (ImGui::BeginPopup("list")) {
        ImGui::TextUnformatted("item");
        ImGui::EndPopup();
      }
      host.end_modal();
      host.end_frame();
    });
  }
  int list = -1;
  for (int i = 0; i < g.Windows.Size; ++i) {
    if ((g.Windows[i]->Flags & ImGuiWindowFlags_Popup) != 0 && g.Windows[i]->Active) list = i;
  }
  ASSERT_GE(list, 0);
  EXPECT_GT(list, index_of("##modal-upper"));
  EXPECT_GT(index_of("##modal-upper"), index_of("##modal-backdrop-upper"));
  EXPECT_GT(index_of("##modal-backdrop-upper"), index_of("##modal-lower"));
}

TEST_F(Modals, StackedModalsKeepTheirOrderAndFocus) {
  show({{"create", {.content_width = 580}}, {"totp", {.content_width = 640}}});
  show({{"create", {.content_width = 580}}, {"totp", {.content_width = 640}}});
  EXPECT_EQ(host.shown_last_frame(), (std::vector<std::string>{"create", "totp"}));
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // The upper dialog is drawn last and holds the focus.
  ImGuiWindow* front = g.Windows.back();
  EXPECT_STREQ(front->Name, "##modal-totp");
  ASSERT_NE(g.NavWindow, nullptr);
  EXPECT_STREQ(g.NavWindow->Name, "##modal-totp");
  show({});
  EXPECT_FALSE(host.any_open());
}

// An error line appearing under the fields grows the dialog downwards: its
// top, and every button above the new line, stay where they were. Shown
// again later, its first frame is laid out unseen (no frame at the size it
// had when last shown), then it is centred afresh.
TEST_F(Modals, ADialogKeepsItsTopWhenItGrowsAndReappearsUnclipped) {
  int lines = 2;
  bool hidden = false;
  auto show_lines = [&] {
    ImVec2 pos;
    keys.begin_frame();
    frame([&] {
      host.begin_frame(keys);
      bool dismissed = false;
      host.begin_modal("open", {.content_width = 400}, &dismissed);
      for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("line");
      pos = ImGui::GetWindowPos();
      hidden = ImGui::GetCurrentWindow()->Hidden;
      host.end_modal();
      host.end_frame();
    });
    return pos;
  };
  for (int i = 0; i < 3; ++i) show_lines();
  const ImVec2 before = show_lines();
  lines = 4;  // the error line, wrapped
  show_lines();
  const ImVec2 after = show_lines();
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.x, before.x);

  // Closed, then shown again with less content: the first frame is unseen.
  show({});
  lines = 1;
  show_lines();
  EXPECT_TRUE(hidden) << "the first frame of a dialog shown again";
  const ImVec2 again = show_lines();
  EXPECT_FALSE(hidden);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiWindow* dialog = ImGui::FindWindowByName("##modal-open");
  ASSERT_NE(dialog, nullptr);
  EXPECT_NEAR(again.y + dialog->Size.y * 0.5f, viewport->GetCenter().y, 1.0f) << "centred at its own size";
}

// The toolkit sizes a dialog by the frame before: when its content grows
// (an error line under the fields), the host asks for the frame that shows
// it whole, and a dialog taller than the window keeps its end (the buttons)
// in sight. Still content asks for no frame.
TEST_F(Modals, AGrowingDialogAsksForTheFrameThatShowsItWholeAndKeepsItsButtons) {
  int lines = 2;
  float scroll = 0, scroll_max = 0, height = 0;
  auto show_lines = [&] {
    keys.begin_frame();
    frame([&] {
      host.begin_frame(keys);
      bool dismissed = false;
      host.begin_modal("create", {.content_width = 400}, &dismissed);
      for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("line");
      ImGui::Button("OK");
      const ImGuiWindow* dialog = ImGui::GetCurrentWindow();
      scroll = dialog->Scroll.y;
      scroll_max = dialog->ScrollMax.y;
      height = dialog->Size.y;
      host.end_modal();
      host.end_frame();
    });
  };
  for (int i = 0; i < 3; ++i) show_lines();
  EXPECT_FALSE(host.layout_settling());
  const float before = height;
  lines = 3;  // the error line
  show_lines();
  EXPECT_TRUE(host.layout_settling()) << "drawn at the old size: the next frame must come";
  EXPECT_EQ(height, before);
  show_lines();
  EXPECT_GT(height, before);
  EXPECT_FALSE(host.layout_settling());

  // Taller than the window: it scrolls, and shows its end, where the
  // buttons are.
  lines = 200;
  for (int i = 0; i < 4; ++i) show_lines();
  EXPECT_GT(scroll_max, 0.0f);
  EXPECT_EQ(scroll, scroll_max);
  EXPECT_FALSE(host.layout_settling());
}

// A dialog taller than the window is shown from its top; a line that
// appears above its buttons (an error) scrolls it to its end, so the line
// and the buttons are in view without a scroll by hand. The user may scroll
// up again: the same line shown on does not pull the dialog back, a new one
// does.
TEST_F(Modals, ALineThatAppearsScrollsADialogTallerThanTheWindowToItsEnd) {
  ImGui::GetIO().DisplaySize = {640, 400};
  std::optional<std::string> error;
  float scroll = 0, scroll_max = 0;
  auto show_dialog = [&](std::optional<float> scroll_to = std::nullopt) {
    keys.begin_frame();
    frame([&] {
      host.begin_frame(keys);
      bool dismissed = false;
      host.begin_modal("create", {.content_width = modal_width::create}, &dismissed);
      if (scroll_to) ImGui::SetScrollY(*scroll_to);
      for (int i = 0; i < 30; ++i) ImGui::TextUnformatted("line");
      if (error) {
        ImGui::TextUnformatted(error->c_str());
        keep_in_view_when_new(*error);
      }
      ImGui::Button("OK");
      scroll = ImGui::GetScrollY();
      scroll_max = ImGui::GetScrollMaxY();
      host.end_modal();
      host.end_frame();
    });
  };
  for (int i = 0; i < 4; ++i) show_dialog();
  show_dialog(0.0f);  // at its top, as it shows in a small window
  for (int i = 0; i < 2; ++i) show_dialog();
  ASSERT_GT(scroll_max, 0.0f);
  ASSERT_EQ(scroll, 0.0f);

  error = "zenity is not installed";
  show_dialog();
  for (int i = 0; i < 4 && host.layout_settling(); ++i) show_dialog();
  EXPECT_FALSE(host.layout_settling());
  EXPECT_EQ(scroll, scroll_max) << "its end: the line and the buttons";

  // Scrolled up by hand, the same line stays where the user put it.
  show_dialog(0.0f);
  for (int i = 0; i < 4; ++i) show_dialog();
  EXPECT_EQ(scroll, 0.0f);
  // Another line (or the same one again after it went) scrolls once more.
  error = "another reason";
  for (int i = 0; i < 5; ++i) show_dialog();
  EXPECT_EQ(scroll, scroll_max);
  show_dialog(0.0f);
  error.reset();
  show_dialog();
  error = "another reason";
  for (int i = 0; i < 5; ++i) show_dialog();
  EXPECT_EQ(scroll, scroll_max);
}

// A dialog shown again for the user to mend it (a failed creation, a wrong
// password) comes back where it stood, its error line below; a new window
// size centres it again.
TEST_F(Modals, ADialogShownAgainToBeMendedComesBackWhereItStood) {
  int lines = 6;
  ModalOptions options{.content_width = 400};
  auto show_lines = [&] {
    ImVec2 pos;
    bool hidden = false;
    keys.begin_frame();
    frame([&] {
      host.begin_frame(keys);
      bool dismissed = false;
      host.begin_modal("create", options, &dismissed);
      for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("line");
      pos = ImGui::GetWindowPos();
      hidden = ImGui::GetCurrentWindow()->Hidden;
      host.end_modal();
      host.end_frame();
    });
    return std::pair{pos, hidden};
  };
  for (int i = 0; i < 3; ++i) show_lines();
  const ImVec2 before = show_lines().first;
  show({});  // the job runs, the dialog is away
  lines = 8;  // back with the reason it failed
  options.keep_place = true;
  EXPECT_TRUE(show_lines().second);
  for (int i = 0; i < 2; ++i) {
    const auto [pos, hidden] = show_lines();
    EXPECT_FALSE(hidden);
    EXPECT_EQ(pos.y, before.y);
    EXPECT_EQ(pos.x, before.x);
  }
  // Another window size: centred again.
  show({});
  ImGui::GetIO().DisplaySize = {800, 500};
  show_lines();
  const ImVec2 resized = show_lines().first;
  const ImGuiWindow* dialog = ImGui::FindWindowByName("##modal-create");
  ASSERT_NE(dialog, nullptr);
  EXPECT_NEAR(resized.y + dialog->Size.y * 0.5f, 250.0f, 1.0f);
}

// At the window's least size every dialog fits inside it: one wider than
// the window is narrowed, one taller scrolls, each a margin from the edges.
TEST_F(Modals, DialogsFitTheSmallestWindow) {
  ImGui::GetIO().DisplaySize = {640, 400};
  const float line = ImGui::GetTextLineHeightWithSpacing();
  struct Case {
    const char* id;
    float width;
    int lines;
  };
  for (const Case& c : {Case{"totp", modal_width::totp_setup, 10}, Case{"create", modal_width::create, 40},
                        Case{"notice", modal_width::notice_min, 3}}) {
    std::vector<std::pair<const char*, ModalOptions>> modals{{c.id, {.content_width = c.width}}};
    ImVec2 pos, size;
    float scroll_max = 0;
    for (int f = 0; f < 4; ++f) {
      keys.begin_frame();
      frame([&] {
        host.begin_frame(keys);
        bool dismissed = false;
        host.begin_modal(c.id, modals[0].second, &dismissed);
        ImGui::Dummy({std::min(c.width, ImGui::GetContentRegionAvail().x), line * static_cast<float>(c.lines)});
        pos = ImGui::GetWindowPos();
        size = ImGui::GetWindowSize();
        scroll_max = ImGui::GetScrollMaxY();
        host.end_modal();
        host.end_frame();
      });
    }
    EXPECT_GE(pos.x, 8.0f) << c.id;
    EXPECT_GE(pos.y, 8.0f) << c.id;
    EXPECT_LE(pos.x + size.x, 632.0f) << c.id;
    EXPECT_LE(pos.y + size.y, 392.0f) << c.id;
    EXPECT_EQ(scroll_max > 0, line * static_cast<float>(c.lines) > 400.0f) << c.id;
    show({});
  }
}

// Escape in a drop-down inside a pop-up (the calendar's month list) closes
// the drop-down alone, whether the toolkit's navigation or the host closes it.
TEST_F(Modals, EscapeClosesOnlyTheInnermostPopUp) {
  ImGuiIO& io = ImGui::GetIO();
  for (const bool navigation : {true, false}) {
    SCOPED_TRACE(navigation ? "keyboard navigation" : "no navigation");
    if (navigation) {
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    } else {
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    }
    // Keyboard navigation wants every key of the toolkit mapped.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 400 + k;
    io.KeyMap[ImGuiKey_Escape] = keys::escape;
    int step = 0;
    auto step_frame = [&](bool escape) {
      if (escape) keys.push(keys::escape, 0);
      keys.begin_frame();
      io.KeysDown[keys::escape] = escape;
      bool dismissed = false, calendar = false, months = false;
      host.before_new_frame();
      frame([&] {
        host.begin_frame(keys);
        host.begin_modal("create", {.content_width = 500}, &dismissed);
        if (step == 1) ImGui::OpenPopup("calendar");
        if (ImGui::BeginPopup("calendar")) {
          calendar = true;
          if (step == 3) ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##month")));
          if (ImGui::BeginCombo("##month", "May")) {
            months = true;
            ImGui::Selectable("June");
            ImGui::EndCombo();
          }
          ImGui::EndPopup();
        }
        host.end_modal();
        host.end_frame();
      });
      ++step;
      return std::tuple{dismissed, calendar, months};
    };
    step_frame(false);
    step_frame(false);  // the calendar opens
    step_frame(false);
    step_frame(false);  // the month list opens
    EXPECT_EQ(step_frame(false), std::tuple(false, true, true));
    step_frame(true);
    EXPECT_EQ(step_frame(false), std::tuple(false, true, false)) << "the calendar stays";
    step_frame(true);
    EXPECT_EQ(step_frame(false), std::tuple(false, false, false)) << "then the calendar closes";
    EXPECT_EQ(step_frame(true), std::tuple(true, false, false)) << "then the dialog";
    show({});
  }
}

}  // namespace
}  // namespace veltrix::runtime

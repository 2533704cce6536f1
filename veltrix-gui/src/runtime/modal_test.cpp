#include "runtime/modal.hpp"

#include <cstring>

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

}  // namespace
}  // namespace veltrix::runtime

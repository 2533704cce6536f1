#include "runtime/modal.hpp"

#include <algorithm>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "runtime/keys.hpp"
#include "theme/theme.hpp"

namespace veltrix::runtime {

namespace {

// The least room between a dialog and the window's edges.
constexpr float kWindowMargin = 8.0f;

// Brings `window` to the front, and after it the popups it opened (a combo's
// list, a context menu), which would otherwise end up behind it.
void bring_to_front_with_popups(ImGuiWindow* window) {
  ImGui::BringWindowToDisplayFront(window);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImVector<ImGuiWindow*> popups;
  for (ImGuiWindow* w : g.Windows) {
    if (w != window && (w->Flags & ImGuiWindowFlags_ChildWindow) == 0 && (w->Active || w->WasActive) &&
        ImGui::IsWindowChildOf(w, window, true)) {
      popups.push_back(w);
    }
  }
  for (ImGuiWindow* w : popups) ImGui::BringWindowToDisplayFront(w);
}

// What a modal's own storage keeps for keep_in_view_when_new and end_modal.
const ImGuiID kShowEnd = ImHashStr("##modal-show-end");
const ImGuiID kLineHash = ImHashStr("##modal-line-hash");
const ImGuiID kLineFrame = ImHashStr("##modal-line-frame");

// The frames that scroll a modal to its end: the one the line appeared in,
// and those that lay the dialog out at its new size.
constexpr int kShowEndFrames = 3;

}  // namespace

void keep_in_view_when_new(std::string_view line) {
  ImGuiWindow* dialog = ImGui::GetCurrentWindow()->RootWindow;
  ImGuiStorage& storage = dialog->StateStorage;
  const int frame = ImGui::GetFrameCount();
  const int hash = static_cast<int>(ImHashData(line.data(), line.size()));
  const bool shown_before = storage.GetInt(kLineFrame, -2) == frame - 1 && storage.GetInt(kLineHash, 0) == hash;
  storage.SetInt(kLineFrame, frame);
  storage.SetInt(kLineHash, hash);
  if (!shown_before) storage.SetInt(kShowEnd, kShowEndFrames);
}

void ModalHost::before_new_frame() { popups_before_ = ImGui::GetCurrentContext()->OpenPopupStack.Size; }

void ModalHost::begin_frame(const KeyQueue& keys) {
  shown_now_.clear();
  escape_ = keys.pressed(keys::escape);
  escape_used_ = false;
  // A pop-up of the toolkit (a calendar, a drop-down, a menu) is the
  // innermost thing open: Escape closes it alone, and a click outside it
  // only closes it (the toolkit does that part), never the dialog below.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (escape_ && g.OpenPopupStack.Size < popups_before_) {
    escape_used_ = true;  // the toolkit's navigation closed the innermost one already
  } else if (escape_ && g.OpenPopupStack.Size > 0) {
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    escape_used_ = true;
  }
  popup_open_ = g.OpenPopupStack.Size > 0;
  popups_before_ = 0;
}

void ModalHost::end_frame() {
  shown_last_ = shown_now_;
  settling_last_ = std::exchange(settling_, false);
}

bool ModalHost::begin_modal(std::string_view id, const ModalOptions& options, bool* dismissed) {
  *dismissed = false;
  const std::string key(id);
  // The topmost modal is the last one shown in the previous frame; a modal that
  // appeared this frame cannot be dismissed by a key pressed before it showed.
  const bool topmost = !shown_last_.empty() && shown_last_.back() == key;
  const bool first_frame = std::find(shown_last_.begin(), shown_last_.end(), key) == shown_last_.end();
  shown_now_.push_back(key);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;

  // The backdrop: it covers everything behind the dialog and takes its clicks.
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_ModalWindowDimBg));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const std::string backdrop_name = "##modal-backdrop-" + key;
  ImGui::Begin(backdrop_name.c_str(), nullptr, fixed | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  backdrop_ = ImGui::GetCurrentWindow();
  const bool backdrop_clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  if (topmost && options.dismissable) {
    if (escape_ && !escape_used_) {
      escape_used_ = true;
      *dismissed = true;
    }
    if (backdrop_clicked && !popup_open_) *dismissed = true;
  }

  // The dialog: as wide as asked, but never wider or taller than the window
  // less a margin; what does not fit in height scrolls.
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 padding = style.WindowPadding;
  const ImVec2 room{std::max(viewport->Size.x - 2 * kWindowMargin, 1.0f),
                    std::max(viewport->Size.y - 2 * kWindowMargin, 1.0f)};
  const std::string dialog_name = "##modal-" + key;
  ImGuiWindow* known = ImGui::FindWindowByName(dialog_name.c_str());
  // The scroll bar, when the last frame needed one, takes its width beside the content.
  const float bar = known != nullptr && known->ScrollbarY ? style.ScrollbarSize : 0.0f;
  const float content_width = std::min(options.content_width, room.x - 2 * padding.x - bar);
  const float max_content_width = std::max(options.content_width, options.max_content_width);
  const float min_width = std::min(options.content_width + 2 * padding.x + bar, room.x);
  const float max_width = std::min(max_content_width + 2 * padding.x + bar, room.x);
  Placement& place = placements_[key];
  const bool same_window = place.viewport_width == viewport->Size.x && place.viewport_height == viewport->Size.y;
  if (!same_window || (first_frame && !(options.keep_place && place.placed))) {
    place = Placement{0, false, viewport->Size.x, viewport->Size.y};
  }
  current_ = key;
  if (place.placed) {
    ImGui::SetNextWindowPos({viewport->GetCenter().x, place.top}, ImGuiCond_Always, {0.5f, 0.0f});
  } else {
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
  }
  ImGui::SetNextWindowSizeConstraints({min_width, 0.0f}, {max_width, room.y});
  if (first_frame) ImGui::SetNextWindowFocus();
  // Shown again after a while: its last size is stale. This frame lays the
  // content out unseen and the next one shows the dialog at its own size
  // (the toolkit counts the hidden frames down once before it looks, hence 2).
  if (first_frame && known != nullptr) {
    known->HiddenFramesCannotSkipItems = std::max<ImS8>(known->HiddenFramesCannotSkipItems, 2);
  }
  ImGui::Begin(dialog_name.c_str(), nullptr,
               (fixed & ~ImGuiWindowFlags_NoScrollbar) | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  bring_to_front_with_popups(ImGui::GetCurrentWindow());
  // Wrapped text stays inside the width (the fixed one, or the widest a
  // growing dialog takes), narrowed to what the window leaves.
  const float wrap = options.max_content_width <= options.content_width
                         ? content_width
                         : std::min(max_content_width, room.x - 2 * padding.x - bar);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  return true;
}

void ModalHost::end_modal() {
  ImGui::PopTextWrapPos();
  ImGuiWindow* dialog = ImGui::GetCurrentWindow();
  ImGui::End();
  // The toolkit sizes a dialog by the content of the frame before: content
  // that grew or shrank this frame (an error line that appeared) shows at
  // its right size only in the next one, which must then come even when no
  // input asks for it.
  const ImVec2 extent{
      IM_FLOOR(std::max(dialog->DC.CursorMaxPos.x, dialog->DC.IdealMaxPos.x) - dialog->DC.CursorStartPos.x),
      IM_FLOOR(std::max(dialog->DC.CursorMaxPos.y, dialog->DC.IdealMaxPos.y) - dialog->DC.CursorStartPos.y)};
  if (dialog->Hidden || extent.x != dialog->ContentSizeIdeal.x || extent.y != dialog->ContentSizeIdeal.y)
    settling_ = true;
  Placement& place = placements_[current_];
  // A dialog shown to its end (its buttons) stays so when its content grows
  // past what the window holds: an error line that appears above the
  // buttons never pushes them out of sight. One that asked for its end (a
  // line appeared that must be seen) goes there over the frames that lay
  // it out anew.
  const bool at_end = dialog->Scroll.y >= dialog->ScrollMax.y - 0.5f;
  const int show_end = dialog->StateStorage.GetInt(kShowEnd, 0);
  // (The toolkit clamps the target to the end; FLT_MAX itself means "none".)
  if ((extent.y > dialog->ContentSizeIdeal.y && at_end) || show_end > 0) ImGui::SetScrollY(dialog, 1e9f);
  if (show_end > 0) {
    dialog->StateStorage.SetInt(kShowEnd, show_end - 1);
    settling_ = true;
  }
  if (dialog->Hidden) {
    backdrop_ = nullptr;
    return;
  }
  if (backdrop_ != nullptr) draw_shadow(backdrop_->DrawList, dialog->Rect());
  backdrop_ = nullptr;
  // The first frame seen fixes the top; a dialog grown past the window's
  // bottom edge moves up (never above the top edge).
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  if (!place.placed) {
    place.top = dialog->Pos.y;
    place.placed = true;
  }
  const float overflow = place.top + dialog->Size.y - (viewport->Pos.y + viewport->Size.y - kWindowMargin);
  if (overflow > 0) {
    const float top = std::max(viewport->Pos.y + kWindowMargin, place.top - overflow);
    // Moved up: the next frame draws it there.
    if (top != place.top) settling_ = true;
    place.top = top;
  }
}

void ModalHost::draw_shadow(ImDrawList* list, const ImRect& rect) {
  // The toolkit draws no shadows: a few widening translucent rounded
  // rectangles under the dialog, on its backdrop, stand in for a blur.
  const theme::Shadow& shadow = theme::current_palette().window_shadow;
  constexpr int kLayers = 7;
  const float rounding = ImGui::GetStyle().WindowRounding;
  const ImVec2 offset{shadow.offset_x, shadow.offset_y};
  for (int i = kLayers; i >= 1; --i) {
    const float grow = shadow.spread + shadow.blur * 0.5f * static_cast<float>(i) / kLayers;
    theme::Rgba c = shadow.colour;
    const float share = 1.0f / kLayers;
    c = theme::Rgba{static_cast<std::uint8_t>(c.r * share), static_cast<std::uint8_t>(c.g * share),
                    static_cast<std::uint8_t>(c.b * share), static_cast<std::uint8_t>(c.a * share)};
    list->AddRectFilled({rect.Min.x + offset.x - grow, rect.Min.y + offset.y - grow},
                        {rect.Max.x + offset.x + grow, rect.Max.y + offset.y + grow}, theme::to_imgui_u32(c),
                        rounding + grow);
  }
}

}  // namespace veltrix::runtime

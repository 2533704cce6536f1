#include "runtime/modal.hpp"

#include <algorithm>

#include "imgui.h"
#include "imgui_internal.h"
#include "runtime/keys.hpp"

namespace veltrix::runtime {

void ModalHost::begin_frame(const KeyQueue& keys) {
  shown_now_.clear();
  escape_ = keys.pressed(keys::escape);
  escape_used_ = false;
}

void ModalHost::end_frame() { shown_last_ = shown_now_; }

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
  const bool backdrop_clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  if (topmost && options.dismissable) {
    if (escape_ && !escape_used_) {
      escape_used_ = true;
      *dismissed = true;
    }
    if (backdrop_clicked) *dismissed = true;
  }

  // The dialog.
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  const float min_width = options.content_width + 2 * padding.x;
  const float max_width = std::max(options.content_width, options.max_content_width) + 2 * padding.x;
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
  ImGui::SetNextWindowSizeConstraints({min_width, 0.0f}, {max_width, viewport->Size.y});
  if (first_frame) ImGui::SetNextWindowFocus();
  const std::string dialog_name = "##modal-" + key;
  ImGui::Begin(dialog_name.c_str(), nullptr,
               fixed | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (options.max_content_width <= options.content_width) {
    // Wrapped text stays inside the fixed width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + options.content_width);
  } else {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + options.max_content_width);
  }
  return true;
}

void ModalHost::end_modal() {
  ImGui::PopTextWrapPos();
  ImGui::End();
}

}  // namespace veltrix::runtime

/*
 * Implements a folder chooser drawn inside the wizard window, used when the system folder dialog
 * is unavailable. FolderPicker keeps whether it is open, the current folder, the sorted names of
 * its visible subfolders, and the selected row. open_at and go_to refill that state, and
 * draw_folder_picker must be called every frame to draw it. draw_folder_picker returns a path only
 * on the frame the user confirms. Double-clicking a row moves into that folder, or up through
 * "..". Cancel or Escape closes the picker without a result.
 */
#include "ui/folder_picker.hpp"

#include <algorithm>

#include "imgui.h"
#include "theme/theme.hpp"
#include "ui/draw.hpp"

namespace setup::ui {

void FolderPicker::open_at(const std::optional<fs::path>& start) {
  open = true;
  // With no start folder, browsing begins at the root.
  go_to(start ? *start : fs::path("/"));
}

// The selection resets to -1, which stands for the current folder itself. If listing fails, the
// list stays empty but current still moves.
void FolderPicker::go_to(const fs::path& folder) {
  current = folder;
  folders.clear();
  selected = -1;
  auto names = win::list_folder(folder);
  if (!names) return;
  for (const std::string& name : names.value()) {
    // Hidden folders stay out of the way, as in the desktop's own dialogs.
    if (name.starts_with('.')) continue;
    // Keeps only folders; std::sort then orders the names byte by byte, so the order is
    // case-sensitive.
    if (win::path_kind(folder / name) == win::Kind::Folder) folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
}

// Returns nothing while closed, so the caller can call it every frame without checking first.
std::optional<fs::path> draw_folder_picker(FolderPicker& picker, const SetupState& state, ImVec2 min, ImVec2 max) {
  if (!picker.open) return std::nullopt;
  const WizardColours& c = wizard_colours(state.dark);
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize({max.x - min.x, max.y - min.y});
  ImGui::SetNextWindowFocus();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, veltrix::theme::to_imgui(c.page_fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {20.0f, 16.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##folder-picker", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  // The window background and padding are read when the window begins, so they can be popped right
  // after Begin.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  std::optional<fs::path> chosen;
  label(state.text(kTextChooseFolder), FontFamily::Bold, 16.0f, c.strong_text, true);
  const std::string where = win::utf8_text(win::path_text(picker.current));
  label(where, FontFamily::Monospace, 12.5f, weak_colour(), true);

  const float buttons_height = 30.0f + ImGui::GetStyle().ItemSpacing.y;
  // Reserves a 30-pixel button row plus spacing, and keeps the list at least 60 high; with 300
  // available and spacing 8 the list gets 300 - 38 - 4 = 258.
  const float list_height = std::max(60.0f, ImGui::GetContentRegionAvail().y - buttons_height - 4.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, veltrix::theme::to_imgui(c.terms_fill));
  ImGui::BeginChild("##folders", {0.0f, list_height}, true);
  std::optional<fs::path> enter;
  // The parent of "/" is "/" itself, so the root gets no ".." row.
  const bool has_parent = picker.current.has_parent_path() && picker.current.parent_path() != picker.current;
  // Row index -2 is "..", -1 is skipped because selected uses it for "none", and 0 onward index
  // folders; starting at -2 lets one loop draw both kinds of row.
  const int first = has_parent ? -2 : 0;
  for (int i = first; i < static_cast<int>(picker.folders.size()); ++i) {
    if (i == -1) continue;
    const std::string_view name = i == -2 ? std::string_view("..") : std::string_view(picker.folders[i]);
    ImGui::PushID(i);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The selectable has no visible label; the name is drawn over it below, 4 pixels in from its
    // left edge.
    if (ImGui::Selectable("##row", picker.selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
      picker.selected = i;
      if (ImGui::IsMouseDoubleClicked(0))
        enter = i == -2 ? picker.current.parent_path() : picker.current / picker.folders[i];
    }
    veltrix::theme::font_registry().note_text(name);
    ImGui::GetWindowDrawList()->AddText({pos.x + 4.0f, pos.y}, ImGui::GetColorU32(ImGuiCol_Text), name.data(),
                                        name.data() + name.size());
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // The move waits until the list is drawn, because go_to clears folders, which the loop indexes.
  if (enter) picker.go_to(*enter);

  // Right to left: Cancel, then the choice.
  const float right = ImGui::GetWindowContentRegionMax().x;
  const ImVec2 size = veltrix::theme::kDialogButtonSize;
  ImGui::SetCursorPosX(right - size.x);
  // Key repeat is off, so a key that is held down acts only once.
  const bool escape_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  const bool enter_pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  if (veltrix::theme::fixed_size_button("picker-cancel", state.text(kTextCancel)) || escape_pressed) picker.open = false;
  ImGui::SameLine();
  ImGui::SetCursorPosX(right - 2 * size.x - 10.0f);
  // Checking open lets Cancel or Escape win over OK or Enter in the same frame. A selected ".."
  // row (-2) or no selection both choose the current folder.
  if ((veltrix::theme::accent_button("picker-ok", "OK", state.dark) || enter_pressed) && picker.open) {
    chosen = picker.selected >= 0 ? picker.current / picker.folders[static_cast<std::size_t>(picker.selected)]
                                  : picker.current;
    picker.open = false;
  }
  ImGui::End();
  return chosen;
}

}  // namespace setup::ui

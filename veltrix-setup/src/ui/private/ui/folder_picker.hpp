// The folder picker the wizard draws itself when the desktop has no folder
// dialog program: the current folder, its sub-folders, up, choose and cancel.
// UI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "ui/state.hpp"

namespace setup::ui {

struct FolderPicker {
  bool open = false;
  fs::path current;
  std::vector<std::string> folders;  // sub-folder names of `current`, sorted
  int selected = -1;

  // Shows the picker at `start` (the root when there is none).
  void open_at(const std::optional<fs::path>& start);
  // Moves to `folder` and lists it.
  void go_to(const fs::path& folder);
};

// Draws the open picker over the rectangle; gives the folder the user chose
// (once), nothing while it stays open or after a cancel.
std::optional<fs::path> draw_folder_picker(FolderPicker& picker, const SetupState& state, ImVec2 min, ImVec2 max);

}  // namespace setup::ui

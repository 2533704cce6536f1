// The folder dialog: the GUI desktop room's zenity folder dialog (started
// with an argument vector, so the title and start folder are never command
// text), in the installer's terms. The frame that asked waits for it, as a
// modal system dialog would keep its owner waiting.
#include <string>

#include "desktop/desktop.hpp"
#include "win/win.hpp"

namespace setup::win {

FolderDialog pick_folder_dialog(std::string_view title, const std::optional<fs::path>& start) {
  const veltrix::desktop::DialogPick pick = veltrix::desktop::pick_folder_dialog(std::string(title), start);
  FolderDialog result;
  // Not installed, or not startable: the wizard draws its own picker. A
  // dialog that ran and ended with an error is a cancel.
  if (pick.problem && (pick.problem->kind == veltrix::desktop::ProblemKind::NoDialogTool ||
                       pick.problem->system_error != 0)) {
    return result;
  }
  result.available = true;
  if (!pick.cancelled() && pick.paths.front().is_absolute()) result.chosen = pick.paths.front();
  return result;
}

}  // namespace setup::win

// The wizard's window: opens it, runs it until it closes, shuts the toolkit
// down. Lives in the wizard module (module.cpp), which `Veltrix-Setup` opens
// only when it shows the wizard.
#pragma once

#include <filesystem>
#include <optional>

#include "install/setup_main.hpp"

namespace setup::ui {

// Blocks until the window has closed and the worker has been joined; an
// ExitAction with `window_opened` false when no window could be opened.
install::ExitAction run_wizard_window(const install::SetupArgs& args, const std::optional<std::filesystem::path>& existing,
                                      const install::SetupTexts& texts);

}  // namespace setup::ui

// The wizard module's one exported name, which `Veltrix-Setup` looks up
// after opening the module (install/wizard_module.cpp).
#include <type_traits>

#include "ui/window.hpp"

extern "C" __attribute__((visibility("default"))) void veltrix_setup_wizard(
    const setup::install::SetupArgs& args, const std::optional<std::filesystem::path>& existing,
    const setup::install::SetupTexts& texts, setup::install::ExitAction& action) {
  action = setup::ui::run_wizard_window(args, existing, texts);
}

static_assert(std::is_same_v<decltype(&veltrix_setup_wizard), setup::install::WizardEntry>);

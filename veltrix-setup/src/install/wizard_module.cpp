// The wizard road's start: the window, with GLFW, OpenGL and the fonts'
// libraries, lives in a module carried inside the program and opened only
// now, so that everything else runs on a machine without those libraries.
// When it cannot be opened, the user is told what is missing (the module's
// libraries with their Debian packages, else the loader's words) and how to
// install without a window.
#include "install/payload.hpp"
#include "install/setup_main.hpp"

namespace setup::install {

ExitAction run_wizard(const SetupArgs& args, const std::optional<fs::path>& existing, const SetupTexts& texts) {
  const std::string_view module = payload_wizard();
  if (module.empty()) return {};
  auto entry = win::open_module(module, kWizardEntry);
  if (!entry) {
    ExitAction none;
    none.cannot_start = wizard_libraries_text(texts, win::LibrarySearch::of_system());
    if (!none.cannot_start) none.cannot_start = fill_text(texts[kTextWizardNotLoaded], {entry.error()});
    return none;
  }
  ExitAction action;
  reinterpret_cast<WizardEntry>(entry.value())(args, existing, texts, action);
  return action;
}

}  // namespace setup::install

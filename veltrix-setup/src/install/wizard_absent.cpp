// Stands in for the wizard while the program is built without it: no window
// can be opened, so nothing is installed or removed and the run ends quietly.
#include "install/setup_main.hpp"

namespace setup::install {

ExitAction run_wizard(const SetupArgs&, const std::optional<fs::path>&, const SetupTexts&) { return {}; }

}  // namespace setup::install

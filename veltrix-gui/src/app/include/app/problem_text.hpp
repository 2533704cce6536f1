// The desktop room's problems put into words in the current language.
#pragma once

#include <string>

#include "desktop/desktop.hpp"

namespace veltrix::app {

// One line naming what failed and why, with the paths it concerns.
std::string problem_words(const desktop::Problem& problem);

}  // namespace veltrix::app

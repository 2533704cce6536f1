// How the icon tests print colours in failure messages.
#pragma once

#include <ostream>

#include "icons/painter.hpp"

namespace veltrix::icons {

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

}  // namespace veltrix::icons

// What the program adds to Dear ImGui 1.86: the key-press queue, stacked
// modals with backdrop and dismissal, panels, timed repaint requests, window
// captures and text helpers that never treat text as a format or a label.
#pragma once

#include "runtime/keys.hpp"
#include "runtime/modal.hpp"
#include "runtime/panels.hpp"
#include "runtime/repaint.hpp"
#include "runtime/screenshot.hpp"
#include "runtime/text_field.hpp"
#include "runtime/widgets.hpp"

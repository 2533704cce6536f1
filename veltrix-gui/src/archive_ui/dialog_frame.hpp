// The shape every modal dialog shares: a heading row (icon, title, optional
// subtitle, separator) and a right-aligned row of a cancel button and an
// accent confirm button.
//
// UI thread only, inside a modal's window. Titles and texts are shown as they
// stand, never read as formats or labels.
#pragma once

#include <cstdint>
#include <string_view>

#include "icons/icons.hpp"

namespace veltrix::gui {

// What a dialog's button row reports for one frame (one-byte codes as the
// dispatcher keeps them).
enum class DialogAction : std::uint8_t { Cancel = 0, Confirm = 1, None = 2 };

// The heading: a 36 x 36 icon, the title in bold 17 and, when not empty, the
// subtitle in weak 12.5 on one line (cut with an ellipsis, whole as a tooltip),
// then a separator.
void draw_modal(IconKind icon, std::string_view title, std::string_view subtitle);

// The button row: 10 points of space, then, right to left, a plain button
// with `cancel_text` (rightmost) and the accent button with `confirm_text`,
// enabled only when `confirm_enabled`. A click or a keyboard activation counts.
DialogAction draw_dialog_buttons(std::string_view confirm_text, std::string_view cancel_text, bool confirm_enabled);

}  // namespace veltrix::gui

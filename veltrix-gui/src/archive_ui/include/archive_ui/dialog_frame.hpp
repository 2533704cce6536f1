// The shape every modal dialog of the archive windows shares: a heading row
// (icon, title, optional subtitle, separator) and a right-aligned row of an
// accent confirm button and a cancel button; the notice built from them; and
// small drawing helpers the dialogs and the lock card use.
//
// Contract:
// - A dialog body draws inside a modal the caller has begun (runtime's
//   ModalHost, which fixes the width) and reports a DialogAction; the caller
//   acts on it after the body.
// - Texts are shown as they stand: never a format string or a widget label.
// - UI thread only, inside a frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "icons/icons.hpp"
#include "imgui.h"
#include "app/actions.hpp"
#include "app/state.hpp"
#include "theme/colour.hpp"

namespace veltrix::archive_ui {

// What a dialog's button row reports for one frame: the dispatcher's own
// choice type (Cancel 0, Confirm 1, None 2).
using DialogAction = app::DialogChoice;

// The heading: a 36 x 36 icon, the title in bold 17 and, when not empty, the
// subtitle in weak 12.5 on one line (cut with an ellipsis, whole as tooltip);
// then a separator.
void draw_modal(icons::IconKind icon, std::string_view title, std::string_view subtitle);

// 10 points of space and a 32-high row, right to left: the cancel button,
// then the accent confirm button (disabled unless `confirm_enabled`).
DialogAction draw_dialog_buttons(std::string_view confirm_text, std::string_view cancel_text, bool confirm_enabled);

// A plain "Отмена" button, right-aligned in a 32-high row, setting `*flag`
// when clicked.
void draw_cancel_button(bool* flag);

// A dialog's error line, red, wrapped at `width` from the cursor. When it
// appears (or changes) the dialog shows its end, so that in a window too
// small for the whole dialog the line and the buttons below it come into
// view by themselves.
void draw_error_line(std::string_view text, float width);

// The notice body: heading, the message wrapped at 320 to 480 points, "OK".
// True when "OK" was pressed.
bool draw_notice(const app::NoticeDialog& notice);

// ---- Helpers ---------------------------------------------------------------------

// The weak and strong text colours and the accent of the theme in use.
theme::Rgba weak_text();
theme::Rgba strong_text();
// A text in the proportional family at `size` points, in `colour`.
void sized_text(std::string_view s, float size, theme::Rgba colour);
// A text in the bold family at `size` points, in `colour`.
void bold_text(std::string_view s, float size, theme::Rgba colour);
// A text on one line at most `width` wide: cut with "…" when longer, the
// whole text as tooltip then. Returns whether it was cut.
bool ellipsis_text(std::string_view s, float width, ImFont* font, theme::Rgba colour);
// The longest prefix of `s` (whole UTF-8 characters) that with "…" fits in
// `width`; `s` itself when it fits whole.
std::string fit_with_ellipsis(std::string_view s, float width, ImFont* font);
// `points` of vertical space on top of the item spacing.
void vspace(float points);
// A spinner `size` points square at the cursor, turning with the clock.
void spinner(float size, theme::Rgba colour);
// Draws `kind` into the square at `min` of side `side`.
void icon_at(ImVec2 min, float side, icons::IconKind kind, bool enabled = true);

}  // namespace veltrix::archive_ui

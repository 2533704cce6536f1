// Text and buttons that show any text as it stands. A file name, path,
// comment, error or translation is never a format string ("%s%n" would crash)
// nor a widget label ("a##b" would show "a"): these helpers take the text as
// data and the identifier separately. Each notes the text's characters with
// the font registry, so a character not yet baked is drawn from the next frame on.
//
// UI thread only, inside a frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "imgui.h"
#include "theme/colour.hpp"

namespace veltrix::runtime {

void text(std::string_view s);
void text_coloured(theme::Rgba colour, std::string_view s);
// Wrapped at the right edge of the window (or the wrap position pushed).
void text_wrapped(std::string_view s);
void text_in_font(ImFont* font, std::string_view s);
// A button with a code-given `id` showing `text`; `size` 0 fits the text.
bool text_button(std::string_view id, std::string_view text, ImVec2 size = {0, 0});
// A check box with a code-given `id` and `text` beside it, centred on the
// box's line; clicking the text toggles it too. Every dialog's check boxes
// are this one. `font` null = the current font.
bool check_box(std::string_view id, std::string_view text, bool& value, ImFont* font = nullptr);

// `path` cut in the middle with "…" so that it fits `width` as `measure`
// gives widths: its beginning, "…", and its end from the last "/" on (the
// file name) whole. When even "…" and the file name do not fit, "…" and as
// much of the name's end as fits. The whole text when it fits. Cuts fall
// between UTF-8 characters.
std::string middle_ellipsis(std::string_view path, float width, const std::function<float(std::string_view)>& measure);

// A window name that shows `title` and takes its identity from `fixed`:
// "title###fixed". Id markers inside the title are broken up so the title
// is shown whole.
std::string window_name(std::string_view title, std::string_view fixed);

}  // namespace veltrix::runtime

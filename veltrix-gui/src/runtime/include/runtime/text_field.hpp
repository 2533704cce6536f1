// Text fields that draw their text shaped: one line, and several lines.
//
// The toolkit's field draws the characters of its text one by one, which
// leaves Hindi with its vowel signs on the wrong side and its conjuncts
// apart. `text_field` lets the toolkit edit the text as typed (keys, undo,
// clipboard, the cursor and the selection are character positions of that
// text) but hides what it draws and draws the shaped text itself, with the
// cursor and the selection placed on the shaped glyphs. The mouse is read
// against the shaped text too: a click lands on the character drawn under
// the pointer.
//
// UI thread only, inside a frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "theme/shaping.hpp"

namespace veltrix::runtime {

// A one-line field editing `value`. `id` is an identifier only ("##name"):
// the field has no label of its own. Returns what the toolkit's field does.
bool text_field(const char* id, std::string& value, ImGuiInputTextFlags flags = 0);

// A field of several lines editing `value`, `size` as the toolkit's own
// (-FLT_MIN across the width), drawn as `text_field` draws its one line:
// each line shaped, the cursor, the selection and clicks on the shaped
// glyphs. The lines scroll as the toolkit's field scrolls them; a line wider
// than the field scrolls sideways while the cursor is in it. `id` as for
// text_field.
bool text_box(const char* id, std::string& value, ImVec2 size, ImGuiInputTextFlags flags = 0);

// The x of every cursor position of a shaped text, from before its first
// character to after its last (characters + 1 values), `width` giving the
// width of a stretch of the drawn text. Inside a piece of several characters
// the positions are spread evenly over the piece's width.
std::vector<float> cursor_positions(const theme::ShapedText& shaped,
                                    const std::function<float(std::string_view)>& width);

// The cursor position nearest to `x`.
int cursor_at(const std::vector<float>& positions, float x);

}  // namespace veltrix::runtime

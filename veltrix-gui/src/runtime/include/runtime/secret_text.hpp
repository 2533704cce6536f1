// Text fields for secrets (passwords, second-factor secrets) and the wiping
// of what Dear ImGui keeps of them.
//
// While a field is edited, ImGui works on its own copy of the text: a UTF-16
// and a UTF-8 buffer, the text as it stood when editing began and the undo
// record, all in its one shared edit state, which outlives the field and is
// reused by the next field edited. `secret_input` edits the caller's fixed
// buffer in place (no reallocation as the user types) and marks the edit
// state as holding a secret; `wipe_left_secret_text`, called once per frame
// after every field was drawn, zeroes that state as soon as the secret field
// is no longer edited: it lost the keyboard, or its dialog closed and it was
// not drawn. When another field took the state over, the room beyond that
// field's own text is zeroed. The characters typed in the frame are zeroed
// from ImGui's input queue too.
//
// UI thread only, inside a frame (`wipe_all_secret_text` also just before the
// context is destroyed).
#pragma once

#include <cstddef>

#include "imgui.h"

namespace veltrix::runtime {

// An InputText (with `hint` when not null) over `size` bytes at `buffer`,
// which holds UTF-8 text ended by a zero byte. Returns what InputText does.
bool secret_input(const char* id, char* buffer, std::size_t size, ImGuiInputTextFlags flags = 0,
                  const char* hint = nullptr);

// The per-frame step described above.
void wipe_left_secret_text();

// Zeroes ImGui's edit state and input queue whatever they hold, and ends any
// edit in progress.
void wipe_all_secret_text();

}  // namespace veltrix::runtime

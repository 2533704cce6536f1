// Secret text fields and the wiping of ImGui's edit state (ImGui 1.86
// internals: ImGuiInputTextState in the context).
#include "runtime/secret_text.hpp"

#include <cstring>

#include "base/secret.hpp"
#include "imgui_internal.h"

namespace veltrix::runtime {
namespace {

// The secret field whose text the edit state has held since the last wipe
// (0: none), and whether it was drawn in the frame under way.
struct Guard {
  ImGuiID owner = 0;
  bool owner_drawn = false;
};
Guard& guard() {
  static Guard g;
  return g;
}

template <class T>
void wipe_from(ImVector<T>& v, int from) {
  if (v.Data == nullptr || from >= v.Capacity) return;
  if (from < 0) from = 0;
  vltx::base::wipe(v.Data + from, static_cast<std::size_t>(v.Capacity - from) * sizeof(T));
}

void wipe_input_queue() { wipe_from(ImGui::GetIO().InputQueueCharacters, 0); }

// Everything the edit state holds; the next field edited starts afresh.
void wipe_state(ImGuiContext& g) {
  ImGuiInputTextState& s = g.InputTextState;
  if (g.ActiveId != 0 && g.ActiveId == s.ID) ImGui::ClearActiveID();
  wipe_from(s.TextW, 0);
  wipe_from(s.TextA, 0);
  wipe_from(s.InitialTextA, 0);
  vltx::base::wipe(&s.Stb.undostate, sizeof s.Stb.undostate);
  s.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  s.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
  s.CurLenW = s.CurLenA = 0;
  s.TextAIsValid = false;
  s.ID = 0;  // never recycled: the next activation loads its text anew
  wipe_input_queue();
}

// What lies beyond the text of the field now being edited: the part of the
// buffers it does not use and the free middle of the undo record.
void wipe_spare(ImGuiContext& g) {
  ImGuiInputTextState& s = g.InputTextState;
  wipe_from(s.TextW, s.CurLenW + 1);
  wipe_from(s.TextA, s.TextAIsValid ? s.CurLenA + 1 : 0);
  const int initial = s.InitialTextA.Data == nullptr ? 0 : static_cast<int>(strnlen(s.InitialTextA.Data, s.InitialTextA.Size)) + 1;
  wipe_from(s.InitialTextA, initial);
  auto& undo = s.Stb.undostate;
  if (undo.undo_char_point < undo.redo_char_point) {
    vltx::base::wipe(undo.undo_char + undo.undo_char_point,
                     static_cast<std::size_t>(undo.redo_char_point - undo.undo_char_point) * sizeof undo.undo_char[0]);
  }
  wipe_input_queue();
}

}  // namespace

bool secret_input(const char* id, char* buffer, std::size_t size, ImGuiInputTextFlags flags, const char* hint) {
  const bool result = hint != nullptr ? ImGui::InputTextWithHint(id, hint, buffer, size, flags)
                                      : ImGui::InputText(id, buffer, size, flags);
  const ImGuiID item = ImGui::GetItemID();
  Guard& gd = guard();
  if (GImGui->InputTextState.ID == item) gd.owner = item;
  if (gd.owner == item) gd.owner_drawn = true;
  return result;
}

void wipe_left_secret_text() {
  Guard& gd = guard();
  const bool drawn = gd.owner_drawn;
  gd.owner_drawn = false;
  if (gd.owner == 0) return;
  ImGuiContext& g = *GImGui;
  const ImGuiID state_id = g.InputTextState.ID;
  if (state_id == gd.owner) {
    if (drawn && g.ActiveId == gd.owner) {
      wipe_input_queue();  // still edited: only the characters it took
      return;
    }
    wipe_state(g);
  } else if (state_id != 0 && g.ActiveId == state_id) {
    wipe_spare(g);  // another field took the state over
  } else {
    wipe_state(g);
  }
  gd.owner = 0;
}

void wipe_all_secret_text() {
  wipe_state(*GImGui);
  guard() = Guard{};
}

}  // namespace veltrix::runtime

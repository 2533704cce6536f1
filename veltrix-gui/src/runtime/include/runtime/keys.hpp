// The key-press queue. Dear ImGui 1.86 reads keys as "down" states once per
// frame, so a press and release that both arrive before a frame (a fast
// typist, or xdotool) are lost to it. The queue keeps every press event from
// the GLFW key callback until the frame that reads it.
//
// UI thread only: GLFW calls the callback from its event functions.
#pragma once

#include <vector>

struct GLFWwindow;

namespace veltrix::runtime {

// GLFW key codes and modifier bits the program acts on, so that callers need
// not include GLFW.
namespace keys {
inline constexpr int escape = 256;
inline constexpr int enter = 257;
inline constexpr int tab = 258;
inline constexpr int backspace = 259;
inline constexpr int delete_ = 261;
inline constexpr int keypad_enter = 335;
inline constexpr int a = 65;
inline constexpr int f = 70;
inline constexpr int mod_shift = 0x1;
inline constexpr int mod_control = 0x2;
}  // namespace keys

struct KeyPress {
  int key = 0;
  int mods = 0;
};

class KeyQueue {
 public:
  // Sets the key callback of `window` to this queue. Call it before
  // ImGui_ImplGlfw_InitForOpenGL(install_callbacks = true): the back end
  // keeps the callback it finds and calls it after its own work.
  void install(GLFWwindow* window);
  // Forgets the window (the queue is about to go away).
  void uninstall();

  // A press (or an auto-repeat) of `key` with the modifiers held at that moment.
  void push(int key, int mods) { pending_.push_back({key, mods}); }
  bool has_pending() const { return !pending_.empty(); }
  // Makes the presses queued since the last call the presses of this frame.
  void begin_frame();

  const std::vector<KeyPress>& presses() const { return frame_; }
  // A press of `key` this frame, whatever the modifiers.
  bool pressed(int key) const;
  // A press of `key` this frame with Ctrl held.
  bool pressed_with_ctrl(int key) const;

 private:
  std::vector<KeyPress> pending_;
  std::vector<KeyPress> frame_;
  GLFWwindow* window_ = nullptr;
};

// The frame's shortcut presses; several presses of a key count as one.
struct ShortcutKeys {
  bool enter = false;
  bool backspace = false;
  bool delete_ = false;
  bool ctrl_a = false;
  bool ctrl_f = false;
};
ShortcutKeys read_shortcut_keys(const KeyQueue& queue);

// True when no widget has the keyboard: no text field is being edited and no
// item is active. Needs a toolkit context inside a frame.
bool no_widget_has_keyboard();

}  // namespace veltrix::runtime

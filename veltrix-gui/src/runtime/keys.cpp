/*
 * Routes GLFW key presses and repeats into the installed KeyQueue through one file-level pointer,
 * because the callback carries no queue. begin_frame hands the pending presses to the current
 * frame, and every query reads that frame only. A key pressed while one frame is drawn is seen in
 * the next.
 */
#include "runtime/keys.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "imgui.h"

namespace veltrix::runtime {

// The key constants equal GLFW's codes, so on_key stores GLFW's key and modifier values
// unconverted and pressed compares them directly.
static_assert(keys::escape == GLFW_KEY_ESCAPE && keys::enter == GLFW_KEY_ENTER && keys::tab == GLFW_KEY_TAB);
static_assert(keys::backspace == GLFW_KEY_BACKSPACE && keys::delete_ == GLFW_KEY_DELETE);
static_assert(keys::keypad_enter == GLFW_KEY_KP_ENTER && keys::a == GLFW_KEY_A && keys::f == GLFW_KEY_F);
static_assert(keys::mod_shift == GLFW_MOD_SHIFT && keys::mod_control == GLFW_MOD_CONTROL);

namespace {

KeyQueue* g_queue = nullptr;

void on_key(GLFWwindow*, int key, int /*scancode*/, int action, int mods) {
  if (g_queue != nullptr && (action == GLFW_PRESS || action == GLFW_REPEAT)) g_queue->push(key, mods);
}

}  // namespace

void KeyQueue::install(GLFWwindow* window) {
  window_ = window;
  g_queue = this;
  glfwSetKeyCallback(window, on_key);
}

void KeyQueue::uninstall() {
  // Clears the pointer only while it still names this queue, so uninstalling an older queue leaves
  // a newer one receiving keys.
  if (g_queue == this) g_queue = nullptr;
  window_ = nullptr;
}

void KeyQueue::begin_frame() {
  // After the swap, the previous frame's presses sit in pending_ and are cleared, so each press is
  // reported in exactly one frame.
  frame_.swap(pending_);
  pending_.clear();
}

bool KeyQueue::pressed(int key) const {
  return std::any_of(frame_.begin(), frame_.end(), [key](const KeyPress& p) { return p.key == key; });
}

bool KeyQueue::pressed_with_ctrl(int key) const {
  return std::any_of(frame_.begin(), frame_.end(),
                     [key](const KeyPress& p) { return p.key == key && (p.mods & keys::mod_control) != 0; });
}

ShortcutKeys read_shortcut_keys(const KeyQueue& queue) {
  ShortcutKeys k;
  k.enter = queue.pressed(keys::enter) || queue.pressed(keys::keypad_enter);
  k.backspace = queue.pressed(keys::backspace);
  k.delete_ = queue.pressed(keys::delete_);
  k.ctrl_a = queue.pressed_with_ctrl(keys::a);
  k.ctrl_f = queue.pressed_with_ctrl(keys::f);
  return k;
}

bool no_widget_has_keyboard() { return !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive(); }

}  // namespace veltrix::runtime

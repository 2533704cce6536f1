/*
 * Checks that a pushed press appears only in the frame begun next and is gone after the following
 * begin_frame, and how read_shortcut_keys turns presses into its flags.
 */
#include "runtime/keys.hpp"

#include <gtest/gtest.h>

namespace veltrix::runtime {
namespace {

TEST(KeyQueue, PressesBelongToTheNextFrameOnly) {
  KeyQueue q;
  q.push(keys::escape, 0);
  EXPECT_FALSE(q.pressed(keys::escape));  // not before the frame starts
  q.begin_frame();
  EXPECT_TRUE(q.pressed(keys::escape));
  q.begin_frame();
  EXPECT_FALSE(q.pressed(keys::escape));
}

TEST(KeyQueue, ShortcutFlags) {
  struct Case {
    std::vector<KeyPress> presses;
    ShortcutKeys want;
  };
  // Keypad Enter counts as Enter, and a letter sets a Ctrl flag only with Control held, Shift
  // beside it allowed. Repeated presses give one flag, since pressed only asks whether any press
  // matches.
  const Case cases[] = {
      {{}, {}},
      {{{keys::enter, 0}}, {.enter = true}},
      {{{keys::keypad_enter, 0}}, {.enter = true}},
      {{{keys::backspace, 0}, {keys::delete_, 0}}, {.backspace = true, .delete_ = true}},
      {{{keys::a, 0}, {keys::f, keys::mod_shift}}, {}},  // without Ctrl these are typing
      {{{keys::a, keys::mod_control}}, {.ctrl_a = true}},
      {{{keys::f, keys::mod_control | keys::mod_shift}}, {.ctrl_f = true}},
      {{{keys::enter, 0}, {keys::enter, 0}, {keys::enter, 0}}, {.enter = true}},  // several count as one
  };
  for (const Case& c : cases) {
    // A fresh queue per case keeps presses of earlier cases from carrying over.
    KeyQueue q;
    for (const KeyPress& p : c.presses) q.push(p.key, p.mods);
    q.begin_frame();
    ShortcutKeys k = read_shortcut_keys(q);
    EXPECT_EQ(k.enter, c.want.enter);
    EXPECT_EQ(k.backspace, c.want.backspace);
    EXPECT_EQ(k.delete_, c.want.delete_);
    EXPECT_EQ(k.ctrl_a, c.want.ctrl_a);
    EXPECT_EQ(k.ctrl_f, c.want.ctrl_f);
  }
}

}  // namespace
}  // namespace veltrix::runtime

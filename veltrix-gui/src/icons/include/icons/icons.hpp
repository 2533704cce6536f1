// The drawn icon set: sixteen small pictures painted from shapes every frame,
// so that the program carries no image files.
//
// Each icon is defined in fractions of the rectangle it is given, so one
// definition serves from 14 to 60 points. Below a width of 20 and of 22
// points fine detail is left out; discs use fewer points below 24. A disabled
// icon is a grey picture at about half opacity. Nothing is kept between calls:
// the painter's dark flag is read on every call, so a theme switch shows on
// the next frame.
#pragma once

#include <cstdint>

#include "icons/painter.hpp"

namespace veltrix::icons {

// The icons, in the order of the toolbar buttons that use the first eight.
enum class IconKind : std::uint8_t {
  Add = 0,       // the archive picture with a green plus badge
  Extract = 1,   // the archive picture with a gold arrow leaving it
  Test = 2,      // teal shield with a white check mark
  View = 3,      // eye
  Delete = 4,    // red bin with lid and handle
  Search = 5,    // magnifier
  Wizard = 6,    // magic wand with sparkles
  Info = 7,      // white letter i on a blue disc
  Folder = 8,    // yellow folder
  File = 9,      // page with a folded corner and text lines
  Archive = 10,  // blue chest with lid, gold clasp and a clock face
  Up = 11,       // blue arrow pointing up
  Locked = 12,   // closed gold padlock
  Unlocked = 13, // open green padlock
  Drive = 14,    // disk drive with a green lamp
  Clock = 15,    // clock face
};

inline constexpr int kIconKindCount = 16;

// A slot that has no icon; callers test for it and never pass it on.
inline constexpr std::uint8_t kNoIcon = 255;

// Adds the shapes of one icon, filling `rect`, to `painter`. Degenerate
// rectangles draw less, never fail. `kind` must be one of the sixteen.
void draw_icon(Painter& painter, Rect rect, IconKind kind, bool enabled);

}  // namespace veltrix::icons

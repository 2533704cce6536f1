// Panels: bars along the top and bottom of the window and the central area
// that fills what they leave. Top bars stack downwards in the order they are
// begun, bottom bars upwards; the central panel comes last.
//
// A bar takes the height its content needed in the previous frame (at least
// `min_height`), so a bar whose content changes height settles one frame
// later; `layout_changed` tells the window to draw another frame.
//
// UI thread only, inside a frame.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "theme/colour.hpp"

namespace veltrix::runtime {

struct Margins {
  float left = 0, right = 0, top = 0, bottom = 0;
};

struct PanelStyle {
  Margins margins;
  // The fill; none lets what is behind show through.
  std::optional<theme::Rgba> fill;
  // A line along the edge that faces the central panel.
  bool separator = false;
  float min_height = 20.0f;
};

// The frames of the window's five panels.
namespace panel_style {
// Menu bar: margins 8, 8, 2, 2, the panel fill, a separator line.
PanelStyle menu_bar(const theme::Palette& p);
// Toolbar: margins 6, 10, 3, 3, no fill (it paints its own), no separator.
PanelStyle toolbar();
// The toolbar's two background colours, top and bottom.
struct Gradient {
  theme::Rgba top, bottom;
};
Gradient toolbar_background(bool dark);
// Address bar: margins 8, 8, 5, 5, the panel fill, a separator line.
PanelStyle address_bar(const theme::Palette& p);
// Status bar (bottom): margins 10, 10, 4, 4, the panel fill, a separator line.
PanelStyle status_bar(const theme::Palette& p);
// Central panel: no margins, the extreme background (behind tables and fields).
PanelStyle central(const theme::Palette& p);
}  // namespace panel_style

class Panels {
 public:
  // Start of a frame.
  void begin_frame();

  // Each begin is followed by `end_panel` (also when it returns false).
  // `id` is a fixed identifier from the code.
  bool begin_top(const char* id, const PanelStyle& style);
  bool begin_bottom(const char* id, const PanelStyle& style);
  bool begin_central(const char* id, const PanelStyle& style);
  void end_panel();

  // Width available to the content of the current panel, the right margin taken off.
  float content_width() const;

  // After everything of a frame was drawn: notes each shown window whose
  // size differs from the frame before. A window fitting itself to new
  // content (a section unfolded) lays that content out for the new size
  // only in the next frame, so the layout has changed.
  void note_window_sizes();
  // A bar's height differs from the one it was drawn with, or a window
  // changed its size: draw again.
  bool layout_changed() const { return layout_changed_; }

 private:
  bool begin_bar(const char* id, const PanelStyle& style, bool top);

  struct Open {
    std::string id;
    PanelStyle style;
    bool bar = false;
    bool top = false;
    float height = 0;
  };
  std::map<std::string, float, std::less<>> heights_;
  std::map<unsigned, std::pair<float, float>> window_sizes_;  // by the toolkit's window id
  std::optional<Open> open_;
  bool layout_changed_ = false;
  float top_used_ = 0;
  float bottom_used_ = 0;
};

}  // namespace veltrix::runtime

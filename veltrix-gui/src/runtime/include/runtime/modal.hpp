// Stacked modal dialogs. Two root-level modals of Dear ImGui 1.86 re-open each
// other every frame and ignore Escape and backdrop clicks, so the host draws
// its own: for each modal shown this frame, in order, a full-window backdrop
// (black at alpha 100) and then the dialog, both brought to the front every
// frame, the dialog centred with a fixed content width over a soft shadow and
// focused on its first frame only (focusing every frame would end the editing
// of a text field).
//
// Dismissal: Escape, or a click on its backdrop, dismisses the topmost modal
// when that modal allows it. The host only reports it; the caller closes the
// dialog by no longer showing it. While a pop-up of the toolkit is open (a
// calendar, a drop-down), Escape closes that pop-up only, and a click
// outside it closes only the pop-up.
//
// UI thread only, inside a frame.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImGuiWindow;
struct ImRect;

namespace veltrix::runtime {

class KeyQueue;

// Content widths of the program's modals.
namespace modal_width {
inline constexpr float create = 580;
inline constexpr float totp_setup = 640;
inline constexpr float extract = 500;
inline constexpr float open = 460;
inline constexpr float wizard = 440;
inline constexpr float progress = 420;
inline constexpr float delete_confirm = 400;
inline constexpr float notice_min = 320;
inline constexpr float notice_max = 480;
}  // namespace modal_width

struct ModalOptions {
  // Width of the content, without the window margins. When `max_content_width`
  // is larger, the dialog grows with its content up to it.
  float content_width = 400;
  float max_content_width = 0;
  // Escape and a click on the backdrop dismiss it.
  bool dismissable = true;
  // Shown again for the user to mend what it holds (a failed creation, a
  // wrong password): it comes back where it stood, not centred afresh.
  bool keep_place = false;
};

// For a line of a modal that the user must see when it appears (an error
// above the buttons): in the frame it first shows, or shows changed, asks
// the modal being drawn to show its end, so that the line and the buttons
// below it are scrolled into view in a dialog taller than the window. Call
// it in every frame the line is drawn, inside begin_modal/end_modal.
void keep_in_view_when_new(std::string_view line);

class ModalHost {
 public:
  // Before the toolkit's new frame: notes how many pop-ups of the toolkit
  // are open. Its keyboard navigation may close the innermost one on Escape
  // itself while it starts the frame; that Escape is then spent.
  void before_new_frame();
  // Start of a frame: takes this frame's Escape presses from the queue.
  void begin_frame(const KeyQueue& keys);
  // End of a frame (after every modal was shown).
  void end_frame();

  // Shows the modal `id` (a fixed identifier from the code, never user text)
  // above everything drawn before it. Always returns true; draw the content
  // and then call `end_modal`. Returns with `*dismissed` set when the user
  // dismissed it this frame.
  //
  // A dialog's first frame is measured unseen, so it never shows at the
  // size it had when last shown; it then appears centred (with `keep_place`,
  // where it stood when last shown in this window size) and keeps its top
  // edge while its content grows or shrinks (an error line appearing moves
  // no button under the pointer), moving up only as far as it must to stay
  // inside the window. A new window size centres it again. A dialog wider or
  // taller than the window fits inside it, its content narrower or scrolled.
  bool begin_modal(std::string_view id, const ModalOptions& options, bool* dismissed);
  void end_modal();

  // Whether any modal was shown in the last finished frame.
  bool any_open() const { return !shown_last_.empty(); }
  // A dialog of the last finished frame still changes its size: the next
  // frame is needed to draw it whole.
  bool layout_settling() const { return settling_last_; }
  // The identifiers shown in the last finished frame, bottom to top.
  const std::vector<std::string>& shown_last_frame() const { return shown_last_; }

 private:
  static void draw_shadow(ImDrawList* list, const ImRect& rect);

  // Where a dialog shown since its first frame stands.
  struct Placement {
    float top = 0;
    bool placed = false;  // centred once: the top holds from now on
    float viewport_width = 0, viewport_height = 0;
  };

  ImGuiWindow* backdrop_ = nullptr;
  std::map<std::string, Placement, std::less<>> placements_;
  std::string current_;
  std::vector<std::string> shown_last_;
  std::vector<std::string> shown_now_;
  bool escape_ = false;
  bool escape_used_ = false;
  bool settling_ = false;
  bool settling_last_ = false;
  bool popup_open_ = false;
  int popups_before_ = 0;  // open before the toolkit's new frame
};

}  // namespace veltrix::runtime

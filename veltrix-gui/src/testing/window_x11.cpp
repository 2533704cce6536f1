// The X side of testing/window.hpp, kept out of the header so that test
// sources need not order their includes around Xlib's macros.
#include "testing/window.hpp"

// After the header: Xlib's macros (None, Status) clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace veltrix::testing {

namespace {

// A window may go between the query and the request: its error is no fault.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

void expose_windows() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XErrorHandler previous = XSetErrorHandler(ignore_error);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, children[i], &a) == 0 || a.c_class != InputOutput ||
          a.map_state != IsViewable)
        continue;
      // One pixel is enough: the window redraws all of itself for any Expose.
      XClearArea(display, children[i], 0, 0, 1, 1, True);
    }
    if (children != nullptr) XFree(children);
  }
  // Processed by the server before this returns: the Expose events are
  // queued after every event generated before.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
}

}  // namespace veltrix::testing

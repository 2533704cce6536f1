// The X side of testing/window.hpp, kept out of the header so that test
// sources need not order their includes around Xlib's macros.
#include "testing/window.hpp"

// After the header: Xlib's macros (None, Status) clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace veltrix::testing {

namespace {

// A window may go between the query and the request: its error is no fault.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The pixel at (x, y) of `image` as opaque RGBA.
void put_rgba(XImage* image, int x, int y, unsigned char* out) {
  const unsigned long p = XGetPixel(image, x, y);
  out[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
  out[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
  out[2] = static_cast<unsigned char>(p & 0xFF);
  out[3] = 255;
}

// `read` with the window's display and id, under an error handler that
// passes over a window gone meanwhile.
template <class Read>
void with_window(const std::string& window, Read read) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XErrorHandler previous = XSetErrorHandler(ignore_error);
  read(display, static_cast<Window>(std::stoul(window)));
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
}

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

std::optional<Png> capture_window(const std::string& window) {
  std::optional<Png> out;
  with_window(window, [&](Display* display, Window id) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, id, &attributes) == 0) return;
    XImage* image = XGetImage(display, id, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    Png png;
    png.width = attributes.width;
    png.height = attributes.height;
    png.rgba.resize(static_cast<std::size_t>(png.width) * png.height * 4);
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) put_rgba(image, x, y, &png.rgba[(static_cast<std::size_t>(y) * png.width + x) * 4]);
    }
    XDestroyImage(image);
    out = std::move(png);
  });
  return out;
}

std::array<int, 4> pixel_at(const std::string& window, int x, int y) {
  std::array<int, 4> out{0, 0, 0, 0};
  with_window(window, [&](Display* display, Window id) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, id, &attributes) == 0 || x < 0 || y < 0 || x >= attributes.width ||
        y >= attributes.height)
      return;
    XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    unsigned char rgba[4];
    put_rgba(image, 0, 0, rgba);
    out = {rgba[0], rgba[1], rgba[2], rgba[3]};
    XDestroyImage(image);
  });
  return out;
}

void request_close(const std::string& window) {
  with_window(window, [&](Display* display, Window id) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &e);
  });
}

std::optional<Png> window_icon(const std::string& window) {
  std::optional<Png> out;
  with_window(window, [&](Display* display, Window id) {
    Atom atom = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, id, atom, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && items >= 2) {
      const long* values = reinterpret_cast<const long*>(data);
      Png icon;
      icon.width = static_cast<int>(values[0]);
      icon.height = static_cast<int>(values[1]);
      if (after == 0 && items == 2 + static_cast<unsigned long>(icon.width) * static_cast<unsigned long>(icon.height)) {
        for (unsigned long i = 2; i < items; ++i) {
          const auto argb = static_cast<std::uint32_t>(values[i]);
          icon.rgba.insert(icon.rgba.end(), {static_cast<unsigned char>(argb >> 16), static_cast<unsigned char>(argb >> 8),
                                             static_cast<unsigned char>(argb), static_cast<unsigned char>(argb >> 24)});
        }
        out = std::move(icon);
      }
    }
    if (data != nullptr) XFree(data);
  });
  return out;
}

}  // namespace veltrix::testing

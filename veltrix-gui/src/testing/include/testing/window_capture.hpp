// Test helpers that talk to the X server about a running window: its pixels,
// its icon, a close request as a title bar's close button sends it; and the
// lines of text in a picture. Test code only; link X11.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "testing/window.hpp"

namespace veltrix::testing {

// The window's pixels as the X server holds them now.
inline std::optional<Png> capture_window(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<Png> out;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image != nullptr) {
      Png png;
      png.width = attributes.width;
      png.height = attributes.height;
      png.rgba.resize(static_cast<std::size_t>(png.width) * png.height * 4);
      for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          unsigned char* o = &png.rgba[(static_cast<std::size_t>(y) * png.width + x) * 4];
          o[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
          o[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
          o[2] = static_cast<unsigned char>(p & 0xFF);
          o[3] = 255;
        }
      }
      XDestroyImage(image);
      out = std::move(png);
    }
  }
  XCloseDisplay(display);
  return out;
}
inline std::optional<Png> capture_window(const std::string& window) { return capture_window(std::stoul(window)); }

// The window's _NET_WM_ICON as straight RGBA (the property holds its width,
// its height, then one ARGB value per pixel); none when it has no whole icon.
inline std::optional<Png> window_icon(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  Atom atom = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Png> out;
  if (XGetWindowProperty(display, std::stoul(window), atom, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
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
  XCloseDisplay(display);
  return out;
}

// Asks the window to close as a window manager's close button does.
inline void request_close(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(window);
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
}

// Lines of ink (pixels far from `fill`) in the name column of the file table,
// x 20..339, between `top` and `bottom` (the body rows start below the
// 26-point header row, at y 160).
inline int text_lines(const Png& png, const std::array<int, 4>& fill, int top = 160, int bottom = 590) {
  int lines = 0;
  bool in_line = false;
  for (int y = top; y < bottom; ++y) {
    bool ink = false;
    for (int x = 20; x < 340 && !ink; ++x) {
      const auto p = png.at(x, y);
      ink = std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 120;
    }
    if (ink && !in_line) ++lines;
    in_line = ink;
  }
  return lines;
}

}  // namespace veltrix::testing

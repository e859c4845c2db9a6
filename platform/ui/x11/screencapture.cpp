// The screen of the X display as a PNG picture (CaptureDisplay, for
// `qzroot ui screen` and the tests), read on a connection of its own.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>

#include "platform/ui/controlsocket.h"
#include "platform/ui/surface.h"

namespace platform::ui {

// Returns false, with the reason in *error when error is given, if the display cannot be opened or
// the root window cannot be read. Otherwise it returns WriteSurfacePng's result.
bool CaptureDisplay(const std::string& path, std::string* error) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    if (error != nullptr) *error = "no X display (DISPLAY)";
    return false;
  }
  const int screen = DefaultScreen(d);
  const ::Window root = RootWindow(d, screen);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) {
    XCloseDisplay(d);
    if (error != nullptr) *error = "the screen cannot be read";
    return false;
  }
  // Scales a channel of any bit width to 0..255. With the 5-bit mask 0xF800, a field value of 31
  // gives 255 and 16 gives 131.
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long v = (pixel & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(v * 255 / max);
  };
  Surface s(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pixels are read one by one with XGetPixel, so the image's depth and byte order need no
      // special case.
      const unsigned long p = XGetPixel(image, x, y);
      s.row(y)[x] = (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
                    channel(p, image->blue_mask);
    }
  }
  // The image is freed and the connection closed before the file is written, so a failing write
  // leaves no connection open.
  XDestroyImage(image);
  XCloseDisplay(d);
  return WriteSurfacePng(s, path, error);
}

}  // namespace platform::ui

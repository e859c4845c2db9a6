// The desktop presenter's pixels to the screen: the dirty rectangles of the
// top-level windows' surfaces (and what the X server asked to see again)
// pushed to their X windows by XPutImage, in the visual's channel layout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/src/uistate.h"
#include "platform/ui/x11/x11presenter.h"

namespace platform::ui::detail {

void X11Presenter::Present(uint32_t tid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  bool any = false;
  for (auto& [hwnd, w] : wins_) {
    if (w.tid != tid) continue;
    UiWindow* uw = Get(hwnd);
    if (uw == nullptr || !uw->surface) continue;
    RECT dirty = uw->dirty;
    if (!IsRectEmpty(&w.expose)) {
      if (IsRectEmpty(&dirty)) {
        dirty = w.expose;
      } else {
        UnionRect(&dirty, &dirty, &w.expose);
      }
    }
    uw->dirty = RECT{0, 0, 0, 0};
    w.expose = RECT{0, 0, 0, 0};
    if (!w.mapped || IsRectEmpty(&dirty)) continue;
    RECT part;
    if (!IntersectRect(&part, &dirty, &w.content)) continue;
    Put(*uw->surface, w.xw, part, w.content);
    any = true;
  }
  if (any) XFlush(dpy_);
}

// Pushes `part` (surface coordinates) of a surface to an X window whose
// (0, 0) is `content`'s top-left.
void X11Presenter::Put(const Surface& s, ::Window xw, const RECT& part, const RECT& content) {
  const int w = part.right - part.left, h = part.bottom - part.top;
  if (w <= 0 || h <= 0) return;
  const bool direct = depth_ >= 24 && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
                      visual_->blue_mask == 0xFF;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = s.row(part.top + y) + part.left;
    uint32_t* dst = pixels.data() + static_cast<size_t>(y) * w;
    if (direct) {
      std::copy_n(src, w, dst);
    } else {
      for (int x = 0; x < w; ++x) {
        const uint32_t p = src[x];
        dst[x] = static_cast<uint32_t>(Scale(p >> 16, visual_->red_mask) | Scale(p >> 8, visual_->green_mask) |
                                       Scale(p, visual_->blue_mask));
      }
    }
  }
  XImage* image = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, w * 4);
  if (image == nullptr) return;
  XPutImage(dpy_, xw, gc_, image, 0, 0, part.left - content.left, part.top - content.top, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
}

unsigned long X11Presenter::Scale(uint32_t channel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  int bits = 0;
  while (((mask >> (shift + bits)) & 1) != 0) ++bits;
  return (static_cast<unsigned long>(channel & 0xFF) >> (8 - std::min(bits, 8))) << shift;
}

}  // namespace platform::ui::detail

// The layer's metrics: the screen, the frame insets of a style and what
// is measured by them (AdjustWindowRect, GetSystemMetrics), and MulDiv.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {

// The presenter's real screen size wins. Otherwise QZ_UI_SCREEN is used when it reads as
// WIDTHxHEIGHT with each side from 1 to 16384 (for example "1024x768"); failing that, the defaults
// apply. The static lambda reads the environment only once, so later changes to the variable are
// not seen.
int ScreenDimension(bool height) {
  int pw = 0, ph = 0;
  if (ThePresenter().ScreenSize(&pw, &ph)) return height ? ph : pw;
  static const std::pair<int, int> size = [] {
    int w = kDefaultScreenWidth, h = kDefaultScreenHeight;
    if (const char* s = std::getenv("QZ_UI_SCREEN")) {
      int a = 0, b = 0;
      if (std::sscanf(s, "%dx%d", &a, &b) == 2 && a > 0 && b > 0 && a <= 16384 && b <= 16384) {
        w = a;
        h = b;
      }
    }
    return std::make_pair(w, h);
  }();
  return height ? size.second : size.first;
}

// Frame thickness is kFrame for a caption, a dialog frame, a thick frame or WS_EX_DLGMODALFRAME,
// else 1 for a plain border. A client edge adds 2 and a static edge adds 1. The top inset adds
// kCaption only when both WS_CAPTION bits are set, plus kMenuBar when there is a menu.
RECT Insets(uint32_t style, uint32_t exStyle, bool menu) {
  const bool captioned = (style & WS_CAPTION) == WS_CAPTION;
  int frame = 0;
  if (captioned || (style & (WS_DLGFRAME | WS_THICKFRAME)) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
    frame = kFrame;
  } else if ((style & WS_BORDER) != 0) {
    frame = 1;
  }
  const int edge = (exStyle & WS_EX_CLIENTEDGE) != 0 ? 2 : (exStyle & WS_EX_STATICEDGE) != 0 ? 1 : 0;
  const int side = frame + edge;
  return RECT{side, side + (captioned ? kCaption : 0) + (menu ? kMenuBar : 0), side, side};
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

// Grows a client rectangle outward by the style's insets, turning it into the window rectangle for
// that style.
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle) {
  if (rect == nullptr) return false;
  const RECT in = Insets(style, exStyle, menu);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return true;
}

bool AdjustWindowRect(RECT* rect, uint32_t style, bool menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: return ScreenDimension(index == SM_CYSCREEN);
    case SM_CXFULLSCREEN:
    case SM_CYFULLSCREEN: {
      RECT area;
      if (ThePresenter().WorkArea(&area)) {
        // The full-screen height is the work area (or the screen) less one caption; the width is
        // not reduced.
        return index == SM_CXFULLSCREEN ? area.right - area.left : area.bottom - area.top - kCaption;
      }
      return index == SM_CXFULLSCREEN ? ScreenDimension(false) : ScreenDimension(true) - kCaption;
    }
    case SM_CYCAPTION: return kCaption;
    case SM_CYMENU: return kMenuBar;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

// Works on magnitudes in 64 bits, rounds half up, then restores the sign. MulDiv(5, 1, 2) computes
// (5 + 1) / 2 = 3, and MulDiv(-5, 1, 2) gives -3. A zero denominator, or a quotient above
// INT32_MAX, returns -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const uint64_t p = static_cast<uint64_t>(product < 0 ? -product : product);
  const uint64_t d = static_cast<uint64_t>(denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
  const uint64_t q = (p + d / 2) / d;  // half away from zero on the magnitude
  if (q > static_cast<uint64_t>(INT32_MAX)) return -1;
  return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

}  // namespace platform

// The classic frame of pictures: borders, caption with icon, title and the
// minimise and close buttons, the menu bar; and the hit test over the same
// geometry.
#include <algorithm>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Caption buttons are 16 by 14 pixels, placed 2 pixels in from the caption's top and right edges
// and 2 pixels apart; CaptionButtonRect, PaintFrame and the hit test all use these sizes.
constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 14;

// Created once, on the first call, and then reused; the negative height asks for an 11-unit
// character height, in bold.
HFONT CaptionFont() {
  static HFONT font = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  return font;
}

bool Captioned(HWND hwnd) { return (StyleOf(hwnd) & WS_CAPTION) == WS_CAPTION; }

// Any caption, dialog frame, sizing frame or modal-frame extended style gives the full kFrame
// border; a plain WS_BORDER gives 1 pixel; no border style gives 0.
int FrameWidth(HWND hwnd) {
  const uint32_t style = StyleOf(hwnd), ex = ExStyleOf(hwnd);
  if (Captioned(hwnd) || (style & (WS_DLGFRAME | WS_THICKFRAME)) != 0 || (ex & WS_EX_DLGMODALFRAME) != 0) {
    return kFrame;
  }
  return (style & WS_BORDER) != 0 ? 1 : 0;
}

// Window-relative caption strip inside the frame. Its bottom stops one row short of kFrame +
// kCaption so that PaintFrame can draw a one-pixel separator there. It is empty for unknown or
// uncaptioned windows.
RECT CaptionRect(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || !Captioned(hwnd)) return RECT{0, 0, 0, 0};
  const int width = w->rect.right - w->rect.left;
  return RECT{kFrame, kFrame, width - kFrame, kFrame + kCaption - 1};
}

// Only top-level windows with a menu get a bar. It sits under the caption, if there is one, spans
// the inside of the frame and is kMenuBar rows tall.
RECT MenuBarRect(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || !w->topLevel || w->menu == nullptr) return RECT{0, 0, 0, 0};
  const int f = FrameWidth(hwnd);
  const int top = f + (Captioned(hwnd) ? kCaption : 0);
  return RECT{f, top, (w->rect.right - w->rect.left) - f, top + kMenuBar};
}

// Draws a raised button face with a centred glyph. For SC_CLOSE the glyph is two 2-pixel-wide
// diagonals of 7 steps each, forming an X; for any other command it is a 6 by 2 bar just below the
// centre.
void DrawCaptionButton(HDC dc, const RECT& r, WPARAM command) {
  FillSurfaceRect(dc, r, SysPixel(COLOR_BTNFACE));
  Edge(dc, r, true);
  const uint32_t ink = SysPixel(COLOR_BTNTEXT);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  if (command == SC_CLOSE) {
    for (int i = 0; i < 7; ++i) {
      PlotPixel(dc, cx - 4 + i, cy - 3 + i, ink);
      PlotPixel(dc, cx - 3 + i, cy - 3 + i, ink);
      PlotPixel(dc, cx + 2 - i, cy - 3 + i, ink);
      PlotPixel(dc, cx + 3 - i, cy - 3 + i, ink);
    }
  } else {
    FillSurfaceRect(dc, RECT{cx - 4, cy + 2, cx + 2, cy + 4}, ink);
  }
}

}  // namespace

// Close is right-aligned in the caption, and minimise sits 2 pixels left of it, but only with
// WS_MINIMIZEBOX. For a caption whose right edge is 196, close spans x 178 to 194 and minimise
// spans 160 to 176. Without WS_SYSMENU both are empty.
RECT CaptionButtonRect(HWND hwnd, WPARAM command) {
  const RECT caption = CaptionRect(hwnd);
  const uint32_t style = StyleOf(hwnd);
  if (IsRectEmpty(&caption) || (style & WS_SYSMENU) == 0) return RECT{0, 0, 0, 0};
  RECT close{caption.right - 2 - kButtonWidth, caption.top + 2, caption.right - 2, caption.top + 2 + kButtonHeight};
  if (command == SC_CLOSE) return close;
  if (command == SC_MINIMIZE && (style & WS_MINIMIZEBOX) != 0) {
    return RECT{close.left - 2 - kButtonWidth, close.top, close.left - 2, close.bottom};
  }
  return RECT{0, 0, 0, 0};
}

std::vector<MenuBarItem> MenuBarLayout(HWND hwnd) {
  std::vector<MenuBarItem> out;
  UiWindow* w = Get(hwnd);
  const RECT bar = MenuBarRect(hwnd);
  if (w == nullptr || IsRectEmpty(&bar)) return out;
  // Item widths are measured with the default GUI font, not with the caption font.
  const TextFace& face = FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  int x = bar.left;
  const int count = MenuItemCount(w->menu);
  for (int i = 0; i < count; ++i) {
    uint32_t flags = 0;
    std::string text = MenuItemTextForBar(w->menu, i, &flags);
    std::string shown;
    // Strips mnemonic markers: "&File" shows as "File", "&&" shows as one "&", and a trailing lone
    // "&" stays.
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '&' && k + 1 < text.size()) ++k;
      shown.push_back(text[k]);
    }
    // Each item is its text width plus 12 pixels of padding, laid out left to right from bar.left
    // with no wrapping. The stored index i lets callers map a hit back to its menu item.
    const int width = TextWidth(face, shown) + 12;
    out.push_back(MenuBarItem{RECT{x, bar.top + 1, x + width, bar.bottom - 1}, i});
    x += width;
  }
  return out;
}

void PaintFrame(HWND hwnd, HDC dc) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  const uint32_t style = StyleOf(hwnd), ex = ExStyleOf(hwnd);
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  const int frame = FrameWidth(hwnd);
  // A full frame is a raised edge with a button-face ring 2 pixels inside it; a 1-pixel border
  // uses the window-frame colour.
  if (frame == kFrame) {
    Edge(dc, r, true);
    RECT inner = r;
    InflateRect(&inner, -2, -2);
    DrawBorderRect(dc, inner, SysPixel(COLOR_BTNFACE));
  } else if (frame == 1) {
    DrawBorderRect(dc, r, SysPixel(COLOR_WINDOWFRAME));
  }
  // From here r tracks the area still below the decorations. It shrinks past the caption and the
  // menu bar, so the client edge lands around the client area.
  InflateRect(&r, -frame, -frame);
  if (Captioned(hwnd)) {
    // Only a top-level window that is the active window gets the active caption colours.
    const bool active = w->topLevel && GetActiveWindow() == hwnd;
    const RECT caption = CaptionRect(hwnd);
    FillSurfaceRect(dc, caption, SysPixel(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    // Fills the caption's last row, which CaptionRect leaves out, so the caption and this
    // separator take exactly kCaption rows.
    FillSurfaceRect(dc, RECT{caption.left, caption.bottom, caption.right, caption.bottom + 1}, SysPixel(COLOR_BTNFACE));
    int x = caption.left + 2;
    if ((style & WS_SYSMENU) != 0) {
      // The class icon is drawn at 16 by 16 only with WS_SYSMENU, and the title then starts 18
      // pixels further right.
      HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCL_HICON));
      if (icon != nullptr) {
        DrawIconSized(dc, x, caption.top + 1, icon, 16, 16);
        x += 18;
      }
    }
    RECT close = CaptionButtonRect(hwnd, SC_CLOSE), minimise = CaptionButtonRect(hwnd, SC_MINIMIZE);
    // The title must end 2 pixels before the leftmost caption button, or 2 pixels before the
    // caption's right end when there are no buttons.
    int limit = caption.right - 2;
    if (!IsRectEmpty(&minimise)) {
      limit = minimise.left - 2;
    } else if (!IsRectEmpty(&close)) {
      limit = close.left - 2;
    }
    // The caption font is selected only while the title is measured and drawn; the previous font
    // is restored before the buttons are drawn.
    HGDIOBJ old = SelectObject(dc, CaptionFont());
    const TextFace& face = FaceOfDC(dc);
    // The title is trimmed one character at a time from its end until it fits before limit, and it
    // may end up empty.
    std::string title = TextOf(hwnd);
    while (!title.empty() && x + TextWidth(face, title) > limit) title.pop_back();
    // Centres the text vertically in the caption's kCaption - 1 rows; a text height 4 pixels less
    // than that gives an offset of 2.
    const int th = face.Metrics().tmHeight;
    DrawTextAt(dc, x, caption.top + (kCaption - 1 - th) / 2, title,
               GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    SelectObject(dc, old);
    if (!IsRectEmpty(&close)) DrawCaptionButton(dc, close, SC_CLOSE);
    if (!IsRectEmpty(&minimise)) DrawCaptionButton(dc, minimise, SC_MINIMIZE);
    r.top += kCaption;
  }
  const RECT bar = MenuBarRect(hwnd);
  if (!IsRectEmpty(&bar)) {
    DrawMenuBarInto(hwnd, dc, bar);
    r.top += kMenuBar;
  }
  if ((ex & WS_EX_CLIENTEDGE) != 0) {
    Edge(dc, r, false);
  } else if ((ex & WS_EX_STATICEDGE) != 0) {
    Edge(dc, r, false, true);
  }
}

// Tests the areas in this order: client area, caption buttons, icon area, rest of the caption,
// menu bar. Anything else inside the window counts as border, and points outside the window's
// screen rectangle give HTNOWHERE.
int NonClientHitTest(HWND hwnd, POINT screen) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return HTNOWHERE;
  const RECT sr = ScreenRectOf(hwnd);
  if (!PtInRect(&sr, screen)) return HTNOWHERE;
  // Converts to window-relative coordinates, the space the frame rectangles are expressed in.
  const POINT p{screen.x - sr.left, screen.y - sr.top};
  const RECT client = ClientInWindow(*w);
  if (PtInRect(&client, p)) return HTCLIENT;
  const RECT caption = CaptionRect(hwnd);
  if (PtInRect(&caption, p)) {
    RECT close = CaptionButtonRect(hwnd, SC_CLOSE), minimise = CaptionButtonRect(hwnd, SC_MINIMIZE);
    if (PtInRect(&close, p)) return HTCLOSE;
    if (PtInRect(&minimise, p)) return HTMINBUTTON;
    // The system-menu area is the caption's first 18 pixels, which covers the 16-pixel icon that
    // PaintFrame draws 2 pixels in.
    RECT icon{caption.left, caption.top, caption.left + 18, caption.bottom};
    if ((StyleOf(hwnd) & WS_SYSMENU) != 0 && PtInRect(&icon, p)) return HTSYSMENU;
    return HTCAPTION;
  }
  const RECT bar = MenuBarRect(hwnd);
  if (PtInRect(&bar, p)) return HTMENU;
  return HTBORDER;
}

}  // namespace platform::ui::detail

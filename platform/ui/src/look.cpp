// The classic look: 3-D edges, focus rectangles, labels with '&' prefixes,
// the check mark. Every routine draws through a context (its origin and
// clip rectangle).
#include <functional>
#include <string>

#include "platform/ui/codepage.h"
#include "platform/ui/font.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

// Draws the classic control look straight onto a surface reached through a device context. Each
// primitive shifts its rectangle by the context's origin, clips it, and then fills or inverts
// pixels. Edges and borders are made of one-pixel rings. The focus rectangle inverts alternate
// outline pixels. Labels drop their '&' prefixes before being measured or drawn, and the first
// marked character is underlined. PaintControl selects the window's font around a caller's drawing
// callback between BeginPaint and EndPaint. ControlBasics handles the font, erase and repaint
// messages that all controls share.
uint32_t SysPixel(int colour) { return PixelFromColorRef(GetSysColor(colour)); }

// The rectangle moves into surface coordinates first, so clipping happens in surface space. A
// context with no view, or a rectangle wholly outside the clip, draws nothing.
void FillSurfaceRect(HDC dc, const RECT& r, uint32_t pixel) {
  DcView v;
  if (!GetDcView(dc, &v)) return;
  RECT s = r;
  OffsetRect(&s, v.origin.x, v.origin.y);
  RECT c;
  if (IntersectRect(&c, &s, &v.clip)) v.surface->Fill(c, pixel);
}

void PlotPixel(HDC dc, int x, int y, uint32_t pixel) { FillSurfaceRect(dc, RECT{x, y, x + 1, y + 1}, pixel); }

namespace {
// One ring: top and left in `tl`, bottom and right in `br` (which take the
// corners they share).
void Ring(HDC dc, const RECT& r, uint32_t tl, uint32_t br) {
  // Empty or inverted rectangles are skipped, so no strip gets a negative extent. For {0,0,4,3}:
  // top covers x 0..2 on row 0, left covers rows 0..1, bottom covers x 0..3 on row 2, and right
  // covers rows 0..2.
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
  FillSurfaceRect(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
  FillSurfaceRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
  FillSurfaceRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
  FillSurfaceRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
}
}  // namespace

// A raised edge puts light colours top-left and the darkest shadow outermost at bottom-right; a
// sunken edge swaps them. The inner ring sits one pixel inside the outer one. outerOnly stops
// after the outer ring.
void Edge(HDC dc, RECT r, bool raised, bool outerOnly) {
  if (raised) {
    Ring(dc, r, SysPixel(COLOR_3DLIGHT), SysPixel(COLOR_3DDKSHADOW));
    InflateRect(&r, -1, -1);
    if (!outerOnly) Ring(dc, r, SysPixel(COLOR_3DHIGHLIGHT), SysPixel(COLOR_3DSHADOW));
  } else {
    Ring(dc, r, SysPixel(COLOR_3DSHADOW), SysPixel(COLOR_3DHIGHLIGHT));
    InflateRect(&r, -1, -1);
    if (!outerOnly) Ring(dc, r, SysPixel(COLOR_3DDKSHADOW), SysPixel(COLOR_3DLIGHT));
  }
}

void DrawBorderRect(HDC dc, const RECT& r, uint32_t pixel) { Ring(dc, r, pixel, pixel); }

// Parity is counted from r.left and r.top. Corners are flipped only in the row pass, so each is
// flipped at most once. The equality checks stop a one-pixel-high or one-pixel-wide rectangle from
// flipping a pixel twice and cancelling out. Because the flips are XOR, drawing the same rectangle
// again restores the pixels.
void DrawFocusRectangle(HDC dc, const RECT& r) {
  DcView v;
  if (!GetDcView(dc, &v)) return;
  // Every other pixel of the outline, inverted.
  auto flip = [&](int x, int y) {
    const int sx = x + v.origin.x, sy = y + v.origin.y;
    if (sx < v.clip.left || sx >= v.clip.right || sy < v.clip.top || sy >= v.clip.bottom) return;
    // Inverts the three low colour bytes and leaves the top byte unchanged.
    v.surface->row(sy)[sx] ^= 0x00FFFFFFu;
  };
  for (int x = r.left; x < r.right; ++x) {
    if (((x - r.left) & 1) == 0) {
      flip(x, r.top);
      if (r.bottom - 1 != r.top) flip(x, r.bottom - 1);
    }
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    if (((y - r.top) & 1) == 0) {
      flip(r.left, y);
      if (r.right - 1 != r.left) flip(r.right - 1, y);
    }
  }
}

namespace {
// The text without its prefixes, and the byte index of the underlined
// character (npos when none).
std::string StripPrefix(const std::string& text, size_t* underline) {
  // Only the first single '&' marks the underline. For example, "&File" gives "File" with index 0,
  // "a&&b" gives "a&b" with npos, and a trailing '&' is kept as a literal character.
  std::string out;
  *underline = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && *underline == std::string::npos) *underline = out.size();
    }
    out.push_back(text[i]);
  }
  return out;
}
}  // namespace

int PrefixTextWidth(HDC dc, const std::string& text) {
  size_t u;
  // Measures the shown text, so prefix characters add no width.
  return TextWidth(FaceOfDC(dc), StripPrefix(text, &u));
}

void DrawPrefixText(HDC dc, int x, int y, const std::string& text, COLORREF colour) {
  size_t u;
  const std::string shown = StripPrefix(text, &u);
  DrawTextAt(dc, x, y, shown, colour);
  if (u == std::string::npos) return;
  const TextFace& face = FaceOfDC(dc);
  // The underline spans the bytes AnsiCharLength reports for the marked character. It starts at
  // the width of the text before that character.
  const size_t len = AnsiCharLength(shown, u);
  const int from = x + TextWidth(face, std::string_view(shown).substr(0, u));
  const int width = face.Advance(std::string_view(shown).substr(u, len));
  // The underline sits one pixel below the ascent line.
  const int line = y + face.Metrics().tmAscent + 1;
  FillSurfaceRect(dc, RECT{from, line, from + width, line + 1}, PixelFromColorRef(colour));
}

void DrawLabel(HDC dc, int x, int y, const std::string& text, bool enabled, bool prefix) {
  auto draw = [&](int px, int py, COLORREF c) {
    if (prefix) {
      DrawPrefixText(dc, px, py, text, c);
    } else {
      DrawTextAt(dc, px, py, text, c);
    }
  };
  if (enabled) {
    draw(x, y, GetSysColor(COLOR_BTNTEXT));
  } else {
    // Disabled text is etched. A highlight copy goes one pixel down and right, then grey text is
    // drawn over it at the true position. Reversing the order would hide the grey text.
    draw(x + 1, y + 1, GetSysColor(COLOR_3DHIGHLIGHT));
    draw(x, y, GetSysColor(COLOR_GRAYTEXT));
  }
}

HFONT ControlFont(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  // Falls back to the stock GUI font when there is no window record or no font has been set.
  if (w != nullptr && w->font != nullptr) return w->font;
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void PaintControl(HWND hwnd, const std::function<void(HDC)>& draw) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // With no DC, nothing is drawn and EndPaint is not called.
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, ControlFont(hwnd));
  draw(dc);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Returns true when the message was handled, with *result set; false leaves the message to the
// caller. WM_SETFONT repaints only when lParam is nonzero. WM_ERASEBKGND reports 1 and paints
// nothing. State and colour changes invalidate the whole client area.
bool ControlBasics(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_SETFONT:
      Get(hwnd)->font = reinterpret_cast<HFONT>(wParam);
      if (lParam != 0) InvalidateRect(hwnd, nullptr, true);
      return true;
    case WM_GETFONT: *result = reinterpret_cast<LRESULT>(Get(hwnd)->font); return true;
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_ENABLE:
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SYSCOLORCHANGE: InvalidateRect(hwnd, nullptr, true); return true;
    default: return false;
  }
}

int LineHeight(HDC dc) {
  TEXTMETRICA tm;
  // kFixedCharHeight is used when metrics cannot be read.
  return GetTextMetricsA(dc, &tm) ? tm.tmHeight : kFixedCharHeight;
}

// (x, y) is the top-left corner of the 7-by-7 pattern; only 'X' cells are plotted.
void DrawCheckGlyph(HDC dc, int x, int y, uint32_t pixel) {
  // 7 x 7, one string per row.
  static const char* const kRows[7] = {"......X", ".....XX", "X...XXX", "XX.XXX.", "XXXXX..", ".XXX...", "..X...."};
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 7; ++col) {
      if (kRows[row][col] == 'X') PlotPixel(dc, x + col, y + row, pixel);
    }
  }
}

}  // namespace platform::ui::detail

// Drawing: device contexts, pens, brushes, bitmaps, lines, rectangles and
// bit-block transfers into 32-bit surfaces; the classic system colours.
//
// Callers rely on:
// - A device context draws into one surface through an origin (logical
//   (0, 0) lies at the origin) and a clip rectangle; nothing outside the
//   clip rectangle changes. The mapping mode is the default one, so DPtoLP
//   leaves points as they are. A window's context (platform/ui/dc.h) and a
//   memory context differ only in their surface: a memory context draws into
//   the bitmap selected into it (a 1 x 1 stock bitmap at first).
// - Handles of pens, brushes, bitmaps, fonts and contexts are never reused
//   within a process; a call with a handle that is not a live object of the
//   right kind does nothing and returns 0 (null, false). Stock objects and
//   system-colour brushes are never deleted: DeleteObject on them returns
//   true and changes nothing. DeleteObject refuses (false) an object that is
//   selected into a context, so no context is left holding a dead object;
//   a bitmap is selected into one memory context at a time.
// - COLORREF is 0x00BBGGRR as RGB() builds it; surfaces hold 0x00RRGGBB.
// - Pens: PS_SOLID of any width draws one pixel wide; PS_NULL draws nothing.
//   Brushes are solid. Where a brush is taken (FillRect), the value of a
//   system colour index + 1 stands for that colour's brush.
// - LineTo draws from the current position to the point, the end point
//   excluded, and moves the current position there. Rectangle outlines with
//   the pen one pixel inside the rectangle and fills the inside with the
//   brush; the right and bottom edges are outside, as in FillRect. With the
//   null pen the filled area ends one pixel before the right and bottom.
// - BitBlt and StretchBlt take SRCCOPY (source), MERGECOPY (the destination
//   context's brush AND the source) and SRCPAINT (source OR destination);
//   any other raster operation fails (false, nothing drawn). Destination
//   pixels whose source lies off the source surface stay as they were.
//   StretchBlt samples, for each destination pixel, the source pixel nearest
//   to its centre; widths and heights must be positive (else false, nothing
//   drawn). Source and destination may be the same surface.
// - LoadBitmapA makes a 32-bit bitmap of a DIB resource (RT_BITMAP; see
//   platform/ui/dib.h); GetObjectA(BITMAP) reports its size with 32 bits per
//   pixel and no bits pointer.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/rect.h"

namespace platform {

using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>(c >> 16); }

struct HDC__;
struct HPEN__;
struct HBRUSH__;
struct HBITMAP__;
struct HFONT__;
struct HICON__;
using HDC = HDC__*;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HBITMAP = HBITMAP__*;
using HFONT = HFONT__*;
using HICON = HICON__*;
using HGDIOBJ = void*;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Raster operations.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t MERGECOPY = 0x00C000CA;

// Device capabilities.
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// System colours (the classic palette).
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_HOTLIGHT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;

struct BITMAP {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;
};

// An index outside the palette gives 0 (black) and a null brush.
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HGDIOBJ GetStockObject(int object);
// The previously selected object of that kind, or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);
// BITMAP of a bitmap (bytes written, 0 when `size` is too small); other
// kinds give 0.
int GetObjectA(HGDIOBJ object, int size, void* out);

HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool DPtoLP(HDC dc, POINT* points, int count);

HBITMAP LoadBitmapA(HINSTANCE instance, uint16_t id);
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop);
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                uint32_t rop);

}  // namespace platform

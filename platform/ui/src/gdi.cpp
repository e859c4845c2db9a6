/*
 * Emulates GDI drawing objects and device contexts over in-memory pixel surfaces. Pens, brushes,
 * fonts, bitmaps and contexts live in a locked handle table. Stock objects are built once by
 * Stock() and flagged so that DeleteObject never frees them. Every selection into a context raises
 * the object's selections count, which blocks deletion until the context lets go of it. A context
 * holds a target Surface, an origin added to logical coordinates and a clip already cut to the
 * surface, and every drawing call passes through those before touching pixels. BitBlt and
 * StretchBlt share Transfer, which maps destination pixels to source pixels one axis at a time and
 * writes them through one of three raster operations.
 */
#include "platform/ui/gdi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dib.h"
#include "platform/ui/resource.h"
#include "platform/ui/src/drawingobjects.h"

namespace platform {

using ui::Surface;
using namespace ui::detail;

namespace {

// The classic palette, as COLORREF (index 25 has no colour).
constexpr int kSysColorCount = 29;
constexpr COLORREF kClassicColors[kSysColorCount] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlighted text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(192, 192, 192),  // 3-D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
    RGB(0, 0, 0),        // (none)
    RGB(0, 0, 128),      // hot-tracked item
    RGB(16, 132, 208),   // active caption gradient
    RGB(181, 181, 181),  // inactive caption gradient
};

// objects is indexed by the stock-object constants below 18. sysBrushes is indexed by system
// colour index, with slot 25 left null. defaultBitmap is the 1 by 1 bitmap that each memory
// context starts with.
struct StockSet {
  void* objects[18] = {};
  void* sysBrushes[kSysColorCount] = {};
  void* defaultBitmap = nullptr;
};

// Marks the object as stock before it enters the table. DeleteObject then reports success without
// removing it, and SelectObject lets a stock bitmap sit in several contexts.
void* AddStock(std::unique_ptr<Object> o) {
  o->stock = true;
  return Add(std::move(o));
}

void* StockBrush(bool null, COLORREF c) {
  auto b = std::make_unique<Brush>();
  b->null = null;
  b->pixel = ui::PixelFromColorRef(c);
  return AddStock(std::move(b));
}

void* StockPen(bool null, COLORREF c) {
  auto p = std::make_unique<Pen>();
  p->null = null;
  p->pixel = ui::PixelFromColorRef(c);
  return AddStock(std::move(p));
}

// The static initialiser runs once, on the first call from any thread. Creation functions call
// Stock() first, so the stock set exists before their own object is added.
const StockSet& Stock() {
  static const StockSet set = [] {
    StockSet s;
    s.objects[WHITE_BRUSH] = StockBrush(false, RGB(255, 255, 255));
    s.objects[LTGRAY_BRUSH] = StockBrush(false, RGB(192, 192, 192));
    s.objects[GRAY_BRUSH] = StockBrush(false, RGB(128, 128, 128));
    s.objects[DKGRAY_BRUSH] = StockBrush(false, RGB(64, 64, 64));
    s.objects[BLACK_BRUSH] = StockBrush(false, RGB(0, 0, 0));
    s.objects[NULL_BRUSH] = StockBrush(true, 0);
    s.objects[WHITE_PEN] = StockPen(false, RGB(255, 255, 255));
    s.objects[BLACK_PEN] = StockPen(false, RGB(0, 0, 0));
    s.objects[NULL_PEN] = StockPen(true, 0);
    // Every stock font (10 to 17; 15 is the palette) is the default font.
    void* font = AddStock(std::make_unique<Font>());
    // One Font object is shared by slots 10 to 17, except 15, so all of these handles are equal.
    for (int i = 10; i <= 17; ++i) {
      if (i != 15) s.objects[i] = font;
    }
    for (int i = 0; i < kSysColorCount; ++i) {
      if (i != 25) s.sysBrushes[i] = StockBrush(false, kClassicColors[i]);
    }
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->surface.Resize(1, 1, 0);
    s.defaultBitmap = AddStock(std::move(bitmap));
    return s;
  }();
  return set;
}

Dc* LiveDc(HDC dc) { return As<Dc>(dc, Kind::Dc); }

// Returns the intersection of r with clip, or the all-zero rectangle when they do not overlap, so
// callers can test the result with IsRectEmpty.
RECT Cut(const RECT& r, const RECT& clip) {
  RECT out;
  if (!IntersectRect(&out, &r, &clip)) return RECT{0, 0, 0, 0};
  return out;
}

// Fills a rectangle given in surface coordinates, inside the clip.
void FillClipped(Dc& d, const RECT& r, uint32_t pixel) {
  RECT c = Cut(r, d.clip);
  if (!IsRectEmpty(&c)) d.surface->Fill(c, pixel);
}

// Checks only against clip. That is enough because every clip is cut to the surface bounds when it
// is set.
void Plot(Dc& d, int x, int y, uint32_t pixel) {
  if (x >= d.clip.left && x < d.clip.right && y >= d.clip.top && y < d.clip.bottom) {
    d.surface->row(y)[x] = pixel;
  }
}

// Moves a selection: the old object's count drops and the new one's rises. The handle is stored
// beside the typed pointer so SelectObject can return it later.
template <typename T>
void SelectTyped(void*& handle, T*& slot, void* newHandle, T* object) {
  if (slot != nullptr) --slot->selections;
  slot = object;
  handle = newHandle;
  ++object->selections;
}

void Deselect(Object* o) {
  if (o != nullptr) --o->selections;
}

std::string NameOf(HMODULE module) {
  const char* name = ModuleName(module);
  return name != nullptr ? name : "";
}

// One bit-block transfer; rop is checked by the caller.
enum class Op { Copy, Merge, Paint };

// Writes each destination pixel of area from its mapped source pixel; a -1 in rows or cols leaves
// that destination pixel untouched. Copy takes the source pixel, Merge ANDs it with the brush
// pixel, and Paint ORs it with the destination and clears the top byte.
template <Op op>
void BlitRows(Surface& dst, const RECT& area, const std::vector<int>& cols, const std::vector<int>& rows,
              const Surface& src, uint32_t pattern) {
  const int w = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y) {
    const int sy = rows[y - area.top];
    if (sy < 0) continue;
    const uint32_t* s = src.row(sy);
    uint32_t* out = dst.row(y) + area.left;
    for (int i = 0; i < w; ++i) {
      const int sx = cols[i];
      if (sx < 0) continue;
      if constexpr (op == Op::Copy) {
        out[i] = s[sx];
      } else if constexpr (op == Op::Merge) {
        out[i] = s[sx] & pattern;
      } else {
        out[i] = (s[sx] | out[i]) & 0x00FFFFFFu;
      }
    }
  }
}

// Source index for each of `count` destination positions starting at
// destination offset `first` of a span of `dn` covering `sn` source pixels
// from `s0`; -1 where the source lies off [0, limit).
void MapAxis(std::vector<int>* out, int first, int count, int dn, int s0, int sn, int limit) {
  out->resize(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const int64_t i = first + k;
    // Samples at each destination pixel's centre: s = s0 + floor((2i + 1) * sn / (2 * dn)).
    // Mapping sn = 2 source pixels onto dn = 4 destination pixels gives 0, 0, 1, 1. The 64-bit
    // arithmetic keeps the product from overflowing.
    const int64_t s = s0 + (2 * i + 1) * sn / (2 * static_cast<int64_t>(dn));
    (*out)[static_cast<size_t>(k)] = (s >= 0 && s < limit) ? static_cast<int>(s) : -1;
  }
}

// Fails on a dead context on either side, an unsupported rop or a non-positive size. A blit that
// is clipped away entirely still succeeds.
bool Transfer(HDC destDc, int x, int y, int w, int h, HDC sourceDc, int sx, int sy, int sw, int sh, uint32_t rop) {
  Dc* d = LiveDc(destDc);
  Dc* s = LiveDc(sourceDc);
  if (d == nullptr || s == nullptr) return false;
  if (rop != SRCCOPY && rop != MERGECOPY && rop != SRCPAINT) return false;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;

  // Recording happens before clipping and in logical coordinates, so clipped and fully hidden
  // blits are logged too. A source bitmap loaded from a resource is named by its module name and
  // id; anything else gets an empty name and -1.
  if (d->record != nullptr) {
    const Bitmap* b = s->bitmap;
    const bool resource = b != nullptr && b->module != nullptr && b->id >= 0;
    d->record->push_back(ui::DrawRecord{resource ? NameOf(b->module) : std::string(), resource ? b->id : -1,
                                        RECT{x, y, x + w, y + h}, rop, false});
  }

  // This is the destination rectangle in surface coordinates. cols and rows then cover only its
  // clipped part, offset by where area starts inside target.
  const RECT target{x + d->origin.x, y + d->origin.y, x + d->origin.x + w, y + d->origin.y + h};
  const RECT area = Cut(target, d->clip);
  if (IsRectEmpty(&area)) return true;

  const Surface* src = s->surface;
  std::vector<int> cols, rows;
  MapAxis(&cols, area.left - target.left, area.right - area.left, w, sx + s->origin.x, sw, src->width());
  MapAxis(&rows, area.top - target.top, area.bottom - area.top, h, sy + s->origin.y, sh, src->height());

  // Drawing onto the surface it reads from: read from a copy of the rows and
  // columns used.
  Surface copy;
  if (src == d->surface) {
    // c0..c1 and r0..r1 bound the source indices that are in range. If there are none, nothing
    // would be drawn, so the function returns early; otherwise that box is copied and the indices
    // are shifted by c0 and r0 into the copy.
    int c0 = src->width(), c1 = -1, r0 = src->height(), r1 = -1;
    for (int c : cols) {
      if (c >= 0) c0 = std::min(c0, c), c1 = std::max(c1, c);
    }
    for (int r : rows) {
      if (r >= 0) r0 = std::min(r0, r), r1 = std::max(r1, r);
    }
    if (c1 < 0 || r1 < 0) return true;
    copy.Resize(c1 - c0 + 1, r1 - r0 + 1);
    for (int r = r0; r <= r1; ++r) {
      std::memcpy(copy.row(r - r0), src->row(r) + c0, sizeof(uint32_t) * copy.width());
    }
    for (int& c : cols) c = c >= 0 ? c - c0 : -1;
    for (int& r : rows) r = r >= 0 ? r - r0 : -1;
    src = &copy;
  }

  // A missing or null brush gives a zero pattern, so MERGECOPY then writes zero to every pixel it
  // touches.
  const uint32_t pattern = (d->brush != nullptr && !d->brush->null) ? d->brush->pixel : 0;
  if (rop == SRCCOPY) {
    BlitRows<Op::Copy>(*d->surface, area, cols, rows, *src, pattern);
  } else if (rop == MERGECOPY) {
    BlitRows<Op::Merge>(*d->surface, area, cols, rows, *src, pattern);
  } else {
    BlitRows<Op::Paint>(*d->surface, area, cols, rows, *src, pattern);
  }
  return true;
}

}  // namespace

// Out-of-range indices return 0 instead of failing.
COLORREF GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  return kClassicColors[index];
}

// Index 25 has no brush and returns nullptr, just like out-of-range indices.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  return static_cast<HBRUSH>(Stock().sysBrushes[index]);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  (void)width;  // every pen draws one pixel wide
  Stock();
  auto p = std::make_unique<Pen>();
  p->null = style == PS_NULL;
  p->pixel = ui::PixelFromColorRef(colour);
  return static_cast<HPEN>(Add(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  Stock();
  auto b = std::make_unique<Brush>();
  b->pixel = ui::PixelFromColorRef(colour);
  return static_cast<HBRUSH>(Add(std::move(b)));
}

// Slots the stock set leaves empty, such as 15, return nullptr.
HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object >= 18) return nullptr;
  return Stock().objects[object];
}

// Returns the handle previously selected for that kind of object, or nullptr on failure or for
// kinds it cannot select. Stock() runs before the lock guard, so a first-time stock build never
// happens while TableLock is held.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Stock();
  std::lock_guard<std::mutex> guard(TableLock());
  auto* d = static_cast<Dc*>(FindLocked(dc, Kind::Dc));
  Object* o = FindAnyLocked(object);
  if (d == nullptr || o == nullptr) return nullptr;
  void* previous = nullptr;
  switch (o->kind) {
    case Kind::Pen:
      previous = d->penHandle;
      SelectTyped(d->penHandle, d->pen, object, static_cast<Pen*>(o));
      return previous;
    case Kind::Brush:
      previous = d->brushHandle;
      SelectTyped(d->brushHandle, d->brush, object, static_cast<Brush*>(o));
      return previous;
    case Kind::Font:
      previous = d->fontHandle;
      SelectTyped(d->fontHandle, d->font, object, static_cast<Font*>(o));
      return previous;
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      // Bitmaps can go only into memory contexts. Reselecting the current bitmap returns it
      // without changing any counts, and a non-stock bitmap already selected elsewhere is refused.
      // Selecting a bitmap resets origin and clip to its full surface.
      if (!d->memory) return nullptr;
      if (b == d->bitmap) return d->bitmapHandle;
      if (!b->stock && b->selections > 0) return nullptr;  // in another context
      previous = d->bitmapHandle;
      SelectTyped(d->bitmapHandle, d->bitmap, object, b);
      d->surface = &b->surface;
      d->origin = POINT{0, 0};
      d->clip = b->surface.bounds();
      return previous;
    }
    default: return nullptr;
  }
}

// dead is declared before the guard, so the removed object is destroyed after TableLock is
// released. Stock objects report success and stay in the table; contexts, icons and anything still
// selected are refused.
bool DeleteObject(HGDIOBJ object) {
  std::unique_ptr<Object> dead;
  std::lock_guard<std::mutex> guard(TableLock());
  Object* o = FindAnyLocked(object);
  if (o == nullptr) return false;
  if (o->stock) return true;
  if (o->kind == Kind::Dc || o->kind == Kind::Icon || o->selections > 0) return false;
  dead = RemoveLocked(object);
  return true;
}

// Only bitmaps are described. With a null out it returns the size needed, and a buffer that is too
// short gets 0. The reported row width is width * 4 bytes, at 32 bits per pixel.
int GetObjectA(HGDIOBJ object, int size, void* out) {
  auto* b = As<Bitmap>(object, Kind::Bitmap);
  if (b == nullptr) return 0;
  if (out == nullptr) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{0, b->surface.width(), b->surface.height(), b->surface.width() * 4, 1, 32, nullptr};
  std::memcpy(out, &bm, sizeof bm);
  return static_cast<int>(sizeof bm);
}

namespace {
// Starts every context with the stock black pen, white brush and SYSTEM_FONT, counting each one as
// selected so that RemoveDc's Deselect calls balance. No surface, origin or clip is set here.
std::unique_ptr<Dc> NewDc() {
  const StockSet& stock = Stock();
  auto d = std::make_unique<Dc>();
  std::lock_guard<std::mutex> guard(TableLock());
  d->penHandle = stock.objects[BLACK_PEN];
  d->pen = static_cast<Pen*>(FindLocked(d->penHandle, Kind::Pen));
  ++d->pen->selections;
  d->brushHandle = stock.objects[WHITE_BRUSH];
  d->brush = static_cast<Brush*>(FindLocked(d->brushHandle, Kind::Brush));
  ++d->brush->selections;
  d->fontHandle = stock.objects[SYSTEM_FONT];
  d->font = static_cast<Font*>(FindLocked(d->fontHandle, Kind::Font));
  ++d->font->selections;
  return d;
}
}  // namespace

// A non-null dc must be live, but its surface is not used. The new memory context draws into the
// shared 1 by 1 stock bitmap until a real bitmap is selected.
HDC CreateCompatibleDC(HDC dc) {
  if (dc != nullptr && LiveDc(dc) == nullptr) return nullptr;
  auto d = NewDc();
  d->memory = true;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    d->bitmapHandle = Stock().defaultBitmap;
    d->bitmap = static_cast<Bitmap*>(FindLocked(d->bitmapHandle, Kind::Bitmap));
    ++d->bitmap->selections;
    d->surface = &d->bitmap->surface;
    d->clip = d->surface->bounds();
  }
  return static_cast<HDC>(Add(std::move(d)));
}

namespace {
// memory must match the context's kind, so DeleteDC cannot remove a surface context and
// ReleaseSurfaceDC cannot remove a memory one. Every selection is dropped before removal, so the
// selected objects become deletable again.
bool RemoveDc(HDC dc, bool memory) {
  std::unique_ptr<Object> dead;
  std::lock_guard<std::mutex> guard(TableLock());
  auto* d = static_cast<Dc*>(FindLocked(dc, Kind::Dc));
  if (d == nullptr || d->memory != memory) return false;
  Deselect(d->pen);
  Deselect(d->brush);
  Deselect(d->font);
  Deselect(d->bitmap);
  dead = RemoveLocked(dc);
  return true;
}
}  // namespace

bool DeleteDC(HDC dc) { return RemoveDc(dc, true); }

// Gives fixed answers: 96 dpi, 32 bits per pixel and one plane. Other indices and dead contexts
// give 0.
int GetDeviceCaps(HDC dc, int index) {
  if (LiveDc(dc) == nullptr) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    default: return 0;
  }
}

// position is kept in logical coordinates; the origin is added only when LineTo draws.
bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  Dc* d = LiveDc(dc);
  if (d == nullptr) return false;
  if (previous != nullptr) *previous = d->position;
  d->position = POINT{x, y};
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  Dc* d = LiveDc(dc);
  if (d == nullptr) return false;
  int x0 = d->position.x + d->origin.x, y0 = d->position.y + d->origin.y;
  const int x1 = x + d->origin.x, y1 = y + d->origin.y;
  d->position = POINT{x, y};
  // The current position moves even when nothing is drawn.
  if (d->pen == nullptr || d->pen->null) return true;
  // Bresenham's line; the end point is not drawn.
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
  // dy holds minus the vertical distance, so err = dx + dy starts as the usual error term. From
  // (0,0) to (3,1) this plots (0,0), (1,0) and (2,1), then stops at (3,1) without drawing it.
  const int dy = y1 > y0 ? y0 - y1 : y1 - y0;
  const int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    Plot(*d, x0, y0, d->pen->pixel);
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += stepX;
    if (e2 <= dx) err += dx, y0 += stepY;
  }
  return true;
}

// Corners are normalised first. With a pen, the outline is the one-pixel ring just inside [l, r)
// by [t, b) and the brush fills within it. With a null pen, the brush alone fills, stopping one
// pixel short on the right and bottom.
bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Dc* d = LiveDc(dc);
  if (d == nullptr) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const int l = left + d->origin.x, t = top + d->origin.y;
  const int r = right + d->origin.x, b = bottom + d->origin.y;
  const bool brush = d->brush != nullptr && !d->brush->null;
  if (d->pen == nullptr || d->pen->null) {
    if (brush) FillClipped(*d, RECT{l, t, r - 1, b - 1}, d->brush->pixel);
    return true;
  }
  if (brush) FillClipped(*d, RECT{l + 1, t + 1, r - 1, b - 1}, d->brush->pixel);
  // A rectangle with zero width or height gets no outline.
  if (r <= l || b <= t) return true;
  const uint32_t p = d->pen->pixel;
  FillClipped(*d, RECT{l, t, r, t + 1}, p);
  FillClipped(*d, RECT{l, b - 1, r, b}, p);
  FillClipped(*d, RECT{l, t, l + 1, b}, p);
  FillClipped(*d, RECT{r - 1, t, r, b}, p);
  return true;
}

// Besides real brush handles, BrushPixel accepts a system colour index plus one. A null brush or a
// dead handle returns 0 and draws nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Dc* d = LiveDc(dc);
  if (d == nullptr || rect == nullptr) return 0;
  uint32_t pixel;
  if (!ui::BrushPixel(brush, &pixel)) return 0;
  RECT r = *rect;
  OffsetRect(&r, d->origin.x, d->origin.y);
  FillClipped(*d, r, pixel);
  return 1;
}

bool DPtoLP(HDC dc, POINT* points, int count) {
  (void)points;
  (void)count;
  return LiveDc(dc) != nullptr;  // the default mapping: logical = device
}

// Returns nullptr when the resource is missing or is not a parseable DIB. The bitmap keeps
// instance and id, so blits from it can be recorded by name.
HBITMAP LoadBitmapA(HINSTANCE instance, uint16_t id) {
  common::Bytes bytes = ui::ResourceBytes(instance, id, RT_BITMAP);
  Surface pixels;
  if (bytes.empty() || !ui::ParseDib(bytes, &pixels)) return nullptr;
  return ui::CreateBitmapFromSurface(std::move(pixels), instance, id);
}

// A same-size blit: the source span equals the destination span, so MapAxis gives a one-to-one
// mapping.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, uint32_t rop) {
  return Transfer(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                uint32_t rop) {
  return Transfer(dest, x, y, width, height, source, sx, sy, sw, sh, rop);
}

}  // namespace platform

namespace platform::ui {

// Creates a non-memory context over a surface the caller owns. origin places logical (0,0) on that
// surface, and clip is cut to the surface bounds. Release it with ReleaseSurfaceDC, not DeleteDC.
HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip) {
  if (surface == nullptr) return nullptr;
  auto d = NewDc();
  d->surface = surface;
  d->origin = origin;
  d->clip = Cut(clip, surface->bounds());
  return static_cast<HDC>(Add(std::move(d)));
}

bool ReleaseSurfaceDC(HDC dc) { return RemoveDc(dc, false); }

// Refused for memory contexts, whose view follows their selected bitmap.
bool SetSurfaceDCView(HDC dc, POINT origin, RECT clip) {
  Dc* d = LiveDc(dc);
  if (d == nullptr || d->memory) return false;
  d->origin = origin;
  d->clip = Cut(clip, d->surface->bounds());
  return true;
}

// Stores only the pointer, so the vector must stay alive while the context draws; passing nullptr
// stops recording.
void SetDrawRecord(HDC dc, std::vector<DrawRecord>* record) {
  if (Dc* d = LiveDc(dc)) d->record = record;
}

bool GetDcView(HDC dc, DcView* out) {
  Dc* d = LiveDc(dc);
  if (d == nullptr || out == nullptr) return false;
  *out = DcView{d->surface, d->origin, d->clip};
  return true;
}

HFONT CurrentFont(HDC dc) {
  Dc* d = LiveDc(dc);
  return d != nullptr ? static_cast<HFONT>(d->fontHandle) : nullptr;
}

HBRUSH CurrentBrush(HDC dc) {
  Dc* d = LiveDc(dc);
  return d != nullptr ? static_cast<HBRUSH>(d->brushHandle) : nullptr;
}

Surface* BitmapSurface(HBITMAP bitmap) {
  auto* b = As<Bitmap>(bitmap, Kind::Bitmap);
  return b != nullptr ? &b->surface : nullptr;
}

HBITMAP CreateBitmapFromSurface(Surface pixels, HMODULE module, int id) {
  Stock();
  auto b = std::make_unique<Bitmap>();
  b->surface = std::move(pixels);
  b->module = module;
  b->id = id;
  return static_cast<HBITMAP>(Add(std::move(b)));
}

// Values 1 to kSysColorCount stand for a system colour index plus one, so (HBRUSH)6 paints
// kClassicColors[5]. Real brush handles are looked up after that check, and null brushes fail.
bool BrushPixel(HBRUSH brush, uint32_t* pixel) {
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= static_cast<uintptr_t>(kSysColorCount)) {
    *pixel = PixelFromColorRef(kClassicColors[value - 1]);
    return true;
  }
  auto* b = As<Brush>(brush, Kind::Brush);
  if (b == nullptr || b->null) return false;
  *pixel = b->pixel;
  return true;
}

}  // namespace platform::ui

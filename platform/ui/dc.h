// The layer's side of device contexts: contexts onto a window's surface, and
// what painting code needs to reach behind a handle.
//
// Callers rely on:
// - CreateSurfaceDC makes a context drawing into `surface` with logical
//   (0, 0) at `origin` and nothing drawn outside `clip` (surface
//   coordinates; cut to the surface). A window's context is one of these on
//   its top-level window's surface, with its client origin and visible
//   rectangle. ReleaseSurfaceDC ends it (DeleteDC refuses it). The surface
//   must outlive the context.
// - A context's selected pen, brush and font start as the stock black pen,
//   white brush and system font.
// - A draw record, when set, receives one entry per bitmap or icon drawn
//   through the context (the picture's module and resource id, the target
//   rectangle in logical coordinates, the raster operation; 0 for an icon),
//   for the scene dump's paint record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"

namespace platform::ui {

HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip);
bool ReleaseSurfaceDC(HDC dc);
// Moves a context's origin and clip (for instance to a paint's rectangle).
bool SetSurfaceDCView(HDC dc, POINT origin, RECT clip);

struct DrawRecord {
  std::string module;  // the picture's module name; empty when not a resource
  int resourceId;      // -1 when not a resource
  RECT target;
  uint32_t rop;  // 0 for an icon
  bool icon;
};
void SetDrawRecord(HDC dc, std::vector<DrawRecord>* record);

// What a context draws into right now (memory contexts: their bitmap).
struct DcView {
  Surface* surface;
  POINT origin;
  RECT clip;  // surface coordinates, inside the surface
};
bool GetDcView(HDC dc, DcView* out);
HFONT CurrentFont(HDC dc);
HBRUSH CurrentBrush(HDC dc);

// Pixels of a bitmap (null when not a live bitmap).
Surface* BitmapSurface(HBITMAP bitmap);
// A bitmap owning `pixels`; `module` and `id` name the resource it came from
// (null and -1 for none).
HBITMAP CreateBitmapFromSurface(Surface pixels, HMODULE module, int id);

// A brush's colour as a pixel (0x00RRGGBB); false for the null brush or no
// brush. Accepts system colour index + 1 as FillRect does.
bool BrushPixel(HBRUSH brush, uint32_t* pixel);

constexpr uint32_t PixelFromColorRef(COLORREF c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }
constexpr COLORREF ColorRefFromPixel(uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

}  // namespace platform::ui

/*
 * Builds icons either by drawing a system picture (when no module is given) or by decoding the
 * best image of an icon group resource, then scales them by nearest pixel to a square of the asked
 * size and stores them in the handle table. SharedIcon keeps one handle per module, id and size
 * behind a mutex and marks those icons shared, so DestroyIcon leaves them in the table, while each
 * unshared load from LoadImageA gives a new handle. Drawing samples the colour surface and the
 * mask for each target pixel: where the mask is set the target's low 24 bits are kept and XORed
 * with the colour, elsewhere the colour replaces them. When the device context records draws,
 * DrawIconSized also appends the module name and resource id.
 */
#include "platform/ui/icon.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/ui/dc.h"
#include "platform/ui/dib.h"
#include "platform/ui/resource.h"
#include "platform/ui/src/drawingobjects.h"

namespace platform {

using ui::Surface;
using namespace ui::detail;

namespace {

// The default icon side, used by LoadIconA always and by LoadImageA when the width asked is not
// positive.
constexpr int kIconSize = 32;

// Scales a picture and its mask to `size` x `size` (nearest pixel).
void ScaleTo(Icon* icon, int size) {
  const Surface& c = icon->colour;
  // Only the colour surface's size is checked; the mask is indexed as if it has the same width and
  // height.
  if (c.width() == size && c.height() == size) return;
  Surface colour(size, size);
  std::vector<uint8_t> mask(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    // Picks the source row under the centre of each target row; for example 48 rows down to 32
    // gives y=0 from row 1*48/64=0, y=16 from 33*48/64=24 and y=31 from 63*48/64=47. The 64-bit
    // product keeps large sizes from overflowing.
    const int sy = static_cast<int>((2 * y + 1) * static_cast<int64_t>(c.height()) / (2 * size));
    for (int x = 0; x < size; ++x) {
      const int sx = static_cast<int>((2 * x + 1) * static_cast<int64_t>(c.width()) / (2 * size));
      colour.row(y)[x] = c.at(sx, sy);
      mask[static_cast<size_t>(y) * size + x] = icon->mask[static_cast<size_t>(sy) * c.width() + sx];
    }
  }
  icon->colour = std::move(colour);
  icon->mask = std::move(mask);
}

// The system icons, drawn on a grid of `size` pixels.
constexpr const char* kGlyphBang[7] = {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."};
constexpr const char* kGlyphQuestion[7] = {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."};
constexpr const char* kGlyphInfo[7] = {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."};
constexpr const char* kGlyphCross[7] = {".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."};

// Draws a 5x7 pattern, tripled when the icon is at least 32 pixels, centred across and centred on
// row centreY; at size 32 with centreY 20 it covers x 9..23 and y 10..30. Pixels outside the icon
// are skipped, and only the colour is written, never the mask.
void Glyph(Icon* icon, const char* const* glyph, int centreY, uint32_t pixel) {
  const int size = icon->colour.width();
  const int scale = size >= 32 ? 3 : 1;
  const int left = size / 2 - (5 * scale) / 2, top = centreY - (7 * scale) / 2;
  for (int gy = 0; gy < 7 * scale; ++gy) {
    for (int gx = 0; gx < 5 * scale; ++gx) {
      if (glyph[gy / scale][gx / scale] != '#') continue;
      const int x = left + gx, y = top + gy;
      if (x >= 0 && y >= 0 && x < size && y < size) icon->colour.row(y)[x] = pixel;
    }
  }
}

// Starts fully transparent (colour 0, mask 1 everywhere); `set` paints a pixel and clears its
// mask, so only the drawn shape is opaque. Ids in range but not one of the named cases fall to the
// application window.
std::unique_ptr<Icon> SystemIcon(uint16_t id, int size) {
  auto icon = std::make_unique<Icon>();
  icon->colour.Resize(size, size, 0);
  icon->mask.assign(static_cast<size_t>(size) * size, 1);
  auto set = [&](int x, int y, uint32_t pixel) {
    icon->colour.row(y)[x] = pixel;
    icon->mask[static_cast<size_t>(y) * size + x] = 0;
  };
  // The circle's centre in pixel coordinates and a radius one pixel in from the edge; size 32
  // gives c=15.5 and r=15.
  const double c = size / 2.0 - 0.5, r = size / 2.0 - 1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double d2 = (x - c) * (x - c) + (y - c) * (y - c);
      switch (id) {
        case IDI_WARNING: {
          // The triangle's half width grows linearly from 0 at row 1 to size/2-1 at row size-2; at
          // size 32 row 1 covers only x 15 and 16 (dx 0.5), and row 30 has half width 15.
          const double half = (y - 1) * (size / 2.0 - 1) / (size - 3);
          const double dx = std::abs(x + 0.5 - size / 2.0);
          if (y < 1 || y > size - 2 || dx > half + 0.5) break;
          // The outermost pixel of each slanted side and the whole bottom row are black; the rest
          // is yellow.
          const bool edge = dx > half - 1 || y == size - 2;
          set(x, y, edge ? 0x000000 : 0xFFFF00);
          break;
        }
        case IDI_ERROR:
          // A disc with a rim about 1.2 pixels thick in a darker red.
          if (d2 <= r * r) set(x, y, d2 > (r - 1.2) * (r - 1.2) ? 0x800000 : 0xFF0000);
          break;
        case IDI_QUESTION:
        case IDI_INFORMATION:
          if (d2 <= r * r) set(x, y, d2 > (r - 1.2) * (r - 1.2) ? 0x000080 : 0xFFFFFF);
          break;
        default: {  // the application: a window with a title bar
          // One pixel of margin at the sides and two at top and bottom; the title bar is the first
          // size/5 rows below the top border.
          const bool inside = x >= 1 && x < size - 1 && y >= 2 && y < size - 2;
          if (!inside) break;
          const bool border = x == 1 || x == size - 2 || y == 2 || y == size - 3;
          set(x, y, border ? 0x000000 : (y < 2 + size / 5 ? 0x000080 : 0xFFFFFF));
          break;
        }
      }
    }
  }
  // Glyphs go on after the shape and touch only colour, so a glyph shows only where the shape
  // already cleared the mask.
  switch (id) {
    // The bang sits lower, at 5/8 of the height, inside the triangle.
    case IDI_WARNING: Glyph(icon.get(), kGlyphBang, size * 5 / 8, 0x000000); break;
    case IDI_ERROR: Glyph(icon.get(), kGlyphCross, size / 2, 0xFFFFFF); break;
    case IDI_QUESTION: Glyph(icon.get(), kGlyphQuestion, size / 2, 0x0000FF); break;
    case IDI_INFORMATION: Glyph(icon.get(), kGlyphInfo, size / 2, 0x0000FF); break;
    default: break;
  }
  return icon;
}

// Treats every id in this closed range as a system icon; anything outside makes MakeIcon return
// null for a null module.
bool IsSystemIcon(uint16_t id) { return id >= IDI_APPLICATION && id <= IDI_INFORMATION; }

// The image of a group nearest `size` (the deeper one of equal size).
std::unique_ptr<Icon> ResourceIcon(HINSTANCE instance, uint16_t id, int size) {
  std::vector<ui::IconGroupEntry> entries;
  // A missing or unparsable group gives null.
  if (!ui::ParseIconGroup(ui::ResourceBytes(instance, id, RT_GROUP_ICON), &entries)) return nullptr;
  const ui::IconGroupEntry* best = nullptr;
  // Keeps the first entry, then replaces it by any entry nearer in width, or equally near with
  // more bits per pixel; for size 32 and entries 16/8, 32/4, 32/8 the last one wins.
  for (const auto& e : entries) {
    if (best == nullptr) {
      best = &e;
      continue;
    }
    const int d = std::abs(e.width - size), bd = std::abs(best->width - size);
    if (d < bd || (d == bd && e.bitCount > best->bitCount)) best = &e;
  }
  auto icon = std::make_unique<Icon>();
  if (!ui::ParseIconImage(ui::ResourceBytes(instance, best->id, RT_ICON), &icon->colour, &icon->mask)) {
    return nullptr;
  }
  // The module and group id let DrawIconSized record where the picture came from.
  icon->module = instance;
  icon->id = id;
  return icon;
}

// Every result goes through ScaleTo; system pictures are already drawn at `size`, so it returns at
// once for them.
std::unique_ptr<Icon> MakeIcon(HINSTANCE instance, uint16_t id, int size) {
  std::unique_ptr<Icon> icon;
  if (instance == nullptr) {
    if (!IsSystemIcon(id)) return nullptr;
    icon = SystemIcon(id, size);
  } else {
    icon = ResourceIcon(instance, id, size);
    if (!icon) return nullptr;
  }
  ScaleTo(icon.get(), size);
  return icon;
}

// The lock is held while the icon is made, so two callers never create two handles for one key.
// Entries are never removed, and a failed load is not cached, so it is tried again on the next
// call.
HICON SharedIcon(HINSTANCE instance, uint16_t id, int size) {
  static std::mutex lock;
  static std::map<std::tuple<HINSTANCE, uint16_t, int>, HICON> shared;
  std::lock_guard<std::mutex> guard(lock);
  const auto key = std::make_tuple(instance, id, size);
  auto it = shared.find(key);
  if (it != shared.end()) return it->second;
  auto icon = MakeIcon(instance, id, size);
  if (!icon) return nullptr;
  // Shared icons survive DestroyIcon and stay valid for every caller that got the cached handle.
  icon->shared = true;
  auto h = static_cast<HICON>(Add(std::move(icon)));
  shared.emplace(key, h);
  return h;
}

}  // namespace

HICON LoadIconA(HINSTANCE instance, uint16_t id) { return SharedIcon(instance, id, kIconSize); }

// Bitmaps go to LoadBitmapA, other types except icons give null, and the height is ignored.
// Without LR_SHARED each call makes a new handle the caller must destroy.
void* LoadImageA(HINSTANCE instance, uint16_t id, uint32_t type, int width, int height, uint32_t flags) {
  if (type == IMAGE_BITMAP) return LoadBitmapA(instance, id);
  if (type != IMAGE_ICON) return nullptr;
  (void)height;  // icons are square
  const int size = width > 0 ? width : kIconSize;
  if ((flags & LR_SHARED) != 0) return SharedIcon(instance, id, size);
  auto icon = MakeIcon(instance, id, size);
  return icon ? Add(std::move(icon)) : nullptr;
}

bool DestroyIcon(HICON icon) {
  // Declared before the guard so the removed icon is destroyed after the table lock is released.
  std::unique_ptr<Object> dead;
  std::lock_guard<std::mutex> guard(TableLock());
  auto* i = static_cast<Icon*>(FindLocked(icon, Kind::Icon));
  if (i == nullptr) return false;
  // A shared icon is found but kept, and the call still reports true.
  if (!i->shared) dead = RemoveLocked(icon);
  return true;
}

bool DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto* i = As<Icon>(icon, Kind::Icon);
  if (i == nullptr) return false;
  // Draws at the icon's own pixel size.
  return ui::DrawIconSized(dc, x, y, icon, i->colour.width(), i->colour.height());
}

}  // namespace platform

namespace platform::ui {

// The pointers refer into the icon object in the table and stay valid only while that icon does.
bool GetIconPixels(HICON icon, IconPixels* out) {
  auto* i = detail::As<detail::Icon>(icon, detail::Kind::Icon);
  if (i == nullptr || out == nullptr) return false;
  *out = IconPixels{&i->colour, i->mask.data()};
  return true;
}

bool DrawIconSized(HDC dc, int x, int y, HICON icon, int width, int height) {
  auto* i = detail::As<detail::Icon>(icon, detail::Kind::Icon);
  auto* d = detail::As<detail::Dc>(dc, detail::Kind::Dc);
  if (i == nullptr || d == nullptr || width <= 0 || height <= 0) return false;
  // System icons record an empty name and id -1.
  if (d->record != nullptr) {
    const bool resource = i->module != nullptr;
    const char* name = resource ? ModuleName(i->module) : nullptr;
    d->record->push_back(
        DrawRecord{name != nullptr ? name : "", resource ? i->id : -1, RECT{x, y, x + width, y + height}, 0, true});
  }
  const Surface& c = i->colour;
  // Moves to device coordinates by the origin and clips to the clip rectangle; no overlap draws
  // nothing but still reports true.
  const int x0 = x + d->origin.x, y0 = y + d->origin.y;
  RECT area;
  const RECT target{x0, y0, x0 + width, y0 + height};
  if (!IntersectRect(&area, &target, &d->clip)) return true;
  for (int py = area.top; py < area.bottom; ++py) {
    // The same centre sampling as ScaleTo, so an icon can be stretched to any width and height
    // here.
    const int sy = static_cast<int>((2 * (py - y0) + 1) * static_cast<int64_t>(c.height()) / (2 * height));
    uint32_t* out = d->surface->row(py);
    for (int px = area.left; px < area.right; ++px) {
      const int sx = static_cast<int>((2 * (px - x0) + 1) * static_cast<int64_t>(c.width()) / (2 * width));
      // A set mask keeps the target's colour bits, and XOR with the icon's colour (0 for system
      // icons' transparent pixels) leaves them as they were; a clear mask makes keep 0, so the
      // icon's colour replaces the pixel.
      const uint32_t keep = i->mask[static_cast<size_t>(sy) * c.width() + sx] ? 0x00FFFFFFu : 0u;
      out[px] = (out[px] & keep) ^ c.at(sx, sy);
    }
  }
  return true;
}

}  // namespace platform::ui

// The tables of the ink pictures (tank masks, cartridge kinds, ink states,
// large tanks) and the two drawing routines every picture control uses.
#include "platform/ui/dc.h"
#include "platform/ui/window.h"
#include "status/shared/inkpictures.h"
#include "status/window/inkstate.h"

namespace inkwatch {

using namespace platform;

uint16_t TankMaskId(uint16_t p) { return qzstatus::TankMaskId(p); }

// Kinds 1, 2, 5, 6 and 7 share one picture pair, 3 and 9 share another, and 4 has its own. Any
// other kind returns {0, 0}, and DrawMasked then paints nothing.
MaskedPicture CartridgeKindPicture(int32_t kind) {
  switch (kind) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7: return {1052, 1068};
    case 3:
    case 9: return {1055, 1065};
    case 4: return {1056, 1067};
    default: return {};
  }
}

// Each case is a single value, so combined values such as 3 or 6 fall to the default and get no
// picture. Every picture here uses mask 1066.
MaskedPicture InkStatePicture(int32_t value) {
  switch (value) {
    case 1:
    case 2:
    case 512: return {1054, 1066};
    case 4:
    case 1024: return {1053, 1066};
    case 8: return {1063, 1066};
    case 16: return {1062, 1066};
    case 32: return {1061, 1066};
    case 64: return {1070, 1066};
    case 128: return {1069, 1066};
    case 256: return {1064, 1066};
    default: return {};
  }
}

MaskedPicture LargeTankPicture(int32_t k0, int32_t largeInkTank) {
  // -1 and any other negative value become 0. That gives n = 0, so kinds 1 and 7 then get {1133,
  // 1139}.
  const int32_t lt = largeInkTank < 0 ? 0 : largeInkTank;
  if (k0 == 1 || k0 == 7) {
    // n is (bit 2 of lt) + (bit 4 of lt shifted down), so it ranges 0 to 3. For example, lt = 6
    // gives 2 + 1 = 3, which yields {1136, 1142}. Picture and mask stay 6 ids apart.
    const int n = (lt & 2) + ((lt >> 2) & 1);
    return {static_cast<uint16_t>(1133 + n), static_cast<uint16_t>(1139 + n)};
  }
  if (k0 == 3) return (lt & 1) != 0 ? MaskedPicture{1138, 1144} : MaskedPicture{1137, 1143};
  return {};
}

int32_t MarkStepUnits(int count) {
  // The step grows by 8 per ink from 27 at one ink. A count of 0, a negative count or a count over
  // 5 all give 67.
  switch (count) {
    case 1: return 27;
    case 2: return 35;
    case 3: return 43;
    case 4: return 51;
    case 5: return 59;
    default: return 67;
  }
}

void StretchBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, uint32_t rop) {
  if (dc == nullptr || bitmap == nullptr) return;
  BITMAP info{};
  if (GetObjectA(bitmap, sizeof info, &info) == 0) return;
  HDC source = CreateCompatibleDC(dc);
  if (source == nullptr) return;
  HGDIOBJ old = SelectObject(source, bitmap);
  POINT size{info.bmWidth, info.bmHeight};
  // The source size is turned into the memory DC's logical units, and the target rectangle into
  // the target DC's units, so StretchBlt stretches the whole bitmap over the given device
  // rectangle.
  DPtoLP(source, &size, 1);
  POINT at{x, y};
  POINT extent{width, height};
  DPtoLP(dc, &at, 1);
  DPtoLP(dc, &extent, 1);
  StretchBlt(dc, at.x, at.y, extent.x, extent.y, source, 0, 0, size.x, size.y, rop);
  // The old object is selected back before DeleteDC, so the caller's bitmap is no longer selected
  // into any DC when it is deleted later.
  SelectObject(source, old);
  DeleteDC(source);
}

void FillBlank(HDC dc, HBITMAP, int x, int y, int width, int height) {
  RECT r{x, y, x + width, y + height};
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
}

void DrawMasked(HDC dc, MaskedPicture p, int x, int y, int width, int height) {
  HINSTANCE own = TheInkwatch().instance;
  HBITMAP mask = p.mask != 0 ? LoadBitmapA(own, p.mask) : nullptr;
  HBITMAP picture = p.picture != 0 ? LoadBitmapA(own, p.picture) : nullptr;
  // MERGECOPY ANDs the mask with the brush selected in the target, so the button-face brush must
  // be selected before the mask is drawn. The picture is then ORed over the result with SRCPAINT,
  // or copied with SRCCOPY when there is no mask.
  HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
  if (mask != nullptr) StretchBitmap(dc, mask, x, y, width, height, MERGECOPY);
  if (picture != nullptr) StretchBitmap(dc, picture, x, y, width, height, mask != nullptr ? SRCPAINT : SRCCOPY);
  SelectObject(dc, oldBrush);
  // Both bitmaps are loaded again on every call, and this call owns them.
  if (mask != nullptr) DeleteObject(mask);
  if (picture != nullptr) DeleteObject(picture);
}

}  // namespace inkwatch

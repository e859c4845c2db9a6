// Icons: loading from a module's icon resources, the system icons, and
// drawing.
//
// Callers rely on:
// - An icon resource is an RT_GROUP_ICON directory whose entries name
//   RT_ICON images of one size each (16 or 32 pixels square in practice);
//   each image is a colour bitmap and a one-bit AND mask (platform/ui/dib.h).
// - LoadIconA gives the 32-pixel image (or the nearest size) as a shared
//   icon: the same handle for the same module and id while the process
//   lives, and DestroyIcon of a shared icon changes nothing. A null instance
//   loads the system icons IDI_APPLICATION, IDI_ERROR, IDI_QUESTION,
//   IDI_WARNING and IDI_INFORMATION, drawn by the layer.
// - LoadImageA(IMAGE_ICON) picks the image nearest the asked size (0 asks
//   for 32) and, without LR_SHARED, gives an icon of its own that
//   DestroyIcon frees. LoadImageA(IMAGE_BITMAP) is LoadBitmapA.
// - DrawIcon draws the icon at its size with its top-left at (x, y): each
//   pixel becomes (destination AND mask) XOR colour, so the mask's set bits
//   show the destination through.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/ui/gdi.h"

namespace platform {

inline constexpr uint16_t IDI_APPLICATION = 32512;
inline constexpr uint16_t IDI_ERROR = 32513;
inline constexpr uint16_t IDI_HAND = IDI_ERROR;
inline constexpr uint16_t IDI_QUESTION = 32514;
inline constexpr uint16_t IDI_WARNING = 32515;
inline constexpr uint16_t IDI_EXCLAMATION = IDI_WARNING;
inline constexpr uint16_t IDI_INFORMATION = 32516;
inline constexpr uint16_t IDI_ASTERISK = IDI_INFORMATION;

inline constexpr uint32_t IMAGE_BITMAP = 0;
inline constexpr uint32_t IMAGE_ICON = 1;
inline constexpr uint32_t LR_DEFAULTCOLOR = 0x0000;
inline constexpr uint32_t LR_DEFAULTSIZE = 0x0040;
inline constexpr uint32_t LR_SHARED = 0x8000;

HICON LoadIconA(HINSTANCE instance, uint16_t id);
// Returns an HICON or HBITMAP (as a void pointer, as the handle of either).
void* LoadImageA(HINSTANCE instance, uint16_t id, uint32_t type, int width, int height, uint32_t flags);
bool DestroyIcon(HICON icon);
bool DrawIcon(HDC dc, int x, int y, HICON icon);

}  // namespace platform

namespace platform::ui {
class Surface;
// The icon's colour picture and mask (one byte per pixel, non-zero where the
// destination shows through); null for a dead handle.
struct IconPixels {
  const Surface* colour;
  const uint8_t* mask;
};
bool GetIconPixels(HICON icon, IconPixels* out);
// DrawIcon at another size (nearest-pixel scaling).
bool DrawIconSized(HDC dc, int x, int y, HICON icon, int width, int height);
}  // namespace platform::ui

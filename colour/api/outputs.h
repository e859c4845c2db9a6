// The packed output pixel types of tintmatch's conversions, one row each:
// the output kind a context must have for the type, the bytes of one pixel
// and the ink each byte holds. The conversion entry points check an output
// type against the context with it, and the render command and the tests
// lay out and read converted pixels by it. Header only: a caller of the
// library's exports may include it.
#pragma once

#include <cstdint>

#include "colour/params/codes.h"

namespace colour {

// Ink of a byte in ink order (C 0, M 1, Y 2, K 3, extra 1-3: 4-6); kNoInk
// for the bytes of a colour-matched RGB pixel, kInvertedK for 255 - K.
inline constexpr int8_t kNoInk = -1;
inline constexpr int8_t kInvertedK = -2;

struct OutputLayout {
  int32_t type;   // WCPixelType
  int16_t kind;   // OutputKind the context must have
  uint8_t bytes;  // bytes per pixel (colour-matched RGB: the module's own layout decides)
  int8_t ink[7];  // what each byte holds
  bool written;   // false: accepted, but no module writes it
};

inline constexpr OutputLayout kOutputLayouts[] = {
    {kPixelBgr, kOutputRgb, 3, {kNoInk, kNoInk, kNoInk}, true},
    {kPixelBgrx, kOutputRgb, 4, {kNoInk, kNoInk, kNoInk, kNoInk}, true},
    {kPixelRgb, kOutputRgb, 3, {kNoInk, kNoInk, kNoInk}, true},
    {kPixelXrgb, kOutputRgb, 4, {kNoInk, kNoInk, kNoInk, kNoInk}, true},
    {kPixelGray, kOutputBlack, 1, {kInvertedK}, true},
    {kPixelK, kOutputBlack, 1, {3}, true},
    {kPixelKLast4, kOutputBlack, 4, {kNoInk, kNoInk, kNoInk, 3}, false},
    {kPixelCmyk, kOutputFourInks, 4, {0, 1, 2, 3}, true},
    {kPixelKymc, kOutputFourInks, 4, {3, 2, 1, 0}, true},
    {kPixelSixInks, kOutputSixInks, 6, {0, 1, 2, 3, 4, 5}, true},
    {kPixelSixInksRev, kOutputSixInks, 6, {3, 2, 1, 0, 5, 4}, true},
    {kPixelSevenInks, kOutputSevenInks, 7, {0, 1, 2, 3, 4, 5, 6}, true},
    {kPixelSevenInksRev, kOutputSevenInks, 7, {3, 2, 1, 0, 6, 5, 4}, true},
};

// The row of a packed output type; null for a type that is none.
constexpr const OutputLayout* FindOutputLayout(int32_t type) {
  for (const OutputLayout& o : kOutputLayouts) {
    if (o.type == type) return &o;
  }
  return nullptr;
}

// True when a context of this output kind takes the output type.
constexpr bool OutputBelongs(int16_t kind, int32_t type) {
  const OutputLayout* o = FindOutputLayout(type);
  return o != nullptr && o->kind == kind;
}

}  // namespace colour

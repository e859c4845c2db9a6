// Floyd-Steinberg error diffusion (shares 7, 5, 3 and 1 of 16, four
// fraction bits) for 2 to 16 levels in 1-, 2- or 4-bit pixels, or two output
// bits per pixel at doubled x resolution; and its tweaked form, whose table
// swaps output levels 1 and 2 at fourteen rows.
#pragma once

#include <cstdint>

#include "halftone/engine/handle.h"

namespace halftone {

uint32_t FloydSteinbergWorkBytes(int16_t lineWidth);
int16_t FloydSteinbergInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                           const void* pattern, int16_t patternLength);
int16_t TweakedFloydSteinbergInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format,
                                  void* work, const void* pattern, int16_t patternLength);
// The engine frees the work buffer; there is nothing else to release.
void NothingToClose(void* work);

}  // namespace halftone

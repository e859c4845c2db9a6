// The conversion and correction calls of tintmatch4 behind its exports:
// argument checks, the choice of family by output kind and type, and the
// run handed to the family's kernel. `cached` false converts every pixel
// anew instead of asking the slot's result cache (the exports always use the
// cache; the tests compare both with the plain model).
//
// A run is the pixels from left to width - right - 1 (a negative skip counts
// as 0); source and output both start at pixel left. Refused calls (-128)
// write nothing: a null or unset context, an output kind or type outside
// the family tables, a null buffer that a listed conversion would use. An
// input type a family does not list (the indexed types 4, 7 and 10
// included) converts nothing and returns 0.
#pragma once

#include <cstdint>

#include "colour/api/linebuffers.h"
#include "colour4/params/context.h"

namespace colour4 {

int16_t LineConversion(const colour::LineBuffers* lines, int16_t width, int16_t left, int16_t right, int32_t step,
                       WC4Context* context, bool cached);
int16_t BitmapConversion(int32_t inputType, int32_t outputType, const uint8_t* source, uint8_t* destination,
                         int16_t width, int16_t left, int16_t right, int32_t step, WC4Context* context, bool cached);
int16_t PixelConversion(int32_t outputType, uint32_t value, uint32_t* result, WC4Context* context);
int16_t OnDotBlack(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t left, int16_t right,
                   WC4Context* context);

// Correction through the correction slot; a context without one leaves the
// pixels as they are (copying their channels into a second buffer).
int16_t BitmapCorrection(int32_t pixelType, const uint8_t* source, uint8_t* destination, int16_t width, int16_t left,
                         int16_t right, WC4Context* context, bool cached);
int16_t PixelCorrection(int32_t pixelType, uint32_t value, uint32_t* result, WC4Context* context);

}  // namespace colour4

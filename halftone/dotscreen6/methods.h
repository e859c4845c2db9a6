// dotscreen6's binarisation methods, on the engine's shared machinery
// (quantise tables, the four-share pipeline, level tables, packing). What
// sets them apart from dotscreen's: every line's input goes through the
// plane's tone curve for that line (12-bit values), thresholds are 12-bit,
// the doubled forms (two output bits per input pixel) follow the mode's
// class flag and the plane code, and the manager trims skipped pixels
// before a method sees its span.
//
// Each method is an init, a line and a close routine over a state block:
// - init(params, state) allocates the state into `state` and fills it: 0;
//   -108 when out of memory; -128 when the plane's setting is refused.
//   A failing init leaves nothing allocated.
// - line(input, output, curve, count, x offset, line number, pixel stride,
//   state): `count` pixels from `input` (one pixel stride apart) go to the
//   output line from pixel position x offset, packed most significant bits
//   first in fields of the plane's bits (two bits in the doubled forms);
//   bits outside the span keep their values. Spans are clipped to the line
//   width, so no line reads or writes outside the caller's line.
// - close(state) frees what the state holds besides itself; the caller
//   then frees the state block.
// Nothing is allocated per line.
#pragma once

#include <cstdint>

#include "halftone/dotscreen6/methodcodes.h"
#include "halftone/dotscreen6/records.h"

namespace dotscreen6 {

// One row per method, by dotscreen6's codes (methodcodes.h, whose rows it
// follows).
struct MethodEntry {
  MethodCode id;  // the code and the name
  MethodInitFn init;
  MethodLineFn line;
  MethodCloseFn close;
};
// The method of a code, or null for a code dotscreen6 does not have.
const MethodEntry* FindMethod(int16_t code);

// Ordered dither of the curve value against 12-bit threshold layers: one
// dot, a level (the number of layers from layer 0 upwards whose threshold
// lies below the value), or, with the class flag, two dots or one per
// input pixel from layer 0. Needs a threshold set of 1 to 8 layers; without
// the class flag layers = levels - 1 and 1, 2 or 4 bits.
int16_t CurveDitherInit(const MethodParams& params, libbase::MemBlock* state);
void CurveDitherLine(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count, uint16_t xOffset,
                     uint16_t lineNumber, uint16_t pixelStride, void* state);
void CurveDitherClose(void* state);

// Floyd-Steinberg error diffusion (shares 7, 5, 3, 1 of 16) of the curve
// value, plain or with levels 1 and 2 traded at fourteen rows; with the
// class flag the doubling tables (two dots, or one with plane code bit 0).
// Without the class flag 1, 2 or 4 bits.
int16_t CurveFloydSteinbergInit(const MethodParams& params, libbase::MemBlock* state);
int16_t CurveTweakedFloydSteinbergInit(const MethodParams& params, libbase::MemBlock* state);
// Error diffusion whose quantiser threshold follows the span's recent dots
// (table A by history byte) and, where table B says so, a threshold matrix.
// Needs a threshold set and both tables; without the class flag 1, 2 or 4
// bits.
int16_t HistoryMatrixDiffusionInit(const MethodParams& params, libbase::MemBlock* state);
// The line entry of the error-diffusion methods: continuity rule, the row
// routine of the scan pattern's entry for (line number mod 4), last line.
void CurveDiffusionLine(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count, uint16_t xOffset,
                        uint16_t lineNumber, uint16_t pixelStride, void* state);
void CurveDiffusionClose(void* state);

// Fill: the span's output bits take the byte pattern 0x01; input and curve
// are not read.
int16_t FillInit(const MethodParams& params, libbase::MemBlock* state);
void FillLine(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count, uint16_t xOffset,
              uint16_t lineNumber, uint16_t pixelStride, void* state);
void NothingToClose(void* state);

}  // namespace dotscreen6

// Noise-modulated error diffusion: shares 33, 17, 9 and 5 of 64 (six
// fraction bits), with the quantiser's threshold shifted per pixel by the
// dot weight of the last eight output bits and, while those bits form a
// regular pattern, by a value from a 40 x 40 noise table. 2 to 16 levels at
// equal resolutions, one or two dots per pixel at doubled x resolution.
//
// Callers rely on: the history of a span starts from the bits already in
// the output line next to the span (left to right: the bits before its first
// pixel in that byte; right to left: the bits after its end), so the dots
// depend on what the output line held: clear the line first for
// reproducible dots.
#pragma once

#include <cstdint>

#include "halftone/engine/noisework.h"

namespace halftone {

// Level boundaries of n levels: 2n + 1 values ((i - 1) x 255 + n - 1)
// div (2n - 2), division truncating towards zero; odd entries are the
// output values, even entries the thresholds between levels.
void BuildLevelBoundaries(int levels, int* bounds);
// Shares 33/17/9/5 of 64 for errors -256..255.
void BuildShareTable64(int16_t (*shares)[4]);
// Nearest-level rows for quantiser inputs -384..639.
void BuildLevelTable(LevelRow* rows, const int* bounds, int levels, int bits);
// Doubling rows: two dots (00 to 63, 10 = 128 to 191, 11 = 255 above) and
// one dot (00 to 127, 10 = 255 above).
void BuildLevelTable2x(LevelRow* twoDot, LevelRow* oneDot);
// Dot-weight offsets and regularity marks for every history byte.
void BuildDotPatternTables(int16_t* dotWeight, uint16_t* regularity, int bits, int levels, const int* bounds);
bool IsValidDotCode(unsigned history, int bits);
// The built-in noise table scaled for a level count:
// ((N - 128) x a) div 255, a = 40 (2 levels), 60 (4), 38 (5), else 0.
void FillNoiseTable(int16_t* noise, int levels);

uint32_t NoiseDiffusionWorkBytes(int16_t lineWidth);
int16_t NoiseDiffusionInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                           const void* pattern, int16_t patternLength);
void NoiseDiffusionClose(void* work);

}  // namespace halftone

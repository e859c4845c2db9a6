// The fast rows of the noise-modulated method (noisefast.cpp): for 1-bit,
// 2-level and for 2-bit planes at equal resolutions, each a line in passes
// around a chain from pixel to pixel that gives the plain row's bytes
// (noisediffusion.cpp), for the spans and lines whose bounds it proves.
#pragma once

#include <cstdint>

#include "halftone/engine/handle.h"
#include "halftone/engine/noisework.h"

namespace halftone {

// Spans shorter than this take the plain row.
inline constexpr int32_t kNoiseFastLeast = 8;

// The bytes of the fast rows' line buffers, which follow the error row in
// the work buffer.
uint32_t NoiseFastBufferBytes(int16_t lineWidth);

// The fast rows' tables of a plane, from its history table, noise and (2
// bits) level table: 1 bit and 2 levels from the level boundaries, 2 bits
// from the level count (2 to 4). Each leaves `ready` 0 where a bound the
// fast row relies on does not hold.
void BuildNoiseFastTables(NoiseWork* w, const int* bounds);
void BuildNoiseFastTables2(NoiseWork* w, int levels);

// The span of n real pixels from position lo (the span's placement from
// `start`) in direction kDir (kBits 1 or 2), with the history h0 before its
// first pixel: true when the fast row binarised it, false when the plain
// row must (nothing is written then).
template <int kBits, int kDir>
bool NoiseFastRow(NoiseWork* w, const LineArgs& a, int32_t start, int32_t lo, int32_t n, unsigned h0);

// Lines the fast 1- and 2-bit rows have binarised since the program
// started (the tests read it to see which row ran).
uint64_t NoiseFastLines();

}  // namespace halftone

// The built-in 40 x 40 noise table of dotscreen's noise-modulated error
// diffusion (its layout, as the library reads it, in
// halftone/engine/noisetable.h): its stated properties, shared by the
// generator (noisebuild.cpp, run at build time by qznoise), the validator
// (noisecheck.cpp) and the tests.
//
// 1600 16-bit values, row by row. Every value lies in 1..255 and each of
// 1..255 occurs five or ten times (65 values ten times: 128 and the pairs
// 128 - k, 128 + k for k = 2, 6, ..., 126), so the mean is exactly 128. The
// first row is fixed (kFirstRow). The other cells hold the remaining values
// in blue-noise order: ranked by void and cluster on the 40 x 40 torus, the
// lowest rank taking the lowest value, so that the cells below any value are
// evenly spread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "halftone/engine/noisetable.h"

namespace qzgen::noise {

using halftone::noisetable::kCells;
using halftone::noisetable::kMean;
using halftone::noisetable::kSide;
inline constexpr uint16_t kFirstRow[kSide] = {205, 103, 90,  175, 31,  236, 133, 69,  197, 8,   212, 110, 97,  168,
                                              36,  241, 139, 75,  203, 2,   207, 104, 92,  173, 29,  234, 132, 68,
                                              196, 9,   214, 112, 99,  169, 38,  243, 140, 76,  204, 1};

// How often the value v (1..255) occurs: 5, or 10 for the 65 values above.
int Occurrences(int v);

// The table, built as described above.
std::vector<uint16_t> BuildNoiseTable();

// Empty when the table has every stated property, else what is wrong.
std::string ValidateNoiseTable(std::span<const uint16_t> table);

}  // namespace qzgen::noise

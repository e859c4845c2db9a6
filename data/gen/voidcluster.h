// Threshold matrices for ordered dither by the void-and-cluster method: a
// square rank matrix whose every prefix of ranks is a well-spread dot
// pattern (no clumps, no holes), on a torus so that tiles join without a
// seam. This is the generator of the table file's type-20 matrices.
//
// The method, with a Gaussian filter of sigma 1.5 on the torus:
// 1. Start from a fixed pseudo-random pattern of about a tenth of the cells.
// 2. Even it out: move the dot in the tightest cluster (highest filtered
//    energy among dots) to the largest void (lowest energy among empty
//    cells) until the dot removed is the one that would be put back.
// 3. Rank the starting dots by taking out, one by one, the dot in the
//    tightest cluster: the last one out gets rank 0.
// 4. From the starting pattern, fill the largest void, one cell at a time;
//    each cell gets the next rank.
// Ties go to the lowest cell index, so the output depends on the size and
// the seed alone.
#pragma once

#include <cstdint>
#include <vector>

namespace qzgen::voidcluster {

// Ranks 0 .. size*size - 1, row by row.
std::vector<uint32_t> RankMatrix(int size, uint32_t seed);

// The same ranks moved by (dx, dy) on the torus: a differently placed
// matrix for another ink plane.
std::vector<uint32_t> Shifted(const std::vector<uint32_t>& ranks, int size, int dx, int dy);

// Thresholds on the 12-bit scale (0 to 4095) of `layers` layers, layer by
// layer: layer j of the cell of rank r is ((j * n + r) * 4096 + 2048) /
// (n * layers), n = size * size, so each layer's thresholds spread evenly
// over its share of the scale and rise from one layer to the next.
std::vector<uint16_t> Thresholds(const std::vector<uint32_t>& ranks, int layers);

}  // namespace qzgen::voidcluster

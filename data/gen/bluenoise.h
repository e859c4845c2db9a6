// Blue-noise threshold matrices by the void-and-cluster method, for any
// table generator that needs a well-spread dither order (dotscreen's large
// matrices; usable for any other matrix size).
//
// The matrix tiles the page, so every distance is taken on the torus of its
// width and height. A cell's energy is the sum, over the cells set in a
// binary pattern, of a filter of their distance: a Gaussian of the given
// sigma plus a faint Gaussian four times as wide (1/1024 of its weight),
// which lets sparse patterns feel neighbours beyond the first one's reach;
// in integer units, so the sums are exact and the order does not depend on
// the order of additions. The tightest cluster is the set cell of
// highest energy, the largest void the clear cell of lowest energy; ties go
// to the lowest index (row-major), so the order is fully determined by the
// arguments.
//
// 1. Initial pattern: `initialDensity` of the cells, chosen by a seeded
//    generator, are set; then the tightest cluster is moved into the largest
//    void until the move would put it back where it was.
// 2. Ranks below the initial count: from the initial pattern, the tightest
//    cluster is cleared and takes the next lower rank, until none is left.
// 3. Ranks from the initial count up: from the initial pattern, the largest
//    void is set and takes the next rank, until every cell is set. (With a
//    linear filter, the densest cluster of clear cells is the set pattern's
//    largest void, so the two upper phases of the method are one here.)
//
// Every prefix of the ranks is then as evenly spread as the method gets it:
// the cells below any rank form a pattern without clumps or holes.
#pragma once

#include <cstdint>
#include <vector>

namespace qzgen::bluenoise {

// Rank of every cell, row by row: a permutation of 0 .. width*height - 1.
// `cellWidth` is a cell's width over its height (0.5 for pixels of 1440 x
// 720 dpi): distances across the rows count that much per cell, so the
// pattern is even on the page, not on the grid of cells.
std::vector<uint32_t> VoidAndClusterRanks(int width, int height, double sigma, uint64_t seed,
                                          double initialDensity = 0.1, double cellWidth = 1.0);

// Threshold bytes from ranks: rank * 256 / cell count, so each value 0-255
// is taken by the same number of cells when the count is a multiple of 256.
std::vector<uint8_t> ThresholdBytes(const std::vector<uint32_t>& ranks);

}  // namespace qzgen::bluenoise

// Slow plain models of the per-pixel conversions, written straight from the
// rules with no caches, no shortcuts and no precomputed tables, for
// byte-for-byte comparison with the kernels.
#pragma once

#include <cstdint>
#include <vector>

#include "colour/lattice/hue.h"
#include "colour/params/context.h"

namespace plain {

struct Inks {
  uint8_t c, m, y, k;
};

// Conversion methods 1, 3 and 4 of one pixel.
Inks ByCurves(const colour::WCContext& ctx, int method, int r, int g, int b);

// A lookup table as plain data: node positions per axis and interleaved
// node bytes, d per node, node (i, j, l) at ((i * c + j) * c + l) * d.
struct Table {
  std::vector<uint8_t> nodes;
  std::vector<uint8_t> data;
  int d;
};

// Tetrahedral interpolation at grid coordinates, channel by channel, with
// the cell and fractions found from the node list directly.
std::vector<uint8_t> Interpolate(const Table& t, int g0, int g1, int g2);

// Conversion method 8 of one pixel for the first `inks` channels (no cache):
// front end, interpolation, output curves in ink order.
std::vector<uint8_t> ByTable(const colour::WCContext& ctx, const Table& t, int inks, int r, int g, int b);

// Colour-matched RGB from four inks.
void InksToRgb(const Inks& i, uint8_t* r, uint8_t* g, uint8_t* b);

// The hue lattice's columns worked from its layout rules: ring, position,
// first node, height, and the chromatic values it stands for in lattice
// steps (units of 32), the smallest 0.
struct LatticeColumn {
  int ring, position, start, height;
  int c, m, y;
};
const std::vector<LatticeColumn>& LatticeColumns();

// A seven-ink lattice table (kind 18, 5103 bytes) from a function of the
// grid point (C, M, Y indices 0-8) and the plane (C, M, Y, K, extra 1, 2, 3).
std::vector<uint8_t> LatticeTable(int (*fn)(int ci, int mi, int yi, int plane));

// Seven-ink separation of (K, C, M, Y) on a built lattice, for colours the
// kernels hand it (each value 0-255, chromatic values plus K at most 255):
// the sector by the case table, the triangle of the cell, barycentric
// weights in 32nds, the two levels of K; amounts in ink order C, M, Y, K,
// extra 1, 2, 3, each the weighted sum / 1024 rounded down, 0 when negative.
std::vector<int> Separate(const colour::HueEngine& e, int k, int c, int m, int y);

// Conversion method 7 of one pixel: front end, limits C, M, Y <= 255 - K,
// separation, each amount limited to 0-255 and passed through its output
// curve. Seven inks in ink order.
std::vector<uint8_t> ByLattice(const colour::WCContext& ctx, const colour::HueEngine& e, int r, int g, int b);

}  // namespace plain

namespace plain {

struct Rgb {
  uint8_t r, g, b;
};

// Correction methods 1 and 3 of one pixel: tone curve, the 3 x 5 matrix with
// exact sums, 255 minus the sum's integer part in 1/64, held to 0-255.
Rgb CorrectByMatrix(const colour::WCContext& ctx, int method, int r, int g, int b);

// Correction method 5 of one pixel: tone curve to grid coordinates, then
// interpolation in the table (its first three channels).
Rgb CorrectByTable(const colour::WCContext& ctx, const Table& t, int r, int g, int b);

// The generation-2 colour-matching stage on a corrected pixel: densities,
// chromas and gray from the hue tables, mixing with both weights of each
// chroma (a negative mix counts as 0 before the under-colour term),
// under-colour removal, output curves, back to RGB.
Rgb ColourMatch(const colour::WCContext& ctx, Rgb corrected);

}  // namespace plain

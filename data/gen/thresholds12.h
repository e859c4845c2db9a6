// Threshold matrices on the 12-bit scale of the table file's halftone
// records, made from the blue-noise ranks of bluenoise.h.
#pragma once

#include <cstdint>
#include <vector>

namespace qzgen::thresholds12 {

// The ranks moved by (dx, dy) on the torus of width x height: a differently
// placed matrix for another ink plane.
std::vector<uint32_t> Shifted(const std::vector<uint32_t>& ranks, int width, int height, int dx, int dy);

// Thresholds (0 to 4095) of `layers` layers, layer by layer: layer j of the
// cell of rank r is ((j * n + r) * 4096 + 2048) / (n * layers), n the cell
// count, so each layer spreads evenly over its share of the scale and the
// layers rise at every cell.
std::vector<uint16_t> Layered(const std::vector<uint32_t>& ranks, int layers);

}  // namespace qzgen::thresholds12

/*
 * Builds halftone threshold matrices on a 12-bit scale from rank maps, by shifting a map around
 * the torus or spreading it over several layers.
 */
#include "data/gen/thresholds12.h"

#include <cstddef>

namespace qzgen::thresholds12 {

std::vector<uint32_t> Shifted(const std::vector<uint32_t>& ranks, int width, int height, int dx, int dy) {
  std::vector<uint32_t> out(ranks.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sx = ((x + dx) % width + width) % width, sy = ((y + dy) % height + height) % height;
      out[static_cast<size_t>(y) * width + x] = ranks[static_cast<size_t>(sy) * width + sx];
    }
  }
  return out;
}

std::vector<uint16_t> Layered(const std::vector<uint32_t>& ranks, int layers) {
  const uint64_t n = ranks.size();
  std::vector<uint16_t> out;
  out.reserve(n * static_cast<size_t>(layers));
  for (int j = 0; j < layers; ++j) {
    for (uint32_t r : ranks) {
      // With n = 4 and 2 layers, rank 0 gives 256 and 2304, and rank 3 gives 1792. 64-bit
      // arithmetic keeps the product from overflowing.
      out.push_back(static_cast<uint16_t>(((j * n + r) * 4096 + 2048) / (n * static_cast<uint64_t>(layers))));
    }
  }
  return out;
}

}  // namespace qzgen::thresholds12

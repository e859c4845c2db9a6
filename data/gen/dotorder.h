// How two threshold matrices place their dots against each other. Where two
// ink planes of an ordered-dither mode are laid on the same page, the share
// of pixels that carry both dots should stay near what independent
// placement gives (the product of the two planes' shares) or below it. Two
// planes that share their dot order (the same matrix, or matrices whose
// dots start in the same cells) overshoot it: at coverages a and b each
// finds the other's dots far more often, up to min(a, b), and the ink laid
// second hides under the first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace qzgen::dotorder {

// A threshold matrix as the dither compares it: a cell takes a dot when its
// threshold is below the value compared.
struct Matrix {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> thresholds;  // row by row
};

// Two matrices' dots at one pair of coverages.
struct Overlap {
  double excess = 0;           // both - product, share of the tile's cells
  double both = 0;             // share of cells dotted by both
  double independent = 0;      // product of the two shares
  int levelP = 0, levelQ = 0;  // i of each matrix
};

// The excess a shipped pair of planes keeps below: about what two
// independent blue-noise matrices of a thousand cells come to at their
// worst pair of coverages (the shipped 32 x 32 planes reach 0.02). Planes
// that share their dot order overshoot it by far: a matrix with itself by
// 0.25 at half coverage, and so do two planes doubled in width alike,
// whose dots start in the same half of every cell.
inline constexpr double kTolerance = 0.025;

namespace detail {

inline constexpr int kLevels = 16;  // compared values top * i / 16, i = 1 .. 15

// The first level i at which threshold t takes a dot (t < top * i / 16);
// kLevels when none does.
inline int FirstLevel(uint16_t t, int top) {
  for (int i = 1; i < kLevels; ++i) {
    if (t < top * i / kLevels) return i;
  }
  return kLevels;
}

}  // namespace detail

// The worst pair of coverages: over the compared values top * i / 16 for i
// = 1 .. 15 (top the scale's full value, 4096 or 256) on each matrix,
// tiled over the least common multiple of both sizes, the pair at which the
// share of cells dotted by both most exceeds the product of the two shares.
inline Overlap WorstOverlap(const Matrix& p, const Matrix& q, int top) {
  Overlap worst;
  if (p.width <= 0 || p.height <= 0 || q.width <= 0 || q.height <= 0) return worst;
  const int w = std::lcm(p.width, q.width), h = std::lcm(p.height, q.height);
  // count[a][b]: cells whose first dotted levels are a and b.
  std::array<std::array<uint32_t, detail::kLevels + 1>, detail::kLevels + 1> count{};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint16_t tp = p.thresholds[static_cast<size_t>((y % p.height) * p.width + x % p.width)];
      const uint16_t tq = q.thresholds[static_cast<size_t>((y % q.height) * q.width + x % q.width)];
      ++count[static_cast<size_t>(detail::FirstLevel(tp, top))][static_cast<size_t>(detail::FirstLevel(tq, top))];
    }
  }
  const double cells = static_cast<double>(w) * h;
  bool first = true;
  for (int i = 1; i < detail::kLevels; ++i) {
    for (int j = 1; j < detail::kLevels; ++j) {
      double both = 0, sp = 0, sq = 0;
      for (int a = 0; a <= detail::kLevels; ++a) {
        for (int b = 0; b <= detail::kLevels; ++b) {
          const double n = count[static_cast<size_t>(a)][static_cast<size_t>(b)];
          if (a <= i) sp += n;
          if (b <= j) sq += n;
          if (a <= i && b <= j) both += n;
        }
      }
      const double independent = (sp / cells) * (sq / cells);
      const Overlap o{both / cells - independent, both / cells, independent, i, j};
      if (first || o.excess > worst.excess) worst = o;
      first = false;
    }
  }
  return worst;
}

}  // namespace qzgen::dotorder

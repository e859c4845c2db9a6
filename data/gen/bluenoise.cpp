#include "data/gen/bluenoise.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qzgen::bluenoise {

namespace {

// A binary pattern on the torus with the energy of every cell, and per block
// of 8 x 8 cells the set cell of highest energy and the clear cell of
// lowest energy, so that a query scans the blocks, not the cells.
class Field {
 public:
  Field(int width, int height, double sigma, double cellWidth) : w_(width), h_(height) {
    // The filter: a Gaussian of the given sigma, plus a faint one four times
    // as wide (1/1024 of its weight), cut off at 3 x the wide sigma. The
    // faint term lets a sparse pattern (highlights, deep shadows) feel
    // neighbours beyond the reach of the first, whose values there round to
    // 0; at mid densities the first decides alone. Distances across the
    // rows count cellWidth per cell, so the filter reaches 1 / cellWidth
    // times as many cells that way.
    const double wide = 4.0 * sigma;
    radius_ = static_cast<int>(std::ceil(3.0 * wide));
    radiusX_ = static_cast<int>(std::ceil(3.0 * wide / cellWidth));
    const int side = 2 * radiusX_ + 1;
    kernel_.resize(static_cast<size_t>(side * (2 * radius_ + 1)));
    for (int dy = -radius_; dy <= radius_; ++dy) {
      for (int dx = -radiusX_; dx <= radiusX_; ++dx) {
        const double r2 = (dx * cellWidth) * (dx * cellWidth) + dy * dy;
        const double g = std::exp(-r2 / (2.0 * sigma * sigma)) * (1 << 20) +
                         std::exp(-r2 / (2.0 * wide * wide)) * (1 << 10);
        kernel_[static_cast<size_t>((dy + radius_) * side + dx + radiusX_)] = static_cast<int64_t>(std::llround(g));
      }
    }
    set_.assign(static_cast<size_t>(w_ * h_), 0);
    energy_.assign(set_.size(), 0);
    bw_ = (w_ + kBlock - 1) / kBlock;
    bh_ = (h_ + kBlock - 1) / kBlock;
    blocks_.resize(static_cast<size_t>(bw_ * bh_));
    stamp_.assign(blocks_.size(), 0);
    for (size_t b = 0; b < blocks_.size(); ++b) Rescan(static_cast<int>(b));
  }

  bool IsSet(int cell) const { return set_[static_cast<size_t>(cell)] != 0; }

  void Set(int cell, bool on) {
    set_[static_cast<size_t>(cell)] = on ? 1 : 0;
    const int64_t sign = on ? 1 : -1;
    const int cx = cell % w_;
    const int cy = cell / w_;
    const int side = 2 * radiusX_ + 1;
    // The kernel's centre covers the cell itself, so its block is among the
    // rescanned ones.
    ++round_;
    dirty_.clear();
    for (int dy = -radius_; dy <= radius_; ++dy) {
      const int y = Wrap(cy + dy, h_);
      for (int dx = -radiusX_; dx <= radiusX_; ++dx) {
        const int x = Wrap(cx + dx, w_);
        energy_[static_cast<size_t>(y * w_ + x)] += sign *
                                                    kernel_[static_cast<size_t>((dy + radius_) * side + dx + radiusX_)];
        const int b = (y / kBlock) * bw_ + x / kBlock;
        if (stamp_[static_cast<size_t>(b)] != round_) {
          stamp_[static_cast<size_t>(b)] = round_;
          dirty_.push_back(b);
        }
      }
    }
    for (int b : dirty_) Rescan(b);
  }

  // Set cell of highest energy, or -1 when none is set.
  int TightestCluster() const {
    int best = -1;
    int64_t value = std::numeric_limits<int64_t>::min();
    for (const Block& b : blocks_) {
      if (b.cluster >= 0 && (b.clusterEnergy > value || (b.clusterEnergy == value && b.cluster < best))) {
        best = b.cluster;
        value = b.clusterEnergy;
      }
    }
    return best;
  }

  // Clear cell of lowest energy, or -1 when every cell is set.
  int LargestVoid() const {
    int best = -1;
    int64_t value = std::numeric_limits<int64_t>::max();
    for (const Block& b : blocks_) {
      if (b.hole >= 0 && (b.holeEnergy < value || (b.holeEnergy == value && b.hole < best))) {
        best = b.hole;
        value = b.holeEnergy;
      }
    }
    return best;
  }

 private:
  static constexpr int kBlock = 8;
  struct Block {
    int cluster = -1;
    int64_t clusterEnergy = 0;
    int hole = -1;
    int64_t holeEnergy = 0;
  };

  static int Wrap(int v, int n) { return ((v % n) + n) % n; }

  void Rescan(int index) {
    Block b;
    const int bx = (index % bw_) * kBlock;
    const int by = (index / bw_) * kBlock;
    for (int y = by; y < std::min(by + kBlock, h_); ++y) {
      for (int x = bx; x < std::min(bx + kBlock, w_); ++x) {
        const int cell = y * w_ + x;
        const int64_t e = energy_[static_cast<size_t>(cell)];
        if (set_[static_cast<size_t>(cell)] != 0) {
          if (b.cluster < 0 || e > b.clusterEnergy) {
            b.cluster = cell;
            b.clusterEnergy = e;
          }
        } else if (b.hole < 0 || e < b.holeEnergy) {
          b.hole = cell;
          b.holeEnergy = e;
        }
      }
    }
    blocks_[static_cast<size_t>(index)] = b;
  }

  int w_;
  int h_;
  int radius_ = 0;   // of the filter, down the columns
  int radiusX_ = 0;  // across the rows
  int bw_ = 0;
  int bh_ = 0;
  std::vector<int64_t> kernel_;
  std::vector<uint8_t> set_;
  std::vector<int64_t> energy_;
  std::vector<Block> blocks_;
  std::vector<uint32_t> stamp_;
  std::vector<int> dirty_;
  uint32_t round_ = 0;
};

// splitmix64: a small, fixed generator, so the initial pattern is the same
// on every machine.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<uint32_t> VoidAndClusterRanks(int width, int height, double sigma, uint64_t seed, double initialDensity,
                                          double cellWidth) {
  const int n = width * height;
  std::vector<uint32_t> rank(static_cast<size_t>(n), 0);
  if (n <= 0) return rank;
  int ones = static_cast<int>(n * initialDensity);
  ones = std::clamp(ones, 1, n);

  // 1. Initial pattern: a seeded choice of cells, then relaxed.
  std::vector<int> cells(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) cells[static_cast<size_t>(i)] = i;
  uint64_t state = seed;
  for (int i = 0; i < ones; ++i) {
    const int j = i + static_cast<int>(Next(state) % static_cast<uint64_t>(n - i));
    std::swap(cells[static_cast<size_t>(i)], cells[static_cast<size_t>(j)]);
  }
  Field initial(width, height, sigma, cellWidth);
  for (int i = 0; i < ones; ++i) initial.Set(cells[static_cast<size_t>(i)], true);
  for (int guard = 0; guard < n; ++guard) {
    const int cluster = initial.TightestCluster();
    initial.Set(cluster, false);
    const int hole = initial.LargestVoid();
    initial.Set(hole, true);
    if (hole == cluster) break;
  }

  // 2. Ranks below the initial count: clear the tightest clusters.
  Field down = initial;
  for (int r = ones - 1; r >= 0; --r) {
    const int cluster = down.TightestCluster();
    rank[static_cast<size_t>(cluster)] = static_cast<uint32_t>(r);
    down.Set(cluster, false);
  }
  // 3. Ranks from the initial count up: fill the largest voids.
  Field up = std::move(initial);
  for (int r = ones; r < n; ++r) {
    const int hole = up.LargestVoid();
    rank[static_cast<size_t>(hole)] = static_cast<uint32_t>(r);
    up.Set(hole, true);
  }
  return rank;
}

std::vector<uint8_t> ThresholdBytes(const std::vector<uint32_t>& ranks) {
  std::vector<uint8_t> out(ranks.size());
  const uint64_t n = ranks.size();
  for (size_t i = 0; i < ranks.size(); ++i) {
    out[i] = static_cast<uint8_t>((static_cast<uint64_t>(ranks[i]) * 256u) / n);
  }
  return out;
}

}  // namespace qzgen::bluenoise

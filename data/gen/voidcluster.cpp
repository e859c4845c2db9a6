/*
 * Builds void-and-cluster rank matrices and turns them into dither thresholds. A Field keeps, for
 * every cell of a square torus, the filtered energy of the current dots, and Set updates it one
 * dot at a time. RankMatrix drives two Fields through the seed, even-out, rank-down and fill-up
 * phases. Shifted and Thresholds only rearrange or rescale its output.
 */
#include "data/gen/voidcluster.h"

#include <algorithm>
#include <cmath>

namespace qzgen::voidcluster {

namespace {

constexpr double kSigma = 1.5;

class Field {
 public:
  // kernel_ holds the Gaussian weight for each offset, measured the shorter way round the torus:
  // with size 8, x = 7 gives dx = 1, so offsets 7 and 1 weigh the same.
  explicit Field(int size) : n_(size), kernel_(static_cast<size_t>(size) * size), energy_(kernel_.size(), 0.0),
                             dot_(kernel_.size(), 0) {
    for (int y = 0; y < n_; ++y) {
      for (int x = 0; x < n_; ++x) {
        const int dx = std::min(x, n_ - x), dy = std::min(y, n_ - y);
        kernel_[static_cast<size_t>(y) * n_ + x] = std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma));
      }
    }
  }
  size_t Cells() const { return kernel_.size(); }
  bool Dot(size_t i) const { return dot_[i] != 0; }
  // Adding or removing a dot adds or subtracts its kernel, centred on the dot, to every cell's
  // energy, so energy is always the sum over the current dots. A call that changes nothing returns
  // early so that no dot is counted twice. Each real change costs size*size steps.
  void Set(size_t i, bool on) {
    if (Dot(i) == on) return;
    dot_[i] = on ? 1 : 0;
    const double sign = on ? 1.0 : -1.0;
    const int cx = static_cast<int>(i % n_), cy = static_cast<int>(i / n_);
    for (int y = 0; y < n_; ++y) {
      const int ky = (y - cy + n_) % n_;
      for (int x = 0; x < n_; ++x) {
        const int kx = (x - cx + n_) % n_;
        energy_[static_cast<size_t>(y) * n_ + x] += sign * kernel_[static_cast<size_t>(ky) * n_ + kx];
      }
    }
  }
  // The dot with the highest energy (tightest cluster).
  size_t TightestCluster() const {
    // Cells() means none found and is returned only when no dot is set. The strict comparison
    // keeps the lowest index on ties, here and in LargestVoid.
    size_t best = Cells();
    for (size_t i = 0; i < Cells(); ++i) {
      if (Dot(i) && (best == Cells() || energy_[i] > energy_[best])) best = i;
    }
    return best;
  }
  // The empty cell with the lowest energy (largest void).
  size_t LargestVoid() const {
    size_t best = Cells();
    for (size_t i = 0; i < Cells(); ++i) {
      if (!Dot(i) && (best == Cells() || energy_[i] < energy_[best])) best = i;
    }
    return best;
  }

 private:
  int n_;
  std::vector<double> kernel_;
  std::vector<double> energy_;
  std::vector<uint8_t> dot_;
};

// A small fixed generator (xorshift), so the start does not depend on the
// standard library's distributions.
uint32_t Next(uint32_t* s) {
  uint32_t x = *s;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *s = x;
}

}  // namespace

std::vector<uint32_t> RankMatrix(int size, uint32_t seed) {
  Field start(size);
  const size_t cells = start.Cells();
  // Xorshift maps 0 to 0 forever, so a zero seed is replaced by 1.
  uint32_t state = seed != 0 ? seed : 1;
  size_t ones = 0;
  // Draws until cells / 10 + 1 distinct cells are set, e.g. 26 for size 16; draws that hit a set
  // cell are skipped.
  while (ones < cells / 10 + 1) {
    const size_t i = Next(&state) % cells;
    if (!start.Dot(i)) {
      start.Set(i, true);
      ++ones;
    }
  }
  // 2. Even out the start.
  for (size_t guard = 0; guard < 4 * cells; ++guard) {
    // The guard stops the loop after 4 * cells swaps if it never settles.
    const size_t cluster = start.TightestCluster();
    start.Set(cluster, false);
    const size_t hole = start.LargestVoid();
    start.Set(hole, true);
    if (hole == cluster) break;
  }
  std::vector<uint32_t> rank(cells, 0);
  // 3. Rank the starting dots downwards.
  {
    Field f = start;
    // Works on a copy so that start stays intact for step 4. The first dot removed gets rank ones
    // - 1 and the last gets 0.
    for (size_t r = ones; r-- > 0;) {
      const size_t cluster = f.TightestCluster();
      rank[cluster] = static_cast<uint32_t>(r);
      f.Set(cluster, false);
    }
  }
  // 4. Fill the voids upwards.
  for (size_t r = ones; r < cells; ++r) {
    const size_t hole = start.LargestVoid();
    rank[hole] = static_cast<uint32_t>(r);
    start.Set(hole, true);
  }
  return rank;
}

std::vector<uint32_t> Shifted(const std::vector<uint32_t>& ranks, int size, int dx, int dy) {
  std::vector<uint32_t> out(ranks.size());
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The double modulo keeps negative shifts on the torus: size 4, x = 0, dx = -1 gives sx = 3.
      const int sx = ((x + dx) % size + size) % size, sy = ((y + dy) % size + size) % size;
      out[static_cast<size_t>(y) * size + x] = ranks[static_cast<size_t>(sy) * size + sx];
    }
  }
  return out;
}

std::vector<uint16_t> Thresholds(const std::vector<uint32_t>& ranks, int layers) {
  const uint64_t n = ranks.size();
  std::vector<uint16_t> out;
  out.reserve(n * static_cast<size_t>(layers));
  for (int j = 0; j < layers; ++j) {
    for (uint32_t r : ranks) {
      // With size 2 (n = 4) and one layer, rank 0 gives 2048 / 4 = 512 and rank 3 gives 14336 / 4
      // = 3584. The largest possible value is 4096 - 2048 / (n * layers), so every result stays
      // below 4096.
      out.push_back(static_cast<uint16_t>(((j * n + r) * 4096 + 2048) / (n * static_cast<uint64_t>(layers))));
    }
  }
  return out;
}

}  // namespace qzgen::voidcluster

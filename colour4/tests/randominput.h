// Random test input for tintmatch4's kernels: input layouts, node lists and
// tables, source lines with runs, white and colours of white's cache entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "colour/params/wc4params.h"
#include "colour4/tests/plainmodel.h"
#include "testsupport/buffers.h"
#include "testsupport/random.h"

namespace colour4_test {

using testsupport::Rng;

// Where an input type keeps R, G and B (the gray types: one byte).
struct InputLayout {
  int32_t type;
  int size;
  int r, g, b;
};
constexpr InputLayout kInputs[] = {{0, 3, 2, 1, 0}, {1, 4, 2, 1, 0}, {2, 4, 3, 2, 1}, {3, 3, 0, 1, 2},
                                   {5, 4, 1, 2, 3}, {9, 1, 0, 0, 0}, {22, 4, 3, 3, 3}};
inline bool IsGray(const InputLayout& in) { return in.type == 9 || in.type == 22; }

// A guard-framed buffer of a test size (the bound keeps the optimiser from
// seeing a wrapping size).
inline testsupport::Guarded Frame(size_t n) { return testsupport::Guarded(std::min<size_t>(n, size_t{1} << 20)); }

inline std::vector<uint8_t> RandomNodes(Rng& rng, int count) {
  std::vector<uint8_t> inner;
  while (static_cast<int>(inner.size()) < count - 2) {
    const uint8_t v = static_cast<uint8_t>(1 + rng.Below(254));
    if (std::find(inner.begin(), inner.end(), v) == inner.end()) inner.push_back(v);
  }
  std::sort(inner.begin(), inner.end());
  std::vector<uint8_t> nodes(inner.size() + 2, 0);
  std::copy(inner.begin(), inner.end(), nodes.begin() + 1);
  nodes.back() = 255;
  return nodes;
}

// Random gamma, brightness and colour balance.
inline void RandomSettings(Rng& rng, colour::WC4Params& p) {
  const int16_t gammas[] = {10, 14, 18, 22, 16};
  p.gamma = gammas[rng.Below(5)];
  p.brightness = static_cast<int16_t>(static_cast<int>(rng.Below(101)) - 50);
  for (int16_t& b : p.balance) b = static_cast<int16_t>(static_cast<int>(rng.Below(101)) - 50);
}

inline plainmodel::Table RandomTable(Rng& rng, int channels) {
  plainmodel::Table t;
  const int counts[] = {2, 3, 5, 9, 17, 17, 20, 32};
  t.nodes = RandomNodes(rng, counts[rng.Below(8)]);
  t.channels = channels;
  const size_t c = t.nodes.size();
  t.planar.resize(c * c * c * static_cast<size_t>(channels));
  for (uint8_t& b : t.planar) b = rng.Byte();
  return t;
}

// A source line of n pixels `step` bytes apart: runs of one colour, white,
// colours that share white's cache entry (low nibbles 15), and noise; the
// bytes between the channels are noise too.
inline std::vector<uint8_t> Source(Rng& rng, const InputLayout& in, int n, int step) {
  std::vector<uint8_t> src(static_cast<size_t>(step) * n + 4);
  for (uint8_t& b : src) b = rng.Byte();
  uint8_t r = 255, g = 255, b = 255;
  for (int i = 0; i < n; ++i) {
    if (i == 0 || rng.Below(3) == 0) {
      switch (rng.Below(5)) {
        case 0: r = g = b = 255; break;
        case 1:
          r = static_cast<uint8_t>(15 + 16 * rng.Below(16));
          g = static_cast<uint8_t>(15 + 16 * rng.Below(16));
          b = static_cast<uint8_t>(15 + 16 * rng.Below(16));
          break;
        default: r = rng.Byte(), g = rng.Byte(), b = rng.Byte(); break;
      }
      if (IsGray(in)) g = b = r;
    }
    uint8_t* p = src.data() + static_cast<size_t>(i) * step;
    p[in.r] = r;
    p[in.g] = g;
    p[in.b] = b;
  }
  return src;
}

}  // namespace colour4_test

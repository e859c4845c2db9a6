// The interpolation checked over the whole coordinate cube (256^3 points)
// against a plain model written from the rules: each coordinate's interval
// and fraction found from the node list by a forward search, the
// tetrahedron by the stated tests in their order (f1 - f2 <= 0, then f0 - f2,
// then f0 - f1), its two steps from the entry table, the weights from the
// entry's fraction order, the stated sum with 32768 before the shift.
// Shared by the test program (planes of the cube) and lut_exhaustive (the
// whole cube of every list, every channel count and form).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "colour/kernels/lutbatch.h"
#include "colour/tables/lut3d.h"
#include "libbase/memblock.h"

namespace lutcheck {

struct Axis {
  int j;      // interval: the largest j with nodes[j] <= v
  int32_t f;  // fraction, 0 at the last node
};

inline std::array<Axis, 256> Axes(const std::vector<uint8_t>& nodes) {
  std::array<Axis, 256> a{};
  const int c = static_cast<int>(nodes.size());
  for (int v = 0; v < 256; ++v) {
    int j = 0;
    while (j + 1 < c && nodes[j + 1] <= v) ++j;
    if (j == c - 1) {
      a[v] = {j, 0};
    } else {
      const int w = nodes[j + 1] - nodes[j];
      a[v] = {j, ((v - nodes[j]) * 65536 + w / 2) / w};
    }
  }
  return a;
}

// The stated entry and, per entry, the axes of its first and second step.
inline int StatedEntry(int32_t f0, int32_t f1, int32_t f2) {
  if (f1 - f2 <= 0) {
    if (f0 - f2 <= 0) return f0 - f1 <= 0 ? 0 : 1;
    return 2;
  }
  if (f0 - f2 <= 0) return 3;
  return f0 - f1 <= 0 ? 4 : 5;
}
inline constexpr int kSteps[6][2] = {{2, 1}, {2, 0}, {0, 2}, {1, 2}, {1, 0}, {0, 1}};

// A table: node list, interleaved data (d bytes per node) and the Lut3d
// built from them.
struct Table {
  std::vector<uint8_t> nodes;
  std::vector<uint8_t> data;
  int d;
  libbase::MemBlock block = libbase::kEmptyMemBlock;
  Table(std::vector<uint8_t> n, int channels, uint32_t seed) : nodes(std::move(n)), d(channels) {
    const size_t c = nodes.size();
    data.resize(c * c * c * d);
    uint32_t x = seed;
    for (auto& b : data) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    colour::CreateLut3d(static_cast<uint8_t>(d), static_cast<uint8_t>(c), &block);
    colour::FillLut3d(data, nodes, &block);
  }
  ~Table() { colour::DestroyLut3d(&block); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  const colour::Lut3d* lut() const { return static_cast<const colour::Lut3d*>(block.pointer); }
};

// The plain model at one point, `out` d bytes.
inline void Plain(const Table& t, const std::array<Axis, 256>& ax, int g0, int g1, int g2, uint8_t* out) {
  const int c = static_cast<int>(t.nodes.size());
  const Axis a[3] = {ax[g0], ax[g1], ax[g2]};
  const int e = StatedEntry(a[0].f, a[1].f, a[2].f);
  const int first = kSteps[e][0], second = kSteps[e][1], third = 3 - first - second;
  int v[4][3] = {{a[0].j, a[1].j, a[2].j}};
  for (int s = 1; s < 4; ++s) {
    for (int k = 0; k < 3; ++k) v[s][k] = v[s - 1][k];
    const int axis = s == 1 ? first : s == 2 ? second : third;
    // A step past the last node carries weight 0; stay on the node.
    if (v[s][axis] + 1 < c) ++v[s][axis];
  }
  const int32_t fa = a[first].f, fb = a[second].f, fc = a[third].f;
  const int32_t w[4] = {65536 - fa, fa - fb, fb - fc, fc};
  for (int j = 0; j < t.d; ++j) {
    int32_t sum = 32768;
    for (int s = 0; s < 4; ++s) {
      sum += w[s] * t.data[((static_cast<size_t>(v[s][0]) * c + v[s][1]) * c + v[s][2]) * t.d + j];
    }
    out[j] = static_cast<uint8_t>(sum >> 16);
  }
}

// Every g0 (the whole cube).
inline std::vector<int> AllPlanes() {
  std::vector<int> v(256);
  for (int i = 0; i < 256; ++i) v[i] = i;
  return v;
}

// Points where InterpolateLut3d differs from the plain model, over the
// planes g0 of `planes` and every g1, g2.
inline long ScalarMismatches(const Table& t, const std::vector<int>& planes = AllPlanes()) {
  const auto ax = Axes(t.nodes);
  long bad = 0;
  uint8_t want[16], got[16];
  for (int g0 : planes)
    for (int g1 = 0; g1 < 256; ++g1)
      for (int g2 = 0; g2 < 256; ++g2) {
        Plain(t, ax, g0, g1, g2, want);
        colour::InterpolateLut3d(t.lut(), static_cast<uint8_t>(g0), static_cast<uint8_t>(g1), static_cast<uint8_t>(g2),
                                 t.d, got);
        for (int j = 0; j < t.d; ++j) bad += want[j] != got[j];
      }
  return bad;
}

// The same for a block conversion of keys with identity curves and tables
// (so the key R, G, B has coordinates 255 - R, 255 - G, 255 - B), output
// curves identity, `channels` (4, 6, 7 <= d) channels.
inline long KeysMismatches(const Table& t, colour::LutKeysFn keys, int channels,
                           const std::vector<int>& planes = AllPlanes()) {
  static uint8_t identity[256 + 3];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  const uint8_t* const tables[4] = {identity, identity, identity, identity};
  const uint8_t* const out[7] = {identity, identity, identity, identity, identity, identity, identity};
  const colour::LutPlan plan = colour::MakeLutPlan(t.lut(), channels, identity, tables, out);
  const auto ax = Axes(t.nodes);
  std::vector<uint32_t> k(256), lo(256), hi(256);
  long bad = 0;
  uint8_t want[16];
  for (int g0 : planes)
    for (int g1 = 0; g1 < 256; ++g1) {
      for (int g2 = 0; g2 < 256; ++g2) {
        k[g2] = (static_cast<uint32_t>(255 - g0) << 8) | (static_cast<uint32_t>(255 - g1) << 16) |
                (static_cast<uint32_t>(255 - g2) << 24);
      }
      keys(plan, k.data(), 256, lo.data(), hi.data());
      for (int g2 = 0; g2 < 256; ++g2) {
        Plain(t, ax, g0, g1, g2, want);
        const uint64_t got = lo[g2] | (channels > 4 ? static_cast<uint64_t>(hi[g2]) << 32 : 0);
        for (int j = 0; j < channels; ++j) bad += want[j] != static_cast<uint8_t>(got >> (8 * j));
      }
    }
  return bad;
}

// Node lists worth the whole cube: the default list, the two-node list,
// narrow cells at both ends, uneven cells, 23 and 32 nodes.
inline std::vector<std::vector<uint8_t>> NodeLists() {
  std::vector<uint8_t> n23, n32;
  for (int i = 0; i < 22; ++i) n23.push_back(static_cast<uint8_t>(i * 255 / 22 - (i % 3)));
  n23[0] = 0;
  n23.push_back(255);
  for (int i = 0; i < 31; ++i) n32.push_back(static_cast<uint8_t>(i * 8 + (i % 2)));
  n32[0] = 0;
  n32.push_back(255);
  return {std::vector<uint8_t>(colour::kDefaultNodes, colour::kDefaultNodes + colour::kDefaultNodeCount),
          {0, 255},
          {0, 1, 2, 254, 255},
          {0, 10, 100, 101, 180, 255},
          n23,
          n32};
}

}  // namespace lutcheck

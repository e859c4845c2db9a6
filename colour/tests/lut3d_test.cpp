/*
 * Tests the three-dimensional lookup-table object end to end. CreateLut3d lays out one MemBlock
 * holding a header (magic, a fill mark of zero, channel and node counts, byte strides), a
 * 256-entry index, a six-entry tetrahedron table and room for the nodes. FillLut3d checks a node
 * list and node data, copies the bytes in and sets the fill mark, and DestroyLut3d frees only a
 * block it recognises. The Table helper runs create and fill in its constructor and destroy in its
 * destructor. InterpolateLut3d is checked at the nodes, on linear tables, against PlainInterpolate
 * and on one worked figure, while allocation counters check that failed calls leave no block live.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "colour/params/codes.h"
#include "colour/tables/lut3d.h"
#include "libbase/memblock.h"
#include "platform/memory.h"

namespace {

using namespace colour;
using libbase::MemBlock;

// Packed fields are compared by value.
const void* P(const void* p) { return p; }

// Reads the block's pointer as the table header; it is only meaningful after CreateLut3d has
// succeeded on the block.
const Lut3d* View(const MemBlock& b) { return static_cast<const Lut3d*>(b.pointer); }

// Seventeen nodes, 0, 16, ..., 240 and then 255. The last interval is 15 wide rather than 16, so
// coordinate 248 gets fraction (8 * 65536 + 7) / 15 = 34953 rather than 32768.
std::vector<uint8_t> DefaultList() {
  std::vector<uint8_t> l;
  for (int i = 0; i < 16; ++i) l.push_back(static_cast<uint8_t>(i * 16));
  l.push_back(255);
  return l;
}

// Created and filled table of d channels on the list, data from value(node
// indices, channel); destroyed with the fixture.
struct Table {
  // Starts empty, so if creation fails the destructor hands DestroyLut3d an empty block, which it
  // refuses without freeing anything; that return value is ignored.
  MemBlock block = libbase::kEmptyMemBlock;
  std::vector<uint8_t> nodes;
  // Node bytes in table order: axis 0 outermost, then axis 1, then axis 2, with the d channels
  // innermost. This is the order that stride[0] = c*c*d, stride[1] = c*d and stride[2] = d
  // describe.
  std::vector<uint8_t> data;
  int d;
  template <typename F>
  Table(std::vector<uint8_t> list, int channels, F value) : nodes(std::move(list)), d(channels) {
    // c is the node count per axis, so the loops push c*c*c*d bytes, the exact size FillLut3d
    // requires.
    const size_t c = nodes.size();
    for (size_t i0 = 0; i0 < c; ++i0)
      for (size_t i1 = 0; i1 < c; ++i1)
        for (size_t i2 = 0; i2 < c; ++i2)
          for (int j = 0; j < d; ++j) data.push_back(value(nodes[i0], nodes[i1], nodes[i2], j));
    // Creation takes the list's length as the node count, so FillLut3d sees a node list that
    // agrees with the header.
    EXPECT_EQ(CreateLut3d(static_cast<uint8_t>(d), static_cast<uint8_t>(c), &block), 0);
    EXPECT_EQ(FillLut3d(data, nodes, &block), 0);
  }
  ~Table() { DestroyLut3d(&block); }
  const Lut3d* lut() const { return View(block); }
};

// For 4 channels and 17 nodes the strides are 1156, 68 and 4 bytes, and the nodes take 17^3 * 4 =
// 19652 bytes.
TEST(Lut3dCreate, WritesTheHeaderAndTheMagic) {
  const long live = platform::hooks::LiveBlocks();
  MemBlock b = libbase::kEmptyMemBlock;
  ASSERT_EQ(CreateLut3d(4, 17, &b), 0);
  const Lut3d* l = View(b);
  // The unary plus turns each packed field into a plain value before gtest takes its arguments by
  // reference.
  EXPECT_EQ(+l->magic, kLut3dMagic);
  EXPECT_EQ(+l->fillMark, 0u);
  EXPECT_EQ(+l->channels, 4);
  EXPECT_EQ(+l->nodesPerAxis, 17);
  EXPECT_EQ(+l->nodeBytes, 17u * 17 * 17 * 4);
  EXPECT_EQ(+l->stride[0], 17u * 17 * 4);
  EXPECT_EQ(+l->stride[1], 17u * 4);
  EXPECT_EQ(+l->stride[2], 4u);
  // Header 26, index 4096, tetrahedra 72, nodes, spare c*c*d + c*d + d + 1.
  EXPECT_EQ(Lut3dBlockBytes(4, 17), 4194u + 19652u + 1156u + 68u + 4u + 1u);
  // One successful creation adds exactly one live block, and destruction removes it again.
  EXPECT_EQ(platform::hooks::LiveBlocks(), live + 1);
  EXPECT_EQ(DestroyLut3d(&b), 0);
  // DestroyLut3d also clears the caller's pointer, so a second destroy of the same block gets the
  // empty-block refusal.
  EXPECT_EQ(P(b.pointer), nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

TEST(Lut3dCreate, SixteenChannelsAcceptedSeventeenRefused) {
  const long live = platform::hooks::LiveBlocks();
  MemBlock b = libbase::kEmptyMemBlock;
  // Seventeen channels are refused with the no-memory status, before anything is allocated and
  // with the pointer left null.
  EXPECT_EQ(CreateLut3d(17, 2, &b), kStatusNoMemory);
  EXPECT_EQ(P(b.pointer), nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
  ASSERT_EQ(CreateLut3d(16, 2, &b), 0);
  EXPECT_EQ(DestroyLut3d(&b), 0);
}

TEST(Lut3dCreate, OutOfMemoryLeavesNothing) {
  const long live = platform::hooks::LiveBlocks();
  MemBlock b = libbase::kEmptyMemBlock;
  // Makes the first allocation fail. The hook is reset to 0 before the checks so that later
  // allocations in this process succeed.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(CreateLut3d(3, 17, &b), kStatusNoMemory);
  platform::hooks::FailAllocationAt(0);
  EXPECT_EQ(P(b.pointer), nullptr);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// One expected index entry: coordinate v, node j at the low end of its interval, and the fraction
// within that interval in units of 1/65536.
struct IndexCase {
  int v;
  uint32_t j;
  int32_t fraction;
};

// A single index entry serves all three axes: the offset for each axis is j times that axis's
// stride, so the checks multiply the same j by each stride.
void ExpectIndex(const Lut3d* l, const std::vector<IndexCase>& cases) {
  for (const IndexCase& k : cases) {
    const Lut3dIndexEntry& e = l->index[k.v];
    EXPECT_EQ(+e.fraction, k.fraction) << "v=" << k.v;
    EXPECT_EQ(+e.offset[0], k.j * l->stride[0]) << "v=" << k.v;
    EXPECT_EQ(+e.offset[1], k.j * l->stride[1]) << "v=" << k.v;
    EXPECT_EQ(+e.offset[2], k.j * l->stride[2]) << "v=" << k.v;
  }
}

auto Zero = [](uint8_t, uint8_t, uint8_t, int) { return uint8_t{0}; };

TEST(Lut3dIndex, DefaultSeventeenNodes) {
  Table t(DefaultList(), 4, Zero);
  // Coordinate 8 is half of the 16-wide first interval, giving (8 * 65536 + 8) / 16 = 32768.
  // Coordinate 255 is node 16 itself with fraction 0, not the end of interval 15.
  ExpectIndex(t.lut(), {{0, 0, 0}, {8, 0, 32768}, {16, 1, 0}, {240, 15, 0}, {248, 15, 34953}, {255, 16, 0}});
  // The offset of the last node on axis 0 is 16 * 1156 = 18496 bytes, so an index built from 255
  // points at the last plane and never past it.
  EXPECT_EQ(+t.lut()->index[255].offset[0], 16u * 17 * 17 * 4);
}

TEST(Lut3dIndex, TwoNodes) {
  Table t({0, 255}, 3, Zero);
  for (int v = 0; v < 255; ++v) {
    // With nodes 0 and 255 every v below 255 lies in interval 0. The fraction is (v * 65536 + 127)
    // / 255, with half the width added for rounding.
    ASSERT_EQ(+t.lut()->index[v].fraction, (v * 65536 + 127) / 255) << v;
    ASSERT_EQ(+t.lut()->index[v].offset[0], 0u);
    ASSERT_EQ(+t.lut()->index[v].offset[1], 0u);
    ASSERT_EQ(+t.lut()->index[v].offset[2], 0u);
  }
  ExpectIndex(t.lut(), {{255, 1, 0}});
  // With 2 nodes and 3 channels the strides are 12, 6 and 3, and coordinate 255 maps to node 1 on
  // each axis.
  EXPECT_EQ(+t.lut()->index[255].offset[0], 12u);
  EXPECT_EQ(+t.lut()->index[255].offset[1], 6u);
  EXPECT_EQ(+t.lut()->index[255].offset[2], 3u);
}

TEST(Lut3dIndex, UnevenFourNodes) {
  // Intervals 10, 90, 155: (v - lo) * 65536 + width / 2, divided by width.
  Table t({0, 10, 100, 255}, 3, Zero);
  ExpectIndex(t.lut(), {{5, 0, 32768},
                        {10, 1, 0},
                        {55, 1, 32768},
                        {99, 1, 64808},
                        {100, 2, 0},
                        {200, 2, 42281},
                        {254, 2, 65113},
                        {255, 3, 0}});
  // With 4 nodes and 3 channels the strides are 48, 12 and 3. Coordinate 100 is node 2, giving
  // offsets 96, 24 and 6.
  EXPECT_EQ(+t.lut()->index[100].offset[0], 96u);
  EXPECT_EQ(+t.lut()->index[100].offset[1], 24u);
  EXPECT_EQ(+t.lut()->index[100].offset[2], 6u);
}

TEST(Lut3dIndex, UnevenFiveNodesWithNarrowEnds) {
  // The first two intervals are 1 wide and the last is 1 wide, while the middle one is 252 wide.
  // For coordinate 3 that gives (1 * 65536 + 126) / 252 = 260, and for 128 it gives (126 * 65536 +
  // 126) / 252 = 32768.
  Table t({0, 1, 2, 254, 255}, 1, Zero);
  ExpectIndex(
      t.lut(),
      {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 2, 260}, {128, 2, 32768}, {253, 2, 65276}, {254, 3, 0}, {255, 4, 0}});
  // With 5 nodes and 1 channel the strides are 25, 5 and 1, and coordinate 254 is node 3.
  EXPECT_EQ(+t.lut()->index[254].offset[0], 75u);
  EXPECT_EQ(+t.lut()->index[254].offset[1], 15u);
  EXPECT_EQ(+t.lut()->index[254].offset[2], 3u);
}

TEST(Lut3dTetrahedra, OffsetsAreStrideSums) {
  Table t(DefaultList(), 4, Zero);
  const int32_t e0 = 17 * 17 * 4, e1 = 17 * 4, e2 = 4;
  // Each entry lists three vertex offsets from the base node as running sums of the strides, in
  // the order the walk takes the axes, and all six end at the far corner. Entry 0 steps axis 2,
  // then 1, then 0; entry 5 steps axis 0, then 1, then 2.
  const int32_t want[6][3] = {{e2, e1 + e2, e0 + e1 + e2}, {e2, e0 + e2, e0 + e1 + e2}, {e0, e0 + e2, e0 + e1 + e2},
                              {e1, e1 + e2, e0 + e1 + e2}, {e1, e0 + e1, e0 + e1 + e2}, {e0, e0 + e1, e0 + e1 + e2}};
  for (int k = 0; k < 6; ++k)
    for (int v = 0; v < 3; ++v) EXPECT_EQ(+t.lut()->tetra[k].vertex[v], want[k][v]) << k << v;
}

TEST(Lut3dFill, CopiesTheNodeDataAndMarksTheObject) {
  Table t({0, 128, 255}, 2,
          [](uint8_t a, uint8_t b, uint8_t c, int j) { return static_cast<uint8_t>(a / 3 + b / 5 + c / 7 + j); });
  // Filling sets the fill mark, and the node area holds exactly the bytes given, in the order the
  // Table loops wrote them.
  EXPECT_EQ(+t.lut()->fillMark, kLut3dFillMark);
  ASSERT_EQ(+t.lut()->nodeBytes, t.data.size());
  EXPECT_EQ(std::memcmp(Lut3dNodes(t.lut()), t.data.data(), t.data.size()), 0);
  // Node (1, 2, 0) starts at 1*c*c*d + 2*c*d + 0*d.
  EXPECT_EQ(Lut3dNodes(t.lut())[18 + 12 + 1], 128 / 3 + 255 / 5 + 0 + 1);
}

TEST(Lut3dFill, BadNodeListsAreRefusedAndTheObjectStaysAsCreated) {
  // Each list has four nodes, matching the count of 4 given to CreateLut3d, so only the rule each
  // one breaks can cause the refusal.
  const std::vector<std::vector<uint8_t>> bad = {
      {0, 128, 128, 255},  // repeated
      {1, 128, 200, 255},  // not starting at 0
      {0, 128, 200, 254},  // not ending at 255
      {0, 200, 128, 255},  // falling
  };
  for (const auto& list : bad) {
    MemBlock b = libbase::kEmptyMemBlock;
    ASSERT_EQ(CreateLut3d(3, 4, &b), 0);
    // A byte copy of the whole block as created, compared after the refused fill to show that no
    // byte changed, the fill mark included.
    std::vector<uint8_t> created(static_cast<const uint8_t*>(b.pointer),
                                 static_cast<const uint8_t*>(b.pointer) + Lut3dBlockBytes(3, 4));
    std::vector<uint8_t> data(4 * 4 * 4 * 3, 9);
    EXPECT_EQ(FillLut3d(data, list, &b), kStatusBadArgument);
    EXPECT_EQ(std::memcmp(b.pointer, created.data(), created.size()), 0);
    EXPECT_EQ(DestroyLut3d(&b), 0);
  }
}

TEST(Lut3dFill, FewerThanTwoNodesOrShortSpansAreRefused) {
  MemBlock one = libbase::kEmptyMemBlock;
  // Creation accepts a single node, but filling refuses it, so such a block can only ever be
  // destroyed.
  ASSERT_EQ(CreateLut3d(3, 1, &one), 0);
  const uint8_t zero[3] = {0, 0, 0};
  const uint8_t list1[1] = {0};
  EXPECT_EQ(FillLut3d(zero, list1, &one), kStatusBadArgument);
  EXPECT_EQ(DestroyLut3d(&one), 0);

  MemBlock b = libbase::kEmptyMemBlock;
  ASSERT_EQ(CreateLut3d(3, 2, &b), 0);
  std::vector<uint8_t> data(8 * 3, 1);
  const uint8_t list[2] = {0, 255};
  // One byte short of the 2^3 * 3 = 24 data bytes is refused, and so is a node list shorter than
  // the node count given at creation.
  EXPECT_EQ(FillLut3d({data.data(), data.size() - 1}, list, &b), kStatusBadArgument);
  EXPECT_EQ(FillLut3d(data, {list, 1}, &b), kStatusBadArgument);
  // The refused fills leave the fill mark at zero, and the same block can still be filled
  // afterwards.
  EXPECT_EQ(+View(b)->fillMark, 0u);
  EXPECT_EQ(FillLut3d(data, list, &b), 0);
  EXPECT_EQ(DestroyLut3d(&b), 0);
}

TEST(Lut3dFill, EmptyOrForeignBlockIsRefused) {
  MemBlock empty = libbase::kEmptyMemBlock;
  const uint8_t list[2] = {0, 255};
  std::vector<uint8_t> data(24, 0);
  EXPECT_EQ(FillLut3d(data, list, &empty), kStatusBadArgument);
  MemBlock foreign = libbase::kEmptyMemBlock;
  ASSERT_EQ(libbase::MemBlockAlloc(Lut3dBlockBytes(3, 2), &foreign), 0);
  // A plain allocation of the right size is refused because it lacks the header written by
  // creation, and the refused fill does not mark it.
  EXPECT_EQ(FillLut3d(data, list, &foreign), kStatusBadArgument);
  EXPECT_EQ(+View(foreign)->fillMark, 0u);
  libbase::MemBlockFree(&foreign);
}

TEST(Lut3dDestroy, EmptyOrForeignGivesBadArgumentAndFreesNothing) {
  const long live = platform::hooks::LiveBlocks();
  MemBlock empty = libbase::kEmptyMemBlock;
  EXPECT_EQ(DestroyLut3d(&empty), kStatusBadArgument);
  MemBlock foreign = libbase::kEmptyMemBlock;
  ASSERT_EQ(libbase::MemBlockAlloc(64, &foreign), 0);
  // A block that did not come from CreateLut3d is refused and left allocated, so the caller still
  // frees it itself.
  EXPECT_EQ(DestroyLut3d(&foreign), kStatusBadArgument);
  EXPECT_NE(P(foreign.pointer), nullptr);
  libbase::MemBlockFree(&foreign);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

// Plain model of the interpolation: find each coordinate's interval by a
// forward search, compute the fraction from the node positions, walk from the
// base node one axis at a time in decreasing order of fraction, and weigh the
// four vertices by the differences of the sorted fractions.
std::vector<uint8_t> PlainInterpolate(const Table& t, const int g[3]) {
  // The model reads only the Table's node list and data vectors, never the lookup-table object, so
  // it checks the index and the tetrahedron table independently.
  const int c = static_cast<int>(t.nodes.size());
  int idx[3];
  int f[3];
  for (int a = 0; a < 3; ++a) {
    int j = 0;
    while (j + 1 < c && t.nodes[j + 1] <= g[a]) ++j;
    idx[a] = j;
    if (j == c - 1) {
      f[a] = 0;
    } else {
      const int w = t.nodes[j + 1] - t.nodes[j];
      // The same rounding rule as the index: for nodes 0, 10, 100 and 255 and coordinate 99, this
      // gives (89 * 65536 + 45) / 90 = 64808.
      f[a] = ((g[a] - t.nodes[j]) * 65536 + w / 2) / w;
    }
  }
  int order[3] = {0, 1, 2};
  // The stable sort keeps axis order 0, 1, 2 among equal fractions, so a tie steps the lower axis
  // first. The walk below then takes the axes in the resulting order.
  std::stable_sort(order, order + 3, [&](int x, int y) { return f[x] > f[y]; });
  auto at = [&](const int n[3], int j) {
    // Uses the same layout as the Table's data: node (n0, n1, n2) starts at ((n0 * c + n1) * c +
    // n2) * d.
    return static_cast<int64_t>(t.data[((static_cast<size_t>(n[0]) * c + n[1]) * c + n[2]) * t.d + j]);
  };
  int v[4][3];
  std::copy(idx, idx + 3, v[0]);
  for (int s = 1; s < 4; ++s) {
    std::copy(v[s - 1], v[s - 1] + 3, v[s]);
    // A step beyond the last node only ever carries weight 0; stay inside.
    if (v[s][order[s - 1]] + 1 < c) v[s][order[s - 1]] += 1;
  }
  const int64_t fa = f[order[0]], fb = f[order[1]], fc = f[order[2]];
  std::vector<uint8_t> out(t.d);
  for (int j = 0; j < t.d; ++j) {
    // The four weights 65536 - fa, fa - fb, fb - fc and fc add up to 65536. Adding 32768 before
    // the shift rounds to the nearest byte.
    const int64_t sum = at(v[0], j) * (65536 - fa) + at(v[1], j) * (fa - fb) + at(v[2], j) * (fb - fc) +
                        at(v[3], j) * fc + 32768;
    out[j] = static_cast<uint8_t>(sum >> 16);
  }
  return out;
}

std::vector<uint8_t> Interpolate(const Table& t, int g0, int g1, int g2) {
  std::vector<uint8_t> out(t.d);
  // The third argument tells the interpolation how many channels to write into out.
  InterpolateLut3d(t.lut(), static_cast<uint8_t>(g0), static_cast<uint8_t>(g1), static_cast<uint8_t>(g2), t.d,
                   out.data());
  return out;
}

// Four node lists: the even default list, an uneven one, one with 1-wide end intervals, and the
// two-node list.
const std::vector<std::vector<uint8_t>> kLists = {DefaultList(), {0, 10, 100, 255}, {0, 1, 2, 254, 255}, {0, 255}};

TEST(Lut3dInterpolate, NodesGiveTheirOwnBytes) {
  std::mt19937 rng(5);
  for (const auto& list : kLists) {
    // The generator advances once per byte, so every channel of every node gets its own random
    // value.
    Table t(list, 7, [&](uint8_t, uint8_t, uint8_t, int) { return static_cast<uint8_t>(rng()); });
    const size_t c = list.size();
    for (size_t i0 = 0; i0 < c; ++i0)
      for (size_t i1 = 0; i1 < c; ++i1)
        for (size_t i2 = 0; i2 < c; ++i2) {
          const size_t at = ((i0 * c + i1) * c + i2) * 7;
          std::vector<uint8_t> want(t.data.begin() + at, t.data.begin() + at + 7);
          // At a node all three fractions are 0, so the base vertex carries the full weight and
          // the stored bytes come back unchanged.
          ASSERT_EQ(Interpolate(t, list[i0], list[i1], list[i2]), want) << i0 << i1 << i2;
        }
  }
}

TEST(Lut3dInterpolate, LinearTablesAreExactEverywhere) {
  // Each channel linear in one input (or constant): tetrahedral interpolation
  // must give the function's value at every coordinate, on any node list.
  auto linear = [](uint8_t a, uint8_t b, uint8_t c, int j) -> uint8_t {
    switch (j) {
      case 0: return a;
      case 1: return static_cast<uint8_t>(255 - b);
      case 2: return c;
      default: return 77;
    }
  };
  for (const auto& list : kLists) {
    Table t(list, 4, linear);
    long wrong = 0;
    // Axes 0 and 1 step by 3 and 5 to keep the run short; axis 2 takes every value.
    for (int g0 = 0; g0 < 256; g0 += 3)
      for (int g1 = 0; g1 < 256; g1 += 5)
        for (int g2 = 0; g2 < 256; ++g2) {
          uint8_t out[4];
          InterpolateLut3d(t.lut(), static_cast<uint8_t>(g0), static_cast<uint8_t>(g1), static_cast<uint8_t>(g2), 4,
                           out);
          if (out[0] != g0 || out[1] != 255 - g1 || out[2] != g2 || out[3] != 77) {
            // Counts every miss but reports only the first five per node list.
            if (wrong++ < 5) ADD_FAILURE() << g0 << " " << g1 << " " << g2;
          }
        }
    EXPECT_EQ(wrong, 0) << list.size() << " nodes";
  }
}

TEST(Lut3dInterpolate, AgreesWithThePlainModel) {
  std::mt19937 rng(11);
  // The nodes of the lists together with their neighbours, so interval edges, ties and the last
  // node are all probed on each axis.
  const int probe[] = {0,   1,   2,   3,   7,   8,   9,   10,  15,  16,  17,  55,  99,
                       100, 127, 128, 129, 200, 239, 240, 241, 247, 248, 253, 254, 255};
  for (const auto& list : kLists) {
    Table t(list, 5, [&](uint8_t, uint8_t, uint8_t, int) { return static_cast<uint8_t>(rng()); });
    for (int a : probe)
      for (int b : probe)
        for (int c : probe) {
          const int g[3] = {a, b, c};
          ASSERT_EQ(Interpolate(t, a, b, c), PlainInterpolate(t, g)) << a << " " << b << " " << c;
        }
    // Random points on top of the probes, drawn from the same generator that filled the table.
    for (int k = 0; k < 20000; ++k) {
      const int g[3] = {static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)};
      ASSERT_EQ(Interpolate(t, g[0], g[1], g[2]), PlainInterpolate(t, g));
    }
  }
}

TEST(Lut3dInterpolate, WorkedFigureOfEqualWeights) {
  // Nodes 0, 4, 255: coordinates 2, 1, 3 give fractions 32768, 16384, 49152,
  // so entry 1 (f2 >= f0 > f1) and four weights of 16384 each. Node bytes 0,
  // 100, 200 and 255 at the base, +axis 2, +axis 2 +axis 0 and the far corner
  // give (16384 * 555 + 32768) >> 16 = 139.
  Table t({0, 4, 255}, 1, [](uint8_t a, uint8_t b, uint8_t c, int) -> uint8_t {
    if (a == 0 && b == 0 && c == 0) return 0;
    if (a == 0 && b == 0 && c == 4) return 100;
    if (a == 4 && b == 0 && c == 4) return 200;
    if (a == 4 && b == 4 && c == 4) return 255;
    // Any byte may stand at nodes whose weight is zero; 31 shows that none of them leaks into the
    // result.
    return 31;  // weight 0 at every other node
  });
  EXPECT_EQ(+t.lut()->index[2].fraction, 32768);
  EXPECT_EQ(+t.lut()->index[1].fraction, 16384);
  EXPECT_EQ(+t.lut()->index[3].fraction, 49152);
  // Each of the four vertices gets weight 16384, so the result is (16384 * (0 + 100 + 200 + 255) +
  // 32768) >> 16 = 139.
  EXPECT_EQ(Interpolate(t, 2, 1, 3), std::vector<uint8_t>{139});
}

}  // namespace

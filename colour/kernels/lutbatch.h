// The lookup-table method's conversion of keys, shared by both colour
// libraries: the plan of a run (lutplan.h), the conversion of one key, and
// the forms that convert many keys at once (a portable loop, AVX2, AVX-512),
// one of which is chosen once per process.
#pragma once

#include <cstdint>

#include "colour/kernels/lutplan.h"
#include "colour/kernels/pixelio.h"
#include "colour/tables/lut3d.h"

namespace colour {

// The gathers of the vector forms read max(4, channels) bytes at each
// vertex (lutplan.h). The farthest vertex is the far corner of the cell
// whose base is the table's last node, c (c^2 d + c d + d) bytes into the
// node data; the spare bytes after the node data hold that read for any
// d >= 3 (here checked for the smallest and largest tables).
constexpr bool FarCornerReadFits(uint8_t d, uint8_t c, uint32_t bytes) {
  const uint32_t cd = static_cast<uint32_t>(c) * d;
  const uint32_t farCorner = static_cast<uint32_t>(c) * (static_cast<uint32_t>(c) * cd + cd + d);
  return sizeof(Lut3d) + farCorner + bytes <= Lut3dBlockBytes(d, c);
}
static_assert(FarCornerReadFits(3, 2, 4) && FarCornerReadFits(3, 32, 4));
static_assert(FarCornerReadFits(4, 2, 4) && FarCornerReadFits(4, 32, 4));
static_assert(FarCornerReadFits(6, 2, 6) && FarCornerReadFits(7, 32, 7));
static_assert(!FarCornerReadFits(2, 17, 4), "a two-channel table is too short for a dword read");

// How the kernels convert a run by the lookup-table method.
enum class LutPath : uint8_t {
  kOnePixel,  // pixel by pixel: lookup, interpolation on a miss, store
  kPortable,  // misses in blocks, converted by a plain loop
  kAvx2,      // misses in blocks, 8 at a time
  kAvx512,    // misses in blocks, 16 at a time
};

// Whether this build and processor can take a path.
bool LutPathAvailable(LutPath path);
// The path of this process: chosen at the first call, the widest vector
// form available (else the one-pixel loop), unless QZ_LUT_PATH names an
// available one (onepixel, portable, avx2, avx512).
LutPath CurrentLutPath();
// Sets the path (tests and benchmarks compare them); false, and nothing
// changed, when it is not available.
bool SetLutPath(LutPath path);
const char* LutPathName(LutPath path);
// The block conversion of a path; null for kOnePixel.
LutKeysFn LutKeysOf(LutPath path);

// The plan of a run over a filled table of at least `channels` channels
// (4, 6 or 7) whose front end is `curve` and `tables`, with output curve j
// on channel j (`out` null: none). Each curve and table must be followed by
// 3 readable bytes of the same object (lutplan.h).
LutPlan MakeLutPlan(const Lut3d* lut, int channels, const uint8_t* curve,
                    const uint8_t* const tables[4], const uint8_t* const* out);

// Fills the plan's cells and axisFactors from its table (once per plan;
// the run loop calls it before the first block it converts together).
void FillLutCells(LutPlan* plan);

// One key by the plan: grid coordinates, D channels of the table, output
// curves when kOut; channel j in bits 8j to 8j + 7.
template <int D, bool kOut>
inline uint64_t ConvertLutKey(const LutPlan& plan, uint32_t key) {
  uint8_t g[3];
  GridCoordinates(plan.curve, plan.tables, key, g);
  // InterpolateLut3d, with the vertex offsets of the plan (indexed by the
  // comparison bits directly).
  const auto* index = static_cast<const Lut3d*>(plan.lut)->index;
  const Lut3dIndexEntry& e0 = index[g[0]];
  const Lut3dIndexEntry& e1 = index[g[1]];
  const Lut3dIndexEntry& e2 = index[g[2]];
  const int32_t f0 = e0.fraction, f1 = e1.fraction, f2 = e2.fraction;
  const uint8_t* v0 = plan.nodes + e0.offset[0] + e1.offset[1] + e2.offset[2];
  const int bits = TetraOrderBits(f0, f1, f2);
  uint8_t o[D];
  WeighTetrahedron(v0, v0 + plan.vertex1[bits], v0 + plan.vertex2[bits], v0 + plan.vertex3, f0, f1,
                   f2, D, o);
  uint64_t r = 0;
  for (int j = 0; j < D; ++j) {
    const uint8_t v = kOut ? plan.out[j][o[j]] : o[j];
    r |= static_cast<uint64_t>(v) << (8 * j);
  }
  return r;
}

}  // namespace colour

// The three-dimensional colour lookup table: a cube of c nodes per axis over
// three 8-bit inputs, d output bytes per node, with a per-input-value index
// table (fraction and the three axis offsets, already multiplied by the
// strides) and six tetrahedron vertex-offset triples, so a kernel interpolates
// with a few additions and no search. The layout is read directly by the
// kernels of both colour libraries: it must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "libbase/memblock.h"

namespace colour {

struct WCContext;
struct WC4DerivedParams;

inline constexpr uint32_t kLut3dMagic = 0xD6A32E10u;     // written by CreateLut3d
inline constexpr uint32_t kLut3dFillMark = 0x7AEDF393u;  // written by FillLut3d
inline constexpr uint8_t kLut3dMaxChannels = 16;

#pragma pack(push, 1)
// One entry per input value v: the fraction of v inside its node interval
// (16.16, 0 to 65535) and the byte offset of the interval's lower node along
// axis 0, 1 and 2.
struct Lut3dIndexEntry {
  int32_t fraction;
  uint32_t offset[3];
};
// Offsets from the base node of the three further vertices of a tetrahedron.
struct Lut3dTetra {
  int32_t vertex[3];
};
// Header of the block; the c*c*c*d node bytes follow it directly, then
// c*c*d + c*d + d + 1 spare bytes so the far corner of the last cell can be
// read without a bounds test.
struct Lut3d {
  uint32_t magic;
  uint32_t fillMark;
  uint8_t channels;      // d, output bytes per node
  uint32_t nodeBytes;    // c*c*c*d
  uint8_t nodesPerAxis;  // c
  uint32_t stride[3];    // c*c*d, c*d, d (axis 0 varies slowest)
  Lut3dIndexEntry index[256];
  Lut3dTetra tetra[6];
};
#pragma pack(pop)
static_assert(sizeof(Lut3dIndexEntry) == 16);
static_assert(sizeof(Lut3dTetra) == 12);
static_assert(offsetof(Lut3d, magic) == 0);
static_assert(offsetof(Lut3d, fillMark) == 4);
static_assert(offsetof(Lut3d, channels) == 8);
static_assert(offsetof(Lut3d, nodeBytes) == 9);
static_assert(offsetof(Lut3d, nodesPerAxis) == 13);
static_assert(offsetof(Lut3d, stride) == 14);
static_assert(offsetof(Lut3d, index) == 26);
static_assert(offsetof(Lut3d, tetra) == 26 + 4096);
static_assert(sizeof(Lut3d) == 26 + 4096 + 72);

inline uint8_t* Lut3dNodes(Lut3d* lut) { return reinterpret_cast<uint8_t*>(lut) + sizeof(Lut3d); }
inline const uint8_t* Lut3dNodes(const Lut3d* lut) { return reinterpret_cast<const uint8_t*>(lut) + sizeof(Lut3d); }

// Bytes of the whole block for d channels and c nodes per axis.
constexpr uint32_t Lut3dBlockBytes(uint8_t d, uint8_t c) {
  const uint32_t cd = static_cast<uint32_t>(c) * d;
  return static_cast<uint32_t>(c) * cd + cd + static_cast<uint32_t>(c) * c * cd + d + 4195u;
}

// The default node list: 0, 16, ..., 240, 255.
inline constexpr uint8_t kDefaultNodeCount = 17;
extern const uint8_t kDefaultNodes[kDefaultNodeCount];

// True for a node list a Lut3d accepts: 2 to 23 positions, first 0, strictly
// rising, last 255 (23 is the room each list has in the context).
bool ValidNodeList(std::span<const uint8_t> nodes);

// Allocates an unfilled table: 0, or -108 when d > 16 or out of memory
// (nothing is allocated then).
int16_t CreateLut3d(uint8_t d, uint8_t c, libbase::MemBlock* block);
// Fills a created table from interleaved node data (c*c*c*d bytes, node
// (i0, i1, i2) at i0*c*c*d + i1*c*d + i2*d) and its node list (c bytes):
// 0, or -128 when the block is not a created table, the list is bad or a span
// is shorter than the table needs (the object then stays as created).
int16_t FillLut3d(std::span<const uint8_t> data, std::span<const uint8_t> nodes, libbase::MemBlock* block);
// Frees a table: 0, or -128 when the descriptor is empty or not a table.
int16_t DestroyLut3d(libbase::MemBlock* block);

// The tetrahedron entry of a cell from the order of its three fractions,
// indexed by three comparison bits: bit 0 f1 > f2, bit 1 f0 > f2, bit 2
// f0 > f1. These are the comparisons of the stated choice (f1 - f2 <= 0
// first, then f0 - f2, then f0 - f1), so every tie falls on the same entry:
//   000 entry 0 (f2 >= f1 >= f0)   100 entry 1 (f2 >= f0 > f1)
//   110 entry 2 (f0 > f2 >= f1)    001 entry 3 (f1 > f2 >= f0)
//   011 entry 4 (f1 >= f0 > f2)    111 entry 5 (f0 > f1 > f2)
// 010 and 101 cannot occur (f0 > f2 >= f1 >= f0, f0 > f1 > f2 >= f0); they
// map to the entries the stated tests would reach, 2 and 3.
inline constexpr uint8_t kTetraOfOrder[8] = {0, 3, 2, 4, 1, 3, 2, 5};

inline int TetraOrderBits(int32_t f0, int32_t f1, int32_t f2) {
  return static_cast<int>(f1 > f2) | (static_cast<int>(f0 > f2) << 1) | (static_cast<int>(f0 > f1) << 2);
}

// The weighted sum of one tetrahedron: v0 the base node, v1 to v3 its
// further vertices, f0 to f2 the fractions of the three axes. With
// a >= b >= c the fractions in decreasing order (from min and max, no
// branch), channel j (of d) is
//   (V0[j](65536 - a) + V1[j](a - b) + V2[j](b - c) + V3[j]c + 32768) >> 16
// in signed 32-bit arithmetic (the weights sum to 65536, so 0 to 255).
inline void WeighTetrahedron(const uint8_t* v0, const uint8_t* v1, const uint8_t* v2, const uint8_t* v3, int32_t f0,
                             int32_t f1, int32_t f2, int d, uint8_t* out) {
  const int32_t hi01 = f0 > f1 ? f0 : f1, lo01 = f0 > f1 ? f1 : f0;
  const int32_t a = hi01 > f2 ? hi01 : f2;
  const int32_t c = lo01 < f2 ? lo01 : f2;
  const int32_t b = f0 + f1 + f2 - a - c;
  const int32_t w0 = 65536 - a, w1 = a - b, w2 = b - c, w3 = c;
  for (int j = 0; j < d; ++j) {
    out[j] = static_cast<uint8_t>((v0[j] * w0 + v1[j] * w1 + v2[j] * w2 + v3[j] * w3 + 32768) >> 16);
  }
}

// Tetrahedral interpolation at grid coordinates g0, g1, g2 of a filled table,
// d output bytes into out: the per-pixel step of the lookup-table kernels.
// The tetrahedron entry comes from the three comparison bits, so no branch
// depends on the pixel.
inline void InterpolateLut3d(const Lut3d* lut, uint8_t g0, uint8_t g1, uint8_t g2, int d, uint8_t* out) {
  const Lut3dIndexEntry& e0 = lut->index[g0];
  const Lut3dIndexEntry& e1 = lut->index[g1];
  const Lut3dIndexEntry& e2 = lut->index[g2];
  const int32_t f0 = e0.fraction, f1 = e1.fraction, f2 = e2.fraction;
  const uint8_t* v0 = Lut3dNodes(lut) + e0.offset[0] + e1.offset[1] + e2.offset[2];
  const Lut3dTetra& tt = lut->tetra[kTetraOfOrder[TetraOrderBits(f0, f1, f2)]];
  WeighTetrahedron(v0, v0 + tt.vertex[0], v0 + tt.vertex[1], v0 + tt.vertex[2], f0, f1, f2, d, out);
}

// Stored layout of a lookup-table resource: the planar node data, optionally
// behind the marker and a head kind byte (kLutHeadPlain: the data follows;
// kLutHeadWithNodes: a node count and list follow, then the data; any other
// kind: the data starts at offset 0).
inline constexpr uint8_t kLutTableMarker[4] = {0xFF, 0x00, 0xFF, 0x00};
inline constexpr uint8_t kLutHeadPlain = 0;
inline constexpr uint8_t kLutHeadWithNodes = 1;

// Loaders of the table path. They act on the table chosen by the context's
// lutSelect (0 correctionLut, 1 conversionLut) and read the library named in
// the derived block.
//
// LoadLutNodes: reads the node list (resource or default) and the list in the
// table's own header, stores it in the context and creates the table.
int16_t LoadLutNodes(WCContext* context, const WC4DerivedParams* derived);
// LoadLut3d: reads the table resource again and fills the table from it.
int16_t LoadLut3d(WCContext* context, const WC4DerivedParams* derived);
// LoadLutData: fills the selected table from planar node data (channel j's
// c*c*c bytes at j*c*c*c); -128 when the data is shorter than that.
int16_t LoadLutData(std::span<const uint8_t> planar, WCContext* context);
// CloseLut3d: destroys the selected table.
void CloseLut3d(WCContext* context);

}  // namespace colour

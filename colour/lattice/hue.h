// The hue lattice: 945 nodes of ink amounts laid out as a hexagon of hue and
// chroma (217 columns in 9 rings) with a column of black levels on every
// hexagon point, built once per context from the 729-node kind-18 table of
// the own resources. The seven-ink engine is what conversion method 7
// separates on; the six- and four-ink engines (methods 5 and 6) are the same
// design with six-value nodes and are built but never read.
//
// Geometry. A column of ring r (1 to 8) at position k lies in sector
// f = k / r at offset g = k % r; its nodes stand for K = 32 * level and
// chromatic values whose largest is 32 * r. Ring 0 is the gray column.
// Columns are numbered ring by ring and stored column by column, each from
// level 0 up: the gray column has 9 nodes, a column of ring r has 10 - r.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/params/legacyparams.h"
#include "libbase/memblock.h"

namespace colour {

inline constexpr int kLatticeRings = 9;  // ring 0 (gray) to ring 8
inline constexpr int kLatticeColumns = 217;
inline constexpr uint32_t kLatticeNodes = 945;
inline constexpr uint32_t kLatticeTableNodes = 729;  // 9 x 9 x 9 grid points
inline constexpr int kLatticeStep = 32;
inline constexpr uint16_t kLatticeTableKind = 18;
inline constexpr int16_t kPrismKeyUnset = -128;

// First lattice node of each ring's columns, and the first table node.
inline constexpr uint32_t kRingFirstNode[kLatticeRings] = {0, 9, 63, 159, 285, 429, 579, 723, 849};
inline constexpr uint32_t kRingFirstTableNode[kLatticeRings] = {0, 9, 57, 141, 249, 369, 489, 597, 681};

// Nodes per column of ring r in the lattice and in the table.
constexpr uint32_t ColumnHeight(int ring) { return ring == 0 ? 9u : 10u - static_cast<uint32_t>(ring); }
constexpr uint32_t TableColumnHeight(int ring) { return ring == 0 ? 9u : 9u - static_cast<uint32_t>(ring); }

// First node of the column at position k of ring r (k < 6 r; 0 for ring 0).
constexpr uint32_t ColumnStart(int ring, int position) {
  return kRingFirstNode[ring] + static_cast<uint32_t>(position) * ColumnHeight(ring);
}

// Splits a value 0-255 into a 32-step cell, the fraction within it and the
// fraction's complement.
struct SplitTable {
  uint16_t entries;  // 256
  uint8_t step;      // 32
  uint8_t cell[256];
  uint8_t fraction[256];
  uint8_t remainder[256];
};
static_assert(offsetof(SplitTable, step) == 2);
static_assert(offsetof(SplitTable, cell) == 3);
static_assert(offsetof(SplitTable, fraction) == 259);
static_assert(offsetof(SplitTable, remainder) == 515);
static_assert(sizeof(SplitTable) == 772);

// First nodes of the three columns of one triangle of a sector.
struct TriangleColumns {
  uint32_t a;
  uint32_t b;
  uint32_t c;
};
static_assert(sizeof(TriangleColumns) == 12);

// One lattice node: W signed 16-bit ink amounts. Seven inks in the order
// K, Y, M, C, extra 3, extra 2, extra 1; six inks K, Y, M, C, extra 2,
// extra 1; four inks K, Y, M, C and two spare values.
template <int W>
struct HueNode {
  int16_t value[W];
};

// The engine record, one zero-filled block. Only the prism memo changes
// after the build.
template <int W>
struct HueLattice {
  SplitTable levelSplit;   // K coordinate
  SplitTable chromaSplit;  // the two in-sector coordinates
  // Sector 0-5, row i, column j: the triangle's columns A, B, C. Rows and
  // columns with i + j <= 7 are upward triangles, the rest downward.
  TriangleColumns sectorTriangles[6][8][8];
  uint32_t nodeCount;        // 945
  uint32_t tableNodeCount;   // 729
  HueNode<W> prismNodes[6];  // A l, A l+1, B l, B l+1, C l, C l+1
  int16_t prismKey[4];       // sector code, row, column, level
  uint16_t built;            // 1 once the nodes are filled
  HueNode<W> nodes[kLatticeNodes];
};

// The seven-ink engine of conversion method 7, held by the context.
struct HueEngine : HueLattice<7> {};
// The six- and four-ink engines of methods 6 and 5 (four values filled).
struct SixInkEngine : HueLattice<6> {};
struct FourInkEngine : HueLattice<6> {};

static_assert(offsetof(HueEngine, chromaSplit) == 772);
static_assert(offsetof(HueEngine, sectorTriangles) == 1544);
static_assert(offsetof(HueEngine, nodeCount) == 6152);
static_assert(offsetof(HueEngine, tableNodeCount) == 6156);
static_assert(offsetof(HueEngine, prismNodes) == 6160);
static_assert(offsetof(HueEngine, prismKey) == 6244);
static_assert(offsetof(HueEngine, built) == 6252);
static_assert(offsetof(HueEngine, nodes) == 6254);
static_assert(sizeof(HueEngine) == 19484);
static_assert(offsetof(SixInkEngine, prismKey) == 6232);
static_assert(offsetof(SixInkEngine, built) == 6240);
static_assert(offsetof(SixInkEngine, nodes) == 6242);
static_assert(sizeof(SixInkEngine) == 17584);
static_assert(sizeof(FourInkEngine) == sizeof(SixInkEngine));

// Kind-18 entry sizes: 729 nodes of seven, six or four bytes.
inline constexpr uint32_t kSevenInkTableBytes = kLatticeTableNodes * 7;  // 5103
inline constexpr uint32_t kSixInkTableBytes = kLatticeTableNodes * 6;    // 4374
inline constexpr uint32_t kFourInkTableBytes = kLatticeTableNodes * 4;   // 2916

// Reads the own-table entry of a kind chosen by the derived parameters into
// destination. *length is the largest entry destination takes; on success it
// becomes the entry's length. Returns 0 or a negative status (-108 resource
// missing, -118 entry too long or no matching row). The context build passes
// the own-table reader, ReadTable.
using OwnTableReader = int16_t (*)(uint16_t kind, const DerivedParams& params, void* destination, uint32_t* length);

// The line through P at 224 and T at 255, read at 256, to the nearest
// integer: (|N| + 15) / 31 with the sign of N, N = 32 T - P (31 is odd, so
// there is no tie). May lie outside 0-255.
constexpr int16_t ExtendLine(int32_t p, int32_t t) {
  const int32_t n = 32 * t - p;
  const int32_t q = ((n < 0 ? -n : n) + 15) / 31;
  return static_cast<int16_t>(n < 0 ? -q : q);
}

// Stores null through where, then allocates a zero-filled engine into block
// and presets it: 0, or -108 with the pointer null when out of memory.
int16_t CreateSevenInkEngine(HueEngine** where, libbase::MemBlock* block);
// Reads the kind-18 entry (at most 5103 bytes; a shorter one leaves the rest
// zero) through read and fills the lattice. 0 at once when already built;
// -108 when a scratch block cannot be had; else the reader's status. A failed
// build leaves the engine unbuilt and frees its scratch.
int16_t BuildSevenInkEngine(HueEngine* engine, const DerivedParams& params, OwnTableReader read);
// Unpacks the table's seven planes per column into nodes and builds the
// lattice: 0, or -108 when the scratch list cannot be had.
int16_t FillSevenInkNodes(HueEngine* engine, std::span<const uint8_t, kSevenInkTableBytes> table);
// Fills the split and triangle tables and the 945 nodes from the 729 table
// nodes in column order.
void BuildHueLattice(HueEngine* engine, std::span<const HueNode<7>, kLatticeTableNodes> tableNodes);

// Frees an engine of any width through its block. The block is freed even
// when the pointer is null, so a block whose pointer was never stored does
// not leak; an empty block makes this a no-op. The pointer itself is left to
// the caller.
void DestroyHueEngine(const void* engine, libbase::MemBlock* block);

// Fills every table the separation reads (split tables, sector triangles)
// and the nodes from the table nodes; shared by the three widths. The
// four-ink lattice uses the same nearest-integer extension as the others.
template <int W>
void BuildLattice(HueLattice<W>* engine, std::span<const HueNode<W>, kLatticeTableNodes> tableNodes);

}  // namespace colour

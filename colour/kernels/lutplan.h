// What the batched conversion of the lookup-table method reads, as plain
// data: the grid front end's tables, the Lut3d's node data, index table and
// tetrahedron offsets, and the output curves. The vector files include this
// header alone, and the type it takes from params/lutkeys.h (no inline
// function of another header is compiled with their instruction sets, so no
// such copy can end up in the portable code).
//
// Reads past the end of a table. A vector gather reads four bytes where it
// needs one: a byte table is read at entries v to v + 3 (v <= 255), so each
// curve and table must be followed by at least 3 readable bytes of the same
// object (the contexts pin this with static_asserts), and the node data is
// read four bytes at a vertex (and, above four channels, four bytes at
// vertex + d - 4), which the Lut3d's spare bytes after the node data cover
// for d >= 3 (lutbatch.h pins it).
#pragma once

#include <cstdint>

#include "colour/params/lutkeys.h"

namespace colour {

struct LutPlan {
  // Front end: key channel i through `curve`, the minimum m of the three,
  // each excess through tables[i] and m through tables[3]; coordinate
  // i = 255 - (tables[i][x_i - m] + tables[3][m]), 0 when that passes 255.
  const uint8_t* curve;
  const uint8_t* tables[4];
  // The table: node data, the 256 index entries (16 bytes each: fraction,
  // offset along axis 0, 1, 2), the offsets of vertices 1 and 2 by the
  // three comparison bits of the fractions (lut3d.h), and of vertex 3.
  const uint8_t* nodes;
  const uint8_t* index;
  int32_t vertex1[8];
  int32_t vertex2[8];
  int32_t vertex3;
  int32_t channels;       // 4, 6 or 7 interpolated
  const uint8_t* out[7];  // output curve of each channel; all null: none
  const void* lut;        // the Lut3d itself (the portable code)
};

// The vector forms of LutKeysFn (params/lutkeys.h; null where the build
// has none).
LutKeysFn LutKeysAvx2();
LutKeysFn LutKeysAvx512();

}  // namespace colour

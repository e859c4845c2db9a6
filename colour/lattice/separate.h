// Seven-ink separation (conversion method 7): one colour, given as a black
// term K and chromatic values C, M, Y, to seven ink amounts by interpolation
// in the seven-ink hue lattice. The order of C, M and Y picks one of six hue
// sectors (or the gray axis), two in-sector coordinates pick a triangle of
// three columns, K picks two levels; the result is the weighted sum of the
// six nodes of that prism, weights out of 1024.
//
// Inline so the method-7 kernels compile it into their pixel loops: a few
// comparisons, table lookups and 48 products per pixel, no division, no
// allocation. The engine's prism memo keeps the six nodes of the last prism.
#pragma once

#include <cstdint>

#include "colour/lattice/hue.h"

namespace colour {

// Seven signed 16-bit values in the node order. On entry K, Y, M, C are the
// colour (extra values not read); on return all seven hold ink amounts, each
// 0 or more (values above 255 occur near the lattice's top and outer edge;
// callers limit them).
struct SeparationRecord {
  int16_t value[7];
};
static_assert(sizeof(SeparationRecord) == 14);

enum SeparationIndex : int {
  kSepK = 0,
  kSepY = 1,
  kSepM = 2,
  kSepC = 3,
  kSepExtra3 = 4,
  kSepExtra2 = 5,
  kSepExtra1 = 6,
};

// Weighted sum over the memo's six nodes: wa weighs B, wb weighs C, the rest
// of 32 weighs A; the level fraction of K weighs level l + 1. A negative sum
// gives 0, else the sum / 1024 with the fraction dropped.
inline void InterpolatePrism(SeparationRecord* record, int32_t wa, int32_t wb, int32_t k, const HueEngine* engine) {
  const int32_t wc = engine->chromaSplit.step - wa - wb;
  const int32_t fl = engine->levelSplit.fraction[k];
  const int32_t gl = engine->levelSplit.remainder[k];
  const int32_t w0 = wc * gl, w1 = wc * fl, w2 = wa * gl, w3 = wa * fl, w4 = wb * gl, w5 = wb * fl;
  const HueNode<7>* p = engine->prismNodes;
  for (int v = 0; v < 7; ++v) {
    const int32_t s = w0 * p[0].value[v] + w1 * p[1].value[v] + w2 * p[2].value[v] + w3 * p[3].value[v] +
                      w4 * p[4].value[v] + w5 * p[5].value[v];
    record->value[v] = static_cast<int16_t>(s < 0 ? 0 : s >> 10);
  }
}

// Places (a, b) in the sector's triangle table, reloads the prism memo when
// the prism (code, row, column, level) changed, and interpolates. a + b and
// K + a + b are at most 255, so every node read lies in its column.
inline void InterpolateHueSector(int16_t code, int32_t a, int32_t b, SeparationRecord* record,
                                 const TriangleColumns (*triangles)[8], int32_t k, HueEngine* engine) {
  const SplitTable& cs = engine->chromaSplit;
  const int32_t ia = cs.cell[a];
  const int32_t ib = cs.cell[b];
  const int32_t fa = cs.fraction[a];
  const int32_t fb = cs.fraction[b];
  int32_t row, column, wa, wb;
  if (fa + fb > cs.step) {  // downward triangle
    row = 7 - ia;
    column = 7 - ib;
    wa = cs.remainder[a];
    wb = cs.remainder[b];
  } else {  // upward, the diagonal included
    row = ia;
    column = ib;
    wa = fa;
    wb = fb;
  }
  const int32_t l = engine->levelSplit.cell[k];
  int16_t* key = engine->prismKey;
  if (key[0] != code || key[1] != row || key[2] != column || key[3] != l) {
    const TriangleColumns& t = triangles[row][column];
    const HueNode<7>* nodes = engine->nodes;
    HueNode<7>* p = engine->prismNodes;
    p[0] = nodes[t.a + l];
    p[1] = nodes[t.a + l + 1];
    p[2] = nodes[t.b + l];
    p[3] = nodes[t.b + l + 1];
    p[4] = nodes[t.c + l];
    p[5] = nodes[t.c + l + 1];
    key[0] = code;
    key[1] = static_cast<int16_t>(row);
    key[2] = static_cast<int16_t>(column);
    key[3] = static_cast<int16_t>(l);
  }
  InterpolatePrism(record, wa, wb, k, engine);
}

// C = M = Y: between two nodes of the gray column by K alone. The memo is
// neither read nor changed.
inline void SeparateGrayAxis(SeparationRecord* record, int32_t k, const HueEngine* engine) {
  const int32_t l = engine->levelSplit.cell[k];
  const int32_t f = engine->levelSplit.fraction[k];
  const int32_t g = engine->levelSplit.remainder[k];
  const HueNode<7>& lo = engine->nodes[l];
  const HueNode<7>& hi = engine->nodes[l + 1];
  for (int v = 0; v < 7; ++v) {
    const int32_t s = (hi.value[v] * f + lo.value[v] * g) >> 5;  // arithmetic shift
    record->value[v] = static_cast<int16_t>(s < 0 ? 0 : s);
  }
}

inline int32_t ClampToByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Separates the record's colour on a built engine; always 0. A colour
// outside the lattice is clamped into it first: each of K, C, M, Y to 0-255,
// then K to at most 255 minus the largest chromatic value (the lattice has
// no nodes above K + chroma = 255 for the splits to reach). The callers'
// clamps keep colours inside already, so this changes nothing for them. The
// smallest of C, M, Y does not place the colour; when the two smaller are
// equal, the one after the largest in the order C, M, Y, C is the one left
// out (Y largest drops C, M drops Y, C drops M).
inline int16_t SeparateSevenInks(SeparationRecord* record, HueEngine* engine) {
  const int32_t c = ClampToByte(record->value[kSepC]);
  const int32_t m = ClampToByte(record->value[kSepM]);
  const int32_t y = ClampToByte(record->value[kSepY]);
  const int32_t largest = c > m ? (c > y ? c : y) : (m > y ? m : y);
  int32_t k = ClampToByte(record->value[kSepK]);
  k = k < 255 - largest ? k : 255 - largest;

  const TriangleColumns(*const sector)[8][8] = engine->sectorTriangles;
  if (y > c) {
    if (y < m) {
      InterpolateHueSector(3, m - y, y, record, sector[5], k, engine);  // M > Y > C
    } else if (m < c) {
      InterpolateHueSector(5, y - c, c, record, sector[1], k, engine);  // Y > C > M
    } else {
      InterpolateHueSector(1, m, y - m, record, sector[0], k, engine);  // Y >= M >= C
    }
  } else if (y < m) {
    if (m < c) {
      InterpolateHueSector(6, c - m, m, record, sector[3], k, engine);  // C > M > Y
    } else {
      InterpolateHueSector(2, c, m - c, record, sector[4], k, engine);  // M >= C >= Y
    }
  } else if (m < c) {
    InterpolateHueSector(4, y, c - y, record, sector[2], k, engine);  // C >= Y >= M
  } else {
    SeparateGrayAxis(record, k, engine);  // C = M = Y
  }
  return 0;
}

}  // namespace colour

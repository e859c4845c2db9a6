/*
 * Plain integer models of several colour-conversion paths, each computed directly from a
 * WCContext's tables and checked with gtest. ByCurves gives CMYK through hue tables and UCR
 * curves. ByTable and CorrectByTable run a 3D table through Interpolate. ByLattice blends engine
 * nodes on a ring lattice through Separate. CorrectByMatrix and ColourMatch model RGB correction
 * and matching. Most paths pass each input through inputCurves[0] or toneCurves[0], split off a
 * grey part through hueTables[3], and finish with outputCurves lookups. LatticeColumns is built
 * once and shared by LatticeTable, ColumnOf and Separate, so a lattice table and the node start
 * offsets follow the same column order.
 */
#include "plainmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace plain {

// Finds the minimum channel m after the input curve and takes black from hueTables[3] at that
// minimum. Each other channel reads its hue table at its distance above the minimum, limited so
// that value plus black stays at or below 255. Method 1 adds the plain UCR curves. Other methods
// scale UCR by a gain read at black plus a chroma index.
Inks ByCurves(const colour::WCContext& ctx, int method, int r, int g, int b) {
  const int in[3] = {r, g, b};
  uint32_t x[3];
  for (int i = 0; i < 3; ++i) x[i] = ctx.inputCurves[0][in[i]];
  int m;
  // Ties: (5,5,9) gives m = 1, while (5,9,5) and (5,5,5) give m = 2.
  if (x[0] < x[1] && x[0] < x[2]) m = 0;
  else if (x[1] <= x[0] && x[1] < x[2]) m = 1;
  else m = 2;
  const uint32_t k = ctx.hueTables[3][x[m]];
  uint32_t v[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i == m) continue;
    v[i] = ctx.hueTables[i][x[i] - x[m]];
    // For example, with k = 200 a table value of 80 is cut to 55.
    if (v[i] + k > 255) v[i] = 255 - k;
  }
  // a is the lower-indexed channel of the two, bb the higher.
  int a = -1, bb = -1;  // the two non-minimum channels
  for (int i = 0; i < 3; ++i) {
    if (i == m) continue;
    if (a < 0) a = i;
    else bb = i;
  }
  const uint32_t vmax = v[a] > v[bb] ? v[a] : v[bb];
  const uint32_t vmin = v[a] > v[bb] ? v[bb] : v[a];
  // Weight number (1-6) by minimum channel, then ink.
  int weightNo[3][3] = {};
  weightNo[0][1] = 3;
  weightNo[0][2] = 5;  // minimum C
  weightNo[1][0] = 1;
  weightNo[1][2] = 6;  // minimum M
  weightNo[2][0] = 2;
  weightNo[2][1] = 4;  // minimum Y
  uint32_t chroma[3] = {0, 0, 0};
  for (int i : {a, bb}) {
    const int32_t w = ctx.hueMixWeights[weightNo[m][i] - 1];
    // Adds w/64 of the smaller value, with rounding. For v = 100, w = 32, vmin = 40: (6400 + 1280
    // + 32) >> 6 = 120.
    chroma[i] = (64u * v[i] + static_cast<uint32_t>(w) * vmin + 32u) >> 6;
  }
  uint32_t out[3];
  uint32_t black;
  if (method == 1) {
    for (int i = 0; i < 3; ++i) out[i] = chroma[i] + ctx.ucrCurves[i][k];
    black = ctx.blackGenCurve[k];
  } else {
    uint32_t index = 0;
    // d is the headroom above the minimum. When it is 0 the index stays 0 and no division happens.
    const uint32_t d = 255 - x[m];
    if (d != 0) {
      const int maxInk = v[a] >= v[bb] ? a : bb;
      const uint32_t num = uint32_t(ctx.chromaWeights[maxInk]) * (vmax - vmin) +
                           uint32_t(ctx.chromaWeights[3 + m]) * vmin;
      index = uint16_t(num / d);
      // Method 4 also scales the index by vmax/d. Both results are cut to 16 bits.
      if (method == 4) index = uint16_t(index * vmax / d);
    }
    uint32_t slot = k + index;
    // Capped so the gain and black-ratio tables are read at slot 511 at most.
    if (slot > 511) slot = 511;
    const uint32_t gain = ctx.ucrGainTable[slot];
    for (int i = 0; i < 3; ++i) {
      // gain is in 128ths, so a gain of 128 leaves the UCR value unchanged.
      const uint32_t u = (ctx.ucrCurves[i][k] * gain) >> 7;
      if (i == m) {
        out[i] = u;
      } else {
        // f is in 64ths and shrinks as chroma grows. With damping 128 and chroma 64, f = 64 - 32 =
        // 32, so half of u is added.
        const uint32_t f = 64u - ((uint32_t(ctx.ucrDamping) * chroma[i]) >> 8);
        out[i] = chroma[i] + ((u * f) >> 6);
      }
    }
    black = (ctx.blackRatioTable[slot] * k) >> 7;
  }
  // Clamping keeps every output-curve index within 0 to 255.
  for (auto& o : out)
    if (o > 255) o = 255;
  if (black > 255) black = 255;
  return {ctx.outputCurves[0][out[0]], ctx.outputCurves[1][out[1]], ctx.outputCurves[2][out[2]],
          ctx.outputCurves[3][black]};
}

// Tetrahedral interpolation on a cube with c nodes per axis at positions t.nodes and t.d channels
// per node. Node (i0, i1, i2) is stored at ((i0*c + i1)*c + i2)*d. Fractions are 16.16 fixed
// point.
std::vector<uint8_t> Interpolate(const Table& t, int g0, int g1, int g2) {
  const int c = static_cast<int>(t.nodes.size());
  const int g[3] = {g0, g1, g2};
  int cell[3];
  int64_t f[3];
  for (int a = 0; a < 3; ++a) {
    int j = 0;
    while (j + 1 < c && t.nodes[j + 1] <= g[a]) ++j;
    cell[a] = j;
    if (j == c - 1) {
      f[a] = 0;
    } else {
      const int64_t span = t.nodes[j + 1] - t.nodes[j];
      // Rounded to the nearest step. For nodes 0 and 32 and value 8: (8*65536 + 16)/32 = 16384, a
      // quarter.
      f[a] = ((g[a] - t.nodes[j]) * 65536 + span / 2) / span;
    }
  }
  // Vertex steps by the order of the fractions; ties as in the kernels.
  int first, second;
  // The axis with the largest fraction is stepped first and the next largest second. With all
  // fractions equal, first is 2 and second is 1.
  if (f[1] <= f[2]) {
    if (f[0] <= f[2]) {
      if (f[0] <= f[1]) {
        first = 2;
        second = 1;
      } else {
        first = 2;
        second = 0;
      }
    } else {
      first = 0;
      second = 2;
    }
  } else if (f[0] <= f[2]) {
    first = 1;
    second = 2;
  } else if (f[0] <= f[1]) {
    first = 1;
    second = 0;
  } else {
    first = 0;
    second = 1;
  }
  const int third = 3 - first - second;
  auto node = [&](int s0, int s1, int s2, int ch) -> int64_t {
    int i[3] = {cell[0] + s0, cell[1] + s1, cell[2] + s2};
    for (int a = 0; a < 3; ++a) {
      if (i[a] >= c) i[a] = c - 1;  // a step past the last node weighs 0
    }
    return t.data[((static_cast<size_t>(i[0]) * c + i[1]) * c + i[2]) * t.d + ch];
  };
  const int64_t a = f[first], b = f[second], cc = f[third];
  std::vector<uint8_t> out(t.d);
  for (int ch = 0; ch < t.d; ++ch) {
    int s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
    s1[first] = 1;
    s2[first] = 1;
    s2[second] = 1;
    // The four weights sum to 65536, and adding 32768 rounds before the shift.
    const int64_t v = node(0, 0, 0, ch) * (65536 - a) + node(s1[0], s1[1], s1[2], ch) * (a - b) +
                      node(s2[0], s2[1], s2[2], ch) * (b - cc) + node(1, 1, 1, ch) * cc + 32768;
    out[ch] = static_cast<uint8_t>(v >> 16);
  }
  return out;
}

// Each grid coordinate is 255 minus (hue value + black), or 0 when that sum exceeds 255. The first
// inks interpolated channels then go through their output curves.
std::vector<uint8_t> ByTable(const colour::WCContext& ctx, const Table& t, int inks, int r, int g, int b) {
  const int in[3] = {r, g, b};
  int x[3];
  for (int i = 0; i < 3; ++i) x[i] = ctx.inputCurves[0][in[i]];
  const int m = std::min({x[0], x[1], x[2]});
  const int k = ctx.hueTables[3][m];
  int grid[3];
  for (int i = 0; i < 3; ++i) {
    const int v = ctx.hueTables[i][x[i] - m] + k;
    grid[i] = v > 255 ? 0 : 255 - v;
  }
  std::vector<uint8_t> o = Interpolate(t, grid[0], grid[1], grid[2]);
  std::vector<uint8_t> inksOut(inks);
  for (int i = 0; i < inks; ++i) inksOut[i] = ctx.outputCurves[i][o[i]];
  return inksOut;
}

// Each channel is 255 minus (ink + black), with 0 at the floor. For example, c = 50 and k = 100
// give 105, and c = 100 and k = 200 give 0.
void InksToRgb(const Inks& i, uint8_t* r, uint8_t* g, uint8_t* b) {
  auto one = [&](int ink) {
    int s = ink + i.k;
    return uint8_t(255 - (s > 255 ? 255 : s));
  };
  *r = one(i.c);
  *g = one(i.m);
  *b = one(i.y);
}

}  // namespace plain

namespace plain {

// Built on the first call. Ring 0 is one column of height 9, and ring r has 6r columns of height
// 10 - r, which gives 217 columns for rings 0 to 8. start adds up the heights, giving each
// column's first index in the flat node array.
const std::vector<LatticeColumn>& LatticeColumns() {
  static const std::vector<LatticeColumn> columns = [] {
    std::vector<LatticeColumn> v;
    int start = 0;
    for (int r = 0; r <= 8; ++r) {
      const int count = r == 0 ? 1 : 6 * r;
      const int height = r == 0 ? 9 : 10 - r;
      for (int k = 0; k < count; ++k) {
        LatticeColumn col{r, k, start, height, 0, 0, 0};
        if (r > 0) {
          // f picks one of six sectors and g the position within it. For r = 2, k = 5: f = 2, g =
          // 1, so c = 2, y = 1, m = 0.
          const int f = k / r, g = k % r;
          // Sector: largest, middle, and whether the middle falls with g.
          switch (f) {
            case 0:
              col.y = r;
              col.m = r - g;
              break;
            case 1:
              col.y = r;
              col.c = g;
              break;
            case 2:
              col.c = r;
              col.y = r - g;
              break;
            case 3:
              col.c = r;
              col.m = g;
              break;
            case 4:
              col.m = r;
              col.c = r - g;
              break;
            default:
              col.m = r;
              col.y = g;
              break;
          }
        }
        v.push_back(col);
        start += height;
      }
    }
    return v;
  }();
  return columns;
}

// For each column in LatticeColumns order, writes 7 planes one after another. Each plane holds h
// nodes, with node j at (c + j, m + j, y + j).
std::vector<uint8_t> LatticeTable(int (*fn)(int ci, int mi, int yi, int plane)) {
  std::vector<uint8_t> t;
  for (const LatticeColumn& col : LatticeColumns()) {
    const int h = col.ring == 0 ? 9 : 9 - col.ring;  // table nodes per column
    for (int p = 0; p < 7; ++p) {
      for (int j = 0; j < h; ++j) {
        t.push_back(static_cast<uint8_t>(fn(col.c + j, col.m + j, col.y + j, p)));
      }
    }
  }
  return t;
}

namespace {

// The column standing for (C, M, Y) in steps, smallest 0.
const LatticeColumn& ColumnOf(int c, int m, int y) {
  // Linear search. With no match it records a gtest failure and returns the ring-0 column so the
  // caller can go on.
  for (const LatticeColumn& col : LatticeColumns()) {
    if (col.c == c && col.m == m && col.y == y) return col;
  }
  ADD_FAILURE() << "no column for " << c << " " << m << " " << y;
  return LatticeColumns()[0];
}

// Node order of the lattice: K, Y, M, C, extra 3, extra 2, extra 1.
constexpr int kNodeValueOfInk[7] = {3, 2, 1, 0, 6, 5, 4};

}  // namespace

// k gives a level l and a fraction fl in 32nds along a column. Grey input reads the ring-0 column
// directly. Otherwise the sector case gives in-sector coordinates (a, b), which are split into
// 32-wide cells and a triangle of three weighted vertices. Each vertex maps back to a lattice
// column, is interpolated in k and added to the sum. Negative results become 0.
std::vector<int> Separate(const colour::HueEngine& e, int k, int c, int m, int y) {
  EXPECT_TRUE(k >= 0 && k <= 255 && c >= 0 && m >= 0 && y >= 0 && c + k <= 255 && m + k <= 255 && y + k <= 255);
  const int l = k / 32, fl = k % 32;
  auto node = [&](int start, int level, int ink) -> int64_t {
    return e.nodes[start + level].value[kNodeValueOfInk[ink]];
  };
  std::vector<int> out(7);
  if (c == m && m == y) {
    for (int i = 0; i < 7; ++i) {
      // For k = 40: l = 1 and fl = 8, so the result is (node2*8 + node1*24)/32.
      const int64_t s = node(0, l + 1, i) * fl + node(0, l, i) * (32 - fl);
      out[i] = s < 0 ? 0 : static_cast<int>(s / 32);
    }
    return out;
  }
  // The case table: which value is largest, which is the middle one, and
  // the two in-sector coordinates a and b (a + b the largest value).
  struct Case {
    bool holds;
    int largest, middle;  // 0 C, 1 M, 2 Y
    int a, b;
  };
  // The mix of >= and > resolves ties so that one case holds for non-grey input. For c = 10, m =
  // 20, y = 50 only case 0 holds: Y largest, M middle, a = 20, b = 30.
  const Case cases[6] = {
      {y >= m && m >= c && y > c, 2, 1, m, y - m}, {y > c && c > m, 2, 0, y - c, c},
      {c >= y && y >= m && c > m, 0, 2, y, c - y}, {c > m && m > y, 0, 1, c - m, m},
      {m >= c && c >= y && m > y, 1, 0, c, m - c}, {m > y && y > c, 1, 2, m - y, y},
  };
  const Case* s = nullptr;
  for (const Case& cs : cases) {
    if (cs.holds) {
      EXPECT_EQ(s, nullptr) << "cases overlap";
      s = &cs;
    }
  }
  // In every sector a column of ring n at offset j lies at a = 32 (n - j),
  // b = 32 j; the middle value is 32 (n - j) in sectors 0, 2, 4 (which
  // take a = middle) and 32 j in the others.
  const bool middleIsA = s == &cases[0] || s == &cases[2] || s == &cases[4];
  const int ia = s->a / 32, fa = s->a % 32, ib = s->b / 32, fb = s->b % 32;
  struct Vertex {
    int p, q, w;  // a and b in steps, weight in 32nds
  };
  Vertex tri[3];
  // Lower triangle when fa + fb <= 32, upper otherwise. The vertex weights sum to 32 in both.
  if (fa + fb <= 32) {
    tri[0] = {ia, ib, 32 - fa - fb};
    tri[1] = {ia + 1, ib, fa};
    tri[2] = {ia, ib + 1, fb};
  } else {
    tri[0] = {ia + 1, ib + 1, fa + fb - 32};
    tri[1] = {ia, ib + 1, 32 - fa};
    tri[2] = {ia + 1, ib, 32 - fb};
  }
  int64_t sum[7] = {};
  for (const Vertex& v : tri) {
    // A zero-weight vertex is skipped, so it never needs a column.
    if (v.w == 0) continue;
    const int ring = v.p + v.q;
    int cmy[3] = {0, 0, 0};
    if (ring > 0) {
      cmy[s->largest] = ring;
      // In sectors 0, 2 and 4 the middle ink takes p, otherwise q.
      cmy[s->middle] = middleIsA ? v.p : v.q;
    }
    const LatticeColumn& col = ColumnOf(cmy[0], cmy[1], cmy[2]);
    EXPECT_LT(l + (fl == 0 ? 0 : 1), col.height) << "the prism leaves its column";
    for (int i = 0; i < 7; ++i) {
      const int64_t lo = node(col.start, l, i);
      // With fl == 0 the upper node would get no weight, so it is not read and l may be a column's
      // last level.
      const int64_t hi = fl == 0 ? 0 : node(col.start, l + 1, i);
      sum[i] += v.w * ((32 - fl) * lo + fl * hi);
    }
  }
  // The sum is in 1024ths (32 vertex weight times 32 level weight).
  for (int i = 0; i < 7; ++i) out[i] = sum[i] < 0 ? 0 : static_cast<int>(sum[i] / 1024);
  return out;
}

std::vector<uint8_t> ByLattice(const colour::WCContext& ctx, const colour::HueEngine& e, int r, int g, int b) {
  const int in[3] = {r, g, b};
  int x[3];
  for (int i = 0; i < 3; ++i) x[i] = ctx.inputCurves[0][in[i]];
  const int low = std::min({x[0], x[1], x[2]});
  const int k = ctx.hueTables[3][low];
  int v[3];
  // Limiting each value to 255 - k meets Separate's requirement that value plus black stays at or
  // below 255.
  for (int i = 0; i < 3; ++i) v[i] = std::min<int>(ctx.hueTables[i][x[i] - low], 255 - k);
  const std::vector<int> amounts = Separate(e, k, v[0], v[1], v[2]);
  std::vector<uint8_t> inks(7);
  // Amounts are clamped to 0 to 255 before the output-curve lookup.
  for (int i = 0; i < 7; ++i) inks[i] = ctx.outputCurves[i][std::clamp(amounts[i], 0, 255)];
  return inks;
}

}  // namespace plain

namespace plain {

namespace {

uint8_t FromSum(int64_t s) {
  // 255 - floor(s / 64), within 0-255.
  int64_t v = 255 - (s >= 0 ? s / 64 : -((-s + 63) / 64));
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

// Each output row sums five signed int8 coefficients times density terms, and FromSum turns the
// sum back into a level. Method 1 uses correctionMatrix with the three densities, their minimum k
// and the overlap of the other two. Other methods use correctionMatrixGray with each channel's
// overlap with the row after removing k, then k and squareTable[k].
Rgb CorrectByMatrix(const colour::WCContext& ctx, int method, int r, int g, int b) {
  const int in[3] = {r, g, b};
  int64_t d[3];
  for (int i = 0; i < 3; ++i) d[i] = ctx.toneCurves[0][in[i]];
  const int64_t k = std::min({d[0], d[1], d[2]});
  uint8_t out[3];
  for (int row = 0; row < 3; ++row) {
    int64_t terms[5];
    const int8_t* m;
    if (method == 1) {
      m = ctx.correctionMatrix + 5 * row;
      for (int col = 0; col < 3; ++col) terms[col] = d[col];
      terms[3] = k;
      // The overlap of the two densities other than the row's own.
      const int a = (row + 1) % 3, bb = (row + 2) % 3;
      // Row 0 uses min(d1, d2), row 1 min(d2, d0), row 2 min(d0, d1).
      terms[4] = std::min(d[a], d[bb]);
    } else {
      m = ctx.correctionMatrixGray + 5 * row;
      // For col == row this reduces to d[row] - k.
      for (int col = 0; col < 3; ++col) terms[col] = std::min(d[row] - k, d[col] - k);
      terms[3] = k;
      terms[4] = ctx.squareTable[k];
    }
    int64_t s = 0;
    for (int col = 0; col < 5; ++col) s += int64_t(m[col]) * terms[col];
    out[row] = FromSum(s);
  }
  return {out[0], out[1], out[2]};
}

Rgb CorrectByTable(const colour::WCContext& ctx, const Table& t, int r, int g, int b) {
  std::vector<uint8_t> o = Interpolate(t, ctx.toneCurves[0][r], ctx.toneCurves[0][g], ctx.toneCurves[0][b]);
  return {o[0], o[1], o[2]};
}

// Turns corrected RGB into densities and splits off grey, giving a black level through
// hueTables[3]. Chroma is limited to 255 - k. Each ink mixes its chroma with its overlaps against
// the other two, weighted in 64ths, adds UCR and goes through its output curve. The result
// converts back to RGB by subtracting ink and black from 255.
Rgb ColourMatch(const colour::WCContext& ctx, Rgb corrected) {
  const int dens[3] = {255 - corrected.r, 255 - corrected.g, 255 - corrected.b};
  const int k0 = std::min({dens[0], dens[1], dens[2]});
  const int k = ctx.hueTables[3][k0];
  int chroma[3];
  for (int i = 0; i < 3; ++i) chroma[i] = std::min<int>(ctx.hueTables[i][dens[i] - k0], 255 - k);
  // Weights 1-6: C against Y, C against M, M against Y, M against C, Y
  // against M, Y against C.
  const int against[3][2] = {{2, 1}, {2, 0}, {1, 0}};
  uint8_t out[3];
  const int black = ctx.outputCurves[3][ctx.blackGenCurve[k]];
  for (int i = 0; i < 3; ++i) {
    const int64_t mix = 64 * chroma[i] +
                        int64_t(ctx.hueMixWeights[2 * i]) * std::min(chroma[i], chroma[against[i][0]]) +
                        int64_t(ctx.hueMixWeights[2 * i + 1]) * std::min(chroma[i], chroma[against[i][1]]) + 32;
    // Floor division by 64.
    int64_t level = mix >= 0 ? mix / 64 : -((-mix + 63) / 64);
    // A negative mix is floored at 0 before the UCR value is added.
    if (level < 0) level = 0;
    level += ctx.ucrCurves[i][k];
    if (level > 255) level = 255;
    const int ink = ctx.outputCurves[i][level];
    // For example, ink 100 with black 120 gives 35, and a sum over 255 gives 0.
    out[i] = static_cast<uint8_t>(ink + black > 255 ? 0 : 255 - ink - black);
  }
  return {out[0], out[1], out[2]};
}

}  // namespace plain

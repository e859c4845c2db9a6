#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "colour/lattice/hue.h"
#include "colour/lattice/lattice46.h"
#include "colour/lattice/separate.h"
#include "colour/params/codes.h"
#include "platform/memory.h"

namespace {

using namespace colour;
namespace hooks = platform::hooks;

// ---------------------------------------------------------------------------
// Geometry worked from the column rules, independent of the library.

struct Cmy {
  int c, m, y;  // in lattice steps (units of 32)
};

// What a column of ring r at position k stands for: the largest chromatic
// value r, the smallest 0, the middle one by sector and offset.
Cmy ColumnMeaning(int r, int k) {
  if (r == 0) return {0, 0, 0};
  const int f = k / r;
  const int g = k % r;
  switch (f) {
    case 0: return {0, r - g, r};  // Y largest, M middle = r - g
    case 1: return {g, 0, r};      // Y largest, C middle = g
    case 2: return {r, 0, r - g};  // C largest, Y middle = r - g
    case 3: return {r, g, 0};      // C largest, M middle = g
    case 4: return {r - g, r, 0};  // M largest, C middle = r - g
    default: return {0, r, g};     // M largest, Y middle = g
  }
}

struct Column {
  int ring;
  int position;
  int start;   // first lattice node
  int height;  // lattice nodes
};

// Columns in storage order, with starts found by adding up heights.
const std::vector<Column>& Columns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> v;
    int start = 0;
    for (int r = 0; r <= 8; ++r) {
      const int count = r == 0 ? 1 : 6 * r;
      const int height = r == 0 ? 9 : 10 - r;
      for (int k = 0; k < count; ++k) {
        v.push_back({r, k, start, height});
        start += height;
      }
    }
    return v;
  }();
  return columns;
}

// Height of the column that starts at each node; 0 where none starts.
const std::array<int, 945>& HeightAtStart() {
  static const auto heights = [] {
    std::array<int, 945> h{};
    for (const Column& c : Columns()) h[c.start] = c.height;
    return h;
  }();
  return heights;
}

// Column index by meaning (C, M, Y in steps, smallest 0); -1 for none.
int ColumnByMeaning(int c, int m, int y) {
  static const auto map = [] {
    std::array<int, 729> a;
    a.fill(-1);
    const auto& cols = Columns();
    for (size_t i = 0; i < cols.size(); ++i) {
      const Cmy q = ColumnMeaning(cols[i].ring, cols[i].position);
      a[q.c * 81 + q.m * 9 + q.y] = static_cast<int>(i);
    }
    return a;
  }();
  if (c < 0 || m < 0 || y < 0 || c > 8 || m > 8 || y > 8) return -1;
  return map[c * 81 + m * 9 + y];
}

// A kind-18 entry from a function of the grid point (C, M, Y indices 0-8)
// and the plane. Column order; per column one plane of h bytes per ink,
// h = 9 for the gray column and 9 - r in ring r.
using TableFn = std::function<int(int ci, int mi, int yi, int plane)>;
std::vector<uint8_t> MakeTable(int planes, const TableFn& fn, std::vector<size_t>* ringOffsets = nullptr) {
  std::vector<uint8_t> t;
  int lastRing = -1;
  for (const Column& col : Columns()) {
    if (col.ring != lastRing && ringOffsets != nullptr) ringOffsets->push_back(t.size());
    lastRing = col.ring;
    const int h = col.ring == 0 ? 9 : 9 - col.ring;
    const Cmy q = ColumnMeaning(col.ring, col.position);
    const size_t b = t.size();
    t.resize(b + planes * h);
    for (int p = 0; p < planes; ++p) {
      for (int j = 0; j < h; ++j) t[b + p * h + j] = static_cast<uint8_t>(fn(q.c + j, q.m + j, q.y + j, p));
    }
  }
  return t;
}

// Node value index of each table plane: planes C, M, Y, K, extra 1, 2, 3;
// node order K, Y, M, C, extra 3, 2, 1 (six inks: K, Y, M, C, extra 2, 1).
constexpr int kValueOfPlane7[7] = {3, 2, 1, 0, 6, 5, 4};
constexpr int kValueOfPlane6[6] = {3, 2, 1, 0, 5, 4};

// ---------------------------------------------------------------------------
// Stand-in for the own-table reader.

struct FakeTables {
  std::vector<uint8_t> entry;
  int16_t status = 0;
  int calls = 0;
  uint16_t kind = 0;
  uint32_t offered = 0;
};
FakeTables g_tables;

int16_t FakeRead(uint16_t kind, const DerivedParams& /*params*/, void* destination, uint32_t* length) {
  ++g_tables.calls;
  g_tables.kind = kind;
  g_tables.offered = *length;
  if (g_tables.status != 0) return g_tables.status;
  if (g_tables.entry.size() > *length) return kStatusNoLibrary;
  std::memcpy(destination, g_tables.entry.data(), g_tables.entry.size());
  *length = static_cast<uint32_t>(g_tables.entry.size());
  return 0;
}

// ---------------------------------------------------------------------------
// Plain model of the separation: sector by which value is largest and which
// is zero, triangle by the cell's diagonal, columns by meaning, weights by
// barycentric coordinates, all in 32nds.

using Inks = std::array<int, 7>;

struct ModelInput {
  int k, c, m, y;
};

ModelInput ClampInput(int k, int c, int m, int y) {
  auto b = [](int v) { return std::clamp(v, 0, 255); };
  c = b(c);
  m = b(m);
  y = b(y);
  const int mx = std::max({c, m, y});
  return {std::min(b(k), 255 - mx), c, m, y};
}

// The smallest value does not place the colour: it is taken as 0. When the
// two smaller values tie, the one that follows the largest in the order
// C, M, Y, C is taken as 0 and the other is kept (the case table's ties:
// Y >= M >= C drops C, M >= C >= Y drops Y, C >= Y >= M drops M). All three
// equal is the gray axis.
void ZeroSmallest(int* c, int* m, int* y) {
  int* v[3] = {c, m, y};
  if (*c == *m && *m == *y) {
    *c = *m = *y = 0;
    return;
  }
  const int largest = (*c >= *m && *c >= *y) ? 0 : (*m >= *y ? 1 : 2);
  const int a = (largest + 1) % 3, b = (largest + 2) % 3;
  if (*v[a] <= *v[b]) {
    *v[a] = 0;
  } else {
    *v[b] = 0;
  }
}

Inks ModelSeparate(const HueEngine& e, int k0, int c0, int m0, int y0) {
  const ModelInput in = ClampInput(k0, c0, m0, y0);
  int c = in.c, m = in.m, y = in.y;
  const int k = in.k;
  ZeroSmallest(&c, &m, &y);
  const int l = k / 32, fl = k % 32;
  Inks out{};
  if (c == 0 && m == 0 && y == 0) {
    for (int v = 0; v < 7; ++v) {
      const int s = e.nodes[l + 1].value[v] * fl + e.nodes[l].value[v] * (32 - fl);
      out[v] = std::max(0, static_cast<int>(std::floor(s / 32.0)));
    }
    return out;
  }
  const int mx = std::max({c, m, y});
  // Sectors as (largest, middle, middle falls with the offset).
  struct Sector {
    int largest, middle;  // 0 C, 1 M, 2 Y
    bool falling;
  };
  static constexpr Sector kSectors[6] = {{2, 1, true},  {2, 0, false}, {0, 2, true},
                                         {0, 1, false}, {1, 0, true},  {1, 2, false}};
  const int val[3] = {c, m, y};
  int s = -1;
  for (int i = 0; i < 6 && s < 0; ++i) {
    const int zero = 3 - kSectors[i].largest - kSectors[i].middle;
    if (val[kSectors[i].largest] == mx && val[zero] == 0) s = i;
  }
  EXPECT_GE(s, 0);
  const int mid = val[kSectors[s].middle];
  const int b = kSectors[s].falling ? mx - mid : mid;  // offset coordinate
  const int a = mx - b;
  const int ia = a / 32, fa = a % 32, ib = b / 32, fb = b % 32;
  struct Vertex {
    int p, q, w;  // a and b in steps, weight in 32nds
  };
  std::array<Vertex, 3> tri;
  if (fa + fb <= 32) {
    tri = {{{ia, ib, 32 - fa - fb}, {ia + 1, ib, fa}, {ia, ib + 1, fb}}};
  } else {
    tri = {{{ia + 1, ib + 1, fa + fb - 32}, {ia, ib + 1, 32 - fa}, {ia + 1, ib, 32 - fb}}};
  }
  std::array<int, 7> sum{};
  for (const Vertex& vx : tri) {
    const int n = vx.p + vx.q;  // ring
    const int md = kSectors[s].falling ? vx.p : vx.q;
    int cmy[3] = {0, 0, 0};
    cmy[kSectors[s].largest] = n;
    cmy[kSectors[s].middle] = md;
    if (n == 0) cmy[0] = cmy[1] = cmy[2] = 0;
    const int ci = ColumnByMeaning(cmy[0], cmy[1], cmy[2]);
    EXPECT_GE(ci, 0);
    const Column& col = Columns()[ci];
    EXPECT_LT(l + 1, col.height) << "model leaves its column";
    for (int v = 0; v < 7; ++v) {
      sum[v] += vx.w * ((32 - fl) * e.nodes[col.start + l].value[v] + fl * e.nodes[col.start + l + 1].value[v]);
    }
  }
  for (int v = 0; v < 7; ++v) out[v] = sum[v] < 0 ? 0 : sum[v] / 1024;
  return out;
}

Inks Separate(HueEngine* e, int k, int c, int m, int y) {
  SeparationRecord r{};
  r.value[kSepK] = static_cast<int16_t>(k);
  r.value[kSepC] = static_cast<int16_t>(c);
  r.value[kSepM] = static_cast<int16_t>(m);
  r.value[kSepY] = static_cast<int16_t>(y);
  r.value[kSepExtra1] = 0x5555;  // not read
  r.value[kSepExtra2] = -0x5555;
  r.value[kSepExtra3] = 0x1234;
  EXPECT_EQ(SeparateSevenInks(&r, e), 0);
  Inks out;
  for (int v = 0; v < 7; ++v) out[v] = r.value[v];
  return out;
}

void ForgetPrism(HueEngine* e) {
  for (int16_t& w : e->prismKey) w = kPrismKeyUnset;
}

// Sector table of each code.
int SectorOfCode(int code) {
  static constexpr int kSector[7] = {-1, 0, 4, 5, 2, 1, 3};
  return kSector[code];
}

// Checks that the prism the memo names lies inside its three columns and
// that the memo holds those nodes.
void ExpectPrismInsideColumns(const HueEngine& e) {
  const int code = e.prismKey[0], row = e.prismKey[1], col = e.prismKey[2], l = e.prismKey[3];
  ASSERT_GE(code, 1);
  ASSERT_LE(code, 6);
  ASSERT_TRUE(row >= 0 && row < 8 && col >= 0 && col < 8 && l >= 0 && l < 8);
  const TriangleColumns& t = e.sectorTriangles[SectorOfCode(code)][row][col];
  const uint32_t starts[3] = {t.a, t.b, t.c};
  for (int i = 0; i < 3; ++i) {
    ASSERT_LT(starts[i], 945u);
    const int height = HeightAtStart()[starts[i]];
    ASSERT_GT(height, 0) << "not a column start: " << starts[i];
    ASSERT_LT(l + 1, height) << "prism leaves column " << starts[i];
    for (int d = 0; d < 2; ++d) {
      ASSERT_EQ(std::memcmp(&e.prismNodes[2 * i + d], &e.nodes[starts[i] + l + d], sizeof(HueNode<7>)), 0);
    }
  }
}

// ---------------------------------------------------------------------------

class SevenInkLattice : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = hooks::LiveBlocks();
    g_tables = FakeTables{};
    ASSERT_EQ(CreateSevenInkEngine(&engine_, &block_), 0);
  }
  void TearDown() override {
    hooks::FailAllocationAt(0);
    DestroyHueEngine(engine_, &block_);
    EXPECT_EQ(block_.pointer, nullptr);
    EXPECT_EQ(hooks::LiveBlocks(), baseline_);
  }
  void Build(const std::vector<uint8_t>& table) {
    g_tables.entry = table;
    ASSERT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), 0);
    ASSERT_EQ(engine_->built, 1);
  }
  void BuildRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> t(kSevenInkTableBytes);
    for (auto& b : t) b = static_cast<uint8_t>(rng());
    Build(t);
  }

  long baseline_ = 0;
  HueEngine* engine_ = nullptr;
  libbase::MemBlock block_ = libbase::kEmptyMemBlock;
  DerivedParams params_{};
};

TEST(HueLatticeGeometry, TestTablesFollowTheRingLayout) {
  // Byte offsets at which each ring's columns start in a seven-ink entry,
  // and every grid point stored exactly once.
  std::vector<size_t> offsets;
  std::vector<int> seen(729, 0);
  auto t = MakeTable(
      7,
      [&](int c, int m, int y, int p) {
        if (p == 0) ++seen[c * 81 + m * 9 + y];
        return 0;
      },
      &offsets);
  EXPECT_EQ(t.size(), 5103u);
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 63, 399, 987, 1743, 2583, 3423, 4179, 4767}));
  for (int n : seen) ASSERT_EQ(n, 1);
  EXPECT_EQ(Columns().size(), 217u);
  EXPECT_EQ(Columns().back().start + Columns().back().height, 945);
  for (int r = 0; r <= 8; ++r) {
    EXPECT_EQ(static_cast<int>(kRingFirstNode[r]), Columns()[r == 0 ? 0 : 1 + 3 * r * (r - 1)].start);
  }
}

TEST(HueLatticeGeometry, ExtendLineRoundsToNearest) {
  static_assert(ExtendLine(0, 255) == 263);  // 8160 / 31 = 263.2
  static_assert(ExtendLine(100, 0) == -3);   // -100 / 31 = -3.2
  static_assert(ExtendLine(7, 7) == 7);
  static_assert(ExtendLine(0, 0) == 0);
  // N = 15 lies below half of 31, N = 16 above; the same for negative N.
  static_assert(ExtendLine(-15, 0) == 0 && ExtendLine(-16, 0) == 1);
  static_assert(ExtendLine(15, 0) == 0 && ExtendLine(16, 0) == -1);
  static_assert(ExtendLine(255, 0) == -8);  // -255 / 31 = -8.2
}

TEST_F(SevenInkLattice, CreationPresetsTheEngine) {
  EXPECT_EQ(block_.pointer, engine_);
  EXPECT_EQ(engine_->nodeCount, 945u);
  EXPECT_EQ(engine_->tableNodeCount, 729u);
  EXPECT_EQ(engine_->built, 0);
  for (int16_t w : engine_->prismKey) EXPECT_EQ(w, -128);
  EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
}

TEST_F(SevenInkLattice, BuildReadsKind18AndFillsTheSplitTables) {
  Build(std::vector<uint8_t>(5103, 0));
  EXPECT_EQ(g_tables.kind, 18);
  EXPECT_EQ(g_tables.offered, 5103u);
  for (const SplitTable* s : {&engine_->levelSplit, &engine_->chromaSplit}) {
    EXPECT_EQ(s->entries, 256);
    EXPECT_EQ(s->step, 32);
    for (int v = 0; v < 256; ++v) {
      ASSERT_EQ(s->cell[v], v / 32);
      ASSERT_EQ(s->fraction[v], v % 32);
      ASSERT_EQ(s->remainder[v], 32 - v % 32);
    }
  }
  for (const auto& n : engine_->nodes) {
    for (int16_t v : n.value) ASSERT_EQ(v, 0);
  }
  // Scratch blocks are gone; only the engine is left.
  EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
}

TEST_F(SevenInkLattice, SecondBuildReturnsAtOnce) {
  BuildRandom(1);
  std::vector<uint8_t> before(sizeof(HueEngine));
  std::memcpy(before.data(), engine_, sizeof(HueEngine));
  g_tables.entry.assign(5103, 77);
  const long allocations = hooks::AllocationCalls();
  EXPECT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), 0);
  EXPECT_EQ(g_tables.calls, 1);
  EXPECT_EQ(hooks::AllocationCalls(), allocations);
  EXPECT_EQ(std::memcmp(before.data(), engine_, sizeof(HueEngine)), 0);
}

TEST_F(SevenInkLattice, ConstantTableGivesTheConstantEverywhere) {
  std::mt19937 rng(7);
  for (int v : {1, 128, 200, 255}) {
    engine_->built = 0;
    Build(std::vector<uint8_t>(5103, static_cast<uint8_t>(v)));
    for (const auto& n : engine_->nodes) {
      for (int16_t x : n.value) ASSERT_EQ(x, v);
    }
    for (int i = 0; i < 20000; ++i) {
      const int mx = static_cast<int>(rng() % 256);
      const int k = static_cast<int>(rng() % (256 - mx));
      int cmy[3] = {mx, static_cast<int>(rng() % (mx + 1)), static_cast<int>(rng() % (mx + 1))};
      std::shuffle(cmy, cmy + 3, rng);
      const Inks r = Separate(engine_, k, cmy[0], cmy[1], cmy[2]);
      for (int x : r) ASSERT_EQ(x, v) << k << " " << cmy[0] << " " << cmy[1] << " " << cmy[2];
    }
  }
}

// Ink values linear in the grid indices, distinct per plane so that a plane
// or a column in the wrong place shows.
constexpr int kLin[7][4] = {{3, 9, 4, 11}, {10, 2, 12, 7}, {0, 14, 6, 3}, {5, 5, 5, 5},
                            {1, 0, 9, 20}, {20, 8, 0, 9},  {2, 13, 13, 0}};
double LinearValue(int plane, double ci, double mi, double yi) {
  return kLin[plane][0] + kLin[plane][1] * ci + kLin[plane][2] * mi + kLin[plane][3] * yi;
}

TEST_F(SevenInkLattice, LinearTableLandsOnItsGridPoints) {
  Build(MakeTable(7, [](int c, int m, int y, int p) { return static_cast<int>(LinearValue(p, c, m, y)); }));
  const HueNode<7>* nodes = engine_->nodes;
  auto expected = [](const Column& col, int i, int value) {
    const Cmy q = ColumnMeaning(col.ring, col.position);
    for (int p = 0; p < 7; ++p) {
      if (kValueOfPlane7[p] == value) return static_cast<int>(LinearValue(p, q.c + i, q.m + i, q.y + i));
    }
    return -1;
  };
  for (const Column& col : Columns()) {
    for (int i = 0; i < col.height; ++i) {
      const HueNode<7>& n = nodes[col.start + i];
      for (int v = 0; v < 7; ++v) {
        const bool grayTop = col.ring == 0 && i == 8;
        const bool ring1Top = col.ring == 1 && i == 8;
        if (col.ring == 8 || grayTop || ring1Top) {
          continue;  // moved from 255 to 256 by extension, checked below
        }
        // Table nodes where they stand, and each top node by the
        // parallelogram rule, which a linear table satisfies exactly.
        ASSERT_EQ(n.value[v], expected(col, i, v)) << "ring " << col.ring << " pos " << col.position << " level " << i;
      }
    }
  }
  // The extended nodes: gray top from nodes 7 and the table's 255 point,
  // ring 8's level 0 from ring 7's level 0; then the parallelogram tops.
  for (int v = 0; v < 7; ++v) {
    const Column& gray = Columns()[0];
    ASSERT_EQ(nodes[8].value[v], ExtendLine(expected(gray, 7, v), expected(gray, 8, v)));
    for (const Column& col : Columns()) {
      if (col.ring != 1 && col.ring != 8) continue;
      const int f = col.position / col.ring, g = col.position % col.ring;
      const int innerPos = (f * (col.ring - 1) + g) % std::max(1, 6 * (col.ring - 1));
      const Column& inner = col.ring == 1 ? gray
                                          : *std::find_if(Columns().begin(), Columns().end(), [&](const Column& c) {
                                              return c.ring == 7 && c.position == innerPos;
                                            });
      const int top = col.height - 1;
      if (col.ring == 8) {
        ASSERT_EQ(nodes[col.start].value[v], ExtendLine(expected(inner, 0, v), expected(col, 0, v)));
      }
      ASSERT_EQ(nodes[col.start + top].value[v],
                static_cast<int16_t>(nodes[col.start + top - 1].value[v] + nodes[inner.start + top].value[v] -
                                     nodes[inner.start + top - 1].value[v]));
    }
  }
}

TEST_F(SevenInkLattice, LinearTableIsReproducedWhereTheGeometryIsExact) {
  // With K and the largest chromatic value at most 224 no prism gives
  // weight to an extended node, so the interpolation of a linear table is
  // exact and only the final truncation remains.
  Build(MakeTable(7, [](int c, int m, int y, int p) { return static_cast<int>(LinearValue(p, c, m, y)); }));
  std::mt19937 rng(11);
  auto check = [&](int k, int c, int m, int y) {
    const Inks r = Separate(engine_, k, c, m, y);
    int c0 = c, m0 = m, y0 = y;
    ZeroSmallest(&c0, &m0, &y0);
    const double cg = c0 + k, mg = m0 + k, yg = y0 + k;
    for (int p = 0; p < 7; ++p) {
      const double exact = LinearValue(p, cg / 32.0, mg / 32.0, yg / 32.0);
      const int got = r[kValueOfPlane7[p]];
      ASSERT_LE(std::abs(got - exact), 1.0) << k << " " << c << " " << m << " " << y << " plane " << p;
      ASSERT_EQ(got, static_cast<int>(std::floor(exact))) << k << " " << c << " " << m << " " << y;
    }
  };
  for (int i = 0; i < 100000; ++i) {
    const int mx = static_cast<int>(rng() % 225);
    const int k = static_cast<int>(rng() % (std::min(224, 255 - mx) + 1));
    int cmy[3] = {mx, static_cast<int>(rng() % (mx + 1)), static_cast<int>(rng() % (mx + 1))};
    std::shuffle(cmy, cmy + 3, rng);
    check(k, cmy[0], cmy[1], cmy[2]);
  }
  // Cell edges and the triangle diagonal.
  const int edges[] = {0, 1, 15, 16, 17, 31, 32, 33, 95, 96, 97, 128, 223, 224};
  for (int k : edges) {
    for (int a : edges) {
      for (int b : edges) {
        if (a + b > 224 || k + a + b > 255) continue;
        check(k, 0, a, a + b);  // code 1
        check(k, b, 0, a + b);  // code 5
        check(k, a + b, 0, a);  // code 4
        check(k, a + b, b, 0);  // code 6
        check(k, a, a + b, 0);  // code 2
        check(k, 0, a + b, b);  // code 3
      }
    }
  }
}

TEST_F(SevenInkLattice, RandomTablesMatchThePlainModel) {
  for (uint32_t seed : {2u, 3u, 4u}) {
    engine_->built = 0;
    BuildRandom(seed);
    std::mt19937 rng(seed * 101);
    for (int i = 0; i < 60000; ++i) {
      int k, c, m, y;
      if (i % 4 == 3) {  // anything at all, clamped
        k = static_cast<int16_t>(rng());
        c = static_cast<int16_t>(rng());
        m = static_cast<int16_t>(rng() % 600) - 150;
        y = static_cast<int16_t>(rng() % 600) - 150;
      } else {
        const int mx = static_cast<int>(rng() % 256);
        k = static_cast<int>(rng() % (256 - mx));
        int cmy[3] = {mx, static_cast<int>(rng() % (mx + 1)), static_cast<int>(rng() % (mx + 1))};
        std::shuffle(cmy, cmy + 3, rng);
        c = cmy[0];
        m = cmy[1];
        y = cmy[2];
      }
      const Inks got = Separate(engine_, k, c, m, y);
      const Inks want = ModelSeparate(*engine_, k, c, m, y);
      ASSERT_EQ(got, want) << k << " " << c << " " << m << " " << y;
    }
  }
}

TEST_F(SevenInkLattice, MemoOnAndOffGiveIdenticalResults) {
  BuildRandom(5);
  std::mt19937 rng(9);
  // A smooth walk (consecutive colours share prisms) broken by jumps.
  std::vector<std::array<int, 4>> inputs;
  int k = 0, c = 0, m = 0, y = 0;
  for (int i = 0; i < 40000; ++i) {
    if (i % 500 == 0) {
      k = static_cast<int>(rng() % 256);
      c = static_cast<int>(rng() % 256);
      m = static_cast<int>(rng() % 256);
      y = static_cast<int>(rng() % 256);
    }
    auto step = [&](int& v) { v = std::clamp(v + static_cast<int>(rng() % 7) - 3, 0, 255); };
    step(k);
    step(c);
    step(m);
    step(y);
    const int mx = std::max({c, m, y});
    if (k + mx > 255) k = 255 - mx;
    inputs.push_back({k, c, m, y});
  }
  std::vector<Inks> on, off;
  int reloads = 0;
  for (const auto& in : inputs) {
    const std::array<int16_t, 4> key = {engine_->prismKey[0], engine_->prismKey[1], engine_->prismKey[2],
                                        engine_->prismKey[3]};
    on.push_back(Separate(engine_, in[0], in[1], in[2], in[3]));
    if (std::memcmp(key.data(), engine_->prismKey, sizeof key) != 0) ++reloads;
  }
  for (const auto& in : inputs) {
    ForgetPrism(engine_);
    off.push_back(Separate(engine_, in[0], in[1], in[2], in[3]));
  }
  EXPECT_EQ(on, off);
  EXPECT_LT(reloads, static_cast<int>(inputs.size()) / 4);  // the memo is used
  EXPECT_GT(reloads, 0);
}

TEST_F(SevenInkLattice, BoundarySweepStaysInsideEveryColumn) {
  BuildRandom(6);
  const int values[] = {-32768, -1,  0,   1,   31,  32,  33,  63,  64,  95,  96,  127,  128,
                        159,    160, 191, 192, 223, 224, 225, 240, 254, 255, 256, 32767};
  for (int k : values) {
    for (int c : values) {
      for (int m : values) {
        for (int y : values) {
          ForgetPrism(engine_);
          const Inks got = Separate(engine_, k, c, m, y);
          const ModelInput in = ClampInput(k, c, m, y);
          if (in.c == in.m && in.m == in.y) {
            for (int16_t w : engine_->prismKey) ASSERT_EQ(w, -128);  // gray axis
          } else {
            ASSERT_NO_FATAL_FAILURE(ExpectPrismInsideColumns(*engine_)) << k << " " << c << " " << m << " " << y;
          }
          ASSERT_EQ(got, ModelSeparate(*engine_, k, c, m, y)) << k << " " << c << " " << m << " " << y;
        }
      }
    }
  }
}

TEST_F(SevenInkLattice, OutOfRangeInputIsClampedIntoTheLattice) {
  BuildRandom(8);
  // Each value to 0-255, then K down to 255 minus the largest.
  EXPECT_EQ(Separate(engine_, 300, 0, 0, 0), Separate(engine_, 255, 0, 0, 0));
  EXPECT_EQ(Separate(engine_, -5, 10, 20, 30), Separate(engine_, 0, 10, 20, 30));
  EXPECT_EQ(Separate(engine_, 100, 0, 999, 200), Separate(engine_, 0, 0, 255, 200));
  EXPECT_EQ(Separate(engine_, 200, 0, 100, 150), Separate(engine_, 105, 0, 100, 150));
  EXPECT_EQ(Separate(engine_, 32767, -32768, 32767, -1), Separate(engine_, 0, 0, 255, 0));
}

TEST_F(SevenInkLattice, GrayAxisUsesOnlyKAndLeavesTheMemo) {
  BuildRandom(12);
  for (int v : {0, 1, 77, 200}) {
    for (int k = 0; k + v <= 255; k += 7) {
      EXPECT_EQ(Separate(engine_, k, v, v, v), Separate(engine_, k, 0, 0, 0));
    }
  }
  for (int16_t w : engine_->prismKey) EXPECT_EQ(w, -128);
  // K = 255 lies between levels 7 and 8 (the extended top), fraction 31.
  const Inks r = Separate(engine_, 255, 0, 0, 0);
  for (int v = 0; v < 7; ++v) {
    const int s = (engine_->nodes[8].value[v] * 31 + engine_->nodes[7].value[v]) >> 5;
    EXPECT_EQ(r[v], std::max(0, s));
  }
}

TEST_F(SevenInkLattice, SmallestValueDoesNotPlaceTheColour) {
  BuildRandom(13);
  EXPECT_EQ(Separate(engine_, 40, 10, 20, 30), Separate(engine_, 40, 0, 20, 30));
  EXPECT_EQ(Separate(engine_, 0, 90, 5, 60), Separate(engine_, 0, 90, 0, 60));
  // Two equal smaller values: the one after the largest (C, M, Y, C) is
  // dropped, the other kept.
  EXPECT_EQ(Separate(engine_, 0, 1, 1, 31), Separate(engine_, 0, 0, 1, 31));
  EXPECT_NE(Separate(engine_, 0, 1, 1, 31), Separate(engine_, 0, 0, 0, 31));
  EXPECT_EQ(Separate(engine_, 0, 50, 9, 9), Separate(engine_, 0, 50, 0, 9));
  EXPECT_EQ(Separate(engine_, 0, 9, 50, 9), Separate(engine_, 0, 9, 50, 0));
}

TEST_F(SevenInkLattice, NeighbouringCasesAgreeOnTheirBoundaries) {
  BuildRandom(14);
  // Y = M > C (codes 1 and 3), M = C > Y (codes 2 and 6), Y = C > M (4, 5):
  // the result equals the limit from either side.
  for (int v : {33, 100, 200}) {
    EXPECT_EQ(Separate(engine_, 20, 0, v, v), ModelSeparate(*engine_, 20, 0, v, v));
    EXPECT_EQ(Separate(engine_, 20, v, v, 0), ModelSeparate(*engine_, 20, v, v, 0));
    EXPECT_EQ(Separate(engine_, 20, v, 0, v), ModelSeparate(*engine_, 20, v, 0, v));
  }
  // A linear table shows continuity directly: one step into either
  // neighbour changes each ink by at most its per-step slope.
  engine_->built = 0;
  Build(MakeTable(7, [](int c, int m, int y, int p) { return static_cast<int>(LinearValue(p, c, m, y)); }));
  for (int v : {33, 100, 150}) {
    const Inks edge = Separate(engine_, 20, 0, v, v);
    const Inks a = Separate(engine_, 20, 0, v, v + 1);
    const Inks b = Separate(engine_, 20, 0, v + 1, v);
    for (int i = 0; i < 7; ++i) {
      EXPECT_LE(std::abs(edge[i] - a[i]), 2);
      EXPECT_LE(std::abs(edge[i] - b[i]), 2);
    }
  }
}

TEST_F(SevenInkLattice, TriangleChoiceAtTheDiagonal) {
  BuildRandom(15);
  // Code 1: a = M, b = Y - M. fa + fb = 32 is an upward triangle.
  Separate(engine_, 0, 0, 16, 32);
  EXPECT_EQ(engine_->prismKey[0], 1);
  EXPECT_EQ(engine_->prismKey[1], 0);
  EXPECT_EQ(engine_->prismKey[2], 0);
  Separate(engine_, 0, 0, 17, 33);  // fa + fb = 33: downward, row 7, column 7
  EXPECT_EQ(engine_->prismKey[1], 7);
  EXPECT_EQ(engine_->prismKey[2], 7);
  Separate(engine_, 70, 0, 40, 100);  // a = 40, b = 60: downward (8 + 28 > 32)
  EXPECT_EQ(engine_->prismKey[0], 1);
  EXPECT_EQ(engine_->prismKey[1], 6);
  EXPECT_EQ(engine_->prismKey[2], 6);
  EXPECT_EQ(engine_->prismKey[3], 2);
}

TEST_F(SevenInkLattice, ColourOnANodeGivesThatNode) {
  BuildRandom(16);
  // Sector 0 (code 1), ring 3, offset 1: M = 64, Y = 96; level 2.
  const Column& col = Columns()[ColumnByMeaning(0, 2, 3)];
  engine_->nodes[col.start + 2].value[kSepM] = -40;
  ForgetPrism(engine_);
  const Inks r = Separate(engine_, 64, 0, 64, 96);
  for (int v = 0; v < 7; ++v) {
    EXPECT_EQ(r[v], std::max<int>(0, engine_->nodes[col.start + 2].value[v]));
  }
  EXPECT_EQ(r[kSepM], 0);
}

TEST_F(SevenInkLattice, ExtensionWorkedCases) {
  // Gray column: C plane node 7 = 0, top 255 -> 263; M plane node 7 = 100,
  // top 0 -> -3.
  auto t = MakeTable(7, [](int c, int m, int y, int p) {
    if (c == m && m == y && c >= 7) {
      if (p == 0) return c == 7 ? 0 : 255;
      if (p == 1) return c == 7 ? 100 : 0;
    }
    return 50;
  });
  Build(t);
  EXPECT_EQ(engine_->nodes[8].value[kSepC], 263);
  EXPECT_EQ(engine_->nodes[8].value[kSepM], -3);
  EXPECT_EQ(engine_->nodes[8].value[kSepY], 50);
  // Ring 1 tops: node 7 of the column plus the gray column's rise 7 -> 8.
  for (int k = 0; k < 6; ++k) {
    const uint32_t s = ColumnStart(1, k);
    EXPECT_EQ(engine_->nodes[s + 8].value[kSepC], 50 + 263 - 0);
    EXPECT_EQ(engine_->nodes[s + 8].value[kSepM], 50 - 3 - 100);
  }
}

TEST_F(SevenInkLattice, ShortEntryLeavesTheRestZero) {
  // Only the gray column's 63 bytes.
  g_tables.entry.assign(63, 9);
  ASSERT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), 0);
  for (int i = 0; i < 9; ++i) {
    for (int16_t v : engine_->nodes[i].value) ASSERT_EQ(v, 9);
  }
  for (int v = 0; v < 7; ++v) {
    EXPECT_EQ(engine_->nodes[9].value[v], 0);              // ring 1, level 0
    EXPECT_EQ(engine_->nodes[9 + 8].value[v], 0 + 9 - 9);  // its top
  }
}

TEST_F(SevenInkLattice, ReaderFailuresEndTheBuild) {
  g_tables.entry.assign(5104, 1);  // longer than the lattice table
  EXPECT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), kStatusNoLibrary);
  EXPECT_EQ(engine_->built, 0);
  EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
  for (int16_t st : {kStatusNoMemory, kStatusNoLibrary}) {
    g_tables.status = st;
    EXPECT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), st);
    EXPECT_EQ(engine_->built, 0);
    EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
  }
}

TEST_F(SevenInkLattice, AllocationFailuresLeaveNoBlock) {
  g_tables.entry.assign(5103, 3);
  // 1: the read buffer; 2: the fill's node list.
  for (long n : {1L, 2L}) {
    hooks::FailAllocationAt(n);
    EXPECT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), kStatusNoMemory) << n;
    hooks::FailAllocationAt(0);
    EXPECT_EQ(engine_->built, 0);
    EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
  }
  EXPECT_EQ(BuildSevenInkEngine(engine_, params_, FakeRead), 0);
  EXPECT_EQ(engine_->nodes[0].value[0], 3);
  EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
}

TEST(HueEngineLife, CreationFailureAndDestroy) {
  const long baseline = hooks::LiveBlocks();
  HueEngine* e = reinterpret_cast<HueEngine*>(0x1);
  libbase::MemBlock block = libbase::kEmptyMemBlock;
  hooks::FailAllocationAt(1);
  EXPECT_EQ(CreateSevenInkEngine(&e, &block), kStatusNoMemory);
  hooks::FailAllocationAt(0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(block.pointer, nullptr);
  EXPECT_EQ(hooks::LiveBlocks(), baseline);
  // Nothing to free: both harmless.
  DestroyHueEngine(nullptr, &block);
  DestroyHueEngine(e, &block);
  EXPECT_EQ(hooks::LiveBlocks(), baseline);
  // A block whose pointer never reached its owner is still freed.
  ASSERT_EQ(CreateSevenInkEngine(&e, &block), 0);
  DestroyHueEngine(nullptr, &block);
  EXPECT_EQ(block.pointer, nullptr);
  EXPECT_EQ(hooks::LiveBlocks(), baseline);
}

// ---------------------------------------------------------------------------
// Six- and four-ink lattices.

template <typename Engine>
struct NarrowCase {
  int planes;
  const int* valueOfPlane;
  int16_t (*create)(Engine**, libbase::MemBlock*);
  int16_t (*build)(Engine*, const DerivedParams&, OwnTableReader);
};

class NarrowLattices : public ::testing::Test {
 protected:
  static constexpr int kSkip = -9999;
  void SetUp() override {
    baseline_ = hooks::LiveBlocks();
    g_tables = FakeTables{};
  }
  void TearDown() override {
    hooks::FailAllocationAt(0);
    EXPECT_EQ(hooks::LiveBlocks(), baseline_);
  }

  // Builds an engine of the case from a table and checks every node value
  // against expect(column, level, value index).
  template <typename Engine>
  void BuildAndCheck(const NarrowCase<Engine>& nc, const TableFn& fn,
                     const std::function<int(const Column&, int, int)>& expect,
                     const std::function<void(const Column&, int, int, int16_t)>& skipped = {}) {
    Engine* e = nullptr;
    libbase::MemBlock block = libbase::kEmptyMemBlock;
    ASSERT_EQ(nc.create(&e, &block), 0);
    EXPECT_EQ(e->nodeCount, 945u);
    EXPECT_EQ(e->tableNodeCount, 729u);
    for (int16_t w : e->prismKey) EXPECT_EQ(w, 0);  // not preset: nothing separates here
    g_tables.entry = MakeTable(nc.planes, fn);
    EXPECT_EQ(g_tables.entry.size(), 729u * nc.planes);
    ASSERT_EQ(nc.build(e, DerivedParams{}, FakeRead), 0);
    EXPECT_EQ(g_tables.offered, 729u * nc.planes);
    EXPECT_EQ(e->built, 1);
    EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
    for (const Column& col : Columns()) {
      for (int i = 0; i < col.height; ++i) {
        for (int v = 0; v < 6; ++v) {
          const int want = expect(col, i, v);
          if (want == kSkip) {
            if (skipped) skipped(col, i, v, e->nodes[col.start + i].value[v]);
            continue;
          }
          ASSERT_EQ(e->nodes[col.start + i].value[v], want)
              << "ring " << col.ring << " pos " << col.position << " level " << i << " value " << v;
        }
      }
    }
    // A second build returns at once.
    const int calls = g_tables.calls;
    EXPECT_EQ(nc.build(e, DerivedParams{}, FakeRead), 0);
    EXPECT_EQ(g_tables.calls, calls);
    DestroyHueEngine(e, &block);
  }

  long baseline_ = 0;
};

const NarrowCase<SixInkEngine> kSix{6, kValueOfPlane6, CreateSixInkEngine, BuildSixInkEngine};
const NarrowCase<FourInkEngine> kFour{4, kValueOfPlane6, CreateFourInkEngine, BuildFourInkEngine};

TEST_F(NarrowLattices, ZeroAndConstantTables) {
  for (int v : {0, 1, 200, 255}) {
    auto constant = [v](int, int, int, int) { return v; };
    BuildAndCheck(kSix, constant, [v](const Column&, int, int) { return v; });
    // Four inks fill K, Y, M, C; the spare values stay 0.
    BuildAndCheck(kFour, constant, [v](const Column&, int, int value) { return value < 4 ? v : 0; });
  }
}

TEST_F(NarrowLattices, PlanesGoToTheirInks) {
  // Plane p holds 10 (p + 1) everywhere: C 10, M 20, Y 30, K 40, extra 1 50,
  // extra 2 60.
  auto planes = [](int, int, int, int p) { return 10 * (p + 1); };
  const int six[6] = {40, 30, 20, 10, 60, 50};
  BuildAndCheck(kSix, planes, [&](const Column&, int, int value) { return six[value]; });
  const int four[6] = {40, 30, 20, 10, 0, 0};
  BuildAndCheck(kFour, planes, [&](const Column&, int, int value) { return four[value]; });
}

TEST_F(NarrowLattices, LinearTableOutsideTheExtendedNodes) {
  // Every node but the extended ones (the gray top, the ring 1 tops above
  // it and ring 8) is the linear value; the gray top is the nearest-integer
  // extension in both widths.
  auto lin = [](int c, int m, int y, int p) { return static_cast<int>(LinearValue(p, c, m, y)); };
  auto run = [&](const auto& nc) {
    auto want = [&](const Column& col, int i, int value) {
      const Cmy q = ColumnMeaning(col.ring, col.position);
      for (int p = 0; p < nc.planes; ++p) {
        if (nc.valueOfPlane[p] == value) return static_cast<int>(LinearValue(p, q.c + i, q.m + i, q.y + i));
      }
      return 0;
    };
    const Column& gray = Columns()[0];
    BuildAndCheck(
        nc, lin,
        [&](const Column& col, int i, int value) {
          if (col.ring == 8 || ((col.ring == 0 || col.ring == 1) && i == 8)) return -9999;  // skipped
          return want(col, i, value);
        },
        [&](const Column& col, int i, int value, int16_t got) {
          if (col.ring == 0 && i == 8 && value < nc.planes) {
            EXPECT_EQ(got, ExtendLine(want(gray, 7, value), want(gray, 8, value)));
          }
        });
  };
  run(kSix);
  run(kFour);
}

TEST_F(NarrowLattices, FailurePathsLeaveNoBlock) {
  SixInkEngine* six = reinterpret_cast<SixInkEngine*>(0x1);
  FourInkEngine* four = reinterpret_cast<FourInkEngine*>(0x1);
  libbase::MemBlock block = libbase::kEmptyMemBlock;
  hooks::FailAllocationAt(1);
  EXPECT_EQ(CreateSixInkEngine(&six, &block), kStatusNoMemory);
  EXPECT_EQ(six, nullptr);
  hooks::FailAllocationAt(1);
  EXPECT_EQ(CreateFourInkEngine(&four, &block), kStatusNoMemory);
  EXPECT_EQ(four, nullptr);
  hooks::FailAllocationAt(0);
  EXPECT_EQ(hooks::LiveBlocks(), baseline_);

  // Six inks: the read buffer, then the fill's node list.
  ASSERT_EQ(CreateSixInkEngine(&six, &block), 0);
  g_tables.entry.assign(4374, 5);
  for (long n : {1L, 2L}) {
    hooks::FailAllocationAt(n);
    EXPECT_EQ(BuildSixInkEngine(six, DerivedParams{}, FakeRead), kStatusNoMemory);
    hooks::FailAllocationAt(0);
    EXPECT_EQ(six->built, 0);
    EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
  }
  g_tables.entry.assign(4375, 5);
  EXPECT_EQ(BuildSixInkEngine(six, DerivedParams{}, FakeRead), kStatusNoLibrary);
  EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
  DestroyHueEngine(six, &block);

  // Four inks: only the read buffer is allocated.
  ASSERT_EQ(CreateFourInkEngine(&four, &block), 0);
  g_tables.entry.assign(2916, 5);
  hooks::FailAllocationAt(1);
  EXPECT_EQ(BuildFourInkEngine(four, DerivedParams{}, FakeRead), kStatusNoMemory);
  hooks::FailAllocationAt(0);
  EXPECT_EQ(four->built, 0);
  EXPECT_EQ(hooks::LiveBlocks(), baseline_ + 1);
  g_tables.status = kStatusNoMemory;
  EXPECT_EQ(BuildFourInkEngine(four, DerivedParams{}, FakeRead), kStatusNoMemory);
  g_tables.status = 0;
  EXPECT_EQ(BuildFourInkEngine(four, DerivedParams{}, FakeRead), 0);
  EXPECT_EQ(four->nodes[0].value[0], 5);
  DestroyHueEngine(four, &block);
}

}  // namespace

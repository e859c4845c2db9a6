/*
 * Checks the table-selection code against the compiled selector tables, which the tests read back
 * as plain rows. Load turns a resource into rows of little-endian int16 keys followed by results,
 * and FirstMatch picks the first row whose keys agree. Carried finds which library range holds a
 * result id. The tests check model numbers to table versions, then the shape, key order and id
 * spread of each table, and that every id is carried with its role. The Mode builder then drives
 * SelectTables, and its choices are compared with what FirstMatch finds in the same rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "colour/params/codes.h"
#include "colour/params/legacyparams.h"
#include "colour/params/wc4derived.h"
#include "colour/tables/select.h"
#include "colour/tables/selectformat.h"
#include "common/bytes.h"
#include "data/gen/libtables.h"
#include "platform/resourceset.h"

// Load reads the entries of qzdata::selecttables_table and selecttables_count that this resource
// set brings in.
QZ_DECLARE_RESOURCE_SET(selecttables)

namespace {

using namespace colour;
namespace st = colour::selecttables;
namespace lt = qzgen::libtables;
using Row = std::vector<int16_t>;
// The wildcard value, used both in expected rows and as a query key; a row holding it matches any
// key only when its table's shape allows wildcards.
constexpr int16_t X = st::kAny;

// --- the compiled tables, read plainly -------------------------------------

struct Table {
  // Null when st::ShapeOf does not know the id; the tests assert it is set before reading rows.
  const st::TableShape* shape = nullptr;
  // Each row is keys then results, in the column order of the stored data.
  std::vector<Row> rows;
};

// Scans every resource entry with this id and the selector type, and appends their rows in order.
// A row is keys + results int16 values, so 2 * width bytes; for example, 7 keys and 1 result make
// 16-byte rows, and 276 rows take 4416 bytes.
Table Load(uint16_t id) {
  Table t;
  t.shape = st::ShapeOf(id);
  for (size_t i = 0; i < qzdata::selecttables_count; ++i) {
    const platform::ResourceEntry& e = qzdata::selecttables_table[i];
    if (e.id != id || std::strcmp(e.type, st::kType) != 0) continue;
    const size_t width = t.shape->keys + t.shape->results;
    // Stops when fewer than a full row's bytes remain, so a short tail is ignored rather than read
    // past the entry's end.
    for (size_t at = 0; at + 2 * width <= e.size; at += 2 * width) {
      Row r;
      for (size_t c = 0; c < width; ++c) {
        r.push_back(common::LoadLeS16(common::First<2>(common::Bytes(e.data, e.size), at + 2 * c)));
      }
      t.rows.push_back(r);
    }
  }
  return t;
}

// Only the first keys values; Results takes the rest, so result column 0 is the row's first
// result.
Row Keys(const Table& t, const Row& r) { return Row(r.begin(), r.begin() + t.shape->keys); }
Row Results(const Table& t, const Row& r) { return Row(r.begin() + t.shape->keys, r.end()); }

// First row whose keys match (kAny matching anything in the tables that
// allow it); null when none does.
const Row* FirstMatch(const Table& t, const Row& keys) {
  // Only the first keys.size() columns are compared, so a shorter query matches on a prefix of the
  // key columns. Rows are tried in table order, so an earlier row shadows later ones that would
  // also match.
  for (const Row& r : t.rows) {
    bool ok = true;
    for (size_t c = 0; c < keys.size(); ++c) {
      // A query value of X matches a row only where the row itself holds X, which lets a test find
      // a wildcard row by asking for X.
      if (r[c] != keys[c] && !(t.shape->wildcards && r[c] == X)) ok = false;
    }
    if (ok) return &r;
  }
  return nullptr;
}

// Returns the first range, in library order and then range order, of a library with this version
// whose first..last bounds hold the id; null when none does.
const lt::IdRange* Carried(int16_t version, int16_t id) {
  for (const auto& lib : lt::kLibraries) {
    if (lib.version != version) continue;
    for (const auto& r : lib.ids) {
      if (id >= r.first && id <= r.last) return &r;
    }
  }
  return nullptr;
}

// --- model numbers ---------------------------------------------------------

TEST(TableVersion, EveryModelNumber) {
  // Model numbers that map to each table version; every other number in the swept range must give
  // kNoTableVersion.
  const std::vector<std::pair<int16_t, std::set<int16_t>>> versions = {{0, {59, 60, 70, 77, 78, 81, 82}},
                                                                       {1, {61, 62}},
                                                                       {2, {64, 65}},
                                                                       {3, {66, 67, 71, 79, 80, 85, 86, 87, 88, 89}},
                                                                       {4, {68, 69, 72, 90}},
                                                                       {5, {73, 74}},
                                                                       {6, {75, 76}}};
  // The sweep runs past both ends of the listed numbers, so negative and large numbers are checked
  // too.
  for (int n = -5; n <= 200; ++n) {
    int16_t want = kNoTableVersion;
    for (const auto& [v, numbers] : versions) {
      if (numbers.count(static_cast<int16_t>(n))) want = v;
    }
    EXPECT_EQ(TableVersionOf(static_cast<int16_t>(n)), want) << n;
  }
}

TEST(TableVersion, NumberWithoutVersionLeavesTheField) {
  WC4DerivedParams d{};
  for (int16_t n : {28, 83, 84, 63, 91, 1}) {
    // The field is preset to 77 before each call, so a call that wrongly writes it shows up.
    d.tableVersion = 77;
    d.params.modelNumber = n;
    EXPECT_FALSE(TableVersionFromNumber(&d)) << n;
    EXPECT_EQ(d.tableVersion, 77) << n;
  }
  // 90 is listed under version 4 above, so the call succeeds and writes 4.
  d.params.modelNumber = 90;
  EXPECT_TRUE(TableVersionFromNumber(&d));
  EXPECT_EQ(d.tableVersion, 4);
}

TEST(TableVersion, VersionsWithoutASelectorWriteNothing) {
  // Versions 1, 7 and -1 have no selector; version 1 still has model numbers of its own in the
  // list above.
  for (int16_t v : {int16_t{1}, int16_t{7}, int16_t{-1}}) {
    WC4DerivedParams d{};
    d.tableVersion = v;
    DerivedParams m{};
    EXPECT_FALSE(SelectTables(&d, &m));
    // The struct is compared byte for byte with a fresh one that carries the same version, so any
    // field written by the failed call fails the test.
    WC4DerivedParams zero{};
    zero.tableVersion = v;
    EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
    EXPECT_EQ(m.correctionMethod, 0);
    EXPECT_EQ(m.conversionMethod, 0);
  }
}

// --- the generated tables --------------------------------------------------

// Shapes, first rows and id ranges as the tables are described; key values
// only from those that occur.
TEST(SelectorTables, ShapesFirstRowsAndRanges) {
  struct Case {
    uint16_t id;
    size_t rows;
    // Fixed only for the tables whose first row is pinned; an empty row skips that check.
    Row first;                                        // empty: not fixed
    // Expected min and max of each result column, listed in result order.
    std::vector<std::pair<int16_t, int16_t>> ranges;  // per result column
  };
  const Case cases[] = {
      {590, 276, {0, 0, 6, 1, 0, 0, 0, 5023}, {{5000, 5034}}},
      {591, 138, {}, {{5035, 5065}}},
      {640, 94, {}, {{5206, 5231}}},
      {641, 47, {7, 10, 0, 5232}, {{5232, 5255}}},
      {660, 288, {}, {{5300, 5335}}},
      {661, 144, {}, {{5363, 5378}}},
      {680, 92, {}, {{5400, 5412}}},
      {681, 46, {1, 256, 0, 5421, 5431}, {{5417, 5426}, {5429, 5431}}},
      {730, 49, {10, 1, 256, 0, X, 0, 5551, 5573}, {{5550, 5579}, {5550, 5579}}},
      {731, 49, {}, {{5510, 5538}}},
      {750, 109, {0, 4, X, X, X, 5626, 5642, 5684, 4}, {{5607, 5686}, {5607, 5686}, {5607, 5686}, {1, 4}}},
  };
  // Every key value that any table uses; a value outside this set in any key column fails.
  const std::set<int16_t> occur = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,
                                   12, 15, 16, 18, 20, 21, 22, 24, 26, 128, 256, X};
  for (const Case& k : cases) {
    const Table t = Load(k.id);
    ASSERT_NE(t.shape, nullptr);
    ASSERT_EQ(t.rows.size(), k.rows) << k.id;
    if (!k.first.empty()) {
      EXPECT_EQ(t.rows[0], k.first) << k.id;
    }
    std::set<Row> keys;
    for (const Row& r : t.rows) {
      // Key rows must be unique within a table; a repeat would sit unreachable behind the first
      // copy in FirstMatch.
      EXPECT_TRUE(keys.insert(Keys(t, r)).second) << k.id << ": repeated key row";
      for (int16_t v : Keys(t, r)) {
        EXPECT_TRUE(occur.count(v)) << k.id << ": key " << v;
        if (!t.shape->wildcards) {
          EXPECT_NE(v, X) << k.id;
        }
      }
    }
    for (size_t c = 0; c < k.ranges.size(); ++c) {
      int16_t lo = INT16_MAX, hi = INT16_MIN;
      for (const Row& r : t.rows) {
        lo = std::min(lo, Results(t, r)[c]);
        hi = std::max(hi, Results(t, r)[c]);
      }
      // Tables 730 and 750 spread one id range over several columns, so each column only has to
      // stay within it; the other tables must reach both ends exactly.
      if (k.id == 730 || k.id == 750) {
        EXPECT_GE(lo, k.ranges[c].first) << k.id;
        EXPECT_LE(hi, k.ranges[c].second) << k.id;
      } else {
        EXPECT_EQ(lo, k.ranges[c].first) << k.id << " column " << c;
        EXPECT_EQ(hi, k.ranges[c].second) << k.id << " column " << c;
      }
    }
  }
  // The tables that share one range between columns use both ends of it.
  for (uint16_t id : {730, 750}) {
    const Table t = Load(id);
    std::set<int16_t> ids;
    for (const Row& r : t.rows) {
      // Only the first three result columns are pooled, because column 3 of table 750 holds the
      // output kind rather than a table id.
      for (size_t c = 0; c < 3 && c < t.shape->results; ++c) ids.insert(Results(t, r)[c]);
    }
    EXPECT_EQ(*ids.begin(), id == 730 ? 5550 : 5607);
    EXPECT_EQ(*ids.rbegin(), id == 730 ? 5579 : 5686);
  }
  const Table t075 = Load(750);
  for (const Row& r : t075.rows) {
    // The output kind column allows 1 to 4 by its range, but only 1, 3 and 4 occur.
    const int16_t kind = Results(t075, r)[3];
    EXPECT_TRUE(kind == 1 || kind == 3 || kind == 4);
  }
}

// The key rows are the documented products, in order.
Row Cat(Row a, const Row& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Cartesian product with the last list varying fastest. It starts from one empty row, so no lists
// give one empty row. For example, {{1,2},{3,4}} gives {1,3}, {1,4}, {2,3}, {2,4}.
std::vector<Row> Product(const std::vector<Row>& lists) {
  std::vector<Row> out{Row{}};
  for (const Row& l : lists) {
    std::vector<Row> next;
    for (const Row& r : out)
      for (int16_t v : l) next.push_back(Cat(r, {v}));
    out = next;
  }
  return out;
}
std::vector<Row> Join(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Puts each lead value in front of every row, with the lead outermost: each lead value gets the
// full block before the next one starts.
std::vector<Row> Lead(const Row& lead, const std::vector<Row>& rows) {
  std::vector<Row> out;
  for (int16_t v : lead)
    for (const Row& r : rows) out.push_back(Cat({v}, r));
  return out;
}
std::vector<Row> Drop(std::vector<Row> rows, std::function<bool(const Row&)> f) {
  std::erase_if(rows, f);
  return rows;
}
std::vector<Row> KeyRows(uint16_t id) {
  const Table t = Load(id);
  std::vector<Row> out;
  for (const Row& r : t.rows) out.push_back(Keys(t, r));
  return out;
}

TEST(SelectorTables, KeyRowsFollowTheirProducts) {
  const Row media8 = {0, 1, 3, 4, 6, 7, 8, 15};
  // Three blocks in order: 5*2*1*2*1*5 = 100, then 5*2*1*1*1*2 = 20, then 3*1*1*2*1*3 = 18, which
  // makes 138 rows for 591. Leading matching values 0 and 2 double that to 276 for 590.
  const std::vector<Row> conv059 = Join(Join(Product({{0, 1, 2, 3, 4}, {6, 3}, {1}, {0, 256}, {0}, {0, 1, 3, 4, 18}}),
                                             Product({{0, 1, 2, 3, 4}, {6, 3}, {4}, {0}, {0}, {1, 3}})),
                                        Product({{1, 2, 3}, {3}, {12}, {0, 256}, {128}, {1, 3, 18}}));
  EXPECT_EQ(KeyRows(591), conv059);
  EXPECT_EQ(KeyRows(590), Lead({0, 2}, conv059));
  // Output key, resolution and media give 2*3*8 = 48 rows; dropping one combination leaves 47.
  EXPECT_EQ(KeyRows(641), Drop(Product({{7, 4}, {10, 11, 12}, media8}), [](const Row& k) {
              return k == Row{4, 12, 15};
            }));
  // Table 640 has one more key, so 96 rows; the drop removes both matching values of the same
  // combination, leaving 94.
  EXPECT_EQ(KeyRows(640), Drop(Product({{7, 4}, {0, 2}, {10, 11, 12}, media8}),
                               [](const Row& k) { return k[0] == 4 && k[2] == 12 && k[3] == 15; }));
  // 4*2*3*6 = 144 rows for 661 and, led by matching 0 and 2, 288 for 660.
  const std::vector<Row> conv066 = Product({{1, 2, 3, 4}, {2, 10}, {0, 1, 256}, {0, 1, 3, 4, 16, 18}});
  EXPECT_EQ(KeyRows(661), conv066);
  EXPECT_EQ(KeyRows(660), Lead({0, 2}, conv066));
  // 2*3*8 = 48, less the two rows with halftone 1 and media 15, gives 46 for 681 and 92 for 680.
  const std::vector<Row> conv068 = Drop(Product({{1, 2}, {256, 0, 1}, media8}),
                                        [](const Row& k) { return k[1] == 1 && k[2] == 15; });
  EXPECT_EQ(KeyRows(681), conv068);
  EXPECT_EQ(KeyRows(680), Lead({0, 2}, conv068));
  std::vector<Row> keys073;
  // Seven key prefixes times seven media values give 49 rows, and 730 and 731 share the same key
  // rows.
  for (const Row& m : std::vector<Row>{{10, 1, 256, 0, X},
                                       {11, 1, 256, 0, X},
                                       {11, 9, 0, 128, X},
                                       {11, 4, 0, 0, 2},
                                       {11, 4, 0, 0, X},
                                       {12, 4, 0, 0, X},
                                       {12, X, 0, 0, X}})
    for (int16_t media : {0, 1, 3, 4, 16, 18, 20}) keys073.push_back(Cat(m, {media}));
  EXPECT_EQ(KeyRows(730), keys073);
  EXPECT_EQ(KeyRows(731), keys073);
  // One lead row, then 12 groups of (media, variant) with 9 rows each: 1 + 108 = 109. Each group
  // ends with its all-wildcard row.
  std::vector<Row> keys075 = {{0, 4, X, X, X}};
  std::vector<std::pair<int16_t, int16_t>> groups = {{0, 2}, {0, 1}};
  for (int16_t m : {21, 22, 24, 26, 128})
    for (int16_t v : {2, 4}) groups.push_back({m, v});
  for (auto [m, v] : groups)
    for (const Row& k : std::vector<Row>{
             {1, X, X}, {2, X, X}, {0, 256, X}, {0, 0, 0}, {0, 0, 5}, {0, 0, 10}, {0, 0, 15}, {0, 0, 20}, {X, X, X}})
      keys075.push_back(Cat({m, v}, k));
  EXPECT_EQ(KeyRows(750), keys075);
}

// Each result column, group by group: the group's rows in table order take
// first + (start + i * n / G) mod n.
TEST(SelectorTables, IdsSpreadOverTheirGroups) {
  struct Group {
    uint16_t table;
    size_t column;
    std::function<bool(const Row&)> member;
    int16_t first, n, start;
  };
  auto all = [](const Row&) { return true; };
  // For 590 row 0 the rule gives 5000 + (23 + 0) % 35 = 5023, the pinned first row. For row 275 of
  // 276 it gives 275*35/276 = 34, and (23 + 34) % 35 = 22, so 5022.
  const Group groups[] = {
      {590, 0, all, 5000, 35, 23},
      {591, 0, [](const Row& k) { return k[2] == 4 || k[2] == 12; }, 5035, 11, 0},
      {591, 0, [](const Row& k) { return k[2] != 4 && k[2] != 12; }, 5046, 20, 0},
      {640, 0, all, 5206, 26, 0},
      {641, 0, [](const Row& k) { return k[0] == 7; }, 5232, 12, 0},
      {641, 0, [](const Row& k) { return k[0] == 4; }, 5244, 12, 0},
      {660, 0, all, 5300, 36, 0},
      {661, 0, all, 5363, 16, 0},
      {680, 0, all, 5400, 13, 0},
      {681, 0, [](const Row& k) { return k[1] == 256; }, 5421, 3, 0},
      {681, 0, [](const Row& k) { return k[1] == 0; }, 5417, 4, 0},
      {681, 0, [](const Row& k) { return k[1] == 1; }, 5424, 3, 0},
      {730, 0, all, 5550, 23, 1},
      {730, 1, all, 5573, 7, 0},
      {731, 0, [](const Row& k) { return k[1] == 4; }, 5524, 15, 0},
      {731, 0, [](const Row& k) { return k[1] != 4; }, 5510, 14, 0},
      {750, 0, all, 5607, 26, 19},
      {750, 1, all, 5633, 27, 9},
      {750, 2, all, 5660, 27, 24},
  };
  for (const Group& g : groups) {
    const Table t = Load(g.table);
    std::vector<const Row*> members;
    for (const Row& r : t.rows) {
      if (g.member(Keys(t, r))) members.push_back(&r);
    }
    ASSERT_FALSE(members.empty());
    const int G = static_cast<int>(members.size());
    std::set<int16_t> used;
    for (int i = 0; i < G; ++i) {
      // i * n / G is integer division, so with G >= n each offset 0..n-1 is reached, which the
      // used-set count then confirms.
      const int16_t want = static_cast<int16_t>(g.first + (g.start + i * g.n / G) % g.n);
      EXPECT_EQ(Results(t, *members[i])[g.column], want) << g.table << " row " << i;
      used.insert(Results(t, *members[i])[g.column]);
    }
    EXPECT_EQ(used.size(), static_cast<size_t>(g.n)) << g.table << ": every id of the group used";
  }
  // 068: the node list goes with the halftone group; 075: the output kind
  // with the row's mono and halftone keys.
  const Table t068 = Load(681);
  for (const Row& r : t068.rows) {
    // Column 4 of 681 is the node-list id, chosen by halftone key r[1]: 256 gives 5431, 0 gives
    // 5429, and anything else gives 5430.
    EXPECT_EQ(r[4], r[1] == 256 ? 5431 : r[1] == 0 ? 5429 : 5430);
  }
  const Table t075 = Load(750);
  for (const Row& r : t075.rows) {
    // Mono modes 1 and 2 give kind 1, mono 0 with halftone 256 gives kind 3, and any other row
    // gives 4.
    const int16_t want = (r[2] == 1 || r[2] == 2) ? 1 : (r[2] == 0 && r[3] == 256) ? 3 : 4;
    EXPECT_EQ(r[8], want);
  }
}

// Every id a row can give is carried by the library of its version with the
// role it is asked for, and a table asked for n inks is made for n inks.
TEST(SelectorTables, EveryIdIsCarriedWithItsRole) {
  struct Column {
    uint16_t table;
    int16_t version;
    size_t column;
    lt::Role role;
  };
  // Column 3 of 750, the output kind, is not an id and is left out; columns 0 and 1 of 730 and 750
  // are the two correction choices.
  const Column columns[] = {
      {590, 0, 0, lt::Role::Correction}, {591, 0, 0, lt::Role::Conversion}, {640, 2, 0, lt::Role::Correction},
      {641, 2, 0, lt::Role::Conversion}, {660, 3, 0, lt::Role::Correction}, {661, 3, 0, lt::Role::Conversion},
      {680, 4, 0, lt::Role::Correction}, {681, 4, 0, lt::Role::Conversion}, {681, 4, 1, lt::Role::NodeList},
      {730, 5, 0, lt::Role::Correction}, {730, 5, 1, lt::Role::Correction}, {731, 5, 0, lt::Role::Conversion},
      {750, 6, 0, lt::Role::Correction}, {750, 6, 1, lt::Role::Correction}, {750, 6, 2, lt::Role::Conversion},
  };
  for (const Column& c : columns) {
    const Table t = Load(c.table);
    for (const Row& r : t.rows) {
      const int16_t id = Results(t, r)[c.column];
      const lt::IdRange* carried = Carried(c.version, id);
      ASSERT_NE(carried, nullptr) << c.table << ": " << id;
      EXPECT_EQ(carried->role, c.role) << c.table << ": " << id;
      // In 681, the range holding a conversion id names the node list that goes with it, and it
      // must equal the row's column 4.
      if (c.table == 681 && c.column == 0) {
        EXPECT_EQ(carried->nodeList, r[4]) << id;
      }
      if (c.role == lt::Role::Conversion) {
        int inks = 4;
        // The ink counts that the shown keys imply: ink set 4 or 12 in 591 (key 2), output key 7
        // in 641 and ink set 4 in 731 (key 1). Every other conversion table is for four inks.
        if (c.table == 591 && (r[2] == 4 || r[2] == 12)) inks = 6;
        if (c.table == 641 && r[0] == 7) inks = 7;
        if (c.table == 731 && r[1] == 4) inks = 6;
        EXPECT_EQ(carried->inks, inks) << c.table << ": " << id;
      }
    }
  }
  // The defaults and fixed ids of the selectors.
  const std::vector<std::tuple<int16_t, int16_t, lt::Role>> fixed = {
      {0, 5000, lt::Role::Correction},   {0, 5035, lt::Role::Conversion},   {0, 5046, lt::Role::Conversion},
      {0, 5148, lt::Role::OutputCurves}, {0, 5149, lt::Role::OutputCurves}, {2, 5200, lt::Role::Correction},
      {2, 5201, lt::Role::Correction},   {2, 5260, lt::Role::Correction},   {2, 5202, lt::Role::Conversion},
      {2, 5203, lt::Role::Conversion},   {2, 5261, lt::Role::Conversion},   {2, 5204, lt::Role::OutputCurves},
      {2, 5205, lt::Role::OutputCurves}, {3, 5300, lt::Role::Correction},   {3, 5363, lt::Role::Conversion},
      {3, 5399, lt::Role::OutputCurves}, {4, 5400, lt::Role::Correction},   {4, 5417, lt::Role::Conversion},
      {4, 5429, lt::Role::NodeList},     {4, 5449, lt::Role::OutputCurves}, {5, 5500, lt::Role::Correction},
      {5, 5502, lt::Role::Conversion},   {5, 5503, lt::Role::Conversion},   {5, 5598, lt::Role::OutputCurves},
      {5, 5599, lt::Role::OutputCurves}, {6, 5600, lt::Role::Correction},   {6, 5660, lt::Role::Conversion},
      {6, 5699, lt::Role::OutputCurves},
  };
  for (const auto& [v, id, role] : fixed) {
    const lt::IdRange* carried = Carried(v, id);
    ASSERT_NE(carried, nullptr) << id;
    EXPECT_EQ(carried->role, role) << id;
  }
  // Output curves hold at least the curves of the widest output kind.
  EXPECT_GE(Carried(0, 5149)->inks, 5);
  EXPECT_GE(Carried(2, 5205)->inks, 6);
  EXPECT_GE(Carried(5, 5599)->inks, 5);
}

// --- the selectors ---------------------------------------------------------

struct Mode {
  WC4DerivedParams d{};
  DerivedParams m{};
  Mode(int16_t version) { d.tableVersion = version; }
  Mode& Ink(int16_t v) {
    d.inkSet = v;
    return *this;
  }
  Mode& Mono(int16_t v) {
    d.monoMode = v;
    return *this;
  }
  Mode& Halftone(int16_t v) {
    d.halftoneMode = v;
    return *this;
  }
  Mode& Media(int16_t v) {
    d.mediaCode = v;
    return *this;
  }
  Mode& Res(int16_t v) {
    d.tableResolutionCode = v;
    return *this;
  }
  Mode& Sub(int16_t a, int16_t b = 0) {
    d.params.mediaSubCode1 = a;
    d.params.mediaSubCode2 = b;
    return *this;
  }
  Mode& Adjust(int16_t v) {
    d.adjustment = v;
    return *this;
  }
  Mode& Matching(int16_t v) {
    d.matchingMode = v;
    return *this;
  }
  Mode& Flag(int16_t v) {
    d.flagBit = v;
    return *this;
  }
  Mode& Quality(int16_t v) {
    d.qualityCode = v;
    return *this;
  }
  Mode& Key(int16_t v) {
    d.modeKey = v;
    return *this;
  }
  Mode& Rgb() {
    d.params.rgbOutput = 1;
    return *this;
  }
  Mode& Select() {
    EXPECT_TRUE(SelectTables(&d, &m));
    return *this;
  }
};

TEST(Selectors, OutputKindRules) {
  struct Case {
    Mode mode;
    int16_t kind;
  };
  std::vector<Case> cases = {
      // 059: six inks, then colour by halftone, then black-only by variant.
      {Mode(0).Ink(4), 6},
      {Mode(0).Ink(12).Mono(1), 6},
      {Mode(0).Ink(1).Halftone(256), 3},
      {Mode(0).Ink(1), 4},
      {Mode(0).Ink(1).Mono(1).Media(1), 4},
      {Mode(0).Ink(1).Mono(1).Media(3), 4},
      {Mode(0).Ink(1).Mono(1).Media(18), 4},
      {Mode(0).Ink(1).Mono(1).Media(0), 1},
      {Mode(0).Ink(1).Mono(1).Media(4), 1},
      {Mode(0).Ink(1).Mono(1).Sub(23, 24).Res(1).Media(4), 1},
      {Mode(0).Ink(1).Mono(1).Sub(23, 24).Res(1).Media(0), 4},
      {Mode(0).Ink(1).Mono(1).Sub(23, 24).Res(0).Media(0), 1},
      {Mode(0).Ink(1).Mono(1).Sub(23, 24).Res(0).Media(1), 4},
      {Mode(0).Ink(1).Mono(1).Sub(23, 24).Res(2).Media(1), 4},
      {Mode(0).Ink(1).Mono(1).Sub(23, 25).Res(1).Media(4), 1},  // variant 3: media 4 is black
      // 064
      {Mode(2).Ink(4).Mono(1), 7},
      {Mode(2).Ink(1).Mono(1), 1},
      {Mode(2).Ink(1).Halftone(256), 3},
      {Mode(2).Ink(1), 4},
      // 066
      {Mode(3).Ink(2).Mono(1).Halftone(256), 4},
      {Mode(3).Ink(10).Mono(1), 4},
      {Mode(3).Ink(1).Mono(1), 1},
      {Mode(3).Ink(1).Halftone(256), 3},
      {Mode(3).Ink(9), 4},
      // 068
      {Mode(4).Ink(2).Mono(1), 4},
      {Mode(4).Ink(10).Mono(1), 1},
      {Mode(4).Ink(1).Halftone(256), 3},
      {Mode(4).Ink(1), 4},
      // 073: mono 1 and 2 are black only, 3 is not.
      {Mode(5).Ink(4).Mono(1), 1},
      {Mode(5).Ink(1).Mono(2), 1},
      {Mode(5).Ink(1).Mono(3), 4},
      {Mode(5).Ink(4).Mono(3), 6},
      {Mode(5).Ink(4), 6},
      {Mode(5).Ink(1).Halftone(256), 3},
      {Mode(5).Ink(1).Mono(3).Halftone(256), 3},
      // 075: from its table; no row (media 5) keeps four inks.
      {Mode(6).Media(5).Mono(1), 4},
      {Mode(6).Media(21).Sub(26).Mono(1), 1},
      {Mode(6).Media(21).Sub(26).Mono(2), 1},
      {Mode(6).Media(21).Sub(26).Halftone(256), 3},
      {Mode(6).Media(21).Sub(26).Mono(3), 4},
  };
  // Select changes c.mode in place, so the loop takes each case by non-const reference.
  for (Case& c : cases) {
    c.mode.Select();
    EXPECT_EQ(c.mode.d.outputKind, c.kind) << "version " << c.mode.d.tableVersion << " ink " << c.mode.d.inkSet
                                           << " mono " << c.mode.d.monoMode << " media " << c.mode.d.mediaCode;
  }
}

TEST(Selectors, RgbOutputWinsOverEveryRule) {
  for (int16_t v : {0, 2, 3, 4, 5, 6}) {
    for (int16_t ink : {1, 2, 4}) {
      for (int16_t mono : {0, 1}) {
        Mode m = Mode(v).Ink(ink).Mono(mono).Media(21).Sub(26).Rgb();
        m.Select();
        EXPECT_EQ(m.d.outputKind, kOutputRgb) << v << " " << ink << " " << mono;
      }
    }
  }
  // 059 and 073 then take the four-ink defaults; 064 its output key 4 rows.
  Mode a = Mode(0).Ink(4).Media(5).Rgb().Select();
  EXPECT_EQ(a.d.conversionTableId, 5046);
  EXPECT_EQ(a.d.outputCurveId, 5148);
  Mode b = Mode(5).Ink(4).Media(5).Rgb().Select();
  EXPECT_EQ(b.d.conversionTableId, 5502);
  EXPECT_EQ(b.d.outputCurveId, 5598);
  const Table t641 = Load(641);
  // Version 2 ink set 4 would look up output key 7 in 641; RGB output makes it use key 4, so the
  // id differs from the seven-ink choice.
  Mode c = Mode(2).Ink(4).Halftone(1).Res(11).Media(3).Rgb().Select();
  EXPECT_EQ(c.d.conversionTableId, Results(t641, *FirstMatch(t641, {4, 11, 3}))[0]);
  EXPECT_EQ(c.d.outputCurveId, 5204);
  Mode seven = Mode(2).Ink(4).Halftone(1).Res(11).Media(3).Select();
  EXPECT_EQ(seven.d.conversionTableId, Results(t641, *FirstMatch(t641, {7, 11, 3}))[0]);
  EXPECT_NE(seven.d.conversionTableId, c.d.conversionTableId);
}

TEST(Selectors, CommonEndAndDefaults) {
  struct Case {
    Mode mode;
    int16_t correction, conversion, curves, convList, corrList;
  };
  // Media 5 is in no table: every id is the selector's default.
  std::vector<Case> cases = {
      {Mode(0).Ink(1).Media(5).Adjust(1), 5000, 5046, 5148, -1, -1},
      {Mode(0).Ink(1).Media(5).Adjust(1).Sub(23, 24), 5000, 5046, 5149, -1, -1},
      {Mode(0).Ink(4).Media(5).Adjust(1), 5000, 5035, 5149, -1, -1},
      {Mode(2).Ink(1).Media(5).Halftone(1).Adjust(1), 5200, 5202, 5204, -1, -1},
      {Mode(2).Ink(4).Media(5).Halftone(1).Adjust(1), 5200, 5203, 5205, -1, -1},
      {Mode(3).Ink(2).Media(5).Adjust(1), 5300, 5363, 5399, -1, -1},
      {Mode(4).Ink(2).Media(5).Adjust(1), 5400, 5417, 5449, 5429, 5429},
      {Mode(5).Ink(1).Media(5).Adjust(1), 5500, 5502, 5598, -1, -1},
      {Mode(5).Ink(4).Media(5).Adjust(1), 5500, 5503, 5599, -1, -1},
      {Mode(6).Media(5).Adjust(1), 5600, 5660, 5699, -1, -1},
  };
  // Whatever the version, the common end leaves 20 directory rows and selects the lookup-table
  // correction and conversion methods.
  for (Case& c : cases) {
    const int16_t v = c.mode.d.tableVersion;
    c.mode.Select();
    EXPECT_EQ(c.mode.d.correctionTableId, c.correction) << v;
    EXPECT_EQ(c.mode.d.conversionTableId, c.conversion) << v;
    EXPECT_EQ(c.mode.d.outputCurveId, c.curves) << v;
    // Only version 4 sets node lists, both to 5429; the others leave -1.
    EXPECT_EQ(c.mode.d.conversionNodeListId, c.convList) << v;
    EXPECT_EQ(c.mode.d.correctionNodeListId, c.corrList) << v;
    EXPECT_EQ(c.mode.d.directoryRows, 20) << v;
    EXPECT_EQ(c.mode.m.correctionMethod, kCorrectLut) << v;
    EXPECT_EQ(c.mode.m.conversionMethod, kConvertLut) << v;
  }
}

TEST(Selectors, MediaVariants) {
  // Version 0 gives variant 6 only for sub-codes 23 then 24, in that order; every other pair gives
  // 3.
  for (auto [a, b, want] : std::vector<std::tuple<int16_t, int16_t, int16_t>>{
           {23, 24, 6}, {23, 0, 3}, {0, 24, 3}, {24, 23, 3}, {0, 0, 3}}) {
    EXPECT_EQ(Mode(0).Sub(a, b).Select().d.mediaVariant, want) << a << " " << b;
  }
  // Version 6 takes only the first sub-code: 27 gives 4, 22 gives 1, and anything else gives 2.
  for (auto [a, want] : std::vector<std::pair<int16_t, int16_t>>{{27, 4}, {22, 1}, {26, 2}, {0, 2}, {23, 2}}) {
    EXPECT_EQ(Mode(6).Sub(a, 0).Select().d.mediaVariant, want) << a;
  }
  // The other versions have none.
  EXPECT_EQ(Mode(3).Sub(23, 24).Select().d.mediaVariant, 0);
}

TEST(Selectors, CorrectionTablesOnlyWithAdjustment) {
  const Table t590 = Load(590);
  // With every other field 0, Mode(0).Ink(1).Sub(23, 24) has the keys of this row: matching 0,
  // resolution 0, variant 6, ink 1 and zeros.
  const Row& first = t590.rows[0];  // (0, 0, 6, 1, 0, 0, 0) -> 5023
  Mode on = Mode(0).Ink(1).Sub(23, 24).Adjust(1).Select();
  EXPECT_EQ(on.d.correctionTableId, first[7]);
  EXPECT_EQ(on.d.correctionTableId, 5023);
  for (int16_t adj : {0, 2}) {
    Mode off = Mode(0).Ink(1).Sub(23, 24).Adjust(adj).Select();
    EXPECT_EQ(off.d.correctionTableId, 5000) << adj;
    // The conversion table is searched whatever the adjustment.
    EXPECT_EQ(off.d.conversionTableId, on.d.conversionTableId);
  }
  // 075 searches its one table whatever the adjustment.
  const Table t750 = Load(750);
  for (int16_t adj : {0, 1}) {
    for (int16_t matching : {0, 2}) {
      // Sub 27 makes variant 4 and media is 0, so the lead row (0, 4, any, any, any) matches. Its
      // columns 5 and 6 give the correction by matching mode, column 7 the conversion and column 8
      // the kind.
      Mode m = Mode(6).Sub(27).Adjust(adj).Matching(matching).Select();  // (0, 4, any...)
      EXPECT_EQ(m.d.correctionTableId, matching == 0 ? 5626 : 5642);
      EXPECT_EQ(m.d.conversionTableId, 5684);
      EXPECT_EQ(m.d.outputKind, 4);
    }
  }
  (void)t750;
}

TEST(Selectors, Version064PlainHalftones) {
  const Table t640 = Load(640);
  for (int16_t ht : {0, 256}) {
    // Media 5 is in no row; media 3 is: the replacement holds whatever the
    // table holds.
    for (int16_t media : {5, 3}) {
      // Halftone 0 or 256 on version 2 ink set 1 replaces the table's ids: 5200, or 5201 when
      // matching is 2, with conversion 5202.
      Mode a = Mode(2).Ink(1).Halftone(ht).Media(media).Res(10).Adjust(1).Select();
      EXPECT_EQ(a.d.correctionTableId, 5200) << ht << " " << media;
      EXPECT_EQ(a.d.conversionTableId, 5202);
      Mode b = Mode(2).Ink(1).Halftone(ht).Media(media).Res(10).Adjust(1).Matching(2).Select();
      EXPECT_EQ(b.d.correctionTableId, 5201);
      EXPECT_EQ(b.d.conversionTableId, 5202);
    }
    // Media 1: matching 0 takes 5260; another matching mode keeps the
    // table's id; the conversion table is 5261.
    Mode c = Mode(2).Ink(1).Halftone(ht).Media(1).Res(11).Adjust(1).Select();
    EXPECT_EQ(c.d.correctionTableId, 5260);
    EXPECT_EQ(c.d.conversionTableId, 5261);
    Mode d = Mode(2).Ink(1).Halftone(ht).Media(1).Res(11).Adjust(1).Matching(2).Select();
    // With matching 2 the correction id stays the one from 640, keyed by output key 4, matching 2,
    // resolution 11 and media 1.
    EXPECT_EQ(d.d.correctionTableId, Results(t640, *FirstMatch(t640, {4, 2, 11, 1}))[0]);
    EXPECT_EQ(d.d.conversionTableId, 5261);
    // Seven inks: the replacement names the four-ink ids all the same.
    Mode e = Mode(2).Ink(4).Halftone(ht).Media(3).Res(11).Adjust(1).Select();
    EXPECT_EQ(e.d.conversionTableId, 5202);
    EXPECT_EQ(e.d.outputCurveId, 5205);
  }
  // Another halftone mode keeps what the tables give.
  Mode f = Mode(2).Ink(1).Halftone(1).Media(3).Res(12).Adjust(1).Matching(2).Select();
  EXPECT_EQ(f.d.correctionTableId, Results(t640, *FirstMatch(t640, {4, 2, 12, 3}))[0]);
}

TEST(Selectors, WildcardsMatchEveryValue) {
  // 073 row (10, 1, 256, 0, any, 0): every quality code.
  for (int16_t q = 0; q < 16; ++q) {
    // Quality sweeps 0..15 while the other keys fit the 730 row with a wildcard quality; matching
    // 0 reads result column 0 (5551) and matching 2 column 1 (5573).
    Mode m = Mode(5).Ink(1).Halftone(256).Res(10).Media(0).Quality(q).Adjust(1).Select();
    EXPECT_EQ(m.d.correctionTableId, 5551) << q;
    m = Mode(5).Ink(1).Halftone(256).Res(10).Media(0).Quality(q).Adjust(1).Matching(2).Select();
    EXPECT_EQ(m.d.correctionTableId, 5573) << q;
  }
  // 073 row (12, any, 0, 0, any, m): every ink set but 4 (an earlier row).
  const Table t731 = Load(731);
  const Row* anyInk = nullptr;
  for (const Row& r : t731.rows) {
    // 731 keys are resolution, ink, halftone, flag, quality and media, and the conversion id sits
    // at index 6.
    if (r[0] == 12 && r[1] == X && r[5] == 16) anyInk = &r;
  }
  ASSERT_NE(anyInk, nullptr);
  for (int16_t ink : {1, 2, 9, 10, 12}) {
    EXPECT_EQ(Mode(5).Ink(ink).Res(12).Media(16).Select().d.conversionTableId, (*anyInk)[6]) << ink;
  }
  // Ink set 4 meets the earlier (12, 4, 0, 0, any) row first, so it does not reach the
  // wildcard-ink row.
  EXPECT_NE(Mode(5).Ink(4).Res(12).Media(16).Select().d.conversionTableId, (*anyInk)[6]);
  // 075: the last row of a group matches every mono mode, halftone and key.
  const Table t750 = Load(750);
  // Query X matches only row X in columns 2 to 4, so this finds the group's final (any, any, any)
  // row, not its {1, X, X} or {2, X, X} rows.
  const Row* last = FirstMatch(t750, {22, 4, X, X, X});
  ASSERT_NE(last, nullptr);
  EXPECT_EQ((*last)[2], X);
  for (int16_t key : {1, 7, 25}) {
    // Mono 0, halftone 0 and keys 1, 7 and 25 miss every {0, 0, k} row, whose keys are 0, 5, 10,
    // 15 and 20, so only the wildcard row matches.
    Mode m = Mode(6).Media(22).Sub(27).Key(key).Halftone(0).Select();
    EXPECT_EQ(m.d.conversionTableId, (*last)[7]) << key;
    EXPECT_EQ(m.d.outputKind, 4);
  }
}

// For every row of every table: a print mode with that row's keys gets the
// results of the first row that matches it.
TEST(Selectors, EveryRowOfEveryTable) {
  // The inverse of the variant rules: version 0 needs sub-codes 23 and 24 for variant 6, and (0,
  // 24) gives 3.
  auto sub059 = [](int16_t variant) { return variant == 6 ? int16_t{23} : int16_t{0}; };
  // Version 6: 27 gives variant 4 and 22 gives variant 1; other variants (2) come from 26.
  auto sub075 = [](int16_t variant) { return variant == 4 ? int16_t{27} : variant == 1 ? int16_t{22} : int16_t{26}; };
  // Replaces a wildcard key with a concrete value so the mode can be built; the lookup then uses
  // the mode's actual fields, and an earlier row may win.
  auto any = [](int16_t v, int16_t instead) { return v == X ? instead : v; };
  int checked = 0;
  // 059 correction: also gives the conversion row.
  {
    const Table corr = Load(590), conv = Load(591);
    for (const Row& r : corr.rows) {
      Mode m = Mode(0)
                   .Matching(r[0])
                   .Res(r[1])
                   .Sub(sub059(r[2]), 24)
                   .Ink(r[3])
                   .Halftone(r[4])
                   .Flag(r[5])
                   .Media(r[6])
                   .Adjust(1);
      m.Select();
      EXPECT_EQ(m.d.correctionTableId, Results(corr, *FirstMatch(corr, Keys(corr, r)))[0]);
      // The 591 keys are the 590 keys without the leading matching column.
      const Row* c = FirstMatch(conv, Row(r.begin() + 1, r.begin() + 7));
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(m.d.conversionTableId, Results(conv, *c)[0]);
      ++checked;
    }
  }
  // 064 (halftone 1, so no replacement): output key 7 from ink set 4.
  {
    const Table corr = Load(640), conv = Load(641);
    for (const Row& r : corr.rows) {
      // Key r[0] is the output key: 7 comes from ink set 4 and 4 from ink set 1. Halftone 1 keeps
      // the plain-halftone replacement out.
      Mode m = Mode(2).Ink(r[0] == 7 ? 4 : 1).Matching(r[1]).Res(r[2]).Media(r[3]).Halftone(1).Adjust(1);
      m.Select();
      EXPECT_EQ(m.d.correctionTableId, Results(corr, *FirstMatch(corr, Keys(corr, r)))[0]);
      EXPECT_EQ(m.d.conversionTableId, Results(conv, *FirstMatch(conv, {r[0], r[2], r[3]}))[0]);
      ++checked;
    }
  }
  {
    const Table corr = Load(660), conv = Load(661);
    for (const Row& r : corr.rows) {
      Mode m = Mode(3).Matching(r[0]).Res(r[1]).Ink(r[2]).Halftone(r[3]).Media(r[4]).Adjust(1);
      m.Select();
      EXPECT_EQ(m.d.correctionTableId, Results(corr, *FirstMatch(corr, Keys(corr, r)))[0]);
      EXPECT_EQ(m.d.conversionTableId, Results(conv, *FirstMatch(conv, {r[1], r[2], r[3], r[4]}))[0]);
      ++checked;
    }
  }
  {
    const Table corr = Load(680), conv = Load(681);
    for (const Row& r : corr.rows) {
      Mode m = Mode(4).Matching(r[0]).Ink(r[1]).Halftone(r[2]).Media(r[3]).Adjust(1);
      m.Select();
      EXPECT_EQ(m.d.correctionTableId, Results(corr, *FirstMatch(corr, Keys(corr, r)))[0]);
      const Row* c = FirstMatch(conv, {r[1], r[2], r[3]});
      // 681 result column 3 is the conversion id and column 4 its node list; the correction node
      // list is always 5429 here.
      EXPECT_EQ(m.d.conversionTableId, (*c)[3]);
      EXPECT_EQ(m.d.conversionNodeListId, (*c)[4]);
      EXPECT_EQ(m.d.correctionNodeListId, 5429);
      ++checked;
    }
  }
  {
    const Table corr = Load(730), conv = Load(731);
    for (const Row& r : corr.rows) {
      for (int16_t matching : {0, 2}) {
        Mode m = Mode(5)
                     .Res(r[0])
                     .Ink(any(r[1], 2))
                     .Halftone(r[2])
                     .Flag(r[3])
                     .Quality(any(r[4], 7))
                     .Media(r[5])
                     .Adjust(1)
                     .Matching(matching);
        m.Select();
        // Keys are read back from the mode after Select, so wildcard substitutes such as ink 2 and
        // quality 7 are what FirstMatch sees.
        const Row keys = {m.d.tableResolutionCode, m.d.inkSet,   m.d.halftoneMode, m.d.flagBit,
                          m.d.qualityCode,         m.d.mediaCode};
        // Matching 0 reads result column 0; any other matching mode reads column 1.
        EXPECT_EQ(m.d.correctionTableId, Results(corr, *FirstMatch(corr, keys))[matching == 0 ? 0 : 1]);
        EXPECT_EQ(m.d.conversionTableId, Results(conv, *FirstMatch(conv, keys))[0]);
        ++checked;
      }
    }
  }
  {
    const Table t = Load(750);
    for (const Row& r : t.rows) {
      for (int16_t matching : {0, 2}) {
        Mode m = Mode(6)
                     .Media(r[0])
                     .Sub(sub075(r[1]))
                     .Mono(any(r[2], 3))
                     .Halftone(any(r[3], 2))
                     .Key(any(r[4], 7))
                     .Matching(matching);
        m.Select();
        // 750 keys are media, the variant Select derived, mono, halftone and mode key; its results
        // sit at 5 and 6 (correction by matching), 7 (conversion) and 8 (kind).
        const Row keys = {m.d.mediaCode, m.d.mediaVariant, m.d.monoMode, m.d.halftoneMode, m.d.modeKey};
        const Row* hit = FirstMatch(t, keys);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(m.d.correctionTableId, (*hit)[matching == 0 ? 5 : 6]);
        EXPECT_EQ(m.d.conversionTableId, (*hit)[7]);
        EXPECT_EQ(m.d.outputKind, (*hit)[8]);
        ++checked;
      }
    }
  }
  // One check per row, with 730 and 750 run twice for the two matching modes: 276 + 94 + 288 + 92
  // + 98 + 218 = 1066.
  EXPECT_EQ(checked, 276 + 94 + 288 + 92 + 2 * 49 + 2 * 109);
}

}  // namespace

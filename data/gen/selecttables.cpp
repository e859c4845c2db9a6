// The set "selecttables": the selector tables of the table path, made by the
// rules of colour/tables/selectformat.h and checked against what the
// selectors rely on (shapes, first rows, id ranges, key values) and against
// the colour-table libraries (every id a row can give is carried, with the
// role it is asked for).

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "colour/tables/selectformat.h"
#include "common/bytes.h"
#include "data/gen/libtables.h"
#include "data/gen/sets.h"

namespace qzgen {

namespace {

using namespace colour::selecttables;
using Row = std::vector<int16_t>;
using Rows = std::vector<Row>;
using List = std::vector<int16_t>;

// Short alias for kAny, so the wildcard rows of tables 073 and 075 stay readable; the validation
// accepts it in a key column only where the table's shape allows wildcards.
constexpr int16_t A = kAny;

// The product of the lists, the first list varying slowest.
Rows Product(const std::vector<List>& lists) {
  // Starting from one empty row means an empty list of lists gives one empty row, while an empty
  // list inside gives no rows. Example: {{0,1},{6,3}} gives {0,6}, {0,3}, {1,6}, {1,3}.
  Rows out{Row{}};
  for (const List& l : lists) {
    Rows next;
    for (const Row& r : out) {
      for (int16_t v : l) {
        Row n = r;
        n.push_back(v);
        next.push_back(std::move(n));
      }
    }
    out = std::move(next);
  }
  return out;
}

// Concatenates the parts in the order given and keeps the row order within each part.
Rows Join(std::initializer_list<Rows> parts) {
  Rows out;
  for (const Rows& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every row of `rows` behind each value of `lead`.
Rows Lead(const List& lead, const Rows& rows) {
  // The lead value varies slowest: Lead({0,2}, rows) is every row behind 0, then every row behind
  // 2, so a correction table holds twice its conversion's key rows.
  Rows out;
  for (int16_t v : lead) {
    for (const Row& r : rows) {
      Row n{v};
      n.insert(n.end(), r.begin(), r.end());
      out.push_back(std::move(n));
    }
  }
  return out;
}

// Takes the rows by value and erases those that drop accepts, keeping the order of the rest; it
// cuts single key combinations out of a product.
Rows Without(Rows rows, const std::function<bool(const Row&)>& drop) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), drop), rows.end());
  return rows;
}

// Appends one result column: the rows of each group, in table order, take
// first + (start + i * n / G) mod n.
struct Group {
  // Tested on the key part of a row only; the first group whose test passes takes the row.
  std::function<bool(const Row&)> member;
  int16_t first;
  // The n of the formula: how many ids the group's range holds.
  int16_t ids;
  // Offset into the range for the group's first row; it sets that row's id and where the ids wrap.
  int16_t start;
};

// Two passes are needed because i * n / G needs the group size G before any id is given. With G >=
// n, i * n / G climbs from 0 to n - 1 by steps of at most one, so every id of the range is used.
void Spread(Rows& rows, size_t keys, const std::vector<Group>& groups) {
  std::vector<int> groupOf(rows.size(), -1);
  std::vector<int> size(groups.size(), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    // Only the first keys columns are tested, so a second Spread on the same rows (073, 075)
    // groups by the keys and not by the ids already appended.
    const Row keyPart(rows[r].begin(), rows[r].begin() + static_cast<long>(keys));
    for (size_t g = 0; g < groups.size(); ++g) {
      // Precondition: every row matches a group. The lists here end in a catch-all or, for 068,
      // cover every halftone value the keys hold.
      if (groups[g].member(keyPart)) {
        groupOf[r] = static_cast<int>(g);
        ++size[g];
        break;
      }
    }
  }
  // Counts the rows already given an id in each group, so i is the row's rank within its group in
  // table order.
  std::vector<int> seen(groups.size(), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    const Group& g = groups[static_cast<size_t>(groupOf[r])];
    const int i = seen[static_cast<size_t>(groupOf[r])]++;
    const int n = g.ids;
    const int G = size[static_cast<size_t>(groupOf[r])];
    // Example, 059's correction: 276 rows, n = 35, start 23. Row 0 gets 5000 + 23 = 5023, row 8
    // gets 5000 + (23 + 280 / 276) % 35 = 5024, and the last row gets 5000 + (23 + 34) % 35 =
    // 5022, so the ids wrap past 5034 back to 5000.
    rows[r].push_back(static_cast<int16_t>(g.first + (g.start + i * n / G) % n));
  }
}

// A single catch-all group: the whole table shares one id range.
std::vector<Group> One(int16_t first, int16_t ids, int16_t start = 0) {
  return {{[](const Row&) { return true; }, first, ids, start}};
}

// --- the tables ------------------------------------------------------------

Rows Keys059Conversion() {
  // Three blocks of six key columns: 100 + 20 + 18 = 138 rows. The ink-4 and ink-12 blocks have
  // fewer halftone and media choices.
  return Join({Product({{0, 1, 2, 3, 4}, {6, 3}, {1}, {0, 256}, {0}, {0, 1, 3, 4, 18}}),
               Product({{0, 1, 2, 3, 4}, {6, 3}, {4}, {0}, {0}, {1, 3}}),
               Product({{1, 2, 3}, {3}, {12}, {0, 256}, {128}, {1, 3, 18}})});
}

Rows Table059Correction() {
  // The colour-matching mode from Lead comes before the six conversion keys, hence seven key
  // columns below.
  Rows rows = Lead({0, 2}, Keys059Conversion());
  Spread(rows, 7, One(5000, 35, 23));
  return rows;
}

Rows Table059Conversion() {
  Rows rows = Keys059Conversion();
  // Rows with ink code 4 or 12 take 5035..5045, the rest 5046..5065. The check at the end wants
  // six-ink tables for the first group and four-ink tables for the rest.
  Spread(rows, 6,
         {{[](const Row& k) { return k[2] == 4 || k[2] == 12; }, 5035, 11, 0},
          {[](const Row&) { return true; }, 5046, 20, 0}});
  return rows;
}

const List kMedia064 = {0, 1, 3, 4, 6, 7, 8, 15};

Rows Table064Correction() {
  // 2 x 2 x 3 x 8 = 96 combinations, less the two with output key 4, resolution 12 and media 15
  // (one per matching mode): 94 rows.
  Rows rows = Without(Product({{7, 4}, {0, 2}, {10, 11, 12}, kMedia064}),
                      [](const Row& k) { return k[0] == 4 && k[2] == 12 && k[3] == 15; });
  Spread(rows, 4, One(5206, 26));
  return rows;
}

Rows Table064Conversion() {
  // 48 combinations less one: 47 rows. Output key 7 takes 5232..5243, which the check at the end
  // wants to be seven-ink tables; output key 4 takes 5244..5255.
  Rows rows = Without(Product({{7, 4}, {10, 11, 12}, kMedia064}),
                      [](const Row& k) { return k[0] == 4 && k[1] == 12 && k[2] == 15; });
  Spread(rows, 3,
         {{[](const Row& k) { return k[0] == 7; }, 5232, 12, 0}, {[](const Row&) { return true; }, 5244, 12, 0}});
  return rows;
}

// 4 x 2 x 3 x 6 = 144 key rows. The correction table doubles them to 288 rows over 36 ids; the
// conversion table spreads 16 ids over 144 rows.
Rows Keys066Conversion() { return Product({{1, 2, 3, 4}, {2, 10}, {0, 1, 256}, {0, 1, 3, 4, 16, 18}}); }

Rows Table066Correction() {
  Rows rows = Lead({0, 2}, Keys066Conversion());
  Spread(rows, 5, One(5300, 36));
  return rows;
}

Rows Table066Conversion() {
  Rows rows = Keys066Conversion();
  Spread(rows, 4, One(5363, 16));
  return rows;
}

Rows Keys068Conversion() {
  // 48 combinations less halftone 1 on media 15 for both ink codes: 46 rows. Halftone 256 is
  // listed first, so the table starts with it.
  return Without(Product({{1, 2}, {256, 0, 1}, kMedia064}), [](const Row& k) { return k[1] == 1 && k[2] == 15; });
}

Rows Table068Correction() {
  Rows rows = Lead({0, 2}, Keys068Conversion());
  Spread(rows, 4, One(5400, 13));
  return rows;
}

Rows Table068Conversion() {
  Rows rows = Keys068Conversion();
  // Builds a group test on the halftone column; the three groups below cover every halftone value
  // of the keys.
  auto ht = [](int16_t h) { return [h](const Row& k) { return k[1] == h; }; };
  Spread(rows, 3, {{ht(256), 5421, 3, 0}, {ht(0), 5417, 4, 0}, {ht(1), 5424, 3, 0}});
  // A second result column names the node list, chosen by halftone; the final check wants each
  // conversion id's range to carry exactly this node list.
  for (Row& r : rows) r.push_back(r[1] == 256 ? 5431 : r[1] == 0 ? 5429 : 5430);
  return rows;
}

Rows Keys073() {
  // Seven mode rows of five key columns, each followed by a media column with media varying
  // fastest: 49 rows of six keys.
  const Rows modes = {{10, 1, 256, 0, A}, {11, 1, 256, 0, A}, {11, 9, 0, 128, A}, {11, 4, 0, 0, 2},
                      {11, 4, 0, 0, A},   {12, 4, 0, 0, A},   {12, A, 0, 0, A}};
  Rows out;
  for (const Row& m : modes) {
    for (int16_t media : {0, 1, 3, 4, 16, 18, 20}) {
      Row r = m;
      r.push_back(media);
      out.push_back(std::move(r));
    }
  }
  return out;
}

Rows Table073Correction() {
  Rows rows = Keys073();
  // Start 1 makes the first row 5551 and the last (1 + 48 * 23 / 49) % 23 = 0, that is 5550, so
  // the span is still 5550..5572.
  Spread(rows, 6, One(5550, 23, 1));
  // This Spread reads only the six keys again, so the second id column ignores the first.
  Spread(rows, 6, One(5573, 7));
  return rows;
}

Rows Table073Conversion() {
  Rows rows = Keys073();
  // Rows with ink code 4 take 5524..5538 and must name six-ink tables; the rest take 5510..5523
  // and four-ink tables.
  Spread(rows, 6,
         {{[](const Row& k) { return k[1] == 4; }, 5524, 15, 0}, {[](const Row&) { return true; }, 5510, 14, 0}});
  return rows;
}

Rows Table075() {
  // Twelve (media, variant) pairs: two for media 0, then variants 2 and 4 for each of five media.
  std::vector<std::pair<int16_t, int16_t>> groups = {{0, 2}, {0, 1}};
  for (int16_t media : {21, 22, 24, 26, 128}) {
    for (int16_t variant : {2, 4}) groups.push_back({media, variant});
  }
  // (mono, halftone, mode key) and the output kind of each of the nine rows.
  const std::vector<std::pair<Row, int16_t>> nine = {{{1, A, A}, 1},  {{2, A, A}, 1},  {{0, 256, A}, 3},
                                                     {{0, 0, 0}, 4},  {{0, 0, 5}, 4},  {{0, 0, 10}, 4},
                                                     {{0, 0, 15}, 4}, {{0, 0, 20}, 4}, {{A, A, A}, 4}};
  // A leading row for media 0, variant 4 with all wildcards, then 12 x 9 rows: 109 rows. The kinds
  // are collected alongside so they can be appended after the ids.
  Rows keys = {{0, 4, A, A, A}};
  std::vector<int16_t> kinds = {4};
  for (auto [media, variant] : groups) {
    for (const auto& [k, kind] : nine) {
      keys.push_back({media, variant, k[0], k[1], k[2]});
      kinds.push_back(kind);
    }
  }
  // Each of the three id columns is spread over all 109 rows from its own start; row 0 takes 5626,
  // 5642 and 5684.
  Spread(keys, 5, One(5607, 26, 19));
  Spread(keys, 5, One(5633, 27, 9));
  Spread(keys, 5, One(5660, 27, 24));
  // The output kind goes last, after the three id columns, matching the column order kExpected
  // gives 075.
  for (size_t r = 0; r < keys.size(); ++r) keys[r].push_back(kinds[r]);
  return keys;
}

struct Made {
  TableId id;
  Rows (*make)();
};

const Made kMade[] = {
    {k059Correction, Table059Correction},
    {k059Conversion, Table059Conversion},
    {k064Correction, Table064Correction},
    {k064Conversion, Table064Conversion},
    {k066Correction, Table066Correction},
    {k066Conversion, Table066Conversion},
    {k068Correction, Table068Correction},
    {k068Conversion, Table068Conversion},
    {k073Correction, Table073Correction},
    {k073Conversion, Table073Conversion},
    {k075, Table075},
};

// Each table becomes one resource of type kType. Its rows are written row-major as little-endian
// 16-bit words, negative values as their two's-complement pattern.
std::vector<Resource> BuildSelectTables() {
  std::vector<Resource> out;
  for (const Made& m : kMade) {
    Resource r{kType, m.id, {}};
    for (const Row& row : m.make()) {
      for (int16_t v : row) PutU16(r.bytes, static_cast<uint16_t>(v));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// --- validation ------------------------------------------------------------

// What each table must satisfy: its first row, and per result column the
// range of ids it spans (every row inside, both ends used) and the role the
// library of the version carries those ids with.
struct Column {
  // Both ends must be reached exactly, not just bounded.
  int16_t low, high;
  libtables::Role role;
  bool isId = true;  // false: a value, not a resource id (075's output kind)
};
struct Expected {
  TableId id;
  // Selects the libraries of libtables::kLibraries in which the table's ids are looked up.
  int16_t version;
  // Left empty, the first-row check is skipped.
  Row first;
  std::vector<Column> columns;
  // Key values that may occur, per key column (kAny is checked separately).
  std::vector<std::set<int16_t>> values;
};

using R = libtables::Role;
// Allowed values per key column, shared by tables whose key columns take the same values.
const std::set<int16_t> kMatching = {0, 2};
const std::set<int16_t> kResLow = {0, 1, 2, 3, 4};
const std::set<int16_t> kResHigh = {10, 11, 12};
const std::set<int16_t> kInk = {1, 2, 4, 9, 10, 12};
const std::set<int16_t> kHalftone = {0, 1, 256};
const std::set<int16_t> kFlag = {0, 128};
const std::set<int16_t> kMedia = {0, 1, 3, 4, 6, 7, 8, 15, 16, 18, 20, 21, 22, 24, 26, 128};
const std::set<int16_t> kOutputKey = {4, 7};
const std::set<int16_t> kQuality = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::set<int16_t> kMono = {0, 1, 2};
const std::set<int16_t> kModeKey = {0, 5, 10, 15, 20};

const Expected kExpected[] = {
    {k059Correction,
     0,
     {0, 0, 6, 1, 0, 0, 0, 5023},
     {{5000, 5034, R::Correction}},
     {kMatching, kResLow, {3, 6}, kInk, kHalftone, kFlag, kMedia}},
    {k059Conversion, 0, {}, {{5035, 5065, R::Conversion}}, {kResLow, {3, 6}, kInk, kHalftone, kFlag, kMedia}},
    {k064Correction, 2, {}, {{5206, 5231, R::Correction}}, {kOutputKey, kMatching, kResHigh, kMedia}},
    {k064Conversion, 2, {7, 10, 0, 5232}, {{5232, 5255, R::Conversion}}, {kOutputKey, kResHigh, kMedia}},
    {k066Correction, 3, {}, {{5300, 5335, R::Correction}}, {kMatching, kResLow, kInk, kHalftone, kMedia}},
    {k066Conversion, 3, {}, {{5363, 5378, R::Conversion}}, {kResLow, kInk, kHalftone, kMedia}},
    {k068Correction, 4, {}, {{5400, 5412, R::Correction}}, {kMatching, kInk, kHalftone, kMedia}},
    {k068Conversion,
     4,
     {1, 256, 0, 5421, 5431},
     {{5417, 5426, R::Conversion}, {5429, 5431, R::NodeList}},
     {kInk, kHalftone, kMedia}},
    {k073Correction,
     5,
     {10, 1, 256, 0, kAny, 0, 5551, 5573},
     {{5550, 5572, R::Correction}, {5573, 5579, R::Correction}},
     {kResHigh, kInk, kHalftone, kFlag, kQuality, kMedia}},
    {k073Conversion, 5, {}, {{5510, 5538, R::Conversion}}, {kResHigh, kInk, kHalftone, kFlag, kQuality, kMedia}},
    {k075,
     6,
     {0, 4, kAny, kAny, kAny, 5626, 5642, 5684, 4},
     {{5607, 5632, R::Correction},
      {5633, 5659, R::Correction},
      {5660, 5686, R::Conversion},
      {1, 4, R::Conversion, false}},
     {kMedia, {1, 2, 4}, kMono, kHalftone, kModeKey}},
};

// Returns the first range holding id among all libraries of that version, or nullptr when none
// does.
const libtables::IdRange* Carried(int16_t version, int16_t id) {
  for (const auto& lib : libtables::kLibraries) {
    if (lib.version != version) continue;
    for (const auto& r : lib.ids) {
      if (id >= r.first && id <= r.last) return &r;
    }
  }
  return nullptr;
}

// A word of a table whose size was checked against its rows.
int16_t Word(const std::vector<uint8_t>& b, size_t at) { return common::LoadLeS16(common::First<2>(b, at)); }

std::string ValidateSelectTables(const std::vector<Resource>& set) {
  if (set.size() != std::size(kExpected)) return "wrong number of tables";
  for (const Expected& e : kExpected) {
    const TableShape* shape = ShapeOf(e.id);
    const std::string name = "table " + std::to_string(e.id);
    const Resource* res = nullptr;
    for (const Resource& r : set) {
      // No break: when two resources share type and id, the last one is the one checked.
      if (r.type == kType && r.id == e.id) res = &r;
    }
    if (shape == nullptr || res == nullptr) return name + " missing";
    const size_t width = shape->keys + shape->results;
    // Each row is keys + results words of two bytes; a size mismatch stops the check before any
    // word is read.
    if (res->bytes.size() != 2u * width * shape->rows) return name + " has the wrong size";
    // Guards the indexing of e.columns and e.values by the shape's column counts below.
    if (e.columns.size() != shape->results || e.values.size() != shape->keys) {
      return name + ": expectations do not fit the shape";
    }
    std::vector<Row> rows(shape->rows);
    for (size_t r = 0; r < shape->rows; ++r) {
      for (size_t c = 0; c < width; ++c) rows[r].push_back(Word(res->bytes, 2 * (r * width + c)));
    }
    if (!e.first.empty() && rows[0] != e.first) return name + ": first row differs";
    std::set<Row> keySeen;
    for (const Row& row : rows) {
      const Row key(row.begin(), row.begin() + shape->keys);
      // Keys must be unique on the key columns alone; rows that differ only in their results still
      // fail.
      if (!keySeen.insert(key).second) return name + ": a key row repeats";
      for (size_t c = 0; c < shape->keys; ++c) {
        // kAny is skipped only where the shape allows wildcards; elsewhere it must be in the
        // column's set like any other value.
        if (row[c] == kAny && shape->wildcards) continue;
        if (e.values[c].count(row[c]) == 0) {
          return name + ": key " + std::to_string(row[c]) + " in column " + std::to_string(c);
        }
      }
    }
    for (size_t c = 0; c < shape->results; ++c) {
      const Column& col = e.columns[c];
      // With no rows, low stays above high and the range check fails.
      int16_t low = INT16_MAX, high = INT16_MIN;
      for (const Row& row : rows) {
        const int16_t v = row[shape->keys + c];
        low = std::min(low, v);
        high = std::max(high, v);
        if (!col.isId) {
          // The kind column still records low and high, so 075's kinds must reach both 1 and 4.
          if (v != 1 && v != 3 && v != 4) return name + ": bad output kind";
          continue;
        }
        const libtables::IdRange* carried = Carried(e.version, v);
        // The id must lie in a range of the version's libraries, and that range's role must match
        // the column's; a correction id in a conversion column fails.
        if (carried == nullptr || carried->role != col.role) {
          return name + ": id " + std::to_string(v) + " not carried with its role";
        }
      }
      // A span wider or narrower than expected fails even when every id is carried.
      if (low != col.low || high != col.high) return name + ": ids span the wrong range";
    }
    // Rows asking for a six- or seven-ink table find one made for that many
    // inks; four-ink rows find a four-ink table.
    if (e.id == k059Conversion || e.id == k073Conversion || e.id == k064Conversion) {
      // Carried is not null below: every value of the first result column already passed the
      // carried check above.
      for (const Row& row : rows) {
        int want = 4;
        if (e.id == k059Conversion && (row[2] == 4 || row[2] == 12)) want = 6;
        if (e.id == k073Conversion && row[1] == 4) want = 6;
        if (e.id == k064Conversion && row[0] == 7) want = 7;
        if (Carried(e.version, row[shape->keys])->inks != want) {
          return name + ": a row names a table for the wrong number of inks";
        }
      }
    }
    // 068: each conversion table is shaped for the node list its row names.
    if (e.id == k068Conversion) {
      for (const Row& row : rows) {
        // With three key columns, row[3] is 068's conversion id and row[4] its node list.
        if (Carried(e.version, row[3])->nodeList != row[4]) {
          return name + ": table and node list disagree";
        }
      }
    }
  }
  return {};
}

}  // namespace

// The static registration object adds the set to AllSets during static initialisation.
QZGEN_REGISTER_SET(selecttables, "selecttables", BuildSelectTables, ValidateSelectTables);

}  // namespace qzgen

// The set "dotscreen-config": dotscreen's 42 configuration tables
// (dotconfig.h), made by one documented rule.
//
// Key rows. Each table lists its key values in an enumeration order (the
// resolution varies slowest, so the commonest resolutions come first; then
// media, then the other keys, mono fastest). The rows that every table must
// hold verbatim come first; then the product of the value lists, in that
// order, skipping keys already present, until the table has its row count.
//
// Resolutions (input x, input y, output x, output y), in order: 360,
// 720, 360 -> 720 x 360, 300, 600, 600 -> 1200 x 600, 180, 720 -> 1440 x
// 720, 1440 x 720, 1200, 720 x 360, 1440, 300 -> 600 x 300, 180 -> 360 x
// 180, 1200 x 600, 360 x 180. Output y always equals input y, and output x
// equals input x or twice it (the doubled rows), as the engine requires.
//
// Media kinds, from the media code: plain paper (0, 7, 8, 20, 128), film (4),
// coated paper (1, 2, 3, 5, 6), photo paper (every other code). Resolution
// group: low up to 360 dpi output y, high from 600.
//
// Results, from the keys:
// - dither and export rows: matrices by resolution: doubled x (or output x
//   other than output y): K 1 (8 x 8) below 600 dpi, else K 8 (16 x 8), and
//   C, M, Y 3 (16 x 8); square from 720 dpi: K 4, C, M, Y 5 (16 x 16);
//   square 600 dpi: K 6, C, M, Y 7 (8 x 8); square up to 360 dpi: K 1,
//   C, M, Y 2 (8 x 8). Black only: one plane, K takes the colour rows'
//   C, M, Y matrix (3 becomes 8), C, M, Y none. Export rows store their
//   answer size, 2 + the HS records of planes 3, 2, 1, 0 (the first of
//   them for black only);
// - HS rows: one matrix by resolution: square from 720 dpi 4 (16 x 16),
//   600 dpi 8 (16 x 8), doubled 3 (16 x 8), else 1 (8 x 8); answer size
//   2 + 6 + 2 x width x height;
// - linearisation sets (not in the class tables): each table has its list
//   of sets; a row takes the first whose condition (dottablecheck.h
//   ConditionOf) is the row's media kind and resolution group, else the
//   first of the row's media kind, else the first of the list. The tables
//   of models 73 and 74 take 10416 (dither) or 10417 (HS, export) in colour
//   and 10410 (dither) or 10418 (HS, export) black only;
// - method rows: photo paper: method 9 at 600 dpi and more (7 at doubled x
//   or lower resolution), 4 bits and 5 levels from 600 dpi, else 2 bits and
//   4 levels; coated paper: method 5, 2 bits, 4 levels; plain paper: method
//   1, 2 bits and 3 levels from 600 dpi, else 1 bit and 2 levels (method 9
//   in the tables of models 59, 60, 70, 77, 78, 81, 82 and 64, 65, below);
//   film: method 5, 1 bit, 2 levels. At doubled
//   x every plane is 2 bits, 3 levels (two dots per pixel), and method 9
//   becomes 7. Method 1 on one-bit planes starts a page with a white first
//   row below about a quarter of full ink (its error row starts at zero and
//   half of each error runs along the row) and swings from row to row for a
//   dozen rows after it; method 9 lowers the threshold after the blank pixels
//   of such a start and settles within a few rows, so the tables of the
//   render command's model and of the seven-ink model, whose six- and
//   seven-ink modes the manuals name, take it for one bit, with the tone
//   curves of dots that stay apart (dottables.h kApartSets). Fixed-method tables
//   (method 1) choose formats the same way. A table keyed by media class
//   reads class 11 as plain paper, 22 as film, 33 as coated paper. Tone
//   curves come from each table's list of sets by the same rule as the
//   linearisation sets, among sets of at least the table's plane count.
//   Every plane gets the same format; black only is one plane;
// - large-matrix rows: 1 bit and 2 levels on every plane, C, M and Y of kind
//   1, K of kind 2 (black only: C, M and Y of kind 0), no linearisation,
//   answer size 50 (14 for the black-only export rows).
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "data/gen/dotconfigcheck.h"
#include "data/gen/dottablecheck.h"
#include "data/gen/sets.h"
#include "halftone/dotscreen/manager/dotconfig.h"
#include "halftone/dotscreen/tables/dottables.h"

namespace qzgen {

namespace {

using namespace dotconfig;
using Row = std::vector<int16_t>;  // key columns then result columns, in shape order
using Keys = std::map<Key, int16_t>;

struct Res {
  int16_t inX, inY, outX, outY;
};
constexpr Res kResolutions[] = {
    {360, 360, 360, 360},   {720, 720, 720, 720},     {360, 360, 720, 360},   {300, 300, 300, 300},
    {600, 600, 600, 600},   {600, 600, 1200, 600},    {180, 180, 180, 180},   {720, 720, 1440, 720},
    {1440, 720, 1440, 720}, {1200, 1200, 1200, 1200}, {720, 360, 720, 360},   {1440, 1440, 1440, 1440},
    {300, 300, 600, 300},   {180, 180, 360, 180},     {1200, 600, 1200, 600}, {360, 180, 360, 180},
};

bool Doubled(const Keys& k) { return k.at(kOutX) != k.at(kOutY); }
int16_t OutY(const Keys& k) { return k.at(kOutY); }

int MediaKind(int16_t media) {
  switch (media) {
    case 0:
    case 7:
    case 8:
    case 20:
    case 128: return 0;  // plain paper
    case 4: return 3;    // film
    case 1:
    case 2:
    case 3:
    case 5:
    case 6: return 1;   // coated paper
    default: return 2;  // photo paper
  }
}
int MediaKindOfClass(int16_t mediaClass) { return mediaClass == 11 ? 0 : mediaClass == 22 ? 3 : 1; }

int KindOfRow(const Keys& k) {
  if (k.count(kMedia)) return MediaKind(k.at(kMedia));
  if (k.count(kMediaClass)) return MediaKindOfClass(k.at(kMediaClass));
  return 0;  // tables without a media key: plain paper
}
int GroupOfRow(const Keys& k) { return k.count(kOutY) && OutY(k) >= 600 ? 1 : 0; }

std::vector<uint16_t> Ids(std::initializer_list<std::pair<uint16_t, uint16_t>> ranges) {
  std::vector<uint16_t> out;
  for (auto [a, b] : ranges) {
    for (uint32_t id = a; id <= b; ++id) out.push_back(static_cast<uint16_t>(id));
  }
  return out;
}

uint16_t Choose(const std::vector<uint16_t>& ids, int kind, int group) {
  for (uint16_t id : ids) {
    const auto c = dottables::ConditionOf(id);
    if (c.mediaKind == kind && c.resolutionGroup == group) return id;
  }
  for (uint16_t id : ids) {
    if (dottables::ConditionOf(id).mediaKind == kind) return id;
  }
  return ids.front();
}

// --- result rules ------------------------------------------------------------

// The tables whose one-bit plain-paper rows take method 9 (header comment).
bool NoiseOnPlainPaper(TableId id) {
  return id == kMethod59Media2324 || id == kMethod59 || id == kMethod6465Third15 || id == kMethod6465;
}

struct Matrices {
  int16_t kIndex, cIndex;
};
Matrices DitherMatrices(const Keys& k) {
  if (!k.count(kOutY)) return {1, 2};
  if (Doubled(k)) return {static_cast<int16_t>(OutY(k) >= 600 ? 8 : 1), 3};
  if (OutY(k) >= 720) return {4, 5};
  if (OutY(k) >= 600) return {6, 7};
  return {1, 2};
}
int16_t HsMatrix(const Keys& k) {
  if (!k.count(kOutY)) return 1;
  if (Doubled(k)) return 3;
  if (OutY(k) >= 720) return 4;
  if (OutY(k) >= 600) return 8;
  return 1;
}
MatrixShapeOf ShapeOfIndex(int16_t i) { return kBuiltinShapes[i]; }

struct TableRule {
  TableId id;
  // Key values in enumeration order (slowest first).
  std::vector<std::pair<Key, std::vector<int16_t>>> values;
  std::vector<uint16_t> sets;  // linearisation or tone-curve candidates
  // Rows every table must hold, first: keys, and the results when they are
  // not the rule's.
  std::vector<std::pair<Keys, Row>> verbatim;
};

std::vector<int16_t> ResValues() {
  std::vector<int16_t> v;
  for (size_t i = 0; i < std::size(kResolutions); ++i) v.push_back(static_cast<int16_t>(i));
  return v;
}

// A key row's results.
Row Results(const TableShape& s, const TableRule& rule, const Keys& k) {
  Row r;
  const bool mono = k.count(kMono) && k.at(kMono) != 0;
  const int kind = KindOfRow(k);
  const int group = GroupOfRow(k);
  auto linearisation = [&](bool hsLike) -> int16_t {
    if (rule.sets.empty()) return 0;
    if (rule.sets.front() == 10410) {  // models 73 and 74
      return static_cast<int16_t>(hsLike ? (mono ? 10418 : 10417) : (mono ? 10410 : 10416));
    }
    return static_cast<int16_t>(Choose(rule.sets, kind, group));
  };
  switch (s.kind) {
    case RowKind::kDither:
    case RowKind::kExport: {
      Matrices mx = DitherMatrices(k);
      const MatrixShapeOf cs = ShapeOfIndex(mx.cIndex);
      if (mono) {
        mx.kIndex = mx.cIndex == 3 ? 8 : mx.cIndex;
        mx.cIndex = 0;
      }
      const MatrixShapeOf ks = ShapeOfIndex(mx.kIndex);
      const MatrixShapeOf cw = mono ? MatrixShapeOf{0, 0} : cs;
      if (s.linearisation) r.push_back(linearisation(s.kind == RowKind::kExport));
      r.insert(r.end(),
               {ks.width, ks.height, cw.width, cw.height, mx.kIndex, mx.cIndex, static_cast<int16_t>(mono ? 1 : 4)});
      if (s.kind == RowKind::kExport) {
        const int kBytes = 6 + 2 * ks.width * ks.height;
        const int cBytes = 6 + 2 * cw.width * cw.height;
        r.push_back(static_cast<int16_t>(2 + kBytes + (mono ? 0 : 3 * cBytes)));
      }
      break;
    }
    case RowKind::kHs: {
      const int16_t index = HsMatrix(k);
      const MatrixShapeOf m = ShapeOfIndex(index);
      if (s.linearisation) r.push_back(linearisation(true));
      r.insert(r.end(), {m.width, m.height, index, static_cast<int16_t>(2 + 6 + 2 * m.width * m.height)});
      break;
    }
    case RowKind::kMethod: {
      const bool doubled = k.count(kOutY) && Doubled(k);
      int16_t method = 1, bits = 1, levels = 2;
      switch (kind) {
        case 2:  // photo paper
          method = group == 1 && !doubled ? 9 : 7;
          bits = group == 1 ? 4 : 2;
          levels = group == 1 ? 5 : 4;
          break;
        case 1:
          method = 5;
          bits = 2;
          levels = 4;
          break;  // coated paper
        case 0:   // plain paper
          method = 1;
          bits = group == 1 ? 2 : 1;
          levels = group == 1 ? 3 : 2;
          break;
        default:
          method = 5;
          bits = 1;
          levels = 2;
          break;  // film
      }
      if (doubled) {
        bits = 2;
        levels = 3;
      } else if (kind == 0 && bits == 1 && NoiseOnPlainPaper(rule.id)) {
        method = 9;
      }
      if (s.methodColumn) r.push_back(method);
      if (s.toneColumn) {
        std::vector<uint16_t> usable;
        for (uint16_t id : rule.sets) {
          if (dottables::PlanesOf(id) >= s.formats) usable.push_back(id);
        }
        r.push_back(static_cast<int16_t>(Choose(usable, kind, group)));
      }
      r.push_back(static_cast<int16_t>(mono ? 1 : s.formats));
      for (int p = 0; p < s.formats; ++p) r.insert(r.end(), {bits, levels});
      break;
    }
    case RowKind::kLarge:
    case RowKind::kLargeExport: {
      const bool exportRow = s.kind == RowKind::kLargeExport;
      r.insert(r.end(), {0, static_cast<int16_t>(mono ? 1 : 4)});
      for (int p = 0; p < 4; ++p) {
        const int16_t kindOf = p == 3 ? 2 : (mono ? 0 : 1);
        if (!exportRow) r.push_back(1);
        r.insert(r.end(), {2, kindOf});
      }
      r.push_back(static_cast<int16_t>(exportRow && mono ? 14 : 50));
      break;
    }
  }
  return r;
}

// Keys in shape order.
Row KeyColumns(const TableShape& s, const Keys& k) {
  Row r;
  for (int i = 0; i < s.keyCount; ++i) r.push_back(k.at(s.keys[i]));
  return r;
}

// Expands the resolution index into the four resolution keys.
Keys Expand(const std::vector<std::pair<Key, int16_t>>& chosen) {
  Keys k;
  for (auto [key, v] : chosen) {
    if (key == kInX) {
      const Res& r = kResolutions[v];
      k[kInX] = r.inX;
      k[kInY] = r.inY;
      k[kOutX] = r.outX;
      k[kOutY] = r.outY;
    } else {
      k[key] = v;
    }
  }
  return k;
}

std::vector<Keys> Candidates(const TableRule& rule) {
  std::vector<std::vector<std::pair<Key, int16_t>>> rows{{}};
  for (const auto& [key, values] : rule.values) {
    std::vector<std::vector<std::pair<Key, int16_t>>> next;
    for (const auto& r : rows) {
      for (int16_t v : values) {
        auto n = r;
        n.emplace_back(key, v);
        next.push_back(std::move(n));
      }
    }
    rows = std::move(next);
  }
  std::vector<Keys> out;
  for (const auto& r : rows) out.push_back(Expand(r));
  return out;
}

Keys K(std::initializer_list<std::pair<const Key, int16_t>> list) { return Keys(list); }
Keys WithRes(Keys k, int16_t inX, int16_t inY, int16_t outX, int16_t outY) {
  k[kInX] = inX;
  k[kInY] = inY;
  k[kOutX] = outX;
  k[kOutY] = outY;
  return k;
}

const std::vector<int16_t> kMono01 = {0, 1};
const std::vector<int16_t> kMediaList = {0, 1,  3,  4,  16, 18, 2,  7,  8,  15, 20, 5,
                                         6, 17, 21, 22, 23, 9,  10, 11, 12, 13, 14, 19};

std::vector<TableRule> Rules() {
  const auto res = ResValues();
  const auto m7374 = Ids({{10410, 10410}, {10416, 10418}});
  std::vector<TableRule> t;
  auto add = [&](TableId id, std::vector<std::pair<Key, std::vector<int16_t>>> values, std::vector<uint16_t> sets,
                 std::vector<std::pair<Keys, Row>> verbatim = {}) {
    t.push_back({id, std::move(values), std::move(sets), std::move(verbatim)});
  };
  const Keys media0 = K({{kMedia, 0}, {kMono, 0}});
  const Keys media0Mono = K({{kMedia, 0}, {kMono, 1}});
  // Halftone mode 0.
  add(kDither7374, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, m7374,
      {{WithRes(media0, 300, 300, 300, 300), {}}, {WithRes(media0Mono, 300, 300, 300, 300), {}}});
  add(kDitherClass, {{kInX, res}, {kModelClass, {3, 0, 1, 2}}, {kMono, kMono01}}, {},
      {{WithRes(K({{kModelClass, 3}, {kMono, 0}}), 360, 360, 720, 360), {}},
       {WithRes(K({{kModelClass, 2}, {kMono, 0}}), 600, 600, 1200, 600), {}},
       {WithRes(K({{kModelClass, 3}, {kMono, 0}}), 720, 720, 720, 720), {}}});
  add(kDither66, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10169, 10175}}));
  add(kDither7576, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10506, 10506}}));
  add(kDither68, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10221, 10225}}));
  add(kDither59,
      {{kInX, res}, {kSecondMedia, {23, 0}}, {kThirdMedia, {24, 0}}, {kMedia, {0, 1, 3, 16}}, {kMono, kMono01}},
      Ids({{10310, 10313}}));
  add(kDither6465,
      {{kInX, res}, {kSecondMedia, {0, 7}}, {kThirdMedia, {0, 15}}, {kMedia, {0, 1, 3, 16}}, {kMono, kMono01}},
      Ids({{10228, 10232}}));
  // Halftone mode 256.
  add(kHs7374, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, m7374,
      {{WithRes(media0, 300, 300, 300, 300), {}}, {WithRes(media0Mono, 300, 300, 300, 300), {}}});
  add(kHsClass, {{kInX, res}, {kModelClass, {3, 0, 1, 2}}}, {},
      {{WithRes(K({{kModelClass, 3}}), 720, 720, 720, 720), {}}});
  add(kHs66, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10114, 10116}}));
  add(kHs7576, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10523, 10523}}));
  add(kHs68, {{kMedia, kMediaList}}, Ids({{10221, 10225}}));
  add(kHs59, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10314, 10316}}));
  add(kHs6465, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10228, 10232}}));
  // Halftone mode 0 with the export flag.
  add(kExport7374, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, m7374,
      {{WithRes(media0, 300, 300, 300, 300), {}}});
  add(kExportClass, {{kInX, res}, {kModelClass, {3, 0, 1, 2}}, {kMono, kMono01}}, {});
  add(kExport66, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}},
      Ids({{10010, 10010}, {10016, 10016}, {10114, 10116}}));
  add(kExport7576, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10506, 10506}}));
  add(kExport68, {{kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10221, 10225}}));
  add(kExport59, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10314, 10316}}));
  add(kExport6465, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, Ids({{10228, 10232}}));
  // Method rows.
  const auto six7374 = Ids({{10400, 10403}, {10407, 10407}, {10409, 10409}, {10411, 10413}, {10415, 10415}});
  add(kMethod7374,
      {{kInX, res},
       {kMedia, {0, 1, 16}},
       {kInkSet, {4, 1}},
       {kModeFlags, {144, 0}},
       {kQuality, {4, 2}},
       {kMono, kMono01}},
      six7374,
      {{WithRes(K({{kMedia, 0}, {kInkSet, 4}, {kModeFlags, 144}, {kQuality, 4}, {kMono, 0}}), 600, 600, 600, 600),
        {5, 10403, 6, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5}}});
  const auto tone66 = Ids({{10151, 10168}, {10176, 10176}});
  add(kMethod66Low2, {{kInX, res}, {kMedia, {0, 1, 16}}, {kInkSetBit3, {8, 0}}, {kMono, kMono01}}, tone66);
  add(kMethod66, {{kInX, res}, {kMedia, kMediaList}, {kInkSetBit3, {0, 8}}, {kMono, kMono01}}, tone66);
  const auto tone7576 = Ids({{10501, 10501}, {10507, 10522}, {10525, 10527}});
  add(kMethod7576Media27,
      {{kInX, res}, {kMedia, {0, 16}}, {kInkSet, {10, 2}}, {kModeFlags, {128, 0}}, {kMono, kMono01}}, tone7576,
      {{WithRes(K({{kMedia, 0}, {kInkSet, 10}, {kModeFlags, 128}, {kMono, 0}}), 360, 360, 360, 360),
        {9, 10525, 4, 2, 4, 2, 4, 2, 4, 2, 4}}});
  add(kMethod7576Media26,
      {{kInX, res}, {kMedia, {0, 1, 16}}, {kInkSet, {10, 2}}, {kModeFlags, {128, 0}}, {kMono, kMono01}}, tone7576);
  add(kMethod7576Media22,
      {{kInX, res}, {kMedia, {0, 1, 16}}, {kInkSet, {10, 2}}, {kModeFlags, {128, 0}}, {kMono, kMono01}}, tone7576);
  add(kMethod5455, {{kInX, res}, {kMono, kMono01}}, {},
      {{WithRes(K({{kMono, 0}}), 300, 300, 300, 300), {1, 4, 2, 4, 2, 4, 2, 4, 2, 4}}});
  add(kMethod3435, {{kInX, res}, {kInkSetLowBits, {4, 1}}, {kModeFlags, {0, 128}}, {kMono, kMono01}}, {});
  add(kMethod3637, {{kInX, res}, {kInkSetLowBits, {1, 2}}, {kModeFlags, {0, 128}}, {kMono, kMono01}}, {});
  add(kMethod22Bit3, {{kInX, res}, {kInkSetLowBits, {1, 2}}, {kMediaClass, {11, 22, 33}}, {kMono, kMono01}}, {});
  add(kMethod22, {{kInX, res}, {kInkSetLowBits, {1, 2}}, {kMono, kMono01}}, {});
  add(kMethod30, {{kInX, res}, {kInkSetLowBits, {1, 2}}, {kMono, kMono01}}, {});
  add(kMethod24, {{kInX, res}, {kMono, kMono01}}, {});
  const auto tone68 = Ids({{10200, 10211}, {10214, 10220}});
  add(kMethod68Low2, {{kMedia, kMediaList}, {kMono, kMono01}}, tone68);
  add(kMethod68, {{kInX, res}, {kMedia, kMediaList}, {kMono, kMono01}}, tone68);
  add(kMethod59Media2324,
      {{kInX, res}, {kMedia, {0, 1, 16}}, {kInkSet, {4, 1}}, {kModeFlags, {0, 128}}, {kMono, kMono01}},
      Ids({{10101, 10108}}));
  add(kMethod59, {{kInX, res}, {kMedia, {0, 1, 16}}, {kInkSet, {1, 2}}, {kModeFlags, {0, 128}}, {kMono, kMono01}},
      Ids({{10301, 10309}}));
  add(kMethod6465Third15, {{kInX, res}, {kMedia, {0, 1, 16}}, {kInkSetLowBits, {4, 1}}, {kMono, kMono01}},
      Ids({{10001, 10002}, {10009, 10009}, {10011, 10013}}));
  add(kMethod6465, {{kInX, res}, {kMedia, {0, 1, 16}}, {kModeFlags, {0, 128}}, {kMono, kMono01}},
      Ids({{10003, 10008},
           {10014, 10015},
           {10109, 10113},
           {10117, 10117},
           {10454, 10454},
           {10456, 10458},
           {10464, 10465},
           {10467, 10467}}));
  // Halftone mode 2.
  for (TableId id : {kLarge, kLargeExport}) {
    add(id, {{kInX, {0, 1}}, {kModelGroup, {1, 0}}, {kInkSet, {1}}, {kMono, kMono01}}, {},
        {{WithRes(K({{kModelGroup, 1}, {kInkSet, 1}, {kMono, 0}}), 360, 360, 360, 360), {}},
         {WithRes(K({{kModelGroup, 1}, {kInkSet, 1}, {kMono, 1}}), 360, 360, 360, 360), {}}});
  }
  return t;
}

std::vector<Resource> BuildConfig() {
  std::vector<Resource> set;
  for (const TableRule& rule : Rules()) {
    const TableShape& s = *ShapeOf(rule.id);
    std::vector<Row> keys;
    Resource r{kType, rule.id, {}};
    auto take = [&](const Keys& k, const Row& given) {
      if (static_cast<int>(keys.size()) >= s.rows) return;
      const Row key = KeyColumns(s, k);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
      keys.push_back(key);
      Row row = key;
      const Row results = given.empty() ? Results(s, rule, k) : given;
      row.insert(row.end(), results.begin(), results.end());
      for (int16_t v : row) PutU16(r.bytes, static_cast<uint16_t>(v));
    };
    for (const auto& [k, given] : rule.verbatim) take(k, given);
    for (const Keys& k : Candidates(rule)) take(k, {});
    set.push_back(std::move(r));
  }
  return set;
}

std::string ValidateConfigSet(const std::vector<Resource>& set) {
  return dotconfig::Validate(set, dottables::ShippedCurveSets());
}

}  // namespace

QZGEN_REGISTER_SET(dotscreen_config, "dotscreen-config", BuildConfig, ValidateConfigSet);

}  // namespace qzgen

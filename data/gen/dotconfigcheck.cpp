/*
 * Checks a built set of configuration tables against their table shapes and a list of curve sets,
 * returning the first problem as text, or an empty string when every table passes. Validate
 * indexes the curve sets by id, checks the table count, type, uniqueness and byte length, decodes
 * each row and rejects repeated keys. It then hands the row to CheckRow, which reads the result
 * columns in shape order with a cursor and checks curve ids, matrix shapes, plane counts, bit and
 * level pairs and answer sizes by row kind.
 */
#include "data/gen/dotconfigcheck.h"

#include <map>
#include <set>

#include "data/gen/dottablecheck.h"
#include "halftone/dotscreen/manager/dotconfig.h"
#include "halftone/dotscreen/tables/dottables.h"
#include "halftone/engine/methodcodes.h"

namespace qzgen::dotconfig {

namespace {

using Row = std::vector<int16_t>;

// Holds pointers into the caller's curve-set vector, so that vector must outlive the Context.
struct Context {
  std::map<uint16_t, const Resource*> curves;
};

std::string Where(uint16_t table, size_t row) {
  return "table " + std::to_string(table) + " row " + std::to_string(row);
}

// Reads entries 0 to 255 of each of the first planes curves and fails on the first entry smaller
// than the one before it.
bool Monotone(const Resource& r, int planes) {
  for (int p = 0; p < planes; ++p) {
    const std::vector<uint16_t> q = dottables::CurveOf(r.bytes, p);
    for (int i = 1; i < 256; ++i) {
      if (q[static_cast<size_t>(i)] < q[static_cast<size_t>(i - 1)]) return false;
    }
  }
  return true;
}

// A one-plane row is checked as four planes, so a black-only row needs a set of at least four
// planes; 4, 6 and 7 stay as they are.
int Walked(int planes) { return planes == 1 ? 4 : planes; }

// Id 0 names no curve and passes; otherwise the checks run in order, and the length check comes
// before Monotone so that only a set of full length has its curves read.
std::string CheckCurve(const Context& c, int16_t id, int planes, bool linearisation) {
  if (id == 0) return "";
  const uint16_t u = static_cast<uint16_t>(id);
  const auto it = c.curves.find(u);
  const int have = dottables::PlanesOf(u);
  if (it == c.curves.end() || have == 0) return "names curve set " + std::to_string(u) + ", which does not exist";
  if (have < Walked(planes)) return "names curve set " + std::to_string(u) + " of too few planes";
  if (it->second->bytes.size() < dottables::CurveSetBytes(have)) return "curve set " + std::to_string(u) + " is short";
  if (linearisation && !Monotone(*it->second, Walked(planes))) {
    return "linearises through curve set " + std::to_string(u) + ", which falls";
  }
  return "";
}

std::string CheckMatrix(int16_t index, int16_t w, int16_t h) {
  // The range test must come before indexing kBuiltinShapes.
  if (index < 0 || index > 8) return "matrix index " + std::to_string(index) + " outside the table";
  const MatrixShapeOf s = kBuiltinShapes[index];
  if (s.width != w || s.height != h)
    return "matrix " + std::to_string(index) + " is not " + std::to_string(w) + " x " + std::to_string(h);
  return "";
}

// Level counts the same-resolution methods take, with the least bits.
bool LevelsAccepted(int levels, int bits) {
  // Example: 3 levels need at least 2 bits, 5 levels at least 4; any unlisted count fails.
  switch (levels) {
    case 2: return bits >= 1;
    case 3:
    case 4: return bits >= 2;
    case 5:
    case 9:
    case 16: return bits >= 4;
    default: return false;
  }
}

std::string CheckRow(const TableShape& s, const Row& r, const Context& c) {
  std::map<Key, int16_t> key;
  // The first keyCount columns are the key values, in the shape's key order.
  for (int i = 0; i < s.keyCount; ++i) key[s.keys[i]] = r[static_cast<size_t>(i)];
  bool doubled = false;
  // Only tables keyed by resolution are checked; 600 in and 1200 out counts as doubled.
  if (key.count(kInX)) {
    if (key[kOutY] != key[kInY]) return "output y differs from input y";
    if (key[kOutX] != key[kInX] && key[kOutX] != 2 * key[kInX]) return "output x is neither input x nor twice it";
    doubled = key[kOutX] != key[kInX];
  }
  // Each next() call takes one column, so the order of the calls below must match the order in
  // which the columns are written.
  size_t at = s.keyCount;
  auto next = [&]() { return r[at++]; };
  switch (s.kind) {
    case RowKind::kDither:
    case RowKind::kExport: {
      const int16_t lin = s.linearisation ? next() : 0;
      // Initialisers in one declaration run in order, so the seven columns are read left to right.
      const int16_t kw = next(), kh = next(), cw = next(), ch = next(), ki = next(), ci = next(), planes = next();
      if (planes != 1 && planes != 4) return "plane count " + std::to_string(planes);
      std::string e = CheckCurve(c, lin, 4, true);
      if (e.empty()) e = CheckMatrix(ki, kw, kh);
      if (e.empty()) e = CheckMatrix(ci, cw, ch);
      if (!e.empty()) return e;
      if (s.kind == RowKind::kExport) {
        const int size = next();
        // Example: four planes with K and C both 16 x 8 give 2 + 6 + 256 + 3 x (6 + 256) = 1050.
        const int want = 2 + 6 + 2 * kw * kh + (planes == 4 ? 3 * (6 + 2 * cw * ch) : 0);
        if (size != want) return "answer size " + std::to_string(size) + ", not " + std::to_string(want);
      }
      break;
    }
    case RowKind::kHs: {
      const int16_t lin = s.linearisation ? next() : 0;
      const int16_t w = next(), h = next(), index = next(), size = next();
      std::string e = CheckCurve(c, lin, 4, true);
      if (e.empty()) e = CheckMatrix(index, w, h);
      if (!e.empty()) return e;
      // Example: a 16 x 16 matrix gives 8 + 512 = 520.
      if (size != 8 + 2 * w * h) return "answer size " + std::to_string(size);
      break;
    }
    case RowKind::kMethod: {
      // Without a method column the row is read as method 1; without a tone column, 0 skips the
      // curve check.
      const int16_t method = s.methodColumn ? next() : 1;
      const int16_t tone = s.toneColumn ? next() : 0;
      const int16_t planes = next();
      const halftone::MethodCode* code = halftone::FindDotscreenMethodCode(method);
      if (code == nullptr || !code->diffusion) return "method " + std::to_string(method);
      if (planes != 1 && planes != 4 && planes != 6 && planes != 7) return "plane count " + std::to_string(planes);
      // Because a single plane counts as four here, a table with fewer than four formats fails its
      // black-only rows.
      if (Walked(planes) > s.formats) return "more planes than formats";
      if (doubled && method == halftone::kCodedDiffusion.code) return "the coded method at doubled resolution";
      std::string e = CheckCurve(c, tone, planes, false);
      if (!e.empty()) return e;
      for (int p = 0; p < s.formats; ++p) {
        const int16_t bits = next(), levels = next();
        if (bits != 1 && bits != 2 && bits != 4) return "bits " + std::to_string(bits);
        // At doubled resolution the level count is checked only for the noise method.
        if ((!doubled || method == halftone::kNoiseDiffusion.code) && !LevelsAccepted(levels, bits)) {
          return std::to_string(levels) + " levels in " + std::to_string(bits) + " bits";
        }
      }
      break;
    }
    case RowKind::kLarge:
    case RowKind::kLargeExport: {
      const bool exportRow = s.kind == RowKind::kLargeExport;
      const int16_t lin = next(), planes = next();
      if (lin != 0) return "a large-matrix row names a linearisation set";
      if (planes != 1 && planes != 4) return "plane count " + std::to_string(planes);
      int want = 2;
      for (int p = 0; p < 4; ++p) {
        // Export rows store no bits column; each plane is read as 1 bit.
        const int16_t bits = exportRow ? 1 : next();
        const int16_t levels = next(), kind = next();
        if (kind < 0 || kind > 2) return "large-matrix kind " + std::to_string(kind);
        if (!LevelsAccepted(levels, bits))
          return std::to_string(levels) + " levels in " + std::to_string(bits) + " bits";
        const LargeMatrixKind& k = kLargeMatrixKinds[kind];
        int ids = 0;
        for (int16_t id : k.ids) ids += id != 0;
        // Kinds of width 0 skip this test; otherwise 2 levels need at least one nonzero matrix id.
        if (k.width != 0 && levels - 1 > ids) return "kind " + std::to_string(kind) + " lacks a matrix for a layer";
        // With 2 levels per plane, an export row with one plane counts plane 3 alone, giving 2 +
        // 12 = 14, and four planes give 2 + 4 x 12 = 50.
        if (!exportRow || p == 3 || planes == 4) want += 4 * levels + 4;
      }
      const int16_t size = next();
      if (exportRow && size != want) return "answer size " + std::to_string(size) + ", not " + std::to_string(want);
      if (!exportRow && size != 50) return "answer size " + std::to_string(size);
      break;
    }
  }
  return "";
}

}  // namespace

std::string Validate(const std::vector<Resource>& config, const std::vector<Resource>& curveSets) {
  Context c;
  for (const Resource& r : curveSets) c.curves[r.id] = &r;
  if (config.size() != kTableCount) return "expected 42 tables, found " + std::to_string(config.size());
  std::set<uint16_t> seen;
  for (const Resource& res : config) {
    const TableShape* s = ShapeOf(res.id);
    if (s == nullptr) return "table " + std::to_string(res.id) + " is not one of the 42";
    if (res.type != kType) return "table " + std::to_string(res.id) + " is not of type HTCONFIG";
    if (!seen.insert(res.id).second) return "table " + std::to_string(res.id) + " appears twice";
    // Each column is two bytes, so the byte length must be an exact multiple of the row count.
    const size_t rowBytes = 2u * static_cast<size_t>(s->Columns());
    if (res.bytes.size() != rowBytes * s->rows) {
      return "table " + std::to_string(res.id) + " holds " + std::to_string(res.bytes.size() / rowBytes) +
             " rows, not " + std::to_string(s->rows);
    }
    std::set<Row> keys;
    for (size_t i = 0; i < s->rows; ++i) {
      Row row;
      for (int col = 0; col < s->Columns(); ++col) {
        const size_t at = i * rowBytes + 2u * static_cast<size_t>(col);
        // Columns are stored low byte first.
        row.push_back(static_cast<int16_t>(res.bytes[at] | (res.bytes[at + 1] << 8)));
      }
      // Keys compare as the first keyCount columns, and a second row with the same key fails.
      if (!keys.insert(Row(row.begin(), row.begin() + s->keyCount)).second) return Where(res.id, i) + " repeats a key";
      const std::string e = CheckRow(*s, row, c);
      if (!e.empty()) return Where(res.id, i) + ": " + e;
    }
  }
  return "";
}

}  // namespace qzgen::dotconfig

/*
 * Chooses and applies the manager's configuration for a print mode. SelectConfig maps the mode to
 * a table id, FindConfigTable finds that table among the dotscreen config resources with its
 * TableShape, FindRowIndex takes the first row whose key columns equal the mode's key values, and
 * ApplyConfigRow reads the row's remaining columns in order into ManagerFields through a Results
 * cursor. The Apply functions set shapes, matrix sources, plane counts, bits and levels, and store
 * matrixSetSize from the answers' size functions, which the exports compare against later. HS and
 * export tables are marked as HS sets before the row search, so a failed search still leaves that
 * kind with size 0.
 */
#include "halftone/dotscreen/manager/config.h"

#include <cstring>

#include "common/bytes.h"
#include "halftone/dotscreen/manager/answers.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "platform/log.h"
#include "platform/resourceset.h"

namespace halftone {

namespace {

using namespace dotconfig;

bool In(int16_t v, std::initializer_list<int16_t> list) {
  for (int16_t x : list) {
    if (v == x) return true;
  }
  return false;
}
// Both ends are included, so Between(n, 85, 89) holds for 85 and 89.
bool Between(int16_t v, int16_t first, int16_t last) { return v >= first && v <= last; }

// Model families that share a table in the dither, HS and export paths.
enum class Family { k7374, kClass, k66, k7576, k68, k59, k6465 };

bool Is66(int16_t n) { return In(n, {66, 67, 71, 79, 80}) || Between(n, 85, 89); }
bool Is68(int16_t n) { return In(n, {68, 69, 72, 90}); }
bool Is59(int16_t n) { return In(n, {59, 60, 70, 77, 78, 81, 82}); }

// The families' number sets do not overlap, so the test order does not change the result; 87 is
// k66 and 62 is kClass.
Family FamilyOf(int16_t n) {
  if (In(n, {73, 74})) return Family::k7374;
  if (Is66(n)) return Family::k66;
  if (In(n, {75, 76})) return Family::k7576;
  if (Is68(n)) return Family::k68;
  if (Is59(n)) return Family::k59;
  if (In(n, {64, 65})) return Family::k6465;
  return Family::kClass;  // 61-63, 83, 84 and every number outside 59-90
}

// The seven tables of a path follow each other in Family order.
uint16_t ByFamily(int16_t model, TableId first) {
  // Model 90 is Family::k68, the fifth enumerator, so its table is first + 4.
  return static_cast<uint16_t>(first + static_cast<int>(FamilyOf(model)));
}

// The method rows: one dispatcher over the model numbers and conditions.
uint16_t MethodTable(const PrintModeFields& p) {
  const int16_t n = p.modelNumber;
  if (In(n, {73, 74})) return kMethod7374;
  if (Is66(n)) return p.inkSetLowBits == 2 ? kMethod66Low2 : kMethod66;
  if (In(n, {75, 76})) {
    switch (p.secondMedia) {
      case 27: return kMethod7576Media27;
      case 26: return kMethod7576Media26;
      case 22: return kMethod7576Media22;
      // A result of 0 means no table: SelectConfig logs it and returns kInvalid.
      default: return 0;
    }
  }
  if (In(n, {54, 55})) return kMethod5455;
  if (In(n, {34, 35})) return kMethod3435;
  if (In(n, {36, 37})) return kMethod3637;
  // 63 is caught here, before the catch-all below; both ranges include their ends.
  if (In(n, {22, 23, 26, 27, 29, 32, 33, 38, 39, 58, 63}) || Between(n, 42, 45) || Between(n, 50, 53)) {
    return p.inkSetBit3 != 0 ? kMethod22Bit3 : kMethod22;
  }
  if (In(n, {30, 31, 40, 41, 57})) return kMethod30;
  if (Is68(n)) return p.inkSetLowBits == 2 ? kMethod68Low2 : kMethod68;
  // Both media values must match; either alone gives kMethod59.
  if (Is59(n)) return p.secondMedia == 23 && p.thirdMedia == 24 ? kMethod59Media2324 : kMethod59;
  if (In(n, {64, 65})) return p.thirdMedia == 15 ? kMethod6465Third15 : kMethod6465;
  return kMethod24;  // 24, 25, 28, 46-49, 56, 61, 62, 83, 84 and every number outside 22-90
}

// Result words.
int16_t DitherResult(const ConfigTable& t, const PrintModeFields& p, int16_t planes) {
  bool wide = false;
  switch (t.shape->rule) {
    case ResultRule::kPlain: break;
    case ResultRule::kClass:
      // Wide when either the input or the output resolution pair is not square.
      wide = p.inputResolutionX != p.inputResolutionY || p.outputResolutionX != p.outputResolutionY;
      break;
    case ResultRule::kOutputVsInput: wide = p.outputResolutionX != p.inputResolutionX; break;
  }
  // For a wide configuration with 4 planes this gives 512 + 4 = 516 (high byte 2, low byte 4); a
  // plain one with 1 plane gives 257, and any count other than 1 is reported as 4.
  return static_cast<int16_t>((wide ? 512 : 256) + (planes == 1 ? 1 : 4));
}

// Points a plane at a built-in matrix. Entry 3 is the handle's own derived
// matrix, which the shared table's entry 3 refers to during this
// initialisation: reading it from the handle gives the same bytes and needs
// no other handle's state.
bool SetSource(ManagerFields& m, int plane, int16_t index) {
  // An index out of range fails the row, and the caller returns kInvalid.
  if (index < 0 || index >= kBuiltinMatrices) return false;
  if (index == kDerivedHsEntry) {
    m.sourceMatrices[plane] = m.derivedHsMatrix;
    // Size 0 when this handle has no derived matrix, so the plane has no source bytes.
    m.sourceBytes[plane] = m.derivedHsMatrix != nullptr ? kDerivedHsBytes : 0;
  } else {
    m.sourceMatrices[plane] = BuiltinMatrixTable()[index];
    m.sourceBytes[plane] = BuiltinMatrixBytes(index);
  }
  return true;
}

// A result-column reader.
struct Results {
  const ConfigTable& t;
  int row;
  int column;
  int16_t Next() { return t.Word(row, column++); }
};

int16_t ApplyDither(ManagerFields& m, const ConfigTable& t, Results r) {
  // The linearisation column exists only when the table's shape says so; otherwise the id is 0.
  const int16_t lin = t.shape->linearisation ? r.Next() : 0;
  const int16_t kw = r.Next(), kh = r.Next(), cw = r.Next(), ch = r.Next();
  const int16_t kIndex = r.Next(), cIndex = r.Next(), planes = r.Next();
  m.method = 0;
  m.planeCount = planes;
  m.linearisationId = lin;
  for (int p = 0; p < 4; ++p) {
    const bool k = p == 3;
    // Every plane gets one layer and the record length of a single-layer dither record.
    m.shapes[p] = {k ? kw : cw, k ? kh : ch, static_cast<int16_t>(DitherRecordBytes(1)), 1};
    // A bad index stops the loop, leaving the planes before it already changed.
    if (!SetSource(m, p, k ? kIndex : cIndex)) return kInvalid;
    m.bitsPerPixel[p] = 1;
    m.levels[p] = 2;
  }
  // Four planes are always set up for the engine, even when the row's plane count is 1.
  m.matrixSetPlanes = 4;
  m.matrixSetSize = static_cast<int16_t>(EngineSetBytes(m));
  m.resultWord = DitherResult(t, m.mode, planes);
  return kOk;
}

int16_t ApplyHs(ManagerFields& m, const ConfigTable& t, Results r) {
  const int16_t lin = t.shape->linearisation ? r.Next() : 0;
  const int16_t w = r.Next(), h = r.Next(), index = r.Next();
  r.Next();  // the stored answer size: the size is computed from the shape
  // A nonzero mono mode puts the matrix on plane 3, otherwise on plane 0.
  const int plane = m.mode.monoMode == 0 ? 0 : 3;
  m.shapes[plane] = {w, h, 0, 1};
  // A 16 x 16 matrix gives 6 + 2 x 16 x 16 = 518 bytes.
  m.shapes[plane].recordLength = static_cast<int16_t>(HsRecordBytes(m.shapes[plane]));
  if (!SetSource(m, plane, index)) return kInvalid;
  m.matrixSetPlanes = 1;
  // Four planes are binarised although the set lists only one plane.
  m.planeCount = 4;
  m.linearisationId = lin;
  m.resultWord = 0;
  m.matrixSetKind = kHsMatrixSet;
  // Computed only after the shape is set, since HsAnswerBytes reads it.
  m.matrixSetSize = static_cast<int16_t>(HsAnswerBytes(m));
  return kOk;
}

int16_t ApplyExport(ManagerFields& m, const ConfigTable& t, Results r) {
  const int16_t lin = t.shape->linearisation ? r.Next() : 0;
  const int16_t kw = r.Next(), kh = r.Next(), cw = r.Next(), ch = r.Next();
  const int16_t kIndex = r.Next(), cIndex = r.Next(), planes = r.Next();
  r.Next();  // stored answer size
  for (int p = 0; p < 4; ++p) {
    const bool k = p == 3;
    m.shapes[p] = {k ? kw : cw, k ? kh : ch, 0, 1};
    m.shapes[p].recordLength = static_cast<int16_t>(HsRecordBytes(m.shapes[p]));
    if (!SetSource(m, p, k ? kIndex : cIndex)) return kInvalid;
  }
  // All four shapes are filled, but the answer lists only the first `planes` of 3, 2, 1, 0.
  m.matrixSetPlanes = planes;
  m.planeCount = planes;
  m.linearisationId = lin;
  m.resultWord = 0;
  m.matrixSetKind = kHsMatrixSet;
  m.matrixSetSize = static_cast<int16_t>(HsAnswerBytes(m));
  return kOk;
}

int16_t ApplyMethod(ManagerFields& m, const ConfigTable& t, Results r) {
  // Without a method column the method is 1; without a tone column the curve id is 0.
  m.method = t.shape->methodColumn ? r.Next() : 1;
  m.toneCurveId = t.shape->toneColumn ? r.Next() : 0;
  m.planeCount = r.Next();
  // Only the first `formats` planes get bits and levels; the rest keep what they held before.
  for (int p = 0; p < t.shape->formats; ++p) {
    m.bitsPerPixel[p] = r.Next();
    m.levels[p] = r.Next();
  }
  // Two bits on plane 3 with four planes give 2 x 256 + 4 = 516.
  m.resultWord = static_cast<int16_t>(m.bitsPerPixel[3] * 256 + m.planeCount);
  return kOk;
}

const LargeMatrixKind* KindOf(int16_t kind) {
  for (const LargeMatrixKind& k : kLargeMatrixKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// Planes 0-3 of a large-matrix row: shape, layers (levels - 1) and the
// kind's matrices as the layers' ids. In the halftoning rows a plane
// without a matrix has no layer; the export rows list levels - 1 layers for
// every plane.
bool SetLargePlane(ManagerFields& m, int p, int16_t levels, int16_t kind, bool exportRow) {
  const LargeMatrixKind* k = KindOf(kind);
  if (k == nullptr) return false;
  // Levels 4 give 3 layers; a halftoning row whose kind has width 0 gets none, and levels 0 give
  // -1, which fails the row.
  const int16_t layers = static_cast<int16_t>(k->width != 0 || exportRow ? levels - 1 : 0);
  if (layers < 0 || layers > kPreparedLayers) return false;
  m.shapes[p] = {k->width, k->height, 0, layers};
  // Only the first three layers take the kind's ids; any further layer gets id 0.
  for (int j = 0; j < layers; ++j) m.largeMatrixIds[p][j] = j < 3 ? k->ids[j] : 0;
  return true;
}

int16_t ApplyLarge(ManagerFields& m, const ConfigTable& t, Results r) {
  m.method = 0;
  m.linearisationId = r.Next();
  m.planeCount = r.Next();
  m.matrixSetPlanes = static_cast<int16_t>(WalkedPlanes(m.planeCount));
  for (int p = 0; p < 4; ++p) {
    m.bitsPerPixel[p] = r.Next();
    m.levels[p] = r.Next();
    // Each plane's columns are read as bits, levels, then kind.
    if (!SetLargePlane(m, p, m.levels[p], r.Next(), false)) return kInvalid;
    // A plane with no layers still gets the length of a one-layer record.
    m.shapes[p].recordLength = static_cast<int16_t>(DitherRecordBytes(m.shapes[p].layers > 0 ? m.shapes[p].layers : 1));
  }
  r.Next();  // stored answer size
  m.matrixSetSize = static_cast<int16_t>(EngineSetBytes(m));
  m.resultWord = static_cast<int16_t>(m.bitsPerPixel[3] * 256 + m.planeCount);
  (void)t;
  return kOk;
}

int16_t ApplyLargeExport(ManagerFields& m, const ConfigTable& t, Results r) {
  m.linearisationId = r.Next();
  m.planeCount = r.Next();
  m.matrixSetPlanes = m.planeCount;
  for (int p = 0; p < 4; ++p) {
    // Export rows hold levels and kind per plane, with no bits column.
    const int16_t levels = r.Next();
    if (!SetLargePlane(m, p, levels, r.Next(), true)) return kInvalid;
    // Here a plane with no layers gets a header-only record length.
    m.shapes[p].recordLength = static_cast<int16_t>(DitherRecordBytes(m.shapes[p].layers));
  }
  r.Next();  // stored answer size
  m.matrixSetKind = kDitherMatrixSet;
  m.matrixSetSize = static_cast<int16_t>(DitherAnswerBytes(m));
  m.resultWord = 0;
  (void)t;
  return kOk;
}

}  // namespace

int16_t ModelClass(int16_t n) {
  if (Between(n, 1, 3)) return 0;
  if (Between(n, 46, 49)) return 1;
  if (In(n, {36, 37})) return 2;
  return 3;
}

int16_t MediaClass(int16_t media) {
  // Media 4 gives 22, media 5 gives 33.
  if (In(media, {0, 7, 8, 20, 128})) return 11;
  if (media == 4) return 22;
  return 33;
}

int16_t ModelGroup(int16_t n) { return In(n, {54, 55}) ? 0 : 1; }

int16_t KeyValue(const PrintModeFields& p, Key key) {
  switch (key) {
    case kMedia: return p.mediaCode;
    case kSecondMedia: return p.secondMedia;
    case kThirdMedia: return p.thirdMedia;
    case kInkSet: return p.inkSet;                // masked with 0x0F when copied
    case kInkSetLowBits: return p.inkSetLowBits;  // 0x07
    case kInkSetBit3: return p.inkSetBit3;        // 0x08
    case kModeFlags: return p.modeFlags;          // 0x90
    case kQuality: return p.qualityCode;          // unmasked
    case kMono: return p.monoMode;                // unmasked
    case kInX: return p.inputResolutionX;
    case kInY: return p.inputResolutionY;
    case kOutX: return p.outputResolutionX;
    case kOutY: return p.outputResolutionY;
    case kModelClass: return ModelClass(p.modelNumber);
    case kMediaClass: return MediaClass(p.mediaCode);
    case kModelGroup: return ModelGroup(p.modelNumber);
  }
  // A key outside the enumerators reads as 0.
  return 0;
}

int ConfigTable::Rows() const {
  // Integer division, so a partial last row would be ignored; FindConfigTable accepts only tables
  // of whole rows.
  return shape == nullptr ? 0 : static_cast<int>(bytes.size() / (2u * static_cast<size_t>(shape->Columns())));
}

int16_t ConfigTable::Word(int row, int column) const {
  // With 8 columns, row 2 column 3 starts at 2 x (16 + 3) = 38 bytes.
  const size_t at = 2u *
                    (static_cast<size_t>(row) * static_cast<size_t>(shape->Columns()) + static_cast<size_t>(column));
  return common::LoadLeS16(common::First<2>(bytes, at));
}

ConfigTable FindConfigTable(uint16_t id) {
  ConfigTable t;
  const TableShape* shape = ShapeOf(id);
  if (shape == nullptr) return t;
  for (size_t i = 0; i < qzdata::dotscreen_config_count; ++i) {
    const platform::ResourceEntry& e = qzdata::dotscreen_config_table[i];
    // Entries of another id or type are skipped; the first matching entry decides the result.
    if (e.id != id || e.type == nullptr || std::strcmp(e.type, kType) != 0) continue;
    const size_t rowBytes = 2u * static_cast<size_t>(shape->Columns());
    // A table whose bytes are not whole rows is not searched at all.
    if (e.size % rowBytes != 0) return t;
    t.shape = shape;
    t.bytes = {e.data, e.size};
    return t;
  }
  return t;
}

uint16_t ConfigTableFor(const PrintModeFields& p) {
  switch (p.halftoneMode) {
    // An export flag of exactly 1 picks the export tables; any other value picks the dither
    // tables.
    case 0: return ByFamily(p.modelNumber, p.exportFlag == 1 ? kExport7374 : kDither7374);
    case 256: return ByFamily(p.modelNumber, kHs7374);
    case 2: return p.exportFlag == 1 ? kLargeExport : kLarge;
    default: return MethodTable(p);
  }
}

int FindRowIndex(const ConfigTable& t, const PrintModeFields& mode) {
  if (t.shape == nullptr) return -1;
  int16_t want[10];
  // The mode's key values are computed once, then compared against every row.
  for (int k = 0; k < t.shape->keyCount; ++k) want[k] = KeyValue(mode, t.shape->keys[k]);
  for (int row = 0; row < t.Rows(); ++row) {
    bool match = true;
    // The first matching row wins, so later rows with the same keys are never used.
    for (int k = 0; k < t.shape->keyCount && match; ++k) match = t.Word(row, k) == want[k];
    if (match) return row;
  }
  return -1;
}

int16_t ApplyConfigRow(ManagerFields& m, const ConfigTable& t, int row) {
  // Result columns start right after the key columns.
  Results r{t, row, t.shape->keyCount};
  switch (t.shape->kind) {
    case RowKind::kDither: return ApplyDither(m, t, r);
    case RowKind::kHs: return ApplyHs(m, t, r);
    case RowKind::kExport: return ApplyExport(m, t, r);
    case RowKind::kMethod: return ApplyMethod(m, t, r);
    case RowKind::kLarge: return ApplyLarge(m, t, r);
    case RowKind::kLargeExport: return ApplyLargeExport(m, t, r);
  }
  return kInvalid;
}

int16_t FindConfigRow(ManagerFields& m, uint16_t tableId) {
  const ConfigTable t = FindConfigTable(tableId);
  if (t.shape != nullptr && (t.shape->kind == RowKind::kHs || t.shape->kind == RowKind::kExport)) {
    m.matrixSetKind = kHsMatrixSet;
    // Set before the search, so a missing row leaves an HS set of size 0, and the HS size query
    // reports 0.
    m.matrixSetSize = 0;
  }
  const int row = FindRowIndex(t, m.mode);
  // An unknown table also ends here, since a null shape gives row -1.
  if (row < 0) {
    QZ_LOG("dotscreen", "no row of table %u for model %d", static_cast<unsigned>(tableId), m.mode.modelNumber);
    return kInvalid;
  }
  QZ_LOG("dotscreen", "table %u row %d for model %d", static_cast<unsigned>(tableId), row, m.mode.modelNumber);
  return ApplyConfigRow(m, t, row);
}

int16_t SelectConfig(ManagerFields& m) {
  const uint16_t id = ConfigTableFor(m.mode);
  if (id == 0) {
    QZ_LOG("dotscreen", "no table for model %d in halftone mode %d", m.mode.modelNumber, m.mode.halftoneMode);
    return kInvalid;
  }
  return FindConfigRow(m, id);
}

}  // namespace halftone

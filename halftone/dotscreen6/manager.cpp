// dotscreen6's halftoning manager.
#include "halftone/dotscreen6/manager.h"

#include <algorithm>
#include <cstring>

#include "halftone/dotscreen6/halftonerecords.h"
#include "halftone/dotscreen6/methods.h"
#include "halftone/engine/packing.h"
#include "halftone/engine/planelayout.h"
#include "halftone/engine/records.h"
#include "platform/log.h"
#include "tablefile/layout.h"
#include "tablefile/modedb.h"
#include "tablefile/tablefile.h"

namespace dotscreen6 {

namespace {

// Clears a plane's settings (its blocks are released by the caller).
void ClearSettings(PlaneSetup* p) {
  p->method = p->classFlag = p->bits = p->levels = 0;
  p->lineWidth = p->planeCode = p->exportFlag = p->linePeriod = 0;
  p->matrixId = p->widthMode = 0;
  p->matrixWidth = p->matrixHeight = p->layers = 0;
}

// The plane settings of the mode record and the print-mode block.
void FillPlane(const tablefile::InkEntry& e, bool classFlag, const colour::WC4Params& params, PlaneSetup* p) {
  p->method = static_cast<int16_t>(e.method);
  p->classFlag = classFlag ? 1 : 0;
  p->bits = static_cast<int16_t>(std::min<uint32_t>(e.bits, 0x7FFF));
  p->levels = static_cast<int16_t>(std::min<uint32_t>(e.levels, 0x7FFF));
  p->planeCode = static_cast<int16_t>(e.planeCode);
  p->matrixId = static_cast<int16_t>(e.matrixId);
  p->widthMode = static_cast<int16_t>(e.nibble);
  p->lineWidth = params.lineWidth;
  p->exportFlag = params.callerHalftones;
  p->linePeriod = params.linePeriod;
}

// The record of the print mode, and the plane matrices and tone curves it
// names, from the table file: the file is opened once (mode 0) for all of
// them and closed again on every path.
int16_t LoadModeRecord(const colour::WC4Params& params, HalftoneHandle* h) {
  tablefile::ModeRecord record;
  const int16_t found = tablefile::FindModeRecord(params, &record);
  if (found != 0) return found;
  const bool classFlag = tablefile::layout::DoubledClass(record.modeClass, record.modeSubclass);
  h->answerPlanes = static_cast<int16_t>(params.halftoneMode == 256 ? 1 : record.inkCount);
  tablefile::TableFile file{};
  std::memcpy(file.name, record.tableFileName, sizeof file.name);
  file.directory = params.tableDirectory;
  const int16_t opened = tablefile::TableFileOpen(&file, tablefile::kOpenRead);
  if (opened != 0) return opened;
  int16_t status = kOk;
  for (int p = 0; p < kPlanes && status == kOk; ++p) {
    FillPlane(record.ink[p], classFlag, params, &h->planes[p]);
    status = LoadPlaneMatrix(&h->planes[p], &file);
  }
  if (status == kOk) status = LoadToneCurves(static_cast<uint16_t>(record.halftoneDataId), &file, h);
  tablefile::TableFileClose(&file);
  QZ_LOG("dotscreen6", "mode record: class %u/%u, %u inks, curves %u: %d", record.modeClass, record.modeSubclass,
         record.inkCount, record.halftoneDataId, status);
  return status;
}

// True when the table file the block names opens for reading.
bool TableFileOpens(const colour::WC4Params& params) {
  tablefile::TableFile file{};
  tablefile::CopyTableFileName(params, file.name, sizeof file.name);
  file.directory = params.tableDirectory;
  const bool opened = tablefile::TableFileOpen(&file, tablefile::kOpenRead) == 0;
  tablefile::TableFileClose(&file);
  return opened;
}

// The configuration read: a table file that cannot be opened is -138; in
// one that opens, the database's record format selects the record's
// decoder, and any other answer (no database, another format, a failure
// reading it) is -128.
int16_t ReadHalftoneConfig(const colour::WC4Params& params, HalftoneHandle* h) {
  if (!TableFileOpens(params)) {
    QZ_LOG("dotscreen6", "table file %.20s cannot be opened", params.tableFileName);
    return kBadFile;
  }
  const int16_t format = tablefile::ReadModeDbFormat(params);
  if (format != 0 && format != 1) {
    QZ_LOG("dotscreen6", "mode database of media %d: format answer %d", params.mediaCode, format);
    return kInvalid;
  }
  return LoadModeRecord(params, h);
}

void DestroyAllMethods(HalftoneHandle* h) {
  for (PlaneSetup& p : h->planes) DestroyMethod(&p.instance);
}

// One method instance per plane that has bits, in the export modes none.
int16_t SetupPlaneMethods(HalftoneHandle* h) {
  if (h->matrixSetKind != kNoMatrixSet) return kOk;  // the caller halftones itself
  int largestBits = 0;
  for (int p = 0; p < kPlanes; ++p) {
    PlaneSetup& plane = h->planes[p];
    largestBits = std::max<int>(largestBits, plane.bits);
    if (plane.bits == 0) continue;
    // A plane the curve record gave no curves cannot be halftoned.
    int16_t status = plane.curveListLength > 0 ? kOk : kInvalid;
    PlaneThresholdSet set{};
    MethodParams mp{};
    if (status == kOk && plane.matrixWidth != 0) status = BuildPlaneThresholdSet(plane, plane.method != 5, &set);
    if (status == kOk) {
      mp.method = plane.method;
      mp.classFlag = plane.classFlag;
      mp.bits = plane.bits;
      mp.levels = plane.levels;
      mp.lineWidth = plane.lineWidth;
      mp.planeCode = plane.planeCode;
      mp.exportFlag = plane.exportFlag;
      mp.linePeriod = static_cast<uint16_t>(plane.linePeriod);
      mp.patternLength = kScanPatternLength;
      mp.pattern = halftone::kManagerScanPatterns[p % 4];
      mp.thresholds = plane.matrixWidth != 0 ? &set : nullptr;
      mp.tableA = static_cast<const uint16_t*>(plane.tableA.pointer);
      mp.tableB = static_cast<const uint16_t*>(plane.tableB.pointer);
      std::memcpy(mp.modeBytes, h->modeBytes, sizeof mp.modeBytes);
      status = CreateMethod(mp, &plane.instance);
    }
    FreePlaneThresholdSet(&set);
    QZ_LOG("dotscreen6", "plane %d: method %d, %d bits, %d levels, class %d, code %d: %d", p, plane.method, plane.bits,
           plane.levels, plane.classFlag, plane.planeCode, status);
    if (status != kOk) {
      DestroyAllMethods(h);
      return status;
    }
  }
  return static_cast<int16_t>(largestBits * 256 + h->answerPlanes);
}

}  // namespace

HalftoneHandle* OpenHandle(HalftoneHandle* handle) {
  return handle != nullptr && handle->openTag == kOpenTag ? handle : nullptr;
}

MatrixSetChoice ChooseMatrixSet(int16_t halftoneMode, int16_t exportFlag, int16_t monoMode) {
  const bool exporting = exportFlag == 1;
  switch (halftoneMode) {
    case 0: return exporting ? MatrixSetChoice{kHsMatrixSet, monoMode != 0} : MatrixSetChoice{kNoMatrixSet, false};
    case 2: return exporting ? MatrixSetChoice{kDitherMatrixSet, monoMode != 0} : MatrixSetChoice{kNoMatrixSet, false};
    case 256: return {kHsMatrixSet, true};
    default: return {kNoMatrixSet, false};
  }
}

int FieldBitsOf(const PlaneSetup& plane) { return plane.classFlag != 0 && plane.method != 7 ? 2 : plane.bits; }

int16_t CreateMethod(const MethodParams& params, libbase::MemBlock* instance) {
  *instance = libbase::kEmptyMemBlock;
  auto* m = static_cast<MethodInstance*>(tablefile::AllocRecordedBlock(sizeof(MethodInstance)));
  if (m == nullptr) return kNoMemory;
  // The plane's setting: 1 to 8 bits and at least 2 levels; without the
  // class flag no more levels than the bits hold.
  int16_t status = kOk;
  if (params.bits < 1 || params.bits > kMaxBits || params.levels < 2) status = kInvalid;
  if (status == kOk && params.classFlag == 0 && params.levels > (1 << params.bits)) status = kInvalid;
  const MethodEntry* entry = status == kOk ? FindMethod(params.method) : nullptr;
  if (status == kOk && entry == nullptr) status = kInvalid;
  if (status == kOk) {
    m->init = entry->init;
    m->line = entry->line;
    m->close = entry->close;
    status = m->init(params, &m->state);
  }
  if (status != kOk) {
    tablefile::FreeRecordedBlock(m);
    return status;
  }
  m->initTag = kInitialisedTag;
  *instance = m->own;
  return kOk;
}

void DestroyMethod(libbase::MemBlock* instance) {
  auto* m = static_cast<MethodInstance*>(instance->pointer);
  if (m != nullptr) {
    if (m->state.pointer != nullptr) {
      m->close(m->state.pointer);
      libbase::MemBlockFree(&m->state);
    }
    tablefile::FreeRecordedBlock(m);
  }
  *instance = libbase::kEmptyMemBlock;
}

void ResetHalftoneState(HalftoneHandle* h) {
  h->matrixSetKind = kNoMatrixSet;
  h->invert = 0;
  h->answerPlanes = 0;
  std::memset(h->modeBytes, 0, sizeof h->modeBytes);
  h->resourceValue = 0;
  for (PlaneSetup& p : h->planes) {
    DestroyMethod(&p.instance);
    ReleasePlaneMatrix(&p);
    ReleasePlaneCurves(&p);
    ClearSettings(&p);
  }
}

int16_t Ht2Open(HalftoneHandle** out) {
  if (out == nullptr) return kInvalid;
  auto* h = static_cast<HalftoneHandle*>(tablefile::AllocRecordedBlock(sizeof(HalftoneHandle)));
  *out = h;
  if (h == nullptr) return kNoMemory;
  h->openTag = kOpenTag;
  h->initTag = 0;
  ResetHalftoneState(h);
  return kOk;
}

int16_t Ht2Init(const colour::WC4Params& params, HalftoneHandle* handle) {
  HalftoneHandle* h = OpenHandle(handle);
  if (h == nullptr) return kInvalid;
  // 1. Whatever the previous initialisation (or a failed read) held goes.
  ResetHalftoneState(h);
  // 2. The configuration read; a failure keeps nothing it loaded and leaves
  // the init tag as it was.
  const int16_t read = ReadHalftoneConfig(params, h);
  if (read != kOk) {
    ResetHalftoneState(h);
    return read;
  }
  // 3. Which answer the mode prepares, the method bytes, the kept value.
  const MatrixSetChoice choice = ChooseMatrixSet(params.halftoneMode, params.callerHalftones, params.monoMode);
  h->matrixSetKind = choice.kind;
  h->invert = choice.invert ? 1 : 0;
  std::memcpy(h->modeBytes, params.methodBytes, sizeof h->modeBytes);
  h->resourceValue = params.ownTableValue;
  // 4. The methods; the handle is initialised whatever they answer.
  const int16_t result = SetupPlaneMethods(h);
  h->initTag = kInitialisedTag;
  QZ_LOG("dotscreen6", "initialised: halftone mode %d, matrix set %u, result %d", params.halftoneMode, h->matrixSetKind,
         result);
  return result;
}

int16_t Ht2Binary(const uint8_t* input, uint8_t* output, int16_t code, int16_t plane, uint16_t count, uint16_t leftSkip,
                  uint16_t rightSkip, uint16_t xOffset, uint16_t lineNumber, HalftoneHandle* handle) {
  HalftoneHandle* h = OpenHandle(handle);
  if (h == nullptr || h->initTag != kInitialisedTag || h->matrixSetKind != kNoMatrixSet) return kInvalid;
  const halftone::PlaneLayout* row = halftone::FindPlaneLayout(code, plane);
  if (row == nullptr || input == nullptr || output == nullptr) return kInvalid;
  const PlaneSetup& p = h->planes[row->planeIndex];
  const auto* m = static_cast<const MethodInstance*>(p.instance.pointer);
  if (m == nullptr || p.curveListLength <= 0) return kInvalid;
  // The skipped pixels' fields are cleared; skips longer than the span cover
  // it and no more, and nothing past the line width is touched.
  const halftone::SpanLayout s = halftone::LayoutSpan(xOffset, count, leftSkip, rightSkip, p.lineWidth);
  const int field = FieldBitsOf(p);
  halftone::ZeroPixelRun(output, s.leftSkip.first, s.leftSkip.count, field);
  halftone::ZeroPixelRun(output, s.rightSkip.first, s.rightSkip.count, field);
  // The real pixels between the skips, through the line's curve.
  const int32_t skipped = std::min<int32_t>(leftSkip, count);
  const int32_t real = count - skipped - std::min<int32_t>(rightSkip, count - skipped);
  if (real == 0 || xOffset + skipped >= p.lineWidth) return kOk;
  const auto* list = static_cast<const uint16_t*>(p.curveList.pointer);
  const auto* curve = static_cast<const uint16_t*>(p.curves[list[lineNumber % p.curveListLength]].pointer);
  m->line(input + skipped * row->bytesPerPixel + row->offset, output, curve, static_cast<uint16_t>(real),
          static_cast<uint16_t>(xOffset + skipped), lineNumber, static_cast<uint16_t>(row->bytesPerPixel),
          m->state.pointer);
  return kOk;
}

void Ht2Close(HalftoneHandle* handle) {
  HalftoneHandle* h = OpenHandle(handle);
  if (h == nullptr) return;
  ResetHalftoneState(h);
  h->openTag = 0;
  tablefile::FreeRecordedBlock(h);
}

}  // namespace dotscreen6

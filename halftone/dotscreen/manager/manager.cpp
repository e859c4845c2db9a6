#include "halftone/dotscreen/manager/manager.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "colour/params/wc4params.h"
#include "common/bytes.h"
#include "halftone/dotscreen/manager/answers.h"
#include "halftone/dotscreen/manager/config.h"
#include "halftone/dotscreen/manager/layout.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "halftone/dotscreen/tables/preparedmatrices.h"
#include "halftone/engine/engine.h"
#include "libbase/memblock.h"
#include "libbase/owntable.h"
#include "platform/log.h"

namespace halftone {

namespace {

bool ManagerOpen(const HalftoneHandle* h) { return h != nullptr && h->manager.openTag == kOpenTag; }

// What BuildBinParams allocates; whatever is still held when it goes is
// freed, so no failure path leaks. The engine copies belong to the handle.
struct SetupBuffers {
  PlaneFormat* formats = nullptr;
  uint16_t* tone = nullptr;
  uint8_t* set = nullptr;
  ~SetupBuffers() {
    libbase::FreeLocked(formats);
    libbase::FreeLocked(tone);
    libbase::FreeLocked(set);
  }
};

void FreeEngineCopies(ManagerFields& m) {
  for (auto& plane : m.engineCopies) {
    for (void*& copy : plane) {
      libbase::FreeLocked(copy);
      copy = nullptr;
    }
  }
}

void PutWord(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Fills the set-up record from the handle's configuration (the plane count
// widened from 1 to 4): plane formats, the tone curves when the row names
// a set, and for method 0 a threshold set of one record per matrix-set
// plane whose layers are fresh copies of the prepared matrices.
int16_t BuildBinParams(ManagerFields& m, BinParams& p, SetupBuffers& b) {
  const int planes = WalkedPlanes(m.planeCount);
  std::memset(&p, 0, sizeof p);
  p.inputResX = m.mode.inputResolutionX;
  p.inputResY = m.mode.inputResolutionY;
  p.outputResX = m.mode.outputResolutionX;
  p.outputResY = m.mode.outputResolutionY;
  p.method = m.method;
  b.formats = static_cast<PlaneFormat*>(
      libbase::AllocLocked(static_cast<uint32_t>(sizeof(PlaneFormat) * std::max(planes, 1))));
  if (b.formats == nullptr) return kNoMemory;
  for (int i = 0; i < planes; ++i) b.formats[i] = PlaneFormat{m.bitsPerPixel[i], m.levels[i]};
  p.planeFormats = b.formats;
  p.lineWidth = m.mode.lineWidth;
  p.planeCount = static_cast<int16_t>(planes);
  p.separatePlanes = 0;
  p.linePeriod = m.mode.linePeriod;

  if (m.toneCurveId != 0) {
    const uint16_t id = static_cast<uint16_t>(m.toneCurveId);
    libbase::OwnTableHandle r = libbase::FindOwnTable(id, m.mode.ownTableValue);
    const uint8_t* stored = libbase::LockOwnTable(r);
    const uint32_t bytes = static_cast<uint32_t>(planes) * 512u;
    if (stored == nullptr || libbase::OwnTableSize(r) < bytes) {
      if (stored != nullptr) libbase::ReleaseOwnTable(r);
      QZ_LOG("dotscreen", "tone-curve set %u missing or short", static_cast<unsigned>(id));
      return kMissingTable;
    }
    b.tone = static_cast<uint16_t*>(libbase::AllocLocked(bytes));
    if (b.tone == nullptr) {
      libbase::ReleaseOwnTable(r);
      return kNoMemory;
    }
    const common::Bytes curves(stored, bytes);
    for (uint32_t i = 0; i < bytes / 2; ++i) b.tone[i] = common::LoadLe16(common::First<2>(curves, 2 * i));
    libbase::ReleaseOwnTable(r);
    p.toneTable = b.tone;
  }

  if (m.method == 0) {
    const size_t size = EngineSetBytes(m);
    b.set = static_cast<uint8_t*>(libbase::AllocLocked(static_cast<uint32_t>(size)));
    if (b.set == nullptr) return kNoMemory;
    const int records = std::clamp<int>(m.matrixSetPlanes, 0, kManagerPlanes);
    PutWord(b.set, static_cast<uint16_t>(records));
    uint8_t* at = b.set + 2;
    for (int plane = 0; plane < records; ++plane) {
      const MatrixShape& s = m.shapes[plane];
      const int layers = std::clamp<int>(s.layers, 0, kPreparedLayers);
      const uint32_t cells = s.width > 0 && s.height > 0
                                 ? static_cast<uint32_t>(s.width) * static_cast<uint32_t>(s.height)
                                 : 0;
      PutWord(at, static_cast<uint16_t>(s.width));
      PutWord(at + 2, static_cast<uint16_t>(s.height));
      PutWord(at + 4, static_cast<uint16_t>(ThresholdRecordBytes(std::max(1, layers))));
      PutWord(at + 6, static_cast<uint16_t>(layers));
      void* pointers[kPreparedLayers] = {};
      if (cells != 0) {
        for (int j = 0; j < layers; ++j) {
          const void* prepared = m.matrices[plane][j].pointer;
          void* copy = libbase::AllocLocked(cells);
          if (copy == nullptr) {
            FreeEngineCopies(m);
            return kNoMemory;
          }
          if (prepared != nullptr) std::memcpy(copy, prepared, cells);
          m.engineCopies[plane][j] = copy;
          pointers[j] = copy;
        }
      }
      // A plane without a matrix gets one null layer pointer.
      std::memcpy(at + kThresholdRecordHead, pointers, sizeof(void*) * static_cast<size_t>(std::max(1, layers)));
      at += ThresholdRecordBytes(std::max(1, layers));
    }
    p.thresholdSet = b.set;
  }
  return kOk;
}

}  // namespace

const ManagerFields* OpenManager(const HalftoneHandle* h) { return ManagerOpen(h) ? &h->manager : nullptr; }

void ResetHalftoneState(ManagerFields& m) {
  m.matrixSetKind = kNoMatrixSet;
  m.matrixSetSize = 0;
  m.matrixSetPlanes = 0;
  m.toneCurveId = 0;
  m.linearisationId = 0;
  ForgetDerivedHsEntry(m.derivedHsMatrix);
  libbase::FreeLocked(m.derivedHsMatrix);
  m.derivedHsMatrix = nullptr;
  for (int p = 0; p < kManagerPlanes; ++p) {
    m.shapes[p] = MatrixShape{};
    m.bitsPerPixel[p] = 0;
    m.levels[p] = 0;
    m.dotFlags[p] = 0;
    m.sourceMatrices[p] = nullptr;
    m.sourceBytes[p] = 0;
    for (int j = 0; j < kPreparedLayers; ++j) {
      libbase::MemBlockFree(&m.matrices[p][j]);
      libbase::FreeLocked(m.engineCopies[p][j]);
      m.engineCopies[p][j] = nullptr;
    }
    for (int16_t& id : m.largeMatrixIds[p]) id = 0;
  }
}

int16_t Ht2Open(HalftoneHandle** out) {
  if (out == nullptr) return kInvalid;
  const int16_t status = OpenHandle(out);
  if (status != kOk) {
    *out = nullptr;
    return kNoMemory;
  }
  ManagerFields& m = (*out)->manager;
  m.openTag = kOpenTag;
  m.derivedHsMatrix = nullptr;
  for (auto& plane : m.matrices) {
    for (libbase::MemBlock& b : plane) b = libbase::kEmptyMemBlock;
  }
  return kOk;
}

namespace {

// Out of memory or a missing table: nothing this initialisation prepared
// stays allocated (the handle keeps only its engine part). A refusal (-128)
// keeps what the search set, such as an empty HS answer.
int16_t Failed(ManagerFields& m, int16_t status) {
  if (status == kNoMemory || status == kMissingTable) ResetHalftoneState(m);
  return status;
}

}  // namespace

int16_t Ht2Init(const uint8_t* params, HalftoneHandle* h) {
  // 1. Only a handle opened by Ht2Open.
  if (!ManagerOpen(h) || params == nullptr) return kInvalid;
  ManagerFields& m = h->manager;
  // 2-4. Fresh dot flags, the print mode, and the previous preparation gone.
  for (int16_t& f : m.dotFlags) f = 0;
  CopyHalftoneParams(std::span<const uint8_t>(params, sizeof(colour::WC4Params)), m.mode);
  ResetHalftoneState(m);
  // 5. This handle's derived 16 x 8 matrix, and the shared entry 3 at it.
  m.derivedHsMatrix = static_cast<uint8_t*>(libbase::AllocLocked(kDerivedHsBytes));
  if (m.derivedHsMatrix == nullptr) return kNoMemory;
  DeriveHsMatrix16x8(m.derivedHsMatrix);
  PointDerivedHsEntry(m.derivedHsMatrix);
  // 6. In progress; the engine keeps the line period and the keep-errors
  //    flag as set here, and the export paths leave the halftone mode in the
  //    engine's method field.
  m.initTag = kInitialisingTag;
  h->bin.method = m.mode.halftoneMode;
  h->bin.linePeriod = static_cast<uint16_t>(m.mode.linePeriod);
  h->bin.keepErrors = static_cast<uint16_t>(m.mode.exportFlag);
  // 7. The configuration, then its matrices.
  int16_t status = SelectConfig(m);
  if (status != kOk) return status;
  const int16_t mode = m.mode.halftoneMode;
  const bool exportOnly = mode == 256 || ((mode == 0 || mode == 2) && m.mode.exportFlag == 1);
  if (mode == 0 || mode == 256) {
    status = PrepareMatrices(m);
  } else if (mode == 2) {
    status = LoadScrambledMatrices(m);
  }
  if (status != kOk || exportOnly) return Failed(m, status);
  // 8. The set-up record.
  BinParams p;
  SetupBuffers buffers;
  status = BuildBinParams(m, p, buffers);
  if (status != kOk) return Failed(m, status);
  // 9. Dot flags by model.
  ApplyModelFlags(m);
  // 10. One method per plane.
  status = BinSetupMethods(&p, h);
  if (status != kOk) return Failed(m, status);
  m.initTag = kInitialisedTag;
  QZ_LOG("dotscreen", "initialised: method %d, %d planes, result %d", m.method, m.planeCount, m.resultWord);
  return m.resultWord;
}

int16_t Ht2Binary(const uint8_t* input, uint8_t* output, int16_t code, int16_t plane, uint16_t count, uint16_t leftSkip,
                  uint16_t rightSkip, uint16_t xOffset, uint16_t tail, uint16_t reserved, uint16_t lineNumber,
                  HalftoneHandle* h) {
  if (h == nullptr || h->manager.initTag != kInitialisedTag) return kInvalid;
  const ManagerFields& m = h->manager;
  const PlaneLayout* row = FindPlaneLayout(code, plane);
  if (row == nullptr) return kInvalid;
  if (m.planeCount == 1 ? plane != 3 : row->planeIndex >= m.planeCount) return kInvalid;
  if (input == nullptr || output == nullptr || !PlaneReady(h, plane)) return kInvalid;
  LineArgs a{};
  a.input = input + row->offset;
  a.output = output;
  a.dotFlag = static_cast<uint16_t>(m.dotFlags[plane]);
  a.count = count;
  a.leftSkip = leftSkip;
  a.rightSkip = rightSkip;
  a.spanEnd = static_cast<uint16_t>(xOffset + count + tail);
  a.xOffset = xOffset;
  a.tail = tail;
  a.reserved = reserved;
  a.lineNumber = lineNumber;
  a.linePeriod = h->bin.linePeriod;
  a.pixelStride = static_cast<uint16_t>(row->bytesPerPixel);
  CallPlaneLine(h, plane, a);
  return kOk;
}

void Ht2Close(HalftoneHandle* h) {
  if (!ManagerOpen(h)) return;
  ResetHalftoneState(h->manager);
  CloseHandle(h);
}

}  // namespace halftone

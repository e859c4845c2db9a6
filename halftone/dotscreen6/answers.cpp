// dotscreen6's matrix answers and plane-bits query.
#include "halftone/dotscreen6/answers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "halftone/dotscreen6/dotscreen6.h"
#include "halftone/dotscreen6/halftonerecords.h"
#include "halftone/engine/answerset.h"
#include "libbase/memblock.h"
#include "tablefile/modedb.h"

namespace dotscreen6 {

namespace {

// Each order lists every plane index 0 to 7 exactly once, with planes 3, 2, 1, 0 leading in all
// but the plain order.
constexpr int kOrderAll[kPlanes] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kOrder4[kPlanes] = {3, 2, 1, 0, 4, 5, 6, 7};
constexpr int kOrder6[kPlanes] = {3, 2, 1, 0, 5, 4, 6, 7};
constexpr int kOrder7[kPlanes] = {3, 2, 1, 0, 6, 5, 4, 7};
constexpr int kOrder8[kPlanes] = {3, 2, 1, 0, 7, 6, 5, 4};

const int* OrderOf(int answerPlanes) {
  // Counts 2 to 5 share the four-plane order; 1 and any count not listed use the plain order.
  switch (answerPlanes) {
    case 2:
    case 3:
    case 4:
    case 5: return kOrder4;
    case 6: return kOrder6;
    case 7: return kOrder7;
    case 8: return kOrder8;
    default: return kOrderAll;
  }
}

uint32_t Cells(const PlaneSetup& p) {
  // A non-positive dimension gives 0 cells, which makes the plane unanswerable.
  if (p.matrixWidth <= 0 || p.matrixHeight <= 0) return 0;
  return static_cast<uint32_t>(p.matrixWidth) * static_cast<uint32_t>(p.matrixHeight);
}

// A listed plane can be answered when its matrix was loaded and it has a
// first curve to linearise through.
bool Answerable(const PlaneSetup& p) {
  return Cells(p) != 0 && p.layers >= 1 && p.layerMatrices[0].pointer != nullptr && p.curveListLength > 0 &&
         p.curves[0].pointer != nullptr;
}

// The record count of an answer: the answer plane count, at most the
// records that follow.
uint32_t RecordCount(const HalftoneHandle& h, int records) {
  // For example, an answer plane count of 8 with 3 listed planes gives 3, and a negative count
  // gives 0.
  return static_cast<uint32_t>(std::clamp<int>(h.answerPlanes, 0, records));
}

const uint16_t* Curve0(const PlaneSetup& p) { return static_cast<const uint16_t*>(p.curves[0].pointer); }
const uint16_t* Layer(const PlaneSetup& p, int j) { return static_cast<const uint16_t*>(p.layerMatrices[j].pointer); }

// The HS answer's bytes, or 0 when it cannot be given: a listed plane with
// other than one layer or without a curve, or a record longer than its
// 16-bit length field holds.
size_t HsBytes(const HalftoneHandle& h) {
  int planes[kPlanes];
  const int n = AnswerPlanes(h, planes);
  // Two bytes hold the record count word.
  size_t bytes = 2;
  for (int i = 0; i < n; ++i) {
    const PlaneSetup& p = h.planes[planes[i]];
    const size_t record = halftone::HsRecordBytes(Cells(p));
    // One unsuitable plane refuses the whole HS answer, not only its own record.
    if (p.layers != 1 || !Answerable(p) || record > 0xFFFF) return 0;
    bytes += record;
  }
  return bytes;
}

size_t DitherBytes(const HalftoneHandle& h) {
  int planes[kPlanes];
  const int n = AnswerPlanes(h, planes);
  size_t bytes = 2;
  for (int i = 0; i < n; ++i) {
    // The layer count is clamped exactly as WriteDitherAnswer clamps it, so the size query and the
    // writer agree.
    bytes += halftone::DitherRecordBytes(
        static_cast<size_t>(std::clamp<int>(h.planes[planes[i]].layers, 0, kMaxLayers)));
  }
  return bytes;
}

// A scratch buffer of 16-bit words, freed on every path.
struct Words {
  uint16_t* p = nullptr;
  // The destructor frees the buffer on every early return of the callers.
  ~Words() { libbase::FreeLocked(p); }
  bool Allocate(uint32_t count) {
    // At least one word is allocated, so a zero count still yields a buffer.
    p = static_cast<uint16_t*>(libbase::AllocLocked(2 * std::max<uint32_t>(count, 1)));
    return p != nullptr;
  }
};

// Writes an answer: the record count, then each listed plane's record
// through record(plane, &at), which moves `at` past it; the first status
// other than 0 ends the answer.
template <typename Record>
int16_t WriteRecords(const HalftoneHandle& h, uint8_t* buffer, Record record) {
  int planes[kPlanes];
  const int n = AnswerPlanes(h, planes);
  // The count is written first, so a later failing record leaves a partly written answer.
  halftone::PutAnswerWord(buffer, RecordCount(h, n));
  uint8_t* at = buffer + 2;
  for (int i = 0; i < n; ++i) {
    // Each record callback advances `at` past what it wrote.
    const int16_t status = record(h.planes[planes[i]], &at);
    if (status != kOk) return status;
  }
  return kOk;
}

}  // namespace

int AnswerPlanes(const HalftoneHandle& h, int planes[kPlanes]) {
  const int* order = OrderOf(h.answerPlanes);
  int n = 0;
  for (int i = 0; i < kPlanes; ++i) {
    // Planes with matrix id 0 are skipped while the order is kept.
    if (h.planes[order[i]].matrixId != 0) planes[n++] = order[i];
  }
  return n;
}

int32_t HsAnswerSize(const HalftoneHandle& h) {
  if (h.matrixSetKind != kHsMatrixSet) return 0;
  const size_t bytes = HsBytes(h);
  // A size beyond int32 is reported as 0, the same as no answer.
  return bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(bytes);
}

int16_t WriteHsAnswer(const HalftoneHandle& h, uint8_t* buffer) {
  // A non-zero size means every listed plane has one layer and a curve, so the checks are made
  // before anything is written.
  if (buffer == nullptr || h.matrixSetKind != kHsMatrixSet || HsAnswerSize(h) == 0) return kInvalid;
  return WriteRecords(h, buffer, [&](const PlaneSetup& p, uint8_t** at) -> int16_t {
    const uint32_t cells = Cells(p);
    Words remapped;
    // Each plane gets a fresh scratch buffer of its own cell count.
    if (!remapped.Allocate(cells)) return kNoMemory;
    // Only layer 0 is remapped through the plane's first curve.
    const int16_t status = RemapThresholds(cells, Layer(p, 0), remapped.p, Curve0(p), h.invert != 0);
    if (status != kOk) return status;
    *at = halftone::WriteHsRecord(*at, static_cast<uint16_t>(p.matrixWidth), static_cast<uint16_t>(p.matrixHeight),
                                  [&](uint32_t k) { return remapped.p[k]; });
    return kOk;
  });
}

int32_t DitherAnswerSize(const HalftoneHandle& h) {
  // Unlike the HS size, this does not check that planes are answerable.
  return h.matrixSetKind == kNoMatrixSet ? 0 : static_cast<int32_t>(DitherBytes(h));
}

int16_t WriteDitherAnswer(const HalftoneHandle& h, uint8_t* buffer) {
  if (buffer == nullptr || h.matrixSetKind == kNoMatrixSet) return kInvalid;
  return WriteRecords(h, buffer, [](const PlaneSetup& p, uint8_t** at) -> int16_t {
    *at = halftone::WriteDitherRecord(*at, static_cast<uint16_t>(p.matrixWidth), static_cast<uint16_t>(p.matrixHeight),
                                      static_cast<uint16_t>(std::clamp<int>(p.layers, 0, kMaxLayers)));
    return kOk;
  });
}

int16_t CopyThresholdArray(const HalftoneHandle& h, const uint8_t* buffer, uint32_t guard) {
  // The guard word must match kMatrixCopyGuard exactly.
  if (buffer == nullptr || h.matrixSetKind == kNoMatrixSet || guard != kMatrixCopyGuard) return kInvalid;
  int planes[kPlanes];
  const int n = AnswerPlanes(h, planes);
  uint32_t most = 0;
  for (int i = 0; i < n; ++i) {
    // All planes are checked before any copy; one scratch buffer of the largest cell count then
    // serves every layer.
    if (!Answerable(h.planes[planes[i]])) return kInvalid;
    most = std::max(most, Cells(h.planes[planes[i]]));
  }
  Words remapped;
  if (!remapped.Allocate(most)) return kNoMemory;
  // Record by record of the caller's answer, each of the handle's shape:
  // every layer linearised, its low bytes to the caller's layer buffer.
  return halftone::WalkCallerDitherAnswer(
      buffer, DitherBytes(h), n,
      [&](int i) {
        const PlaneSetup& p = h.planes[planes[i]];
        return halftone::DitherShape{static_cast<uint16_t>(p.matrixWidth), static_cast<uint16_t>(p.matrixHeight),
                                     static_cast<uint16_t>(std::clamp<int>(p.layers, 0, kMaxLayers))};
      },
      [&](int i, int j, uint8_t* target) -> int16_t {
        const PlaneSetup& p = h.planes[planes[i]];
        const uint32_t cells = Cells(p);
        // A layer whose caller buffer is null is skipped without error.
        if (target == nullptr) return kOk;
        const int16_t status = RemapThresholds(cells, Layer(p, j), remapped.p, Curve0(p), h.invert != 0);
        if (status != kOk) return status;
        // Only the low byte of each remapped threshold is kept.
        for (uint32_t k = 0; k < cells; ++k) target[k] = static_cast<uint8_t>(remapped.p[k]);
        return kOk;
      });
}

int16_t GetBinParm(uint32_t selector, const colour::WC4Params& params, uint8_t* buffer) {
  if (buffer == nullptr) return kInvalid;
  // The buffer is cleared first, so the early successful returns answer all zeros.
  std::memset(buffer, 0, kBinParmBytes);
  const int16_t mode = params.halftoneMode;
  // Mode 256, or mode 0 or 2 with caller halftones set to 1, needs no mode record.
  if (mode == 256 || ((mode == 0 || mode == 2) && params.callerHalftones == 1)) return kOk;
  const int16_t format = tablefile::ReadModeDbFormat(params);
  if (format != 0 && format != 1) return kBadFile;
  tablefile::ModeRecord record;
  const int16_t found = tablefile::FindModeRecord(params, &record);
  if (found != 0) return found;
  // The ink count goes at offset 0.
  common::StoreLe32(common::FirstMut<4>(common::MutableBytes(buffer, kBinParmBytes), 0), record.inkCount);
  uint32_t largest = 0;
  for (const tablefile::InkEntry& e : record.ink) largest = std::max(largest, e.bits);
  for (int p = 0; p < kPlanes; ++p) {
    const uint32_t bits = record.ink[p].bits;
    // For the plane-bits selector, each plane gets its own bits; otherwise every plane with bits
    // gets the largest, so bits {1, 2, 0} become {2, 2, 0}.
    const uint32_t value = selector == kBinParmPlaneBits ? bits : (bits != 0 ? largest : 0);
    // Plane p's word lies at 4 + kBinParmPlaneRecord x p.
    halftone::PutAnswerWord(buffer + 4 + kBinParmPlaneRecord * static_cast<size_t>(p), value);
  }
  return kOk;
}

}  // namespace dotscreen6

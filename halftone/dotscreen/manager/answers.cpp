/*
 * Builds the manager's matrix answers in caller buffers: sizes computed from each plane's
 * MatrixShape, HS answers filled with prepared thresholds, dither answers with shape headers, and
 * a copy of prepared layers into buffers a caller names in its dither answer. The configuration
 * code stores matrixSetSize from these same size functions at initialisation, and every writer and
 * the copy first recompute their size and give up when it exceeds that stored value. Answers other
 * than mode 256 list planes 3 down to 0 through AnswerPlane; the mode-256 HS answer carries only
 * the plane HsPlane finds.
 */
#include "halftone/dotscreen/manager/answers.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "halftone/dotscreen/tables/preparedmatrices.h"

namespace halftone {

namespace {

uint32_t Cells(const MatrixShape& s) {
  // A side of zero or below means no cells, so the record carries no thresholds and nothing is
  // copied; width 16 and height 8 give 128.
  if (s.width <= 0 || s.height <= 0) return 0;
  return static_cast<uint32_t>(s.width) * static_cast<uint32_t>(s.height);
}

// Records of an answer other than the mode-256 HS answer: at most the four
// planes 3, 2, 1, 0.
int AnswerRecords(const ManagerFields& m) { return std::clamp<int>(m.matrixSetPlanes, 0, 4); }

// The plane of the mode-256 HS answer: the first of 0-7 with a width; -1
// when none has one.
int HsPlane(const ManagerFields& m) {
  for (int p = 0; p < kManagerPlanes; ++p) {
    // Only the width is tested: a plane with a width and height 0 is still chosen, and Cells then
    // gives 0.
    if (m.shapes[p].width != 0) return p;
  }
  return -1;
}

int Layers(const MatrixShape& s) { return std::clamp<int>(s.layers, 0, kPreparedLayers); }

void Put16(uint8_t* at, uint32_t v) { PutAnswerWord(at, v); }

uint8_t* PutHsRecord(uint8_t* at, const MatrixShape& s, const libbase::MemBlock& matrix) {
  const uint8_t* t = static_cast<const uint8_t*>(matrix.pointer);
  return WriteHsRecord(at, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                       [t](uint32_t i) { return t[i]; });
}

bool HsMatricesReady(const ManagerFields& m) {
  if (m.mode.halftoneMode == 256) {
    const int p = HsPlane(m);
    // Ready when no plane has a width, the chosen shape has no cells, or its first layer is
    // allocated.
    return p < 0 || Cells(m.shapes[p]) == 0 || m.matrices[p][0].pointer != nullptr;
  }
  for (int i = 0; i < AnswerRecords(m); ++i) {
    const int p = AnswerPlane(i);
    // Only planes with cells need a prepared first layer, and one missing layer blocks the whole
    // answer.
    if (Cells(m.shapes[p]) != 0 && m.matrices[p][0].pointer == nullptr) return false;
  }
  return true;
}

}  // namespace

size_t HsRecordBytes(const MatrixShape& s) { return halftone::HsRecordBytes(Cells(s)); }

int AnswerPlane(int record) { return 3 - record; }

size_t HsAnswerBytes(const ManagerFields& m) {
  if (m.mode.halftoneMode == 256) {
    const int p = HsPlane(m);
    // With no plane having a width the answer is just the 2-byte count.
    return 2 + (p < 0 ? 0 : HsRecordBytes(m.shapes[p]));
  }
  size_t n = 2;
  // With matrixSetPlanes 2 the records are those of planes 3 and 2.
  for (int i = 0; i < AnswerRecords(m); ++i) n += HsRecordBytes(m.shapes[AnswerPlane(i)]);
  return n;
}

size_t DitherAnswerBytes(const ManagerFields& m) {
  size_t n = 2;
  for (int i = 0; i < AnswerRecords(m); ++i) n += DitherRecordBytes(Layers(m.shapes[AnswerPlane(i)]));
  return n;
}

size_t EngineSetBytes(const ManagerFields& m) {
  size_t n = 2;
  const int planes = std::clamp<int>(m.matrixSetPlanes, 0, kManagerPlanes);
  // Unlike the answers, this counts planes from 0 upward to kManagerPlanes, and a shape with no
  // layers still reserves one layer slot.
  for (int p = 0; p < planes; ++p) n += DitherRecordBytes(std::max(1, Layers(m.shapes[p])));
  return n;
}

int32_t HsAnswerSize(const ManagerFields& m) { return m.matrixSetKind == kHsMatrixSet ? m.matrixSetSize : 0; }

int32_t DitherAnswerSize(const ManagerFields& m) { return m.matrixSetKind == kDitherMatrixSet ? m.matrixSetSize : 0; }

void WriteHsAnswer(const ManagerFields& m, uint8_t* buffer) {
  if (buffer == nullptr || m.matrixSetKind != kHsMatrixSet || m.matrixSetSize <= 0) return;
  // Never more than the size query reported, and only from matrices that
  // were prepared.
  if (HsAnswerBytes(m) > static_cast<size_t>(m.matrixSetSize) || !HsMatricesReady(m)) return;
  if (m.mode.halftoneMode == 256) {
    // The count is 1 even when HsPlane finds no plane; then no record follows, matching the 2
    // bytes HsAnswerBytes allowed.
    Put16(buffer, 1);
    const int p = HsPlane(m);
    if (p >= 0) PutHsRecord(buffer + 2, m.shapes[p], m.matrices[p][0]);
    return;
  }
  // The count field holds matrixSetPlanes as stored, while the records written are limited to
  // four.
  Put16(buffer, static_cast<uint16_t>(m.matrixSetPlanes));
  uint8_t* at = buffer + 2;
  for (int i = 0; i < AnswerRecords(m); ++i) {
    const int p = AnswerPlane(i);
    at = PutHsRecord(at, m.shapes[p], m.matrices[p][0]);
  }
}

void WriteDitherAnswer(const ManagerFields& m, uint8_t* buffer) {
  if (buffer == nullptr || m.matrixSetKind != kDitherMatrixSet || m.matrixSetSize <= 0) return;
  if (DitherAnswerBytes(m) > static_cast<size_t>(m.matrixSetSize)) return;
  Put16(buffer, static_cast<uint16_t>(m.matrixSetPlanes));
  uint8_t* at = buffer + 2;
  for (int i = 0; i < AnswerRecords(m); ++i) {
    const MatrixShape& s = m.shapes[AnswerPlane(i)];
    at = WriteDitherRecord(at, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                           static_cast<uint16_t>(Layers(s)));
  }
}

void CopyThresholdArray(const ManagerFields& m, const uint8_t* buffer, uint32_t guard) {
  // Only a handle whose answer was a dither set can fill the caller's buffers.
  if (buffer == nullptr || m.matrixSetKind != kDitherMatrixSet || guard != ScramblingSeed()) return;
  // The caller's buffer is the answer of this initialisation: read no more
  // of it than the answer's size.
  const size_t size = DitherAnswerBytes(m);
  if (size > static_cast<size_t>(m.matrixSetSize)) return;
  // The count read from the caller's buffer is capped at the handle's own record count, so a
  // larger count cannot walk planes the answer never listed.
  const int records = std::min<int>(common::LoadLe16(common::First<2>(common::Bytes(buffer, size), 0)),
                                    AnswerRecords(m));
  // A record of another shape: this one and those after it stay untouched.
  WalkCallerDitherAnswer(
      buffer, size, records,
      [&](int i) {
        const MatrixShape& s = m.shapes[AnswerPlane(i)];
        return DitherShape{static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                           static_cast<uint16_t>(Layers(s))};
      },
      [&](int i, int j, uint8_t* target) -> int16_t {
        // j is the layer; width x height bytes of that prepared layer go to the pointer the caller
        // stored in its record, and a null pointer on either side or an empty shape skips the
        // copy.
        const int p = AnswerPlane(i);
        const void* source = m.matrices[p][j].pointer;
        const uint32_t cells = Cells(m.shapes[p]);
        if (target != nullptr && source != nullptr && cells != 0) std::memcpy(target, source, cells);
        // Each layer reports 0, skipped ones included.
        return 0;
      });
}

}  // namespace halftone

// The matrix answers of dotscreen's manager, in the callers' buffers
// (little-endian 16-bit fields):
// - the HS answer: u16 record count, then records of width, height, record
//   length (6 + 2 x width x height) and width x height u16 thresholds;
// - the dither answer: u16 record count, then records of width, height,
//   record length, layer count and one native pointer per layer, so a
//   record is 8 + layers x pointer size bytes on this build.
// Every size is computed from the plane shapes, and no fetch writes more
// than the size its query reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/engine/answerset.h"
#include "halftone/engine/managerfields.h"
#include "halftone/engine/records.h"

namespace halftone {

// Bytes of an HS-answer record.
size_t HsRecordBytes(const MatrixShape& shape);

// Planes the answers list, in order: 3, 2, 1, 0, the first `planes` of them.
int AnswerPlane(int record);

// Sizes of the answers a configuration prepares, from its shapes.
size_t HsAnswerBytes(const ManagerFields& m);
size_t DitherAnswerBytes(const ManagerFields& m);
// Bytes of the threshold set handed to the engine: one record per
// matrix-set plane in plane order, each with at least one layer slot.
size_t EngineSetBytes(const ManagerFields& m);

// The exports' work: nothing unless the handle holds the matching set.
int32_t HsAnswerSize(const ManagerFields& m);
void WriteHsAnswer(const ManagerFields& m, uint8_t* buffer);
int32_t DitherAnswerSize(const ManagerFields& m);
void WriteDitherAnswer(const ManagerFields& m, uint8_t* buffer);
// Copies the prepared layers into the caller's buffers named in its dither
// answer, when the guard equals the library's and the handle holds a dither
// set. A record is copied only when its width, height, layer count and
// length equal the handle's; the walk stops at the first that does not, and
// never reads past the size the handle reported.
void CopyThresholdArray(const ManagerFields& m, const uint8_t* buffer, uint32_t guard);

}  // namespace halftone

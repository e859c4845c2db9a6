// Threshold sets: reading and writing ThresholdSet records, the checks made
// before a set-up allocates anything, and the conversions the Bin set-up
// calls make into the engine's own ThresholdSet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/engine/records.h"

namespace halftone {

// Decodes the record at `at` (record head and the first min(layer count,
// 16) layer pointers). The caller has checked that `at` is a record.
ThresholdRecord ReadThresholdRecord(const uint8_t* at);
// Writes a record with the given layers; its record length is
// ThresholdRecordBytes(layers). Returns that length.
size_t WriteThresholdRecord(uint8_t* at, uint16_t width, uint16_t height, uint16_t layerCount,
                            const uint8_t* const* layers);
uint16_t ThresholdRecordCount(const uint8_t* set);
// The record after `record`, by its record length.
inline const uint8_t* NextThresholdRecord(const uint8_t* record) {
  return record + ReadThresholdRecord(record).recordLength;
}

// Which records a set-up of `planeCount` planes hands to its planes: every
// record in turn when the set holds exactly one per plane, else the first.
inline bool OneRecordPerPlane(uint16_t recordCount, int planeCount) { return recordCount == planeCount; }

// A set the planes can use: at least one record and, for each record the
// planes get, a matrix of at least 1 x 1 with 1 to 16 layers, none null.
// With allowEmpty, a record of zero width or height passes (that plane
// binarises nothing); the manager's set-up gives planes without a matrix
// such records.
bool ThresholdSetUsable(const uint8_t* set, int planeCount, bool allowEmpty);
// The same for a word set: at least one record, each used record at least
// 1 x 1.
bool WordThresholdSetUsable(const uint8_t* set, int planeCount);

// The engine's own set from a word set: one single-layer record per plane
// (the caller's record p when it holds one per plane, else copies of its
// first), each threshold v becoming the low 8 bits of v - 1 for v >= 128,
// else of v. Null when out of memory. planeCount >= 1.
uint8_t* ConvertWordThresholdSet(const uint8_t* words, int planeCount);
// The engine's own copy of a caller's ThresholdSet: the same records, each
// threshold byte b becoming (b - 1) mod 256. Null when out of memory.
uint8_t* CopyThresholdSet(const uint8_t* set);
// Frees a set made by either conversion, with its layers.
void FreeThresholdSet(uint8_t* set);

}  // namespace halftone

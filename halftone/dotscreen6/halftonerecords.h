// The halftone records of the table file (chunk type 20, requested with an
// empty tag and swap unit 2, so the bodies hold host-order 16-bit words):
// the tone curves of a print mode and the threshold matrix of a plane, how
// they are checked and stored in the plane set-ups, and the two threshold
// transforms: the remap through a curve's inverse for the matrix answers,
// and the reduction of the thresholds handed to the methods.
//
// Callers rely on:
// - A body is checked against its own stated shape before anything is
//   allocated: a bad format, a curve list of length 0, a curve number at or
//   beyond the plane's curve count, more than 36 curves, a matrix kind
//   above 3, a width, height or layer count of 0 or less, more than 8 layers
//   (exactly 1 for kinds 2 and 3), a width mode above 2, or a body shorter
//   than its shape: -128. A chunk that cannot be loaded (id 0 for the
//   curves, not in the file, read failure, no memory for the body): -1.
//   Out of memory while storing: -108.
// - Every failure leaves nothing of the record allocated; the chunk body is
//   freed before each load returns.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "halftone/dotscreen6/records.h"
#include "tablefile/tablefile.h"

namespace dotscreen6 {

// The seed the scrambled matrix kinds are stored with.
uint16_t ScramblingSeed();

// Curve planes read for a handle: the larger of its answer plane count and
// 4 (at most 8).
int CurvePlanes(const HalftoneHandle& handle);

// The tone curves from a chunk body: format 0 (no header; `planes` curves
// of 256 words, each plane a list of one entry, 0) or format 1 (0xFFFF, 1,
// then per plane its curve list and its curves). Planes 0 to planes - 1
// get their curve list and curves; a failure releases the curves of all
// eight planes.
int16_t ParseToneCurves(common::Bytes body, int planes, HalftoneHandle* handle);
// Loads chunk `id` and parses it for CurvePlanes(*handle) planes.
int16_t LoadToneCurves(uint16_t id, tablefile::TableFile* file, HalftoneHandle* handle);

// The plane's threshold matrix from a chunk body, by the plane's width
// mode (already set): the thresholds (descrambled for kinds 1 and 3) as
// one block per layer, the width doubled for width modes 1 and 2, and for
// kinds 2 and 3 tables A and B.
int16_t ParsePlaneMatrix(common::Bytes body, PlaneSetup* plane);
// Matrix id 0: 0 and no matrix. Otherwise loads the chunk and parses it.
int16_t LoadPlaneMatrix(PlaneSetup* plane, tablefile::TableFile* file);

void ReleasePlaneCurves(PlaneSetup* plane);
// The layers, tables and shape of the plane's matrix.
void ReleasePlaneMatrix(PlaneSetup* plane);

// Each threshold v through the inverse of `curve` (the shared walk,
// halftone/engine/inverse.h): index v below 2048, else v - 16 (thresholds
// beyond the table's 4096 entries read its last one), result inverse[index]
// or, with invert, 255 - inverse[index], written as 16-bit words. -108 when
// the inverse table cannot be allocated, -128 when the curve decreases.
int16_t RemapThresholds(uint32_t count, const uint16_t* thresholds, uint16_t* destination, const uint16_t* curve,
                        bool invert);

// The threshold a method other than the history- and matrix-modulated one
// receives: 16 less from 2048 on.
constexpr uint16_t ReducedThreshold(uint16_t v) { return static_cast<uint16_t>(v >= 2048 ? v - 16 : v); }

// Copies of the plane's layers for its method, reduced when `reduce`; -108
// (nothing left) when out of memory. The plane has a matrix.
int16_t BuildPlaneThresholdSet(const PlaneSetup& plane, bool reduce, PlaneThresholdSet* set);
void FreePlaneThresholdSet(PlaneThresholdSet* set);

}  // namespace dotscreen6

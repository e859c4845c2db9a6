// Preparing the threshold matrices of a chosen configuration: dotscreen's
// manager hands the results to the binarisation engine or to the caller.
//
// Each routine fills the prepared matrices of ManagerFields from the plane
// shapes, the source matrices, the curve-set ids and the print-mode fields a
// configuration row set, and returns a 16-bit status: 0, -108 (out of
// memory), -118 ("QZTABLE" resource missing, unlockable or too short),
// -128 (a decreasing linearisation curve, or a shape the source cannot
// fill). A failing routine releases what it allocated itself; whatever an
// earlier step left is released by the next initialisation or the close.
//
// Planes walked: the plane count, 1 (black only) walked as 4. A plane of
// width x height 0 keeps empty matrices.
#pragma once

#include <cstdint>

#include "common/scramble.h"
#include "halftone/engine/inverse.h"
#include "halftone/engine/managerfields.h"

namespace halftone {

// The library's 16-bit scrambling seed, also the guard value of the matrix
// copy export.
uint16_t ScramblingSeed();

// After a compiled-in configuration was chosen: LinearizeThresholds when the
// row names a linearisation curve set, else CopyThresholds.
int16_t PrepareMatrices(ManagerFields& m);

// Plain rule: the first prepared matrix of each plane gets the source
// thresholds with v - 1 for v of 128 or more (0-127 stay; 255 becomes 254).
int16_t CopyThresholds(ManagerFields& m);

// Linearisation: the plane's curve from the set named by linearisationId
// (mirrored and complemented, curve[255 - i] = 4080 - stored[i], in halftone
// mode 256, or with the export flag and black only), its inverse table
// (position k: the highest level whose curve value is at most k, counting
// the values the walk reaches from level 1 upwards), then each source
// threshold v becomes inverse[16 v'] with v' = v in mode 256, else v - 1 for
// v of 128 or more.
int16_t LinearizeThresholds(ManagerFields& m);

// Large matrices: one prepared matrix per layer of every plane, copied from
// the layer's large-matrix resource and descrambled with the seed.
int16_t LoadScrambledMatrices(ManagerFields& m);

// Frees the first prepared matrix of all eight planes.
void ReleaseFirstMatrices(ManagerFields& m);
// Frees every prepared matrix.
void ReleasePreparedMatrices(ManagerFields& m);

}  // namespace halftone

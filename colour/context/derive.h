// Validation of a generation-3 block, derivation of the working settings of
// the legacy build, and the print-mode lookup that gives the dither-matrix
// descriptor. They run in this order: validate, derive, look up.
#pragma once

#include <cstdint>

#include "colour/params/legacyparams.h"

namespace colour {

// 0 when the block passes every check, else -128 at the first check that
// fails. Nothing is written.
int16_t ValidateParams(const WC3Params& params);

// Printer class of a model number (used for the model codes that take their
// class from the model number). Numbers the table does not name give 0.
uint16_t ClassFromModelNumber(uint16_t modelNumber);

// Sets inkSet and inkSetVariant from the block and the printerClass found so
// far (before the class remaps).
void SelectInkSet(DerivedParams* derived);

// Fills every derived field from the block part of the record. Cannot fail;
// expects a block that passed ValidateParams.
void DeriveParams(DerivedParams* derived);

// Finds the record's print mode in the print-mode table and fills the
// dither-matrix descriptor: 0, or -128 when no row matches (the descriptor is
// then left as it was). Variants 2 and 35 have no print mode: matrixMode 0.
int16_t LookupPrintMode(DerivedParams* derived);

}  // namespace colour

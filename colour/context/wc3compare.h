// The reset comparison of generation-3 blocks (generation-2 blocks are
// widened before they are compared).
#pragma once

#include <cstdint>

#include "colour/params/legacyparams.h"

namespace colour {

// 1 when the new block describes the same print mode as the stored one,
// 0 when anything compared differs or either block is missing. Compared, in
// order: model code, media, ink mode, colour flag, output bits (and
// callerHalftones when output bits is 1), both resolutions, colour
// adjustment (and, when it is 1, matching mode, gamma, input curve and the
// four balances), brightness, monoMatrixSelect when the ink mode is 1,
// unequalDpi, the ink-set code, the model number for model codes 2560, 2816
// and 2595, RGB output, the 32-bit value at 48, and both ink-set bytes. The
// word at 6, inkSetHint and the reserved bytes are not compared. Each
// condition reads fields already found equal, so it holds for both blocks.
int16_t SameWC3Params(const WC3Params* fresh, const WC3Params* stored);

}  // namespace colour

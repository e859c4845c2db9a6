// Slow plain models of the per-pixel conversions, written straight from the
// rules with no caches, no shortcuts and no precomputed tables, for
// byte-for-byte comparison with the kernels.
#pragma once

#include <cstdint>

#include "colour/context/context.h"

namespace plain {

struct Inks {
  uint8_t c, m, y, k;
};

// Conversion methods 1, 3 and 4 of one pixel.
Inks ByCurves(const colour::WCContext& ctx, int method, int r, int g, int b);

// Colour-matched RGB from four inks.
void InksToRgb(const Inks& i, uint8_t* r, uint8_t* g, uint8_t* b);

}  // namespace plain

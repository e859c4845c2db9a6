// The six curves of a tintmatch4 context: the input (gamma) curve of the
// correction, the output curve of the conversion and the four balance
// curves that carry the brightness and colour-balance settings.
#pragma once

#include <cstdint>

#include "colour4/params/context.h"

namespace colour4 {

// The constant curves: gamma 1.0, 1.4, 1.8 and 2.2 (tenths 10, 14, 18, 22),
// generated at build time (data/gen/tintmatch4_sets.cpp); and the density
// curve, the output curve of contexts without colour adjustment.
const uint8_t* GammaCurve(int16_t tenths);  // any other value: the 1.4 curve
extern const uint8_t kDensityCurve[256];

// Copies the gamma curve of the working gamma: 10, 18 and 22 their own, any
// other value the gamma-1.4 curve (the identity).
int16_t SelectGammaCurve(uint8_t destination[256], const WC4WorkParams& work);
// Colour adjustment 0: the density curve; otherwise 255 - i.
int16_t SelectOutputCurve(uint8_t destination[256], const WC4WorkParams& work);
// Balance curve k, entry i = level curve of balance k at (tone curve of the
// brightness at i), for cyan, magenta, yellow and black.
int16_t BuildBalanceCurves(uint8_t destination[4][256], const WC4WorkParams& work);

}  // namespace colour4

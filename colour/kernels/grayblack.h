// Gray lines to black before halftoning: each gray byte through the first
// input curve, the gray table (the fourth hue table) and the K output curve.
// Source pixel i is at source + i * stride, destination pixel i at
// destination + i; pixels lead to count - trail - 1 are converted (a negative
// skip counts as 0).
#pragma once

#include <cstdint>

#include "colour/params/context.h"

namespace colour {

void GrayToBlack(const uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail,
                 int32_t stride, const WCContext* context);
// Writes 255 minus what GrayToBlack writes.
void GrayToBlackInverted(const uint8_t* source, uint8_t* destination, int16_t count, int16_t lead, int16_t trail,
                         int32_t stride, const WCContext* context);

}  // namespace colour

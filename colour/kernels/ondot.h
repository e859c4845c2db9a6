// Black processing of halftoned 1-bit planes. A plane line holds eight
// pixels a byte, the most significant bit being the leftmost pixel. Every
// routine works on the span from pixel `lead` to `width - trail - 1`; a
// negative skip counts as 0 and nothing outside the span's bytes is touched
// (beyond the documented clearing of the K line).
#pragma once

#include <cstdint>

namespace colour {

// Inverts every bit of the span (light plane to ink plane).
void OnDotBlackInvert(uint8_t* plane, int16_t width, int16_t lead, int16_t trail);

// Turns three light planes (1 = no dot) into four ink planes (1 = dot): the
// whole K line ((width + 7) / 8 bytes) is cleared first; over the span K is
// set where all three colours have a dot, and a colour keeps its dot only
// where K is not set. Outside the span C, M and Y keep their bits.
void OnDotBlackPlanes(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t lead, int16_t trail);

}  // namespace colour

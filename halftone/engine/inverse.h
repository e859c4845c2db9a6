// The inverse of a tone curve, shared by both halftoning libraries: a table
// of 4096 entries that maps a 12-bit level k to the input level whose curve
// value it has reached. Header-only, so either library's threshold code
// includes it without linking the other's tables.
#pragma once

#include <cstdint>

namespace halftone {

inline constexpr int kCurveLevels = 256;
inline constexpr int kInverseSize = 4096;

// Position k holds the highest level whose curve value is at most k,
// counting the values the walk reaches from level 1 upwards; a flat run is
// passed in one step, so it maps to its last level. Position 4095 stays 0
// (no threshold of either library reads it). False, with the table
// unspecified, when the curve decreases anywhere.
inline bool BuildInverseTable(const uint16_t* q, uint8_t* inverse) {
  uint16_t previous = 0;
  for (int i = 0; i < kCurveLevels; ++i) {
    if (q[i] < previous) return false;
    previous = q[i];
  }
  int j = 0;
  int next = q[1];
  for (int k = 0; k < kInverseSize - 1; ++k) {
    if (j < 255 && k == next) {
      ++j;
      while (j < 255 && q[j + 1] == q[j]) ++j;
      if (j < 255) next = q[j + 1];
    }
    inverse[k] = static_cast<uint8_t>(j);
  }
  inverse[kInverseSize - 1] = 0;
  return true;
}

}  // namespace halftone

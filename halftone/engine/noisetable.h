// The built-in 40 x 40 noise table of dotscreen's noise-modulated error
// diffusion as the engine reads it: 1600 16-bit values, row by row, each in
// 1..255, their mean exactly 128. qznoise generates it at build time
// (data/gen/noisebuild.h says how the values are placed).
#pragma once

#include <cstdint>

namespace halftone::noisetable {

inline constexpr int kSide = 40;
inline constexpr int kCells = kSide * kSide;
inline constexpr int kMean = 128;

}  // namespace halftone::noisetable

// The generated table compiled into the halftoning libraries.
namespace qzdata {
extern const uint16_t noise_table[halftone::noisetable::kCells];
}

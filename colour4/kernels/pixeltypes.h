// PixelTypeInfo: per WCPixelType code 0 to 22, the byte offsets of the
// channels within a pixel (R, G, B for colour input; C, M, Y, K and the
// extra inks for ink output; 255 = absent) and the pixel size in bytes (255
// for codes without a layout).
#pragma once

#include <cstdint>

namespace colour4 {

struct PixelTypeInfo {
  uint8_t offset[7];
  uint8_t size;
};
static_assert(sizeof(PixelTypeInfo) == 8);

inline constexpr uint8_t kAbsent = 255;
inline constexpr int32_t kPixelTypes = 23;

inline constexpr PixelTypeInfo kPixelTypeInfo[kPixelTypes] = {
    {{2, 1, 0, 0, 0, 0, 0}, 3},                  // 0 B,G,R
    {{2, 1, 0, 0, 0, 0, 0}, 4},                  // 1 B,G,R,0
    {{3, 2, 1, 0, 0, 0, 0}, 4},                  // 2 0,B,G,R
    {{0, 1, 2, 0, 0, 0, 0}, 3},                  // 3 R,G,B
    {{0, 0, 0, 255, 255, 255, 255}, 2},          // 4 16-bit 5-5-5
    {{1, 2, 3, 0, 0, 0, 0}, 4},                  // 5 0,R,G,B
    {{255, 255, 255, 255, 255, 255, 255}, 255},  // 6
    {{255, 255, 255, 255, 255, 255, 255}, 1},    // 7 palette index
    {{255, 255, 255, 255, 255, 255, 255}, 255},  // 8
    {{0, 0, 0, 0, 0, 0, 0}, 1},                  // 9 gray
    {{255, 255, 255, 255, 255, 255, 255}, 255},  // 10
    {{0, 0, 0, 0, 0, 0, 0}, 1},                  // 11 K
    {{0, 0, 0, 3, 0, 0, 0}, 4},                  // 12 K in the last of 4 bytes
    {{0, 1, 2, 3, 0, 0, 0}, 4},                  // 13 C,M,Y,K
    {{255, 255, 255, 255, 255, 255, 255}, 255},  // 14
    {{3, 2, 1, 0, 0, 0, 0}, 4},                  // 15 K,Y,M,C
    {{0, 1, 2, 3, 4, 5, 0}, 6},                  // 16 six inks
    {{255, 255, 255, 255, 255, 255, 255}, 255},  // 17
    {{3, 2, 1, 0, 5, 4, 0}, 6},                  // 18 six inks reversed
    {{0, 1, 2, 3, 4, 5, 6}, 7},                  // 19 seven inks
    {{255, 255, 255, 255, 255, 255, 255}, 255},  // 20
    {{3, 2, 1, 0, 6, 5, 4}, 7},                  // 21 seven inks reversed
    {{0, 0, 0, 3, 0, 0, 0}, 4},                  // 22 K (or gray) in the last of 4 bytes
};

// The row of a type code, or null outside 0 to 22.
inline const PixelTypeInfo* PixelTypeOf(int32_t type) {
  return type >= 0 && type < kPixelTypes ? &kPixelTypeInfo[type] : nullptr;
}

}  // namespace colour4

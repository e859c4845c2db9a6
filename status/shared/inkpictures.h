// The tank pictures of inkwatch's own resources and their masks: one rule
// that the picture generator draws by and the window draws with.
//
// From 1072, eight sets of six pictures (black, gray, cyan, magenta,
// yellow, photo cyan, photo magenta, the photo cartridge's yellow): wide
// out, low and full, then narrow out, low and full. Masks 1120 to 1125
// (wide out, low, full, narrow out, low, full); 1126 and 1127 the wide and
// narrow tanks without information.
#pragma once

#include <cstdint>

namespace qzstatus {

inline constexpr uint16_t kFirstTankPicture = 1072;
inline constexpr uint16_t kLastTankPicture = 1127;

// The mask of a tank picture; 0 for the masks themselves and for ids
// outside 1072 to 1127.
constexpr uint16_t TankMaskId(uint16_t p) {
  if (p < kFirstTankPicture || p > kLastTankPicture) return 0;
  if (p >= 1120 && p <= 1125) return 0;
  if (p == 1127) return 1125;
  if (p == 1126) return 1122;
  switch ((p - kFirstTankPicture) % 6) {
    case 0: return 1120;
    case 1: return 1121;
    case 3: return 1123;
    case 4: return 1124;
    case 5: return 1125;
    default: return 1122;
  }
}

}  // namespace qzstatus

// Colour tables and the dither matrix of the bitmap writers.
//
// These are the tables every bitmap this library writes carries, so a
// picture written here looks the same wherever it is shown: the 16 colours of
// the standard display palette, its 256-colour form (the 20 system colours at
// both ends, 236 colours of a regular red-green-blue grid between them),
// 16 gray levels, and the 8 x 8 threshold matrix of the 1-bit row dither
// (the thresholds 4k + 3, k = 0 to 63, each once).
#pragma once

#include <array>
#include <cstdint>

#include "raster/bitmap.h"

namespace raster {

namespace detail {
constexpr Rgb C(uint32_t rrggbb) {
  return Rgb{static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8), static_cast<uint8_t>(rrggbb)};
}
}  // namespace detail

// Table of the plane writers: entry i (0 to 7) has 128 in red for bit 0 of i,
// green for bit 1, blue for bit 2; entry 8 + i has 255 there; entry 8 is the
// light gray 192, 192, 192.
inline constexpr std::array<Rgb, 16> kPlaneColours = [] {
  std::array<Rgb, 16> t{};
  for (uint32_t i = 0; i < 8; ++i) {
    for (uint32_t half = 0; half < 2; ++half) {
      const uint8_t v = half ? 255 : 128;
      Rgb& e = t[half * 8 + i];
      e.red = (i & 1) ? v : 0;
      e.green = (i & 2) ? v : 0;
      e.blue = (i & 4) ? v : 0;
    }
  }
  t[8] = Rgb{192, 192, 192};
  return t;
}();

// The standard 16-colour display palette: the plane writers' table with the
// two grays in their usual places (7 light, 8 dark).
inline constexpr std::array<Rgb, 16> kStandardColours16 = [] {
  std::array<Rgb, 16> t = kPlaneColours;
  t[7] = Rgb{192, 192, 192};
  t[8] = Rgb{128, 128, 128};
  return t;
}();

// Gray levels of 4-bit gray bitmaps; entry 7 is 128 and entry 15 full white.
inline constexpr std::array<uint8_t, 16> kGrayLevels16 = {0,   16,  32,  48,  64,  80,  96,  128,
                                                          128, 144, 160, 176, 192, 208, 224, 255};

// The standard 256-colour display palette.
namespace detail {
inline constexpr std::array<Rgb, 256> kStandard256 = {
    // clang-format off
    C(0x000000), C(0x800000), C(0x008000), C(0x808000), C(0x000080), C(0x800080), C(0x008080), C(0xC0C0C0),  // 0-7
    C(0xC0DCC0), C(0xA6CAF0), C(0x000080), C(0x400000), C(0x400080), C(0x4000C0), C(0x4000FF), C(0x600000),  // 8-15
    C(0x600080), C(0x6000C0), C(0x6000FF), C(0x800000), C(0x800080), C(0x8000C0), C(0x8000FF), C(0xA00000),  // 16-23
    C(0xA00080), C(0xA000C0), C(0xA000FF), C(0xC00080), C(0xC000FF), C(0xE00000), C(0xE00080), C(0xE000C0),  // 24-31
    C(0xE000FF), C(0xFF0080), C(0xFF00C0), C(0x004000), C(0x004080), C(0x0040C0), C(0x0040FF), C(0x404000),  // 32-39
    C(0x404080), C(0x4040C0), C(0x4040FF), C(0x604000), C(0x604080), C(0x6040C0), C(0x6040FF), C(0x804000),  // 40-47
    C(0x804080), C(0x8040C0), C(0x8040FF), C(0xA04000), C(0xA04080), C(0xA040C0), C(0xA040FF), C(0xC04000),  // 48-55
    C(0xC04080), C(0xC040C0), C(0xC040FF), C(0xE04000), C(0xE04080), C(0xE040C0), C(0xE040FF), C(0xFF4000),  // 56-63
    C(0xFF4080), C(0xFF40C0), C(0xFF40FF), C(0x006000), C(0x006080), C(0x0060C0), C(0x0060FF), C(0x406000),  // 64-71
    C(0x406080), C(0x4060C0), C(0x4060FF), C(0x606000), C(0x606080), C(0x6060C0), C(0x6060FF), C(0x806000),  // 72-79
    C(0x806080), C(0x8060C0), C(0x8060FF), C(0xA06000), C(0xA06080), C(0xA060C0), C(0xA060FF), C(0xC06000),  // 80-87
    C(0xC06080), C(0xC060C0), C(0xC060FF), C(0xE06000), C(0xE06080), C(0xE060C0), C(0xE060FF), C(0xFF6000),  // 88-95
    C(0xFF6080), C(0xFF60C0), C(0xFF60FF), C(0x008000), C(0x008080), C(0x0080C0), C(0x0080FF), C(0x408000),  // 96-103
    C(0x408080), C(0x4080C0), C(0x4080FF), C(0x608000), C(0x608080), C(0x6080C0), C(0x6080FF), C(0x808000),  // 104-111
    C(0x808080), C(0x8080C0), C(0x8080FF), C(0xA08000), C(0xA08080), C(0xA080C0), C(0xA080FF), C(0xC08000),  // 112-119
    C(0xC08080), C(0xC080C0), C(0xC080FF), C(0xE08000), C(0xE08080), C(0xE080C0), C(0xE080FF), C(0xFF8000),  // 120-127
    C(0xFF8080), C(0xFF80C0), C(0xFF80FF), C(0x00A000), C(0x00A080), C(0x00A0C0), C(0x00A0FF), C(0x40A000),  // 128-135
    C(0x40A080), C(0x40A0C0), C(0x40A0FF), C(0x60A000), C(0x60A080), C(0x60A0C0), C(0x60A0FF), C(0x80A000),  // 136-143
    C(0x80A080), C(0x80A0C0), C(0x80A0FF), C(0xA0A000), C(0xA0A080), C(0xA0A0C0), C(0xA0A0FF), C(0xC0A000),  // 144-151
    C(0xC0A080), C(0xC0A0C0), C(0xC0A0FF), C(0xE0A000), C(0xE0A080), C(0xE0A0C0), C(0xE0A0FF), C(0xFFA000),  // 152-159
    C(0xFFA080), C(0xFFA0C0), C(0xFFA0FF), C(0x00C080), C(0x00C0FF), C(0x40C000), C(0x40C080), C(0x40C0C0),  // 160-167
    C(0x40C0FF), C(0x60C000), C(0x60C080), C(0x60C0C0), C(0x60C0FF), C(0x80C000), C(0x80C080), C(0x80C0C0),  // 168-175
    C(0x80C0FF), C(0xA0C000), C(0xA0C080), C(0xA0C0C0), C(0xA0C0FF), C(0xC0C080), C(0xC0C0C0), C(0xC0C0FF),  // 176-183
    C(0xE0C000), C(0xE0C080), C(0xE0C0C0), C(0xE0C0FF), C(0xFFC000), C(0xFFC080), C(0xFFC0C0), C(0xFFC0FF),  // 184-191
    C(0x00E000), C(0x00E080), C(0x00E0C0), C(0x00E0FF), C(0x40E000), C(0x40E080), C(0x40E0C0), C(0x40E0FF),  // 192-199
    C(0x60E000), C(0x60E080), C(0x60E0C0), C(0x60E0FF), C(0x80E000), C(0x80E080), C(0x80E0C0), C(0x80E0FF),  // 200-207
    C(0xA0E000), C(0xA0E080), C(0xA0E0C0), C(0xA0E0FF), C(0xC0E000), C(0xC0E080), C(0xC0E0C0), C(0xC0E0FF),  // 208-215
    C(0xE0E000), C(0xE0E080), C(0xE0E0C0), C(0xE0E0FF), C(0xFFE000), C(0xFFE080), C(0xFFE0C0), C(0xFFE0FF),  // 216-223
    C(0x00FF80), C(0x00FFC0), C(0x40FF00), C(0x40FF80), C(0x40FFC0), C(0x40FFFF), C(0x60FF00), C(0x60FF80),  // 224-231
    C(0x60FFC0), C(0x60FFFF), C(0x80FF00), C(0x80FF80), C(0x80FFC0), C(0x80FFFF), C(0xA0FF00), C(0xA0FF80),  // 232-239
    C(0xA0FFC0), C(0xA0FFFF), C(0xC0FF00), C(0xC0FF80), C(0xC0FFC0), C(0xC0FFFF), C(0xFFFBF0), C(0xA0A0A4),  // 240-247
    C(0x808080), C(0xFF0000), C(0x00FF00), C(0xFFFF00), C(0x0000FF), C(0xFF00FF), C(0x00FFFF), C(0xFFFFFF),  // 248-255
    // clang-format on
};
}  // namespace detail
inline constexpr const std::array<Rgb, 256>& kStandardColours256 = detail::kStandard256;

// Threshold matrix of the 1-bit dither: a pixel is white where its gray is
// above the threshold at (row mod 8, column mod 8).
inline constexpr uint8_t kDitherMatrix8[8][8] = {
    {63, 191, 127, 15, 163, 243, 195, 67}, {111, 255, 207, 143, 35, 83, 147, 19}, {175, 223, 239, 79, 59, 187, 123, 11},
    {47, 95, 159, 31, 107, 219, 235, 139}, {55, 183, 119, 7, 171, 251, 203, 75},  {103, 247, 199, 135, 43, 91, 155, 27},
    {167, 215, 231, 71, 51, 179, 115, 3},  {39, 87, 151, 23, 99, 211, 227, 131},
};

}  // namespace raster

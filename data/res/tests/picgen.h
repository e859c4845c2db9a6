// The pictures the test generator draws, so that tests know each pixel.
#pragma once

#include <cstdint>

namespace picgen {

// Pixel (x, y) of a 24-bit picture, 0x00RRGGBB.
constexpr uint32_t TrueColour(int x, int y) {
  return (static_cast<uint32_t>(x * 16 & 0xFF) << 16) | (static_cast<uint32_t>(y * 16 & 0xFF) << 8) | 0x80u;
}
// Palette index of pixel (x, y) of a picture with `colours` entries, and the
// entry's colour.
constexpr uint32_t Index(int x, int y, uint32_t colours) { return static_cast<uint32_t>(x + 2 * y) % colours; }
constexpr uint32_t PaletteColour(uint32_t i) {
  return (static_cast<uint32_t>(i * 37 & 0xFF) << 16) | (static_cast<uint32_t>(255 - (i * 11 & 0xFF)) << 8) |
         (i & 0xFF);
}
// The icon images: left half opaque in this colour, right half transparent.
constexpr uint32_t IconColour(int size) { return size == 16 ? 0x0000FFu : 0xFF0000u; }

}  // namespace picgen

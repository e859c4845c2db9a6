// Pixel readers for tests, by pixel type code (WCPixelType): the R, G, B a
// conversion reads from one input pixel, and the pixel's size.
//   0 B,G,R   1 B,G,R,X   3 R,G,B   5 X,R,G,B   9 gray (R = G = B)
#pragma once

#include <cstdint>

namespace colourtest {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Bytes of one input pixel; 0 for a type that is not an input layout.
inline int InputPixelBytes(int32_t type) {
  switch (type) {
    case 0:
    case 3: return 3;
    case 1:
    case 5: return 4;
    case 9: return 1;
    default: return 0;
  }
}

// R, G, B of the pixel at p; {0, 0, 0} for a type that is not an input layout.
inline Rgb ReadPixel(int32_t type, const uint8_t* p) {
  switch (type) {
    case 0:
    case 1: return {p[2], p[1], p[0]};
    case 3: return {p[0], p[1], p[2]};
    case 5: return {p[1], p[2], p[3]};
    case 9: return {p[0], p[0], p[0]};
    default: return {0, 0, 0};
  }
}

}  // namespace colourtest

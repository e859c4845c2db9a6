// Where an ink plane's bytes lie in the caller's pixel layout: the table
// both halftoning managers read for every line.
#pragma once

#include <cstdint>

namespace halftone {

// One row: layout code, plane (0 C, 1 M, 2 Y, 3 K, 4-6 the extra inks), the
// plane's index (always the plane), its byte offset in a pixel and the
// bytes per pixel.
struct PlaneLayout {
  int16_t code;
  int16_t plane;
  int16_t planeIndex;
  int16_t offset;
  int16_t bytesPerPixel;
};
inline constexpr int kPlaneLayoutRows = 43;
extern const PlaneLayout kPlaneLayoutTable[kPlaneLayoutRows];

// The first row of that code and plane, or null.
const PlaneLayout* FindPlaneLayout(int16_t code, int16_t plane);

}  // namespace halftone

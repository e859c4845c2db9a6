// Where an ink plane's bytes lie in the caller's pixel layout, and the
// print-mode side of dotscreen's manager: the fields copied from the
// parameter block and the dot flags set by model.
#pragma once

#include <cstdint>
#include <span>

#include "halftone/tables/managerfields.h"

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

// Copies the print-mode fields out of a parameter block (its bytes, at least
// the block's size).
void CopyHalftoneParams(std::span<const uint8_t> params, PrintModeFields& mode);

// Sets the dot flags of the model when output x is twice output y.
void ApplyModelFlags(ManagerFields& m);

}  // namespace halftone

// The built-in dither matrices and index images, generated at build time
// (set "tintmatch-dither", data/gen/dither_sets.cpp) and compiled into the
// library.
#pragma once

#include <cstdint>

namespace colour {

// Stored layout of the set (the generator and the library read it from
// here). A matrix, type "DITHER" with the matrix id: width (u16), height
// (u16), then width x height threshold bytes row by row. An index image,
// type "INDEXIMG", ids 0 to kIndexImageCount - 1: the command bytes 27, 40,
// 102, a 16-bit length of 85 and the 85-byte body.
inline constexpr char kDitherMatrixType[] = "DITHER";
inline constexpr char kIndexImageType[] = "INDEXIMG";
inline constexpr uint16_t kDitherMatrixHeadBytes = 4;
inline constexpr uint16_t kIndexImageBytes = 90;
inline constexpr uint16_t kIndexImageBodyBytes = 85;
inline constexpr uint16_t kIndexImageCount = 4;

// A built-in matrix: width x height threshold bytes, row by row.
struct DitherMatrix {
  uint16_t width;
  uint16_t height;
  const uint8_t* thresholds;
};

// The matrix of a built-in id (1-5, 11, 12, 15). False for the ids that hold
// no matrix, and for a stored matrix whose record is not whole.
bool FindDitherMatrix(uint16_t id, DitherMatrix* matrix);

// The kIndexImageBytes bytes of index image id (0-3); null for any other id.
const uint8_t* FindIndexImage(uint16_t id);

}  // namespace colour

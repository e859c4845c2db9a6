// The halftoning manager's part of dotscreen's halftone handle: the fields
// that follow the engine's part, in their order. It lies with the engine,
// whose handle holds it; the matrix routines (halftone/dotscreen/tables)
// work on them, and the manager (HT2 exports) owns them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/engine/records.h"
#include "libbase/memblock.h"

namespace halftone {

// Status of a missing, unlockable or short own table (the engine's
// records.h has the others).
inline constexpr int16_t kMissingTable = -118;

inline constexpr int kManagerPlanes = 8;   // planes a configuration can describe
inline constexpr int kPreparedLayers = 4;  // prepared matrices per plane
inline constexpr int kLargeIdsPerPlane = 8;

// 32-bit state tags of the handle (engine and manager), stored little-endian.
inline constexpr uint32_t kOpenTag = 0x4F50454E;          // "OPEN"
inline constexpr uint32_t kInitialisedTag = 0x494E4954;   // "INIT"
inline constexpr uint32_t kInitialisingTag = 0x494E0923;  // initialisation in progress

// Which matrix answer the current initialisation prepared.
enum MatrixSetKind : uint32_t {
  kNoMatrixSet = 0,
  kHsMatrixSet = 1,      // a word threshold set (the HS answer)
  kDitherMatrixSet = 2,  // a threshold set with layer pointers (the dither answer)
};

// Per plane: the matrix's width and height, the length of the plane's
// record in the answer, and its number of matrices (layers).
struct MatrixShape {
  int16_t width;
  int16_t height;
  int16_t recordLength;
  int16_t layers;
};

// The print-mode fields copied out of the parameter block at every
// initialisation (offsets of the block in the comments).
struct PrintModeFields {
  int16_t modelNumber;        // +0
  int16_t mediaCode;          // +2
  int16_t secondMedia;        // +4
  int16_t thirdMedia;         // +6
  int16_t inkSet;             // +8 AND 0x0F
  int16_t inkSetBit3;         // +8 AND 0x08
  int16_t inkSetLowBits;      // +8 AND 0x07
  int16_t modeFlags;          // +10 AND 0x90
  int16_t halftoneMode;       // +14: 0 normal, 2 large matrix, 256 HS, others: method rows
  int16_t monoMode;           // +16: non-zero = black only
  int16_t qualityCode;        // +12
  int16_t inputResolutionX;   // +18
  int16_t inputResolutionY;   // +20
  int16_t outputResolutionX;  // +22
  int16_t outputResolutionY;  // +24
  int16_t word26;             // +26, 5 stored as 2; not read further
  int16_t lineWidth;          // +124
  int16_t linePeriod;         // +126
  int16_t exportFlag;         // +128: 1 = prepare matrices only
  uint32_t ownTableValue;     // +138, handed to FindOwnTable
};

struct ManagerFields {
  int16_t method;                        // engine method code of every plane
  int16_t planeCount;                    // 1 (black only), 4, 6 or 7; 1 is walked as 4
  int16_t bitsPerPixel[kManagerPlanes];  // plane formats: bits per pixel ...
  int16_t levels[kManagerPlanes];        // ... and output levels
  int16_t dotFlags[kManagerPlanes];
  int16_t toneCurveId;      // curve set handed to the engine; 0 = none
  int16_t linearisationId;  // curve set the thresholds go through; 0 = plain copy
  int16_t resultWord;
  int16_t largeMatrixIds[kManagerPlanes][kLargeIdsPerPlane];
  // The compiled-in matrix each plane was given (not owned), and how many
  // bytes it holds: no copy reads past it.
  const uint8_t* sourceMatrices[kManagerPlanes];
  uint32_t sourceBytes[kManagerPlanes];
  uint8_t* derivedHsMatrix;  // 16 x 8, owned
  uint32_t openTag;          // kOpenTag once HT2Open succeeded
  uint32_t initTag;          // kInitialisedTag, or kInitialisingTag during and after a failed or export init
  uint32_t matrixSetKind;    // MatrixSetKind
  int16_t matrixSetSize;
  int16_t matrixSetPlanes;
  MatrixShape shapes[kManagerPlanes];
  libbase::MemBlock matrices[kManagerPlanes][kPreparedLayers];  // owned
  void* engineCopies[kManagerPlanes][kPreparedLayers];          // owned
  PrintModeFields mode;
};

// Planes walked for a plane count: 1 (black only) is walked as 4.
inline int WalkedPlanes(int16_t planeCount) {
  if (planeCount == 1) return 4;
  if (planeCount < 0) return 0;
  return planeCount > kManagerPlanes ? kManagerPlanes : planeCount;
}

}  // namespace halftone

// dotscreen6's records: the halftone handle (a recorded block of eight
// plane set-ups), a plane's set-up as the table file gives it, the block a
// method's init reads, the per-plane threshold set handed to it, and the
// method instance. None of them is stored anywhere: they live in memory
// between this library's own routines, so they keep their natural layout.
//
// Thresholds and curve values share one 12-bit scale (0 to 4095); a curve
// maps an 8-bit input level onto it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libbase/memblock.h"

namespace dotscreen6 {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kInvalid = -128;     // 0xFF80
inline constexpr int16_t kNoMemory = -108;    // 0xFF94
inline constexpr int16_t kBadFile = -138;     // 0xFF76
inline constexpr int16_t kMissingChunk = -1;  // a halftone chunk the mode names cannot be loaded

// 32-bit state tags, stored little-endian.
inline constexpr uint32_t kOpenTag = 0x4F50454E;         // "OPEN"
inline constexpr uint32_t kInitialisedTag = 0x494E4954;  // "INIT"

inline constexpr int kPlanes = 8;          // C, M, Y, K, then the extra inks
inline constexpr int kMaxLayers = 8;       // threshold layers of a plane's matrix
inline constexpr int kMaxCurves = 36;      // tone curves of a plane
inline constexpr int kCurveLevels = 256;   // entries of one curve
inline constexpr int kHistoryWords = 512;  // words of table A and of table B
inline constexpr int kModeBytes = 6;
inline constexpr int kMaxBits = 8;  // widest output field

// Which matrix answer the current initialisation prepared.
enum MatrixSetKind : uint32_t {
  kNoMatrixSet = 0,
  kHsMatrixSet = 1,      // the word threshold set (HS answer)
  kDitherMatrixSet = 2,  // the threshold set with layer pointers (dither answer)
};

// One ink plane's set-up, filled from the mode record, the print-mode block
// and the plane's chunks.
struct PlaneSetup {
  libbase::MemBlock instance;  // the plane's MethodInstance (a recorded block), or empty
  int16_t method;
  int16_t classFlag;  // 1: the mode's class pair asks for the doubled forms
  int16_t bits;       // output bits per pixel, 0 to 8; 0 = plane absent
  int16_t levels;
  int16_t lineWidth;
  int16_t planeCode;
  int16_t exportFlag;
  int16_t linePeriod;
  int16_t matrixId;     // 0 = no matrix
  int16_t widthMode;    // 0 plain, 1 and 2 doubled width
  int16_t matrixWidth;  // after doubling
  int16_t matrixHeight;
  int16_t layers;
  libbase::MemBlock layerMatrices[kMaxLayers];  // matrixWidth x matrixHeight u16 each
  libbase::MemBlock tableA;                     // 512 words (matrix kinds 2 and 3)
  libbase::MemBlock tableB;
  int16_t curveListLength;
  libbase::MemBlock curveList;           // curveListLength u16 curve numbers
  libbase::MemBlock curves[kMaxCurves];  // 256 u16 each
};

// The halftone handle: one recorded block, its own descriptor first.
struct HalftoneHandle {
  libbase::MemBlock own;
  uint32_t openTag;
  uint32_t initTag;
  uint32_t matrixSetKind;  // MatrixSetKind
  uint32_t invert;         // 1: the matrix answers give 255 minus the linearised threshold
  int16_t answerPlanes;    // 1 in halftone mode 256, else the mode's ink count
  uint8_t modeBytes[kModeBytes];
  uint32_t resourceValue;  // kept, not read
  PlaneSetup planes[kPlanes];
};
static_assert(offsetof(HalftoneHandle, own) == 0, "a recorded block starts with its own descriptor");

// The scan pattern: per (line number mod 4), 0 runs a method's right-to-left
// row routine, 1 its left-to-right one.
inline constexpr int kScanPatternLength = 4;

// A plane's thresholds as a method receives them: copies of its layers.
struct PlaneThresholdSet {
  int16_t width;
  int16_t height;
  int16_t layerCount;
  const uint16_t* layers[kMaxLayers];  // width x height u16 each
};

// What CreateMethod hands to a method's init.
struct MethodParams {
  int16_t method;
  int16_t classFlag;
  int16_t bits;
  int16_t levels;
  int32_t lineWidth;
  int16_t planeCode;   // bit 0 set: one dot per pixel in the doubled forms
  int16_t exportFlag;  // also the keep-errors flag of the error-diffusion methods
  uint32_t linePeriod;
  int16_t patternLength;                // always 4
  const uint16_t* pattern;              // the plane's scan pattern
  const PlaneThresholdSet* thresholds;  // or null
  const uint16_t* tableA;               // 512 words, or null
  const uint16_t* tableB;               // 512 words, or null
  uint8_t modeBytes[kModeBytes];
  int16_t zeros[10];
};

// A method's three routines.
using MethodInitFn = int16_t (*)(const MethodParams& params, libbase::MemBlock* state);
using MethodLineFn = void (*)(const uint8_t* input, uint8_t* output, const uint16_t* curve, uint16_t count,
                              uint16_t xOffset, uint16_t lineNumber, uint16_t pixelStride, void* state);
using MethodCloseFn = void (*)(void* state);

// A plane's method instance: a recorded block of its own.
struct MethodInstance {
  libbase::MemBlock own;
  uint32_t initTag;  // kInitialisedTag once its init succeeded
  MethodInitFn init;
  MethodLineFn line;
  MethodCloseFn close;
  libbase::MemBlock state;  // the method's work buffer
};
static_assert(offsetof(MethodInstance, own) == 0, "a recorded block starts with its own descriptor");

}  // namespace dotscreen6

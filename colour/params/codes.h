// Status codes, pixel layouts and method codes shared by the colour code.
#pragma once

#include <cstdint>

namespace colour {

// Signed 16-bit results of every export that returns a status.
inline constexpr int16_t kStatusOk = 0;
inline constexpr int16_t kStatusBadArgument = -128;  // also a null handle or block
inline constexpr int16_t kStatusNoMemory = -108;     // or a table resource not found
inline constexpr int16_t kStatusNoLibrary = -118;    // library/export missing, table too long

// Key of the white pixel, bytes 0, 255, 255, 255 from the low byte up: the
// start of every kernel's last-pixel shortcut and the preset key of every
// result cache entry.
inline constexpr uint32_t kWhiteKey = 0xFFFFFF00u;

// Pixel layout codes (WCPixelType), bytes in memory order.
enum WCPixelType : int16_t {
  kPixelBgr = 0,
  kPixelBgrx = 1,
  kPixelRgbValue = 2,  // 32-bit value, R in bits 0-7 (pixel calls)
  kPixelRgb = 3,
  kPixel555 = 4,  // accepted by no call of this library
  kPixelXrgb = 5,
  kPixelIndex8 = 7,  // accepted by no call of this library
  kPixelGray = 9,
  kPixelBit = 10,  // accepted by no call of this library
  kPixelK = 11,
  kPixelKLast4 = 12,  // accepted as black-only output, nothing written
  kPixelCmyk = 13,
  kPixelKymc = 15,
  kPixelSixInks = 16,
  kPixelSixInksRev = 18,
  kPixelSevenInks = 19,
  kPixelSevenInksRev = 21,
  kPixelKHigh = 22,  // K in bits 24-31 of a 32-bit value (pixel calls)
};

// Bytes-per-pixel step for input codes 0 to 10, used when a caller passes 0.
inline constexpr uint8_t kDefaultPixelStep[11] = {3, 4, 4, 3, 4, 4, 4, 1, 1, 1, 1};

enum OutputKind : int16_t {
  kOutputBlack = 1,
  kOutputRgb = 3,
  kOutputFourInks = 4,
  kOutputSixInks = 6,
  kOutputSevenInks = 7,
};

// Printer classes of the legacy build: the high byte of the model code (or
// the class of the model number) times 256. Each chooses the own resource
// its tables come from (colour/tables/owntables.cpp).
enum PrinterClass : uint16_t {
  kClass0 = 0,
  kClass1 = 256,
  kClass2 = 512,
  kClass3 = 768,  // black only: no colour tables
  kClass4 = 1024,
  kClass5 = 1280,  // with ink-set bit 1: the variant tables (methods 3 and 4)
  kClass6 = 1536,
  kClass7 = 1792,  // takes an ink-set override
  kClass8 = 2048,  // ink set 4 at 600 x 600: the seven-ink lattice
  kClass9 = 2304,  // takes an ink-set override; variant tables as class 5
  kClass10 = 2560,
  kClass11 = 2816,  // takes an ink-set override
};

enum ConversionMethod : int16_t {
  kConvertCurves = 1,
  kConvertCurvesVariant3 = 3,
  kConvertCurvesVariant4 = 4,
  kConvertFourInkLattice = 5,
  kConvertSixInkLattice = 6,
  kConvertSevenInkLattice = 7,
  kConvertLut = 8,
};

enum CorrectionMethod : int16_t {
  kCorrectNone = 0,
  kCorrectMatrix = 1,
  kCorrectMatrixGray = 3,
  kCorrectNoneForClass = 4,
  kCorrectLut = 5,
};

}  // namespace colour

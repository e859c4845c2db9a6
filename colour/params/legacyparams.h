// The generation-2 and -3 print-mode blocks, the working record of the
// legacy build, and the two block conversions that feed it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/params/wc4params.h"

namespace colour {

struct WCContext;

// The model numbers of the legacy list: 1-27, 29-58 and 63. The
// generation-4 initialisation builds them through the legacy build, and the
// validation of a generation-3 block accepts exactly these for the model
// codes that take their class from the model number.
constexpr bool IsLegacyModelNumber(int32_t n) { return (n >= 1 && n <= 27) || (n >= 29 && n <= 58) || n == 63; }

// Generation-3 block: 148 bytes, 16-bit little-endian words (naturally
// aligned, so an ordinary struct).
struct WC3Params {
  uint16_t modelCode;         // 0: class in the high byte, variant in the low
  uint16_t mediaCode;         // 2
  uint16_t inkMode;           // 4: 1 black only, 2 colour
  uint16_t word6;             // 6: validated (1 or 2), otherwise not used
  uint16_t colourFlag;        // 8: must equal inkMode - 1
  uint16_t outputBits;        // 10: 1 or 8
  uint16_t resolutionX;       // 12
  uint16_t resolutionY;       // 14
  uint16_t colourAdjust;      // 16
  uint16_t matchingMode;      // 18: 0 or 2
  uint16_t gammaCode;         // 20: 0-3
  uint16_t inputCurveCode;    // 22: 0, 2, 3, 5
  int16_t balance[4];         // 24: C, M, Y, K, -50..50
  int16_t brightness;         // 32
  uint16_t monoMatrixSelect;  // 34
  uint16_t unequalDpi;        // 36
  uint16_t inkSetCode;        // 38
  uint16_t callerHalftones;   // 40
  uint16_t modelNumber;       // 42
  uint16_t inkSetHint;        // 44
  uint16_t rgbOutput;         // 46
  uint32_t resourceValue;     // 48: passed to every own-table lookup, unused there
  uint8_t inkSetFlag;         // 52: 0 or 128
  uint8_t inkSetOverride;     // 53: 0 or an ink-set code
  uint8_t reserved[94];       // 54
};
static_assert(offsetof(WC3Params, mediaCode) == 2);
static_assert(offsetof(WC3Params, word6) == 6);
static_assert(offsetof(WC3Params, outputBits) == 10);
static_assert(offsetof(WC3Params, colourAdjust) == 16);
static_assert(offsetof(WC3Params, gammaCode) == 20);
static_assert(offsetof(WC3Params, balance) == 24);
static_assert(offsetof(WC3Params, brightness) == 32);
static_assert(offsetof(WC3Params, monoMatrixSelect) == 34);
static_assert(offsetof(WC3Params, inkSetCode) == 38);
static_assert(offsetof(WC3Params, modelNumber) == 42);
static_assert(offsetof(WC3Params, inkSetHint) == 44);
static_assert(offsetof(WC3Params, rgbOutput) == 46);
static_assert(offsetof(WC3Params, resourceValue) == 48);
static_assert(offsetof(WC3Params, inkSetFlag) == 52);
static_assert(offsetof(WC3Params, inkSetOverride) == 53);
static_assert(offsetof(WC3Params, reserved) == 54);
static_assert(sizeof(WC3Params) == 148);

// Generation-2 block: the first 46 bytes of the generation-3 block, modelCode
// to inkSetHint.
struct WC2Params {
  uint16_t modelCode;
  uint16_t mediaCode;
  uint16_t inkMode;
  uint16_t word6;
  uint16_t colourFlag;
  uint16_t outputBits;
  uint16_t resolutionX;
  uint16_t resolutionY;
  uint16_t colourAdjust;
  uint16_t matchingMode;
  uint16_t gammaCode;
  uint16_t inputCurveCode;
  int16_t balance[4];
  int16_t brightness;
  uint16_t monoMatrixSelect;
  uint16_t unequalDpi;
  uint16_t inkSetCode;
  uint16_t callerHalftones;
  uint16_t modelNumber;
  uint16_t inkSetHint;
};
static_assert(sizeof(WC2Params) == 46);
static_assert(offsetof(WC2Params, inkSetHint) == offsetof(WC3Params, inkSetHint));

// The dither-matrix settings of a print mode, read by the dither-matrix
// exports: twelve 16-bit words.
struct DitherDescriptor {
  uint16_t matrix1Width;
  uint16_t matrix1Height;
  uint16_t matrix2Width;  // 0 when there is no second matrix
  uint16_t matrix2Height;
  uint16_t matrix1Id;
  uint16_t matrix2Id;
  uint16_t matrixMode;     // 0 none, 1 one, 3 three copies of the first, 4 first + three of the second
  uint16_t matrixRemap;    // 1: thresholds remapped through the tone response
  uint16_t matrixChannel;  // 2 for colour output, else monoMatrixSelect
  uint16_t spare[3];
};
static_assert(sizeof(DitherDescriptor) == 24);

// Working record of the legacy build: the generation-3 block followed by the
// settings derived from it. Every field after the block starts at zero.
struct DerivedParams {
  WC3Params params;
  DitherDescriptor ditherDescriptor;
  uint16_t inputCurveKey;
  int16_t balance[4];  // C, M, Y, K
  int16_t brightness;
  uint16_t resolutionCode;  // 1, 2, 3, 10, 11 or 12
  uint16_t mediaClass;
  uint16_t wc2ColorMode;  // bit 0 colour, bit 1 8-bit values through the tables
  uint16_t adjustMode;    // 0, 1, 3
  uint16_t printerClass;  // 0, 256, ... 2816
  uint16_t variant;
  uint16_t classVariant;
  uint16_t conversionMode;  // 1, 2, 3
  uint16_t grayToColour;
  int16_t correctionMethod;
  uint16_t cacheSet;  // bit 0 conversion, bit 1 six-ink, bit 2 seven-ink
  int16_t conversionMethod;
  WCContext* context;  // the context being built
  uint8_t inkSet;
  uint8_t inkSetVariant;
  uint16_t xrgbFastPath;
};

// Copies the 23 words of a generation-2 block into a generation-3 block and
// zeroes the rest (rgbOutput, the 32-bit value, both ink-set bytes and the
// reserved bytes).
void WidenWC2Params(const WC2Params& source, WC3Params* target);

// Fills a generation-3 block from a generation-4 block for the legacy path.
// Every byte the translation does not set is zero.
void TranslateWC4Params(const WC4Params& source, WC3Params* target);

}  // namespace colour

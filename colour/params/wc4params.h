// The generation-4 print-mode block that the printer driver fills and hands
// unchanged to the colour and halftoning libraries. No library writes it.
//
// 190 bytes on the 32-bit target: 188 bytes and a trailing 16-bit word,
// little-endian, 16-bit signed words unless noted. The block is packed; the
// table-file directory at offset 150 is an address, so on a 64-bit build it
// is 8 bytes wide and every field after it moves by 4 (offsets 0-149 keep
// their places). Fields that no library of the system reads are kept as
// reserved bytes so the block copies whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colour {

#pragma pack(push, 1)
struct WC4Params {
  int16_t modelNumber;         // 0: model or table number, 1 to 90
  int16_t mediaCode;           // 2
  int16_t mediaSubCode1;       // 4: paper/media sub-code
  int16_t mediaSubCode2;       // 6: paper/media sub-code
  int16_t inkSetCode;          // 8: ink set in the low 4 bits
  int16_t modeFlags;           // 10: bit 0x80 used by the colour libraries
  int16_t qualityCode;         // 12: print-mode code in the low 4 bits
  int16_t halftoneMode;        // 14: 0 normal, 2 large matrix, 256 high-speed
  int16_t monoMode;            // 16: 0 colour, non-zero black only
  int16_t inputResolutionX;    // 18 (dpi)
  int16_t inputResolutionY;    // 20
  int16_t outputResolutionX;   // 22
  int16_t outputResolutionY;   // 24
  uint8_t reserved26[2];       // 26
  char tableFileName[20];      // 28: table-file name, NUL-terminated
  int16_t colourAdjust;        // 48: colour adjustment on when 1
  int16_t matchingMode;        // 50: 0, 2 or 3
  int16_t gamma;               // 52: gamma in tenths: 10, 14, 18, 22
  int16_t inputCurve;          // 54: input-curve selector
  int16_t balance[4];          // 56, 58, 60, 62: C, M, Y, K balance, -50..50
  int16_t brightness;          // 64: -50..50
  int16_t rgbOutput;           // 66: 1 asks for colour-matched RGB output
  uint8_t reserved68[26];      // 68
  int16_t modeKey;             // 94: print-mode field of the mode key (low 5 bits)
  uint8_t reserved96[8];       // 96
  int16_t modeKey2;            // 104: second print-mode field (low 8 bits)
  uint8_t reserved106[18];     // 106
  int16_t lineWidth;           // 124: line width in pixels
  int16_t linePeriod;          // 126: line period for the binarisation engine
  int16_t callerHalftones;     // 128: 1 = prepare matrices only / keep errors
  uint8_t reserved130[4];      // 130
  uint32_t resourceValue;      // 134: handed to the colour-table library's load call
  uint32_t ownTableValue;      // 138: handed to FindOwnTable by the halftoning library
  uint8_t reserved142[8];      // 142
  const char* tableDirectory;  // 150: table-file directory string, or null
  uint8_t methodBytes[6];      // 154: handed unchanged to every halftoning method
  uint8_t reserved160[28];     // 160
  int16_t trailingWord;        // 188
};
#pragma pack(pop)

static_assert(offsetof(WC4Params, mediaCode) == 2);
static_assert(offsetof(WC4Params, inkSetCode) == 8);
static_assert(offsetof(WC4Params, halftoneMode) == 14);
static_assert(offsetof(WC4Params, monoMode) == 16);
static_assert(offsetof(WC4Params, outputResolutionX) == 22);
static_assert(offsetof(WC4Params, outputResolutionY) == 24);
static_assert(offsetof(WC4Params, tableFileName) == 28);
static_assert(offsetof(WC4Params, colourAdjust) == 48);
static_assert(offsetof(WC4Params, gamma) == 52);
static_assert(offsetof(WC4Params, balance) == 56);
static_assert(offsetof(WC4Params, brightness) == 64);
static_assert(offsetof(WC4Params, rgbOutput) == 66);
static_assert(offsetof(WC4Params, modeKey) == 94);
static_assert(offsetof(WC4Params, modeKey2) == 104);
static_assert(offsetof(WC4Params, lineWidth) == 124);
static_assert(offsetof(WC4Params, callerHalftones) == 128);
static_assert(offsetof(WC4Params, resourceValue) == 134);
static_assert(offsetof(WC4Params, ownTableValue) == 138);
static_assert(offsetof(WC4Params, tableDirectory) == 150);
// Fields after the address move by its extra width on a 64-bit build.
inline constexpr size_t kWC4AddressGrowth = sizeof(void*) - 4;
static_assert(offsetof(WC4Params, methodBytes) == 154 + kWC4AddressGrowth);
static_assert(offsetof(WC4Params, trailingWord) == 188 + kWC4AddressGrowth);
static_assert(sizeof(WC4Params) == 190 + kWC4AddressGrowth);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(WC4Params) == 190);
#endif

}  // namespace colour

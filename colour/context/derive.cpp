/*
 * Checks a WC3Params block and expands it into a DerivedParams record through three calls that
 * must run in order. ValidateParams rejects unsupported field values. DeriveParams then works out
 * variant, printer class, ink set, curve keys, modes and methods from d->params, with later steps
 * reading what earlier ones stored. LookupPrintMode uses the derived variant, class variant and
 * resolution code to pick a dither descriptor from the print-mode table. Helpers such as
 * MediaClass rely on validation having already removed other values.
 */
#include "colour/context/derive.h"

#include <initializer_list>

#include "colour/params/codes.h"

namespace colour {

namespace {

// Print-mode table: class key, inkMode, adjust key, bits key, resolution
// key, then matrix1Width, matrix1Height, matrix2Width, matrix2Height,
// matrix1Id, matrix2Id, matrixMode. Resolution key 13 is never derived, so
// its rows never match; they are kept so the row numbers stay as listed.
struct PrintModeRow {
  uint16_t classKey;
  uint16_t inkMode;
  uint16_t adjustKey;
  uint16_t bitsKey;
  uint16_t resolutionKey;
  // Copied field by field into the DitherDescriptor, in the order the comment above lists.
  uint16_t descriptor[7];
};

// LookupPrintMode searches these rows top to bottom. Only class keys 0, 1792 and 4096 appear here,
// so a search with class key 1 or 4097 finds no row.
constexpr PrintModeRow kPrintModes[] = {
    {0, 2, 0, 1, 1, {8, 8, 0, 0, 11, 0, 1}},         // 0
    {0, 2, 0, 8, 1, {8, 8, 8, 8, 11, 12, 4}},        // 1
    {0, 2, 1, 1, 1, {8, 8, 0, 0, 11, 0, 1}},         // 2
    {0, 2, 1, 8, 1, {8, 8, 8, 8, 11, 12, 4}},        // 3
    {0, 1, 0, 1, 1, {8, 8, 0, 0, 11, 12, 1}},        // 4
    {0, 1, 0, 8, 1, {8, 8, 0, 0, 11, 12, 1}},        // 5
    {4096, 2, 0, 1, 1, {8, 8, 0, 0, 1, 0, 1}},       // 6
    {4096, 2, 0, 1, 3, {16, 16, 0, 0, 4, 0, 1}},     // 7
    {4096, 2, 0, 8, 1, {8, 8, 8, 8, 1, 2, 4}},       // 8
    {4096, 2, 0, 8, 2, {8, 8, 16, 8, 1, 3, 4}},      // 9
    {4096, 2, 0, 8, 3, {16, 16, 16, 16, 4, 5, 4}},   // 10
    {4096, 2, 1, 1, 1, {8, 8, 0, 0, 1, 0, 1}},       // 11
    {4096, 2, 1, 1, 3, {16, 16, 0, 0, 4, 0, 1}},     // 12
    {4096, 2, 1, 8, 1, {8, 8, 8, 8, 1, 2, 4}},       // 13
    {4096, 2, 1, 8, 2, {8, 8, 16, 8, 1, 3, 4}},      // 14
    {4096, 2, 1, 8, 3, {16, 16, 16, 16, 4, 5, 4}},   // 15
    {4096, 1, 0, 1, 1, {8, 8, 0, 0, 1, 2, 1}},       // 16
    {4096, 1, 0, 1, 3, {16, 16, 0, 0, 4, 5, 1}},     // 17
    {4096, 1, 0, 8, 1, {8, 8, 0, 0, 1, 2, 1}},       // 18
    {4096, 1, 0, 8, 2, {8, 8, 0, 0, 1, 2, 1}},       // 19
    {4096, 1, 0, 8, 3, {16, 16, 0, 0, 4, 5, 1}},     // 20
    {4096, 2, 0, 1, 10, {8, 8, 0, 0, 1, 0, 1}},      // 21
    {4096, 2, 0, 1, 11, {8, 8, 0, 0, 1, 0, 1}},      // 22
    {4096, 2, 0, 1, 13, {16, 16, 0, 0, 4, 0, 1}},    // 23
    {4096, 2, 0, 8, 10, {8, 8, 8, 8, 1, 2, 4}},      // 24
    {4096, 2, 0, 8, 11, {8, 8, 8, 8, 1, 2, 4}},      // 25
    {4096, 2, 0, 8, 12, {8, 8, 16, 8, 1, 3, 4}},     // 26
    {4096, 2, 0, 8, 13, {16, 16, 16, 16, 4, 5, 4}},  // 27
    {4096, 2, 1, 1, 10, {8, 8, 0, 0, 1, 0, 1}},      // 28
    {4096, 2, 1, 1, 11, {8, 8, 0, 0, 1, 0, 1}},      // 29
    {4096, 2, 1, 1, 13, {16, 16, 0, 0, 4, 0, 1}},    // 30
    {4096, 2, 1, 8, 10, {8, 8, 8, 8, 1, 2, 4}},      // 31
    {4096, 2, 1, 8, 11, {8, 8, 8, 8, 1, 2, 4}},      // 32
    {4096, 2, 1, 8, 12, {8, 8, 16, 8, 1, 3, 4}},     // 33
    {4096, 2, 1, 8, 13, {16, 16, 16, 16, 4, 5, 4}},  // 34
    {4096, 1, 0, 1, 10, {8, 8, 0, 0, 1, 2, 1}},      // 35
    {4096, 1, 0, 1, 11, {8, 8, 0, 0, 1, 2, 1}},      // 36
    {4096, 1, 0, 1, 13, {16, 16, 0, 0, 4, 5, 1}},    // 37
    {4096, 1, 0, 8, 10, {8, 8, 0, 0, 1, 2, 1}},      // 38
    {4096, 1, 0, 8, 11, {8, 8, 0, 0, 1, 2, 1}},      // 39
    {4096, 1, 0, 8, 12, {8, 8, 0, 0, 1, 2, 1}},      // 40
    {4096, 1, 0, 8, 13, {16, 16, 0, 0, 4, 5, 1}},    // 41
    {1792, 2, 0, 1, 10, {8, 8, 0, 0, 1, 0, 1}},      // 42
    {1792, 2, 0, 1, 11, {8, 8, 0, 0, 1, 0, 1}},      // 43
    {1792, 2, 0, 8, 10, {8, 8, 8, 8, 1, 2, 4}},      // 44
    {1792, 2, 0, 8, 11, {8, 8, 8, 8, 1, 2, 4}},      // 45
    {1792, 2, 0, 8, 12, {16, 8, 16, 8, 15, 3, 4}},   // 46
    {1792, 2, 1, 1, 10, {8, 8, 0, 0, 1, 0, 1}},      // 47
    {1792, 2, 1, 1, 11, {8, 8, 0, 0, 1, 0, 1}},      // 48
    {1792, 2, 1, 8, 10, {8, 8, 8, 8, 1, 2, 4}},      // 49
    {1792, 2, 1, 8, 11, {8, 8, 8, 8, 1, 2, 4}},      // 50
    {1792, 2, 1, 8, 12, {16, 8, 16, 8, 15, 3, 4}},   // 51
    {1792, 1, 0, 1, 10, {8, 8, 0, 0, 1, 2, 1}},      // 52
    {1792, 1, 0, 1, 11, {8, 8, 0, 0, 1, 2, 1}},      // 53
    {1792, 1, 0, 8, 10, {8, 8, 0, 0, 1, 2, 1}},      // 54
    {1792, 1, 0, 8, 11, {8, 8, 0, 0, 1, 2, 1}},      // 55
    {1792, 1, 0, 8, 12, {16, 8, 0, 0, 15, 3, 1}},    // 56
};
static_assert(sizeof kPrintModes / sizeof kPrintModes[0] == 57);

bool OneOf(uint16_t v, std::initializer_list<uint16_t> values) {
  for (uint16_t x : values) {
    if (v == x) return true;
  }
  return false;
}

bool InRange(uint16_t v, uint16_t low, uint16_t high) { return v >= low && v <= high; }

// For these four model codes the class comes from ClassFromModelNumber instead of from the high
// byte of the model code.
bool TakesClassFromModelNumber(uint16_t modelCode) { return OneOf(modelCode, {2560, 2562, 2595, 2816}); }

// Maps a validated resolution pair to its code. 720 x 360 gives 2 only with unequalDpi 1, and 720
// x 720 gives 3 only for kClass10. A pair outside the list gives 0, which LookupPrintMode searches
// as 1.
uint16_t ResolutionCode(const WC3Params& p, uint16_t printerClass) {
  const uint16_t x = p.resolutionX;
  const uint16_t y = p.resolutionY;
  if ((x == 180 && y == 180) || (x == 360 && y == 360)) return 1;
  if (x == 720 && y == 360) return p.unequalDpi == 1 ? 2 : 0;
  if (x == 720 && y == 720) return printerClass == kClass10 ? 3 : 1;
  if (x == 300 && y == 300) return 10;
  if (x == 600 && y == 600) return 11;
  if (x == 1200 && y == 600) return 12;
  return 0;
}

// Codes 7 and 8 depend on the class: code 7 gives 2 for kClass7 or kClass11 and 0 otherwise. Codes
// 15, 22, 24 and 25 all give 5.
uint16_t MediaClass(uint16_t mediaCode, uint16_t printerClass) {
  switch (mediaCode) {
    case 7: return (printerClass == kClass7 || printerClass == kClass11) ? 2 : 0;
    case 8: return printerClass == kClass11 ? 2 : 0;
    case 15:
    case 22:
    case 24:
    case 25: return 5;
    case 18: return 3;
    case 19: return 16;
    case 21: return 6;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 16:
    case 17: return mediaCode;
    default: return 0;  // 0, 9-14, 20, 128 (and nothing else passes validation)
  }
}

}  // namespace

// Runs the numbered checks in order. It answers kStatusBadArgument at the first check that fails
// and kStatusOk when all pass; it stores nothing.
int16_t ValidateParams(const WC3Params& p) {
  // 1
  if (!OneOf(p.modelCode, {0,    1,    35,   256,  257,  291,  512,  513,  547,  768,  769,  803,  1024, 1025, 1059,
                           1280, 1281, 1315, 1536, 1537, 1571, 1792, 1827, 2048, 2083, 2562, 2560, 2816, 2595})) {
    return kStatusBadArgument;
  }
  // 2
  if (!(InRange(p.mediaCode, 0, 22) || p.mediaCode == 24 || p.mediaCode == 25 || p.mediaCode == 128)) {
    return kStatusBadArgument;
  }
  // 3
  if (!OneOf(p.inkMode, {1, 2}) || !OneOf(p.word6, {1, 2})) return kStatusBadArgument;
  // 4: colour flag 0 exactly for black-only output.
  if (!OneOf(p.colourFlag, {0, 1}) || (p.colourFlag == 0) != (p.inkMode == 1)) {
    return kStatusBadArgument;
  }
  // 5
  if (!OneOf(p.outputBits, {1, 8})) return kStatusBadArgument;
  // 6
  const uint16_t x = p.resolutionX;
  const uint16_t y = p.resolutionY;
  if (!((x == 180 && y == 180) || (x == 300 && y == 300) || (x == 360 && y == 360) || (x == 600 && y == 600) ||
        (x == 720 && y == 360) || (x == 720 && y == 720) || (x == 1200 && y == 600))) {
    return kStatusBadArgument;
  }
  // 7
  if (!OneOf(p.colourAdjust, {0, 1})) return kStatusBadArgument;
  // The matching mode, gamma and input curve codes are checked only when colour adjustment is on.
  if (p.colourAdjust == 1 &&
      (!OneOf(p.matchingMode, {0, 2}) || p.gammaCode > 3 || !OneOf(p.inputCurveCode, {0, 2, 3, 5}))) {
    return kStatusBadArgument;
  }
  // 8
  if (p.inkMode == 1 && !OneOf(p.monoMatrixSelect, {0, 1})) return kStatusBadArgument;
  // 9
  if (!OneOf(p.unequalDpi, {0, 1})) return kStatusBadArgument;
  // 10
  if (p.inkSetOverride == 0 && p.inkSetCode > 2) return kStatusBadArgument;
  // 11
  if (p.outputBits == 1 && !OneOf(p.callerHalftones, {0, 1})) return kStatusBadArgument;
  // 12: the black-only class.
  if (OneOf(p.modelCode, {768, 769, 803}) && p.inkMode != 1) return kStatusBadArgument;
  // 13
  if (TakesClassFromModelNumber(p.modelCode) && !IsLegacyModelNumber(p.modelNumber)) {
    return kStatusBadArgument;
  }
  // 14
  if (!OneOf(p.rgbOutput, {0, 1})) return kStatusBadArgument;
  // 15: the models with ink-set choices, whatever the model code.
  const uint16_t n = p.modelNumber;
  // ClassFromModelNumber puts these numbers in kClass7, kClass9 or kClass11, the classes for which
  // SelectInkSet takes the override.
  if (InRange(n, 36, 39) || InRange(n, 42, 45) || InRange(n, 50, 55) || n == 63) {
    if (p.inkSetFlag != 0 && p.inkSetFlag != 128) return kStatusBadArgument;
    if (!OneOf(p.inkSetOverride, {0, 1, 2, 4, 9, 10, 129})) return kStatusBadArgument;
  }
  return kStatusOk;
}

// A number outside 1-27, 29-58 and 63, such as 28 or 59, matches no rule and keeps kClass0.
uint16_t ClassFromModelNumber(uint16_t n) {
  // Applied in order; a later rule overrides an earlier one (44 first falls
  // in 512, then ends in 2304).
  struct Rule {
    uint16_t low, high, cls;
  };
  static constexpr Rule kRules[] = {
      {1, 3, kClass0},   {11, 12, kClass1}, {19, 19, kClass1}, {13, 18, kClass2},  {20, 23, kClass2},
      {27, 27, kClass2}, {29, 29, kClass2}, {44, 44, kClass2}, {24, 25, kClass4},  {56, 56, kClass4},
      {4, 10, kClass3},  {30, 31, kClass6}, {57, 57, kClass6}, {26, 26, kClass5},  {32, 33, kClass5},
      {58, 58, kClass5}, {36, 37, kClass7}, {34, 35, kClass8}, {38, 39, kClass9},  {42, 45, kClass9},
      {50, 53, kClass9}, {63, 63, kClass9}, {40, 41, kClass6}, {46, 49, kClass10}, {54, 55, kClass11},
  };
  uint16_t cls = kClass0;
  for (const Rule& r : kRules) {
    if (n >= r.low && n <= r.high) cls = r.cls;
  }
  return cls;
}

// For classes 7, 9 and 11 a non-zero override wins: its low four bits give the ink set (129 gives
// 1, 10 gives 10), and inkSetFlag becomes the variant. Otherwise the variant is 0 and inkSetCode
// decides; kClass9 gets 10 or 9 only when there is no override.
void SelectInkSet(DerivedParams* d) {
  const WC3Params& p = d->params;
  const uint16_t cls = d->printerClass;
  if (p.inkSetOverride != 0 && (cls == kClass7 || cls == kClass9 || cls == kClass11)) {
    d->inkSet = static_cast<uint8_t>(p.inkSetOverride & 15);
    d->inkSetVariant = p.inkSetFlag;
    return;
  }
  d->inkSetVariant = 0;
  const bool noOverride = p.inkSetOverride == 0;
  switch (p.inkSetCode) {
    case 1: d->inkSet = (cls == kClass9 && noOverride) ? 10 : 2; break;
    case 2: d->inkSet = 4; break;
    case 0: d->inkSet = (cls == kClass9 && p.inkSetHint == 4 && noOverride) ? 9 : 1; break;
    default: d->inkSet = 1; break;
  }
}

// Expects validated params. The steps run in order because later ones read earlier results: the
// class remap of step 4 needs the ink set from step 3, and the resolution code of step 8 uses the
// remapped class.
void DeriveParams(DerivedParams* d) {
  const WC3Params& p = d->params;
  // 1
  d->variant = p.modelCode & 255;
  d->printerClass = TakesClassFromModelNumber(p.modelCode) ? ClassFromModelNumber(p.modelNumber)
                                                           : (p.modelCode & 0xFF00);
  // 2
  if (d->printerClass == kClass11 && d->variant == 2) d->variant = 0;
  // 3
  SelectInkSet(d);
  // 4: class remaps, in this order.
  uint16_t cls = d->printerClass;
  // This remap runs first, so a kClass6 mode at 720 x 360 with unequal dpi and ink set 1 ends in
  // kClass2, not in the kClass4 the next rule would give.
  if (cls == kClass6 && p.resolutionX == 720 && p.resolutionY == 360 && p.unequalDpi == 1 && d->inkSet == 1) {
    cls = kClass2;
  }
  if (d->inkSet == 1) {
    if (cls == kClass5 || cls == kClass9) cls = kClass2;
    if (cls == kClass6) cls = kClass4;
  }
  if (d->inkSet == 2 && cls == kClass9) cls = kClass5;
  d->printerClass = cls;
  // 5
  d->classVariant = cls | d->variant;
  // 6
  d->inputCurveKey = p.inputCurveCode == 5 ? 1 : p.inputCurveCode;
  // 7
  const bool balanced = p.inkMode == 2 && p.colourAdjust == 1;
  for (int k = 0; k < 4; ++k) d->balance[k] = balanced ? p.balance[k] : 0;
  d->brightness = p.brightness;
  if (cls == kClass4 || cls == kClass6) d->balance[3] = 0;
  // 8
  d->resolutionCode = ResolutionCode(p, cls);
  // 9
  d->wc2ColorMode = p.colourFlag + ((p.outputBits != 1 || p.callerHalftones != 0) ? 2 : 0);
  // 10
  d->adjustMode = p.colourAdjust;
  // 0 means off, 1 means on, and 3 means on with matching mode 2; the curve loaders test bit 0.
  if (p.colourAdjust == 1) d->adjustMode = p.matchingMode == 2 ? 3 : 1;
  // 11: the seven-ink print mode.
  const bool sevenInks = cls == kClass8 && d->inkSet == 4 && d->resolutionCode == 11;
  if (sevenInks) {
    d->wc2ColorMode = 3;
    d->adjustMode = 1;
    d->inputCurveKey = 0;
  }
  // 12
  d->mediaClass = MediaClass(p.mediaCode, cls);
  // 13: the method is settled by the build for conversion mode 3.
  const bool inkSetBit1 = (d->inkSet & 2) != 0;
  if ((cls == kClass5 || cls == kClass9) && inkSetBit1) {
    d->conversionMode = 3;
    d->conversionMethod = 0;
  } else if (sevenInks) {
    d->conversionMode = 2;
    d->conversionMethod = kConvertSevenInkLattice;
  } else {
    d->conversionMode = 1;
    d->conversionMethod = kConvertCurves;
  }
  // 14
  d->grayToColour = (inkSetBit1 || ((cls == kClass8 || cls == kClass7) && d->inkSet == 4)) ? 1 : 0;
  // 15
  if (sevenInks) {
    d->correctionMethod = kCorrectNoneForClass;
  } else if (d->adjustMode == 0) {
    d->correctionMethod = kCorrectNone;
  } else {
    d->correctionMethod = p.matchingMode == 2 ? kCorrectMatrixGray : kCorrectMatrix;
  }
  // 16
  d->cacheSet = 1;
  if (d->conversionMethod == kConvertSixInkLattice) d->cacheSet = 2;
  if (d->conversionMethod == kConvertSevenInkLattice) d->cacheSet = 4;
}

// Must run after DeriveParams. Variants 2 and 35 return at once with matrix mode 0, and the other
// descriptor fields stay as they were.
int16_t LookupPrintMode(DerivedParams* d) {
  const WC3Params& p = d->params;
  DitherDescriptor& out = d->ditherDescriptor;
  // 1
  if (d->variant == 2 || d->variant == 35) {
    out.matrixMode = 0;
    return kStatusOk;
  }
  // 2
  uint16_t classKey;
  // Class variants 0, 1 and 1792 are their own key. Every other class shares 4096 when the variant
  // is 0 and 4097 otherwise.
  if (d->classVariant == 0 || d->classVariant == 1 || d->classVariant == 1792) {
    classKey = d->classVariant;
  } else {
    classKey = d->variant == 0 ? 4096 : 4097;
  }
  uint16_t adjustKey = p.colourAdjust;
  uint16_t bitsKey = p.outputBits;
  // Colour 1-bit output with caller halftones is looked up as adjusted 8-bit output.
  if (p.outputBits == 1 && p.callerHalftones == 1 && p.inkMode == 2) {
    adjustKey = 1;
    bitsKey = 8;
  }
  const uint16_t resolutionKey = d->resolutionCode == 0 ? 1 : d->resolutionCode;
  // 3
  for (const PrintModeRow& row : kPrintModes) {
    if (row.classKey != classKey || row.inkMode != p.inkMode || row.adjustKey != adjustKey || row.bitsKey != bitsKey ||
        row.resolutionKey != resolutionKey) {
      continue;
    }
    // 4
    out.matrix1Width = row.descriptor[0];
    out.matrix1Height = row.descriptor[1];
    out.matrix2Width = row.descriptor[2];
    out.matrix2Height = row.descriptor[3];
    out.matrix1Id = row.descriptor[4];
    out.matrix2Id = row.descriptor[5];
    out.matrixMode = row.descriptor[6];
    // 5
    const bool remap = (bitsKey == 1 && !(adjustKey == 1 && p.inkMode == 2)) || (bitsKey == 8 && out.matrix2Id == 0);
    out.matrixRemap = remap ? 1 : 0;
    // 6
    out.matrixChannel = p.inkMode == 2 ? 2 : p.monoMatrixSelect;
    return kStatusOk;
  }
  // Reached when no row matches all five keys, for example with class key 4097, or with black-only
  // output and colour adjustment on.
  return kStatusBadArgument;
}

}  // namespace colour

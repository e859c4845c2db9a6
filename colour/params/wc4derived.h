// Working record of the table-path build, derived from the generation-4
// block. All words are signed 16-bit. The record starts as a copy of the
// block with every later field zero.
#pragma once

#include <cstdint>

#include "colour/params/tablelibrary.h"
#include "colour/params/wc4params.h"

namespace colour {

struct WC4DerivedParams {
  WC4Params params;
  int16_t gammaKey;
  int16_t inputCurveKey;
  int16_t balances[4];
  int16_t brightness;
  int16_t tableVersion;
  int16_t inkSet;
  int16_t halftoneMode;
  int16_t flagBit;
  int16_t monoMode;
  int16_t adjustment;
  int16_t tableResolutionCode;
  int16_t mediaCode;
  int16_t mediaVariant;
  int16_t outputKind;
  int16_t correctionTableId;
  int16_t conversionTableId;
  int16_t outputCurveId;
  int16_t directoryRows;
  int16_t cacheChoice;  // 1 conversion, 2 six-ink, 4 seven-ink, 0 none
  int16_t correctionMethod;
  int16_t conversionMethod;
  int16_t matchingMode;
  int16_t qualityCode;
  int16_t modeKey;
  TableLibrary library;
  int16_t conversionNodeListId;
  int16_t correctionNodeListId;
};

}  // namespace colour

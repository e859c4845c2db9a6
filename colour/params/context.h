// The colour context: one zero-filled block behind every handle of this
// library, holding every table, cache and setting that conversion and
// correction need. After a build it is read-only except for the result
// caches, their running pointers and the lattice's prism memo.
#pragma once

#include <cstdint>

#include "colour/params/legacyparams.h"
#include "colour/params/lutkeys.h"
#include "colour/params/wc4derived.h"
#include "colour/params/wc4params.h"
#include "libbase/memblock.h"

namespace colour {

struct ResultCache;  // result caches
struct HueEngine;    // hue lattice

inline constexpr int kMaxLutNodes = 23;

// A result cache owned by the context: its block and the pointer to the
// block's memory that the kernels reload at entry.
struct CacheSlot {
  libbase::MemBlock block;
  ResultCache* cache;
};

struct WCContext {
  uint8_t toneCurves[3][256];       // R, G, B tone curves (equal in both builds)
  int8_t correctionMatrix[15];      // method 1: 3 rows of 5, units of 1/64
  int8_t correctionMatrixGray[15];  // method 3
  uint8_t outputCurves[7][256];     // C, M, Y, K, extra 1, 2, 3
  int16_t wc2ColorMode;             // legacy only
  uint8_t inputCurves[3][256];      // R, G, B
  uint8_t ucrCurves[3][256];        // C, M, Y
  uint8_t blackGenCurve[256];
  int16_t initResult;       // 0 or 1, given again by the resets
  int8_t hueMixWeights[6];  // units of 1/64
  uint16_t indexImageSize;
  CacheSlot correctionCache;
  CacheSlot conversionCache;
  CacheSlot sixInkCache;
  CacheSlot sevenInkCache;
  HueEngine* hueEngine;
  libbase::MemBlock hueEngineBlock;
  uint8_t ucrGainTable[512];
  uint8_t blackRatioTable[512];
  uint8_t variantFlag;
  uint8_t ucrDamping;
  uint8_t chromaWeights[6];
  uint16_t squareTable[256];          // legacy only: (i*i) >> 8
  uint8_t hueTables[4][256];          // the fourth is also the gray table
  WC3Params wc3Params;                // legacy only
  DitherDescriptor ditherDescriptor;  // legacy only
  DerivedParams derivedParams;
  uint16_t indexImageId;
  int32_t inputColorSpace;
  int16_t outputKind;
  libbase::MemBlock correctionLut;  // RGB to RGB (correction method 5)
  libbase::MemBlock conversionLut;  // RGB to inks (conversion method 8)
  uint16_t lutSelect;               // 0 correction LUT, 1 conversion LUT
  WC4Params wc4Params;
  WC4DerivedParams wc4Derived;
  uint8_t conversionNodeCount;
  uint8_t conversionNodes[kMaxLutNodes];
  uint8_t correctionNodeCount;
  uint8_t correctionNodes[kMaxLutNodes];
  // The lookup-table method's block conversion, chosen when the context is
  // created (ChosenLutKeys(), by the kernel-forms limit then and what the
  // processor has; null: pixel by pixel) and taken by every run after.
  LutKeysFn lutKeys;
};

}  // namespace colour

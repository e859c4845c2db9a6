// The run kernel shared by every four-ink conversion module: skips, the
// last-pixel shortcut, and a per-method pixel converter, with the reader and
// the store fixed at compile time so no test of layout or method runs per
// pixel.
#pragma once

#include <cstdint>

#include "colour/context/context.h"
#include "colour/kernels/curvepixel.h"
#include "colour/kernels/pixelio.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"

namespace colour {

// The pixels a run converts: from lead to count - trail - 1, a negative skip
// counting as 0. Returns the number of pixels (0 or less: none).
inline int32_t RunLength(int16_t count, int16_t* lead, int16_t trail) {
  if (*lead < 0) *lead = 0;
  const int32_t t = trail < 0 ? 0 : trail;
  return static_cast<int32_t>(count) - *lead - t;
}

// Converter of methods 1, 3 and 4: the context's curves, loaded once a call.
template <int Method>
struct CurveConverter {
  CurveTables tables;
  explicit CurveConverter(WCContext& c) : tables(LoadCurveTables(c)) {}
  uint32_t operator()(uint32_t key) {
    return ConvertPixelByCurves<Method>(tables, KeyR(key), KeyG(key), KeyB(key));
  }
};

// The conversion table of a context when it is a filled table with at least
// `channels` output bytes per node; null otherwise (the module then writes
// nothing).
inline const Lut3d* UsableConversionLut(const WCContext& c, int channels) {
  const auto* lut = static_cast<const Lut3d*>(c.conversionLut.pointer);
  if (lut == nullptr || lut->magic != kLut3dMagic || lut->fillMark != kLut3dFillMark ||
      lut->channels < channels) {
    return nullptr;
  }
  return lut;
}

// The front end of the lookup-table method: input curve, minimum, hue tables
// and gray level to three grid coordinates.
struct GridFrontEnd {
  const uint8_t* input;
  const uint8_t* hue[4];
  explicit GridFrontEnd(const WCContext& c) : input(c.inputCurves[0]) {
    for (int i = 0; i < 4; ++i) hue[i] = c.hueTables[i];
  }
  void operator()(uint32_t key, uint8_t g[3]) const { GridCoordinates(input, hue, key, g); }
};

// Converter of method 8 for four inks: the conversion cache first, then
// tetrahedral interpolation and the output curves. The cache holds the inks
// in the canonical order, whatever module stored them.
struct LutConverter4 {
  GridFrontEnd front;
  const Lut3d* lut;
  ResultCache* cache;  // null: convert without caching
  const uint8_t* out[4];
  LutConverter4(const WCContext& c, const Lut3d* table)
      : front(c), lut(table), cache(c.conversionCache.cache) {
    for (int i = 0; i < 4; ++i) out[i] = c.outputCurves[i];
  }
  uint32_t operator()(uint32_t key) {
    uint8_t r[4];
    if (cache != nullptr && CacheLookupIn<kConversionResultBytes>(cache, key)) {
      CacheGetFrom<kConversionResultBytes>(cache, r);
      return r[0] | (uint32_t(r[1]) << 8) | (uint32_t(r[2]) << 16) | (uint32_t(r[3]) << 24);
    }
    uint8_t g[3];
    front(key, g);
    uint8_t o[4];
    InterpolateLut3d(lut, g[0], g[1], g[2], 4, o);
    r[0] = out[0][o[0]];
    r[1] = out[1][o[1]];
    r[2] = out[2][o[2]];
    r[3] = out[3][o[3]];
    if (cache != nullptr) CachePutIn<kConversionResultBytes>(cache, key, r);
    return r[0] | (uint32_t(r[1]) << 8) | (uint32_t(r[2]) << 16) | (uint32_t(r[3]) << 24);
  }
};

// Converts `n` pixels (n > 0). The previous key starts as white and the
// previous result as no ink, so leading white pixels cost nothing.
template <class Reader, class Store, class Converter>
inline void RunPixels(const uint8_t* src, Store out, int32_t n, int32_t stride,
                      Converter convert) {
  uint32_t previousKey = kWhiteKey;
  uint32_t previous = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t key = Reader::Key(src);
    if (key != previousKey) {
      previousKey = key;
      previous = convert(key);
    }
    out.Put(previous);
    src += stride;
  }
}

}  // namespace colour

// The run kernel shared by every four-ink conversion module: skips, the
// last-pixel shortcut, and a per-method pixel converter, with the reader and
// the store fixed at compile time so no test of layout or method runs per
// pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/kernels/curvepixel.h"
#include "colour/kernels/lutbatch.h"
#include "colour/kernels/pixelio.h"
#include "colour/params/context.h"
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
  uint32_t operator()(uint32_t key) { return ConvertPixelByCurves<Method>(tables, KeyR(key), KeyG(key), KeyB(key)); }
};

// The conversion table of a context when it is a filled table with at least
// `channels` output bytes per node; null otherwise (the module then writes
// nothing).
inline const Lut3d* UsableConversionLut(const WCContext& c, int channels) {
  const auto* lut = static_cast<const Lut3d*>(c.conversionLut.pointer);
  if (lut == nullptr || lut->magic != kLut3dMagic || lut->fillMark != kLut3dFillMark || lut->channels < channels) {
    return nullptr;
  }
  return lut;
}

// The vector forms of the lookup-table method read up to 3 bytes past each
// curve and table they look bytes up in (lutplan.h): these must stay inside
// the context.
static_assert(offsetof(WCContext, inputCurves) + sizeof(WCContext::inputCurves) + 3 <= sizeof(WCContext));
static_assert(offsetof(WCContext, hueTables) + sizeof(WCContext::hueTables) + 3 <= sizeof(WCContext));
static_assert(offsetof(WCContext, outputCurves) + sizeof(WCContext::outputCurves) + 3 <= sizeof(WCContext));

// The plan of a method-8 run of `channels` inks: the input curve, hue tables
// and gray level to three grid coordinates, the conversion table, the output
// curve of each ink.
inline LutPlan ContextLutPlan(const WCContext& c, const Lut3d* lut, int channels) {
  const uint8_t* const hue[4] = {c.hueTables[0], c.hueTables[1], c.hueTables[2], c.hueTables[3]};
  const uint8_t* const out[7] = {c.outputCurves[0], c.outputCurves[1], c.outputCurves[2], c.outputCurves[3],
                                 c.outputCurves[4], c.outputCurves[5], c.outputCurves[6]};
  return MakeLutPlan(lut, channels, c.inputCurves[0], hue, out);
}

// Converts `n` pixels (n > 0) into the converter's results (packed inks or
// ink sets). The previous key starts as white and the previous result as no
// ink, so leading white pixels cost one comparison each and touch neither
// cache nor tables.
template <class Reader, class Store, class Converter>
inline void RunPixels(const uint8_t* src, Store out, int32_t n, int32_t stride, Converter convert) {
  uint32_t previousKey = kWhiteKey;
  decltype(convert(previousKey)) previous{};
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

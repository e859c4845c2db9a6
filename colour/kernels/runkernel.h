// The run kernel shared by every four-ink conversion module: skips, the
// last-pixel shortcut, and a per-method pixel converter, with the reader and
// the store fixed at compile time so no test of layout or method runs per
// pixel.
#pragma once

#include <cstdint>

#include "colour/context/context.h"
#include "colour/kernels/curvepixel.h"
#include "colour/kernels/pixelio.h"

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

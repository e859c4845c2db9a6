// Curve-based conversion of one pixel (conversion methods 1, 3 and 4): input
// curve, minimum channel, hue tables, hue-sector mixing, under-colour removal
// and black, output curves. Inline so the run kernels compile it into their
// pixel loops with the method fixed.
#pragma once

#include <cstdint>

#include "colour/params/context.h"

namespace colour {

// Table bases of a context, read once per call.
struct CurveTables {
  const uint8_t* input;       // the first input curve
  const uint8_t* hue[4];      // chroma tables of C, M, Y; gray table
  int32_t weight[6];          // hue-mixing weights, 1/64
  const uint8_t* ucr[3];      // C, M, Y under-colour removal by gray level
  const uint8_t* blackGen;    // method 1
  const uint8_t* ucrGain;     // methods 3, 4: 512 entries, 1/128
  const uint8_t* blackRatio;  // methods 3, 4: 512 entries, 1/128
  uint32_t damping;
  uint32_t excess[3];     // chromaWeights 1-3
  uint32_t common[3];     // chromaWeights 4-6
  const uint8_t* out[4];  // C, M, Y, K output curves
};

inline CurveTables LoadCurveTables(const WCContext& c) {
  CurveTables t;
  t.input = c.inputCurves[0];
  for (int i = 0; i < 4; ++i) t.hue[i] = c.hueTables[i];
  for (int i = 0; i < 6; ++i) t.weight[i] = c.hueMixWeights[i];
  for (int i = 0; i < 3; ++i) t.ucr[i] = c.ucrCurves[i];
  t.blackGen = c.blackGenCurve;
  t.ucrGain = c.ucrGainTable;
  t.blackRatio = c.blackRatioTable;
  t.damping = c.ucrDamping;
  for (int i = 0; i < 3; ++i) {
    t.excess[i] = c.chromaWeights[i];
    t.common[i] = c.chromaWeights[3 + i];
  }
  for (int i = 0; i < 4; ++i) t.out[i] = c.outputCurves[i];
  return t;
}

// Packs inks C, M, Y, K as a 32-bit value, C in the low byte: the canonical
// order of every four-ink result, cached or not.
inline uint32_t PackCmyk(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
  return c | (m << 8) | (y << 16) | (k << 24);
}

// One pixel by method 1, 3 or 4. All intermediates are unsigned 32-bit with
// logical shifts and truncating divisions. Indexes the tables cannot hold
// are clamped to the table: the black index to 255, gain and ratio indexes to
// 511; a mixing weight below -64 wraps to a huge value that the final clamp
// turns into 255, as the unsigned arithmetic implies.
template <int Method>
inline uint32_t ConvertPixelByCurves(const CurveTables& t, uint32_t c0, uint32_t c1, uint32_t c2) {
  static_assert(Method == 1 || Method == 3 || Method == 4);
  const uint32_t x[3] = {t.input[c0], t.input[c1], t.input[c2]};
  // Minimum channel; ties go to the later channel.
  int m;
  if (x[0] < x[1] && x[0] < x[2]) {
    m = 0;
  } else if (x[1] <= x[0] && x[1] < x[2]) {
    m = 1;
  } else {
    m = 2;
  }
  const int i1 = m == 0 ? 1 : 0;  // the two other channels, in channel order
  const int i2 = m == 2 ? 1 : 2;
  const uint32_t xm = x[m];
  const uint32_t k = t.hue[3][xm];
  uint32_t v1 = t.hue[i1][x[i1] - xm];
  uint32_t v2 = t.hue[i2][x[i2] - xm];
  if (v1 + k > 255) v1 = 255 - k;
  if (v2 + k > 255) v2 = 255 - k;
  const uint32_t vmax = v1 > v2 ? v1 : v2;
  const uint32_t vmin = v1 > v2 ? v2 : v1;
  // Weights by (channel, minimum): C/M=1, C/Y=2, M/C=3, M/Y=4, Y/C=5, Y/M=6.
  static constexpr int kWeightIndex[3][3] = {{-1, 0, 1}, {2, -1, 3}, {4, 5, -1}};
  const uint32_t w1 = static_cast<uint32_t>(t.weight[kWeightIndex[i1][m]]);
  const uint32_t w2 = static_cast<uint32_t>(t.weight[kWeightIndex[i2][m]]);
  const uint32_t chroma1 = (64u * v1 + w1 * vmin + 32u) >> 6;
  const uint32_t chroma2 = (64u * v2 + w2 * vmin + 32u) >> 6;
  uint32_t out[3];
  uint32_t blackIndex;
  if constexpr (Method == 1) {
    out[i1] = chroma1 + t.ucr[i1][k];
    out[i2] = chroma2 + t.ucr[i2][k];
    out[m] = t.ucr[m][k];
    blackIndex = t.blackGen[k];
  } else {
    const uint32_t d = 255u - xm;
    uint32_t chromaIndex = 0;
    if (d != 0) {
      // The ink holding vmax; when both are equal the excess term is 0.
      const uint32_t e = v1 >= v2 ? t.excess[i1] : t.excess[i2];
      const uint32_t num = e * (vmax - vmin) + t.common[m] * vmin;
      chromaIndex = static_cast<uint16_t>(num / d);
      if constexpr (Method == 4) chromaIndex = static_cast<uint16_t>(chromaIndex * vmax / d);
    }
    uint32_t gi = k + chromaIndex;
    if (gi > 511) gi = 511;
    const uint32_t g = t.ucrGain[gi];
    const uint32_t u1 = (t.ucr[i1][k] * g) >> 7;
    const uint32_t u2 = (t.ucr[i2][k] * g) >> 7;
    const uint32_t f1 = 64u - ((t.damping * chroma1) >> 8);
    const uint32_t f2 = 64u - ((t.damping * chroma2) >> 8);
    out[i1] = chroma1 + ((u1 * f1) >> 6);
    out[i2] = chroma2 + ((u2 * f2) >> 6);
    out[m] = (t.ucr[m][k] * g) >> 7;
    blackIndex = (t.blackRatio[gi] * k) >> 7;
  }
  for (uint32_t& o : out) o = o > 255 ? 255 : o;
  if (blackIndex > 255) blackIndex = 255;
  return PackCmyk(t.out[0][out[0]], t.out[1][out[1]], t.out[2][out[2]], t.out[3][blackIndex]);
}

}  // namespace colour

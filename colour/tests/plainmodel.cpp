#include "plainmodel.h"

#include <initializer_list>

namespace plain {

Inks ByCurves(const colour::WCContext& ctx, int method, int r, int g, int b) {
  const int in[3] = {r, g, b};
  uint32_t x[3];
  for (int i = 0; i < 3; ++i) x[i] = ctx.inputCurves[0][in[i]];
  int m;
  if (x[0] < x[1] && x[0] < x[2]) m = 0;
  else if (x[1] <= x[0] && x[1] < x[2]) m = 1;
  else m = 2;
  const uint32_t k = ctx.hueTables[3][x[m]];
  uint32_t v[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i == m) continue;
    v[i] = ctx.hueTables[i][x[i] - x[m]];
    if (v[i] + k > 255) v[i] = 255 - k;
  }
  int a = -1, bb = -1;  // the two non-minimum channels
  for (int i = 0; i < 3; ++i) {
    if (i == m) continue;
    if (a < 0) a = i; else bb = i;
  }
  const uint32_t vmax = v[a] > v[bb] ? v[a] : v[bb];
  const uint32_t vmin = v[a] > v[bb] ? v[bb] : v[a];
  // Weight number (1-6) by minimum channel, then ink.
  int weightNo[3][3] = {};
  weightNo[0][1] = 3; weightNo[0][2] = 5;  // minimum C
  weightNo[1][0] = 1; weightNo[1][2] = 6;  // minimum M
  weightNo[2][0] = 2; weightNo[2][1] = 4;  // minimum Y
  uint32_t chroma[3] = {0, 0, 0};
  for (int i : {a, bb}) {
    const int32_t w = ctx.hueMixWeights[weightNo[m][i] - 1];
    chroma[i] = (64u * v[i] + static_cast<uint32_t>(w) * vmin + 32u) >> 6;
  }
  uint32_t out[3];
  uint32_t black;
  if (method == 1) {
    for (int i = 0; i < 3; ++i) out[i] = chroma[i] + ctx.ucrCurves[i][k];
    black = ctx.blackGenCurve[k];
  } else {
    uint32_t index = 0;
    const uint32_t d = 255 - x[m];
    if (d != 0) {
      const int maxInk = v[a] >= v[bb] ? a : bb;
      const uint32_t num = uint32_t(ctx.chromaWeights[maxInk]) * (vmax - vmin) +
                           uint32_t(ctx.chromaWeights[3 + m]) * vmin;
      index = uint16_t(num / d);
      if (method == 4) index = uint16_t(index * vmax / d);
    }
    uint32_t slot = k + index;
    if (slot > 511) slot = 511;
    const uint32_t gain = ctx.ucrGainTable[slot];
    for (int i = 0; i < 3; ++i) {
      const uint32_t u = (ctx.ucrCurves[i][k] * gain) >> 7;
      if (i == m) {
        out[i] = u;
      } else {
        const uint32_t f = 64u - ((uint32_t(ctx.ucrDamping) * chroma[i]) >> 8);
        out[i] = chroma[i] + ((u * f) >> 6);
      }
    }
    black = (ctx.blackRatioTable[slot] * k) >> 7;
  }
  for (auto& o : out) if (o > 255) o = 255;
  if (black > 255) black = 255;
  return {ctx.outputCurves[0][out[0]], ctx.outputCurves[1][out[1]], ctx.outputCurves[2][out[2]],
          ctx.outputCurves[3][black]};
}

void InksToRgb(const Inks& i, uint8_t* r, uint8_t* g, uint8_t* b) {
  auto one = [&](int ink) { int s = ink + i.k; return uint8_t(255 - (s > 255 ? 255 : s)); };
  *r = one(i.c);
  *g = one(i.m);
  *b = one(i.y);
}

}  // namespace plain

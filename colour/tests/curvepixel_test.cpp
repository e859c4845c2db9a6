#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "colour/kernels/curvepixel.h"

namespace {

using namespace colour;

struct Inks {
  int c, m, y, k;
};
Inks Unpack(uint32_t v) { return {int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255), int(v >> 24)}; }

// A context with identity input, hue and output curves, a zero gray table,
// and no mixing, UCR or black: each case changes what it needs.
std::unique_ptr<WCContext> PlainContext() {
  auto c = std::make_unique<WCContext>();
  std::memset(c.get(), 0, sizeof(WCContext));
  for (int i = 0; i < 256; ++i) {
    c->inputCurves[0][i] = static_cast<uint8_t>(i);
    for (int h = 0; h < 3; ++h) c->hueTables[h][i] = static_cast<uint8_t>(i);
    for (int o = 0; o < 4; ++o) c->outputCurves[o][i] = static_cast<uint8_t>(i);
  }
  return c;
}

TEST(CurvePixel, InvertedRampRedGoesToMagentaAndYellow) {
  auto c = PlainContext();
  for (int i = 0; i < 256; ++i) {
    c->inputCurves[0][i] = static_cast<uint8_t>(255 - i);
    c->blackGenCurve[i] = static_cast<uint8_t>(i);
  }
  // (255, 100, 50) -> densities (0, 155, 205), minimum C, k = 0.
  Inks r = Unpack(ConvertPixelByCurves<1>(LoadCurveTables(*c), 255, 100, 50));
  EXPECT_EQ(r.c, 0);
  EXPECT_EQ(r.m, 155);
  EXPECT_EQ(r.y, 205);
  EXPECT_EQ(r.k, 0);
}

TEST(CurvePixel, MixingWeightWorkedFigure) {
  // Densities (100, 60, 0): minimum Y, v_C = 100, v_M = 60 = vmin. The C
  // weight of the blue sector (weight 2) is -16: (6400 - 960 + 32) >> 6 = 85.
  auto c = PlainContext();
  c->hueMixWeights[1] = -16;
  Inks r = Unpack(ConvertPixelByCurves<1>(LoadCurveTables(*c), 100, 60, 0));
  EXPECT_EQ(r.c, 85);
  EXPECT_EQ(r.m, 60);
  EXPECT_EQ(r.y, 0);
}

TEST(CurvePixel, MinimumTieRule) {
  // Weight 1 (C, minimum M) = 64 doubles C's chroma only when M is the
  // minimum; weight 2 (C, minimum Y) = 32 adds half of vmin.
  auto c = PlainContext();
  c->hueMixWeights[0] = 64;
  c->hueMixWeights[1] = 32;
  // x0 = x1 = 10 < x2 = 50: minimum M; v_C = 0, v_Y = 40, vmin 0.
  EXPECT_EQ(Unpack(ConvertPixelByCurves<1>(LoadCurveTables(*c), 10, 10, 50)).y, 40);
  // x0 = 30, x1 = 10, x2 = 10: minimum Y (later channel); v_C = 20, v_M = 0.
  Inks r = Unpack(ConvertPixelByCurves<1>(LoadCurveTables(*c), 30, 10, 10));
  EXPECT_EQ(r.c, 20);  // (1280 + 32*0 + 32) >> 6
  EXPECT_EQ(r.y, 0);
}

TEST(CurvePixel, MinimumInkGetsItsUcrInMethod1) {
  auto c = PlainContext();
  for (int i = 0; i < 256; ++i) {
    c->hueTables[3][i] = static_cast<uint8_t>(i / 2);  // k = half the minimum
    c->ucrCurves[0][i] = static_cast<uint8_t>(i);
    c->ucrCurves[1][i] = 3;
    c->blackGenCurve[i] = static_cast<uint8_t>(255 - i);
  }
  // x = (40, 100, 200): minimum C, k = 20; v_M = 60, v_Y = 160.
  Inks r = Unpack(ConvertPixelByCurves<1>(LoadCurveTables(*c), 40, 100, 200));
  EXPECT_EQ(r.c, 20);   // ucr C at k
  EXPECT_EQ(r.m, 63);   // 60 + 3
  EXPECT_EQ(r.y, 160);  // ucr Y is 0
  EXPECT_EQ(r.k, 235);  // black generation at k
}

TEST(CurvePixel, ChromaCutAndOutputClamp) {
  auto c = PlainContext();
  for (int i = 0; i < 256; ++i) {
    c->hueTables[3][i] = 200;
    c->ucrCurves[1][i] = 250;
  }
  // minimum C (x0 = 0), k = 200; v_M = 100 is cut to 55, v_Y = 30.
  Inks r = Unpack(ConvertPixelByCurves<1>(LoadCurveTables(*c), 0, 100, 30));
  EXPECT_EQ(r.m, 255);  // 55 + 250 clamped
  EXPECT_EQ(r.y, 30);
}

TEST(CurvePixel, Methods3And4ChromaIndexWorkedFigures) {
  // Densities (175, 95, 55): minimum Y, D = 200, v_C = 120 (vmax), v_M = 40.
  // Excess weight of C 30, common weight of Y 10: num = 2800; method 3 index
  // 14, method 4 index 14 * 120 / 200 = 8. Gain = 90 + index, UCR of C 50,
  // damping 32: f = 64 - (32 * 120 >> 8) = 49.
  auto c = PlainContext();
  for (int i = 0; i < 256; ++i) c->ucrCurves[0][i] = 50;
  for (int i = 0; i < 512; ++i) {
    c->ucrGainTable[i] = static_cast<uint8_t>(90 + (i & 63));
    c->blackRatioTable[i] = 128;
  }
  c->ucrDamping = 32;
  c->chromaWeights[0] = 30;
  c->chromaWeights[5] = 10;
  // Method 3: g = 104, u = 5200 >> 7 = 40, C = 120 + (40 * 49 >> 6) = 150.
  EXPECT_EQ(Unpack(ConvertPixelByCurves<3>(LoadCurveTables(*c), 175, 95, 55)).c, 150);
  // Method 4: g = 98, u = 4900 >> 7 = 38, C = 120 + (1862 >> 6) = 149.
  EXPECT_EQ(Unpack(ConvertPixelByCurves<4>(LoadCurveTables(*c), 175, 95, 55)).c, 149);
  Inks r = Unpack(ConvertPixelByCurves<3>(LoadCurveTables(*c), 175, 95, 55));
  EXPECT_EQ(r.m, 40);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.k, 0);  // k = 0
}

TEST(CurvePixel, FullDensityHasNoDivisionAndBlackIndexIsClamped) {
  auto c = PlainContext();
  for (int i = 0; i < 256; ++i) c->hueTables[3][i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 512; ++i) {
    c->blackRatioTable[i] = 255;  // ratio near 2: 255 * 255 >> 7 = 508
    c->ucrGainTable[i] = 0;
  }
  for (int i = 0; i < 256; ++i) c->outputCurves[3][i] = static_cast<uint8_t>(i / 2);
  c->chromaWeights[3] = 255;
  Inks r = Unpack(ConvertPixelByCurves<4>(LoadCurveTables(*c), 255, 255, 255));
  EXPECT_EQ(r.k, 127) << "black index 508 is held to the curve's last entry";
}

}  // namespace

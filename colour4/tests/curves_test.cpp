// The gamma, density, output and balance curves, worked by hand.
#include <gtest/gtest.h>

#include "colour4/curves/curves.h"

namespace {

using namespace colour4;

// Each test starts from default-constructed work parameters and sets only the fields it checks, so
// the untouched fields keep their default values.
WC4WorkParams Work() { return WC4WorkParams{}; }

// The gamma is given in tenths: 22 means 2.2, so the exponent is 2.2 / 1.4 ≈ 1.571 and (128 /
// 255)^1.571 × 255 ≈ 86.33. Gamma 14 gives exponent 1, which is the identity.
TEST(GammaCurves, FollowTheRuleToTheNearestInteger) {
  // 255 * (i / 255)^(g / 1.4) rounded: worked for a few entries.
  EXPECT_EQ(GammaCurve(22)[128], 86);   // 86.33
  EXPECT_EQ(GammaCurve(10)[128], 156);  // 155.86
  EXPECT_EQ(GammaCurve(18)[128], 105);  // 105.12
  EXPECT_EQ(GammaCurve(10)[1], 5);      // 4.87
  EXPECT_EQ(GammaCurve(22)[1], 0);      // 0.04
  EXPECT_EQ(GammaCurve(18)[254], 254);  // 253.72
  for (int16_t g : {10, 14, 18, 22}) {
    EXPECT_EQ(GammaCurve(g)[0], 0) << g;
    EXPECT_EQ(GammaCurve(g)[255], 255) << g;
  }
}

// Only 10, 18 and 22 pick a curve of their own. Any other value, including 14, zero, negative and
// out-of-range values, leaves the identity ramp.
TEST(GammaCurves, SelectionFallsBackToTheIdentity) {
  for (int16_t g : {14, 15, 0, -10, 100}) {
    WC4WorkParams w = Work();
    w.gamma = g;
    uint8_t c[256];
    SelectGammaCurve(c, w);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c[i], i) << "gamma " << g << " entry " << i;
  }
  for (int16_t g : {10, 18, 22}) {
    WC4WorkParams w = Work();
    w.gamma = g;
    uint8_t c[256];
    SelectGammaCurve(c, w);
    EXPECT_EQ(c[128], GammaCurve(g)[128]);
    EXPECT_NE(c[128], 128);
  }
}

// With default parameters the output curve is the density table, which reaches 0 at entry 252.
// Every nonzero adjustment tested here, including -1, gives the inverting ramp instead.
TEST(OutputCurve, DensityWithoutAdjustmentElseTheInvertingRamp) {
  WC4WorkParams w = Work();
  uint8_t c[256];
  SelectOutputCurve(c, w);
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 254);
  EXPECT_EQ(c[64], 112);
  EXPECT_EQ(c[128], 54);
  EXPECT_EQ(c[251], 1);
  for (int i = 252; i < 256; ++i) EXPECT_EQ(c[i], 0) << i;
  for (int16_t adjust : {1, 2, -1}) {
    w.colourAdjust = adjust;
    SelectOutputCurve(c, w);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c[i], 255 - i) << adjust;
  }
}

// Checks that each density entry is no higher than the one before it, so darker input never gets
// less ink.
TEST(DensityCurve, NeverRises) {
  for (int i = 1; i < 256; ++i) EXPECT_LE(kDensityCurve[i], kDensityCurve[i - 1]) << i;
}

// One checked byte: the brightness and four balances go in, and the expected value is read at
// curves[channel][entry].
struct BalanceCase {
  int16_t brightness;
  int16_t balance[4];
  int channel, entry, expect;
};

TEST(BalanceCurves, WorkedAtTheBoundaries) {
  // s = v * 127 / 50 truncated toward zero (25 -> 63, -25 -> -63).
  // Tone curve: s > 0: (s + 256) i / 256; s < 0: ((14 s + 12800) i +
  // 2755 s) / 12800; level curve: 0 < s < 128: (s + 128) i * 127 / 16256;
  // s < 0: i (127 s + 32640) / 32640; all truncating, clamped to 0..255.
  const BalanceCase cases[] = {
      {0, {0, 0, 0, 0}, 0, 100, 100},   {50, {0, 0, 0, 0}, 0, 100, 149},  // 383 * 100 / 256 = 149.6
      {50, {0, 0, 0, 0}, 3, 170, 254},                                    // 254.3
      {50, {0, 0, 0, 0}, 2, 171, 255},                                    // 255.8, clamped
      {-50, {0, 0, 0, 0}, 1, 0, 0},                                       // -27.3 clamped
      {-50, {0, 0, 0, 0}, 1, 33, 1},                                      // (11022 * 33 - 349885) / 12800 = 1.08
      {-50, {0, 0, 0, 0}, 3, 255, 192},                                   // 192.2
      {0, {50, 0, 0, 0}, 0, 1, 1},                                        // 255 / 128 = 1.99
      {0, {50, 0, 0, 0}, 0, 64, 127},   {0, {50, 0, 0, 0}, 0, 128, 255},
      {0, {50, 0, 0, 0}, 1, 128, 128},                                     // the other inks keep the identity
      {0, {0, -50, 0, 0}, 1, 255, 128},                                    // 255 * 16511 / 32640 = 128.99
      {0, {0, 0, -25, 0}, 2, 255, 192},                                    // s = -63: 192.5; -64 would give 191
      {0, {0, 0, 0, 50}, 3, 64, 127},   {25, {50, 0, 0, 0}, 0, 100, 247},  // tone 124, then (255 * 124) / 128
  };
  // Brightness sets a tone curve and each balance then sets a level curve on top of it. Worked:
  // brightness 25 gives s = 63, and tone(100) = 319 × 100 / 256 = 124; balance 50 gives s = 127,
  // and (127 + 128) × 124 × 127 / 16256 = 247.
  for (const BalanceCase& c : cases) {
    WC4WorkParams w = Work();
    w.brightness = c.brightness;
    for (int k = 0; k < 4; ++k) w.balance[k] = c.balance[k];
    uint8_t curves[4][256];
    // Fills all four 256-entry curves in one call.
    BuildBalanceCurves(curves, w);
    EXPECT_EQ(curves[c.channel][c.entry], c.expect)
        << "brightness " << c.brightness << " channel " << c.channel << " entry " << c.entry;
  }
}

// With every balance at zero, the brightness tone curve alone shapes each ink, so all four curves
// must match channel 0.
TEST(BalanceCurves, BrightnessAloneGivesFourEqualCurves) {
  WC4WorkParams w = Work();
  w.brightness = 50;
  uint8_t curves[4][256];
  BuildBalanceCurves(curves, w);
  for (int k = 1; k < 4; ++k) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curves[k][i], curves[0][i]) << k << " " << i;
  }
}

}  // namespace

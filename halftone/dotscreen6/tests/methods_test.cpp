// dotscreen6's methods, case by case: bit patterns worked by hand on short
// and constant lines, at each bit width and direction and in the doubled
// forms, and each init's refusals.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/dotscreen6/tests/support.h"
#include "halftone/engine/diffusion.h"
#include "testsupport/random.h"

namespace {

using namespace dotscreen6_test;
using dotscreen6::kInvalid;
using dotscreen6::kOk;

class Methods : public ::testing::Test {
 protected:
  void SetUp() override { live_ = platform::hooks::LiveBlocks(); }
  void TearDown() override {
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_) << "a block outlived the test";
  }
  long live_ = 0;
};

std::vector<uint8_t> RunSpan(Method& m, const std::vector<uint8_t>& in, size_t bytes, int xOffset,
                             const std::vector<uint16_t>& curve, int line = 0, uint8_t fill = 0) {
  testsupport::Guarded out(bytes, fill);
  testsupport::Exact input(in);
  m.Line(input.data(), out.data(), curve, static_cast<int>(in.size()), xOffset, line);
  EXPECT_TRUE(out.GuardsIntact());
  return out.Contents();
}

// ---- ordered dither of the tone curve ---------------------------------------

TEST_F(Methods, DitherComparesTheCurveValueWithTheReducedThreshold) {
  // A stored 2048 reaches the method as 2032: input 127 (2032) gives no
  // dot, 128 (2048) one.
  Thresholds t{1, 1, {{2032}}};
  Method m(0, WithSet(Params(0, 1, 2, 8), t));
  ASSERT_EQ(m.status(), kOk);
  EXPECT_EQ(RunSpan(m, {127, 128}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x40}));
}

TEST_F(Methods, DitherLevelsCountTheLayersBelowTheValue) {
  // Three layers 100, 200, 300 on 2 bits: 0 -> 0, 112 -> 1, 256 -> 2 (above
  // two layers, not the third), 304 -> 3.
  Thresholds t{1, 1, {{100}, {200}, {300}}};
  Method m(0, WithSet(Params(0, 2, 4, 4), t));
  ASSERT_EQ(m.status(), kOk);
  EXPECT_EQ(RunSpan(m, {0, 7, 16, 19}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x1B}));
  // Four bits, eight layers below full scale: level 8 in each nibble.
  Thresholds eight{1, 1, {{10}, {20}, {30}, {40}, {50}, {60}, {70}, {80}}};
  Method m4(0, WithSet(Params(0, 4, 9, 2), eight));
  ASSERT_EQ(m4.status(), kOk);
  EXPECT_EQ(RunSpan(m4, {255, 255}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x88}));
  // 4 (c = 64) is above the six layers 10 to 60, not 70: level 6; 3
  // (c = 48) is above four: level 4.
  EXPECT_EQ(RunSpan(m4, {4, 3}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x64}));
}

TEST_F(Methods, DitherRowAndColumnFollowLineAndPosition) {
  // Row 1 of a 4 x 2 matrix on line 3; positions 5 to 8 use columns 1, 2,
  // 3, 0: thresholds 4095, 0, 4095, 0 -> dots at 6 and 8 only. Bits
  // outside the span keep their values.
  Thresholds t{4, 2, {{4095, 4095, 4095, 4095, 0, 4095, 0, 4095}}};
  Method m(0, WithSet(Params(0, 1, 2, 16), t));
  ASSERT_EQ(m.status(), kOk);
  const std::vector<uint8_t> in(4, 255);
  EXPECT_EQ(RunSpan(m, in, 2, 5, IdentityCurve(), 3, 0x00), (std::vector<uint8_t>{0x02, 0x80}));
  EXPECT_EQ(RunSpan(m, in, 2, 5, IdentityCurve(), 3, 0xFF), (std::vector<uint8_t>{0xFA, 0xFF}));
}

TEST_F(Methods, DitherDoubledFormsWriteTwoBitsPerPixel) {
  Thresholds t{2, 1, {{1000, 3000}}};
  // Two dots (plane code bit 0 clear): columns 2x and 2x + 1.
  Method m2(0, WithSet(Params(0, 1, 2, 4, true, 0), t));
  ASSERT_EQ(m2.status(), kOk);
  EXPECT_EQ(RunSpan(m2, {0, 125, 255}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x2C}));
  // One dot (bit 0 set): column x, the dot in the pair's first bit.
  Method m1(0, WithSet(Params(0, 1, 2, 4, true, 1), t));
  ASSERT_EQ(m1.status(), kOk);
  EXPECT_EQ(RunSpan(m1, {125, 125, 125}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x88}));
}

TEST_F(Methods, DitherSpansAreClippedToTheLineWidth) {
  Thresholds t{1, 1, {{0}}};
  Method m(0, WithSet(Params(0, 1, 2, 10), t));
  ASSERT_EQ(m.status(), kOk);
  // Positions 6 to 13 on a line of 10: 6 to 9 get dots, nothing after.
  EXPECT_EQ(RunSpan(m, std::vector<uint8_t>(8, 200), 2, 6, IdentityCurve()), (std::vector<uint8_t>{0x03, 0xC0}));
}

TEST_F(Methods, DitherInitRefusals) {
  Thresholds one{2, 2, {{1, 2, 3, 4}}};
  Thresholds nine{1, 1, std::vector<std::vector<uint16_t>>(9, std::vector<uint16_t>{1})};
  Thresholds empty{0, 2, {{}}};
  struct Case {
    const char* what;
    Thresholds* t;
    int bits, levels;
    bool classFlag;
  } cases[] = {
      {"no threshold set", nullptr, 1, 2, false}, {"zero width", &empty, 1, 2, false},
      {"nine layers", &nine, 4, 10, false},       {"layers other than levels - 1", &one, 2, 4, false},
      {"three bits", &one, 3, 2, false},          {"eight bits", &one, 8, 2, false},
  };
  for (const Case& c : cases) {
    MethodParams p = Params(0, c.bits, c.levels, 8, c.classFlag);
    p.thresholds = c.t != nullptr ? c.t->Set() : nullptr;
    Method m(0, p);
    EXPECT_EQ(m.status(), kInvalid) << c.what;
    EXPECT_FALSE(m.ready()) << c.what;
  }
  // With the class flag the layer count need not follow the levels.
  Method m(0, WithSet(Params(0, 2, 9, 8, true), one));
  EXPECT_EQ(m.status(), kOk);
}

// ---- Floyd-Steinberg --------------------------------------------------------

TEST_F(Methods, FloydSteinbergHalfToneAlternatesInBothDirections) {
  // Constant 128 (2048) on two levels: 1, 0, 1, 0, ... from the first
  // processed pixel (worked: sums 2048, 1159, 2552, 1383, 2658, 1432, 2673,
  // 1440 give rows 128, 72, 159, 86, 166, 89, 167, 90).
  for (int method : {1, 3}) {
    MethodParams p = Params(method, 1, 2, 8);
    Method ltr(method, p);
    ASSERT_EQ(ltr.status(), kOk);
    EXPECT_EQ(RunSpan(ltr, std::vector<uint8_t>(8, 128), 1, 0, IdentityCurve()), (std::vector<uint8_t>{0xAA}));
    p.pattern = kRightToLeft;
    Method rtl(method, p);
    EXPECT_EQ(RunSpan(rtl, std::vector<uint8_t>(8, 128), 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x55}));
  }
}

TEST_F(Methods, FloydSteinbergTakesTheLinesCurveAsTone) {
  MethodParams p = Params(1, 2, 4, 4);
  Method m(1, p);
  ASSERT_EQ(m.status(), kOk);
  // Constant full and empty curves: every pixel at the top level, or none.
  const std::vector<uint16_t> full(256, 4080), none(256, 0);
  EXPECT_EQ(RunSpan(m, {0, 1, 2, 3}, 1, 0, full), (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(RunSpan(m, {255, 254, 253, 252}, 1, 0, none, 1), (std::vector<uint8_t>{0x00}));
}

TEST_F(Methods, TweakedFloydSteinbergTradesLevelsOneAndTwo) {
  // Four levels on 2 bits: a sum whose integer part is 85 is level 1 for
  // method 1 and level 2 for method 3; 170 the other way round.
  std::vector<uint16_t> curve(256, 0);
  curve[1] = 85 * 16;
  curve[2] = 170 * 16;
  for (int v : {1, 2}) {
    Method plainFs(1, Params(1, 2, 4, 4));
    Method tweaked(3, Params(3, 2, 4, 4));
    const uint8_t in = static_cast<uint8_t>(v);
    EXPECT_EQ(RunSpan(plainFs, {in}, 1, 0, curve)[0] >> 6, v == 1 ? 1 : 2);
    EXPECT_EQ(RunSpan(tweaked, {in}, 1, 0, curve)[0] >> 6, v == 1 ? 2 : 1);
  }
}

TEST_F(Methods, FloydSteinbergDoubledForms) {
  // Full input: two dots (11) per pixel, or one dot (10) with plane code
  // bit 0 set, whatever the plane's bits.
  Method two(1, Params(1, 1, 2, 8, true, 0));
  Method one(3, Params(3, 4, 2, 8, true, 1));
  ASSERT_EQ(two.status(), kOk);
  ASSERT_EQ(one.status(), kOk);
  EXPECT_EQ(RunSpan(two, std::vector<uint8_t>(8, 255), 2, 0, IdentityCurve()), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(RunSpan(one, std::vector<uint8_t>(8, 255), 2, 0, IdentityCurve()), (std::vector<uint8_t>{0xAA, 0xAA}));
  // One dot per pixel at most, in the first bit of each pair, on any input.
  testsupport::Rng rng(7);
  std::vector<uint8_t> in(64);
  for (uint8_t& b : in) b = rng.Byte();
  for (uint8_t byte : RunSpan(one, in, 16, 0, IdentityCurve(), 1)) EXPECT_EQ(byte & 0x55, 0);
}

TEST_F(Methods, FloydSteinbergTablesGiveUnreachedRowsTheTopLevel) {
  // Ladders that top out at 252 (7, 8, 10 and 15 levels on 4 bits) leave
  // rows between the top level's reach and g + 255: they print the top
  // level with the error from it; the next row is past full scale.
  struct Case {
    int levels, firstGap, lastGap;
  } cases[] = {{7, 273, 275}, {8, 270, 272}, {10, 266, 268}, {15, 261, 263}};
  for (const Case& c : cases) {
    halftone::QuantEntry table[512];
    halftone::BuildFsQuantTable(table, 4, c.levels);
    const uint8_t top = static_cast<uint8_t>((c.levels - 1) * 0x11);
    EXPECT_EQ(table[c.firstGap - 1].code, top) << c.levels;
    for (int i = c.firstGap; i <= c.lastGap; ++i) {
      EXPECT_EQ(table[i].code, top) << c.levels << " row " << i;
      EXPECT_EQ(table[i].a, 7 * (i - 252)) << c.levels << " row " << i;
      EXPECT_EQ(table[i].d, i - 252) << c.levels << " row " << i;
    }
    EXPECT_EQ(table[c.lastGap + 1].code, 0) << c.levels;
    EXPECT_EQ(table[c.lastGap + 1].a, 0) << c.levels;
  }
  // A count whose ladder reaches 255 keeps its table: five levels (g = 31),
  // row 286 is the top level's last and row 287 past full scale has no
  // level and no error.
  halftone::QuantEntry five[512];
  halftone::BuildFsQuantTable(five, 4, 5);
  EXPECT_EQ(five[286].code, 0x44);
  EXPECT_EQ(five[286].a, 7 * 31);
  EXPECT_EQ(five[287].code, 0);
  EXPECT_EQ(five[287].a, 0);
}

TEST_F(Methods, DiffusionInitRefusals) {
  for (int method : {1, 3, 5}) {
    for (int bits : {3, 5, 8}) {
      MethodParams p = Params(method, bits, 2, 8);
      Method m(method, p);
      EXPECT_EQ(m.status(), kInvalid) << method << " " << bits;
    }
  }
  // The history form needs its threshold set and both tables.
  Thresholds t{1, 1, {{0}}};
  std::vector<uint16_t> table(512, 0);
  for (int missing = 0; missing < 3; ++missing) {
    MethodParams p = Params(5, 1, 2, 8);
    p.thresholds = missing == 0 ? nullptr : t.Set();
    p.tableA = missing == 1 ? nullptr : table.data();
    p.tableB = missing == 2 ? nullptr : table.data();
    Method m(5, p);
    EXPECT_EQ(m.status(), kInvalid) << missing;
  }
}

// ---- history- and matrix-modulated error diffusion --------------------------

struct HistorySetup {
  Thresholds t{1, 1, {{0}}};
  std::vector<uint16_t> a = std::vector<uint16_t>(512, 0);
  std::vector<uint16_t> b = std::vector<uint16_t>(512, 1);
  MethodParams Make(int bits, int levels, int width, bool classFlag = false, int planeCode = 0) {
    MethodParams p = Params(5, bits, levels, width, classFlag, planeCode);
    p.thresholds = t.Set();
    p.tableA = a.data();
    p.tableB = b.data();
    return p;
  }
};

TEST_F(Methods, HistoryInputZeroTakesLevelZeroAndStillDiffuses) {
  // Table A -100 everywhere (E = -100), no matrix. Curve 1000 for inputs 0
  // and 1 (sum 1000, i = 62, fraction 8).
  HistorySetup s;
  for (uint16_t& v : s.a) v = static_cast<uint16_t>(-100);
  std::vector<uint16_t> curve(256, 0);
  curve[0] = curve[1] = 1000;
  // Input 0 then 1: the first pixel takes the row of d = 0 (no dot, e = 62,
  // carry 434); the second sums 1434, i = 89, d = 189: a dot.
  Method zeroFirst(5, s.Make(1, 2, 8));
  ASSERT_EQ(zeroFirst.status(), kOk);
  EXPECT_EQ(RunSpan(zeroFirst, {0, 1}, 1, 0, curve), (std::vector<uint8_t>{0x40}));
  // Input 1 then 1: d = 162, a dot (e = -193, carry -1351); then sum -351,
  // i = -22, d = 78: none.
  Method oneFirst(5, s.Make(1, 2, 8));
  EXPECT_EQ(RunSpan(oneFirst, {1, 1}, 1, 0, curve), (std::vector<uint8_t>{0x80}));
}

TEST_F(Methods, HistoryStartsAtZeroInEverySpan) {
  // Table A: 0 for history 0, 1000 (never a dot) for any other history.
  // The span starts inside a byte full of dots, yet its first pixel sees
  // history 0 and gets its dot; the second sees the first's dot.
  HistorySetup s;
  for (int h = 0; h < 512; ++h) s.a[static_cast<size_t>(h)] = h % 256 == 0 ? 0 : 1000;
  Method ltr(5, s.Make(1, 2, 8));
  ASSERT_EQ(ltr.status(), kOk);
  EXPECT_EQ(RunSpan(ltr, {255, 255}, 1, 3, IdentityCurve(), 0, 0xFF), (std::vector<uint8_t>{0xF7}));
  // Right to left the span starts at its end (position 4) and reads words
  // 256-511.
  MethodParams p = s.Make(1, 2, 8);
  p.pattern = kRightToLeft;
  Method rtl(5, p);
  EXPECT_EQ(RunSpan(rtl, {255, 255}, 1, 3, IdentityCurve(), 0, 0xFF), (std::vector<uint8_t>{0xEF}));
}

TEST_F(Methods, HistoryMatrixColumnStartsAtTheOffsetAndMovesWhenUsed) {
  // Matrix row 300, 0; table B 0 (add the matrix) everywhere; full input.
  HistorySetup s;
  s.t = Thresholds{2, 1, {{300, 0}}};
  std::fill(s.b.begin(), s.b.end(), 0);
  Method atZero(5, s.Make(1, 2, 8));
  Method atOne(5, s.Make(1, 2, 8));
  // x offset 0: column 0, E = 300, d = -45: no dot; x offset 1: column 1,
  // E = 0: a dot.
  EXPECT_EQ(RunSpan(atZero, {255}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x00}));
  EXPECT_EQ(RunSpan(atOne, {255}, 1, 1, IdentityCurve()), (std::vector<uint8_t>{0x40}));
  // Table B 1 for history 0 only: the first pixel uses no matrix (E = 0, a
  // dot, no error) and the column stays at 0, so the second pixel (history
  // 1) meets 300: no dot.
  s.b[0] = 1;
  s.b[256] = 1;
  Method skips(5, s.Make(1, 2, 8));
  EXPECT_EQ(RunSpan(skips, {255, 255}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0x80}));
}

TEST_F(Methods, HistoryDoubledFormsAndLevels) {
  HistorySetup s;
  Method two(5, s.Make(1, 2, 8, true, 0));
  Method one(5, s.Make(4, 2, 8, true, 1));
  EXPECT_EQ(RunSpan(two, std::vector<uint8_t>(4, 255), 1, 0, IdentityCurve()), (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(RunSpan(one, std::vector<uint8_t>(4, 255), 1, 0, IdentityCurve()), (std::vector<uint8_t>{0xAA}));
  // Four levels on 2 bits, E = 0: full input is level 3, input 0 level 0.
  Method four(5, s.Make(2, 4, 8));
  EXPECT_EQ(RunSpan(four, {255, 255, 0, 0}, 1, 0, IdentityCurve()), (std::vector<uint8_t>{0xF0}));
}

// ---- fill -------------------------------------------------------------------

TEST_F(Methods, FillWritesThePatternOverTheSpan) {
  Method one(7, Params(7, 1, 2, 32));
  ASSERT_EQ(one.status(), kOk);
  EXPECT_EQ(RunSpan(one, std::vector<uint8_t>(16, 0), 4, 8, IdentityCurve()),
            (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x00}));
  // Partly covered bytes: only the span's bits change (2 bits, positions 1
  // and 2 are bits 2-5; positions 2 and 3 are bits 4-7).
  Method two(7, Params(7, 2, 4, 16));
  EXPECT_EQ(RunSpan(two, {9, 9}, 1, 1, IdentityCurve(), 0, 0xFF), (std::vector<uint8_t>{0xC3}));
  EXPECT_EQ(RunSpan(two, {9, 9}, 1, 2, IdentityCurve(), 0, 0xFF), (std::vector<uint8_t>{0xF1}));
}

TEST_F(Methods, EveryInitFailsCleanlyOutOfMemory) {
  HistorySetup s;
  Thresholds layers{2, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}};
  for (const dotscreen6::MethodCode& method : dotscreen6::kMethodCodes) {
    const int code = method.code;
    MethodParams p = code == 5 ? s.Make(1, 2, 8) : Params(code, 2, 3, 8);
    if (code == 0) p.thresholds = layers.Set();
    for (long n = 1;; ++n) {
      platform::hooks::FailAllocationAt(n);
      Method m(code, p);
      platform::hooks::FailAllocationAt(0);
      if (m.status() == kOk) break;
      EXPECT_EQ(m.status(), dotscreen6::kNoMemory) << code << " at allocation " << n;
      EXPECT_FALSE(m.ready());
      EXPECT_EQ(platform::hooks::LiveBlocks(), live_) << code << " at allocation " << n;
      ASSERT_LT(n, 10);
    }
  }
}

}  // namespace

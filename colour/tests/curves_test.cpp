/*
 * Checks the curve builders in three ways. The tone and level generators are compared with
 * hand-worked values and with a plain 64-bit model. InterpolateCurve draws into a guarded buffer,
 * so each test can show which values a set of points writes and which it leaves alone. The table
 * builders fill a WCContext allocated for each test, reading resource sets from the fixture that
 * each test installs first. Tone entries are 0 where the tests check untouched curves, so those
 * tests expect the block to start zeroed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "colour/context/curves.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/owntables.h"
#include "colour/tests/owntable_fixture.h"
#include "libbase/memblock.h"
#include "platform/memory.h"

namespace {

using namespace colour;

using Curve = std::array<uint8_t, 256>;

// MakeToneCurve writes through the bare data pointer into an uninitialised array, so every entry a
// test reads must come from that call.
Curve Tone(int16_t setting) {
  Curve c;
  MakeToneCurve(c.data(), setting);
  return c;
}

Curve Level(int16_t setting) {
  Curve c;
  MakeLevelCurve(c.data(), setting);
  return c;
}

// Plain models of both curves: 64-bit arithmetic, C++ division (toward
// zero), the scaled setting wrapped to 16 bits by hand.
int64_t PlainScaled(int64_t setting) {
  // C++ division truncates toward zero, so a setting of -1 scales to -127 / 50 = -2, not -3.
  int64_t s = (setting * 127) / 50;
  // Settings beyond about ±258 overflow 16 bits. 20000 scales to 50800, which is 0xC670 and is
  // read back as 50800 - 65536 = -14736.
  s &= 0xFFFF;
  return s >= 0x8000 ? s - 0x10000 : s;
}
int64_t Clamp(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
int64_t PlainTone(int64_t setting, int64_t i) {
  const int64_t s = PlainScaled(setting);
  // A positive s raises the slope above 1. With s = 127 and i = 128, 383 * 128 / 256 = 191.
  if (s > 0) return Clamp(((s + 256) * i) / 256);
  // A negative s lowers both the slope and the start point. With s = -127 the slope factor is
  // 11022 and the offset is -349885, so i = 255 gives 2460725 / 12800 = 192.
  if (s < 0) return Clamp(((14 * s + 12800) * i + 2755 * s) / 12800);
  return i;
}
int64_t PlainLevel(int64_t setting, int64_t i) {
  const int64_t s = PlainScaled(setting);
  // The level curve only applies from 1 to 127. At s = 127 the slope is 255 / 128, so any i from
  // 128 up clamps to 255.
  if (s > 0 && s < 128) return Clamp(((s + 128) * i) / 128);
  // With s = -127 the slope is 16511 / 32640, about one half. From s = 128 up and below -128 the
  // curve is the identity.
  if (s >= -128 && s < 0) return Clamp(((127 * s + 32640) * i) / 32640);
  return i;
}

TEST(MakeToneCurve, HandWorkedValues) {
  const Curve zero = Tone(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(zero[i], i);
  const Curve up = Tone(50);  // s = 127
  EXPECT_EQ(up[128], 191);
  EXPECT_EQ(up[170], 254);
  for (int i = 171; i < 256; ++i) EXPECT_EQ(up[i], 255);
  const Curve down = Tone(-50);  // s = -127
  EXPECT_EQ(down[0], 0);         // -349885 / 12800 = -27, clamped
  EXPECT_EQ(down[255], 192);
  EXPECT_EQ(down[128], 82);  // (11022 * 128 - 349885) / 12800 = 82.9
  // -1 * 127 / 50 truncates to s = -2 (not -3): (12772 * 255 - 5510) / 12800 = 254.
  EXPECT_EQ(Tone(-1)[255], 254);
  // 1 * 127 / 50 = 2: (258 * 255) / 256 = 256.9, clamped.
  EXPECT_EQ(Tone(1)[255], 255);
  // 258 * 127 = 32766, just below 32768, so the truncation keeps 127.
  EXPECT_EQ(Tone(1)[127], 127);  // 258 * 127 / 256 = 127.99
}

// The model's 16-bit wrap at work.
TEST(MakeToneCurve, SettingsBeyondTheRangeWrapAt16Bits) {
  // 20000 * 127 / 50 = 50800, which as a signed 16-bit value is -14736: the
  // negative formula, everything clamped to 0.
  const Curve a = Tone(20000);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(a[i], 0);
  // -20000 gives -50800, that is +14736: (14992 * i) / 256.
  const Curve b = Tone(-20000);
  EXPECT_EQ(b[0], 0);
  // Here s = +14736, so the slope is 14992 / 256. That gives 58.6 at i = 1, and values reach the
  // clamp by i = 5.
  EXPECT_EQ(b[1], 58);
  EXPECT_EQ(b[4], 234);
  EXPECT_EQ(b[5], 255);
  // 300 stays in range (s = 762): the formula keeps applying.
  EXPECT_EQ(Tone(300)[50], 198);  // 1018 * 50 / 256 = 198.8
}

TEST(MakeLevelCurve, HandWorkedValues) {
  const Curve zero = Level(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(zero[i], i);
  const Curve up = Level(50);  // (255 * i) / 128
  // 255 * 127 / 128 = 253.0.
  EXPECT_EQ(up[127], 253);
  for (int i = 128; i < 256; ++i) EXPECT_EQ(up[i], 255);
  const Curve down = Level(-50);  // (16511 * i) / 32640
  EXPECT_EQ(down[255], 128);
  EXPECT_EQ(down[1], 0);
  EXPECT_EQ(Level(-1)[255], 253);  // s = -2: 32386 * 255 / 32640 = 253.01
  // From s = 128 up and below -128: the identity.
  for (int16_t setting : {51, -51, 20000, -20000, 32767, -32768}) {
    const Curve c = Level(setting);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c[i], i) << setting;
  }
}

// Sweeps every setting from -300 to 300, plus points near the 16-bit wrap. For example, 25800
// scales to 65532, which wraps to -4 and takes the negative formula.
TEST(ToneAndLevelCurves, MatchThePlainModel) {
  std::vector<int> settings;
  for (int s = -300; s <= 300; ++s) settings.push_back(s);
  for (int s : {-32768, -32767, -25800, -25801, -20000, -16000, -1000, 1000, 16000, 20000, 25800, 25801, 32767}) {
    settings.push_back(s);
  }
  for (int setting : settings) {
    const Curve t = Tone(static_cast<int16_t>(setting));
    const Curve l = Level(static_cast<int16_t>(setting));
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(t[i], PlainTone(setting, i)) << setting << " " << i;
      ASSERT_EQ(l[i], PlainLevel(setting, i)) << setting << " " << i;
    }
  }
}

// A curve of 512 values framed by guards.
struct Framed {
  // Eight guard words sit on each side of the 512 curve values. operator[] indexes from the
  // curve's start, so f[512] reads the first trailing guard.
  static constexpr uint16_t kGuard = 0xBEEF;
  std::vector<uint16_t> all = std::vector<uint16_t>(512 + 16, kGuard);
  std::span<uint16_t> curve() { return std::span<uint16_t>(all).subspan(8, 512); }
  uint16_t operator[](int x) const { return all[8 + x]; }
  void ExpectGuards() const {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(all[i], kGuard);
      EXPECT_EQ(all[all.size() - 1 - i], kGuard);
    }
  }
};

TEST(InterpolateCurve, StraightLinesExactAtTheEnds) {
  Framed f;
  const CurvePoint p[] = {{0, 0}, {511, 255}};
  // Two points make one segment, drawn from x = 0 through x = 511 inclusive.
  InterpolateCurve(f.curve(), p, 2, 512);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[2], 0);  // 255 * 2 / 511
  EXPECT_EQ(f[3], 1);
  EXPECT_EQ(f[256], 127);  // 65280 / 511 = 127.7
  EXPECT_EQ(f[511], 255);
  f.ExpectGuards();
}

TEST(InterpolateCurve, DivisionTruncatesTowardZero) {
  // Through (0, -10) and (3, 10): value = (-20 x + 30) / -3.
  Framed f;
  const CurvePoint p[] = {{0, -10}, {3, 10}};
  InterpolateCurve(f.curve(), p, 2, 512);
  EXPECT_EQ(static_cast<int16_t>(f[0]), -10);
  // The interpolation divides by a negative denominator here, so truncation toward zero shows as
  // -3.
  EXPECT_EQ(static_cast<int16_t>(f[1]), -3);  // 10 / -3 = -3.3; floor would give -4
  EXPECT_EQ(f[2], 3);                         // -10 / -3 = 3.3
  EXPECT_EQ(f[3], 10);
  // Drawing ends at the last point's x, and the value after it stays a guard.
  EXPECT_EQ(f[4], Framed::kGuard);
}

TEST(InterpolateCurve, SegmentsSkipsAndStops) {
  Framed f;
  // (10, 10) -> (5, 50) draws nothing; (5, 50) -> (20, 20) then redraws 5..20.
  const CurvePoint p[] = {{0, 0}, {10, 100}, {5, 50}, {20, 20}, {100, 20}, {600, 0}, {0, 7}};
  // The points draw as follows. (0, 0) to (10, 100) writes 0..10. (10, 100) to (5, 50) runs
  // backward and writes nothing. (5, 50) to (20, 20) overwrites 5..10 and continues to 20. (20,
  // 20) to (100, 20) is flat. (100, 20) to (600, 0) reaches past the end and stops the drawing, so
  // the last point is never used.
  InterpolateCurve(f.curve(), p, 7, 512);
  EXPECT_EQ(f[4], 40);   // first segment: 10 x
  EXPECT_EQ(f[5], 50);   // the later segment, 60 - 2 x, wins from 5 on
  // The line is 60 - 2x, and at x = 10 that gives 40.
  EXPECT_EQ(f[10], 40);  // (30 * 10 - 900) / -15
  EXPECT_EQ(f[20], 20);
  EXPECT_EQ(f[100], 20);
  EXPECT_EQ(f[101], Framed::kGuard) << "x1 past the curve stops the drawing";
  f.ExpectGuards();

  Framed g;  // fewer than two points: nothing
  // A count of one, zero or a negative number writes no value.
  InterpolateCurve(g.curve(), p, 1, 512);
  InterpolateCurve(g.curve(), p, 0, 512);
  InterpolateCurve(g.curve(), p, -3, 512);
  for (int x = 0; x < 512; ++x) ASSERT_EQ(g[x], Framed::kGuard);

  // A pair starting at x = length - 1 stops, so (0, 0) slots after the last
  // point draw nothing; all 512 values are written.
  Framed h;
  // The 13 trailing points are zero-initialised. The pair (511, 0) to (0, 0) starts at length - 1
  // and ends the drawing before it would draw backward.
  CurvePoint q[16] = {{0, 128}, {300, 64}, {511, 0}};
  InterpolateCurve(h.curve(), q, 16, 512);
  EXPECT_EQ(h[0], 128);
  EXPECT_EQ(h[300], 64);
  EXPECT_EQ(h[511], 0);
  for (int x = 0; x < 512; ++x) ASSERT_NE(h[x], Framed::kGuard);
  h.ExpectGuards();

  // A shorter curve: the pair that starts at length - 1 ends it.
  Framed k;
  const CurvePoint r[] = {{0, 0}, {9, 90}, {10, 0}};
  // With length 10, the pair (0, 0) to (9, 90) still fits, because x = 9 is the last index.
  InterpolateCurve(k.curve(), r, 3, 10);
  EXPECT_EQ(k[9], 90);
  EXPECT_EQ(k[10], Framed::kGuard);
}

TEST(InterpolateCurve, NeverLeavesItsCurveOrItsPoints) {
  // Counts larger than the points given, lengths larger than the curve, and
  // points before the curve's start.
  Framed f;
  const CurvePoint p[] = {{0, 0}, {511, 511}};
  // The count of 16 exceeds the span's 2 points and the length of 4000 exceeds the 512 values. The
  // drawing still stays inside both spans.
  InterpolateCurve(f.curve(), std::span<const CurvePoint>(p, 2), 16, 4000);
  EXPECT_EQ(f[511], 511);
  f.ExpectGuards();

  Framed g;
  const CurvePoint q[] = {{0, 0}, {700, 700}};
  // The whole segment is skipped rather than drawn up to 511, so even x = 0 keeps its guard.
  InterpolateCurve(g.curve(), q, 2, 4000);  // x1 past the 512 values given
  for (int x = 0; x < 512; ++x) ASSERT_EQ(g[x], Framed::kGuard);

  Framed h;
  const CurvePoint neg[] = {{-5, 0}, {5, 10}, {9, 10}};
  // The later valid pair (5, 10) to (9, 10) is not drawn either.
  InterpolateCurve(h.curve(), neg, 3, 512);  // a point before the start ends it
  for (int x = 0; x < 512; ++x) ASSERT_EQ(h[x], Framed::kGuard);
  h.ExpectGuards();

  Framed w;  // 16-bit extremes stay defined (and wrap into the 16-bit values)
  // The difference between these y values is 65535, beyond 16 bits. The endpoints are still stored
  // exactly, with -32768 stored as the unsigned value 32768.
  const CurvePoint big[] = {{0, 32767}, {1, -32768}};
  InterpolateCurve(w.curve(), big, 2, 512);
  EXPECT_EQ(w[0], 32767);
  EXPECT_EQ(w[1], 32768);
}

// --- the legacy table builders ------------------------------------------

class TableBuilders : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test before the body runs if allocation fails. TearDown still
    // frees the block.
    c_ = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override { libbase::FreeObject(c_); }

  WCContext* c_ = nullptr;
};

TEST_F(TableBuilders, LevelTablesComposeBrightnessAndBalance) {
  // With the settings from Selecting(901), all four hue tables come out as the identity.
  DerivedParams d = owntest::Selecting(901);
  EXPECT_EQ(BuildLevelTables(c_, d), kStatusOk);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->hueTables[k][i], i);
  }
  // Table k is Level(balance[k]) applied to Tone(brightness). The same tone curve feeds all four
  // tables.
  d.brightness = 50;
  d.balance[0] = -50;
  d.balance[1] = 0;
  d.balance[2] = 50;
  d.balance[3] = 51;
  EXPECT_EQ(BuildLevelTables(c_, d), kStatusOk);
  // T[128] = 191; level -50 at 191: 16511 * 191 / 32640 = 96; level 50: 255.
  EXPECT_EQ(c_->hueTables[0][128], 96);
  EXPECT_EQ(c_->hueTables[1][128], 191);
  EXPECT_EQ(c_->hueTables[2][128], 255);
  EXPECT_EQ(c_->hueTables[3][128], 191);  // 51 is beyond the level range: identity
  EXPECT_EQ(c_->hueTables[0][255], 128);
  EXPECT_EQ(c_->hueTables[2][64], 189);  // T[64] = 383 * 64 / 256 = 95; 255 * 95 / 128 = 189.3
}

TEST_F(TableBuilders, ToneCurvesOnlyForAdjustedModes) {
  owntest::OwnedSet set = owntest::Reference();
  set.Install();
  DerivedParams d = owntest::Selecting(901);
  // Mode 0 leaves toneCurves as they were, so they keep the zeroes of the fresh block.
  d.adjustMode = 0;
  EXPECT_EQ(LoadToneCurves(c_, d), kStatusOk);
  for (auto& curve : c_->toneCurves) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], 0) << "untouched";
  }
  d.adjustMode = 3;
  // In the reference set, input key 2 with gamma code 1 gives the inverted ramp.
  d.inputCurveKey = 2;
  d.params.gammaCode = 1;
  EXPECT_EQ(LoadToneCurves(c_, d), kStatusOk);
  for (auto& curve : c_->toneCurves) {  // 255 - i through i
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], 255 - i);
  }
  d.params.gammaCode = 6;  // no such key
  EXPECT_EQ(LoadToneCurves(c_, d), kStatusNoLibrary);
}

TEST_F(TableBuilders, ToneCurvesComposeTheStoredCurves) {
  owntest::OwnedSet set = owntest::Shipped();
  set.Install();
  const std::vector<uint8_t>& b = set.Resource(900);
  DerivedParams d = owntest::Selecting(905);
  d.adjustMode = 1;
  d.params.gammaCode = 3;
  d.inputCurveKey = 1;
  // The expected curves are read straight from resource 900 by the fixture helpers. Kind 100 is
  // picked by gammaCode and kind 102 by inputCurveKey.
  const std::vector<uint8_t> tone = owntest::EntryBytes(b, 100, 24, 3);
  const std::vector<uint8_t> input = owntest::EntryBytes(b, 102, 30, 1);
  ASSERT_EQ(LoadToneCurves(c_, d), kStatusOk);
  for (auto& curve : c_->toneCurves) {
    // The stored tone curve is applied first, and its output indexes the stored input curve.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], input[tone[i]]);
  }
}

TEST_F(TableBuilders, InputCurves) {
  owntest::OwnedSet set = owntest::Shipped();
  set.Install();
  const std::vector<uint8_t> standard = owntest::EntryBytes(set.Resource(900), 102, 30, 4);
  DerivedParams d = owntest::Selecting(901);
  // Class variant 35 takes entry 4 of kind 102.
  d.classVariant = 35;
  ASSERT_EQ(LoadInputCurves(c_, d), kStatusOk);
  for (auto& curve : c_->inputCurves) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], standard[i]);
  }
  for (uint16_t cv : {768, 769, 803}) {  // the black-only class
    d.classVariant = cv;
    ASSERT_EQ(LoadInputCurves(c_, d), kStatusOk);
    for (auto& curve : c_->inputCurves) {
      for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], 255 - i);
    }
  }
  d.classVariant = 0;
  // The curves are cleared first, so the inverted ramp checked below must have been written by
  // this call.
  std::memset(c_->inputCurves, 0, sizeof c_->inputCurves);
  d.adjustMode = 1;
  d.inputCurveKey = 3;
  ASSERT_EQ(LoadInputCurves(c_, d), kStatusOk);  // adjusted: the tone curve makes densities
  for (auto& curve : c_->inputCurves) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], 255 - i);
  }
  d.inputCurveKey = 4;  // the read still happens and its failure is passed on
  EXPECT_EQ(LoadInputCurves(c_, d), kStatusNoLibrary);
}

TEST_F(TableBuilders, BlackOutputCurve) {
  owntest::OwnedSet set = owntest::Shipped();
  set.Install();
  // The row's class variant, media class and resolution code select the entry of resource 915. The
  // loop below finds that same entry independently.
  const owntest::Row row{8, 2560, 2, 3, 0};
  DerivedParams d = owntest::AtRow(915, row);
  const std::vector<owntest::Row> rows = owntest::KeyedRows(set.Resource(915), 915, 8);
  uint16_t entry = 0;
  for (const owntest::Row& r : rows) {
    if (r.classVariant == 2560 && r.mediaClass == 2 && r.resolutionCode == 3) {
      entry = r.entry;
      break;
    }
  }
  const std::vector<uint8_t> k = owntest::KeyedEntry(set.Resource(915), 915, 8, entry);
  ASSERT_EQ(LoadBlackOutputCurve(c_, d), kStatusOk);
  EXPECT_EQ(std::memcmp(c_->outputCurves[3], k.data(), 256), 0);
  // Curve 2 stays 0, because this builder writes only curve 3.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(c_->outputCurves[2][i], 0) << "only K";
  d.params.rgbOutput = 1;
  ASSERT_EQ(LoadBlackOutputCurve(c_, d), kStatusOk);
  // RGB output replaces the stored black curve with the identity.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(c_->outputCurves[3][i], i);
  d.classVariant = 2561;
  // No row has class variant 2561, so the lookup fails with kStatusNoLibrary.
  EXPECT_EQ(LoadBlackOutputCurve(c_, d), kStatusNoLibrary);
}

TEST_F(TableBuilders, ColourOutputCurvesByMethod) {
  owntest::OwnedSet set = owntest::Shipped();
  set.Install();
  const std::vector<uint8_t> seven = owntest::KeyedEntry(set.Resource(918), 918, 10, 0);
  // The entry holds six consecutive 256-byte curves.
  ASSERT_EQ(seven.size(), 1536u);
  DerivedParams d = owntest::AtRow(918, {10, 2083, 0, 11, 0});
  d.conversionMethod = kConvertCurves;
  // The curves method copies the first three curves into outputCurves 0..2 and leaves 3..6 at
  // zero.
  ASSERT_EQ(LoadColorOutputCurves(c_, d), kStatusOk);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::memcmp(c_->outputCurves[k], seven.data() + 256 * k, 256), 0) << k;
  }
  for (int k = 3; k < 7; ++k) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->outputCurves[k][i], 0) << k;
  }
  d.conversionMethod = kConvertSixInkLattice;
  // The six-ink method also fills curves 4 and 5, from byte offsets 768 and 1024.
  ASSERT_EQ(LoadColorOutputCurves(c_, d), kStatusOk);
  EXPECT_EQ(std::memcmp(c_->outputCurves[4], seven.data() + 768, 256), 0);
  EXPECT_EQ(std::memcmp(c_->outputCurves[5], seven.data() + 1024, 256), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->outputCurves[6][i], 0);
  d.conversionMethod = kConvertSevenInkLattice;
  ASSERT_EQ(LoadColorOutputCurves(c_, d), kStatusOk);
  // The seven-ink method adds curve 6 from byte offset 1280. Curve 3 (K) is never written by this
  // builder.
  EXPECT_EQ(std::memcmp(c_->outputCurves[6], seven.data() + 1280, 256), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->outputCurves[3][i], 0) << "K is not touched";

  d.params.rgbOutput = 1;
  ASSERT_EQ(LoadColorOutputCurves(c_, d), kStatusOk);
  for (int k : {0, 1, 2, 4, 5, 6}) {
    // With RGB output, every colour curve becomes the identity.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->outputCurves[k][i], i) << k;
  }

  // A 768-byte entry read with a seven-ink method leaves the extra curves 0.
  std::memset(c_->outputCurves, 0x77, sizeof c_->outputCurves);
  d = owntest::AtRow(917, {10, 2083, 0, 10, 0});
  d.conversionMethod = kConvertSevenInkLattice;
  ASSERT_EQ(LoadColorOutputCurves(c_, d), kStatusOk);
  for (int k = 4; k < 7; ++k) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->outputCurves[k][i], 0) << k;
  }
}

TEST_F(TableBuilders, ColourOutputCurvesScratchSpaceIsReleasedOnEveryPath) {
  owntest::OwnedSet set = owntest::Reference();
  set.Install();
  DerivedParams d = owntest::AtRow(901, {10, 0, 0, 1, 0});
  const long live = platform::hooks::LiveBlocks();
  // The first allocation fails. The failed call must release anything it took and leave curve 0
  // unwritten.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(LoadColorOutputCurves(c_, d), kStatusNoMemory);
  // Allocation is reset to normal before the later calls.
  platform::hooks::FailAllocationAt(0);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c_->outputCurves[0][i], 0);
  d.classVariant = 1;  // no row
  EXPECT_EQ(LoadColorOutputCurves(c_, d), kStatusNoLibrary);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
  d.classVariant = 0;
  EXPECT_EQ(LoadColorOutputCurves(c_, d), kStatusOk);
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
  // In the reference set, curve 1 comes out as the identity.
  EXPECT_EQ(c_->outputCurves[1][200], 200);
  d.printerClass = 2304;  // ink set 1: no own resource
  EXPECT_EQ(LoadColorOutputCurves(c_, d), kStatusNoMemory);
  // On every path, including success, the live-block count returns to its starting value.
  EXPECT_EQ(platform::hooks::LiveBlocks(), live);
}

TEST_F(TableBuilders, RatioCurvesFromTheReferenceTables) {
  owntest::OwnedSet set = owntest::Reference();
  set.Install();
  DerivedParams d = owntest::AtRow(914, {22, 2339, 5, 1, 0});
  // The reference row gives a flat 128 across all 512 entries of both tables.
  ASSERT_EQ(LoadRatioCurves(c_, d), kStatusOk);
  for (int x = 0; x < 512; ++x) {
    ASSERT_EQ(c_->blackRatioTable[x], 128);
    ASSERT_EQ(c_->ucrGainTable[x], 128);
  }
  d.classVariant = 2304;
  EXPECT_EQ(LoadRatioCurves(c_, d), kStatusNoLibrary);
}

TEST_F(TableBuilders, RatioCurvesKeepTheLowByteOfTheirLength) {
  // Replace the kind-22 entries of 906 with hand-made descriptions: the
  // first 4 values long through (0, 0) and (3, 300); the second 600 long
  // (more than the table holds) through (0, 0) and (511, 511).
  owntest::OwnedSet set = owntest::Reference();
  std::vector<uint8_t>& b = set.Resource(906);
  // The kind-22 block offset is read from the resource. Each entry's offset is a word in a table
  // at block + 90, and the first word of an entry is skipped.
  const size_t block = owntest::Word(b, 22);
  // Writes a little-endian 16-bit value. b.at throws on an offset outside the resource.
  auto put = [&](size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
  };
  for (int e = 0; e < 3; ++e) {
    const size_t entry = block + owntest::Word(b, block + 90 + 2 * e) + 2;
    // Each entry holds two 68-byte descriptions. Each description is a count, a length, and then
    // (x, y) word pairs starting at offset 4.
    std::memset(&b.at(entry), 0, 136);
    put(entry, 3);
    put(entry + 2, 4);
    put(entry + 4 + 4, 3);    // point 1: x 3
    put(entry + 4 + 6, 300);  //          y 300
    put(entry + 4 + 8, 3);    // point 2 stops at length - 1
    put(entry + 68, 2);
    put(entry + 70, 600);
    put(entry + 72 + 4, 511);  // point 1: (511, 511)
    put(entry + 72 + 6, 511);
  }
  // The set is installed only after the edits, so the builder reads the patched bytes.
  set.Install();
  // The table is prefilled with 0xEE, so entries the first description does not reach stay
  // visible.
  std::memset(c_->blackRatioTable, 0xEE, sizeof c_->blackRatioTable);
  DerivedParams d = owntest::AtRow(906, {22, 1315, 0, 1, 0});
  ASSERT_EQ(LoadRatioCurves(c_, d), kStatusOk);
  EXPECT_EQ(c_->blackRatioTable[0], 0);
  EXPECT_EQ(c_->blackRatioTable[1], 100);
  EXPECT_EQ(c_->blackRatioTable[2], 200);
  // 300 is stored as its low byte, 44.
  EXPECT_EQ(c_->blackRatioTable[3], 300 & 0xFF);
  // The first description is only 4 values long, so entries 4 and up are never written.
  for (int x = 4; x < 512; ++x) ASSERT_EQ(c_->blackRatioTable[x], 0xEE) << x;
  // The second description's length of 600 still writes all 512 entries. Each value y = x is kept
  // only as its low byte.
  for (int x = 0; x < 512; ++x) ASSERT_EQ(c_->ucrGainTable[x], x & 0xFF);
}

}  // namespace

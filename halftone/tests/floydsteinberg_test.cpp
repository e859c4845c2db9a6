// Floyd-Steinberg error diffusion and the shared machinery: the ladder, the
// quantise tables, hand-worked lines in both directions at each width and
// doubled, the continuity rule, skips, and the plain model on random lines.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/diffusion.h"
#include "halftone/tests/diffusion_trial.h"
#include "halftone/tests/plainmodel.h"
#include "halftone/tests/support.h"

namespace {

using namespace halftone_test;
using halftone::QuantEntry;

struct LadderCase {
  int levels;
  std::vector<int> values;
  std::vector<int> firstRows;  // first row of levels 1, 2, ...
};

TEST(Ladder, OutputValuesAndLevelRowsOfTheLevelCountsInUse) {
  const LadderCase cases[] = {
      {2, {0, 255}, {128}},
      {3, {0, 128, 255}, {64, 192}},
      {4, {0, 85, 170, 255}, {43, 128, 213}},
      {5, {0, 64, 128, 192, 255}, {32, 96, 160, 224}},
      {9, {0, 32, 64, 96, 128, 160, 192, 224, 255}, {16, 48, 80, 112, 144, 176, 208, 240}},
      {16,
       {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255},
       {9, 26, 43, 60, 77, 94, 111, 128, 145, 162, 179, 196, 213, 230, 247}},
  };
  for (const LadderCase& c : cases) {
    halftone::Ladder l;
    ASSERT_TRUE(halftone::MakeLadder(c.levels, &l));
    EXPECT_EQ(std::vector<int>(l.values, l.values + c.levels), c.values) << c.levels;
    for (int k = 1; k < c.levels; ++k) {
      int level, e;
      halftone::LadderRow(l, c.firstRows[k - 1], &level, &e);
      EXPECT_EQ(level, k) << c.levels << " levels, row " << c.firstRows[k - 1];
      halftone::LadderRow(l, c.firstRows[k - 1] - 1, &level, &e);
      EXPECT_EQ(level, k - 1) << c.levels;
    }
    // Every row by the rule: a level's rows give the error from its value,
    // the rows past the top give none, the last rows stand for i - 512.
    const plain::Ladder p = plain::LadderOf(c.levels);
    for (int i = 0; i < 512; ++i) {
      int level, e, plainLevel, plainE;
      halftone::LadderRow(l, i, &level, &e);
      plain::LadderLevel(p, i, &plainLevel, &plainE);
      ASSERT_EQ(level, plainLevel) << c.levels << " row " << i;
      ASSERT_EQ(e, plainE) << c.levels << " row " << i;
      if (level > 0) {
        EXPECT_EQ(e, i - c.values[level]);
      }
    }
  }
}

TEST(FsTable, TwoLevelRows) {
  std::vector<QuantEntry> t(512);
  halftone::BuildFsQuantTable(t.data(), 1, 2);
  auto expect = [&](int row, int a, int b, int c, int d, int code) {
    EXPECT_EQ(t[row].a, a) << row;
    EXPECT_EQ(t[row].b, b) << row;
    EXPECT_EQ(t[row].c, c) << row;
    EXPECT_EQ(t[row].d, d) << row;
    EXPECT_EQ(t[row].code, code) << row;
  };
  expect(127, 889, 635, 380, 127, 0x00);      // no dot, error +127 (381 loses its low bit)
  expect(128, -889, -635, -382, -127, 0xFF);  // a dot, error -127
  expect(383, 0, 0, 0, 0, 0x00);              // past full scale: no dot, no error
  expect(384, 0, 0, 0, 0, 0x00);
  expect(385, -889, -635, -382, -127, 0x00);  // stands for -127
  expect(511, -7, -5, -4, -1, 0x00);          // stands for -1
  // Codes repeat the level over the byte in fields of the width.
  halftone::BuildFsQuantTable(t.data(), 2, 4);
  EXPECT_EQ(t[85].code, 0x55);
  EXPECT_EQ(t[170].code, 0xAA);
  halftone::BuildFsQuantTable(t.data(), 4, 16);
  EXPECT_EQ(t[255].code, 0xFF);
  EXPECT_EQ(t[17].code, 0x11);
  // No levels: nothing written.
  std::vector<QuantEntry> z(512, QuantEntry{1, 1, 1, 1, 1});
  halftone::BuildFsQuantTable(z.data(), 1, 0);
  EXPECT_EQ(z[100].a, 1);
}

TEST(FsTable, TweakedTableSwapsLevelsOneAndTwoAtFourteenRows) {
  struct Case {
    int levels;
    int bits;
    std::vector<int> oneToTwo, twoToOne;
    int twoValue, oneValue;  // the output values measured from
  } cases[] = {
      {4, 2, {65, 75, 80, 85, 90, 95, 105}, {150, 160, 165, 170, 175, 180, 190}, 170, 85},
      {5, 4, {44, 54, 59, 64, 69, 74, 84}, {108, 118, 123, 128, 133, 138, 148}, 127, 63},
      {16, 4, {12, 17, 22}, {29, 34, 39}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<QuantEntry> plainTable(512), tweaked(512);
    halftone::BuildFsQuantTable(plainTable.data(), c.bits, c.levels);
    halftone::BuildFsQuantTableTweaked(tweaked.data(), c.bits, c.levels);
    const int field = (1 << c.bits) - 1;
    std::vector<int> up, down;
    for (int i = 0; i < 512; ++i) {
      const int before = plainTable[i].code & field, after = tweaked[i].code & field;
      if (before == after) {
        EXPECT_EQ(plainTable[i].a, tweaked[i].a) << c.levels << " row " << i;
        continue;
      }
      if (before == 1 && after == 2) up.push_back(i);
      if (before == 2 && after == 1) down.push_back(i);
      if (c.levels == 16) continue;
      const int e = before == 1 ? i - c.twoValue : i - c.oneValue;
      EXPECT_EQ(tweaked[i].a, 7 * e) << c.levels << " row " << i;
      EXPECT_EQ(tweaked[i].d, e) << c.levels << " row " << i;
    }
    EXPECT_EQ(up, c.oneToTwo) << c.levels;
    EXPECT_EQ(down, c.twoToOne) << c.levels;
  }
  // Two and three levels: identical to the plain table.
  for (int levels : {2, 3}) {
    std::vector<QuantEntry> a(512), b(512);
    halftone::BuildFsQuantTable(a.data(), 2, levels);
    halftone::BuildFsQuantTableTweaked(b.data(), 2, levels);
    for (int i = 0; i < 512; ++i) {
      ASSERT_EQ(a[i].code, b[i].code);
      ASSERT_EQ(a[i].a, b[i].a);
    }
  }
}

// The carry of a sum in sixteenths is the A share of row floor(sum / 16)
// mod 512; a table with an A share beyond the carry table's range gets none.
TEST(FsTable, CarryTableOfTwoLevels) {
  std::vector<QuantEntry> t(halftone::kQuantRows);
  halftone::BuildFsQuantTable(t.data(), 1, 2);
  std::vector<halftone::CarryCell> carry(halftone::kCarryCells);
  ASSERT_TRUE(halftone::BuildCarryTable(t.data(), carry.data()));
  // Each entry holds its carry as a byte offset from the entry of kCarryMin.
  auto at = [&](int sum) {
    const halftone::CarryCell c = carry[static_cast<size_t>(sum - halftone::kCarryMin)];
    EXPECT_EQ(c % 2, 0);
    return static_cast<int>(c / 2) + halftone::kCarryMin;
  };
  EXPECT_EQ(at(-2048), 0);  // row 384: past full scale, no error
  EXPECT_EQ(at(-1), -7);    // row 511: error -1
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(2047), 889);     // row 127: no dot, error 127
  EXPECT_EQ(at(2048), -889);    // row 128: a dot, error -127
  EXPECT_EQ(at(8192 + 16), 7);  // row 1 again
  EXPECT_EQ(at(10000), 791);    // row 625 mod 512 = 113
  EXPECT_EQ(at(halftone::kSumWindow + 15 + halftone::kCarryMax), at(halftone::kCarryMax + 15));
  t[300].a = 3000;
  EXPECT_FALSE(halftone::BuildCarryTable(t.data(), carry.data()));
}

// The packed running sums give the pipeline's cells, T and U for any
// 16-bit shares, the extremes included: cell = D + T, T = C + U, U = B.
TEST(FsTable, PackedSharesRunAsThePipeline) {
  std::mt19937 rng(16);
  const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  for (int round = 0; round < 200; ++round) {
    int32_t t = 0, u = 0;
    if (round % 3 == 1) t = 65534, u = 32767;
    if (round % 3 == 2) t = -65536, u = -32768;
    uint64_t run = halftone::RunOf(t, u);
    for (int k = 0; k < 64; ++k) {
      int16_t v[3];
      for (int16_t& x : v) {
        x = round % 2 == 0 ? extremes[rng() % 7] : static_cast<int16_t>(rng());
      }
      const int32_t b = v[0], c = v[1], d = v[2];
      const int16_t cell = static_cast<int16_t>(d + t);
      t = c + u;
      u = b;
      run = (run >> halftone::kLane) + halftone::PackShares(b, c, d);
      ASSERT_EQ(static_cast<int16_t>(run), cell) << round << " " << k;
      ASSERT_EQ(halftone::TOfRun(run), t);
      ASSERT_EQ(halftone::UOfRun(run), u);
    }
  }
}

// The fast table's rows are the quantise table's, turned so that row j is
// the row of sum 16 j + kCarryMin.
TEST(FsTable, FastTableRowsAreTurnedByTheCarryTablesStart) {
  std::vector<QuantEntry> t(halftone::kQuantRows);
  halftone::BuildFsQuantTable(t.data(), 2, 4);
  auto fast = std::make_unique<halftone::FastTable>();
  ASSERT_TRUE(halftone::BuildFastTable(t.data(), fast.get()));
  for (int j = 0; j < halftone::kQuantRows; ++j) {
    const int sum = 16 * j + halftone::kCarryMin;
    const QuantEntry& q = t[static_cast<size_t>((sum >> 4) & 511)];
    EXPECT_EQ(fast->rows[j].shares, halftone::PackShares(q.b, q.c, q.d)) << j;
    EXPECT_EQ(fast->rows[j].code, q.code) << j;
  }
  t[7].a = -2049;
  EXPECT_FALSE(halftone::BuildFastTable(t.data(), fast.get()));
}

TEST(FsTable, DoublingTables) {
  std::vector<QuantEntry> two(512), one(512);
  halftone::BuildFsQuantTable2x(two.data(), one.data(), 2);
  const struct {
    const std::vector<QuantEntry>& t;
    int row, code, d;
  } cases[] = {{two, 63, 0x00, 63},   {two, 64, 0xAA, -64},   {two, 191, 0xAA, 63},  {two, 192, 0xFF, -63},
               {two, 318, 0xFF, 63},  {two, 319, 0x00, 0},    {two, 447, 0x00, 0},   {two, 448, 0x00, -64},
               {one, 127, 0x00, 127}, {one, 128, 0xAA, -127}, {one, 383, 0xAA, 128}, {one, 384, 0x00, -128}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.t[c.row].code, c.code) << c.row;
    EXPECT_EQ(c.t[c.row].d, c.d) << c.row;
    EXPECT_EQ(c.t[c.row].a, 7 * c.d) << c.row;
  }
}

// Plane 0's scan pattern (1, 1, 0, 0): lines 0 and 1 run left to right,
// lines 2 and 3 right to left.
TEST(FsLines, HalfToneOneBitBothDirectionsWithItsErrorRow) {
  Handle h = SetUpMethod(5, {{1, 2}}, 8);
  const std::vector<uint8_t> in(8, 128);
  EXPECT_EQ(Binarise(h.get(), in, Whole(8, 0), 1)[0], 0xAA);
  // Errors -127, 72, -96, 86, -89, 89, -88, 90 (worked by hand); each cell
  // gets 5/16 of the pixel above, 3/16 of the next and 1/16 of the one
  // after; the last two from the last pixel; 7/16 of the last parked.
  const std::vector<int16_t> row(ErrorCells(h.get()), ErrorCells(h.get()) + 12);
  EXPECT_EQ(row, std::vector<int16_t>({-127, -310, -515, 158, -311, 251, -267, 271, -80, 810, 630, 0}));
  Handle r = SetUpMethod(5, {{1, 2}}, 8);
  EXPECT_EQ(Binarise(r.get(), in, Whole(8, 2), 1)[0], 0x55);
  const std::vector<int16_t> mirrored(ErrorCells(r.get()), ErrorCells(r.get()) + 12);
  EXPECT_EQ(mirrored, std::vector<int16_t>({0, 630, 810, -80, 271, -267, 251, -311, 158, -515, -310, -127}));
  // 0 and 255 are exact levels.
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(8, 0), Whole(8, 3), 1, 0xFF)[0], 0x00);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(8, 255), Whole(8, 7), 1)[0], 0xFF);
}

TEST(FsLines, ExactLevelsAtTwoAndFourBitsInBothDirections) {
  for (int line : {0, 2}) {
    Handle h3 = SetUpMethod(5, {{2, 3}}, 8);
    EXPECT_EQ(Binarise(h3.get(), std::vector<uint8_t>(8, 128), Whole(8, line), 2), std::vector<uint8_t>({0x55, 0x55}));
    Handle h4 = SetUpMethod(5, {{2, 4}}, 8);
    EXPECT_EQ(Binarise(h4.get(), {0, 85, 170, 255, 0, 85, 170, 255}, Whole(8, line), 2),
              std::vector<uint8_t>({0x1B, 0x1B}));
    Handle h16 = SetUpMethod(5, {{4, 16}}, 16);
    std::vector<uint8_t> ramp(16);
    for (int k = 0; k < 16; ++k) ramp[k] = static_cast<uint8_t>(17 * k);
    EXPECT_EQ(Binarise(h16.get(), ramp, Whole(16, line), 8),
              std::vector<uint8_t>({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    Handle h5 = SetUpMethod(5, {{4, 5}}, 8);
    EXPECT_EQ(Binarise(h5.get(), {0, 64, 128, 192, 255, 0, 0, 0}, Whole(8, line), 4),
              std::vector<uint8_t>({0x01, 0x23, 0x40, 0x00}));
    // The errors of exact levels are 0.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ErrorCells(h4.get())[i], 0);
  }
}

TEST(FsLines, TweakedTableSendsSumEightyFiveToLevelTwo) {
  // 4 levels: an integer part of 85 gives level 2 (error -85), 170 level 1.
  Handle t = SetUpMethod(7, {{2, 4}}, 4);
  EXPECT_EQ(Binarise(t.get(), {85}, Whole(1), 1)[0], 0x80);
  EXPECT_EQ(ErrorCells(t.get())[1 + 2], -85 * 7);  // 7/16 of the error parked beyond the pixel
  Handle u = SetUpMethod(7, {{2, 4}}, 4);
  EXPECT_EQ(Binarise(u.get(), {170}, Whole(1), 1)[0], 0x40);
  Handle plainFs = SetUpMethod(5, {{2, 4}}, 4);
  EXPECT_EQ(Binarise(plainFs.get(), {85}, Whole(1), 1)[0], 0x40);
}

TEST(FsLines, DoubledResolutionTwoDotsOrOne) {
  Handle h = SetUpMethod(5, {{1, 2}}, 8, true);
  Span s = Whole(8, 0);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(8, 128), s, 2), std::vector<uint8_t>({0xAA, 0xAA}));
  Handle g = SetUpMethod(5, {{1, 2}}, 8, true);
  s.dotFlag = 1;  // one dot: the pattern of the one-bit line, 10 for a dot
  EXPECT_EQ(Binarise(g.get(), std::vector<uint8_t>(8, 128), s, 2), std::vector<uint8_t>({0x88, 0x88}));
  s.lineNumber = 2;
  Handle k = SetUpMethod(7, {{1, 2}}, 8, true);
  EXPECT_EQ(Binarise(k.get(), std::vector<uint8_t>(8, 128), s, 2), std::vector<uint8_t>({0x22, 0x22}));
}

TEST(FsLines, LastShareReachesTheFirstPixelOfALineInTheOtherDirection) {
  // Errors kept across lines (period -1). Line 0, left to right, one pixel
  // of 64 at x 3: error 64, 7/16 (448) parked at x 4; the cell of x 3 gets
  // 5/16 + 3/16 + 1/16 = 576.
  Handle h = SetUpMethod(5, {{1, 2}}, 8, false, -1);
  Span s;
  s.xOffset = 3;
  s.count = 1;
  EXPECT_EQ(Binarise(h.get(), {64}, s, 1)[0], 0x00);
  EXPECT_EQ(ErrorCells(h.get())[3 + 2], 576);
  EXPECT_EQ(ErrorCells(h.get())[4 + 2], 448);
  // Line 2 runs right to left: its first pixel takes the parked 448 as its
  // carry, 1024 + 576 + 448 = 2048: a dot (without it, 1600: none).
  s.lineNumber = 2;
  EXPECT_EQ(Binarise(h.get(), {64}, s, 1)[0], 0x10);
  EXPECT_EQ(ErrorCells(h.get())[5 + 2], -127);        // two behind (x + 2)
  EXPECT_EQ(ErrorCells(h.get())[4 + 2], -127 - 382);  // one behind
  EXPECT_EQ(ErrorCells(h.get())[3 + 2], -1144);       // below
  EXPECT_EQ(ErrorCells(h.get())[2 + 2], -889);        // parked
}

TEST(FsLines, ContinuityRule) {
  struct Step {
    int line;
    bool kept;
  };
  auto run = [](int period, std::vector<Step> steps) {
    Handle h = SetUpMethod(5, {{1, 2}}, 8, false, period);
    for (const Step& st : steps) {
      for (int i = 0; i < 12; ++i) ErrorCells(h.get())[i] = 1000;
      Span s = Whole(0, st.line);  // no pixel: only the rule acts
      Binarise(h.get(), {0}, s, 1);
      EXPECT_EQ(ErrorCells(h.get())[6], st.kept ? 1000 : 0) << "period " << period << " line " << st.line;
    }
  };
  run(0, {{0, false}, {1, true}, {2, true}, {5, false}, {6, true}, {65535, false}, {0, false}});
  run(100, {{98, false}, {99, true}, {0, true}, {1, true}, {99, false}, {0, true}});
  run(-1, {{7, true}, {3, true}, {60000, true}});
}

TEST(FsLines, SkippedPixelsGetZeroAndStayOutOfTheErrors) {
  // A span of 10 with left skip 3 and right skip 2 works like a span of the
  // five pixels between them.
  const std::vector<uint8_t> in{9, 9, 9, 200, 60, 130, 20, 250, 9, 9};
  Handle a = SetUpMethod(5, {{2, 3}}, 12);
  Span s = Whole(10);
  s.leftSkip = 3;
  s.rightSkip = 2;
  const auto skipped = Binarise(a.get(), in, s, 3, 0xFF);
  Handle b = SetUpMethod(5, {{2, 3}}, 12);
  Span t = Whole(5);
  t.xOffset = 3;
  const auto inner = Binarise(b.get(), std::vector<uint8_t>(in.begin() + 3, in.begin() + 8), t, 3, 0x00);
  // Positions 0-2 and 8-9 are 00; 3-7 as the inner span; 10-11 kept.
  EXPECT_EQ(skipped[0], 0x00 | (inner[0] & 0x03));
  EXPECT_EQ(skipped[1], inner[1]);
  EXPECT_EQ(skipped[2], 0x0F);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ErrorCells(a.get())[i], ErrorCells(b.get())[i]) << i;
}

// The plain model on random widths, formats, tone tables, spans, line
// numbers and periods, all planes of a handle at once.
TEST(FsModel, RandomLinesMatchThePlainModel) {
  const std::vector<PlaneFormat> formats{{1, 2}, {2, 2}, {4, 2}, {2, 3}, {2, 4}, {4, 4}, {4, 5}, {4, 9}, {4, 16}};
  RandomDiffusionLines(5, formats, true, 60, 5);
  RandomDiffusionLines(7, formats, true, 60, 7);
}

// Whole lines of every width from 1 to 200 and of 5,760 pixels, both
// methods, every width's level counts, doubled too.
TEST(FsModel, WholeLinesOfEveryWidthMatchThePlainModel) {
  WideDiffusionLines(5, {{1, 2}, {2, 4}, {2, 3}, {4, 16}, {4, 5}, {4, 2}}, true, 105);
  WideDiffusionLines(7, {{2, 4}, {4, 5}, {4, 16}, {1, 2}}, true, 107);
}

// One plane of stride 1, whose rows fill the bases of their sums ahead in
// vector chunks where the processor can: the same bytes with and without.
TEST(FsModel, OnePlaneLinesMatchThePlainModelWithAndWithoutVectorBases) {
  OnePlaneDiffusionLines(5, {{1, 2}, {2, 4}, {4, 16}}, 1051);
  OnePlaneDiffusionLines(7, {{2, 4}, {4, 16}}, 1071);
}

// Lines of hundreds of pixels (whole output bytes between the partial ones
// at either end, every start position within a byte), four planes of every
// scan direction, inputs from flat extremes and ramps to noise through
// linear, random and all-or-nothing tones: the plain model's bytes line
// after line (each line's errors feed the next).
TEST(FsModel, LongLinesMatchThePlainModel) {
  std::mt19937 rng(4105);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const PlaneFormat formats[] = {{1, 2}, {2, 2}, {2, 3}, {2, 4}, {4, 5}, {4, 16}};
  constexpr int kWidth = 700, kPlanes = 4;
  int round = 0;
  for (int method : {5, 7}) {
    for (const PlaneFormat& f : formats) {
      for (bool doubled : {false, true}) {
        if (doubled && f.bitsPerPixel != 2) continue;
        std::vector<uint16_t> tone(static_cast<size_t>(kPlanes) * 256);
        const int toneKind = round++ % 3;
        for (size_t i = 0; i < tone.size(); ++i) {
          tone[i] = static_cast<uint16_t>(toneKind == 1 ? pick(0, 4095) : (pick(0, 1) ? 4095 : 0));
        }
        DiffusionTrial trial(method, f, doubled, kWidth, kPlanes, 0, toneKind == 0 ? nullptr : &tone);
        ASSERT_EQ(trial.status(), 0);
        for (int line = 0; line < 6; ++line) {
          Span s;
          s.xOffset = pick(0, 9);
          s.count = pick(300, kWidth - 10);
          s.leftSkip = pick(0, 2) == 0 ? pick(1, 9) : 0;
          s.rightSkip = pick(0, 2) == 0 ? pick(1, 9) : 0;
          s.tail = pick(0, 2);
          s.lineNumber = line;
          s.dotFlag = pick(0, 1);
          std::vector<uint8_t> in(static_cast<size_t>(s.count) * kPlanes);
          const int kind = pick(0, 3);
          for (size_t i = 0; i < in.size(); ++i) {
            const int x = static_cast<int>(i / kPlanes);
            in[i] = static_cast<uint8_t>(kind == 0   ? pick(0, 255)
                                         : kind == 1 ? (line % 2 ? 255 : 0)
                                         : kind == 2 ? x * 255 / s.count
                                                     : 128 + pick(-2, 2));
          }
          ASSERT_TRUE(trial.Line(s, in, static_cast<uint8_t>(pick(0, 255)))) << "line " << line;
        }
      }
    }
  }
}

}  // namespace

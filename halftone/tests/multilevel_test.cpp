// Multi-level and coded multi-level error diffusion: tables, parking,
// hand-worked lines at each width, both directions and doubled, the coded
// edge cases and field masking, and the plain models on random lines.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/multilevel.h"
#include "halftone/tests/diffusion_trial.h"
#include "halftone/tests/support.h"

namespace {

using namespace halftone_test;
using halftone::QuantEntry;

TEST(MultiLevelTable, SharesOf256thsAndTheLevelNumber) {
  std::vector<QuantEntry> t(512), unused(512);
  halftone::BuildQuantTable(t.data(), unused.data(), 2);
  // Input 127: no dot, error 127; 37 x 127 = 4699 loses its low bit.
  EXPECT_EQ(t[127].code, 0);
  EXPECT_EQ(t[127].a, 16383);
  EXPECT_EQ(t[127].b, 8890);
  EXPECT_EQ(t[127].c, 4698);
  EXPECT_EQ(t[127].d, 2540);
  EXPECT_EQ(t[128].code, 1);
  EXPECT_EQ(t[128].a, -16383);
  EXPECT_EQ(t[128].c, -4700);
  EXPECT_EQ(t[255].code, 1);  // input 255, no incoming error: level 1, no error
  EXPECT_EQ(t[255].a, 0);
  halftone::BuildQuantTable(t.data(), unused.data(), 16);
  EXPECT_EQ(t[255].code, 15);
  EXPECT_EQ(t[136].code, 8);
  EXPECT_EQ(unused[100].a, 0);  // the second table is not touched
  std::vector<QuantEntry> two(512), one(512);
  halftone::BuildQuantTable2x(two.data(), one.data(), 2);
  EXPECT_EQ(two[100].code, 2);
  EXPECT_EQ(two[200].code, 3);
  EXPECT_EQ(one[200].code, 1);
  EXPECT_EQ(one[200].a, 129 * (200 - 255));
}

TEST(MultiLevelLines, HalfToneOneBitBothDirectionsAndItsParkedShare) {
  // Errors -127, 64, -95, 80, -87, 84, -85, 85 (worked by hand); the cell
  // beyond the last pixel gets 127 x (10965 div 129) = 10795.
  Handle h = SetUpMethod(1, {{1, 2}}, 8);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(8, 128), Whole(8, 0), 1)[0], 0xAA);
  EXPECT_EQ(ErrorCells(h.get())[8 + 2], 10795);
  // Below the last pixel B + C + D = 5950 + 3144 + 1700 (37 x 85 loses its
  // low bit).
  EXPECT_EQ(ErrorCells(h.get())[7 + 2], 10794);
  Handle r = SetUpMethod(1, {{1, 2}}, 8);
  EXPECT_EQ(Binarise(r.get(), std::vector<uint8_t>(8, 128), Whole(8, 2), 1)[0], 0x55);
  EXPECT_EQ(ErrorCells(r.get())[-1 + 2], 10795);
}

TEST(MultiLevelLines, ParkingAtEqualAndDoubledResolution) {
  // A last pixel of error 10: A = 1290; 127 x 10 = 1270 beyond it, and in
  // the doubling routines 79 x (1290 div 177) = 553.
  Handle h = SetUpMethod(1, {{1, 2}}, 4);
  Span s = Whole(1);
  s.xOffset = 1;
  EXPECT_EQ(Binarise(h.get(), {10}, s, 1)[0], 0x00);
  EXPECT_EQ(ErrorCells(h.get())[2 + 2], 1270);
  Handle d = SetUpMethod(1, {{1, 2}}, 4, true);
  EXPECT_EQ(Binarise(d.get(), {10}, s, 1)[0], 0x00);
  EXPECT_EQ(ErrorCells(d.get())[2 + 2], 553);
  // Input 255, no incoming error: a dot and no error.
  Handle f = SetUpMethod(1, {{1, 2}}, 4);
  EXPECT_EQ(Binarise(f.get(), {255}, s, 1)[0], 0x40);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ErrorCells(f.get())[i], 0);
}

TEST(MultiLevelLines, ExactLevelsAtEveryWidthInBothDirections) {
  for (int line : {0, 2}) {
    Handle h3 = SetUpMethod(1, {{2, 3}}, 8);
    EXPECT_EQ(Binarise(h3.get(), std::vector<uint8_t>(8, 128), Whole(8, line), 2), std::vector<uint8_t>({0x55, 0x55}));
    Handle h4 = SetUpMethod(1, {{2, 4}}, 8);
    EXPECT_EQ(Binarise(h4.get(), {0, 85, 170, 255, 0, 85, 170, 255}, Whole(8, line), 2),
              std::vector<uint8_t>({0x1B, 0x1B}));
    Handle h16 = SetUpMethod(1, {{4, 16}}, 16);
    std::vector<uint8_t> ramp(16);
    for (int k = 0; k < 16; ++k) ramp[k] = static_cast<uint8_t>(17 * k);
    EXPECT_EQ(Binarise(h16.get(), ramp, Whole(16, line), 8),
              std::vector<uint8_t>({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    // Three bits a pixel: fields 000 001 010 011 straddle the bytes.
    Handle h3b = SetUpMethod(1, {{3, 4}}, 4);
    EXPECT_EQ(Binarise(h3b.get(), {0, 85, 170, 255}, Whole(4, line), 2), std::vector<uint8_t>({0x05, 0x30}));
  }
}

TEST(MultiLevelLines, DoubledResolutionTwoDotsOrOne) {
  Handle h = SetUpMethod(1, {{1, 2}}, 8, true);
  Span s = Whole(8);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(8, 128), s, 2), std::vector<uint8_t>({0xAA, 0xAA}));
  Handle g = SetUpMethod(1, {{1, 2}}, 8, true);
  s.dotFlag = 1;  // one dot, in the pair's first bit
  EXPECT_EQ(Binarise(g.get(), std::vector<uint8_t>(8, 128), s, 2), std::vector<uint8_t>({0x88, 0x88}));
}

TEST(MultiLevelModel, RandomLinesMatchThePlainModel) {
  RandomDiffusionLines(1, {{1, 2}, {2, 2}, {4, 2}, {2, 3}, {2, 4}, {4, 4}, {4, 5}, {4, 9}, {4, 16}, {3, 4}, {8, 16}},
                       true, 80, 1);
}

TEST(MultiLevelModel, WholeLinesOfEveryWidthMatchThePlainModel) {
  WideDiffusionLines(1, {{1, 2}, {2, 4}, {2, 3}, {4, 16}, {4, 5}, {4, 2}, {3, 4}}, true, 103);
}

// One plane of stride 1, whose rows fill the parts of their sums known
// ahead in vector chunks where the processor can: the same bytes with and
// without.
TEST(MultiLevelModel, OnePlaneLinesMatchThePlainModelWithAndWithoutVectorBases) {
  OnePlaneDiffusionLines(1, {{1, 2}, {2, 4}, {4, 16}, {4, 5}}, 1031);
}

TEST(CodedModel, OnePlaneLinesMatchThePlainModelWithAndWithoutVectorBases) {
  OnePlaneDiffusionLines(3, {{4, 5}, {2, 3}}, 1033);
}

TEST(CodedModel, WholeLinesOfEveryWidthMatchThePlainModel) {
  WideDiffusionLines(3, {{4, 5}, {4, 4}, {2, 3}, {4, 16}, {1, 2}, {3, 4}}, false, 104);
}

TEST(CodedTable, RowsAndCodeWords) {
  std::vector<QuantEntry> t(512);
  uint16_t words[5] = {};
  halftone::BuildMultiLevelTable(t.data(), 5, words);
  EXPECT_EQ(words[3], 0xCA73);
  EXPECT_EQ(t[32].code, 0);
  EXPECT_EQ(t[33].code, 1);
  EXPECT_EQ(t[33].d, 20 * (33 - 64));
  EXPECT_EQ(t[160].code, 3);
  EXPECT_EQ(t[160].d, 20 * (160 - 191));  // level 3 of five stands for 191
  EXPECT_EQ(t[288].a, 0);
  EXPECT_EQ(t[480].d, 20 * (480 - 512));
  halftone::BuildMultiLevelTable(t.data(), 16, words);  // the 3-level table
  EXPECT_EQ(words[1], 0x6531);
  EXPECT_EQ(t[192].code, 2);
}

TEST(CodedLines, TellingCases) {
  // 4 levels, line 2, integer part 150: level 2, code 2, error -20.
  Handle a = SetUpMethod(3, {{4, 4}}, 4);
  EXPECT_EQ(Binarise(a.get(), {150}, Whole(1, 2), 1)[0], 0x20);
  // Below it B + C + D = (70 + 37 + 20) x -20; beyond it (right to left,
  // x - 1) 127 x (A div 129) = 127 x -20.
  EXPECT_EQ(ErrorCells(a.get())[0 + 2], -2540);
  EXPECT_EQ(ErrorCells(a.get())[-1 + 2], -2540);
  // 5 levels, line 3, integer part 240: level 4, code 8, error -15.
  Handle b = SetUpMethod(3, {{4, 5}}, 4);
  EXPECT_EQ(Binarise(b.get(), {240}, Whole(1, 3), 1)[0], 0x80);
  EXPECT_EQ(ErrorCells(b.get())[-1 + 2], 127 * -15);
  // 3 levels, line 1, input 70, no incoming error: level 1, code 3, -58.
  Handle c = SetUpMethod(3, {{4, 3}}, 4);
  EXPECT_EQ(Binarise(c.get(), {70}, Whole(1, 1), 1)[0], 0x30);
  EXPECT_EQ(ErrorCells(c.get())[1 + 2], 127 * -58);
}

TEST(CodedLines, DoubledResolutionIsRefused) {
  Handle h = OpenHandle();
  const std::vector<PlaneFormat> f{{4, 3}};
  const BinParams p = Params(3, f, 8, nullptr, true);
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  EXPECT_EQ(h->bin.work[0].pointer, nullptr);
}

TEST(CodedLines, CodesAreMaskedToThePixelsField) {
  // 3 levels on 2 bits, input 255 at x 1: level 2, code 2 on line 0 (field
  // 10) and 4 on line 1 (field 00); the neighbours keep their bits.
  for (int line : {0, 1}) {
    Handle h = SetUpMethod(3, {{2, 3}}, 4);
    Span s = Whole(1, line);
    s.xOffset = 1;
    EXPECT_EQ(Binarise(h.get(), {255}, s, 1, 0xFF)[0], line == 0 ? 0xEF : 0xCF) << line;
  }
}

TEST(CodedLines, TwoLevelsBehaveAsThree) {
  std::mt19937 rng(23);
  DiffusionTrial two(3, {4, 2}, false, 40, 1, -1), three(3, {4, 3}, false, 40, 1, -1);
  for (int line = 0; line < 12; ++line) {
    std::vector<uint8_t> in(40);
    for (auto& v : in) v = static_cast<uint8_t>(rng());
    const Span s = Whole(40, line);
    EXPECT_EQ(Binarise(two.handle(), in, s, two.Bytes()), Binarise(three.handle(), in, s, three.Bytes()));
  }
}

TEST(CodedModel, RandomLinesMatchThePlainModel) {
  RandomDiffusionLines(3, {{4, 2}, {4, 3}, {2, 3}, {2, 4}, {4, 4}, {4, 5}, {4, 9}, {4, 16}, {1, 2}, {3, 4}}, false, 80,
                       3);
}

}  // namespace

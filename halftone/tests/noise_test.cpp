// Noise-modulated error diffusion and the noise table: the built-in table's
// properties, the method's tables, hand-worked lines (history seeding, noise
// columns, negative sums, input 0), extreme rows, and the plain model.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "data/gen/noisebuild.h"
#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/noisediffusion.h"
#include "halftone/engine/noisefast.h"
#include "halftone/tests/diffusion_trial.h"
#include "halftone/tests/kernelforms.h"
#include "halftone/tests/support.h"

namespace {

using namespace halftone_test;

TEST(NoiseTable, TheBuiltInTableHasItsStatedProperties) {
  const uint16_t* n = qzdata::noise_table;
  EXPECT_EQ(qzgen::noise::ValidateNoiseTable({n, 1600}), "");
  // The same properties counted here: first row, range, mean, counts.
  const uint16_t firstRow[40] = {205, 103, 90,  175, 31,  236, 133, 69,  197, 8,   212, 110, 97,  168,
                                 36,  241, 139, 75,  203, 2,   207, 104, 92,  173, 29,  234, 132, 68,
                                 196, 9,   214, 112, 99,  169, 38,  243, 140, 76,  204, 1};
  for (int c = 0; c < 40; ++c) EXPECT_EQ(n[c], firstRow[c]) << c;
  std::array<int, 256> count{};
  long sum = 0;
  for (int i = 0; i < 1600; ++i) {
    ASSERT_GE(n[i], 1);
    ASSERT_LE(n[i], 255);
    ++count[n[i]];
    sum += n[i];
  }
  EXPECT_EQ(sum, 128L * 1600);
  int tens = 0;
  for (int v = 1; v <= 255; ++v) {
    EXPECT_TRUE(count[v] == 5 || count[v] == 10) << v << ": " << count[v];
    tens += count[v] == 10;
  }
  EXPECT_EQ(tens, 65);
}

TEST(NoiseTable, TheValidatorRefusesTablesWithoutThoseProperties) {
  std::vector<uint16_t> t(qzdata::noise_table, qzdata::noise_table + 1600);
  auto broken = [&](int at, uint16_t v) {
    std::vector<uint16_t> b = t;
    b[static_cast<size_t>(at)] = v;
    return qzgen::noise::ValidateNoiseTable(b);
  };
  EXPECT_NE(broken(100, 0), "");                                  // outside 1..255
  EXPECT_NE(broken(100, static_cast<uint16_t>(t[100] + 1)), "");  // mean and counts off
  std::vector<uint16_t> swapped = t;                              // same values, first row changed
  std::swap(swapped[0], swapped[40]);
  ASSERT_NE(swapped[0], t[0]);
  EXPECT_NE(qzgen::noise::ValidateNoiseTable(swapped), "");
  EXPECT_NE(qzgen::noise::ValidateNoiseTable(std::vector<uint16_t>(1599, 128)), "");
}

TEST(NoiseTables, BoundariesAndLevelRows) {
  struct Case {
    int levels;
    std::vector<int> b;
  } cases[] = {{2, {-127, 0, 128, 255, 383}},
               {3, {-63, 0, 64, 128, 191, 255, 319}},
               {4, {-42, 0, 43, 85, 128, 170, 213, 255, 298}}};
  for (const Case& c : cases) {
    int b[33];
    halftone::BuildLevelBoundaries(c.levels, b);
    EXPECT_EQ(std::vector<int>(b, b + 2 * c.levels + 1), c.b) << c.levels;
  }
  int b[33];
  halftone::BuildLevelBoundaries(4, b);
  std::vector<halftone::LevelRow> rows(1024);
  halftone::BuildLevelTable(rows.data(), b, 4, 2);
  auto at = [&](int d) { return rows[static_cast<size_t>(d + 384)]; };
  const int levelOf[][2] = {{-384, 0}, {42, 0}, {43, 1}, {127, 1}, {128, 2}, {212, 2}, {213, 3}, {639, 3}};
  for (const auto& c : levelOf) {
    EXPECT_EQ(at(c[0]).level, c[1]) << c[0];
    EXPECT_EQ(at(c[0]).top, c[1] << 6) << c[0];
    EXPECT_EQ(at(c[0]).value, b[2 * c[1] + 1]) << c[0];
  }
  std::vector<halftone::LevelRow> two(1024), one(1024);
  halftone::BuildLevelTable2x(two.data(), one.data());
  EXPECT_EQ(two[63 + 384].level, 0);
  EXPECT_EQ(two[64 + 384].level, 2);
  EXPECT_EQ(two[64 + 384].value, 128);
  EXPECT_EQ(two[192 + 384].level, 3);
  EXPECT_EQ(two[192 + 384].top, 0xC0);
  EXPECT_EQ(one[127 + 384].level, 0);
  EXPECT_EQ(one[128 + 384].level, 2);
  EXPECT_EQ(one[128 + 384].value, 255);
  int16_t shares[512][4];
  halftone::BuildShareTable64(shares);
  EXPECT_EQ(std::vector<int16_t>(shares[0], shares[0] + 4), std::vector<int16_t>({-8448, -4352, -2304, -1280}));
  EXPECT_EQ(std::vector<int16_t>(shares[383], shares[383] + 4), std::vector<int16_t>({4191, 2159, 1142, 635}));
}

TEST(NoiseTables, DotWeightsAndRegularPatterns) {
  int b[33];
  int16_t weight[256];
  uint16_t mark[256];
  halftone::BuildLevelBoundaries(2, b);
  halftone::BuildDotPatternTables(weight, mark, 1, 2, b);
  EXPECT_EQ(weight[0xFF], 63);   // s = 254: ((254 - 128) x 128) div 255
  EXPECT_EQ(mark[0xFF], 0);      // regular: noise too
  EXPECT_EQ(weight[0x01], -48);  // s = 31
  EXPECT_EQ(mark[0x01], 31);
  EXPECT_EQ(weight[0x00], -64);
  halftone::BuildLevelBoundaries(4, b);
  halftone::BuildDotPatternTables(weight, mark, 2, 4, b);
  EXPECT_EQ(weight[0xFF], 7);   // s = 255, the top level taken as the one below: (255 - 213) x 45 div 255
  EXPECT_EQ(weight[0x55], -7);  // s = 85: (85 - 128) x 45 div 255, truncated towards zero
  for (int levels : {3, 9, 16}) {
    halftone::BuildLevelBoundaries(levels, b);
    halftone::BuildDotPatternTables(weight, mark, 4, levels, b);
    for (int h = 0; h < 256; ++h) ASSERT_EQ(weight[h], 0) << levels;
  }
  // The regular patterns, against the rule of each width.
  const int counts[] = {0, 4, 10, 1, 41};
  for (int bits = 1; bits <= 4; ++bits) {
    int n = 0;
    for (unsigned h = 0; h < 256; ++h) {
      EXPECT_EQ(halftone::IsValidDotCode(h, bits), plain::Regular(h, bits)) << bits << " " << h;
      n += halftone::IsValidDotCode(h, bits);
    }
    EXPECT_EQ(n, counts[bits]) << bits;
  }
}

TEST(NoiseTables, NoiseScaledByTheLevelCount) {
  std::vector<int16_t> noise(1600);
  halftone::FillNoiseTable(noise.data(), 2);
  EXPECT_EQ(noise[0], 12);   // (205 - 128) x 40 div 255
  EXPECT_EQ(noise[9], -18);  // (8 - 128) x 40 div 255, truncated towards zero
  halftone::FillNoiseTable(noise.data(), 4);
  EXPECT_EQ(noise[0], 18);
  EXPECT_EQ(noise[39], -29);  // value 1
  halftone::FillNoiseTable(noise.data(), 5);
  EXPECT_EQ(noise[0], 11);
  for (int levels : {3, 9, 16}) {
    halftone::FillNoiseTable(noise.data(), levels);
    for (int16_t v : noise) ASSERT_EQ(v, 0);
  }
}

// One pixel of 100 at x 4 on line 0 (left to right), 2 levels: with the
// output byte clear the history is 0 (regular): E = -64 + noise(0, 4)
// (-15), 100 + 79 reaches level 1. With 1111 before it the history is 0x0F:
// mean 127, offset 0, not regular: 100 stays below 128.
TEST(NoiseLines, HistoryStartsFromTheOutputLine) {
  Span s = Whole(1, 0);
  s.xOffset = 4;
  Handle a = SetUpMethod(9, {{1, 2}}, 16);
  EXPECT_EQ(Binarise(a.get(), {100}, s, 2, 0x00), std::vector<uint8_t>({0x08, 0x00}));
  Handle b = SetUpMethod(9, {{1, 2}}, 16);
  EXPECT_EQ(Binarise(b.get(), {100}, s, 2, 0xF0)[0], 0xF0);
  // On a byte boundary the history is 0 whatever the byte before holds.
  s.xOffset = 8;
  Handle c = SetUpMethod(9, {{1, 2}}, 16);
  EXPECT_EQ(Binarise(c.get(), {100}, s, 2, 0xFF), std::vector<uint8_t>({0xFF, 0xFF}));
  // Right to left (plane 2 on line 0) the history is the bits after the
  // span, left-aligned: 1111 after x 3 gives 0xF0 (no dot); clear gives 0
  // and E = -64 + noise(0, 3) (7): a dot.
  const std::vector<PlaneFormat> three(3, PlaneFormat{1, 2});
  s.xOffset = 3;
  Handle d = SetUpMethod(9, three, 16);
  EXPECT_EQ(Binarise(d.get(), {100}, s, 2, 0x0F, 2)[0], 0x0F);
  Handle e = SetUpMethod(9, three, 16);
  EXPECT_EQ(Binarise(e.get(), {100}, s, 2, 0x00, 2)[0], 0x10);
}

TEST(NoiseLines, NoiseColumnIsThePositionModuloForty) {
  // Input 79 at x 44 uses noise column 4 (-15): 79 + 79 > 128, a dot; at
  // x 45 column 5 (+16): 79 + 48 = 127, none.
  Span s = Whole(1, 0);
  s.xOffset = 44;
  Handle a = SetUpMethod(9, {{1, 2}}, 64);
  EXPECT_EQ(Binarise(a.get(), {79}, s, 8)[5], 0x08);
  s.xOffset = 45;
  Handle b = SetUpMethod(9, {{1, 2}}, 64);
  EXPECT_EQ(Binarise(b.get(), {79}, s, 8)[5], 0x00);
}

TEST(NoiseLines, NegativeSumsTruncateAndKeepTheirLowSixBits) {
  // 3 levels (no offsets, no noise). Line 1 keeps a preset error row with
  // -200 below x 0. Pixel 0 (input 1): S = 64 - 200 = -136, i = -2 (not
  // -3), fraction -136 AND 63 = 56; error -2. Pixel 1 (input 0): S = -66,
  // i = -1, error -1. Pixel 2 (input 2): S = 128 - 33 + 56 = 151, i = 2,
  // error 2. Cells: two behind 5 x -2; ...; the cell beyond gets
  // 127 x (66 div 129) = 0.
  Handle h = SetUpMethod(9, {{2, 3}}, 8);
  ErrorCells(h.get())[0 + 2] = -200;
  EXPECT_EQ(Binarise(h.get(), {1, 0, 2}, Whole(3, 1), 2, 0xFF)[0], 0x03);
  const std::vector<int16_t> row(ErrorCells(h.get()), ErrorCells(h.get()) + 6);
  EXPECT_EQ(row, std::vector<int16_t>({-10, -23, -34, 11, 62, 0}));
}

TEST(NoiseLines, InputZeroTakesLevelZeroAndItsSumStillDiffuses) {
  // An incoming 9000 below x 2: S = 9000, i = 140; input 0 gives level 0
  // all the same, and error 140 goes on: below 17 + 9 + 5 parts (4340),
  // beyond 127 x (4620 div 129) = 4445.
  Handle h = SetUpMethod(9, {{1, 2}}, 8);
  ErrorCells(h.get())[2 + 2] = 9000;
  Span s = Whole(1, 1);
  s.xOffset = 2;
  EXPECT_EQ(Binarise(h.get(), {0}, s, 1, 0xFF)[0], 0xDF);
  EXPECT_EQ(ErrorCells(h.get())[2 + 2], 4340);
  EXPECT_EQ(ErrorCells(h.get())[3 + 2], 4445);
}

TEST(NoiseModel, RandomLinesMatchThePlainModel) {
  RandomDiffusionLines(9, {{1, 2}, {2, 2}, {4, 2}, {2, 3}, {2, 4}, {4, 4}, {4, 5}, {4, 9}, {4, 16}, {3, 4}, {8, 16}},
                       true, 100, 9);
}

TEST(NoiseModel, WholeLinesOfEveryWidthMatchThePlainModel) {
  WideDiffusionLines(9, {{1, 2}, {2, 4}, {4, 5}, {2, 3}, {4, 16}, {2, 2}, {3, 4}}, true, 106);
}

// All error-diffusion methods on extreme rows: all 0, all 255, alternating
// 0 and 255, long runs, errors kept over many lines, against the plain
// models; then error rows preset to the extremes of 16 bits, where only the
// guards and the bits beyond the line are checked (under the sanitizers).
TEST(ExtremeRows, ExtremeInputsMatchThePlainModels) {
  const int width = 301;
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(width));
  for (int x = 0; x < width; ++x) {
    rows[0][x] = 0;
    rows[1][x] = 255;
    rows[2][x] = x % 2 ? 255 : 0;
    rows[3][x] = (x / 97) % 2 ? 255 : 1;
  }
  const struct {
    int method;
    PlaneFormat f;
    bool doubled;
  } setups[] = {{1, {1, 2}, false}, {1, {4, 16}, false}, {1, {1, 2}, true},  {3, {4, 5}, false},
                {3, {2, 3}, false}, {5, {2, 4}, false},  {7, {4, 5}, false}, {9, {1, 2}, false},
                {9, {2, 4}, false}, {9, {4, 5}, true},   {9, {3, 4}, false}};
  for (const auto& su : setups) {
    DiffusionTrial trial(su.method, su.f, su.doubled, width, 1, -1);
    ASSERT_EQ(trial.status(), 0);
    for (int line = 0; line < 24; ++line) {
      Span s = Whole(width, line);
      s.dotFlag = line / 4 % 2;
      ASSERT_TRUE(trial.Line(s, rows[static_cast<size_t>(line % 4)], 0x00));
    }
  }
}

TEST(ExtremeRows, ExtremeErrorRowsStayInsideTheLine) {
  const int width = 61;
  const int16_t extremes[][2] = {{32767, 32767}, {-32768, -32768}, {32767, -32768}, {0, 32767}};
  for (int method : DiffusionMethodCodes()) {
    for (const PlaneFormat f : {PlaneFormat{1, 2}, PlaneFormat{4, 5}, PlaneFormat{3, 4}}) {
      if ((method == 5 || method == 7) && f.bitsPerPixel == 3) continue;
      Handle h = SetUpMethod(method, {f}, width, false, -1);
      const size_t bytes = LineBytes(width, f.bitsPerPixel);
      const int used = width * f.bitsPerPixel % 8;  // bits of the last byte in the line
      for (const auto& ex : extremes) {
        for (int line = 0; line < 8; ++line) {
          for (int i = 0; i < width + 4; ++i) ErrorCells(h.get())[i] = ex[i % 2];
          const std::vector<uint8_t> in(width, line % 2 ? 255 : 0);
          const auto out = Binarise(h.get(), in, Whole(width, line), bytes, 0x5A);
          if (used != 0) {
            const uint8_t tail = static_cast<uint8_t>(0xFFu >> used);
            EXPECT_EQ(out.back() & tail, 0x5A & tail) << method << " bits " << f.bitsPerPixel;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

using namespace halftone_test;

// The fast 1-bit, 2-level and 2-bit rows (one plane, pixel stride 1; 4
// bits, which take the plain row, in between): every width
// from 1 to 200 and 5,760, whole lines and spans with odd offsets and
// skips, both directions (plane 0 runs lines 0 and 1 left to right, 2 and
// 3 right to left), tone tables and the linear tone, errors kept and rows
// cleared by a jump in the line numbers, inputs whose sums go negative,
// against the plain model.
TEST(NoiseFastRow, LinesOfEveryWidthMatchThePlainModel) {
  std::mt19937 rng(51);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> widths;
  for (int w = 1; w <= 200; ++w) widths.push_back(w);
  for (int k = 0; k < 4; ++k) widths.push_back(5760);
  const uint64_t fastBefore = halftone::NoiseFastLines();
  for (size_t round = 0; round < widths.size(); ++round) {
    const int width = widths[round];
    const int period = round % 2 == 0 ? -1 : 0;
    const PlaneFormat formats[] = {{1, 2}, {2, 4}, {1, 2}, {2, 3}, {4, 5}, {2, 2}};
    const PlaneFormat f = formats[round % 6];
    std::vector<uint16_t> tone(256);
    for (auto& t : tone) t = static_cast<uint16_t>(pick(0, 4095));
    tone[0] = static_cast<uint16_t>(pick(0, 40));  // keeps input 0 within the fast row's bounds
    DiffusionTrial trial(9, f, false, width, 1, period, round % 3 == 1 ? &tone : nullptr);
    ASSERT_EQ(trial.status(), 0);
    const int lines = width == 5760 ? 6 : 9;
    for (int l = 0; l < lines; ++l) {
      Span s = Whole(width, l < 6 ? l : 50 + l);
      if (l % 3 == 2) {  // a span inside the line
        s.xOffset = pick(0, width - 1);
        s.count = pick(1, width - s.xOffset);
        s.leftSkip = pick(0, 2) == 0 ? pick(0, 5) : 0;
        s.rightSkip = pick(0, 2) == 0 ? pick(0, 5) : 0;
      }
      std::vector<uint8_t> in(static_cast<size_t>(s.count));
      const int kind = (static_cast<int>(round) + l) % 5;
      for (size_t i = 0; i < in.size(); ++i) {
        const int x = static_cast<int>(i);
        in[i] = static_cast<uint8_t>(kind == 0   ? pick(0, 255)
                                     : kind == 1 ? x * 255 / std::max(1, s.count)
                                     : kind == 2 ? 128 + pick(-2, 2)
                                     : kind == 3 ? pick(0, 6)  // light: sums dip below 0
                                                 : (pick(0, 9) == 0 ? 0 : pick(0, 1) * 255));
      }
      ASSERT_TRUE(trial.Line(s, in, static_cast<uint8_t>(pick(0, 255)))) << "width " << width << " line " << l;
    }
  }
  // Most of these lines are long enough for the fast row and within its bounds.
  EXPECT_GT(halftone::NoiseFastLines() - fastBefore, widths.size() * 2);
}

// Planes packed together (pixel stride 2 to 7, the four-, six- and
// seven-ink pages among them) take the fast row as well, their bytes
// gathered first: whole lines and spans of many widths, both directions,
// tone tables and the linear tone, against the plain model of each plane.
TEST(NoiseFastRow, PackedPlanesMatchThePlainModel) {
  std::mt19937 rng(53);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const PlaneFormat formats[] = {{1, 2}, {2, 4}, {2, 3}};
  const uint64_t fastBefore = halftone::NoiseFastLines();
  int lineCount = 0;
  for (int planes = 2; planes <= 7; ++planes) {
    for (const int width : {33, 64, 101, 257, 1000, 5760}) {
      const PlaneFormat f = formats[(planes + width) % 3];
      std::vector<uint16_t> tone(256 * static_cast<size_t>(planes));
      for (auto& t : tone) t = static_cast<uint16_t>(pick(0, 4095));
      for (int q = 0; q < planes; ++q) tone[256 * static_cast<size_t>(q)] = static_cast<uint16_t>(pick(0, 40));
      const bool linear = width % 2 == 0;
      DiffusionTrial trial(9, f, false, width, planes, width == 101 ? 0 : -1, linear ? nullptr : &tone);
      ASSERT_EQ(trial.status(), 0);
      for (int l = 0; l < 6; ++l) {
        Span s = Whole(width, l);
        if (l % 3 == 2) {  // a span inside the line
          s.xOffset = pick(0, width / 2);
          s.count = pick(width / 4 + 1, width - s.xOffset);
          s.leftSkip = pick(0, 3);
          s.rightSkip = pick(0, 3);
        }
        std::vector<uint8_t> in(static_cast<size_t>(s.count) * static_cast<size_t>(planes));
        for (size_t i = 0; i < in.size(); ++i) {
          const int kind = static_cast<int>(i % static_cast<size_t>(planes) + static_cast<size_t>(l)) % 3;
          in[i] = static_cast<uint8_t>(kind == 0 ? pick(0, 255) : kind == 1 ? 128 + pick(-3, 3) : pick(0, 40));
        }
        ASSERT_TRUE(trial.Line(s, in, static_cast<uint8_t>(pick(0, 255))))
            << planes << " planes, width " << width << " line " << l;
        lineCount += planes;
      }
    }
  }
  // Most of these lines are within the fast row's bounds.
  EXPECT_GT(halftone::NoiseFastLines() - fastBefore, static_cast<uint64_t>(lineCount) / 2);
}

// The fast row with its vector passes (the sums and input 0's bits ahead,
// the errors and error row behind) and with the scalar ones, at chunk and
// byte edges, both directions.
TEST(NoiseFastRow, OnePlaneLinesWithAndWithoutVectorPasses) {
  const uint64_t fastBefore = halftone::NoiseFastLines();
  OnePlaneDiffusionLines(9, {{1, 2}, {2, 4}, {2, 3}}, 1091);
  EXPECT_GT(halftone::NoiseFastLines() - fastBefore, 240u);
}

// Each 2-bit format takes the fast row on lines within its bounds (the
// built-in noise and dot weights of 2, 3 and 4 levels), with the plain
// model's bytes and error rows.
TEST(NoiseFastRow, TwoBitLinesTakeTheFastRow) {
  std::mt19937 rng(52);
  for (const PlaneFormat f : {PlaneFormat{2, 4}, PlaneFormat{2, 3}, PlaneFormat{2, 2}}) {
    DiffusionTrial trial(9, f, false, 150, 1, -1);
    ASSERT_EQ(trial.status(), 0);
    const uint64_t fastBefore = halftone::NoiseFastLines();
    for (int l = 0; l < 8; ++l) {
      std::vector<uint8_t> in(150);
      for (auto& v : in) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng());
      ASSERT_TRUE(trial.Line(Whole(150, l), in, 0)) << f.levels << " levels, line " << l;
    }
    EXPECT_EQ(halftone::NoiseFastLines() - fastBefore, 8u) << f.levels << " levels";
  }
}

// Error rows preset at the edges of the fast rows' bounds, 1 and 2 bits
// alike (P = tone + cell within -7999..24225, and at most 7905 for input 0;
// the first carry within -8448..8415): at the edge the fast row runs, one
// beyond it the plain row does, and both give the plain model's output and
// error row; with each vector pass that checks the bounds (AVX-512, AVX2,
// as the processor has them) and with the C++ one.
TEST(NoiseFastRow, RowsBeyondItsBoundsTakeThePlainRow) {
  std::optional<KernelFormsScope> forms(std::in_place);
  const int width = 77;
  const uint16_t* pattern = halftone::kBinScanPatterns[0];
  auto linear = [](int v) { return v << 6; };
  struct Case {
    int cell;
    int input;  // every pixel
    int carry;  // the cell before the first pixel (-1 for the line's own)
    bool fast;
    int zeroAt;  // where one pixel takes input 0 instead (-1: none)
  } cases[] = {
      {7905, 0, 0, true, -1},
      {7906, 0, 0, false, -1},
      {7905, 255, 0, true, -1},
      {7906, 255, 0, false, -1},
      {-7999, 0, 0, true, -1},
      {-8000, 0, 0, false, -1},
      {-7999, 200, 0, true, -1},
      {100, 9, 8415, true, -1},
      {100, 9, 8416, false, -1},
      {100, 9, -8448, true, -1},
      {100, 9, -8449, false, -1},
      {-3000, 3, -8000, true, -1},
      // P = 64 + cell at input 1: the bounds are on each pixel's own P.
      {-8063, 1, 0, true, -1},
      {-8064, 1, 0, false, -1},
      {7905, 1, 0, true, 45},
      {7906, 1, 0, false, 45},
  };
  for (const libbase::KernelForms level : KernelLevelsDown()) {
    forms->Set(level);
    for (const Case& c : cases) {
      for (int line : {1, 3, 5, 7}) {  // left to right, right to left; 1 bit, then 2 bits
        const PlaneFormat f = line < 4 ? PlaneFormat{1, 2} : PlaneFormat{2, 4};
        Handle h = SetUpMethod(9, {f}, width, false, -1);
        plain::NoiseDiffusion model(f.bitsPerPixel, f.levels, false, width, 1, pattern, qzdata::noise_table, linear);
        int16_t* cells = ErrorCells(h.get());
        for (int i = 0; i < width + 4; ++i) cells[i] = static_cast<int16_t>(c.cell);
        const int before = line % 4 == 1 ? 1 : width + 2;  // cell index of the first pixel's carry
        cells[before] = static_cast<int16_t>(c.carry);
        model.cells() = std::vector<int16_t>(cells, cells + width + 4);
        std::vector<uint8_t> in(width, static_cast<uint8_t>(c.input));
        if (c.zeroAt >= 0) in[static_cast<size_t>(c.zeroAt)] = 0;
        Span s = Whole(width, line);
        std::vector<uint8_t> expected(LineBytes(width, f.bitsPerPixel), 0x3C);
        // The model takes the line after line 0, as the library does.
        model.Line(s, in.data(), 1, 0, expected);
        const uint64_t fastBefore = halftone::NoiseFastLines();
        const auto got = Binarise(h.get(), in, s, expected.size(), 0x3C);
        EXPECT_EQ(halftone::NoiseFastLines() - fastBefore, c.fast ? 1u : 0u)
            << c.cell << " " << c.input << " " << c.carry << " " << c.zeroAt << " forms "
            << libbase::KernelFormsName(level) << " line " << line;
        EXPECT_EQ(got, expected) << c.cell << " " << c.input << " " << c.carry << " line " << line;
        EXPECT_EQ(std::vector<int16_t>(cells, cells + width + 4), model.cells()) << c.cell << " " << c.input;
      }
    }
  }
  forms.reset();
  // A tone table whose input 0 lies beyond the bound takes the plain row
  // on every line, with the same bytes.
  std::vector<uint16_t> tone(256, 4095);
  DiffusionTrial trial(9, {1, 2}, false, 300, 1, -1, &tone);
  const uint64_t fastBefore = halftone::NoiseFastLines();
  std::mt19937 rng(5);
  for (int l = 0; l < 8; ++l) {
    std::vector<uint8_t> in(300);
    for (auto& v : in) v = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
    ASSERT_TRUE(trial.Line(Whole(300, l), in, 0));
  }
  EXPECT_EQ(halftone::NoiseFastLines(), fastBefore);
}

}  // namespace

// Ordered dither: the threshold conversions, hand-worked patterns at 1, 2
// and 4 bits and at doubled resolution, the telling edge cases, and the
// plain model on random lines, spans and matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/ordereddither.h"
#include "halftone/tests/kernelforms.h"
#include "halftone/tests/plainmodel.h"
#include "halftone/tests/support.h"

namespace {

using namespace halftone_test;

// A caller ThresholdSet of one matrix whose engine thresholds are `t`
// (BinInit3 takes each byte b as b - 1).
struct OneMatrix {
  explicit OneMatrix(int w, int h, std::vector<std::vector<uint8_t>> engineLayers) {
    for (auto& l : engineLayers) {
      for (auto& b : l) b = static_cast<uint8_t>(b + 1);
    }
    set = std::make_unique<ThresholdSetBytes>(std::vector<Matrix>{Matrix{w, h, engineLayers}});
  }
  std::unique_ptr<ThresholdSetBytes> set;
};

Handle SetUp3(const OneMatrix& m, const std::vector<PlaneFormat>& f, int width, bool doubled = false) {
  Handle h = OpenHandle();
  const BinParams3 p = Params3(Params(0, f, width, m.set->data(), doubled));
  EXPECT_EQ(BinInit3(&p, h.get()), 0);
  return h;
}

TEST(DitherThresholds, BelowInputMeansADot) {
  // Engine thresholds 255, 0, 100 and 101 against inputs 255, 1, 0 and 100.
  const OneMatrix m(4, 1, {{255, 0, 100, 101}});
  Handle h = SetUp3(m, {{1, 2}}, 16);
  struct Case {
    uint8_t v;
    uint8_t expected;  // four pixels in the high nibble
  } cases[] = {{255, 0x70}, {1, 0x40}, {0, 0x00}, {100, 0x40}, {101, 0x60}, {102, 0x70}};
  for (const Case& c : cases) {
    EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, c.v), Whole(4), 1)[0], c.expected) << int(c.v);
  }
}

TEST(DitherThresholds, WordSetConversion) {
  // 127, 128 and 256 become 127, 127 and 255; 0 stays 0.
  const auto words = WordSet({{127, 128, 256, 0}}, {{4, 1}});
  Handle h = OpenHandle();
  const std::vector<PlaneFormat> f{{1, 2}};
  const BinParams p = Params(0, f, 16, words.data());
  ASSERT_EQ(BinInit2(&p, h.get()), 0);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, 127), Whole(4), 1)[0], 0x10);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, 128), Whole(4), 1)[0], 0xD0);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, 255), Whole(4), 1)[0], 0xD0);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, 1), Whole(4), 1)[0], 0x10);
}

TEST(DitherThresholds, CallerSetBytesLoseOneModulo256) {
  // Byte 0 becomes 255 (never a dot); byte 1 becomes 0.
  const std::vector<uint8_t> layer{0, 1};
  const ThresholdSetBytes set({Matrix{2, 1, {layer}}});
  Handle h = OpenHandle();
  const std::vector<PlaneFormat> f{{1, 2}};
  const BinParams3 p = Params3(Params(0, f, 16, set.data()));
  ASSERT_EQ(BinInit3(&p, h.get()), 0);
  EXPECT_EQ(Binarise(h.get(), {255, 255}, Whole(2), 1)[0], 0x40);
  EXPECT_EQ(Binarise(h.get(), {1, 1}, Whole(2), 1)[0], 0x40);
  EXPECT_EQ(Binarise(h.get(), {0, 0}, Whole(2), 1)[0], 0x00);
}

TEST(DitherRecords, OneRecordServesEveryPlaneAndOnePerPlaneServesEach) {
  const std::vector<PlaneFormat> four(4, PlaneFormat{1, 2});
  const std::vector<uint8_t> in(8, 100);
  {
    const auto words = WordSet({{50}}, {{1, 1}});  // one record: all planes dot at 100
    Handle h = OpenHandle();
    const BinParams p = Params(0, four, 8, words.data());
    ASSERT_EQ(BinInit2(&p, h.get()), 0);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(Binarise(h.get(), in, Whole(8), 1, 0, plane)[0], 0xFF);
  }
  {
    const auto words = WordSet({{50}, {150}, {50}, {150}}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    Handle h = OpenHandle();
    const BinParams p = Params(0, four, 8, words.data());
    ASSERT_EQ(BinInit2(&p, h.get()), 0);
    for (int plane = 0; plane < 4; ++plane) {
      EXPECT_EQ(Binarise(h.get(), in, Whole(8), 1, 0, plane)[0], plane % 2 == 0 ? 0xFF : 0x00) << plane;
    }
  }
  {
    // A caller set of one record for four planes: every plane uses it.
    const OneMatrix m(1, 1, {{150}});
    Handle h = SetUp3(m, four, 8);
    for (int plane = 0; plane < 4; ++plane) {
      EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(8, 151), Whole(8), 1, 0, plane)[0], 0xFF);
    }
  }
}

// A 4 x 2 matrix: row 0 thresholds 31, 95, 159, 223; row 1 shifted by two.
const OneMatrix& Ramp4x2() {
  static const OneMatrix m(4, 2, {{31, 95, 159, 223, 159, 223, 31, 95}});
  return m;
}

TEST(DitherPatterns, ConstantAndRampLinesAtOneBit) {
  Handle h = SetUp3(Ramp4x2(), {{1, 2}}, 16);
  // Constant 128 dots where the threshold is 31 or 95: 1100 per row 0.
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(16, 128), Whole(16, 0), 2), std::vector<uint8_t>({0xCC, 0xCC}));
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(16, 128), Whole(16, 1), 2), std::vector<uint8_t>({0x33, 0x33}));
  // Line 2 uses row 0 again (2 mod height 2).
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(16, 128), Whole(16, 2), 2), std::vector<uint8_t>({0xCC, 0xCC}));
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(16, 0), Whole(16, 0), 2, 0xFF), std::vector<uint8_t>({0x00, 0x00}));
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(16, 255), Whole(16, 0), 2), std::vector<uint8_t>({0xFF, 0xFF}));
  // A ramp 0, 16, ..., 240 on row 0, pixel i in column i mod 4: dots where
  // 16i exceeds the column's threshold. Column 0 (31): i = 4, 8, 12;
  // column 1 (95): i = 9, 13; column 2 (159): i = 10, 14; column 3 (223):
  // i = 15.
  std::vector<uint8_t> ramp(16);
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<uint8_t>(16 * i);
  EXPECT_EQ(Binarise(h.get(), ramp, Whole(16, 0), 2), std::vector<uint8_t>({0x08, 0xEF}));
}

TEST(DitherPatterns, MultiLevelAtTwoAndFourBits) {
  // Three layers 60, 120, 180 (4 levels, 2 bits): input 0, 61, 121, 181.
  const OneMatrix m3(1, 1, {{60}, {120}, {180}});
  Handle h2 = SetUp3(m3, {{2, 4}}, 8);
  EXPECT_EQ(Binarise(h2.get(), {0, 61, 121, 181}, Whole(4), 1)[0], 0x1B);    // 00 01 10 11
  EXPECT_EQ(Binarise(h2.get(), {61, 121, 181, 60}, Whole(4), 1)[0], 0x6C);   // 01 10 11 00
  EXPECT_EQ(Binarise(h2.get(), {60, 120, 180, 255}, Whole(4), 1)[0], 0x1B);  // equal is not above
  // Sixteen levels at 4 bits: fifteen layers 16k - 1: input 16k gives k.
  std::vector<std::vector<uint8_t>> layers;
  for (int k = 1; k <= 15; ++k) layers.push_back({static_cast<uint8_t>(16 * k - 1)});
  const OneMatrix m15(1, 1, layers);
  Handle h4 = SetUp3(m15, {{4, 16}}, 16);
  std::vector<uint8_t> in(16);
  for (int k = 0; k < 16; ++k) in[k] = static_cast<uint8_t>(k == 0 ? 0 : 16 * k);
  EXPECT_EQ(Binarise(h4.get(), in, Whole(16), 8),
            std::vector<uint8_t>({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  // Two levels at 4 bits: the dot is the field's low bit.
  const OneMatrix m1(1, 1, {{100}});
  Handle h1 = SetUp3(m1, {{4, 2}}, 4);
  EXPECT_EQ(Binarise(h1.get(), {200, 50, 101, 100}, Whole(4), 2, 0xFF), std::vector<uint8_t>({0x10, 0x10}));
}

TEST(DitherPatterns, LevelsComeFromBisectionOverTheLayers) {
  // Every combination of layers below (threshold 0) or not (255) at input
  // 128, one per column. Bisection over three layers probes layer 1, then
  // layer 2 (level 2 + below2) or layer 0 (level below0); over two layers
  // layer 1 (level 2) or layer 0. Where the layers do not rise, that is not
  // the number of layers below.
  std::vector<std::vector<uint8_t>> three(3, std::vector<uint8_t>(8)), two(2, std::vector<uint8_t>(4));
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) three[k][c] = ((c >> k) & 1) ? 0 : 255;
  }
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 2; ++k) two[k][c] = ((c >> k) & 1) ? 0 : 255;
  }
  Handle h3 = SetUp3(OneMatrix(8, 1, three), {{2, 4}}, 8);
  // Columns 0-7: 0, 1, 2, 2, 0, 1, 3, 3.
  EXPECT_EQ(Binarise(h3.get(), std::vector<uint8_t>(8, 128), Whole(8), 2), std::vector<uint8_t>({0x1A, 0x1F}));
  Handle h2 = SetUp3(OneMatrix(4, 1, two), {{2, 3}}, 4);
  // Columns 0-3: 0, 1, 2, 2.
  EXPECT_EQ(Binarise(h2.get(), std::vector<uint8_t>(4, 128), Whole(4), 1)[0], 0x1A);
}

TEST(DitherPatterns, DoubledResolutionOneOrTwoDots) {
  Handle h = SetUp3(Ramp4x2(), {{1, 2}}, 16, true);
  // Dot flag 0: columns 2x and 2x + 1; 128 beats 31 and 95: pixel pairs
  // 11, 00, 11, 00.
  Span s = Whole(4, 0);
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, 128), s, 1)[0], 0xCC);
  // Dot flag 1: column x, one dot in the pair's first bit: 10 10 00 00.
  s.dotFlag = 1;
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(4, 128), s, 1)[0], 0xA0);
  // At x offset 1 with dot flag 0 the columns start at 2 (mod 4).
  s = Whole(3, 0);
  s.xOffset = 1;
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(3, 128), s, 1, 0xFF)[0], 0xCC);  // 11 00 11 00: first pair kept
}

TEST(DitherSpans, OffsetAndSkipsTouchOnlyTheSpan) {
  // x offset 13, left skip 3: the first compared pixel sits at bit 16 and
  // uses column 16 mod 5 = 1; bits 0 to 12 stay as they were.
  const OneMatrix m(5, 1, {{200, 10, 200, 200, 200}});
  Handle h = SetUp3(m, {{1, 2}}, 40);
  Span s;
  s.xOffset = 13;
  s.count = 6;
  s.leftSkip = 3;
  s.rightSkip = 1;
  // Positions 13-15 skipped (0), 16 column 1 (dot), 17 column 2, 18 skipped.
  const auto out = Binarise(h.get(), std::vector<uint8_t>(6, 100), s, 5, 0xFF);
  EXPECT_EQ(out, std::vector<uint8_t>({0xFF, 0xF8, 0x9F, 0xFF, 0xFF}));
}

TEST(DitherSpans, ClippedToTheLineWidth) {
  const OneMatrix m(1, 1, {{0}});
  Handle h = SetUp3(m, {{1, 2}}, 10);
  Span s;
  s.xOffset = 6;
  s.count = 40;  // reaches 36 pixels beyond the line
  const auto out = Binarise(h.get(), std::vector<uint8_t>(40, 9), s, 2, 0x00);
  EXPECT_EQ(out, std::vector<uint8_t>({0x03, 0xC0}));  // positions 6 to 9 only
  s.xOffset = 12;
  EXPECT_EQ(Binarise(h.get(), std::vector<uint8_t>(40, 9), s, 2, 0x00), std::vector<uint8_t>({0, 0}));
}

// Random matrices, formats, strides and spans against the plain model.
TEST(DitherModel, RandomLinesMatchThePlainModel) {
  std::mt19937 rng(16);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const PlaneFormat formats[] = {{1, 2}, {2, 2}, {4, 2}, {2, 3}, {2, 4}, {4, 5}, {4, 9}, {4, 16}, {3, 4}, {8, 16}};
  for (int round = 0; round < 160; ++round) {
    const bool doubled = round % 4 == 3;
    const PlaneFormat f = formats[pick(0, 9)];
    const int layerCount = doubled || f.levels == 2 ? pick(1, 2) : f.levels - 1;
    plain::DitherSetup d;
    d.width = pick(1, round % 5 == 0 ? 40 : 9);
    d.height = pick(1, 5);
    d.bits = f.bitsPerPixel;
    d.levels = f.levels;
    d.doubled = doubled;
    d.lineWidth = pick(1, 120);
    // Layers that do not decrease from one to the next at any cell.
    d.layers.assign(layerCount, std::vector<uint8_t>(d.width * d.height));
    for (size_t c = 0; c < d.layers[0].size(); ++c) {
      std::vector<int> t;
      for (int k = 0; k < layerCount; ++k) t.push_back(pick(0, 255));
      std::sort(t.begin(), t.end());
      for (int k = 0; k < layerCount; ++k) d.layers[k][c] = static_cast<uint8_t>(t[k]);
    }
    const OneMatrix m(d.width, d.height, d.layers);
    const int planes = pick(1, 3);
    const std::vector<PlaneFormat> fs(planes, f);
    Handle h = OpenHandle();
    BinParams3 p = Params3(Params(0, fs, d.lineWidth, m.set->data(), doubled));
    p.params.separatePlanes = static_cast<int16_t>(pick(0, 1));
    ASSERT_EQ(BinInit3(&p, h.get()), 0);
    const int stride = p.params.separatePlanes ? 1 : planes;
    const int plane = pick(0, planes - 1);
    const int fieldBits = doubled ? 2 : f.bitsPerPixel;
    const size_t bytes = LineBytes(d.lineWidth, fieldBits);
    for (int line = 0; line < 6; ++line) {
      Span s;
      s.xOffset = pick(0, d.lineWidth + 2);
      s.count = pick(0, d.lineWidth + 40);
      s.leftSkip = pick(0, 4);
      s.rightSkip = pick(0, 4);
      s.lineNumber = pick(0, 70000) & 0xFFFF;
      s.dotFlag = pick(0, 1);
      std::vector<uint8_t> in(static_cast<size_t>(s.count) * stride + planes);
      for (auto& v : in) v = static_cast<uint8_t>(pick(0, 255));
      if (round % 3 == 0) {
        for (auto& v : in) v = static_cast<uint8_t>((v & 0xF0) | 0x08);
      }
      const uint8_t fill = static_cast<uint8_t>(pick(0, 255));
      testsupport::Guarded out(bytes, fill);
      std::vector<uint8_t> expected(bytes, fill);
      plain::DitherLine(d, s, in.data() + (p.params.separatePlanes ? 0 : plane), stride, expected);
      BinBinary(in.data(), out.data(), static_cast<int16_t>(plane), static_cast<uint16_t>(s.dotFlag),
                static_cast<uint16_t>(s.count), static_cast<uint16_t>(s.leftSkip), static_cast<uint16_t>(s.rightSkip),
                static_cast<uint16_t>(s.End()), static_cast<uint16_t>(s.xOffset), 0, 0,
                static_cast<uint16_t>(s.lineNumber), h.get());
      ASSERT_TRUE(out.GuardsIntact()) << "round " << round;
      ASSERT_EQ(out.Contents(), expected) << "round " << round << " line " << line << " bits " << f.bitsPerPixel
                                          << " levels " << f.levels << " doubled " << doubled << " stride " << stride;
    }
  }
}

// Long stride-1 lines take the 16-pixel path; compare with the plain model.
TEST(DitherModel, LongOneBitLinesMatchThePlainModel) {
  std::mt19937 rng(1616);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int width : {1, 3, 8, 16, 17, 64, 256}) {
    plain::DitherSetup d;
    d.width = width;
    d.height = 3;
    d.bits = 1;
    d.levels = 2;
    d.doubled = false;
    d.lineWidth = 1000;
    d.layers.assign(1, std::vector<uint8_t>(width * 3));
    for (auto& t : d.layers[0]) t = static_cast<uint8_t>(pick(0, 255));
    const OneMatrix m(d.width, d.height, d.layers);
    Handle h = SetUp3(m, {{1, 2}}, d.lineWidth);
    for (int line = 0; line < 8; ++line) {
      Span s;
      s.xOffset = pick(0, 20);
      s.count = pick(30, 990);
      s.leftSkip = pick(0, 9);
      s.rightSkip = pick(0, 9);
      s.lineNumber = line;
      std::vector<uint8_t> in(static_cast<size_t>(s.count));
      for (auto& v : in) v = static_cast<uint8_t>(pick(0, 255));
      std::vector<uint8_t> expected(126, 0x3C);
      plain::DitherLine(d, s, in.data(), 1, expected);
      EXPECT_EQ(Binarise(h.get(), in, s, 126, 0x3C), expected) << width << " " << line;
    }
  }
}

// Every line width from 1 to 200 and a 720-dpi line of 5,760 pixels, at
// every bit width and level count, with layers that rise, layers whose
// first threshold wrapped to 255 (a caller byte of 0) and layers in any
// order, through odd offsets and skips and pixel strides 1 and 3: the
// library against the plain model (by bisection where the layers do not
// rise).
class DitherRows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { forms_.Set(GetParam() ? libbase::kWidestKernelForms : libbase::KernelForms::kScalar); }

 private:
  KernelFormsScope forms_;
};
INSTANTIATE_TEST_SUITE_P(VectorWidths, DitherRows, ::testing::Values(false, true));

TEST_P(DitherRows, EveryWidthAndDepthMatchesThePlainModel) {
  std::mt19937 rng(5760);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Depth {
    PlaneFormat format;
    bool doubled;
  };
  const Depth depths[] = {{{1, 2}, false}, {{2, 2}, false}, {{4, 2}, false},  {{2, 3}, false}, {{2, 4}, false},
                          {{4, 5}, false}, {{4, 9}, false}, {{4, 16}, false}, {{1, 2}, true}};
  enum Order { kRising, kWrapped, kAnyOrder };
  std::vector<int> widths;
  for (int w = 1; w <= 200; ++w) widths.push_back(w);
  widths.push_back(5760);
  for (const int lineWidth : widths) {
    for (const Depth& depth : depths) {
      const PlaneFormat f = depth.format;
      const Order order = static_cast<Order>(pick(0, 2));
      const int layerCount = depth.doubled || f.levels == 2 ? 1 : f.levels - 1;
      plain::DitherSetup d;
      d.width = lineWidth == 5760 ? 64 : pick(1, 40);
      d.height = pick(1, 4);
      d.bits = f.bitsPerPixel;
      d.levels = f.levels;
      d.doubled = depth.doubled;
      d.lineWidth = lineWidth;
      d.bisect = true;
      d.layers.assign(layerCount, std::vector<uint8_t>(d.width * d.height));
      for (size_t c = 0; c < d.layers[0].size(); ++c) {
        std::vector<int> t;
        for (int k = 0; k < layerCount; ++k) t.push_back(pick(0, 255));
        if (order != kAnyOrder) std::sort(t.begin(), t.end());
        if (order == kWrapped && pick(0, 3) == 0) t[0] = 255;
        for (int k = 0; k < layerCount; ++k) d.layers[k][c] = static_cast<uint8_t>(t[k]);
      }
      const OneMatrix m(d.width, d.height, d.layers);
      const int stride = pick(0, 3) == 0 ? 3 : 1;
      const std::vector<PlaneFormat> fs(stride, f);
      Handle h = OpenHandle();
      BinParams3 p = Params3(Params(0, fs, lineWidth, m.set->data(), depth.doubled));
      p.params.separatePlanes = stride == 1 ? 1 : 0;
      ASSERT_EQ(BinInit3(&p, h.get()), 0);
      const int plane = stride == 1 ? 0 : 1;
      const size_t bytes = LineBytes(lineWidth, depth.doubled ? 2 : f.bitsPerPixel);
      for (int line = 0; line < 3; ++line) {
        Span s;
        s.xOffset = line == 0 ? 0 : 2 * pick(0, 5) + 1;
        s.count = line == 0 ? lineWidth : pick(0, lineWidth + 3);
        s.leftSkip = line == 0 ? 0 : 2 * pick(0, 3) + 1;
        s.rightSkip = line == 0 ? 0 : 2 * pick(0, 3) + 1;
        s.lineNumber = pick(0, 65535);
        s.dotFlag = pick(0, 1);
        std::vector<uint8_t> in(static_cast<size_t>(s.count) * stride + stride);
        for (auto& v : in) v = static_cast<uint8_t>(pick(0, 255));
        const uint8_t fill = static_cast<uint8_t>(pick(0, 255));
        testsupport::Guarded out(bytes, fill);
        std::vector<uint8_t> expected(bytes, fill);
        plain::DitherLine(d, s, in.data() + plane, stride, expected);
        BinBinary(in.data(), out.data(), static_cast<int16_t>(plane), static_cast<uint16_t>(s.dotFlag),
                  static_cast<uint16_t>(s.count), static_cast<uint16_t>(s.leftSkip), static_cast<uint16_t>(s.rightSkip),
                  static_cast<uint16_t>(s.End()), static_cast<uint16_t>(s.xOffset), 0, 0,
                  static_cast<uint16_t>(s.lineNumber), h.get());
        ASSERT_TRUE(out.GuardsIntact()) << lineWidth;
        ASSERT_EQ(out.Contents(), expected)
            << "width " << lineWidth << " line " << line << " bits " << f.bitsPerPixel << " levels " << f.levels
            << " doubled " << depth.doubled << " order " << order << " stride " << stride;
      }
    }
  }
}

}  // namespace

// The conversion exports worked by hand: the interpolation in each
// tetrahedron and on ties, the white shortcut and the preset white entry,
// byte positions of every packed layout, the pixel call's value layouts,
// on-dot black, and the refusals, spans and steps of the entry points.
#include <gtest/gtest.h>

#include "colour4/api/tintmatch4.h"
#include "colour4/tests/fixture.h"
#include "testsupport/buffers.h"

namespace {

using namespace colour4;
using namespace colour4_test;

const std::vector<uint8_t> kTwoNodes = {0, 255};

// Four channels on the nodes 0 and 255 whose corners tell the tetrahedra
// apart: channel 0 is 255 at (1,1,0) only, channel 1 at (0,1,1), channel 2
// at (1,0,1); channel 3 holds 0 40 80 120 160 200 240 20 at (0,0,0) (1,0,0)
// (0,1,0) (0,0,1) (1,1,0) (1,0,1) (0,1,1) (1,1,1).
std::vector<uint8_t> CornerTable() {
  return PlanarNodes(kTwoNodes, 4, [](int ch, uint8_t x, uint8_t y, uint8_t z) -> uint8_t {
    const int i = x == 255, j = y == 255, l = z == 255;
    const int corner = i * 4 + j * 2 + l;
    static const uint8_t k3[8] = {0, 120, 80, 240, 40, 200, 160, 20};  // by i*4 + j*2 + l
    switch (ch) {
      case 0: return corner == 6 ? 255 : 0;
      case 1: return corner == 3 ? 255 : 0;
      case 2: return corner == 5 ? 255 : 0;
      default: return k3[corner];
    }
  });
}

// Channel j holds 10 j + 5 at every node.
std::vector<uint8_t> ConstantTable(int channels) {
  return PlanarNodes(kTwoNodes, channels,
                     [](int ch, uint8_t, uint8_t, uint8_t) { return static_cast<uint8_t>(10 * ch + 5); });
}

class Convert : public Tm4Test {
 protected:
  void TearDown() override {
    WC4Close(c_);
    Tm4Test::TearDown();
  }
  // A context of the record with `key` (0 four inks, 1 six, 2 seven, 3
  // black, 4 three) over the given ink tables; adjustment on, identity
  // curves: the grid coordinates are the input R, G, B.
  void Open(int16_t key, World w, int16_t adjust = 1, int16_t rgbOutput = 0) {
    Install(w);
    colour::WC4Params p = Params(key, adjust);
    p.rgbOutput = rgbOutput;
    ASSERT_GE(WC4Init(&c_, &p), 0);
  }
  static World WithTables(std::vector<uint8_t> four, std::vector<uint8_t> six = {}, std::vector<uint8_t> seven = {}) {
    World w;
    w.tables[InkTableFor(4)] = ColourTableNodes(kTwoNodes, four);
    if (!six.empty()) w.tables[InkTableFor(6)] = ColourTableNodes(kTwoNodes, six);
    if (!seven.empty()) w.tables[InkTableFor(7)] = ColourTableNodes(kTwoNodes, seven);
    return w;
  }
  // Converts R, G, B pixels (type 3) to C, M, Y, K (type 13).
  std::vector<uint8_t> Cmyk(const std::vector<uint8_t>& rgb) {
    const int n = static_cast<int>(rgb.size() / 3);
    std::vector<uint8_t> out(4 * n, 0xEE);
    EXPECT_EQ(WC4BitmapColorConversion(3, 13, rgb.data(), out.data(), static_cast<int16_t>(n), 0, 0, 0, c_), 0);
    return out;
  }
  WC4Context* c_ = nullptr;
};

TEST_F(Convert, EachTetrahedronAndTheTies) {
  Open(0, WithTables(CornerTable()));
  // Fractions on nodes 0 and 255: f(v) = (v * 65536 + 127) / 255, so
  // f(50) = 12850, f(100) = 25700, f(200) = 51401. For (200, 100, 50) the
  // path is X, Y, Z: channel 0 is 255 (fY - fZ) / 65536 = 50 rounded, and
  // channel 3 is (40 (fX - fY) + 160 (fY - fZ) + 20 fZ) / 65536 = 51.
  const struct {
    uint8_t r, g, b;
    uint8_t cmyk[4];
  } cases[] = {
      {200, 100, 50, {50, 0, 0, 51}},  // fY > fZ, fX > fZ, fX > fY: X, Y, Z
      {100, 200, 50, {50, 0, 0, 67}},  // fY > fZ, fX > fZ, fX <= fY: Y, X, Z
      {50, 200, 100, {0, 50, 0, 82}},  // fY > fZ, fX <= fZ: Y, Z, X
      {200, 50, 100, {0, 0, 50, 59}},  // fY <= fZ, fX > fZ: X, Z, Y
      {100, 50, 200, {0, 0, 50, 90}},  // fY <= fZ, fX <= fZ, fX > fY: Z, X, Y
      {50, 100, 200, {0, 50, 0, 98}},  // fY <= fZ, fX <= fZ, fX <= fY: Z, Y, X
      {150, 150, 60, {90, 0, 0, 61}},  // fX = fY: both neighbours agree
      {60, 150, 150, {0, 90, 0, 89}},  // fY = fZ
      {150, 60, 150, {0, 0, 90, 75}},  // fX = fZ
      {120, 120, 120, {0, 0, 0, 9}},   // all equal: 20 f / 65536
      {0, 0, 0, {0, 0, 0, 0}},         // on a node: its bytes
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Cmyk({k.r, k.g, k.b}), std::vector<uint8_t>(k.cmyk, k.cmyk + 4))
        << int(k.r) << " " << int(k.g) << " " << int(k.b);
  }
}

TEST_F(Convert, WhiteComesFromThePresetEntryUntilAColourTakesIt) {
  Open(0, WithTables(CornerTable()));
  // White at the start of a run and again: no ink. 239, 255, 255 shares
  // white's entry (low nibbles 15) and replaces it; white is then computed
  // from the table: the last node, channel 3 = 20.
  EXPECT_EQ(Cmyk({255, 255, 255, 255, 255, 255}), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(Cmyk({1, 2, 3, 255, 255, 255}), std::vector<uint8_t>({0, 1, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Cmyk({239, 255, 255, 255, 255, 255}), std::vector<uint8_t>({0, 16, 0, 34, 0, 0, 0, 20}));
  EXPECT_EQ(Cmyk({255, 255, 255}), std::vector<uint8_t>({0, 0, 0, 0})) << "a run still starts from white";
  EXPECT_EQ(Cmyk({1, 2, 3, 255, 255, 255}), std::vector<uint8_t>({0, 1, 0, 1, 0, 0, 0, 20}));
}

TEST_F(Convert, PixelsSharingAnEntryAreEachComputed) {
  Open(0, WithTables(CornerTable()));
  // 16, 32, 48 and 32, 48, 64 have the same low nibbles.
  EXPECT_EQ(Cmyk({16, 32, 48, 32, 48, 64, 16, 32, 48}),
            std::vector<uint8_t>({0, 16, 0, 24, 0, 16, 0, 25, 0, 16, 0, 24}));
}

TEST_F(Convert, PackedLayoutsPutEachInkInItsByte) {
  Open(2, WithTables(ConstantTable(4), ConstantTable(6), ConstantTable(7)));
  // Inks C 5, M 15, Y 25, K 35, extras 45, 55, 65.
  const uint8_t rgb[3] = {10, 20, 30};
  const struct {
    int32_t type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {16, {5, 15, 25, 35, 45, 55}},
      {18, {35, 25, 15, 5, 55, 45}},
      {19, {5, 15, 25, 35, 45, 55, 65}},
      {21, {35, 25, 15, 5, 65, 55, 45}},
  };
  for (const auto& k : cases) {
    testsupport::Guarded out(k.bytes.size());
    EXPECT_EQ(WC4BitmapColorConversion(3, k.type, rgb, out.data(), 1, 0, 0, 0, c_), 0);
    EXPECT_EQ(out.Contents(), k.bytes) << k.type;
    EXPECT_TRUE(out.GuardsIntact());
  }
}

TEST_F(Convert, ASixInkCallOnASevenInkContextCachesAllSevenInks) {
  Open(2, WithTables(ConstantTable(4), ConstantTable(6), ConstantTable(7)));
  const uint8_t rgb[3] = {10, 20, 30};
  uint8_t six[6], seven[7];
  ASSERT_EQ(WC4BitmapColorConversion(3, 16, rgb, six, 1, 0, 0, 0, c_), 0);
  ASSERT_EQ(WC4BitmapColorConversion(3, 19, rgb, seven, 1, 0, 0, 0, c_), 0);  // a cache hit
  EXPECT_EQ(seven[6], 65);
}

TEST_F(Convert, FourInkPackingsAndPlanes) {
  Open(0, WithTables(ConstantTable(4)));
  const uint8_t rgb[3] = {10, 20, 30};
  uint8_t cmyk[4], kymc[4];
  ASSERT_EQ(WC4BitmapColorConversion(3, 13, rgb, cmyk, 1, 0, 0, 0, c_), 0);
  ASSERT_EQ(WC4BitmapColorConversion(3, 15, rgb, kymc, 1, 0, 0, 0, c_), 0);
  EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 4), std::vector<uint8_t>({5, 15, 25, 35}));
  EXPECT_EQ(std::vector<uint8_t>(kymc, kymc + 4), std::vector<uint8_t>({35, 25, 15, 5}));
  uint8_t planes[4][1];
  colour::LineBuffers lines{3, rgb, {planes[0], planes[1], planes[2], planes[3]}};
  ASSERT_EQ(WC4LineColorConversion(&lines, 1, 0, 0, 0, c_), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(planes[j][0], 10 * j + 5);
}

TEST_F(Convert, SpansStartSourceAndOutputAtLeft) {
  Open(0, WithTables(ConstantTable(4)));
  // Width 10, left 2, right 3: pixels 2 to 6.
  std::vector<uint8_t> rgb(30, 0);
  for (int i = 0; i < 10; ++i) rgb[3 * i] = static_cast<uint8_t>(i + 1);
  testsupport::Exact src(rgb);
  testsupport::Guarded out(40, 0xAB);
  ASSERT_EQ(WC4BitmapColorConversion(3, 13, src.data(), out.data(), 10, 2, 3, 0, c_), 0);
  EXPECT_TRUE(out.GuardsIntact());
  for (int i = 0; i < 10; ++i) {
    const bool inside = i >= 2 && i <= 6;
    EXPECT_EQ(out[4 * i], inside ? 5 : 0xAB) << i;
    EXPECT_EQ(out[4 * i + 3], inside ? 35 : 0xAB) << i;
  }
  // Negative skips count as 0; a run of no pixels writes nothing.
  testsupport::Guarded all(40, 0xAB);
  ASSERT_EQ(WC4BitmapColorConversion(3, 13, src.data(), all.data(), 10, -4, -1, 0, c_), 0);
  EXPECT_EQ(all[0], 5);
  EXPECT_EQ(all[39], 35);
  EXPECT_TRUE(all.GuardsIntact());
  testsupport::Guarded none(40, 0xAB);
  ASSERT_EQ(WC4BitmapColorConversion(3, 13, src.data(), none.data(), 10, 6, 4, 0, c_), 0);
  ASSERT_EQ(WC4BitmapColorConversion(3, 13, src.data(), none.data(), 10, 8, 8, 0, c_), 0);
  EXPECT_EQ(none.Contents(), std::vector<uint8_t>(40, 0xAB));
}

TEST_F(Convert, StepsDefaultToTheInputPixelSize) {
  Open(0, WithTables(CornerTable()));
  // Two pixels of type 5 (X, R, G, B), then the same two 6 bytes apart.
  const std::vector<uint8_t> packed = {9, 200, 100, 50, 9, 100, 200, 50};
  const std::vector<uint8_t> spaced = {9, 200, 100, 50, 7, 7, 9, 100, 200, 50, 7, 7};
  uint8_t a[8], b[8];
  ASSERT_EQ(WC4BitmapColorConversion(5, 13, packed.data(), a, 2, 0, 0, 0, c_), 0);
  ASSERT_EQ(WC4BitmapColorConversion(5, 13, spaced.data(), b, 2, 0, 0, 6, c_), 0);
  const std::vector<uint8_t> expect = {50, 0, 0, 51, 50, 0, 0, 67};
  EXPECT_EQ(std::vector<uint8_t>(a, a + 8), expect);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), expect);
}

TEST_F(Convert, RefusalsWriteNothing) {
  Open(0, WithTables(ConstantTable(4)));
  const uint8_t rgb[3] = {10, 20, 30};
  testsupport::Guarded out(8, 0xAB);
  for (int32_t type : {16, 18, 19, 21, 2, 4, 7, 10, 14, 22, 99, -1}) {
    EXPECT_EQ(WC4BitmapColorConversion(3, type, rgb, out.data(), 1, 0, 0, 0, c_), -128) << type;
  }
  EXPECT_EQ(WC4BitmapColorConversion(3, 13, nullptr, out.data(), 1, 0, 0, 0, c_), -128);
  EXPECT_EQ(WC4BitmapColorConversion(3, 13, rgb, nullptr, 1, 0, 0, 0, c_), -128);
  EXPECT_EQ(WC4BitmapColorConversion(3, 13, rgb, out.data(), 1, 0, 0, 0, nullptr), -128);
  WC4Context unset{};
  EXPECT_EQ(WC4BitmapColorConversion(3, 13, rgb, out.data(), 1, 0, 0, 0, &unset), -128) << "no context marker";
  colour::LineBuffers lines{3, rgb, {out.data(), out.data(), nullptr, out.data()}};
  EXPECT_EQ(WC4LineColorConversion(&lines, 1, 0, 0, 0, c_), -128) << "a plane the kind needs is null";
  EXPECT_EQ(WC4LineColorConversion(nullptr, 1, 0, 0, 0, c_), -128);
  EXPECT_EQ(out.Contents(), std::vector<uint8_t>(8, 0xAB));
  // Input types without a kernel convert nothing and succeed.
  for (int32_t input : {4, 7, 10, 6, 11, 13}) {
    EXPECT_EQ(WC4BitmapColorConversion(input, 13, rgb, out.data(), 1, 0, 0, 4, c_), 0) << input;
    colour::LineBuffers any{input, rgb, {out.data(), out.data(), out.data(), out.data()}};
    EXPECT_EQ(WC4LineColorConversion(&any, 1, 0, 0, 0, c_), 0) << input;
  }
  EXPECT_EQ(out.Contents(), std::vector<uint8_t>(8, 0xAB));
  uint32_t result = 0x12345678;
  EXPECT_EQ(WC4PixelColorConversion(0, 5, 0x102030, &result, c_), -128) << "5 needs output kind 3";
  EXPECT_EQ(WC4PixelColorConversion(0, 22, 0x102030, &result, c_), -128);
  EXPECT_EQ(result, 0x12345678u);
}

TEST_F(Convert, OtherKindsRefuseTheFamiliesTheyDoNotServe) {
  World w = WithTables(ConstantTable(4), ConstantTable(6), ConstantTable(7));
  Install(w);
  const uint8_t rgb[3] = {10, 20, 30};
  uint8_t out[8], planes[7][1];
  uint32_t result = 7;
  colour::LineBuffers lines{3, rgb, {planes[0], planes[1], planes[2], planes[3], planes[4], planes[5], planes[6]}};
  colour::WC4Params p = Params(4);  // output kind 3
  ASSERT_EQ(WC4Init(&c_, &p), 1);
  EXPECT_EQ(WC4LineColorConversion(&lines, 1, 0, 0, 0, c_), -128) << "kind 3 has no planes";
  EXPECT_EQ(WC4BitmapColorConversion(3, 13, rgb, out, 1, 0, 0, 0, c_), 0) << "kind 3 packs CMYK";
  WC4Close(c_);
  p = Params(2);  // seven inks
  ASSERT_EQ(WC4Init(&c_, &p), 1);
  EXPECT_EQ(WC4BitmapColorConversion(3, 13, rgb, out, 1, 0, 0, 0, c_), -128);
  EXPECT_EQ(WC4BitmapColorConversion(3, 1, rgb, out, 1, 0, 0, 0, c_), -128);
  EXPECT_EQ(WC4PixelColorConversion(0, 13, 0x102030, &result, c_), -128);
  EXPECT_EQ(WC4OnDotBlack(planes[0], planes[1], planes[2], planes[3], 8, 0, 0, 0, c_), -128);
  EXPECT_EQ(result, 7u);
}

TEST_F(Convert, BlackFromGray) {
  World w = WithTables(ConstantTable(4));
  Open(3, w, 0);  // black only, no adjustment: the density curve
  // K = black balance[density[g]]: density[0] = 255, density[128] = 54.
  const uint8_t gray[3] = {0, 128, 255};
  uint8_t k11[3], k9[3];
  testsupport::Guarded k12(12, 0xAB);
  ASSERT_EQ(WC4BitmapColorConversion(9, 11, gray, k11, 3, 0, 0, 0, c_), 0);
  ASSERT_EQ(WC4BitmapColorConversion(9, 9, gray, k9, 3, 0, 0, 0, c_), 0);
  ASSERT_EQ(WC4BitmapColorConversion(9, 12, gray, k12.data(), 3, 0, 0, 0, c_), 0);
  EXPECT_EQ(std::vector<uint8_t>(k11, k11 + 3), std::vector<uint8_t>({255, 54, 0}));
  EXPECT_EQ(std::vector<uint8_t>(k9, k9 + 3), std::vector<uint8_t>({0, 201, 255}));
  EXPECT_EQ(k12.Contents(), std::vector<uint8_t>(12, 0xAB)) << "type 12 is accepted and left alone";
  testsupport::Guarded untouched(3, 0xAB);
  EXPECT_EQ(WC4BitmapColorConversion(3, 11, gray, untouched.data(), 1, 0, 0, 0, c_), 0) << "colour input";
  EXPECT_EQ(untouched.Contents(), std::vector<uint8_t>(3, 0xAB));
  uint8_t plane[3] = {1, 1, 1};
  colour::LineBuffers lines{9, gray, {nullptr, nullptr, nullptr, plane}};
  ASSERT_EQ(WC4LineColorConversion(&lines, 3, 0, 0, 0, c_), 0);
  EXPECT_EQ(std::vector<uint8_t>(plane, plane + 3), std::vector<uint8_t>({255, 54, 0}));
  uint32_t result = 0;
  ASSERT_EQ(WC4PixelColorConversion(0, 22, 0x80123456u, &result, c_), 0);
  EXPECT_EQ(result, 201u << 24) << "gray 128 in the high byte, 255 - K back there";
}

TEST_F(Convert, PixelCallLayouts) {
  Open(0, WithTables(ConstantTable(4)));
  uint32_t result = 0;
  // Inks C 5, M 15, Y 25, K 35 for any colour but white.
  ASSERT_EQ(WC4PixelColorConversion(0, 13, 0xFF102030u, &result, c_), 0);
  EXPECT_EQ(result, 35u | (25u << 8) | (15u << 16) | (5u << 24)) << "K in bits 0-7 ... C in 24-31";
  ASSERT_EQ(WC4PixelColorConversion(0, 15, 0xFF102030u, &result, c_), 0);
  EXPECT_EQ(result, 5u | (15u << 8) | (25u << 16) | (35u << 24)) << "C in bits 0-7 ... K in 24-31";
  WC4Close(c_);
  c_ = nullptr;
  Open(4, WithTables(ConstantTable(4)));  // output kind 3, through the table
  // R = 255 - (C + K) = 215, G = 255 - (M + K) = 205, B = 255 - (Y + K) = 195.
  ASSERT_EQ(WC4PixelColorConversion(0, 5, 0xFF102030u, &result, c_), 0);
  EXPECT_EQ(result, (215u << 16) | (205u << 8) | 195u) << "R G B in bits 16, 8, 0; the top byte 0";
  ASSERT_EQ(WC4PixelColorConversion(0, 2, 0xFF102030u, &result, c_), 0);
  EXPECT_EQ(result, 215u | (205u << 8) | (195u << 16)) << "R G B from bit 0 up";
}

TEST_F(Convert, CurvesOnlyRgb) {
  Open(1, WithTables(ConstantTable(4), ConstantTable(6)), 1, 1);  // RGB output word 1
  ASSERT_EQ(WC4InitColorConversion(c_, 0, nullptr), 3);
  // Identity settings: R = 255 - min(255, c' + k') is the input R.
  const uint8_t bgr[6] = {30, 20, 10, 3, 2, 1};
  uint8_t out[8] = {0, 0, 0, 0xAB, 0, 0, 0, 0xAB};
  ASSERT_EQ(WC4BitmapColorConversion(0, 1, bgr, out, 2, 0, 0, 0, c_), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>({30, 20, 10, 0xAB, 3, 2, 1, 0xAB}));
  uint8_t gray[1] = {7}, o[3] = {9, 9, 9};
  EXPECT_EQ(WC4BitmapColorConversion(9, 3, gray, o, 1, 0, 0, 0, c_), 0) << "gray has no curves-only kernel";
  EXPECT_EQ(o[0], 9);
  uint32_t result = 0;
  ASSERT_EQ(WC4PixelColorConversion(0, 2, 0x00030201u, &result, c_), 0);
  EXPECT_EQ(result, 0x00030201u);
}

TEST_F(Convert, OnDotBlack) {
  Open(3, WithTables(ConstantTable(4)));  // black only: invert the K span
  uint8_t k[2] = {0xF0, 0x0F};
  ASSERT_EQ(WC4OnDotBlack(nullptr, nullptr, nullptr, k, 16, 3, 2, 0, c_), 0);
  EXPECT_EQ(k[0], 0xEF) << "bits 3-7 inverted";
  EXPECT_EQ(k[1], 0xF3) << "bits 8-13 inverted";
  WC4Close(c_);
  c_ = nullptr;
  Open(0, WithTables(ConstantTable(4)));
  // 1 = no ink in: K where all three have ink; C, M, Y where they have ink
  // and K is not set.
  uint8_t c = 0x0F, m = 0x33, y = 0x55, kk = 0xFF;
  ASSERT_EQ(WC4OnDotBlack(&c, &m, &y, &kk, 8, 0, 0, 0, c_), 0);
  EXPECT_EQ(kk, 0x80);
  EXPECT_EQ(c, 0x70);
  EXPECT_EQ(m, 0x4C);
  EXPECT_EQ(y, 0x2A);
  EXPECT_EQ(WC4OnDotBlack(&c, &m, nullptr, &kk, 8, 0, 0, 0, c_), -128);
}

}  // namespace

// RGB-to-RGB correction worked by hand: the gamma of each colour-matching
// mode through an identity table, the white shortcut, the 5-5-5 form, in
// place and into a second buffer, the layouts whose offsets coincide, the
// pixel call, and a context without a correction table.
#include <gtest/gtest.h>

#include "colour4/api/tintmatch4.h"
#include "colour4/tests/fixture.h"
#include "testsupport/buffers.h"

namespace {

using namespace colour4;
using namespace colour4_test;

class Correct : public Tm4Test {
 protected:
  void TearDown() override {
    WC4Close(c_);
    Tm4Test::TearDown();
  }
  void Open(World w, int16_t gamma, int16_t mode = 0, int16_t adjust = 1) {
    Install(w);
    colour::WC4Params p = Params(0, adjust);
    p.gamma = gamma;
    p.matchingMode = mode;
    ASSERT_GE(WC4Init(&c_, &p), 0);
  }
  std::vector<uint8_t> Rgb(std::vector<uint8_t> px) {
    EXPECT_EQ(WC4BitmapColorCorrection(3, px.data(), px.data(), static_cast<int16_t>(px.size() / 3), 0, 0, c_), 0);
    return px;
  }
  WC4Context* c_ = nullptr;
};

// On the default nodes an identity table gives back its grid coordinates
// exactly, so the correction shows the input curve alone.
TEST_F(Correct, EachGammaThroughAnIdentityTable) {
  // 255 (v / 255)^(g / 1.4) rounded, at v = 64, 128, 200.
  const struct {
    int16_t gamma, mode;
    uint8_t out[3];
  } cases[] = {
      {10, 0, {95, 156, 214}}, {14, 0, {64, 128, 200}}, {18, 0, {43, 105, 187}},
      {22, 0, {29, 86, 174}},  {22, 2, {29, 86, 174}},  // mode 2's table (no header) takes the gamma too
      {22, 3, {64, 128, 200}},                          // mode 3: gamma 1.4 whatever the block says
      {16, 0, {64, 128, 200}},                          // no curve of its own: the identity
  };
  for (const auto& k : cases) {
    Open(World{}, k.gamma, k.mode);
    EXPECT_EQ(Rgb({64, 128, 200}), std::vector<uint8_t>(k.out, k.out + 3)) << k.gamma << " mode " << k.mode;
    WC4Close(c_);
    c_ = nullptr;
  }
}

// A table whose every node holds R 10, G 20, B 30.
World ConstantCorrection() {
  World w;
  w.tables[kCorrection0] = ColourTableBare(PlanarNodes(
      DefaultNodes(), 3, [](int ch, uint8_t, uint8_t, uint8_t) { return static_cast<uint8_t>(10 * (ch + 1)); }));
  return w;
}

TEST_F(Correct, WhiteAtTheStartIsNotLookedUp) {
  Open(ConstantCorrection(), 14);
  EXPECT_EQ(Rgb({255, 255, 255, 1, 2, 3, 255, 255, 255}),
            std::vector<uint8_t>({255, 255, 255, 10, 20, 30, 255, 255, 255}))
      << "white at the start and from the preset white entry";
  std::vector<uint8_t> w555 = {0xFF, 0x7F, 0x00, 0x04};  // 0x7FFF, then 0x0400
  ASSERT_EQ(WC4BitmapColorCorrection(4, w555.data(), w555.data(), 2, 0, 0, c_), 0);
  // 10, 20, 30 pack to ((8 << 7) | (16 << 2) | (30 >> 3)) = 0x0443.
  EXPECT_EQ(w555, std::vector<uint8_t>({0xFF, 0x7F, 0x43, 0x04}));
}

TEST_F(Correct, The555FormExpandsCorrectsAndClearsBit15) {
  Open(World{}, 14);
  // R5 10, G5 20, B5 5 expand to 82, 165, 41; the identity keeps them and
  // packing takes their top five bits again: 0x2A85. With bit 15 set the
  // same comes back with it clear.
  std::vector<uint8_t> w = {0x85, 0x2A, 0x85, 0xAA, 0xFF, 0xFF};
  testsupport::Exact src(w);
  testsupport::Guarded out(6, 0x11);
  ASSERT_EQ(WC4BitmapColorCorrection(4, src.data(), out.data(), 3, 0, 0, c_), 0);
  EXPECT_EQ(out.Contents(), std::vector<uint8_t>({0x85, 0x2A, 0x85, 0x2A, 0xFF, 0x7F}));
  EXPECT_TRUE(out.GuardsIntact());
}

TEST_F(Correct, IntoASecondBufferOnlyTheChannelsAreWritten) {
  Open(ConstantCorrection(), 14);
  const std::vector<uint8_t> bgrx = {1, 2, 3, 99, 4, 5, 6, 98};
  testsupport::Exact src(bgrx);
  testsupport::Guarded out(8, 0x77);
  ASSERT_EQ(WC4BitmapColorCorrection(1, src.data(), out.data(), 2, 0, 0, c_), 0);
  EXPECT_EQ(out.Contents(), std::vector<uint8_t>({30, 20, 10, 0x77, 30, 20, 10, 0x77})) << "byte 3 keeps its value";
  EXPECT_EQ(std::vector<uint8_t>(src.data(), src.data() + 8), bgrx) << "the source is not written";
  // Types 9 and 11 read one byte as R, G and B; B is written last.
  uint8_t gray[2] = {100, 200};
  ASSERT_EQ(WC4BitmapColorCorrection(9, gray, gray, 2, 0, 0, c_), 0);
  EXPECT_EQ(gray[0], 30);
  EXPECT_EQ(gray[1], 30);
  // Spans: width 4, left 1, right 2 corrects pixel 1 only.
  std::vector<uint8_t> rgb = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  ASSERT_EQ(WC4BitmapColorCorrection(3, rgb.data(), rgb.data(), 4, 1, 2, c_), 0);
  EXPECT_EQ(rgb, std::vector<uint8_t>({1, 1, 1, 10, 20, 30, 3, 3, 3, 4, 4, 4}));
}

TEST_F(Correct, TypesWithoutRGBArePassedOver) {
  Open(ConstantCorrection(), 14);
  testsupport::Guarded px(8, 0x33);
  for (int32_t type : {6, 7, 8, 10, 14, 17, 20, 23, -1}) {
    EXPECT_EQ(WC4BitmapColorCorrection(type, px.data(), px.data(), 2, 0, 0, c_), 0) << type;
  }
  EXPECT_EQ(px.Contents(), std::vector<uint8_t>(8, 0x33));
  EXPECT_EQ(WC4BitmapColorCorrection(3, nullptr, px.data(), 2, 0, 0, c_), -128);
  EXPECT_EQ(WC4BitmapColorCorrection(3, px.data(), px.data(), 2, 0, 0, nullptr), -128);
}

TEST_F(Correct, ThePixelCall) {
  Open(World{}, 22);
  uint32_t result = 0xDEAD;
  // Type 2: R in bits 0-7; type 5: R in bits 16-23. 128 -> 86, 64 -> 29, 200 -> 174.
  ASSERT_EQ(WC4PixelColorCorrection(2, 0xFFC84080u, &result, c_), 0);
  EXPECT_EQ(result, 86u | (29u << 8) | (174u << 16)) << "bits 24-31 zero";
  ASSERT_EQ(WC4PixelColorCorrection(5, 0xFF8040C8u, &result, c_), 0);
  EXPECT_EQ(result, 174u | (29u << 8) | (86u << 16));
  EXPECT_EQ(WC4PixelColorCorrection(3, 0x808080u, &result, c_), -128);
  EXPECT_EQ(result, 0u) << "the result is cleared first";
}

TEST_F(Correct, WithoutACorrectionTableThePixelsStay) {
  Open(ConstantCorrection(), 14, 0, 0);  // no colour adjustment: no table
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(WC4BitmapColorCorrection(3, rgb.data(), rgb.data(), 2, 0, 0, c_), 0);
  EXPECT_EQ(rgb, std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
  testsupport::Guarded out(8, 0x44);
  const uint8_t bgrx[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(WC4BitmapColorCorrection(1, const_cast<uint8_t*>(bgrx), out.data(), 2, 0, 0, c_), 0);
  EXPECT_EQ(out.Contents(), std::vector<uint8_t>({1, 2, 3, 0x44, 5, 6, 7, 0x44})) << "the channels copied";
  const uint8_t w[2] = {0x34, 0x92};
  uint8_t o[2] = {0, 0};
  ASSERT_EQ(WC4BitmapColorCorrection(4, const_cast<uint8_t*>(w), o, 1, 0, 0, c_), 0);
  EXPECT_EQ(o[0], 0x34);
  EXPECT_EQ(o[1], 0x92) << "a 5-5-5 word as it was, bit 15 too";
  uint32_t result = 0;
  ASSERT_EQ(WC4PixelColorCorrection(5, 0x00102030u, &result, c_), 0);
  EXPECT_EQ(result, 0x00102030u);
}

}  // namespace

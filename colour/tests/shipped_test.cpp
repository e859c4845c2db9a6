// The shipped tables at work: what a user of the library sees on plain
// input through the generation-4 interface, and the seven-ink lattice on a
// gray ramp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "colour/api/tintmatch.h"
#include "colour/context/closecontext.h"
#include "colour/context/legacycontext.h"
#include "colour/kernels/sevenink.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "owntable_fixture.h"
#include "platform/memory.h"
#include "standin_root.h"
#include "testsupport/params.h"

using colour::WC4Params;
using colour::WCContext;

namespace {

using namespace colour;

class ShippedPath : public standin::Root {
 protected:
  void SetUp() override {
    Root::SetUp();
    own_ = std::make_unique<owntest::OwnedSet>(owntest::Shipped());
    own_->Install();
    for (int16_t v : {0, 2, 3, 4, 5, 6}) Install(v, "");  // the shipped libraries
    live_ = platform::hooks::LiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_);
    own_.reset();
    Root::TearDown();
  }
  std::unique_ptr<owntest::OwnedSet> own_;
  long live_ = 0;
};

// A band of one colour, B, G, R, X.
std::vector<uint8_t> Band(uint8_t r, uint8_t g, uint8_t b, int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.insert(v.end(), {b, g, r, 0});
  return v;
}

TEST_F(ShippedPath, WhiteGivesNoInkAndRedGivesMagentaAndYellowOnly) {
  // Every table-path version, four inks, with and without adjustment.
  for (int16_t model : {70, 64, 66, 68, 73, 75}) {
    for (int16_t adjust : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "model " << model << " adjust " << adjust);
      WC4Params p = testsupport::PrintModeWC4(model, adjust);
      WCContext* h = nullptr;
      ASSERT_GE(WC4Init(&h, &p), 0);
      ASSERT_EQ(WC4InitColorConversion(h, 0, nullptr), kOutputFourInks);
      const int n = 64;
      std::vector<uint8_t> out(4 * n, 0xA5);
      // White after another colour too, so the tables and not only the
      // shortcut answer it.
      std::vector<uint8_t> src = Band(0, 0, 0, 1);
      auto white = Band(255, 255, 255, n - 1);
      src.insert(src.end(), white.begin(), white.end());
      ASSERT_EQ(WC4BitmapColorConversion(1, 15, src.data(), out.data(), n, 0, 0, 0, h), 0);
      for (int i = 1; i < n; ++i) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(out[4 * i + k], 0) << "white pixel " << i;
      }
      EXPECT_GT(out[0], 200) << "black gives black ink";
      auto red = Band(255, 0, 0, n);
      ASSERT_EQ(WC4BitmapColorConversion(1, 15, red.data(), out.data(), n, 0, 0, 0, h), 0);
      for (int i = 0; i < n; ++i) {  // K, Y, M, C
        EXPECT_EQ(out[4 * i + 0], 0) << "no black in red";
        EXPECT_GT(out[4 * i + 1], 128) << "yellow";
        EXPECT_GT(out[4 * i + 2], 128) << "magenta";
        EXPECT_EQ(out[4 * i + 3], 0) << "no cyan in red";
      }
      EXPECT_EQ(WC4Reset(&h, &p), (adjust == 1 ? 1 : 0) | 2) << "unchanged block keeps the context";
      WC4Close(h);
    }
  }
}

TEST_F(ShippedPath, SevenInkLatticeSeparatesAGrayRampSmoothly) {
  // The seven-ink legacy print mode (ink set 4 at 600 x 600) on the shipped
  // lattice: from white to black the total ink rises (to within rounding)
  // and no ink jumps.
  WC3Params p = testsupport::WithInkSetCode(testsupport::At(testsupport::PlainWC3(2083), 600, 600), 2);
  DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.params = p;
  WCContext* h = nullptr;
  ASSERT_EQ(InitContext(&h, &d), 0);
  ASSERT_EQ(h->derivedParams.conversionMethod, kConvertSevenInkLattice);
  std::vector<uint8_t> gray(256);
  for (int i = 0; i < 256; ++i) gray[i] = static_cast<uint8_t>(255 - i);  // white to black
  std::vector<uint8_t> inks(256 * 7, 0);
  GrayToSevenInks(gray.data(), inks.data(), 256, 1, h);
  int previousTotal = -1;
  for (int i = 0; i < 256; ++i) {
    int total = 0;
    for (int k = 0; k < 7; ++k) {
      total += inks[7 * i + k];
      if (i > 0) {
        EXPECT_LE(std::abs(inks[7 * i + k] - inks[7 * (i - 1) + k]), 12) << "ink " << k << " jumps at level " << i;
      }
    }
    // Rounding in the interpolation may take back a unit or two.
    EXPECT_GE(total, previousTotal - 3) << "total ink falls at level " << i;
    previousTotal = total;
  }
  for (int k = 0; k < 7; ++k) EXPECT_EQ(inks[k], 0) << "white takes no ink";
  EXPECT_GT(previousTotal, 255) << "black takes much ink";
  CloseContext(h);
}

}  // namespace

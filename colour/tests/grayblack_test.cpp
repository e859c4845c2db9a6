/*
 * Checks the gray-to-black line kernels on a hand-built context: each gray byte goes through an
 * inverting curve, a halving table and a curve capped at 100, and only pixels lead to width -
 * trail - 1 are written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "colour/kernels/grayblack.h"

namespace {

using namespace colour;

std::unique_ptr<WCContext> GrayContext() {
  auto c = std::make_unique<WCContext>();
  // Zeroing first leaves every unused table at 0.
  std::memset(c.get(), 0, sizeof(WCContext));
  for (int i = 0; i < 256; ++i) {
    c->inputCurves[0][i] = static_cast<uint8_t>(255 - i);  // density
    c->hueTables[3][i] = static_cast<uint8_t>(i / 2);      // gray level
    c->outputCurves[3][i] = static_cast<uint8_t>(i < 100 ? i : 100);
  }
  return c;
}

TEST(GrayToBlackLines, ThreeLookupsOverTheSpanWithStride) {
  auto c = GrayContext();
  // Gray values every second byte (stride 2); the odd bytes are noise.
  const uint8_t src[] = {255, 9, 0, 9, 55, 9, 254, 9, 100, 9, 0, 9};
  std::vector<uint8_t> dst(8, 0xEE);
  // Pixels 1 to 4 are read from src[2] in steps of 2 and written from dst[2].
  GrayToBlack(src, dst.data() + 1, 6, 1, 1, 2, c.get());
  // pixel 1: 0 -> density 255 -> 127 -> 100; pixel 2: 55 -> 200 -> 100 -> 100;
  // pixel 3: 254 -> 1 -> 0 -> 0; pixel 4: 100 -> 155 -> 77 -> 77.
  const std::vector<uint8_t> want = {0xEE, 0xEE, 100, 100, 0, 77, 0xEE, 0xEE};
  EXPECT_EQ(dst, want);
  std::vector<uint8_t> inv(8, 0xEE);
  GrayToBlackInverted(src, inv.data() + 1, 6, 1, 1, 2, c.get());
  // Inverted output is 255 minus K, so a K of 77 gives 178.
  const std::vector<uint8_t> wantInv = {0xEE, 0xEE, 155, 155, 255, 178, 0xEE, 0xEE};
  EXPECT_EQ(inv, wantInv) << "a K of 0 gives 255";
}

TEST(GrayToBlackLines, EmptyAndNegativeSpans) {
  auto c = GrayContext();
  const uint8_t src[4] = {1, 2, 3, 4};
  std::vector<uint8_t> dst(4, 0xEE);
  GrayToBlack(src, dst.data(), 4, 2, 2, 1, c.get());
  // Lead plus trail at or past the width converts nothing.
  GrayToBlack(src, dst.data(), 4, 3, 3, 1, c.get());
  GrayToBlackInverted(src, dst.data(), 0, 0, 0, 1, c.get());
  EXPECT_EQ(dst, std::vector<uint8_t>(4, 0xEE));
  GrayToBlack(src, dst.data(), 2, -5, -5, 1, c.get());  // negative skips count as 0
  // Gray 1 gives density 254, then level 127, capped at 100.
  EXPECT_EQ(dst[0], 100);
  EXPECT_EQ(dst[1], 100);
  EXPECT_EQ(dst[2], 0xEE);
}

}  // namespace

/*
 * Checks that a newly allocated context is zero in every field it shows. It also pins the numeric
 * values of three status codes and the default per-type pixel step table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "libbase/memblock.h"

namespace {

using namespace colour;

TEST(Context, FreshContextIsAllZero) {
  // A context is one zero-filled object: every field, descriptor and pointer
  // starts empty.
  auto* c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->hueEngine, nullptr);
  EXPECT_EQ(c->conversionCache.cache, nullptr);
  EXPECT_EQ(c->conversionLut.pointer, nullptr);
  EXPECT_EQ(c->wc2ColorMode, 0);
  // Every one of the 256 squareTable entries is checked; ASSERT stops at the first non-zero one.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c->squareTable[i], 0);
  libbase::FreeObject(c);
}

TEST(Codes, StatusValuesAndDefaultSteps) {
  // Comparing as uint16_t pins the bit patterns; as int16_t these three are -128, -108 and -118.
  EXPECT_EQ(static_cast<uint16_t>(kStatusBadArgument), 0xFF80);
  EXPECT_EQ(static_cast<uint16_t>(kStatusNoMemory), 0xFF94);
  EXPECT_EQ(static_cast<uint16_t>(kStatusNoLibrary), 0xFF8A);
  // Bytes per pixel for input types 0 to 10: three or four for the packed layouts and one for
  // types 7 to 10.
  const uint8_t steps[11] = {3, 4, 4, 3, 4, 4, 4, 1, 1, 1, 1};
  EXPECT_EQ(std::memcmp(kDefaultPixelStep, steps, 11), 0);
}

}  // namespace

/*
 * Tests the byte helpers: fixed-width little- and big-endian loads and stores, bounds-checked
 * loads that leave their output alone on refusal, and ByteCursor, whose first failed read fails
 * every later one.
 */
#include <gtest/gtest.h>

#include <array>

#include "common/bytes.h"

namespace {

using common::ByteCursor;

TEST(Bytes, LittleAndBigEndianLoadsAndStores) {
  const std::array<uint8_t, 4> b{0x01, 0x80, 0xFF, 0x7F};
  EXPECT_EQ(common::LoadLe16(common::First<2>(b, 0)), 0x8001);
  // 0x8001 read as signed 16 bits is -32767.
  EXPECT_EQ(common::LoadLeS16(common::First<2>(b, 0)), -32767);
  EXPECT_EQ(common::LoadLe32(common::First<4>(b, 0)), 0x7FFF8001u);
  EXPECT_EQ(common::LoadBe16(common::First<2>(b, 2)), 0xFF7F);
  std::array<uint8_t, 4> out{};
  common::StoreLe32(common::FirstMut<4>(out, 0), 0x11223344u);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));
  // Written at offset 1, only bytes 1 and 2 change, the high byte first.
  common::StoreBe16(common::FirstMut<2>(out, 1), 0xABCD);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x44, 0xAB, 0xCD, 0x11}));
}

TEST(Bytes, CheckedLoadsRefuseWithoutTouchingTheOutput) {
  const std::array<uint8_t, 3> b{1, 2, 3};
  uint16_t v16 = 0xAAAA;
  EXPECT_TRUE(common::LoadLe16At(b, 1, &v16));
  EXPECT_EQ(v16, 0x0302);
  v16 = 0xAAAA;
  EXPECT_FALSE(common::LoadLe16At(b, 2, &v16));
  // An offset of SIZE_MAX must be refused, not wrapped when 2 is added.
  EXPECT_FALSE(common::LoadLe16At(b, SIZE_MAX, &v16));
  EXPECT_EQ(v16, 0xAAAA);
  uint32_t v32 = 5;
  EXPECT_FALSE(common::LoadLe32At(b, 0, &v32));
  EXPECT_EQ(v32, 5u);
  EXPECT_TRUE(common::Within(3, 3, 0));
  EXPECT_FALSE(common::Within(3, 4, 0));
  // 1 + SIZE_MAX would wrap to 0; the check must still refuse.
  EXPECT_FALSE(common::Within(3, 1, SIZE_MAX));
}

TEST(Bytes, CursorFailureIsSticky) {
  const std::array<uint8_t, 5> b{0x10, 0x20, 0x30, 0x40, 0x50};
  ByteCursor c(b);
  EXPECT_EQ(c.U16(), 0x2010);
  EXPECT_EQ(c.U8(), 0x30);
  // Two bytes are left after U16 and U8; U32 needs four, so it yields 0 and fails.
  EXPECT_EQ(c.U32(), 0u);  // only two bytes left
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.U8(), 0);
  EXPECT_EQ(c.remaining(), 0u);

  ByteCursor d(b, 3);
  EXPECT_EQ(d.Span(2).size(), 2u);
  EXPECT_TRUE(d.ok());
  EXPECT_TRUE(d.Span(1).empty());
  EXPECT_FALSE(d.ok());
  // A start of 6 lies past the five bytes, so the cursor fails at once.
  EXPECT_FALSE(ByteCursor(b, 6).ok());
}

}  // namespace
